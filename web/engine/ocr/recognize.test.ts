import { describe, expect, it } from 'vitest';
import { configureOcrEngine, currentEngineKey, obtainOcrEngine, stopOcrEngine, type EngineBlock, type EngineFactory } from './engine';
import { linesFromBlocks, looksUnreadable, resolveResolution } from './recognize';

/** An engine line of words given as [text, confidence, x0, y0, x1, y1] in pixels. */
function line(words: [string, number, number, number, number, number][]) {
  const xs = words.flatMap((w) => [w[2], w[4]]);
  const ys = words.flatMap((w) => [w[3], w[5]]);
  return {
    text: words.map((w) => w[0]).join(' '),
    bbox: { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) },
    words: words.map(([text, confidence, x0, y0, x1, y1]) => ({ text, confidence, bbox: { x0, y0, x1, y1 } })),
  };
}
const blocks = (...paragraphs: { is_ltr?: boolean; lines: ReturnType<typeof line>[] }[]): EngineBlock[] => [{ paragraphs }];
const frame = { scale: 0.5, width: 1200, height: 1600 };

describe('recognition settings and results', () => {
  it('chooses the resolution pages are drawn at', () => {
    const cases: [Parameters<typeof resolveResolution>[0], number | null, number][] = [
      ['auto', null, 300],
      // The scan's resolution as measured (2480 pixels over 595 points: 300 dpi; 5000: 605, clamped); no picture gives 300.
      ['original', 300, 300],
      ['original', 605, 600],
      ['original', 100, 150],
      ['original', null, 300],
      [50, null, 72],
      [1200, null, 600],
      [0, null, 300],
      [400, null, 400],
    ];
    for (const [choice, scan, dpi] of cases) expect(resolveResolution(choice, scan), `${choice} ${scan}`).toBe(dpi);
  });

  it('keeps confident words, marks right-to-left lines and turns boxes into points', () => {
    const lines = linesFromBlocks(
      blocks(
        { lines: [line([['Total', 91, 100, 100, 200, 140], ['~', 20, 210, 100, 230, 140], ['due', 88, 240, 100, 300, 140]])] },
        { lines: [line([['مرحبا', 80, 600, 200, 700, 240], ['بالعالم', 85, 450, 200, 580, 240]])] },
        // The engine marks a paragraph right to left even when a line holds only digits.
        { is_ltr: false, lines: [line([['2024', 90, 600, 300, 680, 340]])] },
        { lines: [line([['..', 10, 100, 400, 120, 440]]), line([[' ', 95, 100, 500, 120, 540]])] },
      ),
      frame,
    );
    expect(lines.map((l) => [l.words.map((w) => w.text).join(' '), l.dir, l.turn])).toEqual([
      ['Total due', 'ltr', undefined],
      ['مرحبا بالعالم', 'rtl', undefined],
      ['2024', 'rtl', undefined],
    ]);
    expect(lines[0].box).toEqual({ x: 50, y: 50, w: 100, h: 20 });
    expect(lines[0].words[1].box).toEqual({ x: 120, y: 50, w: 30, h: 20 });
    expect(linesFromBlocks(null, frame)).toEqual([]);
  });

  it('marks the lines of a page scanned sideways, and long vertical labels on an upright page', () => {
    // Columns of text reading downwards (word below word), and a page reading upwards.
    const down = blocks({
      lines: [
        line([['Sideways', 92, 100, 100, 140, 400], ['scan', 90, 100, 420, 140, 560]]),
        line([['second', 90, 160, 100, 200, 330], ['line', 90, 160, 350, 200, 480]]),
        line([['7', 90, 220, 100, 240, 130]]),
      ],
    });
    expect(linesFromBlocks(down, frame).map((l) => l.turn)).toEqual([90, 90, undefined]);
    const up = blocks({
      lines: [
        line([['Upwards', 92, 100, 700, 140, 1000], ['text', 90, 100, 500, 140, 680]]),
        line([['another', 90, 160, 700, 200, 1000], ['one', 90, 160, 560, 200, 680]]),
      ],
    });
    expect(linesFromBlocks(up, frame).map((l) => l.turn)).toEqual([270, 270]);
    const upright = blocks({
      lines: [
        line([['An', 90, 100, 100, 160, 140], ['upright', 90, 170, 100, 330, 140], ['page', 90, 340, 100, 440, 140]]),
        line([['with', 90, 100, 200, 200, 240], ['lines', 90, 210, 200, 330, 240]]),
        // A narrow word ("Ill") and a page number stay upright; a long label along the edge turns.
        line([['Ill', 90, 100, 300, 130, 345]]),
        line([['1', 90, 600, 1500, 615, 1540]]),
        line([['Confidential', 90, 1100, 300, 1140, 700]]),
      ],
    });
    expect(linesFromBlocks(upright, frame).map((l) => l.turn)).toEqual([undefined, undefined, undefined, undefined, 90]);
  });

  it('tells a page read as noise (upside down) from a readable one, and never judges a page of a few words', () => {
    const page = (confidences: number[]) =>
      blocks({ lines: [line(confidences.map((c, i) => [`w${i}`, c, i * 50, 100, i * 50 + 40, 140] as [string, number, number, number, number, number]))] });
    const cases: [number[], boolean][] = [
      [Array(12).fill(33), true],
      [Array(12).fill(92), false],
      [[...Array(10).fill(90), ...Array(10).fill(20)], false],
      [Array(9).fill(10), false],
      [[], false],
    ];
    for (const [confidences, unreadable] of cases) expect(looksUnreadable(page(confidences)), confidences.join(',')).toBe(unreadable);
  });

  it('keeps one engine per language set', async () => {
    const made: string[] = [];
    const stopped: string[] = [];
    const factory: EngineFactory = async (languages) => {
      const key = [...languages].join(',');
      made.push(key);
      return { setParameters: async () => undefined, recognize: async () => ({ blocks: [], rotateRadians: 0 }), terminate: () => void stopped.push(key) };
    };
    configureOcrEngine(factory);
    try {
      const first = await obtainOcrEngine(['eng']);
      expect(await obtainOcrEngine(['eng'])).toBe(first);
      await obtainOcrEngine(['eng', 'ara']);
      expect(currentEngineKey()).toBe('ara+eng');
      // The same set in another order is the same engine.
      await obtainOcrEngine(['ara', 'eng']);
      expect(await obtainOcrEngine(['eng'])).not.toBe(first);
      expect(made).toEqual(['eng', 'eng,ara', 'eng']);
      await Promise.resolve();
      expect(stopped).toEqual(['eng', 'eng,ara']);
      stopOcrEngine();
      expect(currentEngineKey()).toBeNull();
      // A factory that fails is forgotten, so the next request tries again.
      configureOcrEngine(() => Promise.reject(new Error('no WebAssembly')));
      await expect(obtainOcrEngine(['eng'])).rejects.toThrow('no WebAssembly');
      await Promise.resolve();
      expect(currentEngineKey()).toBeNull();
    } finally {
      configureOcrEngine();
    }
  });
});
