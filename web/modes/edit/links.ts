/** Link annotations: adding, retargeting and removing them with the object-level writer. */
import { PDFArray, PDFDict, PDFName, PDFNull, PDFRef, PDFString, type PDFDocument } from 'pdf-lib';
import type { Rect } from '../../engine/pdfium/content';
import { loadForEdit, parseRef, saveEdited } from '../../engine/writer/helpers';

/** A web address (or mail / phone address), or a page of this document (0-based). */
export type LinkTarget = { url: string } | { page: number };

export const linkMessages = {
  notFound: 'Link not found.',
  badAddress: 'A link can only open a web, mail or phone address.',
} as const;

/** Only these schemes open from a link; anything else (javascript:, file:, data:) is refused. */
const SAFE_SCHEME = /^(https?|mailto|tel):/i;

export function isLinkAddress(address: string): boolean {
  return SAFE_SCHEME.test(address.trim());
}

/** The address as written into the file: 7-bit, with a web host in its ASCII form. */
function uriOf(address: string): string {
  let uri = address.trim();
  if (/^https?:/i.test(uri)) {
    try {
      uri = new URL(uri).href;
    } catch {
      // Kept as typed; only the characters outside ASCII are escaped below.
    }
  }
  return uri.replace(/[^\x21-\x7e]/gu, (ch) => encodeURIComponent(ch));
}

function checkPage(doc: PDFDocument, pageIndex: number): void {
  if (!Number.isInteger(pageIndex) || pageIndex < 0 || pageIndex >= doc.getPageCount()) {
    throw new Error(`Page ${pageIndex + 1} does not exist.`);
  }
}

const normalRect = (r: Rect): Rect => [Math.min(r[0], r[2]), Math.min(r[1], r[3]), Math.max(r[0], r[2]), Math.max(r[1], r[3])];

/** Writes the target into a link dictionary, replacing any action or destination it had. */
function setTarget(doc: PDFDocument, link: PDFDict, target: LinkTarget): void {
  link.delete(PDFName.of('A'));
  link.delete(PDFName.of('Dest'));
  const context = doc.context;
  if ('url' in target) {
    if (typeof target.url !== 'string' || !isLinkAddress(target.url)) throw new Error(linkMessages.badAddress);
    link.set(PDFName.of('A'), context.obj({ S: 'URI', URI: PDFString.of(uriOf(target.url)) }));
  } else {
    const last = doc.getPageCount() - 1;
    const index = Math.min(last, Math.max(0, Math.round(Number.isFinite(target.page) ? target.page : 0)));
    link.set(PDFName.of('Dest'), context.obj([doc.getPage(index).ref, PDFName.of('XYZ'), PDFNull, PDFNull, PDFNull]));
  }
}

/** Adds a borderless link over the rectangle (PDF space) and appends it to the page's annotations. */
export async function addLink(bytes: Uint8Array, pageIndex: number, rect: Rect, target: LinkTarget): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  checkPage(doc, pageIndex);
  const page = doc.getPage(pageIndex);
  const context = doc.context;
  const link = context.obj({
    Type: 'Annot',
    Subtype: 'Link',
    Rect: normalRect(rect),
    Border: [0, 0, 0],
    F: 4,
    P: page.ref,
  });
  setTarget(doc, link, target);
  const ref = context.register(link);
  const annots = page.node.lookup(PDFName.of('Annots'));
  if (annots instanceof PDFArray) annots.push(ref);
  else page.node.set(PDFName.of('Annots'), context.obj([ref]));
  return saveEdited(doc);
}

/** The link dictionary an id ("{object number}R{generation}") names, or the "Link not found." error. */
function findLink(doc: PDFDocument, id: string): { ref: PDFRef; link: PDFDict } {
  const ref = parseRef(id);
  const link = ref ? doc.context.lookup(ref) : undefined;
  if (!ref || !(link instanceof PDFDict) || link.get(PDFName.of('Subtype'))?.toString() !== '/Link') {
    throw new Error(linkMessages.notFound);
  }
  return { ref, link };
}

/** Moves a link and/or gives it a new target. */
export async function updateLink(
  bytes: Uint8Array,
  id: string,
  change: { rect?: Rect; target?: LinkTarget },
): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const { link } = findLink(doc, id);
  if (change.rect) link.set(PDFName.of('Rect'), doc.context.obj(normalRect(change.rect)));
  if (change.target) setTarget(doc, link, change.target);
  return saveEdited(doc);
}

/** Removes the link from every page that lists it, and the link itself. */
export async function removeLink(bytes: Uint8Array, id: string): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const { ref } = findLink(doc, id);
  for (const page of doc.getPages()) {
    const annots = page.node.lookup(PDFName.of('Annots'));
    if (!(annots instanceof PDFArray)) continue;
    for (let i = annots.size() - 1; i >= 0; i--) {
      const item = annots.get(i);
      if (item instanceof PDFRef && item.objectNumber === ref.objectNumber && item.generationNumber === ref.generationNumber) {
        annots.remove(i);
      }
    }
  }
  doc.context.delete(ref);
  return saveEdited(doc);
}
