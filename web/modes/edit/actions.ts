/**
 * Edit mode's changes as the interface makes them. Each is one `commitBytes` of the document
 * session (one undo step; a failure is shown as a toast and leaves the bytes as they were). The
 * selection is cleared before the change is written; a change that leaves the object where the
 * user can go on working with it (a move, a resize, a turn, a new picture) selects it again.
 */
import {
  deleteObjects,
  readImagePixels,
  rectToMatrix,
  replaceImageData,
  rotateFlipMatrix,
  transformObjects,
  type Matrix,
  type Rect,
  type RotateFlip,
} from '../../engine/pdfium/content';
import { engineMessageKey } from '../../engine/core';
import { isEncryptedError } from '../../engine/pdfium/errors';
import { imageDimensions } from '../../engine/pdfium/imageHeader';
import { encodePng } from '../../engine/writer/png';
import { t } from '../../shell/i18n';
import { chooseFiles, commitBytes, downloadBytes, getSession } from '../../shell/session';
import { useAppStore } from '../../shell/state/store';
import { drawMessages, drawText, type TextStyle } from './draw';
import { editFonts, fontMessages, type FontLoader } from './fonts';
import { placeImage, type ImageData } from './images';
import { addLink, linkMessages, removeLink, updateLink, type LinkTarget } from './links';
import { isLocked, pageContent } from './pageModel';
import { editStateOf, setEditState, type EditSelection } from './state';
import { editTextLine, isStyleChange, type StyleChanges } from './textEdit';
import { lineRoom, type TextLine } from './lines';

const toast = (text: string) => useAppStore.getState().showToast(text);

/** The faces edits draw with; tests and benchmarks hand in their own. */
let fonts: FontLoader = editFonts;
export function setEditFonts(loader: FontLoader | null): void {
  fonts = loader ?? editFonts;
}

export interface EditTarget {
  tabId: string;
  fileId: string;
  title: string;
}

/** The writer's refusal of an encrypted document, which the session shows as the protected-document toast. */
function encryptedError(): Error {
  const err = new Error('This document is encrypted.');
  err.name = 'EncryptedPDFError';
  return err;
}

const MESSAGES: Record<string, string> = {
  [drawMessages.unsupported]: 'edit.unsupportedText',
  [drawMessages.tooLong]: 'edit.textTooLong',
  [fontMessages.notLoaded]: 'edit.fontNotLoaded',
  [linkMessages.notFound]: 'edit.link.notFound',
  [linkMessages.badAddress]: 'edit.link.badAddress',
};

/** The engines' fixed English failure texts, in the interface language. */
function localized(err: unknown): unknown {
  if (!(err instanceof Error) || isEncryptedError(err)) return err;
  const known = engineMessageKey(err.message);
  const key = known?.key ?? MESSAGES[err.message];
  if (!key) return err;
  const out = new Error(t(key, known?.values));
  out.name = err.name;
  return out;
}

/**
 * Commits one change. `from` is the bytes the change was planned on (object indexes and link ids
 * belong to them); if another change came first the edit is refused rather than applied to the
 * wrong object.
 */
async function commit(target: EditTarget, from: Uint8Array | null, change: (base: Uint8Array) => Promise<Uint8Array>): Promise<boolean> {
  setEditState(target.tabId, { selection: null, busy: true });
  try {
    return await commitBytes(target.fileId, async (base) => {
      try {
        if (from && base !== from) throw new Error(t('edit.changed'));
        if (await isLocked(base)) throw encryptedError();
        return await change(base);
      } catch (err) {
        throw localized(err);
      }
    });
  } finally {
    setEditState(target.tabId, { busy: false });
  }
}

/** Selects the line or image with the same indexes on the new bytes, once they are committed. */
async function reselect(target: EditTarget, page: number, kind: 'text' | 'image', indices: number[]): Promise<void> {
  const bytes = getSession(target.fileId)?.base;
  if (!bytes) return;
  try {
    const content = await pageContent(bytes, page - 1);
    if (getSession(target.fileId)?.base !== bytes || editStateOf(target.tabId).selection) return;
    const key = indices.join(',');
    if (kind === 'image') {
      const image = content.images.find((i) => i.index === indices[0]);
      if (image) setEditState(target.tabId, { selection: { kind, page, image, bytes } });
    } else {
      const line = content.lines.find((l) => l.indices.join(',') === key);
      if (line) setEditState(target.tabId, { selection: { kind, page, line, bytes } });
    }
  } catch {
    // Nothing to select: the page could not be read again.
  }
}

const objectIndexes = (s: EditSelection): number[] => (s.kind === 'text' ? s.line.indices : s.kind === 'image' ? [s.image.index] : []);

/** Applies a matrix to the selected line or image and keeps it selected. */
export async function transformSelection(target: EditTarget, s: EditSelection, matrix: Matrix): Promise<boolean> {
  if (s.kind === 'link') return false;
  const indexes = objectIndexes(s);
  const ok = await commit(target, s.bytes, (base) => transformObjects(base, s.page - 1, indexes, matrix));
  if (ok) await reselect(target, s.page, s.kind, indexes);
  return ok;
}

export const moveSelection = (target: EditTarget, s: EditSelection, dx: number, dy: number) =>
  transformSelection(target, s, [1, 0, 0, 1, dx, dy]);

export function resizeImage(target: EditTarget, s: EditSelection & { kind: 'image' }, rect: Rect): Promise<boolean> {
  return transformSelection(target, s, rectToMatrix(s.image.bounds, rect));
}

