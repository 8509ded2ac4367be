// The engine core in the production build: the PDFium file is served by the application itself
// and the same code runs on the interface thread and inside a module worker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openApp, openTestPage } from '../lib/browser.mjs';

let app;
const violations = [];

before(async () => {
  app = await openApp();
  await app.page.exposeFunction('__reportViolation', (v) => violations.push(v));
  await app.page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => window.__reportViolation(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await openTestPage(app);
});

after(async () => {
  await app?.close();
});

const expected = {
  pages: 2,
  revision: 6,
  ownerUnlocked: true,
  wrong: 'PasswordRequiredError: Incorrect password',
  size: { width: 792, height: 612 },
};

test('the engine core runs on the interface thread', async () => {
  assert.deepEqual(await app.page.evaluate(() => window.__pagoraTest.engine.main()), expected);
});

test('the engine core runs inside a module worker without the DOM', async () => {
  const reply = await app.page.evaluate(() => window.__pagoraTest.engine.worker());
  assert.deepEqual(reply, { ok: true, result: expected, dom: false });
  assert.deepEqual(violations, []);
});
