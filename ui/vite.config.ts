// Build of the single-page application into dist/ (copied to dist_ui beside
// the programs by the C++ build) and the unit-test run.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';

const version = (JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }).version;

export default defineConfig({
  plugins: [react()],
  base: './',
  // The Hangul font the PDF reports embed; its chunk loads only when a PDF is made.
  resolve: { alias: [{ find: /^hangul-font\.ttf/, replacement: '/usr/share/fonts/truetype/nanum/NanumGothic.ttf' }] },
  // The page's version, compared with the server's on the health route.
  define: { __OMBREL_UI_VERSION__: JSON.stringify(version) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // No inline module-preload shim: the entry page allows scripts from itself only.
    modulePreload: { polyfill: false },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
