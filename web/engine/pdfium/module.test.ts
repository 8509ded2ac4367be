import { expect, test } from 'vitest';
import { readFile } from 'node:fs/promises';
import { configurePdfium, getPdfium } from './module';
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
