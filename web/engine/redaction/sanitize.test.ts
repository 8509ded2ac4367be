// Sanitizing judged by qpdf's view of the objects and by strings over every stream of the result.
import { describe, expect, test } from 'vitest';
import { PDFDocument } from 'pdf-lib';
import { sanitizeDocument } from './sanitize';
import { bytesOf, sanitizeFixture } from '../../../tests/fixtures/redact/make.mjs';
import { pageTexts, qpdfCheck, qpdfJson, recoverableWords } from '../../../tests/fixtures/redact/recover.mjs';

const input = bytesOf(sanitizeFixture());

const SECRETS = {
  metadata: ['INFOSECRET', 'AUTHORSECRET', 'XMPSECRET'],
  javascript: ['OPENSCRIPT', 'ACTIONSCRIPT', 'DOCSCRIPT', 'SQUARESCRIPT', 'BOOKMARKSCRIPT'],
  attachments: ['ATTACHSECRET'],
  comments: ['NOTESECRET', 'HIGHLIGHTSECRET'],
  links: ['linksecret'],
  forms: ['FIELDSECRET'],
  thumbnails: ['THUMBSECRET'],
  privateData: ['PIECESECRET', 'PAGEPIECESECRET', 'THREADSECRET'],
};
const ALL = Object.values(SECRETS).flat();

/** The subtypes of page 1's annotations and every action type left, as qpdf reads them. */
function structure(bytes: Uint8Array) {
  const json = qpdfJson(bytes);
  const objects = json.qpdf[1];
  const value = (ref: unknown) => (typeof ref === 'string' ? objects[`obj:${ref}`]?.value : (ref as Record<string, unknown>));
  const page = value(json.pages[0].object) as { '/Annots'?: string[] };
  const annots = (page['/Annots'] ?? []).map((ref) => value(ref)?.['/Subtype']);
  const text = JSON.stringify(objects);
  return { annots, attachments: Object.keys(json.attachments), hasForm: json.acroform.hasacroform, scripts: (text.match(/"\/JavaScript"/g) ?? []).length };
}

describe('sanitizeDocument', () => {
  test('with every category, nothing hidden is left and the pages still read', async () => {
    expect(recoverableWords(input, ALL)).toEqual(ALL);
    const { bytes, report } = await sanitizeDocument(input);
    expect(report.removed).toEqual({ metadata: 4, javascript: 7, attachments: 2, comments: 3, links: 1, forms: 2, thumbnails: 2, privateData: 4 });
    expect(recoverableWords(bytes, ALL)).toEqual([]);
    expect(structure(bytes)).toEqual({ annots: ['/Screen'], attachments: [], hasForm: false, scripts: 0 });
    expect(pageTexts(bytes)[0]).toContain('Visible page text');
    expect(qpdfCheck(bytes)).toContain('No syntax or stream encoding errors');
  });

  test('with only links, links go and everything else stays, scripts included', async () => {
    const { bytes, report } = await sanitizeDocument(input, { metadata: false, javascript: false, attachments: false, comments: false, forms: false, thumbnails: false, privateData: false });
    expect(report.removed).toEqual({ metadata: 0, javascript: 0, attachments: 0, comments: 0, links: 1, forms: 0, thumbnails: 0, privateData: 0 });
    expect(recoverableWords(bytes, ALL)).toEqual(ALL.filter((w) => w !== 'linksecret'));
    const after = structure(bytes);
    expect(after.annots).toEqual(['/Widget', '/Text', '/Popup', '/Highlight', '/FileAttachment', '/Screen']);
    expect(after.scripts).toBeGreaterThan(0);
  });

  test('a document without information dictionary and metadata reports 0 for metadata', async () => {
    const doc = await PDFDocument.create();
    doc.addPage();
    const plain = await doc.save();
    // pdf-lib writes an information dictionary of its own; take it away first
    const bare = await PDFDocument.load(plain, { updateMetadata: false });
    bare.context.trailerInfo.Info = undefined;
    const { report } = await sanitizeDocument(await bare.save());
    expect(report.removed.metadata).toBe(0);
  });
});
