// Compress in the real build: estimates at two levels from the tool sheet with their progress, a
// cancelled estimate, a copy saved and read back with poppler and qpdf, the estimate applied as an
// undoable change that still draws and keeps its text; an encrypted document and a worker that dies
// mid-job give clear messages and leave the document as it was.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { hookedSuite, openDocument } from '../lib/browser.mjs';
import { photoPdf } from '../fixtures/compress/make.mjs';

// Save a Copy falls back to a download, which the test can read.
const suite = hookedSuite('compress', { downloads: true, recordToasts: true });
const { work } = suite;
let page;
let photos;
let serial = 0;

before(async () => {
  photos = Buffer.from(await photoPdf({ pages: 6 }));
  ({ page } = await suite.open());
});

const hook = (area, fn, ...args) => page.evaluate(([a, name, rest]) => window.__pagoraTest[a][name](...rest), [area, fn, args]);
const dialog = () => page.getByTestId('compress-dialog');
const level = (key) => page.locator(`[data-testid=compress-level][data-level=${key}]`);
const after_ = () => page.getByTestId('compress-after').textContent();

function fileOf(bytes) {
  const path = join(work, `out-${++serial}.pdf`);
  writeFileSync(path, bytes);
  return path;
}

/** Opens the bytes under a fresh name and waits until the document is shown. */
const open = (bytes, name = `photos-${++serial}.pdf`) => openDocument(page, bytes, name);

async function openCompress() {
  await page.getByTestId('tools-menu').click();
  await page.getByRole('menuitem', { name: 'Compress…' }).click();
  await dialog().waitFor();
}

async function closeDialog() {
  await dialog().getByRole('button', { name: 'Cancel', exact: true }).last().click();
  await dialog().waitFor({ state: 'hidden' });
}

/** Waits until a toast matching the pattern has been shown. */
const toastShown = (pattern) =>
  page.waitForFunction((source) => window.__toasts.some((t) => new RegExp(source).test(t)), pattern.source, { timeout: 60000 });

const sessionBytes = async (fileId) => Buffer.from(await hook('organize', 'bytes', fileId), 'base64');

/** Size in bytes of a shown size ("1.2 MB"). */
function bytesOf(text) {
  const m = /([\d.]+)\s*(B|KB|MB|GB)/.exec(text);
  assert.ok(m, `no size in ${text}`);
  return Number(m[1]) * 1024 ** ['B', 'KB', 'MB', 'GB'].indexOf(m[2]);
}

