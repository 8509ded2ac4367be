import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { cpSync, mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error plain ES module shared with scripts/serve
import { loadDeployment, policyDirectives, sha256Source } from '../config/policy.mjs';

const webRoot = dirname(fileURLToPath(import.meta.url));
const repoRoot = resolve(webRoot, '..');
const pdfjsRoot = join(repoRoot, 'node_modules', 'pdfjs-dist');
const deployment = loadDeployment();

/** pdf.js resources (cmaps, standard fonts, colour profiles, decoders) served under /pdfjs/. */
function pdfjsResources(): Plugin {
  const dirs = ['cmaps', 'standard_fonts', 'iccs', 'wasm'];
  return {
      name: 'pagora-pdfjs-resources',
      configureServer(server) {
        server.middlewares.use((req, res, next) => {
          const m = /^\/pdfjs\/([a-z_]+)\/([^?#/]+)$/.exec(req.url ?? '');
          if (!m || !dirs.includes(m[1])) return next();
          const file = join(pdfjsRoot, m[1], decodeURIComponent(m[2]));
          if (!existsSync(file)) return next();
          res.end(readFileSync(file));
        });
      },
      writeBundle(options) {
        const out = options.dir ?? join(webRoot, 'dist');
        for (const d of dirs) cpSync(join(pdfjsRoot, d), join(out, 'pdfjs', d), { recursive: true });
      },
  };
}

/**
 * Hashes of the start page's inline scripts, written beside the build (web/dist-meta for
 * web/dist) for the host's asset packer and for scripts/serve. Inline scripts without a listed
 * hash do not run.
 */
function policyMeta(outDir: string): Plugin {
  return {
    name: 'pagora-policy-meta',
    apply: 'build',
    writeBundle(options) {
      const out = options.dir ?? outDir;
      const html = readFileSync(join(out, 'index.html'), 'utf8');
      const hashes: string[] = [];
      for (const m of html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)) hashes.push(sha256Source(m[1]));
      const metaDir = `${outDir}-meta`;
      mkdirSync(metaDir, { recursive: true });
      writeFileSync(
        join(metaDir, 'policy.json'),
        JSON.stringify({ directives: policyDirectives(deployment), pageHashes: { '/index.html': hashes } }, null, 2),
      );
    },
  };
}

/**
 * Two builds of the same code: the product (web/dist, what ships and what the host packs) and, in
 * mode "test", the build the end-to-end suites and benchmarks serve (web/dist-test), the only one
 * that holds the test hooks (`*.testhook.ts`, loaded when the address carries `pagora-test`).
 */
export default defineConfig(({ mode }) => {
  const testBuild = mode === 'test';
  const outDir = join(webRoot, testBuild ? 'dist-test' : 'dist');
  return {
  root: webRoot,
  base: '/',
  plugins: [react(), pdfjsResources(), policyMeta(outDir)],
  define: {
    // Constant in each build, so the product's bundler drops the hook loader and every hook chunk.
    __PAGORA_TEST_HOOKS__: JSON.stringify(testBuild),
    __PAGORA_DEPLOYMENT__: JSON.stringify({
      cloudUrl: deployment.cloudUrl,
      cloudPublishableKey: deployment.cloudPublishableKey,
      publicOrigin: deployment.publicOrigin,
      aiOrigin: deployment.aiOrigin,
      ocrDataOrigin: deployment.ocrDataOrigin,
    }),
  },
  worker: { format: 'es' },
  build: {
    outDir,
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 8000,
    sourcemap: false,
  },
  server: { host: '127.0.0.1' },
  };
});
