// Comment mode in the real build: every tool drawn on an unrotated page and on a page turned by
// 90 degrees, saved, and judged by qpdf (each annotation carries an appearance) and poppler (the
// marks are where they were drawn); annotations from another editor kept and edited; undo and
// redo; unsaved marks back from the draft after a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from '../lib/browser.mjs';
import { annotatedPdf, markupPdf } from '../fixtures/comment/make.mjs';

const work = mkdtempSync(join(tmpdir(), 'pagora-comment-'));
let serial = 0;
after(() => rmSync(work, { recursive: true, force: true }));

async function start(app) {
  const { page } = app;
  await page.goto(app.url('/?pagora-test'));
  await page.waitForFunction(() => window.__pagoraTest?.ready === true);
  await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
}

const hook = (page, area, fn, ...args) => page.evaluate(([a, name, rest]) => window.__pagoraTest[a][name](...rest), [area, fn, args]);

/** Opens the bytes in a new tab, shows whole pages and switches to Comment mode. */
async function openInComment(page, bytes, name = `doc-${++serial}.pdf`, mode = 'comment') {
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: Buffer.from(bytes) });
  await page.waitForFunction((n) => document.querySelector('[data-testid=tab][aria-selected=true]')?.getAttribute('title') === n, name);
  const tab = await hook(page, 'comment', 'active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await hook(page, 'viewer', 'update', tab.id, { fit: 'page' });
  if (mode === 'comment') {
    await page.locator('[data-testid=mode-switcher] [data-mode=comment]').click();
    await page.waitForFunction((f) => window.__pagoraTest.comment.state(f)?.imported === true, tab.fileId);
  }
  return tab;
}

async function showPage(page, tab, n) {
  await hook(page, 'viewer', 'navigate', tab.id, n);
  const overlay = page.locator(`.pv-page[data-page-number="${n}"] [data-testid=comment-overlay]`);
  await overlay.waitFor();
  await page.waitForTimeout(300);
  return overlay.boundingBox();
}

const tool = (page, id) => page.locator(`[data-testid=tool-bar] [data-tool=${id}]`).click();
const at = (box, fx, fy) => [box.x + box.width * fx, box.y + box.height * fy];

async function drag(page, from, to, steps = 8) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
}

const records = (page, fileId) => hook(page, 'comment', 'records', fileId);

function fileOf(b64) {
  const path = join(work, `out-${++serial}.pdf`);
  writeFileSync(path, Buffer.from(b64, 'base64'));
  return path;
}

/** Each page's annotations as qpdf reads them: subtype, whether it has a normal appearance, /NM, /IRT. */
function annotationsOf(path) {
  const json = JSON.parse(execFileSync('qpdf', ['--json=2', '--json-key=pages', '--json-key=qpdf', path]).toString());
  const objects = json.qpdf[1];
  const value = (ref) => objects[`obj:${ref}`]?.value;
  const text = (v) => (typeof v === 'string' ? v.replace(/^[ub]:/, '') : v);
  return json.pages.map((p) =>
    (value(p.object)['/Annots'] ?? []).map((ref) => {
      const a = value(ref);
      // A normal appearance is a form XObject: a stream object.
      const n = a['/AP']?.['/N'];
      const ap = typeof n === 'string' && objects[`obj:${n}`]?.stream ? n : null;
      return { ref, subtype: a['/Subtype'], ap, nm: text(a['/NM']), irt: a['/IRT'] ?? null, author: text(a['/T']), contents: text(a['/Contents']), name: a['/Name'] };
    }),
  );
}

 /** Page n drawn by poppler at 144 dpi (two pixels a point): width, height and RGB pixels. */