test('two levels estimated with progress, one estimate cancelled, a copy saved and the estimate applied', async () => {
  const tab = await open(photos);
  await openCompress();
  // Medium is chosen and computed at once; its progress shows while it runs.
  assert.equal(await level('medium').locator('input').isChecked(), true);
  await page.getByTestId('job-progress').waitFor();
  await page.getByTestId('compress-badge').waitFor({ timeout: 120000 });
  const original = bytesOf(await page.getByTestId('compress-original').textContent());
  const medium = bytesOf(await after_());
  assert.ok(medium < original * 0.5, `medium ${medium} of ${original}`);
  assert.match(await page.getByTestId('compress-badge').textContent(), /^\u2212\d+%$/);
  assert.equal(await page.getByTestId('compress-pictures').textContent(), '6 of 6 pictures re-encoded.');

  // Cancel one run: High is stopped from the progress strip and waits to be asked again.
  await level('high').click();
  await page.getByTestId('job-progress').getByRole('button', { name: 'Cancel' }).click();
  await page.getByTestId('job-progress').waitFor({ state: 'hidden' });
  assert.equal(await after_(), '—');
  assert.match(await page.getByTestId('compress-pictures').textContent(), /The estimate was stopped\./);
  assert.equal(await page.getByTestId('compress-apply').isDisabled(), true);
  assert.equal(await hook('jobs', 'pending'), 0);

  // The smallest level, then back to Medium, whose estimate shows at once without a new run.
  await level('low').click();
  await page.getByTestId('compress-badge').waitFor({ timeout: 120000 });
  const low = bytesOf(await after_());
  assert.ok(low < medium, `low ${low} medium ${medium}`);
  const runs = await hook('jobs', 'runs', 'compress');
  await level('medium').click();
  assert.equal(bytesOf(await after_()), medium);
  assert.equal(await hook('jobs', 'runs', 'compress'), runs);

  // Save a copy of the smallest file: pictures at most 96 dpi over the 842-point floor, text intact.
  await level('low').click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('compress-save-copy').click()]);
  assert.equal(download.suggestedFilename(), `${tab.title.replace(/\.pdf$/, '')}-Smallest File.pdf`);
  const copy = readFileSync(await download.path());
  const path = fileOf(copy);
  execFileSync('qpdf', ['--check', path]);
  const listed = execFileSync('pdfimages', ['-list', path]).toString().split('\n').slice(2).filter(Boolean);
  assert.equal(listed.length, 6);
  for (const line of listed) {
    const f = line.trim().split(/\s+/);
    assert.equal(f[8], 'jpeg');
    assert.ok(Math.max(Number(f[3]), Number(f[4])) <= Math.round((842 / 72) * 96), line);
  }
  assert.match(execFileSync('pdftotext', [path, '-']).toString(), /Photograph 1[\s\S]*Photograph 6/);
  await toastShown(/^Copy saved$/);
  await dialog().waitFor({ state: 'hidden' });
  assert.deepEqual(await sessionBytes(tab.fileId), photos, 'saving a copy leaves the document as it was');

  // Apply Medium: the document takes exactly the estimate, still draws and keeps its text; undo restores it.
  await openCompress();
  await page.getByTestId('compress-badge').waitFor({ timeout: 120000 });
  await page.getByTestId('compress-apply').click();
  await toastShown(/^Compressed to .+\. Save to keep it\.$/);
  await dialog().waitFor({ state: 'hidden' });
  const applied = await sessionBytes(tab.fileId);
  assert.ok(Math.abs(applied.length - medium) <= medium * 0.05 + 1024, `${applied.length} vs ${medium}`);
  const appliedPath = fileOf(applied);
  execFileSync('qpdf', ['--check', appliedPath]);
  assert.match(execFileSync('pdftotext', [appliedPath, '-']).toString(), /Photograph 1/);
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  const canvas = page.locator('.pv-page[data-page-number="1"] canvas').first();
  await canvas.waitFor();
  const colours = await canvas.evaluate((c) => {
    const probe = document.createElement('canvas');
    probe.width = 40;
    probe.height = 40;
    const g = probe.getContext('2d');
    g.drawImage(c, 0, 0, 40, 40);
    const d = g.getImageData(0, 0, 40, 40).data;
    return new Set(Array.from({ length: 1600 }, (_, i) => `${d[i * 4] >> 4},${d[i * 4 + 1] >> 4},${d[i * 4 + 2] >> 4}`)).size;
  });
  assert.ok(colours > 20, `page 1 draws the photograph (${colours} colours)`);
  await page.keyboard.press('Control+z');
  await page.waitForFunction(([id, n]) => atob(window.__pagoraTest.organize.bytes(id)).length === n, [tab.fileId, photos.length]);
  assert.equal(suite.app.consoleErrors.filter((e) => !/favicon/.test(e)).length, 0, suite.app.consoleErrors.join('\n'));
});

test('an encrypted document: the protected-document message, nothing to apply, the document untouched', async () => {
  const plain = fileOf(Buffer.from(await photoPdf({ pages: 1, width: 400, height: 500 })));
  const locked = join(work, 'locked.pdf');
  execFileSync('qpdf', ['--encrypt', '', 'owner-secret', '256', '--', plain, locked]);
  const bytes = readFileSync(locked);
  const tab = await open(bytes);
  await openCompress();
  await page.getByTestId('job-error').waitFor({ timeout: 60000 });
  assert.equal(await page.getByTestId('job-error').textContent(), 'This document is password protected. Remove security in Protect mode to edit it.');
  assert.equal(await page.getByTestId('compress-pictures').textContent(), "This document can't be compressed (it may be encrypted).");
  assert.equal(await after_(), '—');
  assert.equal(await page.getByTestId('compress-apply').isDisabled(), true);
  assert.equal(await page.getByTestId('compress-save-copy').isDisabled(), true);
  await closeDialog();
  assert.deepEqual(await sessionBytes(tab.fileId), bytes);
});

test('a worker that dies mid-job: the estimate stops with a clear message and the next one runs in a new worker', async () => {
  const tab = await open(photos);
  await openCompress();
  await page.getByTestId('job-progress').waitFor();
  assert.equal(await hook('jobs', 'crash', ''), true);
  await page.getByTestId('job-error').waitFor();
  assert.equal(await page.getByTestId('job-error').textContent(), 'The background task stopped unexpectedly.');
  assert.equal(await hook('jobs', 'pending'), 0);
  await page.getByRole('button', { name: 'Calculate' }).click();
  await page.getByTestId('compress-badge').waitFor({ timeout: 120000 });
  assert.match(await page.getByTestId('compress-pictures').textContent(), /6 of 6 pictures re-encoded\./);
  await closeDialog();
  assert.deepEqual(await sessionBytes(tab.fileId), photos);
});
