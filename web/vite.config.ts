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
 * The OCR engine as the host serves it, under /ocr/ with fixed names (web/tools/ocr/assets.ts
 * names the same files): the engine wrapper's worker script, the SIMD LSTM core (the engine with
 * its WebAssembly inside) and the English and Arabic models that ship with the program, in
 * /ocr/lang/ where the engine asks for "{code}.traineddata.gz".
 */
function ocrResources(): Plugin {
  const modules = join(repoRoot, 'node_modules');
  const files: Record<string, string> = {
    'ocr/worker.min.js': join(modules, 'tesseract.js', 'dist', 'worker.min.js'),
    'ocr/tesseract-core-simd-lstm.wasm.js': join(modules, 'tesseract.js-core', 'tesseract-core-simd-lstm.wasm.js'),
  };
  for (const code of ['eng', 'ara']) {
    files[`ocr/lang/${code}.traineddata.gz`] = join(modules, '@tesseract.js-data', code, '4.0.0_best_int', `${code}.traineddata.gz`);
  }
  return {
    name: 'pagora-ocr-resources',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const file = files[(req.url ?? '').replace(/^\//, '').replace(/[?#].*$/, '')];
        if (!file) return next();
        res.end(readFileSync(file));
      });
    },
    writeBundle(options) {
      const out = options.dir ?? join(webRoot, 'dist');
      for (const [name, from] of Object.entries(files)) {
        mkdirSync(dirname(join(out, name)), { recursive: true });
        cpSync(from, join(out, name));
      }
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
  plugins: [react(), pdfjsResources(), ocrResources(), policyMeta(outDir)],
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
