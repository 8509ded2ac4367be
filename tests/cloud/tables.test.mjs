// The library tables, version commits and saved signatures, exactly as the application calls them.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { before, describe, test } from 'node:test';
import { PASSWORD, PNG, client, createFile, email, newUser, objectPath, pdf, startServer } from './lib.mjs';

const FOLDER_COLS = 'id,name,parent_id,created_at,deleted_at';
const FILE_COLS = 'id,name,size,version,folder_id,storage_path,sha256,updated_by_device,created_at,updated_at,deleted_at';

describe('library tables', () => {
  let u;
  before(async () => {
    u = await newUser();
  });

  test('folders: create, list by parent, all folders, rename (T1, T3, T8, T9)', async () => {
    const made = await u.sb.from('folders').insert({ name: 'Contracts', parent_id: null }).select().single();
    assert.equal(made.status, 201);
    assert.equal(made.data.name, 'Contracts');
    assert.equal(made.data.parent_id, null);
    assert.ok(made.data.id && made.data.created_at);
    const child = await u.sb.from('folders').insert({ name: 'بنود عربية', parent_id: made.data.id }).select().single();
    assert.equal(child.data.parent_id, made.data.id);
    await u.sb.from('folders').insert({ name: 'Archive', parent_id: null }).select().single();

    const root = await u.sb.from('folders').select(FOLDER_COLS).is('parent_id', null).is('deleted_at', null).order('name');
    assert.deepEqual(root.data.map((f) => f.name), ['Archive', 'Contracts']);
    assert.deepEqual(Object.keys(root.data[0]).sort(), FOLDER_COLS.split(',').sort());
    const inside = await u.sb.from('folders').select(FOLDER_COLS).eq('parent_id', made.data.id).is('deleted_at', null).order('name');
    assert.deepEqual(inside.data.map((f) => f.name), ['بنود عربية']);
    const all = await u.sb.from('folders').select(FOLDER_COLS).is('deleted_at', null).order('name');
    assert.equal(all.data.length, 3);

    const ren = await u.sb.from('folders').update({ name: 'Deals' }).eq('id', made.data.id);
    assert.equal(ren.status, 204);
    assert.equal(ren.data, null);
    const again = await u.sb.from('folders').select('name').eq('id', made.data.id).single();
    assert.equal(again.data.name, 'Deals');
  });

  test('files: create, list, single and maybeSingle, rename and move (T2, T5, T7, T9)', async () => {
    const folder = (await u.sb.from('folders').insert({ name: 'Docs', parent_id: null }).select().single()).data;
    const a = await createFile(u, { name: 'a.pdf' });
    await new Promise((r) => setTimeout(r, 5));
    const b = await createFile(u, { name: 'b.pdf', folderId: folder.id });
    assert.equal(a.version, 1);
    assert.equal(a.updated_by_device, 'device-1');

    const rootFiles = await u.sb.from('files').select(FILE_COLS).is('folder_id', null).is('deleted_at', null).order('updated_at', { ascending: false });
    assert.deepEqual(rootFiles.data.map((f) => f.id), [a.id]);
    const single = await u.sb.from('files').select(FILE_COLS).eq('id', b.id).single();
    assert.equal(single.data.folder_id, folder.id);
    const maybe = await u.sb.from('files').select(FILE_COLS).eq('id', randomUUID()).maybeSingle();
    assert.equal(maybe.error, null);
    assert.equal(maybe.data, null);
    const none = await u.sb.from('files').select(FILE_COLS).eq('id', randomUUID()).single();
    assert.equal(none.status, 406);
    assert.equal(none.error.code, 'PGRST116');

    const dup = await u.sb.from('files').insert({ id: a.id, name: 'x.pdf', size: 1, storage_path: a.storage_path, sha256: null, folder_id: null, updated_by_device: 'd' }).select().single();
    assert.equal(dup.status, 409);
    assert.equal(dup.error.code, '23505');

    const ren = await u.sb.from('files').update({ name: 'renamed.pdf', updated_at: new Date().toISOString() }).eq('id', a.id);
    assert.equal(ren.status, 204);
    const mv = await u.sb.from('files').update({ folder_id: folder.id }).eq('id', a.id);
    assert.equal(mv.status, 204);
    const moved = await u.sb.from('files').select('name,folder_id').eq('id', a.id).single();
    assert.deepEqual(moved.data, { name: 'renamed.pdf', folder_id: folder.id });
  });

  test('trash: move, list, restore to root, delete permanently (T4, T10, T11)', async () => {
    const folder = (await u.sb.from('folders').insert({ name: 'Old', parent_id: null }).select().single()).data;
    const f1 = await createFile(u, { folderId: folder.id });
    const f2 = await createFile(u);
    const now = new Date().toISOString();
    assert.equal((await u.sb.from('files').update({ deleted_at: now }).in('id', [f2.id])).status, 204);
    assert.equal((await u.sb.from('files').update({ deleted_at: now }).in('folder_id', [folder.id]).is('deleted_at', null)).status, 204);
    assert.equal((await u.sb.from('folders').update({ deleted_at: now }).in('id', [folder.id])).status, 204);

    const trashedFolders = await u.sb.from('folders').select(FOLDER_COLS).not('deleted_at', 'is', null);
    assert.deepEqual(trashedFolders.data.map((f) => f.id), [folder.id]);
    const trashedFiles = await u.sb.from('files').select(FILE_COLS).not('deleted_at', 'is', null).order('deleted_at', { ascending: false });
    assert.deepEqual(trashedFiles.data.map((f) => f.id).sort(), [f1.id, f2.id].sort());

    const restore = await u.sb.from('files').update({ deleted_at: null, folder_id: null }).eq('id', f1.id);
    assert.equal(restore.status, 204);
    const back = await u.sb.from('files').select('deleted_at,folder_id').eq('id', f1.id).single();
    assert.deepEqual(back.data, { deleted_at: null, folder_id: null });

    const paths = [f2.storage_path];
    const removed = await u.sb.storage.from('files').remove(paths);
    assert.equal(removed.error, null);
    assert.equal((await u.sb.from('files').delete().in('id', [f2.id])).status, 204);
    assert.equal((await u.sb.from('folders').delete().eq('id', folder.id)).status, 204);
    const gone = await u.sb.from('files').select('id').in('id', [f2.id]);
    assert.deepEqual(gone.data, []);
  });

  test('profile display name by update and by upsert (T12)', async () => {
    const upd = await u.sb.from('profiles').update({ display_name: 'Nadia', updated_at: new Date().toISOString() }).eq('id', u.uid);
    assert.equal(upd.status, 204);
    const up = await u.sb.from('profiles').upsert({ id: u.uid, display_name: 'نادية', updated_at: new Date().toISOString() });
    assert.equal(up.status, 201);
    const row = await u.sb.from('profiles').select('id,display_name').eq('id', u.uid).single();
    assert.deepEqual(row.data, { id: u.uid, display_name: 'نادية' });
  });
});

