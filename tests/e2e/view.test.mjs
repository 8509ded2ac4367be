// Document view and registry in the real build: states for bad input, the read operations on
// small fixtures, cancelled drawing, the pixel budget and delayed destruction of replaced views.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openFixtureApp } from '../lib/browser.mjs';
import { richPdf, plainPdf, emptyPdf, damagedPagePdf, cjkPdf, encrypt } from '../fixtures/view/make.mjs';

let app;
let page;
const fixtures = new Map();

before(async () => {
  const rich = await richPdf();
  const plain = await plainPdf(3);
  fixtures.set('rich.pdf', rich);
  fixtures.set('plain.pdf', plain);
  fixtures.set('plain2.pdf', await plainPdf(2));
  fixtures.set('empty.pdf', await emptyPdf());
  fixtures.set('damaged.pdf', await damagedPagePdf());
  fixtures.set('cjk.pdf', cjkPdf());
  fixtures.set('locked.pdf', encrypt(plain, 'secret'));
  fixtures.set('huge.pdf', await plainPdf(1, [2000, 2000]));
  fixtures.set('notpdf.pdf', new TextEncoder().encode('Just some text, not a PDF at all.'));
  fixtures.set('truncated.pdf', rich.slice(0, 400));
  app = await openFixtureApp(fixtures);
  page = app.page;
});

after(async () => {
  await app?.close();
});

const view = (fn, ...args) => page.evaluate(([fn, args]) => window.__pagoraTest.view[fn](...args), [fn, args]);

test('registry states for good and bad input', async () => {
  const cases = [
    ['plain.pdf', { state: 'ready', numPages: 3 }],
    ['notpdf.pdf', { state: 'error', reason: 'invalid' }],
    ['truncated.pdf', { state: 'error', reason: 'invalid' }],
    ['locked.pdf', { state: 'password', incorrect: false }],
    [null, { state: 'error', reason: 'missing' }],
  ];
  for (const [name, expected] of cases) {
    const got = await view('open', `id-${name}`, name && `/__fixtures/${name}`);
    for (const [k, v] of Object.entries(expected)) assert.equal(got[k], v, `${name}: ${k} in ${JSON.stringify(got)}`);
  }
  const unknown = await view('openFailing', 'id-broken', 'Disk unplugged');
  assert.deepEqual(unknown, { state: 'error', reason: 'unknown', message: 'Disk unplugged' });
  // A document whose page tree is empty still opens; the library reports a page it cannot load,
  // and drawing it fails cleanly instead of hanging or leaving the entry broken.
  const empty = await view('open', 'id-empty', '/__fixtures/empty.pdf');
  assert.equal(empty.state, 'ready');
  const drawn = await view('render', 'id-empty', 1, { scale: 1, pixelRatio: 1 });
  assert.ok(drawn.error || drawn.drawn === true, JSON.stringify(drawn));
  assert.equal((await view('state', 'id-empty')).state, 'ready');
});

test('password flow: wrong password is incorrect, the right one opens and is remembered', async () => {
  await view('open', 'pw', '/__fixtures/locked.pdf');
  assert.deepEqual(await view('unlock', 'pw', 'nope'), { state: 'password', incorrect: true });
  const ok = await view('unlock', 'pw', 'secret');
  assert.equal(ok.state, 'ready');
  // A commit re-opens the new bytes with the remembered password.
  const replaced = await view('replace', 'pw', '/__fixtures/locked.pdf');
  assert.equal(replaced.ok, true);
  assert.equal(replaced.version, 1);
});

test('invalid files leave the recent list; a good one gets its first-page preview', async () => {
  const recents = (fn, id) => page.evaluate(([fn, id]) => window.__pagoraTest.recents[fn](id), [fn, id]);
  await recents('add', 'rec-bad');
  await recents('add', 'rec-good');
  await view('open', 'rec-bad', '/__fixtures/notpdf.pdf');
  assert.equal(await recents('get', 'rec-bad'), null);
  await view('open', 'rec-good', '/__fixtures/plain.pdf');
  await page.waitForFunction(() => window.__pagoraTest.recents.get('rec-good')?.thumb);
  assert.deepEqual(await recents('get', 'rec-good'), { thumb: 'data:image/jpeg;base64,', pageCount: 3 });
});

