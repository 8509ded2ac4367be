/**
 * Node-only helpers for edit mode's tests and benchmark: the six faces read from the installed
 * font packages, and a small page made by code with the cases the editor meets (a line split into
 * several objects, a bold coloured line, a turned word, a subset-embedded face, a picture with a
 * soft mask and a link).
 */
import fontkit from '@pdf-lib/fontkit';
import { PDFDocument, PDFName, PDFString, StandardFonts, degrees, rgb } from 'pdf-lib';
import { encodePng } from '../../engine/pdfium/testkit';
import { faceBytes } from '../../engine/text/testkit';
import type { FaceKey, FontLoader } from './fonts';




/** Reads the faces from node_modules and counts the loads per face. */
export function nodeFonts(): FontLoader & { loads: FaceKey[] } {
  const loads: FaceKey[] = [];
  const loader = async (key: FaceKey) => {
    loads.push(key);
    return faceBytes(key);
  };
  return Object.assign(loader, { loads });
}

/** A 4 × 3 RGBA picture whose right half is transparent. */
export function alphaPng(): Uint8Array {
  const px: number[] = [];
  for (let y = 0; y < 3; y++) for (let x = 0; x < 4; x++) px.push(x * 60, 120, 200 - y * 50, x < 2 ? 255 : 0);
  return encodePng(4, 3, 4, px);
}

/**
 * Letter page: "Hello big world" as three objects on one baseline (Helvetica 14, y 700); "Second
 * line here" (Helvetica-Bold 12, blue, y 650); "Turned" at a quarter turn (x 400, y 500); "Inter
 * subset" in a subset of Inter (y 600); a picture with a soft mask over [300 300 380 360]; a link
 * to https://example.com over [72 560 200 580].
 */
export async function editFixture(): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.registerFontkit(fontkit);
  const page = doc.addPage([612, 792]);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const inter = await doc.embedFont(faceBytes('latin-400'), { subset: true });
  let x = 72;
  for (const word of ['Hello', 'big', 'world']) {
    page.drawText(word, { x, y: 700, size: 14, font: regular });
    x += regular.widthOfTextAtSize(word, 14) + regular.widthOfTextAtSize(' ', 14);
  }
  page.drawText('Second line here', { x: 72, y: 650, size: 12, font: bold, color: rgb(0, 0, 1) });
  page.drawText('Turned', { x: 400, y: 500, size: 12, font: regular, rotate: degrees(90) });
  page.drawText('Inter subset', { x: 72, y: 600, size: 12, font: inter });
  const png = await doc.embedPng(alphaPng());
  page.drawImage(png, { x: 300, y: 300, width: 80, height: 60 });
  const link = doc.context.register(
    doc.context.obj({
      Type: 'Annot',
      Subtype: 'Link',
      Rect: [72, 560, 200, 580],
      Border: [0, 0, 0],
      A: { S: 'URI', URI: PDFString.of('https://example.com/') },
    }),
  );
  page.node.set(PDFName.of('Annots'), doc.context.obj([link]));
  return doc.save();
}