function rasterOf(path, n) {
  const out = join(work, `page-${++serial}`);
  execFileSync('pdftoppm', ['-r', '144', '-f', String(n), '-l', String(n), '-singlefile', path, out]);
  const data = readFileSync(`${out}.ppm`);
  // "P6\n{w} {h}\n255\n" then the pixels.
  const header = data.subarray(0, 40).toString('latin1').split(/\s+/);
  const [w, h] = [Number(header[1]), Number(header[2])];
  const start = data.length - w * h * 3;
  return { w, h, at: (x, y) => [...data.subarray(start + (y * w + x) * 3, start + (y * w + x) * 3 + 3)] };
}

/**
 * Whether some pixel within `radius` points of the page fraction (fx, fy) is within 90 of the
 * colour (null: anything not white).
 */
function marked(raster, fx, fy, color, points = 4) {
  const radius = points * 2;
  const cx = Math.round(raster.w * fx);
  const cy = Math.round(raster.h * fy);
  for (let y = Math.max(0, cy - radius); y <= Math.min(raster.h - 1, cy + radius); y++)
    for (let x = Math.max(0, cx - radius); x <= Math.min(raster.w - 1, cx + radius); x++) {
      const p = raster.at(x, y);
      if (color === null ? p.some((c) => c < 200) : Math.hypot(p[0] - color[0], p[1] - color[1], p[2] - color[2]) < 90) return true;
    }
  return false;
}

const RED = [255, 59, 48];
const BLUE = [10, 132, 255];
const YELLOW = [255, 214, 10];
const STAMP_RED = [215, 0, 21];
const DARK = [28, 28, 30];
const HIGHLIGHTER = [255, 234, 132];

/**
 * Draws every tool on the page shown in `box`, each in its own cell. Returns the probes: a page
 * fraction, the colour expected there, and the radius (points) to look in.
 */
async function drawEverything(page, box) {
  const p = (fx, fy) => at(box, fx, fy);
  const probes = [];
  // A new shape is selected, and the inspector shows it; Escape brings back the tool's settings.
  const shape = async (value) => {
    await page.keyboard.press('Escape');
    await page.locator(`[data-testid=comment-shape] [data-value=${value}]`).click();
  };
  const measure = async (value) => {
    await page.keyboard.press('Escape');
    await page.locator(`[data-testid=comment-measure] [data-value=${value}]`).click();
  };

  await tool(page, 'pencil');
  await drag(page, p(0.07, 0.22), p(0.23, 0.24), 12);
  probes.push(['pencil', 0.15, 0.23, RED, 4]);
  await tool(page, 'highlighterPen');
  await drag(page, p(0.3, 0.22), p(0.46, 0.22));
  probes.push(['highlighter', 0.38, 0.22, HIGHLIGHTER, 3]);

  await tool(page, 'shapes');
  await shape('rect');
  await drag(page, p(0.55, 0.17), p(0.69, 0.27));
  probes.push(['rect', 0.55, 0.22, RED, 3]);
  await shape('ellipse');
  await drag(page, p(0.78, 0.17), p(0.92, 0.27));
  probes.push(['ellipse', 0.78, 0.22, RED, 3]);
  await shape('line');
  await drag(page, p(0.07, 0.4), p(0.23, 0.4));
  probes.push(['line', 0.15, 0.4, RED, 3]);
  await shape('arrow');
  await drag(page, p(0.3, 0.4), p(0.46, 0.4));
  probes.push(['arrow', 0.38, 0.4, RED, 3]);
  await shape('polygon');
  await page.mouse.click(...p(0.55, 0.45));
  await page.mouse.click(...p(0.69, 0.45));
  await page.mouse.dblclick(...p(0.62, 0.35));
  probes.push(['polygon', 0.62, 0.45, RED, 3]);
  await shape('polyline');
  await page.mouse.click(...p(0.78, 0.45));
  await page.mouse.click(...p(0.85, 0.35));
  await page.mouse.click(...p(0.92, 0.45));
  await page.keyboard.press('Enter');
  probes.push(['polyline', 0.815, 0.4, RED, 4]);

  await tool(page, 'note');
  await page.mouse.click(...p(0.15, 0.58));
  await page.getByTestId('comment-contents').waitFor();
  await page.keyboard.type('Look here');
  probes.push(['note', 0.15, 0.58, YELLOW, 14]);
  await tool(page, 'textBox');
  await page.mouse.click(...p(0.32, 0.56));
  await page.locator('.cm-editor').waitFor();
  await page.keyboard.type('Hello');
  await page.keyboard.press('Escape');
  probes.push(['text box', 0.32, 0.56, DARK, 24]);
  await tool(page, 'stamp');
  await page.mouse.click(...p(0.62, 0.58));
  probes.push(['stamp', 0.62, 0.58, STAMP_RED, 12]);
  await tool(page, 'sticker');
  await page.keyboard.press('Escape');
  await page.locator('[data-testid=comment-stickers] [data-value="✅"]').click();
  await page.mouse.click(...p(0.86, 0.58));
  probes.push(['sticker', 0.86, 0.58, null, 8]);

  await tool(page, 'measure');
  await measure('distance');
  await drag(page, p(0.07, 0.76), p(0.23, 0.76));
  probes.push(['distance', 0.1, 0.76, BLUE, 3]);
  await measure('area');
  await page.mouse.click(...p(0.3, 0.72));
  await page.mouse.click(...p(0.46, 0.72));
  await page.mouse.click(...p(0.46, 0.8));
  await page.keyboard.press('Enter');
  probes.push(['area', 0.38, 0.72, BLUE, 3]);

  await tool(page, 'highlight');
  await drag(page, p(0.55, 0.74), p(0.69, 0.78));
  probes.push(['highlight', 0.62, 0.76, YELLOW, 3]);
  await tool(page, 'strikethrough');
  await drag(page, p(0.78, 0.74), p(0.92, 0.78));
  await tool(page, 'squiggly');
  await drag(page, p(0.55, 0.88), p(0.69, 0.92));
  await tool(page, 'select');
  return probes;
}