describe('versions', () => {
  test('commit returns the new version, conflicts name the current one, five versions are kept in all (R1, T6)', async () => {
    const u = await newUser();
    const file = await createFile(u);
    let version = 1;
    const pruned = [];
    const committed = [file.storage_path];
    for (let i = 0; i < 7; i++) {
      const p = objectPath(u.uid, file.id);
      assert.equal((await u.sb.storage.from('files').upload(p, pdf(100 + i), { contentType: 'application/pdf', upsert: false })).error, null);
      const { data, error, status } = await u.sb.rpc('commit_file_version', { p_file: file.id, p_path: p, p_size: 100 + i, p_sha256: 'b'.repeat(64), p_expected_version: version, p_device: 'device-2' });
      assert.equal(error, null);
      assert.equal(status, 200);
      assert.ok(Array.isArray(data));
      assert.equal(data[0].version, version + 1);
      pruned.push(...data[0].pruned);
      version = data[0].version;
      committed.push(p);
    }
    // Five versions in all remain (8 current, 4 to 7 earlier); the objects of 1 to 3 are named for the client to remove.
    assert.deepEqual(pruned, committed.slice(0, 3));
    const list = await u.sb.from('file_versions').select('id,file_id,version,size,storage_path,created_at').eq('file_id', file.id).order('version', { ascending: false });
    assert.deepEqual(list.data.map((v) => v.version), [7, 6, 5, 4]);
    assert.equal(list.data[0].storage_path, committed[6]);

    const stale = objectPath(u.uid, file.id);
    await u.sb.storage.from('files').upload(stale, pdf(), { contentType: 'application/pdf' });
    const conflict = await u.sb.rpc('commit_file_version', { p_file: file.id, p_path: stale, p_size: 64, p_sha256: 'c'.repeat(64), p_expected_version: 3, p_device: 'device-3' });
    assert.equal(conflict.status, 400);
    assert.deepEqual(conflict.error, { code: 'P0001', message: 'version_conflict', details: String(version), hint: null });
    const cur = await u.sb.from('files').select('version,storage_path,updated_by_device').eq('id', file.id).single();
    assert.deepEqual(cur.data, { version, storage_path: committed[7], updated_by_device: 'device-2' });
  });

  test('commits racing on one expected version: exactly one wins', async () => {
    const u = await newUser();
    const file = await createFile(u);
    const paths = [];
    for (let i = 0; i < 6; i++) {
      const p = objectPath(u.uid, file.id);
      await u.sb.storage.from('files').upload(p, pdf(), { contentType: 'application/pdf' });
      paths.push(p);
    }
    const results = await Promise.all(paths.map((p) => u.sb.rpc('commit_file_version', { p_file: file.id, p_path: p, p_size: 64, p_sha256: null, p_expected_version: 1, p_device: 'd' })));
    assert.equal(results.filter((r) => !r.error).length, 1);
    assert.ok(results.filter((r) => r.error).every((r) => r.error.message === 'version_conflict' && r.error.details === '2'));
  });
});

