// Files the program is launched with: every PDF on the command line opens in its own tab with a
// handle, so Save writes the file itself; a second launch hands its files to the running program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { HOST_BINARY, keepShot, removeLater, startDesktop } from './webdriver.mjs';

let dir;
let app;

async function pdf(pages) {
  const doc = await PDFDocument.create();
  for (let i = 0; i < pages; i++) doc.addPage([300, 400]);
  return doc.save();
}

const tabTitles = (s) => s.execute(`return [...document.querySelectorAll('[data-testid=tab] .ws-tab-title')].map((t) => t.textContent)`);

async function waitForTabs(s, titles) {
  await s.waitFor(async () => JSON.stringify(await tabTitles(s)) === JSON.stringify(titles), {
    what: `the tabs ${titles.join(', ')}`,
    timeout: 30000,
  });
}

/** Clicks the element the selector finds once it is there. */
async function clickWhenThere(s, css) {
  const id = await s.waitFor(() => s.find(css), { what: css, timeout: 30000 });
  await s.click(id);
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'pagora-launch-'));
  writeFileSync(join(dir, 'notes.txt'), 'not a pdf');
  writeFileSync(join(dir, 'Contract.pdf'), await pdf(3));
  writeFileSync(join(dir, 'Annual report.PDF'), await pdf(2));
  mkdirSync(join(dir, 'later'));
  writeFileSync(join(dir, 'later', 'Invoice.pdf'), await pdf(1));
  app = await startDesktop({ cwd: dir, args: ['Contract.pdf', 'notes.txt', 'Annual report.PDF', 'missing.pdf'] });
});

after(async () => {
  if (app) {
    await keepShot(app.session, 'launch');
    await app.close();
  }
  await removeLater(dir);
});

test('every PDF on the command line opens in its own tab, in order', async () => {
  await waitForTabs(app.session, ['Contract.pdf', 'Annual report.PDF']);
  // Each file was handed over once.
  assert.deepEqual(await app.session.invoke('fs.takeLaunchFiles'), { ok: true, value: [] });
  assert.deepEqual(await app.session.invoke('launch_file_name'), { ok: true, value: null });
});

test('Save writes a launched file itself: a page rotated in Organize is on disk', async () => {
  const s = app.session;
  const path = join(dir, 'Contract.pdf');
  await clickWhenThere(s, '[data-testid=tab][title="Contract.pdf"]');
  await clickWhenThere(s, '[data-testid=mode-switcher] [data-mode=organize]');
  await clickWhenThere(s, '[data-testid=organize-thumb][data-page="1"]');
  await clickWhenThere(s, '[data-testid=organize-rotate-right]');
  await s.waitFor(() => s.execute(`return !!document.querySelector('[data-testid=tab].is-active.is-dirty')`), { what: 'the unsaved mark' });
  await s.pressMod('s');
  assert.equal(await s.toast('the save message'), 'Saved');
  await s.waitFor(() => s.execute(`return !document.querySelector('[data-testid=tab].is-active.is-dirty')`), { what: 'the saved tab' });

  const saved = await PDFDocument.load(readFileSync(path));
  assert.deepEqual(
    saved.getPages().map((p) => p.getRotation().angle),
    [90, 0, 0],
  );
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
});

test('a second launch hands its file to the running window and leaves', async () => {
  const s = app.session;
  // Started from another folder with a relative path: the running program has its own.
  const second = spawn(HOST_BINARY, ['Invoice.pdf'], {
    cwd: join(dir, 'later'),
    env: {
      ...process.env,
      XDG_DATA_HOME: join(app.home, 'data'),
      XDG_CACHE_HOME: join(app.home, 'cache'),
      XDG_CONFIG_HOME: join(app.home, 'config'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  second.stderr.on('data', (d) => (stderr += d));
  const exit = await new Promise((resolve) => {
    const slow = setTimeout(() => {
      second.kill('SIGKILL');
      resolve('still running');
    }, 20000);
    second.once('exit', (code) => {
      clearTimeout(slow);
      resolve(code);
    });
  });
  assert.equal(exit, 0, `the second launch exits at once after handing over: ${stderr}`);

  await waitForTabs(s, ['Contract.pdf', 'Annual report.PDF', 'Invoice.pdf']);
  assert.equal(
    await s.execute(`return document.querySelector('[data-testid=tab].is-active .ws-tab-title').textContent`),
    'Invoice.pdf',
  );
  assert.deepEqual(await s.invoke('webview.list'), { ok: true, value: ['main'] }, 'no second window');
});
