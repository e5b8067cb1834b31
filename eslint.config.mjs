// The linter of the pages' scripts and of their tests: the recommended rules, every name declared
// where it is used, and one way of writing a function (a declaration when it has a name, an arrow
// where it is passed along).
import js from '@eslint/js';
import globals from 'globals';

const dialect = {
  'no-undef': 'error',
  'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
  'func-style': ['error', 'declaration'],
  'prefer-arrow-callback': 'error',
  'prefer-const': 'error',
};

export default [
  { ignores: ['build*/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    files: ['web/core/**/*.js'],
    languageOptions: {
      sourceType: 'module',
      ecmaVersion: 2022,
      globals: { ...globals.browser, BUILD: 'readonly' },
    },
    rules: dialect,
  },
  {
    // The window's modules read the page's Core, Base and TOKEN (web/base.js) as they are.
    files: ['web/window/**/*.js'],
    languageOptions: {
      sourceType: 'module',
      ecmaVersion: 2022,
      globals: { ...globals.browser, Base: 'readonly', Core: 'readonly', TOKEN: 'readonly' },
    },
    rules: dialect,
  },
  {
    files: ['web/base.js'],
    languageOptions: { sourceType: 'script', ecmaVersion: 2022, globals: { ...globals.browser } },
    rules: dialect,
  },
  {
    // What a test runs in the page (page.evaluate) reads the page's globals.
    files: ['tests/web/**/*.js'],
    languageOptions: {
      sourceType: 'commonjs',
      ecmaVersion: 2024,
      globals: {
        ...globals.node,
        ...globals.browser,
        Base: 'readonly',
        Core: 'readonly',
        TOKEN: 'writable',
      },
    },
    // A test that ignores a failure says so with an empty catch.
    rules: { ...dialect, 'no-empty': ['error', { allowEmptyCatch: true }] },
  },
  {
    files: ['tests/web/**/*.mjs'],
    languageOptions: { sourceType: 'module', ecmaVersion: 2024, globals: { ...globals.node } },
    rules: dialect,
  },
];