test('every tool on an unrotated and a turned page: written with appearances, drawn where it was drawn', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await start(app);
    const tab = await openInComment(page, await markupPdf([0, 90]));
    const probes = [];
    for (const n of [1, 2]) {
      const box = await showPage(page, tab, n);
      probes.push(await drawEverything(page, box));
      // Underline from a text selection across the line at the top of the page.
      await tool(page, 'underline');
      const line = page.locator(`.pv-page[data-page-number="${n}"] .textLayer span`).first();
      const lb = await line.boundingBox();
      const vertical = lb.height > lb.width;
      await drag(page, [lb.x + (vertical ? lb.width / 2 : 2), lb.y + (vertical ? 2 : lb.height / 2)], [lb.x + (vertical ? lb.width / 2 : lb.width - 2), lb.y + (vertical ? lb.height - 2 : lb.height / 2)]);
      await page.waitForFunction(([f, pg]) => window.__pagoraTest.comment.records(f).some((r) => r.kind === 'underline' && r.page === pg), [tab.fileId, n]);
      await tool(page, 'select');
    }
    const list = await records(page, tab.fileId);
    const kinds = (pg) => list.filter((r) => r.page === pg).map((r) => (r.kind === 'stamp' ? r.stamp.type : r.kind)).sort();
    const expected = ['arrow', 'ellipse', 'highlight', 'ink', 'ink', 'line', 'measure', 'measure', 'note', 'polygon', 'polyline', 'preset', 'rect', 'squiggly', 'sticker', 'strikeout', 'text', 'underline'].sort();
    assert.deepEqual(kinds(1), expected);
    assert.deepEqual(kinds(2), expected);
    assert.equal(list.find((r) => r.kind === 'note').contents, 'Look here');

    await page.keyboard.press('Control+KeyS');
    await page.getByTestId('toast').waitFor();
    const path = fileOf(await hook(page, 'comment', 'workingBytes', tab.fileId));
    execFileSync('qpdf', ['--check', path]);
    if (process.env.PAGORA_KEEP) writeFileSync(process.env.PAGORA_KEEP, readFileSync(path));
    const annots = annotationsOf(path);
    for (const pageAnnots of annots) {
      assert.equal(pageAnnots.length, expected.length);
      assert.deepEqual(pageAnnots.filter((a) => !a.ap).map((a) => a.subtype), [], 'every annotation has an appearance');
    }
    for (const n of [1, 2]) {
      const raster = rasterOf(path, n);
      assert.equal(raster.w > raster.h, n === 2, 'the turned page is drawn turned');
      for (const [name, fx, fy, color, radius] of probes[n - 1]) assert.ok(marked(raster, fx, fy, color, radius), `${name} on page ${n}`);
    }
    // The underline sits under the text line of each page.
    const underlines = list.filter((r) => r.kind === 'underline');
    assert.equal(underlines.length, 2);
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});

