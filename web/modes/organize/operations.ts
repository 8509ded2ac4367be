/**
 * Document-level page operations of Organize mode. Each change is one `commitBytes` of the
 * document session (one undo step); plans are built from the bytes the change starts from, so
 * operations queued one after another each see the result of the previous one. Reading and
 * rewriting the document runs in the processing worker, so a large document never holds up the
 * window.
 */
import {
  deletePlan,
  dragOrder,
  duplicatePlan,
  engineMessageKey,
  extractedName,
  insertPlan,
  isEncryptedError,
  MM,
  orderPlan,
  planPageMap,
  replacePlan,
  reversePlan,
  splitPartName,
  type PagePlan,
  type PlanEntry,
} from '../../engine/core';
import { pageJobs } from '../../engine/jobs';
import { tDocument } from '../../shell/i18n';
import { chooseFiles, commitBytes, downloadBytes, ensureSession, openMadeDocument } from '../../shell/session';
import { useAppStore } from '../../shell/state/store';
import type { Margins } from './cropPreview';
import { selectionOf, setSelection } from './selection';

const { blankLike, countPages, cropPages, extractPages, rebuildPages, rotatePages, splitDocument } = pageJobs;

const toast = (text: string) => useAppStore.getState().showToast(text);

/** The engine's fixed English failure texts, shown in the interface language. */
function localized(err: unknown): unknown {
  if (!(err instanceof Error) || isEncryptedError(err)) return err;
  const known = engineMessageKey(err.message);
  if (!known) return err;
  const out = new Error(tDocument(known.key, known.values));
  out.name = err.name;
  return out;
}

function messageOf(err: unknown): string {
  if (isEncryptedError(err)) return tDocument('security.encryptedEdit');
  const e = localized(err);
  return e instanceof Error ? e.message : String(e);
}

/**
 * Commits the plan `make` builds for the current bytes; annotations follow the plan's page map.
 * Resolves with the page map on success, null on failure (already reported by the session).
 */
async function commitPlan(
  fileId: string,
  make: (count: number, base: Uint8Array) => PagePlan | Promise<PagePlan>,
): Promise<Map<number, number> | null> {
  let map: Map<number, number> | null = null;
  const ok = await commitBytes(
    fileId,
    async (base) => {
      try {
        const plan = await make(await countPages(base), base);
        map = planPageMap(plan);
        return await rebuildPages(base, plan);
      } catch (err) {
        throw localized(err);
      }
    },
    (page) => map?.get(page) ?? null,
  );
  return ok ? map : null;
}

/** Commits a change without a page map (rotation, crop). */
async function commitInPlace(fileId: string, change: (base: Uint8Array) => Promise<Uint8Array>): Promise<boolean> {
  return commitBytes(fileId, async (base) => {
    try {
      return await change(base);
    } catch (err) {
      throw localized(err);
    }
  });
}

/** The selection of the tab carried through a page map (pages that went away drop out). */
function followSelection(tabId: string, map: Map<number, number>): void {
  setSelection(
    tabId,
    selectionOf(tabId).flatMap((p) => (map.has(p) ? [map.get(p) as number] : [])),
  );
}

const indexes = (pages: readonly number[]) => [...pages].sort((a, b) => a - b).map((p) => p - 1);

export interface Target {
  tabId: string;
  fileId: string;
  title: string;
}

/** Drag of `moved` (the page under the pointer being `dragged`) onto `target`; nothing when the order stays. */
export async function reorder(t: Target, pageCount: number, moved: number[], dragged: number, target: number): Promise<void> {
  if (!dragOrder(pageCount, moved, dragged, target)) return;
  const map = await commitPlan(t.fileId, (count) => {
    // An earlier queued change may have altered the pages; the drop then keeps their order.
    const order = dragOrder(count, moved, dragged, target) ?? Array.from({ length: count }, (_, i) => i + 1);
    return orderPlan(order);
  });
  if (map) setSelection(t.tabId, moved.map((p) => map.get(p) ?? 0));
}

/** Deletes pages; refused with a message when none would remain. */
export async function deletePages(t: Target, pageCount: number, pages: number[]): Promise<void> {
  if (!pages.length) return;
  if (new Set(pages).size >= pageCount) {
    toast(tDocument('engine.needsOnePage'));
    return;
  }
  const map = await commitPlan(t.fileId, (count) => deletePlan(count, pages));
  if (map) setSelection(t.tabId, []);
}

export async function duplicatePages(t: Target, pages: number[]): Promise<void> {
  if (!pages.length) return;
  const map = await commitPlan(t.fileId, (count) => duplicatePlan(count, pages));
  if (map) followSelection(t.tabId, map);
}

export async function reverse(t: Target): Promise<void> {
  const map = await commitPlan(t.fileId, (count) => reversePlan(count));
  if (map) followSelection(t.tabId, map);
}

