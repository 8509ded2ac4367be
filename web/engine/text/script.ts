/**
 * Script and direction rules shared by everything that reads or writes text: which characters are
 * right-to-left, the direction of a text, the resolved direction of each character, and how mixed
 * text splits into visual runs and script runs. Plain functions over strings, so they run on the
 * interface thread and inside workers alike.
 */

export type Direction = 'ltr' | 'rtl';
/** Resolved class of one character: right-to-left or left-to-right. */
export type DirClass = 'L' | 'R';
export type Script = 'arabic' | 'latin';

/** Right-to-left characters: Hebrew, Arabic, Syriac, Thaana, N'Ko and the presentation forms. */
export function isRtlCode(cp: number): boolean {
  return (cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff);
}

/** Strong left-to-right letters: Latin, Greek, Cyrillic, kana and the common CJK ideographs. */
export function isStrongLtrCode(cp: number): boolean {
  return (
    (cp >= 0x41 && cp <= 0x5a) ||
    (cp >= 0x61 && cp <= 0x7a) ||
    (cp >= 0xc0 && cp <= 0x24f) ||
    (cp >= 0x370 && cp <= 0x4ff) ||
    (cp >= 0x3040 && cp <= 0x30ff) ||
    (cp >= 0x4e00 && cp <= 0x9fff)
  );
}

/** European, Arabic-Indic and extended Arabic-Indic digits. */
export function isDigitCode(cp: number): boolean {
  return (cp >= 0x30 && cp <= 0x39) || (cp >= 0x660 && cp <= 0x669) || (cp >= 0x6f0 && cp <= 0x6f9);
}

export const isRtlChar = (ch: string): boolean => isRtlCode(ch.codePointAt(0) ?? 0);

/** "rtl" when the first character that decides is right-to-left; "ltr" otherwise (also for none). */
export function textDirection(text: string): Direction {
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (isRtlCode(cp)) return 'rtl';
    if (isStrongLtrCode(cp)) return 'ltr';
  }
  return 'ltr';
}

/**
 * Class of one character before neutrals are resolved. Digits count as left-to-right even where
 * they lie in the right-to-left block (Arabic-Indic digits), so that numbers keep their order
 * inside right-to-left text.
 */
function strongClass(cp: number): DirClass | null {
  if (isDigitCode(cp) || isStrongLtrCode(cp)) return 'L';
  if (isRtlCode(cp)) return 'R';
  return null;
}

/** The class of a piece of text as a whole: its first deciding character; null for none. */
export function firstStrongClass(text: string): DirClass | null {
  for (const ch of text) {
    const c = strongClass(ch.codePointAt(0)!);
    if (c) return c;
  }
  return null;
}

/**
 * The resolved class of each character (one entry per code point): each maximal stretch of
 * neutral characters takes its neighbours' class when both sides agree (the base direction stands
 * in for a missing neighbour), otherwise the base direction.
 */
export function resolveDirections(text: string, base: Direction): DirClass[] {
  const chars = Array.from(text);
  const classes: (DirClass | null)[] = chars.map((ch) => strongClass(ch.codePointAt(0)!));
  const baseClass: DirClass = base === 'rtl' ? 'R' : 'L';
  const out: DirClass[] = new Array(chars.length);
  for (let i = 0; i < chars.length; ) {
    const c = classes[i];
    if (c) {
      out[i++] = c;
      continue;
    }
    let j = i;
    while (j < chars.length && !classes[j]) j++;
    const before = i > 0 ? out[i - 1] : baseClass;
    const after = j < chars.length ? classes[j]! : baseClass;
    const fill = before === after ? before : baseClass;
    for (let k = i; k < j; k++) out[k] = fill;
    i = j;
  }
  return out;
}

const MIRRORED: Record<string, string> = {
  '(': ')', ')': '(', '[': ']', ']': '[', '{': '}', '}': '{', '<': '>', '>': '<', '«': '»', '»': '«',
};

/** Swaps each bracket for its partner (brackets inside right-to-left text are drawn mirrored). */
export function mirrorBrackets(text: string): string {
  let out = '';
  for (const ch of text) out += MIRRORED[ch] ?? ch;
  return out;
}

export interface VisualRun {
  text: string;
  dir: Direction;
}

/**
 * Mixed text split into runs of one resolved direction, in the order they are drawn from left
 * to right. Characters inside a run stay in logical order (font shaping lays right-to-left runs
 * out); brackets inside right-to-left runs are swapped for their partners.
 */
export function visualRuns(text: string, base: Direction = textDirection(text)): VisualRun[] {
  const chars = Array.from(text);
  const classes = resolveDirections(text, base);
  const runs: VisualRun[] = [];
  for (let i = 0; i < chars.length; ) {
    let j = i + 1;
    while (j < chars.length && classes[j] === classes[i]) j++;
    const piece = chars.slice(i, j).join('');
    const dir: Direction = classes[i] === 'R' ? 'rtl' : 'ltr';
    runs.push({ text: dir === 'rtl' ? mirrorBrackets(piece) : piece, dir });
    i = j;
  }
  if (base === 'rtl') runs.reverse();
  return runs;
}

export interface ScriptRun {
  text: string;
  script: Script;
}

/**
 * One visual run split by script: right-to-left characters are "arabic", the rest "latin"; a space
 * keeps the script of the text before it. The pieces of a right-to-left run come in drawing order.
 */
export function scriptRuns(run: VisualRun): ScriptRun[] {
  const pieces: ScriptRun[] = [];
  let current: ScriptRun | null = null;
  for (const ch of run.text) {
    const script: Script = /\s/.test(ch) && current ? current.script : isRtlChar(ch) ? 'arabic' : 'latin';
    if (current && current.script === script) current.text += ch;
    else pieces.push((current = { text: ch, script }));
  }
  if (run.dir === 'rtl') pieces.reverse();
  return pieces;
}
