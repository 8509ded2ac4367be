// One client trying to take the server down or starve others: each case runs against a server of its own,
// with bounds on the server's memory and on how long a normal client waits meanwhile.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { describe, test } from 'node:test';
import { DB, KEY, PASSWORD, client, email, exchange, objectPath, outbox, pdf, raw, startServer } from './lib.mjs';

const MEMORY_CAP_MB = 160;  // the server's resident size at any moment of an abuse case
const SERVED_WITHIN_MS = 1500;  // a normal client's request while the abuse runs

const rssMb = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;

// Runs `fn` while sampling the server's memory; returns fn's result and the peak.
async function watchMemory(pid, fn) {
  let peak = rssMb(pid);
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, rssMb(pid));
    } catch {
      /* exited */
    }
  }, 20);
  try {
    const result = await fn();
    return { result, peak: Math.max(peak, rssMb(pid)) };
  } finally {
    clearInterval(timer);
  }
}

// A plain read by a signed-in user; returns how long it took.
async function normalRead(server, token) {
  const t0 = performance.now();
  const r = await raw('GET', '/rest/v1/folders?select=id', { url: server.url, token });
  assert.equal(r.status, 200);
  return performance.now() - t0;
}

// A connection from a loopback address of its own (127.0.0.x), as distinct clients would come.
function connect(server, host = '127.0.0.1') {
  const { port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const s = net.connect({ port: Number(port), host: '127.0.0.1', localAddress: host }, () => resolve(s));
    s.on('error', reject);
  });
}

// A slow sender: `head` at once, then `piece` every `every` ms while the connection takes it.
async function drip(server, host, head, piece, every) {
  const s = await connect(server, host);
  s.on('error', () => {});
  s.write(head);
  s.timer = setInterval(() => s.writable && s.write(typeof piece === 'function' ? piece() : piece), every);
  return s;
}

function hangUp(sockets) {
  for (const s of sockets) {
    clearInterval(s.timer);
    s.destroy();
  }
}

// Writes until the server stops taking bytes (or `total` is sent); resolves with what the server
// answered. A server that answers and then closes while bytes still arrive resets the connection, and
// the reset can drop the answer before it is read: a flood's answer is what it could read.
function flood(server, head, piece, total) {
  return new Promise((resolve) => {
    const { port } = new URL(server.url);
    const s = net.connect(Number(port), '127.0.0.1');
    let answer = '';
    let sent = 0;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      s.destroy();
      resolve({ answer, sent });
    };
    s.on('data', (d) => (answer += d));
    s.on('error', finish);
    s.on('close', finish);
    s.on('connect', () => {
      s.write(head);
      const pump = () => {
        while (!done && sent < total) {
          sent += piece.length;
          if (!s.write(piece)) return s.once('drain', pump);
        }
        if (!done) setTimeout(finish, 2000);
      };
      pump();
    });
    setTimeout(finish, 60_000);
  });
}

async function signUp(server) {
  const sb = client(server.url);
  const { data, error } = await sb.auth.signUp({ email: email('abuse'), password: PASSWORD });
  assert.equal(error, null);
  return { sb, token: data.session.access_token, uid: data.user.id };
}

