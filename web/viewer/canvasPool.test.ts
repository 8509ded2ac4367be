import { describe, expect, it } from 'vitest';
import { createCanvasPool, MAX_SPARE, MAX_SPARE_PIXELS, SPARE_IDLE_MS, type PoolCanvas } from './canvasPool';

function setup() {
  let made = 0;
  const timers = new Map<number, () => void>();
  let next = 0;
  const pool = createCanvasPool<PoolCanvas>(
    () => {
      made++;
      return { width: 300, height: 150 };
    },
    {
      set: (fn) => {
        timers.set(++next, fn);
        return next;
      },
      clear: (h) => timers.delete(h as number),
    },
  );
  const sized = (width: number, height: number): PoolCanvas => ({ width, height });
  return { pool, sized, made: () => made, fire: () => [...timers.values()].forEach((fn) => fn()), timers };
}

describe('spare page canvases', () => {
  it('hands back a canvas of the asked size first, else any spare, else a new one', () => {
    const { pool, sized, made } = setup();
    const a = sized(816, 1056);
    const b = sized(1056, 816);
    pool.give(a);
    pool.give(b);
    expect(pool.take(816, 1056)).toBe(a);
    expect(pool.take(10, 10)).toBe(b);
    expect(made()).toBe(0);
    pool.take(816, 1056);
    expect(made()).toBe(1);
  });

  it('keeps at most the allowed number and pixels, releasing the rest at once', () => {
    const { pool, sized } = setup();
    const kept = Array.from({ length: MAX_SPARE }, () => sized(100, 100));
    kept.forEach((c) => pool.give(c));
    const extra = sized(100, 100);
    pool.give(extra);
    expect(pool.size).toBe(MAX_SPARE);
    expect(extra.width).toBe(0);
    const { pool: other, sized: s2 } = setup();
    const huge = s2(4096, MAX_SPARE_PIXELS / 4096 + 1);
    other.give(huge);
    expect([other.size, huge.width]).toEqual([0, 0]);
    // A canvas already released (no buffer) is not worth keeping.
    other.give(s2(0, 0));
    expect(other.size).toBe(0);
  });

  it(`releases spares left unused for ${SPARE_IDLE_MS} ms, or all at once when cleared`, () => {
    const { pool, sized, fire } = setup();
    const c = sized(816, 1056);
    pool.give(c);
    pool.give(c);
    expect(pool.size).toBe(1);
    fire();
    expect(pool.size).toBe(0);
    expect([c.width, c.height]).toEqual([0, 0]);
    const d = sized(816, 1056);
    pool.give(d);
    pool.clear();
    expect([pool.size, d.width]).toEqual([0, 0]);
  });
});
