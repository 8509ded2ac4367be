/**
 * Object-level work before the engine removes page content under redaction marks:
 *
 * - Everything the engine will rewrite on a marked page becomes the page's own. Images, form
 *   XObjects and content streams are often shared between pages (a letterhead drawn on every
 *   page); the engine rewrites such an object in place, so without a private copy a mark on one
 *   page would cut holes into every other page that shows the object.
 * - Annotations whose rectangle meets a mark are removed, with their pop-ups and replies; form
 *   fields whose widgets go are detached from the form, so their values leave the file too.
 * - The page's embedded thumbnail and private application data go: both can carry a copy of what
 *   is being removed (a picture of the page; an editor's own copy of the artwork).
 * - Redaction annotations the document already had are set aside under a private subtype, so the
 *   engine applies only the user's marks; the finishing pass puts them back.
 *
 * Every reference to a removed object is then dropped and the unreachable objects are swept, so
 * nothing removed (nor anything from earlier revisions of the file) is written again.
 */
import { PDFArray, PDFDict, PDFName, PDFRawStream, PDFRef, PDFStream, type PDFContext, type PDFObject, type PDFPage } from 'pdf-lib';
import { loadForEdit } from '../writer/helpers';
import { sweepUnreferenced } from '../writer/sweep';
import { dropReferences } from './references';
import { overlapsAny, rectOf, type Rect } from './rects';

const N = {
  Annots: PDFName.of('Annots'),
  Subtype: PDFName.of('Subtype'),
  Popup: PDFName.of('Popup'),
  Parent: PDFName.of('Parent'),
  IRT: PDFName.of('IRT'),
  Kids: PDFName.of('Kids'),
  Fields: PDFName.of('Fields'),
  AcroForm: PDFName.of('AcroForm'),
  XFA: PDFName.of('XFA'),
  Contents: PDFName.of('Contents'),
  Resources: PDFName.of('Resources'),
  XObject: PDFName.of('XObject'),
  Thumb: PDFName.of('Thumb'),
  PieceInfo: PDFName.of('PieceInfo'),
  Redact: PDFName.of('Redact'),
  Widget: PDFName.of('Widget'),
  Form: PDFName.of('Form'),
};

/** The subtype pre-existing redaction annotations carry while the user's marks are applied. */
export const HELD_REDACT = PDFName.of('PagoraHeldRedact');

/**
 * Gives a marked page its own copy of everything the engine may rewrite: its content streams, its
 * resource dictionaries and every image and form it draws, at any depth. Whether an object is
 * shared cannot be told from its own references alone (a resource dictionary used by every page
 * holds each image once), so everything is copied; an original no other page uses is swept
 * afterwards, leaving the file no larger.
 */
class Owner {
  constructor(private readonly context: PDFContext) {}

  /** A copy of a stream registered as a new object (streams made by the writer itself are left). */
  private copy(ref: PDFObject): PDFObject {
    const stream = this.context.lookup(ref);
    return stream instanceof PDFRawStream ? this.context.register(stream.clone(this.context)) : ref;
  }

  contents(page: PDFPage): void {
    const value = page.node.get(N.Contents);
    const resolved = this.context.lookup(value);
    const items = resolved instanceof PDFArray ? resolved.asArray() : value ? [value] : [];
    if (items.length) page.node.set(N.Contents, this.context.obj(items.map((item) => (item instanceof PDFRef ? this.copy(item) : item))));
  }

  resources(page: PDFPage): void {
    const resources = page.node.Resources();
    if (!resources) return;
    const own = resources.clone(this.context);
    page.node.set(N.Resources, own);
    this.xobjects(own, new Set());
  }

  private xobjects(resources: PDFDict, path: Set<PDFRef>): void {
    const dict = resources.lookup(N.XObject);
    if (!(dict instanceof PDFDict)) return;
    const own = dict.clone(this.context);
    resources.set(N.XObject, own);
    for (const [name, value] of own.entries()) {
      if (value instanceof PDFRef && !path.has(value)) own.set(name, this.xobject(value, path));
    }
  }

  private xobject(ref: PDFRef, path: Set<PDFRef>): PDFObject {
    const target = this.copy(ref);
    const form = this.context.lookup(target);
    if (target !== ref && form instanceof PDFStream && form.dict.get(N.Subtype) === N.Form) {
      const resources = form.dict.lookup(N.Resources);
      if (resources instanceof PDFDict) {
        const own = resources.clone(this.context);
        form.dict.set(N.Resources, own);
        this.xobjects(own, new Set([...path, ref]));
      }
    }
    return target;
  }
}