describe('abuse', { skip: DB !== 'sqlite' && 'the HTTP layer is the same on both databases' }, () => {
  test('bodies: a 200 MB chunked body without an API key, a huge chunked table write, 3 million header lines and 20 MB of nested JSON cost little memory', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1' });
    try {
      const u = await signUp(server);
      const MB = 1024 * 1024;
      const chunk = (n) => Buffer.concat([Buffer.from(n.toString(16) + '\r\n'), Buffer.alloc(n, 0x5b), Buffer.from('\r\n')]);
      const { result, peak } = await watchMemory(server.pid, async () => {
        const noKeyHead = 'POST /storage/v1/object/files/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n';
        const noKey = await flood(server, noKeyHead, chunk(MB), 200 * MB);
        // The answer itself, from a body small enough to be sent whole before it is read.
        const noKeyAnswer = (await flood(server, noKeyHead, chunk(1024), 64 * 1024)).answer;
        const table = await flood(server, `POST /rest/v1/folders HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${u.token}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`, chunk(MB), 200 * MB);
        const headers = await flood(server, 'GET /rest/v1/folders HTTP/1.1\r\nHost: x\r\n', Buffer.from('X-Filler: a\r\n'.repeat(10_000)), 3_000_000 * 13);
        const deep = await raw('POST', '/rest/v1/folders', { url: server.url, token: u.token, headers: { 'content-type': 'application/json' }, body: '['.repeat(20 * MB) });
        const nested = await raw('POST', '/rest/v1/folders', { url: server.url, token: u.token, headers: { 'content-type': 'application/json' }, body: '['.repeat(MB) });
        return { noKey, noKeyAnswer, table, headers, deep, nested, read: await normalRead(server, u.token) };
      });
      t.diagnostic(`peak ${peak.toFixed(0)} MB; taken ${['noKey', 'table', 'headers'].map((k) => result[k].sent).join(', ')} bytes`);
      assert.match(result.noKeyAnswer, /^HTTP\/1\.1 401/);
      assert.match(result.table.answer, /^HTTP\/1\.1 413/);
      assert.match(result.headers.answer, /^HTTP\/1\.1 431/);
      assert.equal(result.deep.status, 413);
      assert.equal(result.nested.status, 400);
      assert.equal(result.nested.json.code, 'PGRST102');
      // The server stopped taking each flood long before its end.
      for (const k of ['noKey', 'table', 'headers']) assert.ok(result[k].sent < 100 * MB, `${k}: ${result[k].sent} bytes taken`);
      assert.ok(peak < MEMORY_CAP_MB, `peak ${peak.toFixed(0)} MB`);
    } finally {
      await server.stop();
    }
  });

  test('150 slow clients sending one header line at a time are cut at the head deadline; others are served meanwhile', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_HEAD_TIMEOUT: '2' });
    const slow = [];
    try {
      const u = await signUp(server);
      const closedAt = [];
      const started = Date.now();
      for (let i = 0; i < 150; i++) {
        // Spread over many addresses, as real clients would be, so the per-address cap is not what helps.
        const s = await drip(server, `127.0.0.${2 + (i % 50)}`, 'GET /rest/v1/folders HTTP/1.1\r\nHost: x\r\n', () => `X-Slow-${Date.now()}: 1\r\n`, 500);
        s.on('close', () => closedAt.push(Date.now() - started));
        slow.push(s);
      }
      const { result: waits, peak } = await watchMemory(server.pid, async () => {
        const w = [];
        for (let i = 0; i < 10; i++) w.push(await normalRead(server, u.token));
        return w;
      });
      t.diagnostic(`reads ${waits.map((x) => x.toFixed(0)).join(', ')} ms; peak ${peak.toFixed(0)} MB`);
      assert.ok(Math.max(...waits) < SERVED_WITHIN_MS, `reads took ${waits.map((x) => x.toFixed(0)).join(', ')} ms`);
      // Every slow client is cut within 5 s of the start (the bound checked below).
      while (closedAt.length < 150 && Date.now() - started < 5000) await new Promise((r) => setTimeout(r, 100));
      assert.equal(closedAt.length, 150, 'every slow client was cut');
      assert.ok(Math.max(...closedAt) < 5000, `cut after ${Math.max(...closedAt)} ms`);
      assert.ok(peak < MEMORY_CAP_MB, `peak ${peak.toFixed(0)} MB`);
    } finally {
      hangUp(slow);
      await server.stop();
    }
  });

  test('one address may hold only so many connections; other addresses are still served', async () => {
    const server = await startServer({ PAGORA_CLOUD_CONNECTIONS_PER_CLIENT: '20' });
    const held = [];
    try {
      for (let i = 0; i < 20; i++) held.push(await connect(server, '127.0.0.9'));
      const refused = await connect(server, '127.0.0.9');
      const answer = await new Promise((resolve) => {
        let text = '';
        refused.on('data', (d) => (text += d));
        refused.on('close', () => resolve(text));
      });
      assert.match(answer, /^HTTP\/1\.1 429[\s\S]*rate limit/);
      const other = await raw('GET', '/auth/v1/settings', { url: server.url });
      assert.equal(other.status, 200);
    } finally {
      for (const s of held) s.destroy();
      await server.stop();
    }
  });

  test('120 concurrent sign-ins wait on the hashing pool or are refused, and never hold up a plain read', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_SIGNIN_PER_CLIENT: '1000', PAGORA_CLOUD_SIGNIN_PER_MINUTE: '1000' });
    try {
      const u = await signUp(server);
      const signIns = Array.from({ length: 120 }, (_, i) =>
        raw('POST', '/auth/v1/token?grant_type=password', { url: server.url, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: `spray${i}@example.com`, password: 'guess-guess' }) }),
      );
      await new Promise((r) => setTimeout(r, 200));
      const waits = [];
      for (let i = 0; i < 5; i++) waits.push(await normalRead(server, u.token));
      const answers = await Promise.all(signIns);
      t.diagnostic(`reads ${waits.map((x) => x.toFixed(0)).join(', ')} ms; ${answers.filter((a) => a.status === 429).length} of 120 refused`);
      assert.ok(Math.max(...waits) < SERVED_WITHIN_MS, `reads took ${waits.map((x) => x.toFixed(0)).join(', ')} ms`);
      assert.ok(answers.every((a) => a.status === 400 || a.status === 429), answers.map((a) => a.status).join(','));
      assert.ok(answers.some((a) => a.status === 400));
      const busy = answers.find((a) => a.status === 429);
      assert.ok(busy, 'the queue is bounded');
      assert.match(busy.json.msg, /rate limit/);
      assert.ok(busy.headers.get('retry-after'));
    } finally {
      await server.stop();
    }
  });

  test('per client address: password spraying, mails and sign-ups are limited, and other clients keep their share', async () => {
    const server = await startServer({
      PAGORA_CLOUD_AUTOCONFIRM: '0',
      PAGORA_CLOUD_SIGNIN_PER_CLIENT: '10',
      PAGORA_CLOUD_MAIL_PER_CLIENT: '5',
      PAGORA_CLOUD_MAIL_PER_HOUR: '30',
      PAGORA_CLOUD_SIGNUP_PER_CLIENT: '3',
    });
    // Requests from a chosen loopback address.
    const fromHost = (host, method, path, body) => from(server, host, method, path, { body });
    try {
      // One password tried on many accounts from one address.
      const spray = [];
      const sprayStart = Date.now();
      for (let i = 0; i < 20; i++) spray.push(await fromHost('127.0.0.20', 'POST', '/auth/v1/token?grant_type=password', { email: `victim${i}@example.com`, password: 'Summer2026!' }));
      const statuses = spray.map((r) => r.status);
      // Ten at once, then one more every six seconds (each guess takes a hash, so some time passes).
      assert.deepEqual(statuses.slice(0, 10), Array(10).fill(400));
      const refilled = Math.ceil((Date.now() - sprayStart) / 6000);
      assert.ok(statuses.filter((s) => s === 400).length <= 10 + refilled, statuses.join(','));
      assert.ok(statuses.every((s) => s === 400 || s === 429), statuses.join(','));
      assert.match(spray.find((r) => r.status === 429).json.msg, /rate limit/);
      assert.equal((await fromHost('127.0.0.21', 'POST', '/auth/v1/token?grant_type=password', { email: 'victim0@example.com', password: 'x' })).status, 400);

      // Thirty anonymous sign-in links from one address take five mails, not the whole hour's thirty.
      const links = [];
      for (let i = 0; i < 30; i++) links.push(await fromHost('127.0.0.22', 'POST', '/auth/v1/otp', { email: email('otp'), create_user: true }));
      assert.equal(links.filter((r) => r.status === 200).length, 5);
      assert.ok(links.slice(5).every((r) => r.status === 429 && r.json.code === 'over_email_send_rate_limit'));
      const reset = await fromHost('127.0.0.23', 'POST', '/auth/v1/recover', { email: email('reset') });
      assert.equal(reset.status, 200);

      // Sign-ups: three from one address, then 429; another address may still sign up.
      const signups = [];
      for (let i = 0; i < 4; i++) signups.push(await fromHost('127.0.0.24', 'POST', '/auth/v1/signup', { email: email('many'), password: PASSWORD }));
      assert.deepEqual(signups.map((r) => r.status), [200, 200, 200, 429]);
      assert.equal((await fromHost('127.0.0.25', 'POST', '/auth/v1/signup', { email: email('other'), password: PASSWORD })).status, 200);
    } finally {
      await server.stop();
    }
  });

  test('keep-alive: one connection carries request after request', async () => {
    const server = await startServer();
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    try {
      const { port } = new URL(server.url);
      let reused = 0;
      for (let i = 0; i < 30; i++) {
        await new Promise((resolve, reject) => {
          const req = http.get({ host: '127.0.0.1', port, path: '/auth/v1/settings', headers: { apikey: KEY }, agent }, (res) => {
            if (req.reusedSocket) reused++;
            assert.equal(res.statusCode, 200);
            assert.doesNotMatch(res.headers['keep-alive'] ?? '', /max=/);
            res.resume();
            res.on('end', resolve);
          });
          req.on('error', reject);
        });
      }
      assert.equal(reused, 29);
    } finally {
      agent.destroy();
      await server.stop();
    }
  });
});

