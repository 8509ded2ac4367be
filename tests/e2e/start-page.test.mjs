import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from '../lib/browser.mjs';

test('start page loads under the host policy with no violation, outside the desktop shell', async () => {
  const app = await openApp();
  try {
    const violations = [];
    await app.page.exposeFunction('__reportViolation', (v) => violations.push(v));
    await app.page.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__reportViolation(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    const response = await app.page.goto(app.url('/'));
    const csp = response.headers()['content-security-policy'];
    assert.match(csp, /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
    await app.page.getByTestId('start-page').waitFor();
    assert.equal(await app.page.getByTestId('shell').textContent(), 'web');
    // The inline pre-paint script ran (it is allowed by its hash) and applied the defaults.
    assert.equal(await app.page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.deepEqual(violations, []);
  } finally {
    await app.close();
  }
});
