/**
 * The job table of the processing worker: every job the interface can run. A job is one module of
 * this folder exporting a function (context, ...arguments) → result, beside its contract module
 * (`<job>.contract.ts`: the name, the argument and result types, and the constants the interface
 * needs), which both sides import. Adding a job is adding the two modules and one line here; the
 * line checks the function against its contract. Results may hold byte arrays: whole ones travel
 * back without a copy.
 */
import { fulfil, jobTable } from '../dispatch';
import { applyOcr } from './applyOcr';
import { applyOcrJob } from './applyOcr.contract';
import { blankLike } from './blankLike';
import { blankLikeJob } from './blankLike.contract';
import { compress } from './compress';
import { compressJob } from './compress.contract';
import { convert } from './convert';
import { convertJob } from './convert.contract';
import { countPages } from './countPages';
import { countPagesJob } from './countPages.contract';
import { cropPages } from './cropPages';
import { cropPagesJob } from './cropPages.contract';
import { documentText } from './documentText';
import { documentTextJob } from './documentText.contract';
import { encrypt } from './encrypt';
import { encryptJob } from './encrypt.contract';
import { importAnnotations } from './importAnnotations';
import { importAnnotationsJob } from './importAnnotations.contract';
import { isEncrypted } from './isEncrypted';
import { isEncryptedJob } from './isEncrypted.contract';
import { extractPages } from './extractPages';
import { extractPagesJob } from './extractPages.contract';
import { layout } from './layout';
import { layoutJob } from './layout.contract';
import { ocrImage } from './ocrImage';
import { ocrImageJob } from './ocrImage.contract';
import { rebuildPages } from './rebuildPages';
import { rebuildPagesJob } from './rebuildPages.contract';
import { repair } from './repair';
import { repairJob } from './repair.contract';
import { rotatePages } from './rotatePages';
import { rotatePagesJob } from './rotatePages.contract';
import { scanInfo } from './scanInfo';
import { scanInfoJob } from './scanInfo.contract';
import { splitDocument } from './splitDocument';
import { splitDocumentJob } from './splitDocument.contract';
import { writeAnnotations } from './writeAnnotations';
import { writeAnnotationsJob } from './writeAnnotations.contract';
import { zip } from './zip';
import { zipJob } from './zip.contract';

export const jobs = jobTable([
  fulfil(compressJob, compress),
  fulfil(convertJob, convert),
  fulfil(encryptJob, encrypt),
  fulfil(countPagesJob, countPages),
  fulfil(blankLikeJob, blankLike),
  fulfil(rebuildPagesJob, rebuildPages),
  fulfil(rotatePagesJob, rotatePages),
  fulfil(cropPagesJob, cropPages),
  fulfil(extractPagesJob, extractPages),
  fulfil(splitDocumentJob, splitDocument),
  fulfil(zipJob, zip),
  fulfil(layoutJob, layout),
  fulfil(documentTextJob, documentText),
  fulfil(repairJob, repair),
  fulfil(ocrImageJob, ocrImage),
  fulfil(applyOcrJob, applyOcr),
  fulfil(scanInfoJob, scanInfo),
  fulfil(writeAnnotationsJob, writeAnnotations),
  fulfil(isEncryptedJob, isEncrypted),
  fulfil(importAnnotationsJob, importAnnotations),
]);