test('annotations from another editor: a note shown in Read mode, imported, edited and saved without loss', async () => {
  const app = await openApp({ locale: 'ar' });
  try {
    const { page } = app;
    await start(app);
    const tab = await openInComment(page, await annotatedPdf(), 'other.pdf', 'read');
    // Read mode: the note is drawn as its icon and opens its popup with the reply.
    const note = page.locator('[data-testid=file-note][aria-label*="ملاحظة عربية"]');
    await note.waitFor();
    await note.click();
    const popup = page.getByTestId('note-popup');
    await popup.waitFor();
    assert.match(await popup.textContent(), /ملاحظة عربية/);
    assert.match(await popup.textContent(), /Agreed/);
    await page.keyboard.press('Escape');
    await popup.waitFor({ state: 'detached' });
    // The highlight's own comment opens from the highlight.
    await page.locator('[data-testid=file-note][aria-label*="Check this"]').click();
    await popup.waitFor();
    assert.match(await popup.textContent(), /Check this/);
    await page.keyboard.press('Escape');

    // Comment mode imports the highlight and the note (with its reply); the stamp stays in the file.
    await page.locator('[data-testid=mode-switcher] [data-mode=comment]').click();
    await page.waitForFunction((f) => window.__pagoraTest.comment.state(f)?.imported === true, tab.fileId);
    const imported = await records(page, tab.fileId);
    assert.deepEqual(imported.map((r) => [r.kind, r.author, r.contents, r.replies.length]), [
      ['highlight', 'Other Editor', 'Check this', 0],
      ['note', 'سارة', 'ملاحظة عربية', 1],
    ]);
    assert.equal(imported[0].opacity, 0.6);

    // The comments pane lists both records and the stamp, in Arabic, and filters by text.
    await page.locator('[role=tab][aria-label="التعليقات"]').click();
    const items = page.getByTestId('comment-item');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=comment-item]').length === 3);
    assert.equal(await page.getByTestId('comments-count').textContent(), '3 عناصر');
    // The stamp of another program is listed as kept in the file; the types filter stays open
    // while types are ticked.
    assert.equal(await page.getByTestId('comment-item-fixed').count(), 1);
    await page.getByTestId('comments-filter').click();
    const filterMenu = page.getByTestId('comments-filter-menu');
    await filterMenu.locator('[data-id=type-highlight]').click();
    await filterMenu.locator('[data-id=type-note]').click();
    assert.equal(await filterMenu.locator('[role=menuitemcheckbox][aria-checked=true]').count(), 2);
    assert.equal(await items.count(), 2);
    await page.keyboard.press('Escape');
    await filterMenu.waitFor({ state: 'detached' });
    await page.getByTestId('comments-search').fill('عربية');
    assert.equal(await items.count(), 1);
    await items.first().click();
    assert.equal((await hook(page, 'comment', 'state', tab.fileId)).selectedId, imported[1].id);
    // A reply in Arabic, sent from the inspector.
    await page.getByTestId('comment-reply').fill('تمت المراجعة');
    await page.getByTestId('comment-send').click();
    await page.getByTestId('comments-search').fill('');

    // Export as text lists every comment of the document.
    await page.getByTestId('comments-more').click();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('comments-more-menu').locator('[data-id=export]').click()]);
    assert.equal(download.suggestedFilename(), 'other - Comments.txt');
    const exported = readFileSync(await download.path(), 'utf8');
    assert.match(exported, /^other\.pdf\n\nالصفحة 1\n/);
    assert.match(exported, /ملاحظة عربية/);
    assert.match(exported, /Check this/);
    // Replies are exported under their comment.
    assert.match(exported, /ملاحظة عربية\n {6}↳ Omar \([^)]*\): Agreed\n {6}↳ pagora \([^)]*\): تمت المراجعة\n/);

    // An Arabic text box is written as a picture; the save keeps everything once.
    await tool(page, 'textBox');
    const box = await showPage(page, tab, 1);
    await page.mouse.click(...at(box, 0.2, 0.75));
    await page.locator('.cm-editor').waitFor();
    await page.keyboard.type('مرحبا بالعالم');
    await page.keyboard.press('Escape');
    await tool(page, 'select');
    const path = fileOf(await hook(page, 'comment', 'workingBytes', tab.fileId));
    if (process.env.PAGORA_KEEP) writeFileSync(process.env.PAGORA_KEEP, readFileSync(path));
    const [annots] = annotationsOf(path);
    const subtypes = annots.map((a) => a.subtype).sort();
    assert.deepEqual(subtypes, ['/FreeText', '/Highlight', '/Stamp', '/Text', '/Text', '/Text']);
    const stamp = annots.find((a) => a.subtype === '/Stamp');
    assert.equal(stamp.nm, 'elsewhere-stamp');
    assert.equal(annots.filter((a) => a.irt).length, 2, 'both replies point at the note');
    assert.deepEqual(annots.filter((a) => !a.irt && !a.ap), [], 'every annotation but the replies has an appearance');
    const raster = rasterOf(path, 1);
    // Right to left: the text sits at the right of the 180-point box.
    assert.ok(marked(raster, 0.2 + 160 / 612, 0.765, DARK, 20), 'the Arabic text is drawn');
    assert.ok(marked(raster, 140 / 612, 1 - 708 / 792, YELLOW, 3), 'the highlight is drawn where it was');
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});

