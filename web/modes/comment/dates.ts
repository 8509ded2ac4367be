/** Dates shown with comments: medium date and short time in the interface language, Latin digits. */
import { intlLocale, type Lang } from '../../shell/i18n';

const formats = new Map<Lang, Intl.DateTimeFormat>();

export function formatDateTime(ms: number, lang: Lang): string {
  let format = formats.get(lang);
  if (!format) {
    format = new Intl.DateTimeFormat(intlLocale(lang), { dateStyle: 'medium', timeStyle: 'short' });
    formats.set(lang, format);
  }
  return format.format(new Date(ms));
}
