/**
 * PDF/A-2b for long-term archiving: the whole document with its scripts, launch and form-submit
 * actions and attachments removed, every annotation printable and visible, an sRGB output intent,
 * matching document information and XMP identification, a new file identifier, and no object
 * streams. Fonts are not added: fonts the document does not embed are named in the result.
 */
import {
  PDFArray,
  PDFDict,
  PDFHexString,
  PDFName,
  PDFNumber,
  PDFRawStream,
  PDFRef,
  PDFStream,
  PDFString,
  type PDFDocument,
  type PDFObject,
} from 'pdf-lib';
import { loadForEdit } from '../../engine/writer/helpers';
import { srgbProfile } from './icc';

export const PDFA_WARNINGS = {
  javaScript: 'removedJavaScript',
  attachments: 'removedAttachments',
  actions: 'removedActions',
  fonts: 'fontsNotEmbedded',
} as const;

/** Actions an archived document may not carry. */
const FORBIDDEN_ACTIONS = new Set(['JavaScript', 'Launch', 'ImportData', 'ResetForm', 'SubmitForm', 'Sound', 'Movie', 'Rendition']);

const FLAG_INVISIBLE = 1;
const FLAG_HIDDEN = 2;
const FLAG_PRINT = 4;
const FLAG_NO_VIEW = 32;
const FLAG_TOGGLE_NO_VIEW = 256;

const SRGB = 'sRGB IEC61966-2.1';

export interface PdfAResult {
  bytes: Uint8Array;
  warnings: string[];
  fontsNotEmbedded: string[];
}

const name = (n: string) => PDFName.of(n);

function lookupDict(doc: PDFDocument, value: PDFObject | undefined): PDFDict | undefined {
  const resolved = value instanceof PDFRef ? doc.context.lookup(value) : value;
  if (resolved instanceof PDFDict) return resolved;
  if (resolved instanceof PDFStream) return resolved.dict;
  return undefined;
}

const nameOf = (value: PDFObject | undefined) => (value instanceof PDFName ? value.decodeText() : undefined);

/** Removes the catalog's scripts, attachments and actions; an open action that is a destination stays. */
function cleanCatalog(doc: PDFDocument, note: (w: string) => void): void {
  const catalog = doc.catalog;
  const names = lookupDict(doc, catalog.get(name('Names')));
  if (names?.has(name('JavaScript'))) {
    names.delete(name('JavaScript'));
    note(PDFA_WARNINGS.javaScript);
  }
  if (names?.has(name('EmbeddedFiles'))) {
    names.delete(name('EmbeddedFiles'));
    note(PDFA_WARNINGS.attachments);
  }
  const open = catalog.get(name('OpenAction'));
  if (open !== undefined) {
    const resolved = open instanceof PDFRef ? doc.context.lookup(open) : open;
    if (!(resolved instanceof PDFArray)) {
      catalog.delete(name('OpenAction'));
      note(PDFA_WARNINGS.actions);
    }
  }
  if (catalog.has(name('AA'))) {
    catalog.delete(name('AA'));
    note(PDFA_WARNINGS.actions);
  }
  const form = lookupDict(doc, catalog.get(name('AcroForm')));
  if (form) {
    form.delete(name('NeedAppearances'));
    // Field scripts (formatting, calculation) live on the fields as well as on their widgets.
    const seen = new Set<PDFDict>();
    const walk = (value: PDFObject | undefined, depth: number) => {
      const array = value instanceof PDFRef ? doc.context.lookup(value) : value;
      if (!(array instanceof PDFArray) || depth > 32) return;
      for (const kid of array.asArray()) {
        const field = lookupDict(doc, kid);
        if (!field || seen.has(field)) continue;
        seen.add(field);
        if (field.has(name('AA'))) {
          field.delete(name('AA'));
          note(PDFA_WARNINGS.actions);
        }
        walk(field.get(name('Kids')), depth + 1);
      }
    };
    walk(form.get(name('Fields')), 0);
  }
}

/** Every annotation printable and visible, without scripts or forbidden actions; pages without actions. */
function cleanPages(doc: PDFDocument, note: (w: string) => void): void {
  for (const page of doc.getPages()) {
    if (page.node.has(name('AA'))) {
      page.node.delete(name('AA'));
      note(PDFA_WARNINGS.actions);
    }
    const annots = page.node.Annots();
    if (!annots) continue;
    for (const ref of annots.asArray()) {
      const annot = lookupDict(doc, ref);
      if (!annot) continue;
      if (annot.has(name('AA'))) {
        annot.delete(name('AA'));
        note(PDFA_WARNINGS.actions);
      }
      const action = lookupDict(doc, annot.get(name('A')));
      const type = nameOf(action?.get(name('S')));
      if (type && FORBIDDEN_ACTIONS.has(type)) {
        annot.delete(name('A'));
        note(PDFA_WARNINGS.actions);
      }
      if (nameOf(annot.get(name('Subtype'))) === 'Popup') continue;
      const flags = annot.get(name('F'));
      const current = flags instanceof PDFNumber ? flags.asNumber() : 0;
      const next = (current | FLAG_PRINT) & ~(FLAG_INVISIBLE | FLAG_HIDDEN | FLAG_NO_VIEW | FLAG_TOGGLE_NO_VIEW);
      annot.set(name('F'), PDFNumber.of(next));
    }
  }
}