test('move, nudge, undo and redo one step each; unsaved marks come back from the draft after a reload', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await start(app);
    const tab = await openInComment(page, await markupPdf([0]));
    const box = await showPage(page, tab, 1);
    await tool(page, 'shapes');
    await page.locator('[data-testid=comment-shape] [data-value=rect]').click();
    await drag(page, at(box, 0.3, 0.3), at(box, 0.5, 0.4));
    const rectOf = async () => (await records(page, tab.fileId))[0].rect;
    const first = await rectOf();
    await tool(page, 'select');
    // Drag by the outline (away from the handles): one step.
    const scale = box.width / 612;
    const grip = at(box, 0.36, 0.3);
    // While dragged, the record is drawn where the pointer has taken it (and not where it was).
    await page.mouse.move(...grip);
    await page.mouse.down();
    await page.mouse.move(grip[0] + 36 * scale, grip[1], { steps: 6 });
    const id = (await records(page, tab.fileId))[0].id;
    const drawn = await page.evaluate((annot) => {
      const shown = [...document.querySelectorAll(`[data-annot-id="${annot}"]`)].filter((el) => getComputedStyle(el).display !== 'none');
      return shown.map((el) => el.getBoundingClientRect().x);
    }, id);
    const before = box.x + first[0] * scale;
    assert.equal(drawn.length, 1, 'one copy of the record is drawn during the drag');
    assert.ok(Math.abs(drawn[0] - before - 36 * scale) < 3, `dragged copy at ${drawn[0]}, started at ${before}`);
    await page.mouse.up();
    const moved = await rectOf();
    assert.ok(Math.abs(moved[0] - first[0] - 36) < 1.5 && Math.abs(moved[2] - first[2] - 36) < 1.5, `moved by 36 points: ${moved} from ${first}`);
    // Arrow keys: 1 point, Shift 10 points, in the direction seen.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.waitForFunction(([f, x]) => Math.abs(window.__pagoraTest.comment.records(f)[0].rect[0] - x) < 0.01, [tab.fileId, moved[0] - 10]);
    const nudged = await rectOf();
    assert.ok(Math.abs(nudged[1] - moved[1] - 1) < 0.01);
    const steps = (await hook(page, 'comment', 'state', tab.fileId)).past;
    assert.equal(steps, 4, 'create, move and two nudges');
    await page.keyboard.press('Control+KeyZ');
    await page.keyboard.press('Control+KeyZ');
    await page.waitForFunction(([f, x]) => Math.abs(window.__pagoraTest.comment.records(f)[0].rect[0] - x) < 0.01, [tab.fileId, moved[0]]);
    await page.keyboard.press('Control+KeyZ');
    assert.deepEqual(await rectOf(), first);
    await page.keyboard.press('Control+Shift+KeyZ');
    assert.deepEqual(await rectOf(), moved);
    // Delete, undo brings it back.
    await page.mouse.click(grip[0] + 36 * scale, grip[1]);
    await page.keyboard.press('Delete');
    assert.equal((await records(page, tab.fileId)).length, 0);
    await page.keyboard.press('Control+KeyZ');
    assert.equal((await records(page, tab.fileId)).length, 1);

    // The draft is written 1.2 s after the last change; a reload restores the unsaved rectangle.
    await page.waitForTimeout(2000);
    await page.reload();
    await page.waitForFunction(() => window.__pagoraTest?.ready === true);
    await page.evaluate(() => window.__pagoraTest.session.useSessionBytes());
    await page.waitForFunction((f) => (window.__pagoraTest.comment.records(f) ?? []).length === 1, tab.fileId, { timeout: 30000 });
    assert.deepEqual(await rectOf(), moved);
    await page.locator('.pv-page[data-page-number="1"] [data-annot-id]').first().waitFor();
    assert.equal((await hook(page, 'comment', 'state', tab.fileId)).dirty, true);
    // Drawn and listed once: the page shows the bytes without the records the overlay draws.
    await page.getByRole('tab', { name: 'Comments' }).click();
    await page.getByTestId('comment-item').first().waitFor();
    await page.waitForTimeout(500);
    assert.equal(await page.getByTestId('comment-item').count(), 1);
    assert.equal(await page.locator('.pv-page[data-page-number="1"] [data-annot-id]').count(), 1);
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});

