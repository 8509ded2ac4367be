import { intlLocale, type Lang } from './runtime';

// Building a number format is far dearer than using one: they are kept per language and options.
const numberFormats = new Map<string, Intl.NumberFormat>();

export function formatNumber(value: number, lang: Lang, options?: Intl.NumberFormatOptions): string {
  const key = `${lang}|${options ? JSON.stringify(options) : ''}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(intlLocale(lang), options);
    numberFormats.set(key, format);
  }
  return format.format(value);
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB'];

/** "512 B", "1.5 KB", "12 MB": divided by 1024 while it can, one decimal at most above bytes. */
export function formatBytes(bytes: number, lang: Lang): string {
  let value = bytes;
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const number = formatNumber(value, lang, { maximumFractionDigits: unit === 0 ? 0 : 1 });
  return `${number} ${BYTE_UNITS[unit]}`;
}

const STEPS: [Intl.RelativeTimeFormatUnit, number][] = [
  ['second', 60],
  ['minute', 60],
  ['hour', 24],
  ['day', 7],
  ['week', 4.35],
  ['month', 12],
];

/** "5 minutes ago", "yesterday", "last week": the first unit the value stays under, "year" beyond. */
export function formatRelativeTime(then: number, now: number, lang: Lang): string {
  let value = (then - now) / 1000;
  let unit: Intl.RelativeTimeFormatUnit = 'year';
  for (const [name, step] of STEPS) {
    if (Math.abs(value) < step) {
      unit = name;
      break;
    }
    value /= step;
  }
  const rounded = Math.round(value);
  return new Intl.RelativeTimeFormat(intlLocale(lang), { numeric: 'auto' }).format(rounded === 0 ? 0 : rounded, unit);
}
