/** Plugs Compress into the workspace: its texts and the "compress" sheet, which enables its home tile and Tools menu entry. */
import { registerDictionary } from '../../shell/i18n';
import { registerSheet } from '../../shell/workspace/extensions';
import { CompressSheet } from './CompressSheet';
import compressTexts from './compress.dict';

let installed = false;

export function installCompress(): void {
  if (installed) return;
  installed = true;
  registerDictionary(compressTexts);
  registerSheet('compress', CompressSheet);
}
