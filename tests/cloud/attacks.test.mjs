// Bad input and attacks, one row each: nothing leaks, nothing crashes, each gets the error a client sees.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import http from 'node:http';
import net from 'node:net';
import { before, describe, test } from 'node:test';
import { KEY, PASSWORD, PNG, URL_, client, createFile, email, exchange, forgeToken, newUser, objectPath, pdf, raw, startServer } from './lib.mjs';

// Sends a request exactly as written: fetch would normalise "..", and this must not.
function rawHttp(method, path, { headers = {}, body } = {}) {
  const { hostname, port } = new URL(URL_);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

describe('bad input and attacks', () => {
  let alice, mallory, aFolder, aFile, aSignature, aVersionFile;
  before(async () => {
    alice = await newUser('Alice');
    mallory = await newUser('Mallory');
    aFolder = (await alice.sb.from('folders').insert({ name: 'Private', parent_id: null }).select().single()).data;
    aFile = await createFile(alice, { folderId: aFolder.id });
    aVersionFile = await createFile(alice);
    const p = objectPath(alice.uid, aVersionFile.id);
    await alice.sb.storage.from('files').upload(p, pdf(), { contentType: 'application/pdf' });
    await alice.sb.rpc('commit_file_version', { p_file: aVersionFile.id, p_path: p, p_size: 64, p_sha256: null, p_expected_version: 1, p_device: 'd' });
    aSignature = randomUUID();
    await alice.sb.from('signatures').insert({ id: aSignature, png: PNG, width: 1, height: 1 });
  });

  const mine = () => ({ folders: aFolder.id, files: aFile.id, file_versions: null, profiles: alice.uid, signatures: aSignature });
  const token = () => mallory.session.access_token;
  const claims = () => JSON.parse(Buffer.from(mallory.session.access_token.split('.')[1], 'base64url'));
  const now = () => Math.floor(Date.now() / 1000);

  const rows = [
    ['another user’s rows read as nothing on every table', async () => {
      for (const [table, id] of Object.entries(mine())) {
        const q = id ? mallory.sb.from(table).select('*').eq('id', id) : mallory.sb.from(table).select('*').eq('file_id', aVersionFile.id);
        const { data, error } = await q;
        assert.equal(error, null, table);
        assert.deepEqual(data, [], table);
      }
    }],
    ['another user’s rows: PATCH and DELETE answer 204 and change nothing', async () => {
      const patches = { folders: { name: 'pwned' }, files: { name: 'pwned.pdf' }, profiles: { display_name: 'pwned' } };
      for (const [table, body] of Object.entries(patches)) {
        assert.equal((await mallory.sb.from(table).update(body).eq('id', mine()[table])).status, 204, table);
      }
      for (const table of ['folders', 'files', 'signatures']) {
        assert.equal((await mallory.sb.from(table).delete().eq('id', mine()[table])).status, 204, table);
      }
      assert.equal((await alice.sb.from('folders').select('name').eq('id', aFolder.id).single()).data.name, 'Private');
      assert.equal((await alice.sb.from('files').select('name').eq('id', aFile.id).single()).data.name, 'doc.pdf');
      assert.equal((await alice.sb.from('profiles').select('display_name').eq('id', alice.uid).single()).data.display_name, 'Alice');
      assert.equal((await alice.sb.from('signatures').select('id')).data.length, 1);
    }],
    ['a files row may not point at another user’s object, folder or id', async () => {
      const id = randomUUID();
      const cases = [
        { id, name: 'x.pdf', size: 1, storage_path: aFile.storage_path, sha256: null, folder_id: null, updated_by_device: 'd' },
        { id: aFile.id, name: 'x.pdf', size: 1, storage_path: `${mallory.uid}/${aFile.id}/${randomUUID()}.pdf`, sha256: null, folder_id: null, updated_by_device: 'd' },
      ];
      const own = objectPath(mallory.uid, id);
      await mallory.sb.storage.from('files').upload(own, pdf(), { contentType: 'application/pdf' });
      cases.push({ id, name: 'x.pdf', size: 1, storage_path: own, sha256: null, folder_id: aFolder.id, updated_by_device: 'd' });
      for (const row of cases) {
        const r = await mallory.sb.from('files').insert(row).select().single();
        assert.equal(r.status, 403);
        assert.equal(r.error.code, '42501');
      }
      const sub = await mallory.sb.from('folders').insert({ name: 'in', parent_id: aFolder.id }).select().single();
      assert.equal(sub.error.code, '42501');
      const f = await createFile(mallory);
      assert.equal((await mallory.sb.from('files').update({ folder_id: aFolder.id }).eq('id', f.id)).error.code, '42501');
      assert.equal((await mallory.sb.from('profiles').upsert({ id: alice.uid, display_name: 'pwned' })).error.code, '42501');
    }],
    ['server-owned columns cannot be written', async () => {
      const f = await createFile(mallory);
      for (const body of [{ owner_id: alice.uid }, { version: 99 }, { storage_path: aFile.storage_path }, { size: 1 }]) {
        const r = await mallory.sb.from('files').update(body).eq('id', f.id);
        assert.equal(r.status, 403, JSON.stringify(body));
      }
      const ins = await mallory.sb.from('folders').insert({ name: 'x', owner_id: alice.uid }).select().single();
      assert.equal(ins.status, 403);
      assert.equal((await mallory.sb.from('file_versions').insert({ file_id: f.id, version: 1 })).status, 403);
    }],
    ['commit_file_version on another user’s file is not_found', async () => {
      const p = objectPath(mallory.uid, aFile.id);
      await mallory.sb.storage.from('files').upload(p, pdf(), { contentType: 'application/pdf' });
      const r = await mallory.sb.rpc('commit_file_version', { p_file: aFile.id, p_path: p, p_size: 1, p_sha256: null, p_expected_version: 1, p_device: 'd' });
      assert.equal(r.error.message, 'not_found');
      const bad = await alice.sb.rpc('commit_file_version', { p_file: aFile.id, p_path: p, p_size: 1, p_sha256: null, p_expected_version: 1, p_device: 'd' });
      assert.equal(bad.error.message, 'bad_path');
      const extra = await alice.sb.rpc('commit_file_version', { p_file: aFile.id });
      assert.equal(extra.error.code, 'PGRST202');
    }],
    ['another user’s objects cannot be read, signed or removed', async () => {
      assert.ok((await mallory.sb.storage.from('files').download(aFile.storage_path)).error);
      assert.ok((await mallory.sb.storage.from('files').createSignedUrl(aFile.storage_path, 60)).error);
      const rm = await mallory.sb.storage.from('files').remove([aFile.storage_path]);
      assert.deepEqual(rm.data, []);
      assert.equal((await alice.sb.storage.from('files').download(aFile.storage_path)).error, null);
    }],
    ['tokens: forged, alg none, RS256, expired, no exp, wrong audience, service role', async () => {
      const c = claims();
      const tokens = {
        forged: forgeToken(c, { secret: 'not-the-secret-not-the-secret-xx' }),
        none: forgeToken(c, { header: { alg: 'none', typ: 'JWT' }, secret: null }),
        rs256: forgeToken(c, { header: { alg: 'RS256', typ: 'JWT' } }),
        expired: forgeToken({ ...c, exp: now() - 60 }),
        noExp: forgeToken({ ...c, exp: undefined }),
        audience: forgeToken({ ...c, aud: 'anon' }),
        service: forgeToken({ ...c, role: 'service_role' }),
        garbage: 'eyJ.not.a.token',
      };
      for (const [name, t] of Object.entries(tokens)) {
        const r = await raw('GET', `/rest/v1/files?select=id&id=eq.${aFile.id}`, { token: t });
        assert.equal(r.status, 401, name);
        assert.match(r.json.code, /^PGRST30[13]$/, name);
        const s = await raw('GET', `/storage/v1/object/files/${aFile.storage_path}`, { token: t });
        assert.equal(s.status, 403, name);
      }
      // The same claims signed properly with alice's id do reach her rows: the checks above were the signature's.
      const real = forgeToken({ ...c, sub: alice.uid });
      assert.equal((await raw('GET', `/rest/v1/files?select=id&id=eq.${aFile.id}`, { token: real })).json.length, 1);
    }],
    ['an upload with a valid token of an account that no longer exists is refused (403), not a server error', async () => {
      const ghost = randomUUID();
      const t = forgeToken({ ...claims(), sub: ghost });
      const r = await raw('POST', `/storage/v1/object/files/${objectPath(ghost)}`, { token: t, headers: { 'content-type': 'application/pdf' }, body: pdf() });
      assert.equal(r.status, 403);
      assert.equal(r.json.statusCode, '403');
    }],
    ['downloads tell the browser not to sniff the type', async () => {
      const f = await createFile(mallory);
      const direct = await raw('GET', `/storage/v1/object/files/${f.storage_path}`, { token: token() });
      assert.equal(direct.status, 200);
      assert.equal(direct.headers.get('x-content-type-options'), 'nosniff');
      const { data } = await mallory.sb.storage.from('files').createSignedUrl(f.storage_path, 60);
      const signed = await fetch(data.signedUrl);
      assert.equal(signed.headers.get('x-content-type-options'), 'nosniff');
    }],
    ['the publishable key or no key: anonymous is refused, a wrong key is refused', async () => {
      assert.equal((await raw('GET', '/rest/v1/files?select=id', { token: KEY })).status, 401);
      assert.equal((await raw('GET', '/rest/v1/files?select=id', { apikey: null, token: token() })).status, 401);
      assert.equal((await raw('GET', '/rest/v1/files?select=id', { apikey: 'sb_publishable_guess', token: token() })).status, 401);
      assert.equal((await raw('POST', `/storage/v1/object/files/${objectPath(mallory.uid)}`, { token: KEY, body: pdf() })).status, 403);
    }],
    ['object paths in every encoded form are refused before anything is stored', async () => {
      const m = mallory.uid, f = randomUUID(), o = randomUUID();
      const paths = [
        `${m}/../${alice.uid}/${f}/${o}.pdf`,
        `${m}/${f}/%2e%2e%2f${o}.pdf`,
        `${m}/%2e%2e/${alice.uid}/${o}.pdf`,
        `${m}/${f}/%252e%252e%252f${o}.pdf`,
        `${m}%2f${f}%2f${o}.pdf`,
        `${m}/${f}%5c${o}.pdf`,
        `${m}/${f}/${o}%00.pdf`,
        `${m}/${f}/${o}.pdf/`,
        `${m}//${f}/${o}.pdf`,
        `${alice.uid}/${f}/${o}.pdf`,
        `${m}/${f}/${o}.txt`,
        `${m}/${f}/${o.toUpperCase()}.pdf`,
      ];
      for (const p of paths) {
        const up = await rawHttp('POST', `/storage/v1/object/files/${p}`, { headers: { apikey: KEY, authorization: `Bearer ${token()}`, 'content-type': 'application/pdf' }, body: Buffer.from(pdf()) });
        assert.ok([400, 403, 404].includes(up.status), `${p} → ${up.status}`);
        const down = await rawHttp('GET', `/storage/v1/object/files/${p}`, { headers: { apikey: KEY, authorization: `Bearer ${token()}` } });
        assert.ok([400, 403, 404].includes(down.status), `${p} → ${down.status}`);
      }
    }],
    ['filter injection and unknown grammar are refused; the tables are intact afterwards', async () => {
      const t = token();
      const cases = [
        ['select=id,(select password_hash from users)', 400, 'PGRST100'],
        ['select=id&order=name;drop table files', 400, 'PGRST100'],
        ['select=id&id=in.(a,b))', 400, 'PGRST100'],
        ['select=id&name=like.*a*', 400, 'PGRST100'],
        ['select=id&name=fts.a', 400, 'PGRST100'],
        ['select=id,secret', 400, '42703'],
        ['select=id&password_hash=eq.x', 400, '42703'],
        ['select=id,users(email)', 400, 'PGRST200'],
        ['select=id&limit=-1', 400, 'PGRST100'],
        ['select=id&size=eq.x', 400, '22P02'],
        [`select=id&id=in.(${Array.from({ length: 1001 }, (_, i) => i).join(',')})`, 400, 'PGRST100'],
      ];
      for (const [q, status, code] of cases) {
        const r = await raw('GET', `/rest/v1/files?${q.replace(/ /g, '%20')}`, { token: t });
        assert.equal(r.status, status, q);
        assert.equal(r.json.code, code, q);
        assert.ok('message' in r.json && 'details' in r.json && 'hint' in r.json, q);
      }
      const sqlish = await mallory.sb.from('files').select('id').eq('id', "1' or '1'='1");
      assert.deepEqual(sqlish.data, []);
      const quoted = await mallory.sb.from('files').select('id').in('id', ['a"b', "c'd", 'e,f']);
      assert.deepEqual(quoted.data, []);
      const big = await raw('GET', '/rest/v1/files?select=id&limit=1000000000', { token: t });
      assert.equal(big.status, 200);
      const schema = await raw('GET', '/rest/v1/files?select=id', { token: t, headers: { 'Accept-Profile': 'pg_catalog' } });
      assert.equal(schema.status, 406);
      assert.equal(schema.json.code, 'PGRST106');
      const table = await raw('GET', '/rest/v1/users?select=*', { token: t });
      assert.equal(table.status, 404);
      assert.equal((await alice.sb.from('files').select('id').eq('id', aFile.id)).data.length, 1);
    }],
    ['writes without a filter are refused', async () => {
      for (const method of ['PATCH', 'DELETE']) {
        const r = await raw(method, '/rest/v1/files', { token: token(), headers: { 'content-type': 'application/json' }, body: method === 'PATCH' ? '{"name":"x.pdf"}' : undefined });
        assert.equal(r.status, 400, method);
        assert.equal(r.json.code, '21000');
      }
    }],
    ['bodies: malformed JSON, duplicate or unknown keys, wrong types, oversize', async () => {
      const t = token();
      const post = (body, headers = {}) => raw('POST', '/rest/v1/folders', { token: t, headers: { 'content-type': 'application/json', ...headers }, body });
      assert.equal((await post('{"name":')).json.code, 'PGRST102');
      assert.equal((await post('{"name":"a","name":"b"}')).json.code, 'PGRST102');
      assert.equal((await post('{"name":"a","colour":"red"}')).json.code, 'PGRST204');
      assert.equal((await post('{"name":5}')).json.code, '22P02');
      const f = await createFile(mallory);
      const wrongType = await mallory.sb.from('files').update({ name: 7 }).eq('id', f.id);
      assert.equal(wrongType.error.code, '22P02');
      const huge = await post(JSON.stringify({ name: 'x'.repeat(10 * 1024 * 1024) }));
      assert.equal(huge.status, 413);
      const png = 'data:image/png;base64,' + Buffer.alloc(5 * 1024 * 1024).toString('base64');
      const sig = await mallory.sb.from('signatures').insert({ id: randomUUID(), png, width: 1, height: 1 });
      assert.equal(sig.status, 413);
    }],
    ['multipart without a file part, and a malformed multipart', async () => {
      const form = new FormData();
      form.append('cacheControl', '3600');
      const r = await raw('POST', `/storage/v1/object/files/${objectPath(mallory.uid)}`, { token: token(), body: form });
      assert.equal(r.status, 400);
      assert.equal(r.json.statusCode, '400');
      const broken = await raw('POST', `/storage/v1/object/files/${objectPath(mallory.uid)}`, { token: token(), headers: { 'content-type': 'multipart/form-data; boundary=xyz' }, body: '--xyz\r\nbroken' });
      assert.equal(broken.status, 400);
    }],
    ['a 2 GB declared upload is refused before its body is read', async () => {
      const { hostname, port } = new URL(URL_);
      const answer = await new Promise((resolve, reject) => {
        const s = net.connect(Number(port), hostname, () => {
          s.write(`POST /storage/v1/object/files/${objectPath(mallory.uid)} HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${token()}\r\nContent-Type: application/pdf\r\nContent-Length: 2147483648\r\n\r\n%PDF-1.7\n`);
        });
        let text = '';
        s.on('data', (d) => {
          text += d;
          if (text.includes('\r\n\r\n') && text.includes('}')) s.destroy();
        });
        s.on('close', () => resolve(text));
        s.on('error', reject);
        setTimeout(() => s.destroy(), 5000);
      });
      assert.match(answer, /^HTTP\/1\.1 413/);
      assert.match(answer, /exceeded the maximum allowed size/);
    }],
    ['chunked trailers: a field longer than 64 KiB or thousands of fields are refused (4xx) on every route, and the server lives on', async () => {
      const chunked = (path, headers, type, body, trailer) =>
        `POST ${path} HTTP/1.1\r\nHost: x\r\n${headers}Content-Type: ${type}\r\nTransfer-Encoding: chunked\r\n\r\n` +
        `${body.length.toString(16)}\r\n${body}\r\n0\r\n${trailer}\r\n`;
      const long = `X-Long: ${'a'.repeat(70_000)}\r\n`;
      const many = 'a: b\r\n'.repeat(3000);
      const key = `apikey: ${KEY}\r\n`;
      const bearer = `${key}Authorization: Bearer ${token()}\r\n`;
      const upload = () => `/storage/v1/object/files/${objectPath(mallory.uid)}`;
      const cases = [
        // path, headers, content type, body, trailer, status (null: any 4xx)
        ['/auth/v1/signup', '', 'application/json', '{}', long, null],
        ['/rest/v1/folders', '', 'application/json', '{}', long, null],
        ['/auth/v1/token?grant_type=password', key, 'application/json', '{}', long, 431],
        ['/rest/v1/folders', bearer, 'application/json', '{"name":"t"}', long, 431],
        [upload(), bearer, 'application/pdf', '%PDF-1.4\n', long, 431],
        ['/auth/v1/signup', key, 'application/json', '{}', many, 431],
        [upload(), bearer, 'application/pdf', '%PDF-1.4\n', many, 431],
      ];
      for (const [path, headers, type, body, trailer, status] of cases) {
        const answer = await exchange(chunked(path, headers, type, body, trailer));
        assert.match(answer, status ? new RegExp(`^HTTP/1\\.1 ${status}`) : /^HTTP\/1\.1 4\d\d/, `${path}: ${answer.slice(0, 40)}`);
        assert.equal((await raw('GET', '/auth/v1/settings')).status, 200, `alive after ${path}`);
      }
    }],
    ['no key, no token or an unknown table: refused from the head, before a byte of the declared body is sent', async () => {
      const head = (method, path, headers) => `${method} ${path} HTTP/1.1\r\nHost: x\r\n${headers}Content-Type: application/json\r\nContent-Length: 1900000\r\n\r\n`;
      const key = `apikey: ${KEY}\r\n`;
      const cases = [
        ['POST', '/rest/v1/folders', '', 401],
        ['POST', '/rest/v1/folders', key, 401],
        ['PATCH', '/rest/v1/files?id=eq.x', key, 401],
        ['POST', '/rest/v1/rpc/commit_file_version', key, 401],
        ['POST', '/rest/v1/rpc/nothing', `${key}Authorization: Bearer ${token()}\r\n`, 404],
        ['POST', '/rest/v1/nothing', `${key}Authorization: Bearer ${token()}\r\n`, 404],
        ['POST', '/rest/v1/folders', `${key}Authorization: Bearer ${forgeToken({ ...claims(), sub: randomUUID() }, { secret: 'x'.repeat(32) })}\r\n`, 401],
        ['POST', '/auth/v1/signup', '', 401],
        ['POST', `/storage/v1/object/files/${objectPath(mallory.uid)}`, key, 403],
      ];
      for (const [method, path, headers, status] of cases) {
        const answer = await exchange(head(method, path, headers), { waitMs: 3000 });
        assert.match(answer, new RegExp(`^HTTP/1\\.1 ${status}`), `${method} ${path}: ${answer.slice(0, 40)}`);
      }
    }],
    ['a chunk extension of 200 KB is refused, not buffered', async () => {
      const body = '{"name":"x"}';
      const answer = await exchange(`POST /rest/v1/folders HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${token()}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n${body.length.toString(16)};x=${'e'.repeat(200_000)}\r\n${body}\r\n0\r\n\r\n`);
      assert.match(answer, /^HTTP\/1\.1 4\d\d/);
    }],
    ['several windows refreshing with the same token at once all get the same new session', async () => {
      const u = await newUser();
      const refresh = (t) => raw('POST', '/auth/v1/token?grant_type=refresh_token', { headers: { 'content-type': 'application/json' }, body: JSON.stringify({ refresh_token: t }) });
      const answers = await Promise.all(Array.from({ length: 8 }, () => refresh(u.session.refresh_token)));
      assert.deepEqual(answers.map((a) => a.status), Array(8).fill(200), answers.map((a) => a.text.slice(0, 80)).join(' | '));
      assert.equal(new Set(answers.map((a) => a.json.refresh_token)).size, 1);
      // The new token goes on working; the old one within the grace period still gives the same child.
      assert.equal((await refresh(answers[0].json.refresh_token)).status, 200);
    }],
    ['CORS: an unlisted origin gets no grant; a listed one may send authorization', async () => {
      const pre = (origin) => raw('OPTIONS', '/rest/v1/files', { apikey: null, headers: { Origin: origin, 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization,apikey' } });
      const evil = await pre('https://evil.example');
      assert.equal(evil.headers.get('access-control-allow-origin'), null);
      const app = await pre('http://127.0.0.1:5180');
      assert.equal(app.headers.get('access-control-allow-origin'), 'http://127.0.0.1:5180');
      assert.match(app.headers.get('access-control-allow-headers'), /(^|, )authorization(,|$)/);
      assert.equal(app.headers.get('access-control-max-age'), '600');
      assert.match(app.headers.get('vary'), /Origin/);
      const desktop = await pre('pagora://localhost');
      assert.equal(desktop.headers.get('access-control-allow-origin'), 'pagora://localhost');
      const tricky = await pre('http://127.0.0.1:80@evil.example');
      assert.equal(tricky.headers.get('access-control-allow-origin'), null);
    }],
    ['a body that stalls is dropped without storing anything, and others are still served', async () => {
      const server = await startServer({ PAGORA_CLOUD_READ_TIMEOUT: '1', PAGORA_CLOUD_AUTOCONFIRM: '1' });
      try {
        const sb = client(server.url);
        const { data } = await sb.auth.signUp({ email: email('slow'), password: PASSWORD });
        const uid = data.user.id;
        const { hostname, port } = new URL(server.url);
        const started = Date.now();
        const p = objectPath(uid);
        const closed = new Promise((resolve, reject) => {
          const s = net.connect(Number(port), hostname, () => {
            s.write(`POST /storage/v1/object/files/${p} HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${data.session.access_token}\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n%PDF-1.7\n`);
          });
          s.on('data', (d) => {
            resolve(String(d));
            s.destroy();
          });
          s.on('close', () => resolve(''));
          s.on('error', reject);
          setTimeout(() => s.destroy(), 10_000);
        });
        const meanwhile = await sb.from('folders').select('id');
        assert.equal(meanwhile.status, 200);
        assert.match(await closed, /^HTTP\/1\.1 4\d\d/);
        assert.ok(Date.now() - started < 8000);
        assert.ok((await sb.storage.from('files').download(p)).error);
      } finally {
        await server.stop();
      }
    }],
    ['table calls over the per-user rate answer 429 with Retry-After, never 503', async () => {
      const server = await startServer({ PAGORA_CLOUD_REST_PER_SECOND: '2', PAGORA_CLOUD_AUTOCONFIRM: '1' });
      try {
        const sb = client(server.url);
        await sb.auth.signUp({ email: email('limit'), password: PASSWORD });
        const answers = await Promise.all(Array.from({ length: 12 }, () => sb.from('folders').select('id')));
        const limited = answers.filter((a) => a.status === 429);
        assert.ok(limited.length > 0);
        assert.ok(answers.every((a) => a.status === 200 || a.status === 429));
        assert.match(limited[0].error.message, /rate limit/);
      } finally {
        await server.stop();
      }
    }],
  ];

  for (const [name, run] of rows) test(name, run);
});
