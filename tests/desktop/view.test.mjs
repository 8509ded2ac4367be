// The document view in the desktop program: a launch file draws its first page in the page view,
// and an encrypted file asks for its password.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop } from './webdriver.mjs';
import { encrypt, plainPdf, richPdf } from '../fixtures/view/make.mjs';

const dirs = [];
const apps = [];

after(async () => {
  for (const app of apps) await app.close().catch(() => undefined);
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

async function launch(name, bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'pagora-desktop-view-'));
  dirs.push(dir);
  writeFileSync(join(dir, name), bytes);
  const app = await startDesktop({ cwd: dir, args: [name] });
  apps.push(app);
  return app.session;
}

test('page 1 of the launch file is drawn, with its text layer', async () => {
  const s = await launch('Rich.pdf', await richPdf({ pages: 3 }));
  const ink = await s.waitFor(
    () =>
      s.execute(`
        const c = document.querySelector('.pv-page[data-page-number="1"] canvas');
        if (!c || !c.width) return null;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 16) if (d[i] < 200) n++;
        return n > 0 ? n : null;`),
    { what: 'page 1 drawn', timeout: 60000 },
  );
  assert.ok(ink > 100);
  const text = await s.waitFor(() => s.execute(`const t = document.querySelector('.pv-page[data-page-number="1"] .pv-text'); return t && t.textContent.includes('Page 1') ? t.textContent : null`), {
    what: 'the text layer',
  });
  assert.match(text, /This is the text of page 1/);
  assert.equal(await s.execute(`return document.querySelector('[data-testid=page-count]').textContent`), 'of 3');
});

test('an encrypted launch file shows the password form', async () => {
  const s = await launch('Locked.pdf', encrypt(await plainPdf(2), 'secret'));
  const shown = await s.waitFor(() => s.execute(`return document.querySelector('[data-testid=doc-password]') ? true : null`), {
    what: 'the password form',
    timeout: 60000,
  });
  assert.equal(shown, true);
});