export async function rotate(t: Target, pages: number[], delta: 90 | -90): Promise<void> {
  if (!pages.length) return;
  await commitInPlace(t.fileId, (base) => rotatePages(base, indexes(pages), delta));
}

/** Crops with margins in millimetres; resolves true when the change was committed. */
export function crop(t: Target, pages: number[], mm: Margins): Promise<boolean> {
  const points = { top: mm.top * MM, right: mm.right * MM, bottom: mm.bottom * MM, left: mm.left * MM };
  return commitInPlace(t.fileId, (base) => cropPages(base, indexes(pages), points));
}

async function insert(t: Target, after: number, entries: (base: Uint8Array) => Promise<PlanEntry[]>): Promise<void> {
  const map = await commitPlan(t.fileId, async (count, base) => insertPlan(count, Math.min(after, count), await entries(base)));
  if (map) followSelection(t.tabId, map);
}

/** A blank page the size of page `after` (A4 when it cannot be read), inserted after it. */
export function insertBlank(t: Target, after: number): Promise<void> {
  return insert(t, after, async (base) => [await blankLike(base, Math.max(0, after - 1))]);
}

/** The bytes and page count of a PDF the user chooses; null when cancelled or unreadable (reported). */
async function chooseOtherPdf(): Promise<{ bytes: Uint8Array; count: number } | null> {
  const [file] = await chooseFiles('application/pdf,.pdf', false);
  if (!file) return null;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    return { bytes, count: await countPages(bytes) };
  } catch (err) {
    toast(isEncryptedError(err) ? tDocument('organize.otherProtected', { name: file.name }) : messageOf(err));
    return null;
  }
}

/** Every page of a chosen PDF, inserted after page `after`. */
export async function insertFromPdf(t: Target, after: number): Promise<void> {
  const other = await chooseOtherPdf();
  if (!other) return;
  const entries: PlanEntry[] = Array.from({ length: other.count }, (_, index) => ({ kind: 'external', bytes: other.bytes, index }));
  await insert(t, after, async () => entries);
}

function imageMime(file: File, bytes: Uint8Array): string {
  if (file.type === 'image/png') return 'image/png';
  if (file.type === 'image/jpeg') return 'image/jpeg';
  // No type from the system: tell PNG by its signature.
  return bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47 ? 'image/png' : 'image/jpeg';
}

/** One page per chosen PNG or JPEG image, in the chosen order, inserted after page `after`. */
export async function insertImages(t: Target, after: number): Promise<void> {
  const files = await chooseFiles('image/png,image/jpeg,.png,.jpg,.jpeg', true);
  if (!files.length) return;
  let entries: PlanEntry[];
  try {
    entries = await Promise.all(
      files.map(async (file) => {
        const bytes = new Uint8Array(await file.arrayBuffer());
        return { kind: 'image', bytes, mime: imageMime(file, bytes) } as PlanEntry;
      }),
    );
  } catch (err) {
    toast(messageOf(err));
    return;
  }
  await insert(t, after, async () => entries);
}

/** Replaces the pages with every page of a chosen PDF, placed where the lowest of them stood. */
export async function replaceWithPdf(t: Target, pages: number[]): Promise<void> {
  if (!pages.length) return;
  const other = await chooseOtherPdf();
  if (!other) return;
  const map = await commitPlan(t.fileId, (count) => replacePlan(count, pages, other.bytes, other.count));
  if (map) setSelection(t.tabId, []);
}

/** The document's current bytes without pending comment-mode annotations. */
async function baseOf(fileId: string): Promise<Uint8Array> {
  return (await ensureSession(fileId)).base;
}

/** Copies of the pages (ascending) as a new document, opened in a tab or offered as a download. */
export async function extract(t: Target, pages: number[], how: 'open' | 'download'): Promise<void> {
  if (!pages.length) return;
  let bytes: Uint8Array;
  try {
    bytes = await extractPages(await baseOf(t.fileId), indexes(pages));
  } catch (err) {
    toast(messageOf(err));
    return;
  }
  const name = extractedName(t.title);
  if (how === 'open') openMadeDocument(bytes, name);
  else downloadBytes(bytes, name);
}

/** One new document per part (0-based page lists), each opened in its own tab. */
export async function split(t: Target, parts: number[][]): Promise<boolean> {
  let outputs: Uint8Array[];
  try {
    outputs = await splitDocument(await baseOf(t.fileId), parts);
  } catch (err) {
    toast(messageOf(err));
    return false;
  }
  outputs.forEach((bytes, i) => openMadeDocument(bytes, splitPartName(t.title, i + 1)));
  toast(tDocument('organize.split.done', { n: outputs.length }));
  return true;
}
