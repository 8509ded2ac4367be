/** The recognition languages offered, each labelled in its own script, and the starting choice. */

export interface OcrLanguage {
  /** The engine's language code. */
  code: string;
  /** In the language's own script. */
  label: string;
  /** Its language tag, for the label's `lang`. */
  tag: string;
}

export const OCR_LANGUAGES: readonly OcrLanguage[] = [
  { code: 'eng', label: 'English', tag: 'en' },
  { code: 'ara', label: 'العربية', tag: 'ar' },
  { code: 'fra', label: 'Français', tag: 'fr' },
  { code: 'spa', label: 'Español', tag: 'es' },
  { code: 'deu', label: 'Deutsch', tag: 'de' },
  { code: 'tur', label: 'Türkçe', tag: 'tr' },
  { code: 'urd', label: 'اردو', tag: 'ur' },
  { code: 'fas', label: 'فارسی', tag: 'fa' },
  { code: 'ita', label: 'Italiano', tag: 'it' },
  { code: 'por', label: 'Português', tag: 'pt' },
  { code: 'nld', label: 'Nederlands', tag: 'nl' },
  { code: 'rus', label: 'Русский', tag: 'ru' },
  { code: 'heb', label: 'עברית', tag: 'he' },
  { code: 'hin', label: 'हिन्दी', tag: 'hi' },
  { code: 'chi_sim', label: '简体中文', tag: 'zh-Hans' },
  { code: 'jpn', label: '日本語', tag: 'ja' },
  { code: 'kor', label: '한국어', tag: 'ko' },
];

/** Models that ship with the program and never need a download. */
export const SHIPPED_LANGUAGES: ReadonlySet<string> = new Set(['eng', 'ara']);

/** Engine codes are letters and underscores ("chi_sim"); anything else never reaches a file name or address. */
export function isLanguageCode(code: unknown): code is string {
  return typeof code === 'string' && /^[a-z][a-z_]{1,23}$/.test(code);
}

/** A usable language list: valid codes, each once, in the given order; empty falls back to English. */
export function normaliseLanguages(codes: readonly unknown[] | null | undefined): string[] {
  const out: string[] = [];
  for (const code of codes ?? []) if (isLanguageCode(code) && !out.includes(code)) out.push(code);
  return out.length > 0 ? out : ['eng'];
}

/** The languages a dialog starts with: the last list used (as the tool options keep it), else English. */
export function startingLanguages(stored: unknown): string[] {
  return normaliseLanguages(Array.isArray(stored) ? stored : []);
}

/** The engine worker's key: the sorted codes joined by "+" ("ara+eng"). */
export function engineKey(codes: readonly string[]): string {
  return [...new Set(codes)].sort().join('+');
}

export function languageLabel(code: string): string {
  return OCR_LANGUAGES.find((l) => l.code === code)?.label ?? code;
}
