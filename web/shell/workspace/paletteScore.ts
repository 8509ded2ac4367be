/** Whether position `at` of `raw` starts a word: the start, after a separator, or a camel-case hump. */
function wordStartAt(raw: string, at: number): boolean {
  if (at === 0) return true;
  const before = raw[at - 1];
  if (/[\s\-_:./…]/.test(before)) return true;
  return /[a-z]/.test(before) && /[A-Z]/.test(raw[at]);
}

/**
 * Ranks an item against the typed text: a match at the very start ranks highest, then one at a
 * word start, then one inside a word; the typed letters merely appearing in order (scattered)
 * rank below all of these, and an item without even that is hidden (0).
 */
export function paletteScore(value: string, search: string, keywords: string[] = []): number {
  const query = search.trim().toLowerCase();
  if (!query) return 1;
  let best = 0;
  for (const raw of [value, ...keywords]) {
    const text = raw.toLowerCase();
    let at = text.indexOf(query);
    if (at >= 0) {
      let score = 0.7;
      for (; at >= 0; at = text.indexOf(query, at + 1)) {
        if (at === 0) score = 1;
        else if (wordStartAt(raw, at)) score = Math.max(score, 0.9);
      }
      best = Math.max(best, score);
      continue;
    }
    let i = 0;
    for (const ch of text) if (ch === query[i]) i++;
    if (i === query.length) best = Math.max(best, 0.1 + 0.3 * (query.length / text.length));
  }
  return best;
}
