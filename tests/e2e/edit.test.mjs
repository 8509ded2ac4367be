// Edit mode in the real build: typing into a line of a real document and of an Arabic one, new text,
// placing, turning and nudging a picture, making, retargeting and deleting a link, undo and redo.
// Every written document is read back with poppler and qpdf.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { corpusFile, hookedSuite } from '../lib/browser.mjs';
import { pngBytes } from '../fixtures/layout/make.mjs';

const suite = hookedSuite('edit');
const { work } = suite;
let page;
let serial = 0;

const corpus = (name) => readFileSync(corpusFile(name));

before(async () => ({ page } = await suite.open()));

const hook = (fn, ...args) => page.evaluate(([name, rest]) => window.__pagoraTest.edit[name](...rest), [fn, args]);
const layer = () => page.locator('[data-testid=edit-layer][data-page="1"]');
const hit = (kind, label) => layer().locator(`[data-hit=${kind}]${label ? `[aria-label^="${label}"]` : ''}`);
const toastText = () => page.getByTestId('toast').textContent();

/** Opens a document under a fresh name and switches its tab to Edit mode with a tool. */
async function openInEdit(bytes, tool = 'select') {
  const name = `edit-${++serial}.pdf`;
  await page.setInputFiles('#pagora-file-input', { name, mimeType: 'application/pdf', buffer: bytes });
  await page.waitForFunction((n) => window.__pagoraTest.edit.active()?.title === n, name);
  const tab = await hook('active');
  await page.waitForFunction((id) => window.__pagoraTest.session.view(id).state === 'ready', tab.fileId);
  await page.locator('[data-testid=mode-switcher] [data-mode=edit]').click();
  await chooseTool(tool);
  await layer().waitFor();
  return hook('active');
}

async function chooseTool(tool) {
  await page.getByRole('button', { name: { select: 'Select', text: 'Text', image: 'Image', link: 'Link' }[tool], exact: true }).click();
  await page.waitForFunction((t) => window.__pagoraTest.edit.active()?.tool === t, tool);
}

/**
 * Clicks the page with the picture tool and returns the file chooser it opens. After a change the
 * page's edit layer is rebuilt for the new bytes and is absent for a moment, and a click then reaches
 * the bare page; so the click is tried again (a few times) until the chooser opens.
 */
async function clickForChooser(x, y) {
  for (let attempt = 1; ; attempt++) {
    await layer().waitFor();
    const chooser = page.waitForEvent('filechooser', { timeout: 3000 }).catch(() => null);
    await page.mouse.click(x, y);
    const opened = await chooser;
    if (opened) return opened;
    if (attempt === 5) throw new Error('the picture tool opened no file chooser');
  }
}

/** Waits until the session has `n` undo steps and no change is being written. */
async function waitSteps(tab, n) {
  await page.waitForFunction(
    ([id, fileId, count]) => window.__pagoraTest.edit.history(fileId)?.past === count && !window.__pagoraTest.edit.busy(id),
    [tab.id, tab.fileId, n],
  );
}

/** The session's current bytes in a file, checked clean by qpdf. */
async function currentFile(tab) {
  const path = join(work, `out-${++serial}.pdf`);
  writeFileSync(path, Buffer.from(await hook('bytes', tab.fileId), 'base64'));
  assert.match(execFileSync('qpdf', ['--check', path]).toString(), /No syntax or stream encoding errors/);
  return path;
}

const plain = (s) => s.replace(/[\u200e\u200f\u202a-\u202e]/g, '');
const textOf = (path) => plain(execFileSync('pdftotext', ['-layout', path, '-']).toString());
/** Words with their boxes (points from the top left), as poppler reads them. */
function wordsOf(path) {
  const html = execFileSync('pdftotext', ['-bbox', path, '-']).toString();
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
    x: Number(m[1]),
    y: Number(m[2]),
    right: Number(m[3]),
    bottom: Number(m[4]),
    text: plain(m[5]),
  }));
}
const linksOf = (path) => {
  const { objects } = JSON.parse(execFileSync('qpdf', ['--json=1', '--json-key=objects', path]).toString());
  return Object.entries(objects)
    .filter(([, v]) => v?.['/Subtype'] === '/Link')
    .map(([id, v]) => ({ id, ...v }));
};

