// Build of the single-page application into dist/ (copied to dist_ui beside
// the programs by the C++ build) and the unit-test run.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import type { Plugin } from 'vite';

const version = (JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string }).version;

/**
 * "/.ui-build-hash": 40 hex digits without a line end naming this build of
 * the user interface, the SHA-1 over every file's path and bytes in path
 * order, so the same sources give the same hash.
 */
function buildHash(): Plugin {
  let outDir = 'dist';
  return {
    name: 'ombrel-build-hash',
    apply: 'build',
    configResolved: (c) => {
      outDir = resolve(c.root, c.build.outDir);
    },
    closeBundle: () => {
      const files = readdirSync(outDir, { recursive: true, withFileTypes: true })
        .filter((d) => d.isFile() && d.name !== '.ui-build-hash')
        .map((d) => join(d.parentPath, d.name))
        .sort();
      const h = createHash('sha1');
      for (const f of files) h.update(relative(outDir, f)).update('\0').update(readFileSync(f));
      writeFileSync(join(outDir, '.ui-build-hash'), h.digest('hex'));
    },
  };
}

export default defineConfig({
  plugins: [react(), buildHash()],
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
