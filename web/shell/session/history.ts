/** Pure history and annotation helpers of the document session. */
import type { AnnotRecord, PageMap, Snapshot } from './types';

/** Undo steps kept when a change is committed. */
export const HISTORY_LIMIT = 40;
/**
 * Bytes of document copies the undo steps may hold together: forty full copies of a 100 MB
 * document would be 4 GB, so the oldest steps go first once the copies pass 512 MB.
 */
export const HISTORY_BYTE_LIMIT = 512 * 1024 * 1024;

/**
 * The bytes the snapshots keep alive beyond the session's current bytes: each distinct byte array
 * once (annotation-only steps share their document's bytes).
 */
function historyBytes(list: readonly Snapshot[], current?: Uint8Array): number {
  const seen = new Set<Uint8Array>();
  let total = 0;
  for (const snap of list) {
    if (snap.base === current || seen.has(snap.base)) continue;
    seen.add(snap.base);
    total += snap.base.byteLength;
  }
  return total;
}

/**
 * Appends a snapshot, keeping at most `steps` entries and, beyond the newest one (the last change
 * can always be undone), at most `bytes` of document copies besides `current`.
 */
export function pushLimited(
  list: readonly Snapshot[],
  snap: Snapshot,
  { steps = HISTORY_LIMIT, bytes = HISTORY_BYTE_LIMIT, current }: { steps?: number; bytes?: number; current?: Uint8Array } = {},
): Snapshot[] {
  let next = [...list, snap];
  if (next.length > steps) next = next.slice(next.length - steps);
  while (next.length > 1 && historyBytes(next, current) > bytes) next = next.slice(1);
  return next;
}

function lookup(map: PageMap, page: number): number | null {
  let to: number | null | undefined;
  if (typeof map === 'function') to = map(page);
  else if (map instanceof Map) to = map.get(page);
  else to = (map as Readonly<Record<number, number | null | undefined>>)[page];
  return typeof to === 'number' && Number.isInteger(to) && to >= 1 ? to : null;
}

/**
 * Moves annotations with their pages; annotations of pages that no longer exist are dropped.
 * Records whose page does not change are kept as the same objects.
 */
export function remapAnnots(annots: readonly AnnotRecord[], map: PageMap | undefined): readonly AnnotRecord[] {
  if (!map) return annots;
  const out: AnnotRecord[] = [];
  for (const a of annots) {
    const page = lookup(map, a.page);
    if (page === null) continue;
    out.push(page === a.page ? a : { ...a, page });
  }
  return out;
}

/** The selection after an annotation change: the given one, else the current one while it still exists. */
export function nextSelection(
  annots: readonly AnnotRecord[],
  current: string | null,
  given: string | null | undefined,
): string | null {
  if (given !== undefined) return given;
  if (current !== null && annots.some((a) => a.id === current)) return current;
  return null;
}

/** True when the error comes from handing an encrypted document to a writer that cannot open it. */
export function isEncryptedError(err: unknown): boolean {
  if (!err || typeof err !== 'object') return false;
  const e = err as { name?: unknown; message?: unknown };
  if (e.name === 'EncryptedPDFError') return true;
  return typeof e.message === 'string' && /encrypted/i.test(e.message);
}

/** True for a cancelled picker or operation. */
export function isAbort(err: unknown): boolean {
  return !!err && typeof err === 'object' && (err as { name?: unknown }).name === 'AbortError';
}

/** "x.pdf" stays, anything else gets ".pdf" appended. */
export function pdfName(title: string): string {
  return /\.pdf$/i.test(title) ? title : `${title}.pdf`;
}

/** A PDF by media type or by a name ending in ".pdf" (any case). */
export function isPdfFile(file: { name: string; type: string }): boolean {
  return file.type === 'application/pdf' || /\.pdf$/i.test(file.name);
}
