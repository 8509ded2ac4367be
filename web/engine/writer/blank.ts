/** A minimal writer for new blank documents, independent of any engine. */
import { formatNumber } from './format';

export type PageSizeName = 'A4' | 'Letter';
export interface PageSize {
  width: number;
  height: number;
}

export const PAGE_SIZES: Record<PageSizeName, PageSize> = {
  A4: { width: 595.28, height: 841.89 },
  Letter: { width: 612, height: 792 },
};

function pdfString(text: string): string {
  // Texts beyond Latin-1 (Arabic titles, for instance) would be mangled as single bytes:
  // they are written as UTF-16BE with a byte-order mark instead.
  if (/[\u0100-\uffff]/.test(text)) {
    let hex = 'FEFF';
    for (let i = 0; i < text.length; i++) hex += text.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0');
    return `<${hex}>`;
  }
  return '(' + text.replace(/[\\()]/g, (c) => '\\' + c) + ')';
}

/** Bytes of a document with max(1, ⌊count⌋) empty pages, produced by pagora. */
export function createBlankPdf(
  count = 1,
  size: PageSizeName | PageSize = 'A4',
  title = 'Untitled',
): Uint8Array {
  const n = Math.max(1, Math.floor(Number.isFinite(count) ? count : 1));
  const { width, height } = typeof size === 'string' ? (PAGE_SIZES[size] ?? PAGE_SIZES.A4) : size;
  const bodies: string[] = [];
  const kids: string[] = [];
  for (let i = 0; i < n; i++) kids.push(`${3 + i} 0 R`);
  bodies.push('<< /Type /Catalog /Pages 2 0 R >>');
  bodies.push(`<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${n} >>`);
  const box = `[0 0 ${formatNumber(width)} ${formatNumber(height)}]`;
  for (let i = 0; i < n; i++) bodies.push(`<< /Type /Page /Parent 2 0 R /MediaBox ${box} /Resources << >> >>`);
  bodies.push(`<< /Title ${pdfString(title)} /Producer (pagora) >>`);
  const infoNumber = bodies.length;

  let out = '%PDF-1.7\n%\u00e2\u00e3\u00cf\u00d3\n';
  const offsets: number[] = [];
  bodies.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R /Info ${infoNumber} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;

  const bytes = new Uint8Array(out.length);
  for (let i = 0; i < out.length; i++) bytes[i] = out.charCodeAt(i) & 0xff;
  return bytes;
}
