// Static server for a built web application with the same security policy the desktop host sends:
// the product build web/dist for scripts/serve (public web deployment), the test build
// web/dist-test for the end-to-end tests and benchmarks.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { join, resolve, extname, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { policyText } from '../../config/policy.mjs';

const repo = resolve(fileURLToPath(import.meta.url), '../../..');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.pfb': 'application/octet-stream',
  '.wasm': 'application/wasm',
  '.bcmap': 'application/octet-stream',
  '.icc': 'application/vnd.iccprofile',
  '.traineddata': 'application/octet-stream',
  '.gz': 'application/gzip',
  '.txt': 'text/plain; charset=utf-8',
};

// Public routes of the application answer with the start page.
const PUBLIC_ROUTE = /^\/(s|sign|capture)\/[^/]+\/?$/;

async function loadPolicy(distDir) {
  const meta = JSON.parse(await readFile(`${distDir}-meta/policy.json`, 'utf8'));
  return (page) => policyText(meta.directives, meta.pageHashes[page] ?? []);
}

async function tryFile(path) {
  try {
    const s = await stat(path);
    return s.isFile() ? path : null;
  } catch {
    return null;
  }
}

/** Resolves a request path the way the host does: strip "/", empty → index, then ".html", then "/index.html". */
async function lookup(distDir, pathname) {
  let p = pathname.replace(/\/$/, '');
  if (p === '') p = '/index.html';
  if (PUBLIC_ROUTE.test(pathname)) p = '/index.html';
  for (const candidate of [p, `${p}.html`, `${p}/index.html`]) {
    const full = resolve(distDir, `.${candidate}`);
    if (full !== distDir && !full.startsWith(distDir + sep)) return null;
    const found = await tryFile(full);
    if (found) return { file: found, page: candidate };
  }
  return null;
}

/** `build`: "dist" (the product) or "dist-test" (the test build with its hooks). */
export async function startServer({ port = 0, host = '127.0.0.1', build = 'dist' } = {}) {
  const distDir = join(repo, 'web', build);
  const policyFor = await loadPolicy(distDir);
  const server = createServer(async (req, res) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (pathname.includes('\0') || pathname.split('/').includes('..')) {
      res.writeHead(404).end();
      return;
    }
    const hit = await lookup(distDir, pathname);
    if (!hit) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const type = TYPES[extname(hit.file)] ?? 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-cache' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policyFor(hit.page);
    res.writeHead(200, headers);
    res.end(await readFile(hit.file));
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, host, ok);
  });
  const address = server.address();
  return {
    url: `http://${host}:${address.port}`,
    port: address.port,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] ?? 5180);
  const s = await startServer({ port });
  console.log(`pagora web application on ${s.url}`);
}