// Requests from a chosen loopback address, as distinct clients would come.
function from(server, host, method, path, { body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const { port } = new URL(server.url);
    const req = http.request({ host: '127.0.0.1', port, localAddress: host, method, path, headers: { apikey: KEY, 'content-type': 'application/json', ...headers } }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => {
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, json });
      });
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

describe('abuse, on either database', () => {
  test('a table body that trickles in under the stall limit is cut at the whole-request deadline (408)', async () => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_BODY_TIMEOUT: '2', PAGORA_CLOUD_READ_TIMEOUT: '5' });
    try {
      const u = await signUp(server);
      const { port } = new URL(server.url);
      const started = Date.now();
      const answer = await new Promise((resolve) => {
        const s = net.connect(Number(port), '127.0.0.1', () => s.write(`POST /rest/v1/folders HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${u.token}\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{"name":"`));
        let text = '';
        const timer = setInterval(() => s.writable && s.write('a'), 300);
        s.on('data', (d) => (text += d));
        s.on('error', () => {});
        s.on('close', () => {
          clearInterval(timer);
          resolve(text);
        });
        setTimeout(() => s.destroy(), 8000);
      });
      assert.match(answer, /^HTTP\/1\.1 408/);
      assert.ok(Date.now() - started < 4000, `cut after ${Date.now() - started} ms`);
    } finally {
      await server.stop();
    }
  });

  test('idle kept-alive sockets from many addresses cannot fill the connection cap; refusals are well formed with CORS', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_MAX_CONNECTIONS: '48', PAGORA_CLOUD_CONNECTIONS_PER_CLIENT: '3' });
    const held = [];
    try {
      // 24 addresses × 2 kept-alive sockets (the per-address share of 48 is 3): every socket has sent one
      // request and now idles, as a browser's pool would.
      const keepAlive = (host) =>
        new Promise((resolve) => {
          const { port } = new URL(server.url);
          const s = net.connect({ port: Number(port), host: '127.0.0.1', localAddress: host }, () => s.write(`GET /auth/v1/settings HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\n\r\n`));
          s.on('error', () => {});
          s.once('data', () => resolve(s));
          s.on('close', () => resolve(s));
        });
      for (let a = 0; a < 24; a++) for (let i = 0; i < 2; i++) held.push(await keepAlive(`127.0.1.${a + 1}`));
      let evicted = 0;
      for (const s of held) s.on('close', () => evicted++);
      const answers = [];
      for (let i = 0; i < 20; i++) answers.push((await from(server, `127.0.2.${i + 1}`, 'GET', '/auth/v1/settings')).status);
      t.diagnostic(`normal client: ${answers.join(',')}; ${evicted} idle sockets closed by the server`);
      assert.deepEqual(answers, Array(20).fill(200));
      // The cap is the configured one, and the idle sockets made room for the others.
      assert.ok(evicted > 0, 'no idle socket was closed');

      // One address over its share: a 429 whose length is its body's, with the CORS grant for a listed origin.
      const own = [];
      for (let i = 0; i < 3; i++) own.push(await keepAlive('127.0.3.1'));
      held.push(...own);
      const refusal = await exchange(`GET /auth/v1/settings HTTP/1.1\r\nHost: x\r\nOrigin: http://127.0.0.1:5180\r\napikey: ${KEY}\r\n\r\n`, { url: server.url, localAddress: '127.0.3.1' });
      const [head, body] = refusal.split('\r\n\r\n');
      assert.match(head, /^HTTP\/1\.1 429/);
      assert.equal(Number(head.match(/content-length: (\d+)/i)[1]), Buffer.byteLength(body));
      assert.match(JSON.parse(body).message, /rate limit/);
      assert.match(head, /access-control-allow-origin: http:\/\/127\.0\.0\.1:5180/i);
    } finally {
      for (const s of held) s.destroy();
      await server.stop();
    }
  });

  test('the descriptor limit is raised to the hard limit at start', async () => {
    const server = await startServer({}, null, { nofile: '1024:8192' });
    try {
      const limits = readFileSync(`/proc/${server.pid}/limits`, 'utf8').match(/Max open files\s+(\d+)\s+(\d+)/);
      assert.equal(limits[1], limits[2]);
      assert.equal(limits[1], '8192');
    } finally {
      await server.stop();
    }
  });

  test('one account changing its password, or many addresses guessing one account, cannot keep others from signing in', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_SIGNIN_PER_CLIENT: '1000', PAGORA_CLOUD_PASSWORD_CHANGES_PER_HOUR: '3' });
    try {
      const attacker = await signUp(server);
      const victim = email('victim');
      const other = email('other');
      for (const address of [victim, other]) assert.equal((await raw('POST', '/auth/v1/signup', { url: server.url, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: address, password: PASSWORD }) })).status, 200);
      const changes = Array.from({ length: 40 }, (_, i) => raw('PUT', '/auth/v1/user', { url: server.url, token: attacker.token, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ password: `changed-${i}-password` }) }));
      const guesses = Array.from({ length: 60 }, (_, i) => from(server, `127.0.4.${(i % 60) + 1}`, 'POST', '/auth/v1/token?grant_type=password', { body: { email: victim, password: `guess-${i}` } }));
      await new Promise((r) => setTimeout(r, 100));
      const signIns = [];
      for (let i = 0; i < 4; i++) signIns.push((await raw('POST', '/auth/v1/token?grant_type=password', { url: server.url, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: other, password: PASSWORD }) })).status);
      const changed = (await Promise.all(changes)).map((a) => a.status);
      const guessed = (await Promise.all(guesses)).map((a) => a.status);
      t.diagnostic(`other sign-ins ${signIns.join(',')}; changes ${changed.filter((s) => s === 200).length} ok; guesses ${guessed.filter((s) => s === 400).length} checked`);
      assert.deepEqual(signIns, [200, 200, 200, 200]);
      assert.ok(changed.filter((s) => s === 200).length <= 3, changed.join(','));
      assert.ok(changed.every((s) => s === 200 || s === 429), changed.join(','));
    } finally {
      await server.stop();
    }
  });

  test('mail limits count what is sent: a client over its limit spends no one else’s, and unknown addresses spend nothing shared', async () => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '0', PAGORA_CLOUD_MAIL_PER_CLIENT: '2', PAGORA_CLOUD_MAIL_PER_HOUR: '5' });
    try {
      const victim = email('victim');
      // A client at its own limit asks for the victim's link: refused, and the victim's minute is untouched.
      const greedy = [];
      for (let i = 0; i < 3; i++) greedy.push((await from(server, '127.0.5.2', 'POST', '/auth/v1/recover', { body: { email: email('nobody') } })).status);
      assert.deepEqual(greedy, [200, 200, 429]);
      assert.equal((await from(server, '127.0.5.2', 'POST', '/auth/v1/otp', { body: { email: victim } })).status, 429);
      assert.equal((await from(server, '127.0.5.3', 'POST', '/auth/v1/otp', { body: { email: victim } })).status, 200);
      assert.equal((await outbox(victim, server.url)).length, 1);
      // Resets for unknown addresses from six more clients leave the hour's total of five alone.
      for (let a = 0; a < 6; a++) for (let i = 0; i < 2; i++) assert.equal((await from(server, `127.0.5.${10 + a}`, 'POST', '/auth/v1/recover', { body: { email: email('unknown') } })).status, 200);
      const later = [];
      for (let i = 0; i < 5; i++) later.push((await from(server, `127.0.5.${20 + i}`, 'POST', '/auth/v1/signup', { body: { email: email('late'), password: PASSWORD } })).status);
      // One link and four sign-ups make the five; the sixth mail of the hour is refused.
      assert.deepEqual(later, [200, 200, 200, 200, 429]);
    } finally {
      await server.stop();
    }
  });
  test('behind a trusted proxy each forwarded client has its own limits; a forwarded address from anyone else is ignored', async () => {
    const env = { PAGORA_CLOUD_SIGNIN_PER_CLIENT: '2' };
    const direct = await startServer(env);
    const proxied = await startServer({ ...env, PAGORA_CLOUD_TRUSTED_PROXIES: '127.0.6.1' });
    const signIn = (server, host, forwarded) =>
      from(server, host, 'POST', '/auth/v1/token?grant_type=password', { body: { email: email('nobody'), password: 'wrong-password' }, headers: forwarded ? { 'x-forwarded-for': forwarded } : {} });
    try {
      const viaProxy = [];
      for (const client of ['203.0.113.7', '203.0.113.7', '203.0.113.7', '198.51.100.9']) viaProxy.push((await signIn(proxied, '127.0.6.1', `10.9.9.9, ${client}`)).status);
      assert.deepEqual(viaProxy, [400, 400, 429, 400]);
      // Off by default, and from an address not listed: X-Forwarded-For changes nothing.
      for (const server of [direct, proxied]) {
        const spoofed = [];
        for (let i = 0; i < 3; i++) spoofed.push((await signIn(server, '127.0.6.2', `198.18.0.${i}`)).status);
        assert.deepEqual(spoofed, [400, 400, 429]);
      }
    } finally {
      await direct.stop();
      await proxied.stop();
    }
  });

  test('uploads: an account has a storage quota (the contract’s 413) and an upload rate (429)', async () => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_STORAGE_QUOTA_MB: '1', PAGORA_CLOUD_UPLOADS_PER_MINUTE: '4' });
    try {
      const u = await signUp(server);
      const put = (bytes) => u.sb.storage.from('files').upload(objectPath(u.uid), bytes, { contentType: 'application/pdf' });
      assert.equal((await put(pdf(600 * 1024))).error, null);
      const over = await put(pdf(600 * 1024));
      assert.equal(over.error?.message, 'The object exceeded the maximum allowed size');
      // Several at once cannot each pass the check and together go over.
      const together = await Promise.all([put(pdf(300 * 1024)), put(pdf(300 * 1024))]);
      assert.equal(together.filter((r) => r.error === null).length, 1, together.map((r) => r.error?.message).join(' | '));
      const rate = await put(pdf(1024));
      assert.match(rate.error?.message ?? '', /rate limit/);
    } finally {
      await server.stop();
    }
  });

  test('an account may have four uploads in flight; a fifth is answered 429 until one ends, and other accounts upload meanwhile', async () => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_UPLOADS_AT_ONCE: '4' });
    const inFlight = [];
    try {
      const u = await signUp(server);
      const other = await signUp(server);
      // Four uploads whose bodies have begun and then wait.
      for (let i = 0; i < 4; i++) {
        const s = await connect(server);
        s.on('error', () => {});
        s.write(`POST /storage/v1/object/files/${objectPath(u.uid)} HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${u.token}\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n%PDF-1.7\n`);
        inFlight.push(s);
      }
      await new Promise((r) => setTimeout(r, 300));
      const put = (who) => who.sb.storage.from('files').upload(objectPath(who.uid), pdf(), { contentType: 'application/pdf' });
      const fifth = await raw('POST', `/storage/v1/object/files/${objectPath(u.uid)}`, { url: server.url, token: u.token, headers: { 'content-type': 'application/pdf' }, body: pdf() });
      assert.equal(fifth.status, 429);
      assert.match(fifth.json.message, /too many uploads at once/);
      assert.ok(fifth.headers.get('retry-after'));
      assert.equal((await put(other)).error, null);
      // Their connections gone, the account's slots are free again.
      const closed = inFlight.map((s) => new Promise((r) => s.once('close', r)));
      for (const s of inFlight) s.destroy();
      await Promise.all(closed);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal((await put(u)).error, null);
    } finally {
      for (const s of inFlight) s.destroy();
      await server.stop();
    }
  });

  test('a chunked trailer of endless small fields is refused (4xx) with or without a key, and memory stays bounded', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1' });
    try {
      const u = await signUp(server);
      const field = 'a: b\r\n';
      const cases = [
        // route, headers
        ['/auth/v1/signup', ''],
        ['/rest/v1/folders', ''],
        ['/auth/v1/signup', `apikey: ${KEY}\r\n`],
        ['/rest/v1/folders', `apikey: ${KEY}\r\nAuthorization: Bearer ${u.token}\r\n`],
      ];
      for (const [path, headers] of cases) {
        const head = `POST ${path} HTTP/1.1\r\nHost: x\r\n${headers}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n`;
        // Twenty thousand fields sent whole: the answer is read before the server closes.
        const answer = await exchange(`${head}${field.repeat(20_000)}\r\n`, { url: server.url });
        assert.match(answer, /^HTTP\/1\.1 4\d\d/, `${path} ${headers ? 'with' : 'without'} a key: ${answer.slice(0, 40)}`);
        // Ten million fields on four connections at once (a server that has answered may drain what is still
        // arriving, so what it takes is not bounded here: its memory is).
        const { result, peak } = await watchMemory(server.pid, () => Promise.all(Array.from({ length: 4 }, () => flood(server, head, Buffer.from(field.repeat(100_000)), 10_000_000 * field.length))));
        t.diagnostic(`${path} ${headers ? 'with' : 'without'} a key: peak ${peak.toFixed(0)} MB; taken ${result.map((r) => r.sent).join(', ')} bytes`);
        assert.ok(peak < MEMORY_CAP_MB, `peak ${peak.toFixed(0)} MB`);
        assert.equal((await raw('GET', '/auth/v1/settings', { url: server.url })).status, 200);
      }
    } finally {
      await server.stop();
    }
  });

  test('300 slow senders from 30 addresses, with a token and without, leave a normal read served in time and memory bounded', async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1', PAGORA_CLOUD_BODY_TIMEOUT: '3', PAGORA_CLOUD_REST_PER_SECOND: '1000' });
    const slow = [];
    try {
      const attacker = await signUp(server);
      const u = await signUp(server);
      const heads = [
        `POST /rest/v1/folders HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nContent-Type: application/json\r\nContent-Length: 1900000\r\n\r\n`,
        `POST /rest/v1/folders HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nAuthorization: Bearer ${attacker.token}\r\nContent-Type: application/json\r\nContent-Length: 1900000\r\n\r\n`,
        `POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: ${KEY}\r\nContent-Type: application/json\r\nContent-Length: 1900000\r\n\r\n`,
      ];
      for (let i = 0; i < 300; i++) {
        slow.push(await drip(server, `127.0.12.${1 + (i % 30)}`, heads[i % heads.length], Buffer.alloc(1024, 0x20), 100));
      }
      const { result: waits, peak } = await watchMemory(server.pid, async () => {
        const w = [];
        for (let i = 0; i < 10; i++) {
          w.push(await normalRead(server, u.token));
          await new Promise((r) => setTimeout(r, 200));
        }
        return w;
      });
      t.diagnostic(`reads ${waits.map((x) => x.toFixed(0)).join(', ')} ms; peak ${peak.toFixed(0)} MB`);
      assert.ok(Math.max(...waits) < SERVED_WITHIN_MS, `reads took ${waits.map((x) => x.toFixed(0)).join(', ')} ms`);
      assert.ok(peak < MEMORY_CAP_MB, `peak ${peak.toFixed(0)} MB`);
    } finally {
      hangUp(slow);
      await server.stop();
    }
  });

  test('a database restart is answered 503 (retry) while reconnecting, never 500, and the server recovers', { skip: DB !== 'postgresql' && 'PostgreSQL only' }, async (t) => {
    const server = await startServer({ PAGORA_CLOUD_AUTOCONFIRM: '1' });
    try {
      const sb = client(server.url);
      const address = email('restart');
      const { data } = await sb.auth.signUp({ email: address, password: PASSWORD });
      const token = data.session.access_token;
      const pgctl = (...args) => {
        const user = process.env.PAGORA_CLOUD_TEST_PG_USER;
        const cmd = [process.env.PAGORA_CLOUD_TEST_PG_CTL, '-D', process.env.PAGORA_CLOUD_TEST_PG_DATA, '-w', ...args];
        execFileSync(user ? 'runuser' : cmd[0], user ? ['-u', user, '--', ...cmd] : cmd.slice(1), { stdio: 'ignore' });
      };
      const statuses = [];
      const read = async () => statuses.push((await raw('GET', '/rest/v1/folders?select=id', { url: server.url, token })).status);
      const signIn = async () => statuses.push((await raw('POST', '/auth/v1/token?grant_type=password', { url: server.url, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: address, password: PASSWORD }) })).status);
      await read();
      pgctl('-m', 'immediate', 'stop');
      try {
        await read();
        await signIn();
      } finally {
        pgctl('-l', `${process.env.PAGORA_CLOUD_TEST_PG_DATA}/../server.log`, '-o', process.env.PAGORA_CLOUD_TEST_PG_OPTS, 'start');
      }
      const deadline = Date.now() + 10_000;
      while (Date.now() < deadline) {
        await read();
        if (statuses.at(-1) === 200) break;
        await new Promise((r) => setTimeout(r, 200));
      }
      await signIn();
      t.diagnostic(`statuses ${statuses.join(',')}`);
      assert.ok(statuses.every((s) => s === 200 || s === 503), statuses.join(','));
      assert.equal(statuses[1], 503);
      assert.equal(statuses.at(-1), 200);
    } finally {
      await server.stop();
    }
  });
});
