// Helpers shared by the cloud contract tests.
import { execFileSync, spawn } from 'node:child_process';
import { createHmac, randomBytes, randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';

export const URL_ = process.env.PAGORA_CLOUD_TEST_URL;
export const KEY = process.env.PAGORA_CLOUD_TEST_KEY ?? process.env.PAGORA_CLOUD_PUBLISHABLE_KEY;
export const SECRET = process.env.PAGORA_CLOUD_TEST_SECRET;
export const APP = 'http://127.0.0.1:5180/';
if (!URL_) throw new Error('run these through tests/cloud/run');

// Realtime is never used (the application polls); Node 20 has no WebSocket, so give it a stand-in.
class NoSocket {
  constructor() {
    throw new Error('realtime is not used');
  }
}

export function client(url = URL_, key = KEY) {
  return createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'pkce' },
    realtime: { transport: NoSocket },
  });
}

export const PASSWORD = 'password123';
// A 1×1 PNG as a data address, the form saved signatures take.
export const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
let counter = 0;
export function email(tag = 'u') {
  return `${tag}${Date.now().toString(36)}${(counter++).toString(36)}@example.com`;
}

// A signed-in client with a fresh account on the auto-confirming server.
export async function newUser(name = 'Test User') {
  const sb = client();
  const address = email();
  const { data, error } = await sb.auth.signUp({ email: address, password: PASSWORD, options: { data: { full_name: name, locale: 'en' }, emailRedirectTo: APP } });
  if (error || !data.session) throw new Error(`sign-up failed: ${error?.message}`);
  return { sb, user: data.user, uid: data.user.id, email: address, session: data.session };
}

export function pdf(size = 64) {
  const head = Buffer.from('%PDF-1.4\n');
  const bytes = Buffer.alloc(Math.max(size, head.length), 0x20);
  head.copy(bytes);
  return new Uint8Array(bytes);
}

export function objectPath(uid, fileId = randomUUID()) {
  return `${uid}/${fileId}/${randomUUID()}.pdf`;
}

// Uploads a PDF and creates its `files` row, as the application's createFile does.
export async function createFile(u, { name = 'doc.pdf', folderId = null, bytes = pdf() } = {}) {
  const id = randomUUID();
  const storagePath = objectPath(u.uid, id);
  const up = await u.sb.storage.from('files').upload(storagePath, bytes, { contentType: 'application/pdf', upsert: false });
  if (up.error) throw up.error;
  const { data, error } = await u.sb
    .from('files')
    .insert({ id, name, size: bytes.length, storage_path: storagePath, sha256: 'a'.repeat(64), folder_id: folderId, updated_by_device: 'device-1' })
    .select()
    .single();
  if (error) throw new Error(error.message);
  return data;
}

export async function raw(method, p, { headers = {}, body, token, apikey = KEY, url = URL_ } = {}) {
  const h = { ...headers };
  if (apikey) h.apikey = apikey;
  if (token) h.Authorization = `Bearer ${token}`;
  const res = await fetch(url + p, { method, headers: h, body, redirect: 'manual' });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

const b64 = (v) => Buffer.from(typeof v === 'string' ? v : JSON.stringify(v)).toString('base64url');
export function forgeToken(claims, { secret = SECRET, header = { alg: 'HS256', typ: 'JWT' } } = {}) {
  const input = `${b64(header)}.${b64(claims)}`;
  const sig = secret === null ? '' : createHmac('sha256', secret).update(input).digest('base64url');
  return `${input}.${sig}`;
}

export async function outbox(address, url = URL_) {
  const res = await fetch(`${url}/__dev/outbox?to=${encodeURIComponent(address)}`);
  return res.json();
}

async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Which database the suites run on: sqlite, or postgresql (a throw-away cluster started by tests/cloud/run).
export const DB = process.env.PAGORA_CLOUD_TEST_DB ?? 'sqlite';
let databases = 0;

// A fresh PostgreSQL database on the test cluster, as the address the server takes.
export function newDatabase() {
  const name = `pagora_${process.pid}_${databases++}`;
  const host = process.env.PAGORA_CLOUD_TEST_PG_HOST;
  execFileSync('createdb', ['-h', host, '-p', process.env.PAGORA_CLOUD_TEST_PG_PORT, '-U', 'postgres', name]);
  return `postgresql:///${name}?host=${host}&port=${process.env.PAGORA_CLOUD_TEST_PG_PORT}&user=postgres`;
}

// A second server with its own data directory (and database), for behaviour that needs other settings.
// `reuse` restarts on the data directory, database and secret of an earlier server stopped with keep.
// `share` runs beside another server on its database and object directory, with its secret.
// `nofile` ("SOFT:HARD") starts it under that descriptor limit.
export async function startServer(env = {}, reuse = null, { share = null, nofile = null } = {}) {
  const dir = reuse?.dir ?? mkdtempSync(path.join(tmpdir(), 'pagora-cloud-extra-'));
  const port = await freePort();
  const secret = reuse?.secret ?? share?.secret ?? randomBytes(32).toString('base64url');
  const database = reuse?.database ?? share?.database ?? (DB === 'postgresql' ? newDatabase() : null);
  const args = ['--listen', `127.0.0.1:${port}`, '--data', dir, '--dev'];
  if (database) args.push('--database', database);
  if (share) args.push('--objects', share.objects);
  const [command, argv] = nofile ? ['prlimit', [`--nofile=${nofile}`, '--', process.env.PAGORA_CLOUD_BIN, ...args]] : [process.env.PAGORA_CLOUD_BIN, args];
  const child = spawn(command, argv, {
    env: { ...process.env, PAGORA_CLOUD_JWT_SECRET: secret, ...env },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${url}/auth/v1/settings`, { headers: { apikey: KEY } });
      if (r.ok) break;
    } catch {
      /* not up yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    url,
    secret,
    dir,
    database,
    objects: share?.objects ?? path.join(dir, 'objects'),
    pid: child.pid,
    async stop({ keep = false } = {}) {
      const exited = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const code = await exited;
      if (!keep) rmSync(dir, { recursive: true, force: true });
      return code;
    },
  };
}

// Sends bytes exactly as given on one connection and resolves with everything the server answered before
// it closed (or `waitMs` passed). For requests no HTTP client would send.
export function exchange(bytes, { url = URL_, waitMs = 5000, localAddress } = {}) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve) => {
    const s = net.connect({ port: Number(port), host: hostname, localAddress }, () => s.write(bytes));
    let text = '';
    const done = () => {
      clearTimeout(timer);
      s.destroy();
      resolve(text);
    };
    const timer = setTimeout(done, waitMs);
    s.on('data', (d) => (text += d));
    s.on('close', done);
    s.on('error', done);
  });
}
