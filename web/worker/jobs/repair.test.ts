import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { configureJobWorker, runJob } from '../../engine/jobs/client';
import { testWorkerHost } from '../../engine/jobs/testWorker';
import { pdftotext, qpdfCheck } from '../../engine/pdfium/testkit';
import { jobs } from '.';
import { repairJob } from './repair.contract';

const damaged = new Uint8Array(readFileSync(join(process.cwd(), 'tests/fixtures/layout/damaged.pdf')));

beforeAll(() => configureJobWorker(testWorkerHost(jobs)));
afterAll(() => configureJobWorker(null));

describe('repair', () => {
  it('writes a damaged file that other readers rebuild as a sound one, leaving the input alone', async () => {
    const before = damaged.slice();
    // poppler and qpdf read the damaged file (qpdf warns and rebuilds the table).
    expect(pdftotext(damaged)).toContain('Damaged but readable');
    expect(qpdfCheck(damaged)).toMatch(/file is damaged|reconstruct/i);
    const repaired = await runJob(repairJob, [damaged]);
    expect(qpdfCheck(repaired)).toContain('No syntax or stream encoding errors');
    expect(pdftotext(repaired)).toContain('Damaged but readable');
    expect(damaged).toEqual(before);
  });

  it('fails as not valid for bytes that are no PDF', async () => {
    await expect(runJob(repairJob, [new Uint8Array(200).fill(65)])).rejects.toMatchObject({ name: 'InvalidPdfError' });
  });
});
