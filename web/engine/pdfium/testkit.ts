/**
 * Node-only helpers for the engine's tests and benchmarks: small documents made by code,
 * a minimal PNG encoder and access to the independent command-line PDF tools.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';
import { encodePng } from '../writer/png';

export { encodePng };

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
