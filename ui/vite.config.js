import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const here = path.dirname(fileURLToPath(import.meta.url));
// The artwork (background picture, page icon) is drawn at build time into this folder; it is never committed.
const artwork = process.env.LAUNCHER_ARTWORK_DIR ?? path.join(here, 'generated');

export default defineConfig({
  plugins: [react()],
  base: '/',
  publicDir: path.join(artwork, 'public'),
  resolve: {
    alias: { '@artwork': artwork },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One module and no preload polyfill: the page is served from memory, not over a network.
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{js,jsx}'],
    // The first render of the whole page in jsdom takes seconds on a loaded machine; no test waits on purpose.
    testTimeout: 20000,
    // Tests need no drawn artwork: the picture's URL is all a component sees of it.
    alias: [{ find: /^@artwork\/window_bg\.png$/, replacement: path.join(here, 'test/window_bg.stub.js') }],
  },
});