test('outline, labels, information, attachments, layers and links of a rich file', async () => {
  assert.equal((await view('open', 'rich', '/__fixtures/rich.pdf')).state, 'ready');
  const outline = await view('read', 'rich', 'outline');
  const brief = (nodes) => nodes.map((n) => [n.id, n.title, n.bold, n.italic, n.url, brief(n.children)]);
  assert.deepEqual(brief(outline), [
    ['o0', 'Intro', true, false, null, [['o1', 'Details', false, true, null, []]]],
    ['o2', 'Chapter', false, false, null, []],
    ['o3', 'Website', false, false, 'https://example.org/', []],
  ]);
  assert.deepEqual(await view('read', 'rich', 'resolve', outline[1].dest), { page: 2, top: 500 });
  assert.deepEqual(await view('read', 'rich', 'resolve', outline[0].children[0].dest), { page: 2, top: 700 });
  assert.equal(await view('read', 'rich', 'resolve', 'no-such-name'), null);
  assert.deepEqual(await view('read', 'rich', 'pageLabels'), ['i', 'ii', '1', '2', '3']);

  const info = await view('read', 'rich', 'info');
  assert.equal(info.title, 'Rich fixture');
  assert.equal(info.author, 'Pagora Tests');
  assert.equal(info.subject, null);
  assert.equal(info.created, '2024-01-31T20:59:59.000Z');
  assert.match(info.version, /^1\.\d$/);

  assert.deepEqual(await view('read', 'rich', 'attachments'), [{ id: 'notes.txt', filename: 'notes.txt', description: 'Meeting notes' }]);
  assert.equal(await view('read', 'rich', 'attachmentText', 'notes.txt'), 'attached notes');

  const layers = await view('read', 'rich', 'layers');
  assert.deepEqual(layers.map((l) => [l.name, l.visible]), [['Background', true], ['Notes', false]]);
  assert.equal(await view('read', 'rich', 'setLayerVisible', layers[1].id, true), 1);
  assert.deepEqual((await view('read', 'rich', 'layers')).map((l) => l.visible), [true, true]);

  const links = await view('read', 'rich', 'links', 1);
  assert.equal(links.length, 2);
  // View space at scale 1: origin top left, y down (page height 792).
  assert.deepEqual(links[0].rect, [72, 162, 272, 192]);
  assert.deepEqual(await view('read', 'rich', 'linkTargets', 1), ['https://example.com/', { page: 3, top: 400 }]);
});

test('drawing: text decoded with character maps, cancellation, pixel budget, damaged pages', async () => {
  await view('open', 'cjk', '/__fixtures/cjk.pdf');
  assert.equal((await view('read', 'cjk', 'pageText', 1)).replace(/\s/g, ''), '日本語');
  const cjk = await view('render', 'cjk', 1, { scale: 1, pixelRatio: 1 });
  assert.equal(cjk.drawn, true);
  assert.ok(cjk.ink > 50, 'the non-embedded CJK font drew glyphs');

  assert.equal((await view('render', 'rich', 1, { scale: 1, pixelRatio: 1, abort: true })).drawn, false);
  const drawn = await view('render', 'rich', 1, { scale: 1, pixelRatio: 2 });
  assert.deepEqual([drawn.drawn, drawn.width, drawn.height], [true, 1224, 1584]);
  assert.ok(drawn.ink > 1000);

  await view('open', 'huge', '/__fixtures/huge.pdf');
  const huge = await view('render', 'huge', 1, { scale: 4, pixelRatio: 2 });
  assert.deepEqual([huge.drawn, huge.width, huge.height], [true, 4096, 4096]);

  await view('open', 'damaged', '/__fixtures/damaged.pdf');
  const pages = [];
  for (const p of [1, 2, 3]) pages.push(await view('render', 'damaged', p, { scale: 0.5, pixelRatio: 1 }));
  assert.equal(pages[0].drawn, true);
  assert.equal(pages[2].drawn, true);
  assert.ok(pages[0].ink > 0 && pages[2].ink > 0, 'good pages around a damaged one still draw');
});

test('a replaced view is destroyed 1000 ms after the swap, and release drops entries', async () => {
  await view('open', 'swap', '/__fixtures/plain.pdf');
  const swapped = await view('replace', 'swap', '/__fixtures/plain2.pdf');
  assert.deepEqual([swapped.ok, swapped.version, swapped.numPages, swapped.same], [true, 1, 2, false]);
  assert.equal(await view('replacedDestroyed'), false);
  await page.waitForTimeout(1200);
  assert.equal(await view('replacedDestroyed'), true);
  assert.equal((await view('touch', 'swap')).version, 2);
  // Bytes that do not open keep the previous view.
  const bad = await view('replace', 'swap', '/__fixtures/notpdf.pdf');
  assert.deepEqual([bad.ok, bad.state, bad.version], [false, 'ready', 2]);
  const left = await view('release', ['swap']);
  assert.deepEqual(left, ['swap']);
  assert.deepEqual(await view('state', 'rich'), { state: 'loading' });
});
