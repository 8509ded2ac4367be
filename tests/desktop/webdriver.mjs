// A small W3C WebDriver client over fetch, driving Debian's WebKitWebDriver against the real
// desktop program started with --automation.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(fileURLToPath(import.meta.url), '../../..');
// The host packed from the test build (web/dist-test): the suite drives it through its test hooks.
export const HOST_BINARY = process.env.PAGORA_HOST_BINARY ?? join(repo, 'build', 'host', 'pagora-test');
const DRIVER = process.env.PAGORA_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.on('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Process ids below `root` (the program, its web and network processes). */
function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The parent id is the fourth field, after the parenthesised command name.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone meanwhile */
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, ppid] of parent) if (ppid === pid) out.push(child), walk(child);
  };
  walk(root);
  return out;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/** Removes a scratch folder, retrying while exiting web processes still write into it. */
export async function removeLater(path) {
  for (let i = 0; i < 20; i++) {
    try {
      rmSync(path, { recursive: true, force: true });
      return;
    } catch {
      await sleep(250);
    }
  }
}

/** With PAGORA_DESKTOP_SHOTS set, keeps a screenshot of the window there as `name`.png, to look at. */
export async function keepShot(session, name) {
  const folder = process.env.PAGORA_DESKTOP_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  const shot = await session.screenshot().catch(() => null);
  if (shot) writeFileSync(join(folder, `${name}.png`), shot);
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ''}`);
    this.name = 'WebDriverError';
    this.code = value?.error;
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async cmd(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) throw new WebDriverError(res.status, json.value);
    return json.value;
  }

  /** Runs a function body in the page; `arguments` as in WebDriver. */
  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Runs an async function body: the last argument is the callback. */
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  /** Calls window.__PAGORA_HOST__.invoke in the page; resolves {ok, value} or {ok:false, name, message}. */
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__PAGORA_HOST__.invoke(command, args).then(
         (v) => done({ ok: true, value: v instanceof ArrayBuffer ? { bytes: v.byteLength } : v }),
         (e) => done({ ok: false, name: e.name, message: e.message }));`,
      command,
      args ?? {},
    );
  }

  /** Loads an address in the window and waits for the test hooks when it asks for them. */
  async open(url) {
    // The driver's own navigation refuses the application's scheme; the page navigates itself.
    await this.execute('setTimeout(() => window.location.assign(arguments[0]), 0)', url);
    await this.waitFor(async () => (await this.execute('return document.readyState + " " + location.href')) === `complete ${url}`, {
      what: `the page ${url}`,
    });
    if (url.includes('pagora-test')) {
      await this.waitFor(() => this.execute('return window.__pagoraTest?.ready === true'), { what: 'test hooks' });
    }
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }

  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {});
  }

  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }

  /** Dispatches mod+`key` (Ctrl on Linux; with Shift when asked) to the page, as a shortcut. */
  pressMod(key, { shift = false } = {}) {
    return this.execute(
      `document.body.dispatchEvent(new KeyboardEvent('keydown',
        { key: arguments[0], code: 'Key' + arguments[0].toUpperCase(), ctrlKey: true, shiftKey: arguments[1], bubbles: true, cancelable: true }))`,
      key,
      shift,
    );
  }

  /** Waits for a toast and returns its text. */
  toast(what = 'a toast') {
    return this.waitFor(() => this.execute(`const t = document.querySelector('[data-testid=toast]'); return t && t.textContent`), { what });
  }

  /** Appends a blank page to the file's document as one change; true, or the error's text. */
  addPage(fileId) {
    return this.executeAsync(
      'const [id, done] = arguments; window.__pagoraTest.session.addPage(id).then(() => done(true), (e) => done(String(e)));',
      fileId,
    );
  }

  /** Polls `fn` until it returns a truthy value. */
  async waitFor(fn, { timeout = 20000, interval = 150, what = 'condition' } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
      await sleep(interval);
    }
  }
}

/**
 * Starts WebKitWebDriver and a session of the desktop program with `args`, run from `cwd`.
 * Returns { session, close }.
 */
export async function startDesktop({ args = [], cwd, env = {}, home: givenHome } = {}) {
  if (!existsSync(HOST_BINARY)) throw new Error(`${HOST_BINARY} is missing: build it with scripts/build`);
  const port = await freePort();
  // A given home (user data, caches) outlives the session, for restart tests.
  const home = givenHome ?? mkdtempSync(join(tmpdir(), 'pagora-desktop-home-'));
  const driverEnv = {
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    ...env,
  };
  const driver = spawn(DRIVER, [`--port=${port}`], { cwd: cwd ?? home, env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  driver.stdout.on('data', (d) => (log += d));
  driver.stderr.on('data', (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  const end = Date.now() + 15000;
  for (;;) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch {
      /* not listening yet */
    }
    if (Date.now() > end) {
      driver.kill();
      throw new Error(`WebKitWebDriver did not start:\n${log}`);
    }
    await sleep(100);
  }
  const res = await fetch(`${base}/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: HOST_BINARY, args: ['--automation', ...args] } } },
    }),
  });
  const json = await res.json();
  if (!res.ok) {
    driver.kill();
    throw new Error(`no session: ${JSON.stringify(json.value)}\n${log}`);
  }
  const session = new Session(base, json.value.sessionId);
  return {
    session,
    home,
    log: () => log,
    async close() {
      // Ending the session makes the driver close the program; never wait on either for long.
      const tree = descendants(driver.pid);
      await fetch(`${base}/session/${session.id}`, { method: 'DELETE', signal: AbortSignal.timeout(15000) }).catch(() => undefined);
      const exited = new Promise((r) => (driver.exitCode !== null || driver.signalCode !== null ? r() : driver.once('exit', r)));
      driver.kill();
      const slow = setTimeout(() => driver.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(slow);
      // A program that outlived the driver may still hold its output pipes open.
      driver.stdout.destroy();
      driver.stderr.destroy();
      // A restart with the same home must not meet the last run's network process still holding
      // its databases: wait for the whole tree to be gone.
      const until = Date.now() + 10000;
      while (tree.some(alive) && Date.now() < until) await sleep(100);
      for (const pid of tree.filter(alive)) process.kill(pid, 'SIGKILL');
      // The web process may still be flushing caches for a moment after it was told to quit.
      if (!givenHome) removeLater(home);
    },
  };
}
