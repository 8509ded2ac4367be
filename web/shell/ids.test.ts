import { describe, expect, it, vi } from 'vitest';
import { cloudFileId, cloudIdOf, diskFileId, madeFileId, makeId } from './ids';

describe('ids', () => {
  it('makeId is prefix, "_", base-36 milliseconds, then a rising base-36 counter', () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    try {
      const time = (1_700_000_000_000).toString(36);
      const a = makeId('tab');
      const b = makeId('grp');
      expect(a).toMatch(new RegExp(`^tab_${time}[0-9a-z]+$`));
      const counterA = parseInt(a.slice(`tab_${time}`.length), 36);
      expect(b).toBe(`grp_${time}${(counterA + 1).toString(36)}`);
    } finally {
      vi.useRealTimers();
    }
  });

  it('file ids of the three sources', () => {
    expect(diskFileId({ name: 'a b.pdf', size: 1024, lastModified: 1700000000123 })).toBe('a b.pdf:1024:1700000000123');
    expect(madeFileId()).toMatch(/^gen:doc_[0-9a-z]+$/);
    expect(cloudFileId('9f1c')).toBe('cloud:9f1c');
    expect([cloudIdOf('cloud:9f1c'), cloudIdOf('a.pdf:1:2')]).toEqual(['9f1c', null]);
  });
});