test('typing into a line of a real document keeps its font and place; undo and redo', async () => {
  const original = corpus('arial_unicode_en_cidfont.pdf');
  const tab = await openInEdit(original, 'text');
  writeFileSync(join(work, 'original.pdf'), original);
  const before = wordsOf(join(work, 'original.pdf'));
  await hit('text', 'This is an Arial').click();
  const field = page.getByTestId('edit-text-field');
  await field.waitFor();
  assert.equal(await field.inputValue(), 'This is an Arial Unicode PDF');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('This is a Unicode PDF from Arial');
  await page.keyboard.press('Enter');
  await waitSteps(tab, 1);

  const path = await currentFile(tab);
  const text = textOf(path);
  assert.match(text, /This is a Unicode PDF from Arial/);
  assert.doesNotMatch(text, /an Arial Unicode/);
  // Same place: the first word where it was, the line on the same baseline.
  const [first] = wordsOf(path);
  assert.equal(first.text, 'This');
  assert.ok(Math.abs(first.x - before[0].x) < 1 && Math.abs(first.y - before[0].y) < 1, JSON.stringify([first, before[0]]));
  // The line kept its own font: no font of the program's was added.
  assert.doesNotMatch(execFileSync('pdffonts', [path]).toString(), /Inter/);

  await page.getByRole('button', { name: 'Undo' }).click();
  await page.waitForFunction((id) => window.__pagoraTest.edit.history(id)?.future === 1, tab.fileId);
  assert.match(textOf(await currentFile(tab)), /This is an Arial Unicode PDF/);
  await page.getByRole('button', { name: 'Redo' }).click();
  await waitSteps(tab, 1);
  assert.match(textOf(await currentFile(tab)), /This is a Unicode PDF from Arial/);

  // Colour and weight from the inspector: the line is drawn anew with a bold face, in red.
  await chooseTool('select');
  await hit('text', 'This is a Unicode').click();
  await page.getByTestId('edit-inspector-text').locator('[data-color="#FF3B30"]').click();
  await waitSteps(tab, 2);
  await hit('text', 'This is a Unicode').click();
  await page.getByTestId('edit-bold').click();
  await waitSteps(tab, 3);
  const styled = (await hook('lines', tab.fileId, 1)).find((l) => l.text.startsWith('This is a Unicode'));
  assert.deepEqual([styled.color, styled.bold, styled.fontSize], ['#FF3B30', true, 32]);
  assert.match(execFileSync('pdffonts', [await currentFile(tab)]).toString(), /Inter-Bold/);
});

test('an Arabic line is retyped right to left with the Arabic face and reads in order', async () => {
  const original = corpus('ArabicCIDTrueType.pdf');
  const tab = await openInEdit(original, 'select');
  await hit('text', 'انواع الخطوط العربية').first().dblclick();
  const field = page.getByTestId('edit-text-field');
  await field.waitFor();
  assert.equal(await field.getAttribute('dir'), 'auto');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('انواع الخطوط 2024');
  await page.keyboard.press('Enter');
  await waitSteps(tab, 1);
  assert.equal(await toastText(), "The original font couldn't show this text, so a matching font was used.");

  const path = await currentFile(tab);
  assert.equal(textOf(path).split('\n')[0].trim(), 'انواع الخطوط 2024');
  assert.match(execFileSync('pdffonts', [path]).toString(), /IBMPlexSansArabic/);
  // Right to left: the redrawn line ends where the old one ended.
  const words = wordsOf(path).filter((w) => w.y < 80);
  const right = Math.max(...words.map((w) => w.right));
  assert.ok(Math.abs(right - 499) < 4, `right edge ${right}`);
});

test('new text goes where the page was clicked; Escape cancels, in a new field and in a line', async () => {
  const tab = await openInEdit(corpus('arial_unicode_en_cidfont.pdf'), 'text');
  const box = await layer().boundingBox();
  const field = page.getByTestId('edit-text-field');
  // Escape drops what was typed, in a line and in new text, and the page is left as it was.
  await hit('text', 'This is an Arial').click();
  await field.waitFor();
  await page.keyboard.type(' changed');
  await page.keyboard.press('Escape');
  await field.waitFor({ state: 'detached' });
  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height * 0.6);
  await field.waitFor();
  await page.keyboard.type('Dropped text');
  await page.keyboard.press('Escape');
  await field.waitFor({ state: 'detached' });
  await page.waitForTimeout(300);
  assert.equal((await hook('history', tab.fileId))?.past ?? 0, 0);

  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height * 0.6);
  await field.waitFor();
  await page.keyboard.type('Added by pagora');
  await page.keyboard.press('Enter');
  await waitSteps(tab, 1);
  const path = await currentFile(tab);
  assert.match(textOf(path), /Added by pagora/);
  // The field's top left was the click; the baseline is 0.8 × the size (14) below it.
  const [w, h] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [path]).toString()).slice(1).map(Number);
  const added = (await hook('lines', tab.fileId, 1)).find((l) => l.text === 'Added by pagora');
  assert.ok(Math.abs(added.origin[0] - 0.2 * w) < 1, `x ${added.origin[0]}`);
  assert.ok(Math.abs(added.origin[1] - (0.4 * h - 0.8 * 14)) < 1, `baseline ${added.origin[1]}`);
  assert.deepEqual([added.fontSize, added.color], [14, '#1C1C1E']);
});

