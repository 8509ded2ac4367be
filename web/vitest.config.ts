import { defineConfig } from 'vitest/config';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = dirname(fileURLToPath(import.meta.url));

// Unit and integration tests run in Node, beside the code they test (web/**/*.test.ts).
export default defineConfig({
  root: resolve(webRoot, '..'),
  define: {
    __PAGORA_TEST_HOOKS__: 'false',
    __PAGORA_DEPLOYMENT__: JSON.stringify({
      cloudUrl: 'http://127.0.0.1:54321',
      cloudPublishableKey: 'test-publishable-key',
      publicOrigin: 'http://127.0.0.1:5180',
      aiOrigin: 'http://127.0.0.1:9',
      ocrDataOrigin: 'http://127.0.0.1:9',
    }),
  },
  test: {
    include: ['web/**/*.test.ts', 'web/**/*.test.tsx'],
    exclude: ['web/dist/**', 'node_modules/**'],
    environment: 'node',
    testTimeout: 60000,
    pool: 'forks',
  },
});
