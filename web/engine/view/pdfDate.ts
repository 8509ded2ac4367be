/**
 * PDF date strings: "D:YYYYMMDDHHmmSS" then an optional zone mark and offset, e.g.
 * "D:20240131235959+03'00'". Returns null when the text is not a valid date.
 */
const DATE_RE = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([Zz+\-\u2212])(?:(\d{2})'?)?(?:(\d{2})'?)?)?$/;

export function parsePdfDate(text: unknown): Date | null {
  if (typeof text !== 'string') return null;
  const m = DATE_RE.exec(text.trim());
  if (!m) return null;
  const year = Number(m[1]);
  const month = m[2] === undefined ? 1 : Number(m[2]);
  const day = m[3] === undefined ? 1 : Number(m[3]);
  const hour = m[4] === undefined ? 0 : Number(m[4]);
  const minute = m[5] === undefined ? 0 : Number(m[5]);
  const second = m[6] === undefined ? 0 : Number(m[6]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  let ms = Date.UTC(year, month - 1, day, hour, minute, second);
  // Date.UTC maps years 0-99 onto 1900-1999; put them back where the file says.
  if (year < 100) {
    const d = new Date(ms);
    d.setUTCFullYear(year);
    ms = d.getTime();
  }
  const zone = m[7];
  if (zone === '+' || zone === '-' || zone === '\u2212') {
    const offset = (m[8] ? Number(m[8]) : 0) * 60 + (m[9] ? Number(m[9]) : 0);
    ms += (zone === '+' ? -offset : offset) * 60_000;
  }
  return new Date(ms);
}
