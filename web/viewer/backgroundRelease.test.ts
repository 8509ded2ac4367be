import { afterAll, beforeAll, expect, test, vi } from 'vitest';

const released: string[] = [];
vi.mock('../engine/view/registry', () => ({
  getDocument: (fileId: string) => ({ release: () => released.push(fileId) }),
}));

const { useAppStore } = await import('../shell/state/store');
const { BACKGROUND_RELEASE_MS, installBackgroundRelease } = await import('./backgroundRelease');

beforeAll(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
afterAll(() => vi.useRealTimers());

const tabs = (...fileIds: string[]) => fileIds.map((fileId, i) => ({ id: `t${i}`, fileId })) as never;

test('a document in the background for the whole delay is released; showing it again in time keeps it', () => {
  useAppStore.setState({ tabs: tabs('a', 'b', 'c'), activeId: 't0' });
  installBackgroundRelease();
  vi.advanceTimersByTime(BACKGROUND_RELEASE_MS - 1);
  // b is shown before its delay ends, so only c goes; a is on screen throughout.
  useAppStore.setState({ activeId: 't1' });
  vi.advanceTimersByTime(1);
  expect(released).toEqual(['c']);
  // a, in the background since the switch, waits its own full delay; b (shown) never goes.
  vi.advanceTimersByTime(BACKGROUND_RELEASE_MS - 2);
  expect(released).toEqual(['c']);
  vi.advanceTimersByTime(1);
  expect(released).toEqual(['c', 'a']);
  // The home screen puts every open document in the background; a closed tab's timer is dropped.
  useAppStore.setState({ activeId: null, tabs: tabs('a', 'b') });
  vi.advanceTimersByTime(BACKGROUND_RELEASE_MS);
  expect(released).toEqual(['c', 'a', 'b']);
});
