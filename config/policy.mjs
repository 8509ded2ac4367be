// The Content-Security-Policy of every served HTML page, built from the deployment values.
// Used by the Vite build (which writes web/dist-meta/policy.json for the host's asset packer)
// and by scripts/serve, so the desktop host and the public web deployment send the same policy.
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));

export function loadDeployment() {
  const base = JSON.parse(readFileSync(join(here, 'deployment.json'), 'utf8'));
  // Tests and special builds override single values through the environment.
  const env = process.env;
  if (env.PAGORA_CLOUD_URL) base.cloudUrl = env.PAGORA_CLOUD_URL;
  if (env.PAGORA_CLOUD_PUBLISHABLE_KEY_PUBLIC) base.cloudPublishableKey = env.PAGORA_CLOUD_PUBLISHABLE_KEY_PUBLIC;
  if (env.PAGORA_PUBLIC_ORIGIN) base.publicOrigin = env.PAGORA_PUBLIC_ORIGIN;
  if (env.PAGORA_AI_ORIGIN) base.aiOrigin = env.PAGORA_AI_ORIGIN;
  if (env.PAGORA_OCR_DATA_ORIGIN) base.ocrDataOrigin = env.PAGORA_OCR_DATA_ORIGIN;
  return base;
}

export function sha256Source(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}

function originOf(url) {
  return new URL(url).origin;
}


/** Directives in their fixed order; script hashes are appended to script-src by the server. */
export function policyDirectives(dep) {
  const cloud = originOf(dep.cloudUrl);
  const cloudSocket = `${dep.cloudUrl.startsWith('https:') ? 'wss:' : 'ws:'}//${new URL(dep.cloudUrl).host}`;
  return [
    ['default-src', ["'self'"]],
    ['script-src', ["'self'", "'wasm-unsafe-eval'"]],
    ['worker-src', ["'self'", 'blob:']],
    ['img-src', ["'self'", 'data:', 'blob:', cloud]],
    ['style-src', ["'self'", "'unsafe-inline'"]],
    ['font-src', ["'self'", 'data:']],
    ['connect-src', ["'self'", ...dep.hostIpcOrigins, 'data:', 'blob:', cloud, cloudSocket, originOf(dep.aiOrigin), originOf(dep.ocrDataOrigin)]],
  ];
}

export function policyText(directives, scriptHashes = []) {
  return directives
    .map(([name, sources]) => `${name} ${(name === 'script-src' ? [...sources, ...scriptHashes] : sources).join(' ')}`)
    .join('; ');
}