/** Removes annotations meeting the marks; returns the references of everything removed. */
function removeAnnotations(context: PDFContext, acroForm: PDFDict | undefined, page: PDFPage, rects: readonly Rect[]): Set<PDFRef> {
  const removed = new Set<PDFRef>();
  const annots = page.node.lookup(N.Annots);
  if (!(annots instanceof PDFArray)) return removed;
  const entries = annots.asArray().map((entry) => ({ entry, dict: context.lookup(entry) }));
  const gone = new Set<PDFDict>();
  for (const { dict } of entries) {
    if (!(dict instanceof PDFDict)) continue;
    const rect = rectOf(context, dict);
    if (rect && overlapsAny(rect, rects)) gone.add(dict);
  }
  // Pop-ups of removed annotations, pop-ups whose parent went, and replies to removed ones.
  const follows = (dict: PDFDict, key: PDFName) => {
    const target = context.lookup(dict.get(key));
    return target instanceof PDFDict && gone.has(target);
  };
  for (let grew = gone.size > 0; grew; ) {
    grew = false;
    for (const { dict } of entries) {
      if (!(dict instanceof PDFDict) || gone.has(dict)) continue;
      const popupOfGone = [...gone].some((g) => context.lookup(g.get(N.Popup)) === dict);
      if (popupOfGone || follows(dict, N.Parent) || follows(dict, N.IRT)) {
        gone.add(dict);
        grew = true;
      }
    }
  }
  const kept: PDFObject[] = [];
  for (const { entry, dict } of entries) {
    if (!(dict instanceof PDFDict) || !gone.has(dict)) {
      if (dict instanceof PDFDict && dict.get(N.Subtype) === N.Redact) dict.set(N.Subtype, HELD_REDACT);
      kept.push(entry);
      continue;
    }
    if (entry instanceof PDFRef) removed.add(entry);
    if (dict.get(N.Subtype) === N.Widget && entry instanceof PDFRef) {
      for (const ref of detachWidget(context, acroForm, entry, dict)) removed.add(ref);
    }
  }
  if (kept.length !== entries.length) page.node.set(N.Annots, context.obj(kept));
  return removed;
}

function removeFromArray(array: unknown, ref: PDFRef): boolean {
  if (!(array instanceof PDFArray)) return false;
  let found = false;
  for (let i = array.size() - 1; i >= 0; i--) {
    if (array.get(i) === ref) {
      array.remove(i);
      found = true;
    }
  }
  return found;
}

/**
 * Takes a widget out of the form's field tree; a field left without widgets goes too, and so on up
 * the tree. Returns the references of the fields that went.
 */
function detachWidget(context: PDFContext, acroForm: PDFDict | undefined, ref: PDFRef, widget: PDFDict): PDFRef[] {
  const gone: PDFRef[] = [];
  const fields = acroForm?.lookup(N.Fields);
  let child = ref;
  let node: PDFDict = widget;
  for (let depth = 0; depth < 64; depth++) {
    const parentRef = node.get(N.Parent);
    const parent = context.lookup(parentRef);
    if (!(parentRef instanceof PDFRef) || !(parent instanceof PDFDict)) {
      removeFromArray(fields, child);
      break;
    }
    const kids = parent.lookup(N.Kids);
    removeFromArray(kids, child);
    if (kids instanceof PDFArray && kids.size() > 0) break;
    gone.push(parentRef);
    child = parentRef;
    node = parent;
  }
  // Forms described in XML keep their own copy of every value: without it, readers use the fields.
  acroForm?.delete(N.XFA);
  return gone;
}

/**
 * Prepares the marked pages (0-based index → PDF-space rectangles) for the engine's content
 * redaction. Pages that do not exist are left to the engine, which reports them.
 */
export async function prepareRedaction(bytes: Uint8Array, byPage: ReadonlyMap<number, readonly Rect[]>): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const { context } = doc;
  const owner = new Owner(context);
  const acroForm = doc.catalog.lookup(N.AcroForm);
  const removed = new Set<PDFRef>();
  const count = doc.getPageCount();
  for (const [index, rects] of byPage) {
    if (!Number.isInteger(index) || index < 0 || index >= count) continue;
    const page = doc.getPage(index);
    owner.contents(page);
    owner.resources(page);
    for (const ref of removeAnnotations(context, acroForm instanceof PDFDict ? acroForm : undefined, page, rects)) removed.add(ref);
    page.node.delete(N.Thumb);
    page.node.delete(N.PieceInfo);
  }
  dropReferences(context, removed);
  sweepUnreferenced(context);
  return doc.save({ useObjectStreams: false, updateFieldAppearances: false });
}