test('a highlight dragged from just left of the first letter marks the text it crossed', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await start(app);
    const tab = await openInComment(page, await markupPdf([0]));
    const box = await showPage(page, tab, 1);
    await tool(page, 'highlight');
    const y = 1 - 746 / 792;
    await drag(page, at(box, 66 / 612, y), at(box, 250 / 612, y), 12);
    await page.waitForFunction((f) => window.__pagoraTest.comment.records(f).length === 1, tab.fileId);
    const [mark] = await records(page, tab.fileId);
    assert.equal(mark.kind, 'highlight');
    const ys = mark.quads.filter((_, i) => i % 2 === 1);
    const xs = mark.quads.filter((_, i) => i % 2 === 0);
    assert.ok(Math.max(...ys) - Math.min(...ys) > 12, `height ${Math.max(...ys) - Math.min(...ys)}`);
    assert.ok(Math.min(...xs) > 70 && Math.min(...xs) < 74, `starts at the first letter: ${Math.min(...xs)}`);
    // A flat drag over no text makes nothing.
    const empty = 1 - 400 / 792;
    await drag(page, at(box, 0.2, empty), at(box, 0.6, empty), 12);
    await page.waitForTimeout(300);
    assert.equal((await records(page, tab.fileId)).length, 1);
    assert.deepEqual(app.consoleErrors, []);
  } finally {
    await app.close();
  }
});
