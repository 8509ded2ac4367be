import { expect, test, vi } from 'vitest';
import { readFile } from 'node:fs/promises';
import { configurePdfium, getPdfium, holdPdfium, isPdfiumLoaded, PDFIUM_IDLE_MS } from './module';
import { pdfiumWasmPath } from './nodeLoader';

test('the engine loads once per thread and retries after a failed instantiation', async () => {
  await expect(getPdfium()).rejects.toThrow('configurePdfium() must be called first');
  let calls = 0;
  configurePdfium(async () => {
    calls++;
    if (calls === 1) return new Uint8Array([0, 97, 115, 109, 9, 9, 9, 9]); // not a module
    return readFile(pdfiumWasmPath());
  });
  await expect(getPdfium()).rejects.toThrow();
  const [a, b] = await Promise.all([getPdfium(), getPdfium()]);
  expect(a).toBe(b);
  expect(calls).toBe(2);
  expect(await getPdfium()).toBe(a);
  // Registering again drops the instance.
  configurePdfium(() => readFile(pdfiumWasmPath()));
  expect(await getPdfium()).not.toBe(a);
});

test('an instance no scope holds is dropped after the idle time, never while a scope holds it', async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    configurePdfium(() => readFile(pdfiumWasmPath()));
    const release = holdPdfium();
    const held = await getPdfium();
    vi.advanceTimersByTime(PDFIUM_IDLE_MS * 2);
    expect(await getPdfium()).toBe(held);
    release();
    release(); // a second release of the same hold changes nothing
    vi.advanceTimersByTime(PDFIUM_IDLE_MS - 1);
    expect(isPdfiumLoaded()).toBe(true);
    // A scope taken before the idle time ends keeps the instance and starts the wait afresh.
    holdPdfium()();
    vi.advanceTimersByTime(PDFIUM_IDLE_MS - 1);
    expect(isPdfiumLoaded()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(isPdfiumLoaded()).toBe(false);
    const again = await getPdfium();
    expect(again).not.toBe(held);
    // The new instance works.
    expect(typeof again.FPDF_GetPageCount).toBe('function');
  } finally {
    vi.useRealTimers();
  }
});
