// Lint of the application (web/): the recommended JavaScript and TypeScript rules, and the two
// React hook rules (hooks called unconditionally, effect dependencies complete). scripts/test runs
// it as the layer "lint"; any report fails it. The React Compiler rules of the hooks plugin are not
// enabled: the application is not compiled with the React Compiler.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['web/dist/**', 'web/dist-test/**', 'web/dist-meta/**', 'web/dist-test-meta/**'] },
  {
    files: ['web/**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // Unused names are the type checker's (noUnusedLocals, noUnusedParameters); "_" marks one kept on purpose.
      // The tree's idiom `catch { value = null; }` says in place that a failure counts as none.
      'no-useless-assignment': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
);
