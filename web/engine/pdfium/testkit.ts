/**
 * Node-only helpers for the engine's tests and benchmarks: small documents made by code,
 * a minimal PNG encoder and access to the independent command-line PDF tools.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';

const crcTable = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of data) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** Encodes pixels as PNG: 1 channel (grey), 3 (RGB) or 4 (RGBA) bytes per pixel. */
export function encodePng(width: number, height: number, channels: 1 | 3 | 4, pixels: ArrayLike<number>): Uint8Array {
  const colorType = channels === 1 ? 0 : channels === 3 ? 2 : 6;
  const raw = new Uint8Array(height * (width * channels + 1));
  for (let y = 0; y < height; y++) {
    raw[y * (width * channels + 1)] = 0;
    for (let i = 0; i < width * channels; i++) raw[y * (width * channels + 1) + 1 + i] = pixels[y * width * channels + i];
  }
  const chunk = (type: string, data: Uint8Array) => {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  };
  const ihdr = new Uint8Array(13);
  const hv = new DataView(ihdr.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  ihdr.set([8, colorType, 0, 0, 0], 8);
  const parts = [
    new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', new Uint8Array(deflateSync(raw))),
    chunk('IEND', new Uint8Array(0)),
  ];
  const total = parts.reduce((n, p) => n + p.length, 0);
  const png = new Uint8Array(total);
  let o = 0;
  for (const p of parts) {
    png.set(p, o);
    o += p.length;
  }
  return png;
}

export interface SampleOptions {
  pages?: number;
  title?: string;
  /** Extra text lines per page. */
  lines?: number;
}

/**
 * A Letter-size document; each page has a red bold line "PUBLIC {n}" near the top,
 * a "SECRET {n}" line lower down, a filled rectangle and (page 1) a 2×2 RGB image.
 */
export async function samplePdf(options: SampleOptions = {}): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  if (options.title) doc.setTitle(options.title);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const png = await doc.embedPng(encodePng(2, 2, 3, [255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]));
  for (let i = 1; i <= (options.pages ?? 1); i++) {
    const page = doc.addPage([612, 792]);
    page.drawText(`PUBLIC ${i}`, { x: 72, y: 700, size: 20, font: bold, color: rgb(1, 0, 0) });
    page.drawText(`SECRET ${i}`, { x: 72, y: 400, size: 14, font: regular });
    page.drawRectangle({ x: 300, y: 100, width: 50, height: 20, color: rgb(0, 0, 1) });
    for (let l = 0; l < (options.lines ?? 0); l++) {
      page.drawText(`Line ${l + 1} of page ${i}: the quick brown fox jumps over the lazy dog`, {
        x: 40,
        y: 760 - l * 12,
        size: 9,
        font: regular,
      });
    }
    if (i === 1) page.drawImage(png, { x: 400, y: 600, width: 100, height: 100 });
  }
  return doc.save();
}

/** Runs an installed tool on bytes written to a temporary file ("{file}" in args is replaced). */
export function runTool(command: string, args: string[], bytes: Uint8Array): string {
  const dir = mkdtempSync(join(tmpdir(), 'pagora-engine-'));
  const file = join(dir, 'in.pdf');
  writeFileSync(file, bytes);
  try {
    return execFileSync(command, args.map((a) => (a === '{file}' ? file : a)), {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (error) {
    const e = error as { status?: number; stdout?: string; stderr?: string };
    // qpdf exits with 3 for warnings; its report is still the answer.
    if (command === 'qpdf' && e.status === 3) return `${e.stdout ?? ''}${e.stderr ?? ''}`;
    throw error;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const pdftotext = (bytes: Uint8Array) => runTool('pdftotext', ['-layout', '{file}', '-'], bytes);
export const qpdfCheck = (bytes: Uint8Array) => runTool('qpdf', ['--check', '{file}'], bytes);

/** Encrypts with qpdf (AES-256), independently of our own engine. */
export function qpdfEncrypt(bytes: Uint8Array, user: string, owner: string): Uint8Array {
  const dir = mkdtempSync(join(tmpdir(), 'pagora-engine-'));
  try {
    writeFileSync(join(dir, 'in.pdf'), bytes);
    execFileSync('qpdf', ['--encrypt', user, owner, '256', '--', join(dir, 'in.pdf'), join(dir, 'out.pdf')]);
    return new Uint8Array(execFileSync('cat', [join(dir, 'out.pdf')]));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