export function turnImage(target: EditTarget, s: EditSelection & { kind: 'image' }, kind: RotateFlip): Promise<boolean> {
  return transformSelection(target, s, rotateFlipMatrix(s.image.bounds, kind));
}

/** Removes the selected line, image or link. */
export function deleteSelection(target: EditTarget, s: EditSelection): Promise<boolean> {
  if (s.kind === 'link') return commit(target, s.bytes, (base) => removeLink(base, s.link.id));
  return commit(target, s.bytes, (base) => deleteObjects(base, s.page - 1, objectIndexes(s)));
}

/** Gives an existing line new text; tells when the line had to be drawn with one of the program's fonts. */
export async function commitLineText(target: EditTarget, page: number, line: TextLine, from: Uint8Array, text: string, changes: StyleChanges = {}): Promise<boolean> {
  if (text === line.text && !isStyleChange(line, changes)) return true;
  let mode = '';
  const ok = await commit(target, from, async (base) => {
    const { lines } = await pageContent(base, page - 1);
    const result = await editTextLine(base, page - 1, line, text, fonts, changes, lineRoom(line, lines));
    mode = result.mode;
    return result.bytes;
  });
  // A style change always redraws, as the inspector says; only a text change is worth telling about.
  if (ok && mode === 'embedded-font' && !isStyleChange(line, changes)) toast(t('edit.fontSubstituted'));
  return ok;
}

/** Changes the size, colour or weight of a line: always redrawn with the program's fonts. */
export function styleLine(target: EditTarget, s: EditSelection & { kind: 'text' }, changes: StyleChanges): Promise<boolean> {
  return commitLineText(target, s.page, s.line, s.bytes, s.line.text, changes);
}

/**
 * New text with its top left at a point of the page (PDF space). `down` is the reader's downward
 * direction on the page as a unit vector in PDF space and `rotation` the direction of the text,
 * so that text stands upright however the page is turned.
 */
export function addText(
  target: EditTarget,
  page: number,
  at: [number, number],
  rotation: number,
  text: string,
  style: Pick<TextStyle, 'fontSize' | 'color'> & { bold?: boolean; italic?: boolean },
): Promise<boolean> {
  const a = (rotation * Math.PI) / 180;
  // The baseline lies 0.8 × the size below the top of the field.
  const down = [Math.sin(a), -Math.cos(a)];
  const x = at[0] + down[0] * 0.8 * style.fontSize;
  const baseline = at[1] + down[1] * 0.8 * style.fontSize;
  return commit(target, null, (base) => drawText(base, { pageIndex: page - 1, x, baseline, rotation }, text, style, fonts));
}

/** Asks for a PNG or JPEG file; null when none was chosen. */
async function pickImage(): Promise<ImageData | null> {
  const [file] = await chooseFiles('image/png,image/jpeg,.png,.jpg,.jpeg', false);
  if (!file) return null;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const kind = imageDimensions(bytes)?.kind;
  const mime = file.type === 'image/png' || file.type === 'image/jpeg' ? file.type : kind === 'png' ? 'image/png' : 'image/jpeg';
  return { bytes, mime };
}

/**
 * Places a chosen picture. `rect` is the dragged box (PDF space), or null for a click at `at`:
 * then the picture is at most 240 points wide (0.75 point per pixel), its top left at the click.
 */
export async function placeChosenImage(
  target: EditTarget,
  page: number,
  box: { rect: Rect } | { at: [number, number]; toPdfRect: (width: number, height: number) => Rect },
  rotation: number,
): Promise<boolean> {
  const image = await pickImage();
  if (!image) return false;
  let rect: Rect;
  if ('rect' in box) rect = box.rect;
  else {
    const size = imageDimensions(image.bytes);
    if (!size) {
      toast(t('engine.imageFormat'));
      return false;
    }
    const width = Math.min(240, size.width * 0.75);
    rect = box.toPdfRect(width, (width * size.height) / size.width);
  }
  return commit(target, null, (base) => placeImage(base, page - 1, rect, image, rotation));
}

/** Replaces the selected picture's pixels with a chosen file, keeping its place and size. */
export async function replaceSelectedImage(target: EditTarget, s: EditSelection & { kind: 'image' }): Promise<boolean> {
  const image = await pickImage();
  if (!image) return false;
  const ok = await commit(target, s.bytes, (base) => replaceImageData(base, s.page - 1, s.image.index, image));
  if (ok) await reselect(target, s.page, 'image', [s.image.index]);
  return ok;
}

/** Saves the selected picture's pixels as a PNG file. */
export async function saveSelectedImage(target: EditTarget, s: EditSelection & { kind: 'image' }): Promise<void> {
  try {
    const { width, height, rgba } = await readImagePixels(s.bytes, s.page - 1, s.image.index);
    const name = `${target.title.replace(/\.pdf$/i, '')} - image.png`;
    downloadBytes(encodePng(width, height, 4, rgba), name, 'image/png');
    toast(t('edit.image.saved'));
  } catch (err) {
    const e = localized(err);
    toast(e instanceof Error ? e.message : String(e));
  }
}

export function addLinkAt(target: EditTarget, page: number, rect: Rect, link: LinkTarget): Promise<boolean> {
  return commit(target, null, (base) => addLink(base, page - 1, rect, link));
}

export function retargetLink(target: EditTarget, s: EditSelection & { kind: 'link' }, link: LinkTarget): Promise<boolean> {
  return commit(target, null, (base) => updateLink(base, s.link.id, { target: link }));
}
