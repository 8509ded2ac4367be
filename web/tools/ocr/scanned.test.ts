import { beforeEach, describe, expect, it, vi } from 'vitest';

const runJob = vi.fn();
vi.mock('../../engine/jobs', () => ({ runJob: (...args: unknown[]) => runJob(...args), isAbortError: () => false }));
vi.mock('../../shell/state/store', () => ({ useAppStore: { getState: () => ({ ocrDismissed: [], setUi: () => undefined }) } }));

const { checkScanned, textAllowsScan, BANNER_PAGES } = await import('./scanned');

/** A shown document with these page texts; a missing page rejects, as the view does. */
const reader = (texts: (string | Error)[]) => ({
  pageText: (page: number) =>
    page <= texts.length && !(texts[page - 1] instanceof Error) ? Promise.resolve(texts[page - 1] as string) : Promise.reject(new Error('no page')),
});

const prose = 'Abstract. Dynamic languages such as JavaScript are more difficult to compile.';

describe('scanned-page check', () => {
  beforeEach(() => runJob.mockReset());

  it.each([
    ['text on every page', [prose, prose, prose], false],
    ['one sparse page of three', ['', prose, prose], false],
    ['two sparse pages of three', ['', '  12 ', prose], true],
    ['a one-page document without text', [''], true],
    ['19 characters, spaces aside, is still sparse', ['a b c d e f g h i j k l m n o p q r s', prose], true],
    ['no page text could be read', [new Error('broken'), new Error('broken')], true],
  ])('%s', async (_, texts, room) => {
    expect(await textAllowsScan(reader(texts))).toBe(room);
  });

  it('asks the processing worker only when the shown text leaves room for a scan', async () => {
    runJob.mockResolvedValue({ scanned: [0, 1], total: 2, dpi: 300 });
    expect(await checkScanned(new Uint8Array([1]), reader([prose, prose]))).toBe(false);
    expect(runJob).not.toHaveBeenCalled();

    expect(await checkScanned(new Uint8Array([2]), reader(['', '']))).toBe(true);
    expect(runJob).toHaveBeenCalledWith(expect.objectContaining({ name: 'scanInfo' }), [expect.any(Uint8Array), BANNER_PAGES, null]);

    // Pictures decide what little text cannot: sparse pages that the worker finds unscanned are no scan.
    runJob.mockResolvedValue({ scanned: [], total: 2, dpi: null });
    expect(await checkScanned(new Uint8Array([3]), reader(['', '']))).toBe(false);
    // Without the shown text the worker decides alone.
    runJob.mockResolvedValue({ scanned: [0], total: 1, dpi: 300 });
    expect(await checkScanned(new Uint8Array([4]))).toBe(true);
  });
});