test('a picture is placed from a dragged box, turned and nudged, each change one undo step', async () => {
  const tab = await openInEdit(corpus('arial_unicode_en_cidfont.pdf'), 'image');
  const box = await layer().boundingBox();
  const chooser = page.waitForEvent('filechooser');
  await page.mouse.move(box.x + 100, box.y + 400);
  await page.mouse.down();
  await page.mouse.move(box.x + 260, box.y + 480, { steps: 4 });
  await page.mouse.up();
  await (await chooser).setFiles({ name: 'band.png', mimeType: 'image/png', buffer: pngBytes(40, 20) });
  await waitSteps(tab, 1);
  const listed = execFileSync('pdfimages', ['-list', await currentFile(tab)]).toString();
  assert.match(listed, /\n\s+1\s+0 image\s+40\s+20\s+rgb/);
  const [placed] = await hook('images', tab.fileId, 1);
  const width = placed.bounds[2] - placed.bounds[0];
  const height = placed.bounds[3] - placed.bounds[1];
  assert.ok(width > 2 * height * 0.9, JSON.stringify(placed.bounds));

  await chooseTool('select');
  await hit('image').click();
  assert.equal(await page.getByTestId('edit-image-pixels').textContent(), '40 × 20 px');
  // A press that moves one pixel is a click: nothing is written.
  const shown = await hit('image').boundingBox();
  await page.mouse.move(shown.x + shown.width / 2, shown.y + shown.height / 2);
  await page.mouse.down();
  await page.mouse.move(shown.x + shown.width / 2 + 1, shown.y + shown.height / 2, { steps: 2 });
  await page.mouse.up();
  await page.waitForTimeout(300);
  assert.equal((await hook('history', tab.fileId)).past, 1);
  await page.getByTestId('edit-image-rotateCw').click();
  await waitSteps(tab, 2);
  const [turned] = await hook('images', tab.fileId, 1);
  assert.ok(Math.abs(turned.bounds[2] - turned.bounds[0] - height) < 0.5 && Math.abs(turned.bounds[3] - turned.bounds[1] - width) < 0.5);

  // Still selected after the turn: the arrow keys nudge it, all presses written as one step.
  await page.waitForFunction(([id, f]) => window.__pagoraTest.edit.selection(id, f)?.startsWith('i1:'), [tab.id, tab.fileId]);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  await waitSteps(tab, 3);
  const [nudged] = await hook('images', tab.fileId, 1);
  assert.ok(Math.abs(nudged.bounds[0] - turned.bounds[0] - 2) < 0.01, `${nudged.bounds[0]} vs ${turned.bounds[0]}`);
  assert.ok(Math.abs(nudged.bounds[1] - turned.bounds[1] + 10) < 0.01, `${nudged.bounds[1]} vs ${turned.bounds[1]}`);

  await page.getByRole('button', { name: 'Undo' }).click();
  await page.waitForFunction((id) => window.__pagoraTest.edit.history(id)?.past === 2, tab.fileId);
  const [back] = await hook('images', tab.fileId, 1);
  assert.deepEqual(back.bounds, turned.bounds);

  // The south-east handle keeps the aspect ratio.
  await hit('image').click();
  const handle = await layer().locator('[data-handle=se]').boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + 40, handle.y + 5, { steps: 4 });
  await page.mouse.up();
  await waitSteps(tab, 3);
  const [grown] = await hook('images', tab.fileId, 1);
  const ratio = (b) => (b[2] - b[0]) / (b[3] - b[1]);
  assert.ok(grown.bounds[2] - grown.bounds[0] > back.bounds[2] - back.bounds[0] + 20);
  assert.ok(Math.abs(ratio(grown.bounds) - ratio(back.bounds)) < 0.02, `${ratio(grown.bounds)} vs ${ratio(back.bounds)}`);
  assert.ok(Math.abs(grown.bounds[3] - back.bounds[3]) < 0.5, 'the top edge stays');
});