describe('saved signatures', () => {
  test('upload without select answers 201 and no body; list and delete (G1, G2, G3)', async () => {
    const u = await newUser();
    const ids = [randomUUID(), randomUUID()];
    for (const id of ids) {
      const ins = await u.sb.from('signatures').insert({ id, png: PNG, width: 120, height: 40 });
      assert.equal(ins.status, 201);
      assert.equal(ins.data, null);
      await new Promise((r) => setTimeout(r, 5));
    }
    const list = await u.sb.from('signatures').select('id,png,width,height,created_at').order('created_at');
    assert.deepEqual(list.data.map((s) => s.id), ids);
    assert.equal(list.data[0].png, PNG);
    const del = await u.sb.from('signatures').delete().eq('id', ids[0]);
    assert.equal(del.status, 204);
    const rest = await u.sb.from('signatures').select('id');
    assert.deepEqual(rest.data.map((s) => s.id), [ids[1]]);

    const bad = await u.sb.from('signatures').insert({ id: randomUUID(), png: 'data:image/png;base64,' + Buffer.from('GIF89a').toString('base64'), width: 1, height: 1 });
    assert.equal(bad.status, 400);
  });
});

describe('restart', () => {
  test('sessions, rows and objects survive a restart; the refresh token still works', async () => {
    let server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1' });
    const sb = client(server.url);
    const { data } = await sb.auth.signUp({ email: email('restart'), password: PASSWORD });
    const path = objectPath(data.user.id);
    await sb.storage.from('files').upload(path, pdf(), { contentType: 'application/pdf' });
    await sb.from('folders').insert({ name: 'Kept', parent_id: null });
    assert.equal(await server.stop({ keep: true }), 0);

    server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1' }, server);
    try {
      const after = client(server.url);
      const refreshed = await after.auth.refreshSession({ refresh_token: data.session.refresh_token });
      assert.equal(refreshed.error, null);
      assert.deepEqual((await after.from('folders').select('name')).data, [{ name: 'Kept' }]);
      assert.equal((await after.storage.from('files').download(path)).error, null);
    } finally {
      await server.stop();
    }
  });
});
