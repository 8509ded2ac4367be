/**
 * Reading amounts in table cells as numbers for spreadsheets: plain numbers, thousands separators,
 * decimals, percentages, currency symbols and accounting negatives "(…)", in Latin or Arabic-Indic
 * digits. The number format keeps what the text showed (decimals, grouping, "%", the symbol).
 */

export interface ParsedNumber {
  value: number;
  /** Spreadsheet number format; absent for a plain integer. */
  format?: string;
}

const CURRENCIES = '$€£¥₹';
const MAX_LENGTH = 30;

function westernDigits(text: string, decimal: string, thousands: string): string {
  let out = '';
  for (const ch of text) {
    const cp = ch.codePointAt(0) ?? 0;
    if (cp >= 0x660 && cp <= 0x669) out += String(cp - 0x660);
    else if (cp >= 0x6f0 && cp <= 0x6f9) out += String(cp - 0x6f0);
    else if (cp === 0x66b) out += decimal;
    else if (cp === 0x66c) out += thousands;
    else out += ch;
  }
  return out;
}

/** Removes a currency symbol at either end (with the space beside it); returns the symbol found. */
function takeCurrency(text: string): { text: string; symbol: string | null } {
  if (text && CURRENCIES.includes(text[0])) return { text: text.slice(1).replace(/^ /, ''), symbol: text[0] };
  const last = text[text.length - 1];
  if (last && CURRENCIES.includes(last)) return { text: text.slice(0, -1).replace(/ $/, ''), symbol: last };
  return { text, symbol: null };
}

/**
 * The number a cell text stands for, or null when it is not one. `decimal` and `thousands` are the
 * separators of the document's number style ("." and "," for 1,234.56; "," and "." for 1.234,56).
 */
export function parseNumber(input: string, decimal = '.', thousands = ','): ParsedNumber | null {
  let text = westernDigits(input.trim(), decimal, thousands);
  if (!text || text.length > MAX_LENGTH) return null;
  let negative = false;
  let percent = false;
  if (text.length > 2 && text.startsWith('(') && text.endsWith(')')) {
    negative = true;
    text = text.slice(1, -1).trim();
  }
  if (text.endsWith('%')) {
    percent = true;
    text = text.slice(0, -1).trimEnd();
  }
  let { text: rest, symbol } = takeCurrency(text);
  text = rest;
  if (text.startsWith('-') || text.startsWith('\u2212')) {
    negative = !negative;
    text = text.slice(1);
    // "-$5" is as common as "$-5": a symbol after the sign counts too.
    if (!symbol) {
      ({ text: rest, symbol } = takeCurrency(text));
      text = rest;
    }
  }
  const grouped = thousands !== '' && text.includes(thousands);
  if (thousands) text = text.split(thousands).join('');
  if (decimal === ',') text = text.replace(',', '.');
  if (!/^(\d+(\.\d+)?|\.\d+)$/.test(text)) return null;
  const point = text.indexOf('.');
  const decimals = point < 0 ? 0 : text.length - point - 1;
  let value = Number(text);
  if (!Number.isFinite(value)) return null;
  if (negative) value = -value;
  if (percent) value /= 100;
  // Dividing by 100 leaves binary noise (12.3 % → 0.12300000000000001): keep what the text said.
  value = Number(value.toPrecision(15));
  if (Object.is(value, -0)) value = 0;
  const f = decimals > 0 ? `.${'0'.repeat(Math.min(decimals, 6))}` : '';
  let format: string | undefined;
  if (percent) format = `0${f}%`;
  else if (symbol) format = `"${symbol}"#,##0${f}`;
  else if (grouped) format = `#,##0${f}`;
  else if (decimals > 0) format = `0${f}`;
  return format ? { value, format } : { value };
}
