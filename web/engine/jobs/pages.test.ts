import { afterAll, beforeAll, expect, test } from 'vitest';
import { jobs } from '../../worker/jobs';
import { reversePlan, type PagePlan } from '../core';
import { runTool, samplePdf } from '../pdfium/testkit';
import { cancelJobs, configureJobWorker, runJob } from './client';
import { blankLike, countPages, rebuildPages, splitDocument } from './pages';
import { testWorkerHost } from './testWorker';
import { compressJob } from '../../worker/jobs/compress.contract';

beforeAll(() => configureJobWorker(testWorkerHost(jobs)));
afterAll(() => configureJobWorker(null));

const labels = (bytes: Uint8Array) =>
  runTool('pdftotext', ['{file}', '-'], bytes)
    .split('\f')
    .slice(0, -1)
    .map((t) => /PUBLIC (\d+)/.exec(t)?.[1] ?? '-');

test('page rewrites run in the worker: a plan with pages of another document, read once', async () => {
  const doc = await samplePdf({ pages: 3 });
  const other = await samplePdf({ pages: 2 });
  const plan: PagePlan = [
    ...reversePlan(3),
    { kind: 'external', bytes: other, index: 1 },
    { kind: 'external', bytes: other, index: 0 },
    await blankLike(doc, 0),
  ];
  const out = await rebuildPages(doc, plan);
  expect(labels(out)).toEqual(['3', '2', '1', '2', '1', '-']);
  expect(await countPages(out)).toBe(6);
  // The caller's arrays are copied, never moved.
  expect(doc.byteLength).toBeGreaterThan(0);
  expect(other.byteLength).toBeGreaterThan(0);
});

test('a split reports each part; cancelling another request leaves a rewrite running', async () => {
  const doc = await samplePdf({ pages: 4 });
  const seen: string[] = [];
  const parts = await splitDocument(doc, [[0, 1], [], [3]], (done, total) => seen.push(`${done}/${total}`));
  expect(parts.map(labels)).toEqual([['1', '2'], ['4']]);
  expect(seen).toEqual(['1/2', '2/2']);

  const controller = new AbortController();
  const estimate = runJob(compressJob, [doc, { level: 'medium' }], { signal: controller.signal }).catch((e: Error) => e.name);
  const rewrite = rebuildPages(doc, reversePlan(4));
  controller.abort();
  expect(await estimate).toBe('AbortError');
  expect(labels(await rewrite)).toEqual(['4', '3', '2', '1']);
  cancelJobs();
});
