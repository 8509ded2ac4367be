// Shared harness for web end-to-end tests: a web build served on 127.0.0.1 with the host's policy
// (the test build, web/dist-test, unless `build` names the product, "dist"), and Debian's chromium
// driven by playwright-core.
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
  await page.goto(app.url('/?pagora-test'));
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
  return app;
}

export { corpusFile } from './corpus.mjs';