/** Base names of the simple and CID fonts whose descriptor holds no font program. */
function fontsWithoutProgram(doc: PDFDocument): string[] {
  const names: string[] = [];
  for (const [, object] of doc.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFDict) || nameOf(object.get(name('Type'))) !== 'Font') continue;
    const subtype = nameOf(object.get(name('Subtype')));
    if (subtype === 'Type0' || subtype === 'Type3') continue;
    const descriptor = lookupDict(doc, object.get(name('FontDescriptor')));
    const embedded = !!descriptor && ['FontFile', 'FontFile2', 'FontFile3'].some((k) => descriptor.has(name(k)));
    if (embedded) continue;
    const base = object.get(name('BaseFont'));
    const label = base instanceof PDFName ? base.decodeText() : '(unnamed)';
    if (!names.includes(label)) names.push(label);
  }
  return names;
}

function uuidOf(hex: string): string {
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

/** "YYYY-MM-DDTHH:MM:SSZ", the form the XMP dates take. */
export function xmpDate(date: Date): string {
  return `${date.toISOString().slice(0, 19)}Z`;
}

const escapeXml = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export interface XmpFields {
  title?: string;
  author?: string;
  created: Date;
  modified: Date;
  producer: string;
  documentId: string;
}

/** The XMP packet identifying the file as PDF/A-2b, its fields matching the document information. */
export function xmpPacket(f: XmpFields): string {
  const lines = [
    '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>',
    '<x:xmpmeta xmlns:x="adobe:ns:meta/">',
    '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">',
    '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/">',
    '<pdfaid:part>2</pdfaid:part>',
    '<pdfaid:conformance>B</pdfaid:conformance>',
    '<dc:format>application/pdf</dc:format>',
  ];
  if (f.title) lines.push(`<dc:title><rdf:Alt><rdf:li xml:lang="x-default">${escapeXml(f.title)}</rdf:li></rdf:Alt></dc:title>`);
  if (f.author) lines.push(`<dc:creator><rdf:Seq><rdf:li>${escapeXml(f.author)}</rdf:li></rdf:Seq></dc:creator>`);
  lines.push(
    `<xmp:CreateDate>${xmpDate(f.created)}</xmp:CreateDate>`,
    `<xmp:ModifyDate>${xmpDate(f.modified)}</xmp:ModifyDate>`,
    `<xmp:MetadataDate>${xmpDate(f.modified)}</xmp:MetadataDate>`,
    '<xmp:CreatorTool>pagora</xmp:CreatorTool>',
    `<pdf:Producer>${escapeXml(f.producer)}</pdf:Producer>`,
    `<xmpMM:DocumentID>uuid:${f.documentId}</xmpMM:DocumentID>`,
    '</rdf:Description>',
    '</rdf:RDF>',
    '</x:xmpmeta>',
    '<?xpacket end="w"?>',
  );
  return lines.join('\n');
}

/** Whole seconds: the document information cannot hold more, and the XMP dates must match it. */
const toSecond = (date: Date) => new Date(Math.floor(date.getTime() / 1000) * 1000);

export async function makePdfA(bytes: Uint8Array, options: { title?: string; now?: Date } = {}): Promise<PdfAResult> {
  const doc = await loadForEdit(bytes);
  const warnings: string[] = [];
  const note = (w: string) => {
    if (!warnings.includes(w)) warnings.push(w);
  };
  cleanCatalog(doc, note);
  cleanPages(doc, note);
  const fontsNotEmbedded = fontsWithoutProgram(doc);
  if (fontsNotEmbedded.length) note(PDFA_WARNINGS.fonts);

  const context = doc.context;
  const profile = context.flateStream(srgbProfile(), { N: 3 });
  const intent = context.obj({
    Type: 'OutputIntent',
    S: 'GTS_PDFA1',
    OutputConditionIdentifier: PDFString.of(SRGB),
    Info: PDFString.of(SRGB),
    DestOutputProfile: context.register(profile),
  });
  doc.catalog.set(name('OutputIntents'), context.obj([context.register(intent)]));

  const now = toSecond(options.now ?? new Date());
  const created = toSecond(doc.getCreationDate() ?? now);
  const title = options.title?.trim() || doc.getTitle() || undefined;
  const author = doc.getAuthor() || undefined;
  doc.setProducer('pagora');
  doc.setCreator('pagora');
  doc.setCreationDate(created);
  doc.setModificationDate(now);
  if (title) doc.setTitle(title);

  const id = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
  const xmp = new TextEncoder().encode(xmpPacket({ title, author, created, modified: now, producer: 'pagora', documentId: uuidOf(id) }));
  // Uncompressed, so that archive tools can find the identification without decoding anything.
  const metadata = PDFRawStream.of(context.obj({ Type: 'Metadata', Subtype: 'XML', Length: xmp.length }), xmp);
  doc.catalog.set(name('Metadata'), context.register(metadata));
  if (!doc.catalog.has(name('MarkInfo'))) doc.catalog.set(name('MarkInfo'), context.obj({ Marked: false }));
  context.trailerInfo.ID = context.obj([PDFHexString.of(id.toUpperCase()), PDFHexString.of(id.toUpperCase())]);

  const out = await doc.save({ useObjectStreams: false, updateFieldAppearances: false, objectsPerTick: Number.POSITIVE_INFINITY });
  return { bytes: out, warnings, fontsNotEmbedded };
}
