// The shipped web build (web/dist, also what the desktop host packs) holds no test hook, and the
// test address parameter does nothing in it; the test build (web/dist-test) is the one with hooks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openApp } from '../lib/browser.mjs';

const web = fileURLToPath(new URL('../../web/', import.meta.url));

/** Files of a build (pdf.js resources aside) whose name or text shows test-hook code. */
function hookTraces(build) {
  const traces = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== 'pdfjs') walk(path);
      } else if (/testhook/i.test(entry.name)) traces.push(path);
      else if (/\.(js|mjs|html)$/.test(entry.name) && /__pagoraTest|testhook|pagora-test/i.test(readFileSync(path, 'utf8'))) traces.push(path);
    }
  };
  walk(join(web, build));
  return traces;
}

test('no chunk of the product build holds test-hook code; the test build does', () => {
  assert.deepEqual(hookTraces('dist'), []);
  assert.notDeepEqual(hookTraces('dist-test'), [], 'the search finds the hooks where they are');
});

for (const [build, hooks] of [['dist', false], ['dist-test', true]]) {
  test(`?pagora-test ${hooks ? 'installs the hooks in the test build' : 'does nothing in the product build'}`, async () => {
    const app = await openApp({ build });
    try {
      const { page } = app;
      await page.goto(app.url('/?pagora-test'));
      await page.getByTestId('workspace').waitFor();
      // the hooks load right after start; give them time to show up if they were there
      await page.waitForFunction(() => window.__pagoraTest?.ready === true, null, { timeout: hooks ? 30000 : 3000 }).catch(() => undefined);
      assert.equal(await page.evaluate(() => window.__pagoraTest?.ready === true), hooks);
      assert.deepEqual(app.consoleErrors, []);
    } finally {
      await app.close();
    }
  });
}