test('on a turned page new text and pictures stand upright for the reader', async () => {
  const tab = await openInEdit(corpus('hello_world_rotated.pdf'), 'text');
  const box = await layer().boundingBox();
  await page.mouse.click(box.x + 60, box.y + 60);
  await page.getByTestId('edit-text-field').waitFor();
  await page.keyboard.type('Upright words');
  await page.keyboard.press('Enter');
  await waitSteps(tab, 1);
  // The page is shown a quarter turn clockwise: upright text runs up the page.
  const added = (await hook('lines', tab.fileId, 1)).find((l) => l.text === 'Upright words');
  assert.equal(Math.round(added.angle), 90);
  assert.match(textOf(await currentFile(tab)).split('\n')[0], /^Upright words/);

  await chooseTool('image');
  const chooser = await clickForChooser(box.x + 60, box.y + 150);
  await chooser.setFiles({ name: 'band.png', mimeType: 'image/png', buffer: pngBytes(40, 20) });
  await waitSteps(tab, 2);
  const [image] = await hook('images', tab.fileId, 1);
  // Its width runs up the page (PDF y), its height across (PDF x): 30 × 15 points at 0.75 point per pixel.
  assert.ok(Math.abs(image.matrix[0]) < 0.001 && image.matrix[1] > 0 && image.matrix[2] < 0, JSON.stringify(image.matrix));
  assert.ok(Math.abs(image.bounds[3] - image.bounds[1] - 30) < 0.5 && Math.abs(image.bounds[2] - image.bounds[0] - 15) < 0.5, JSON.stringify(image.bounds));
});

test('a protected document is not changed: the press says why', async () => {
  const src = join(work, 'plain.pdf');
  const locked = join(work, 'locked.pdf');
  writeFileSync(src, corpus('arial_unicode_en_cidfont.pdf'));
  execFileSync('qpdf', ['--encrypt', '', 'owner-secret', '256', '--', src, locked]);
  const tab = await openInEdit(readFileSync(locked), 'text');
  const box = await layer().boundingBox();
  await page.mouse.click(box.x + 100, box.y + 300);
  assert.equal(await toastText(), 'This document is password protected. Remove security in Protect mode to edit it.');
  assert.equal(await page.getByTestId('edit-text-field').count(), 0);
  assert.equal((await hook('history', tab.fileId)).past, 0);
});

test('a link is made over a dragged box, retargeted and deleted; scripts are refused', async () => {
  const tab = await openInEdit(corpus('arial_unicode_en_cidfont.pdf'), 'link');
  const box = await layer().boundingBox();
  await page.mouse.move(box.x + 80, box.y + 500);
  await page.mouse.down();
  await page.mouse.move(box.x + 300, box.y + 530, { steps: 4 });
  await page.mouse.up();
  const sheet = page.getByTestId('edit-link-sheet');
  await sheet.waitFor();
  const address = sheet.getByTestId('edit-link-address');
  const apply = sheet.getByTestId('edit-link-apply');
  assert.equal(await address.inputValue(), 'https://');
  for (const refused of ['example.com', 'javascript:alert(1)', ' JavaScript:void(0)']) {
    await address.fill(refused);
    assert.equal(await apply.isDisabled(), true, refused);
  }
  await address.fill('https://pagora.example/doc');
  await apply.click();
  await waitSteps(tab, 1);
  let [link] = linksOf(await currentFile(tab));
  assert.deepEqual(link['/A'], { '/S': '/URI', '/URI': 'https://pagora.example/doc' });

  await chooseTool('select');
  await hit('link').click();
  const inspector = page.getByTestId('edit-inspector-link');
  assert.equal(await inspector.getByTestId('edit-link-address').inputValue(), 'https://pagora.example/doc');
  await inspector.getByTestId('edit-link-kind-page').click();
  await inspector.getByTestId('edit-link-page').fill('1');
  await inspector.getByTestId('edit-link-apply').click();
  await waitSteps(tab, 2);
  [link] = linksOf(await currentFile(tab));
  assert.equal(link['/A'], undefined);
  assert.equal(link['/Dest'][1], '/XYZ');

  await hit('link').click();
  await page.getByTestId('edit-inspector-link').getByTestId('edit-delete').click();
  await waitSteps(tab, 3);
  assert.deepEqual(linksOf(await currentFile(tab)), []);
});
