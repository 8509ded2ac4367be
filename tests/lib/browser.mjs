// Shared harness for web end-to-end tests: a web build served on 127.0.0.1 with the host's policy
// (the test build, web/dist-test, unless `build` names the product, "dist"), and Debian's chromium
// driven by playwright-core.
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer } from '../../scripts/lib/serve.mjs';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Starts the server and a fresh browser profile. Call `close()` when done. */
export async function openApp({ locale, viewport = { width: 1280, height: 820 }, build = 'dist-test' } = {}) {
  const server = await startServer({ build });
  const profile = mkdtempSync(join(tmpdir(), 'pagora-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.PAGORA_CHROMIUM ?? '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    headless: true,
    viewport,
    locale,
    acceptDownloads: true,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const consoleErrors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') consoleErrors.push(msg.text());
  });
  page.on('pageerror', (err) => consoleErrors.push(String(err)));
  return {
    server,
    context,
    page,
    consoleErrors,
    url: (path = '/') => server.url + path,
    async close() {
      await context.close().catch(() => undefined);
      await server.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * The test build opened with its hooks ready and documents read from their sessions' bytes.
 * `downloads` takes the save picker away (and `folders` the folder picker), so outputs fall back to
 * downloads the test can read; `recordToasts` keeps every toast shown in `window.__toasts`, so a
 * short one is not missed on a slow machine; `beforeLoad(app)` runs before the page loads.
 */
export async function openHookedApp({ downloads = false, folders = false, recordToasts = false, beforeLoad, ...options } = {}) {
  const app = await openApp(options);
  const { page } = app;
  await page.addInitScript(
    ([noSave, noFolder, toasts]) => {
      if (noSave) delete window.showSaveFilePicker;
      if (noFolder) delete window.showDirectoryPicker;
      if (!toasts) return;
      window.__toasts = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid=toast]')?.textContent;
        if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    },
    [downloads, folders, recordToasts],
  );
  if (beforeLoad) await beforeLoad(app);
  await openTestPage(app);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
  return app;
}

/** Loads the test build's page and waits until its hooks are installed. */
export async function openTestPage(app, path = '/?pagora-test') {
  await app.page.goto(app.url(path));
  await app.page.waitForFunction(() => window.__pagoraTest?.ready === true);
}

/**
 * The test build with its hooks ready, answering `/__fixtures/{name}` from `fixtures` (name → PDF
 * bytes); `beforeLoad(app)` runs before the page loads.
 */
export async function openFixtureApp(fixtures, { beforeLoad, ...options } = {}) {
  const app = await openApp(options);
  await serveFixtures(app.page, fixtures);
  if (beforeLoad) await beforeLoad(app);
  await openTestPage(app);
  return app;
}

/** Answers the page's requests for `/__fixtures/{name}` from `fixtures` (name → PDF bytes); 404 for other names. */
function serveFixtures(page, fixtures) {
  return page.route('**/__fixtures/*', (route) => {
    const body = fixtures.get(new URL(route.request().url()).pathname.split('/').pop());
    return body ? route.fulfill({ body: Buffer.from(body), contentType: 'application/pdf' }) : route.fulfill({ status: 404 });
  });
}

/**
 * One hooked app for a whole test file (`options` as for `openHookedApp`) and a scratch folder
 * `work` named after `name`: the file's `before` calls `open()`, which resolves to the app; an
 * `after` registered here closes the app and removes the folder.
 */
export function hookedSuite(name, options) {
  const suite = {
    app: undefined,
    work: mkdtempSync(join(tmpdir(), `pagora-${name}-`)),
    async open() {
      suite.app = await openHookedApp(options);
      return suite.app;
    },
  };
  after(async () => {
    await suite.app?.close();
    rmSync(suite.work, { recursive: true, force: true });
  });
  return suite;
}

/** Opens PDF bytes under `name` through the file input and waits until its document is ready; returns the tab. */
export async function openDocument(page, bytes, name) {
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: bytes });
  await page.waitForFunction((n) => window.__pagoraTest.organize.active()?.title === n, name);
  const tab = await page.evaluate(() => window.__pagoraTest.organize.active());
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  return tab;
}

export { corpusFile } from './corpus.mjs';
