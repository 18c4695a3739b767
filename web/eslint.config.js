import js from '@eslint/js';
import importX from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// Feature folders; each may use shared code but never another feature or the app layer.
const FEATURES = ['tasks', 'assistant', 'pomodoro', 'calendar', 'settings', 'admin'];
const SHARED = ['./components', './lib'];

const importDirection = [
  ...SHARED.map((target) => ({
    target,
    from: ['./app', ...FEATURES.map((f) => `./${f}`)],
    message: 'Shared code must not depend on the app layer or on a feature.',
  })),
  ...FEATURES.map((feature) => ({
    target: `./${feature}`,
    from: ['./app', ...FEATURES.filter((f) => f !== feature).map((f) => `./${f}`)],
    message: 'A feature may import only shared code (components, lib) and itself.',
  })),
];

export default tseslint.config(
  { ignores: ['dist', 'node_modules', 'test-results'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks },
    settings: { 'import-x/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'import-x/no-restricted-paths': ['error', { zones: importDirection }],
      'import-x/no-cycle': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // Every change to tasks, lists and reminders is kept and queued by the offline layer first.
    files: ['**/*.{ts,tsx}'],
    ignores: ['lib/offline/**', 'lib/api/**'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/api/taskApi', '**/api/taskListApi'],
              allowTypeImports: true,
              message: 'Reach the task service through lib/offline/taskWrites (taskWrites, taskReads).',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['scripts/**/*.mjs', 'e2e/**/*.ts', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['public/sw-push.js'],
    languageOptions: { globals: globals.serviceworker, sourceType: 'script' },
  },
);
