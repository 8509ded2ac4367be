/**
 * Object-level work after the engine removed the content under the marks: each marked area is
 * painted in its box colour with the overlay text centred in it (upright as the page is shown),
 * set-aside redaction annotations get their subtype back, and the file is written anew from what
 * is still reachable — one complete file, with no earlier revision and no removed object in it.
 */
import {
  PDFArray,
  PDFDict,
  PDFName,
  clip,
  concatTransformationMatrix,
  endPath,
  popGraphicsState,
  pushGraphicsState,
  rectangle,
  rgb,
  type PDFFont,
  type PDFPage,
} from 'pdf-lib';
import { FontSet, type FaceKey } from '../text/fontSet';
import { hexToRgb } from '../writer/format';
import { canEncode, loadForEdit, normalizeRotation, saveEdited, standardFont } from '../writer/helpers';
import { sweepUnreferenced } from '../writer/sweep';
import { redactionMessages } from './messages';
import { HELD_REDACT } from './prepare';
import type { Rect } from './rects';

export interface PaintedArea {
  rect: Rect;
  color: string;
  overlayText?: string;
}

/** The bytes of a face of the font set (Inter, IBM Plex Sans Arabic), for overlay text in other scripts. */
export type FontLoader = (key: FaceKey) => Promise<Uint8Array>;

/** Black text on light boxes, white on dark ones. */
function textColorOn(box: [number, number, number]): [number, number, number] {
  const luminance = 0.2126 * box[0] + 0.7152 * box[1] + 0.0722 * box[2];
  return luminance > 0.5 ? [0, 0, 0] : [1, 1, 1];
}

/** The largest size, at most 60 % of the box height, at which the text fills no more than 90 % of its width. */
function fitSize(widthAtOne: number, boxWidth: number, boxHeight: number): number {
  const byHeight = boxHeight * 0.6;
  return widthAtOne > 0 ? Math.min(byHeight, (boxWidth * 0.9) / widthAtOne) : byHeight;
}

async function paintArea(page: PDFPage, area: PaintedArea, font: () => Promise<PDFFont>, faces: FontSet | null): Promise<void> {
  const [x1, y1, x2, y2] = area.rect;
  const fill = hexToRgb(area.color);
  page.drawRectangle({ x: x1, y: y1, width: x2 - x1, height: y2 - y1, color: rgb(...fill), borderWidth: 0 });
  const text = area.overlayText?.trim();
  if (!text) return;
  const latin = await font();
  const plain = canEncode(latin, text);
  if (!plain && !faces) throw new Error(redactionMessages.overlayFont);
  const widthAtOne = plain ? latin.widthOfTextAtSize(text, 1) : await faces!.measure(text, 1);
  // Upright as the page is shown (a page turned r degrees clockwise shows text drawn at r degrees
  // counter-clockwise upright), unless the box is narrow that way and the text fits larger along
  // the page's own horizontal, as sideways text on a turned page runs.
  const turn = normalizeRotation(page.getRotation().angle);
  const sizeAt = (angle: number) =>
    angle % 180 === 90 ? fitSize(widthAtOne, y2 - y1, x2 - x1) : fitSize(widthAtOne, x2 - x1, y2 - y1);
  const angleDegrees = sizeAt(0) > sizeAt(turn) ? 0 : turn;
  const size = sizeAt(angleDegrees);
  if (!(size > 0)) return;
  const width = widthAtOne * size;
  const color = textColorOn(fill);
  const angle = (angleDegrees * Math.PI) / 180;
  const cos = Math.round(Math.cos(angle));
  const sin = Math.round(Math.sin(angle));
  page.pushOperators(
    pushGraphicsState(),
    // The text never leaves its box, however small the box.
    rectangle(x1, y1, x2 - x1, y2 - y1),
    clip(),
    endPath(),
    concatTransformationMatrix(cos, sin, -sin, cos, (x1 + x2) / 2, (y1 + y2) / 2),
    concatTransformationMatrix(1, 0, 0, 1, -width / 2, -size * 0.35),
  );
  if (plain) page.drawText(text, { x: 0, y: 0, size, font: latin, color: rgb(...color) });
  else await faces!.drawText(page, text, { x: 0, y: 0, size, color: rgb(...color) });
  page.pushOperators(popGraphicsState());
}

/** Restores redaction annotations set aside by the preparation. */
function restoreHeld(page: PDFPage): void {
  const annots = page.node.lookup(PDFName.of('Annots'));
  if (!(annots instanceof PDFArray)) return;
  for (const entry of annots.asArray()) {
    const dict = page.doc.context.lookup(entry);
    if (dict instanceof PDFDict && dict.get(PDFName.of('Subtype')) === HELD_REDACT) dict.set(PDFName.of('Subtype'), PDFName.of('Redact'));
  }
}

export async function finishRedaction(
  bytes: Uint8Array,
  byPage: ReadonlyMap<number, readonly PaintedArea[]>,
  fonts?: FontLoader,
): Promise<Uint8Array> {
  const doc = await loadForEdit(bytes);
  const faces = fonts ? new FontSet(doc, fonts) : null;
  // Embedded only when an overlay text uses it.
  const font = () => standardFont(doc);
  const count = doc.getPageCount();
  for (const [index, areas] of byPage) {
    if (!Number.isInteger(index) || index < 0 || index >= count) continue;
    const page = doc.getPage(index);
    for (const area of areas) await paintArea(page, area, font, faces);
    restoreHeld(page);
  }
  sweepUnreferenced(doc.context);
  return saveEdited(doc);
}
