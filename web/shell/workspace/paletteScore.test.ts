import { describe, expect, it } from 'vitest';
import { paletteScore } from './paletteScore';

describe('palette ranking', () => {
  it('ranks prefix, then word-start, then inner, then scattered matches, and hides non-matches', () => {
    const score = (value: string, q: string, keywords?: string[]) => paletteScore(value, q, keywords);
    const prefix = score('toggleSidebar Toggle Sidebar', 'toggle');
    const wordStart = score('toggleSidebar Toggle Sidebar', 'sidebar');
    const inner = score('openPrefs Settings…', 'ttings');
    const scattered = score('toggleSidebar Toggle Sidebar', 'tgsb');
    expect(prefix).toBeGreaterThan(wordStart);
    expect(wordStart).toBeGreaterThan(inner);
    expect(inner).toBeGreaterThan(scattered);
    expect(scattered).toBeGreaterThan(0);
    expect(score('goHome Go to Home', 'xyz')).toBe(0);
    expect(score('anything', '  ')).toBe(1);
  });

  it('finds items by their keywords, in either language', () => {
    expect(paletteScore('lang-ar العربية', 'arabic', ['language', 'لغة', 'arabic', 'english'])).toBeGreaterThan(0);
    expect(paletteScore('lang-en English', 'لغة', ['language', 'لغة', 'arabic', 'english'])).toBeGreaterThan(0);
  });
});
