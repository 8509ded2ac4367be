import { describe, expect, it } from 'vitest';
import { BoundedCache } from './boundedCache';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('bounded cache', () => {
  it('drops the least recently used settled values beyond the byte cap, telling the owner', async () => {
    const evicted: string[] = [];
    const cache = new BoundedCache<number, string>({ maxBytes: 10, sizeOf: (v) => v.length, onEvict: (v) => evicted.push(v) });
    cache.set(1, Promise.resolve('aaaa'));
    cache.set(2, Promise.resolve('bbbb'));
    await settle();
    void cache.get(1); // 1 is now more recent than 2
    cache.set(3, Promise.resolve('cccc'));
    await settle();
    expect(evicted).toEqual(['bbbb']);
    expect([cache.has(1), cache.has(2), cache.has(3)]).toEqual([true, false, true]);
    expect(cache.bytes).toBe(8);
  });

  it('never evicts a pending value, shares it between callers, and forgets failures', async () => {
    const cache = new BoundedCache<number, string>({ maxBytes: 0, maxEntries: 1, sizeOf: (v) => v.length });
    let resolve!: (v: string) => void;
    let made = 0;
    const pending = () => {
      made++;
      return new Promise<string>((r) => (resolve = r));
    };
    const a = cache.obtain(1, pending);
    expect(cache.obtain(1, pending)).toBe(a);
    cache.set(2, Promise.resolve('x'));
    await settle();
    expect(cache.has(1)).toBe(true); // pending: kept although over every cap
    resolve('done');
    await settle();
    expect(made).toBe(1);
    cache.set(3, Promise.reject(new Error('no')));
    await settle();
    expect(cache.has(3)).toBe(false);
  });

  it('empties on clear and on trim to zero, with the bytes back to zero', async () => {
    const evicted: string[] = [];
    const cache = new BoundedCache<number, string>({ maxBytes: 100, sizeOf: (v) => v.length, onEvict: (v) => evicted.push(v) });
    cache.set(1, Promise.resolve('one'));
    cache.set(2, Promise.resolve('two'));
    await settle();
    cache.trim(0);
    expect([cache.size, cache.bytes, evicted.length]).toEqual([0, 0, 2]);
    cache.set(3, Promise.resolve('three'));
    await settle();
    cache.clear();
    expect([cache.size, cache.bytes, evicted.length]).toEqual([0, 0, 3]);
  });
});
