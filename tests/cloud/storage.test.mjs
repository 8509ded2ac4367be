// The `files` bucket through the real storage client.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { URL_, newUser, objectPath, pdf, raw } from './lib.mjs';

describe('storage', () => {
  let u;
  before(async () => {
    u = await newUser();
  });

  test('uploads as a Blob (multipart) and as bytes, then downloads the same bytes (S1, S2)', async () => {
    for (const kind of ['blob', 'bytes']) {
      const path = objectPath(u.uid);
      const bytes = pdf(5000);
      bytes[4000] = 0xff;
      const body = kind === 'blob' ? new Blob([bytes], { type: 'application/pdf' }) : bytes;
      const up = await u.sb.storage.from('files').upload(path, body, { contentType: 'application/pdf', upsert: false });
      assert.equal(up.error, null, kind);
      assert.equal(up.data.path, path);
      assert.equal(up.data.fullPath, `files/${path}`);
      assert.ok(up.data.id);
      const down = await u.sb.storage.from('files').download(path);
      assert.equal(down.error, null);
      assert.deepEqual(new Uint8Array(await down.data.arrayBuffer()), bytes);
    }
  });

  test('an object is never overwritten, not even with upsert', async () => {
    const path = objectPath(u.uid);
    await u.sb.storage.from('files').upload(path, pdf(), { contentType: 'application/pdf' });
    for (const upsert of [false, true]) {
      const again = await u.sb.storage.from('files').upload(path, pdf(99), { contentType: 'application/pdf', upsert });
      assert.match(again.error.message, /already exists/);
    }
    const down = await u.sb.storage.from('files').download(path);
    assert.equal((await down.data.arrayBuffer()).byteLength, 64);
  });

  test('only PDFs, at most 50 MB: one byte more is the size error the application maps', async () => {
    const notPdf = await u.sb.storage.from('files').upload(objectPath(u.uid), new TextEncoder().encode('<html>'), { contentType: 'application/pdf' });
    assert.ok(notPdf.error);
    const exact = new Uint8Array(50 * 1024 * 1024);
    exact.set(new TextEncoder().encode('%PDF-1.7\n'));
    const ok = await u.sb.storage.from('files').upload(objectPath(u.uid), exact, { contentType: 'application/pdf' });
    assert.equal(ok.error, null);
    const over = new Uint8Array(50 * 1024 * 1024 + 1);
    over.set(new TextEncoder().encode('%PDF-1.7\n'));
    for (const body of [over, new Blob([over], { type: 'application/pdf' })]) {
      const big = await u.sb.storage.from('files').upload(objectPath(u.uid), body, { contentType: 'application/pdf' });
      assert.match(big.error.message, /exceeded the maximum allowed size/);
    }
  });

  test('batch remove answers the deleted objects and skips what is not the caller’s (S3)', async () => {
    const other = await newUser();
    const mine = [objectPath(u.uid), objectPath(u.uid)];
    const theirs = objectPath(other.uid);
    for (const p of mine) await u.sb.storage.from('files').upload(p, pdf(), { contentType: 'application/pdf' });
    await other.sb.storage.from('files').upload(theirs, pdf(), { contentType: 'application/pdf' });
    const { data, error } = await u.sb.storage.from('files').remove([...mine, theirs, objectPath(u.uid)]);
    assert.equal(error, null);
    assert.deepEqual(data.map((o) => o.name).sort(), [...mine].sort());
    assert.ok((await u.sb.storage.from('files').download(mine[0])).error);
    assert.equal((await other.sb.storage.from('files').download(theirs)).error, null);
  });

  test('signed links open one object without an API key until they expire (S4)', async () => {
    const path = objectPath(u.uid);
    await u.sb.storage.from('files').upload(path, pdf(), { contentType: 'application/pdf' });
    const { data, error } = await u.sb.storage.from('files').createSignedUrl(path, 300);
    assert.equal(error, null);
    const res = await fetch(data.signedUrl);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'application/pdf');
    const dl = await fetch(`${data.signedUrl}&download=${encodeURIComponent('تقرير "Q1".pdf')}`);
    const disposition = dl.headers.get('content-disposition');
    assert.match(disposition, /^attachment; filename="[_ ]+Q1\.pdf"; /);
    assert.equal(decodeURIComponent(disposition.split("UTF-8''")[1]), 'تقرير "Q1".pdf');

    const token = new URL(data.signedUrl).searchParams.get('token');
    const elsewhere = objectPath(u.uid);
    await u.sb.storage.from('files').upload(elsewhere, pdf(), { contentType: 'application/pdf' });
    const reused = await raw('GET', `/storage/v1/object/sign/files/${elsewhere}?token=${token}`, { apikey: null });
    assert.equal(reused.status, 400);
    const short = await u.sb.storage.from('files').createSignedUrl(path, 1);
    await new Promise((r) => setTimeout(r, 2100));
    assert.equal((await fetch(short.data.signedUrl)).status, 400);
    assert.ok(URL_);
  });
});
