// Shared harness for web end-to-end tests: a web build served on 127.0.0.1 with the host's policy
// (the test build, web/dist-test, unless `build` names the product, "dist"), and Debian's chromium
// driven by playwright-core.
import { chromium } from 'playwright-core';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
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

/** A file of the shared corpus beside the checkout (../shared from the project root, or further up for a worktree). */
export function corpusFile(name) {
  for (let dir = join(dirname(fileURLToPath(import.meta.url)), '../..'); ; dir = dirname(dir)) {
    const file = join(dir, 'shared/corpus/real-world', name);
    if (existsSync(file) || dirname(dir) === dir) return file;
  }
}
