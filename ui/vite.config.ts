/// <reference types="vitest/config" />
import { fileURLToPath, URL } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  // The development server is the page's origin while working on the UI alone; the
  // content security policy's development form admits exactly this port.
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    // Everything becomes its own asset: the policy admits no inline script, and fonts or
    // images inlined as data URLs would only bloat the stylesheet and the scripts.
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  // Workers as ES modules, so that what they import on demand (the highlighting grammars)
  // stays in chunks of its own instead of being inlined into one script.
  worker: { format: "es" },
  test: {
    environment: "happy-dom",
    // The theme's stylesheet is real text for the tests that read its colours (`?raw`);
    // every other stylesheet stays an empty stub.
    css: { include: [/\/src\/index\.css/] },
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
    // The runner's limit before it calls a test hung, not a speed check: colouring a large diff
    // or rendering a panel takes a few seconds on a machine the other builds keep busy.
    testTimeout: 30_000,
  },
});
