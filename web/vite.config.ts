/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  clearScreen: false,
  server: { port: 5173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Every asset is its own file: the shell serves files, the policy admits no data: scripts.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "safari16",
  },
  // DOM tests run many files at once: on a small or busy machine one case can take seconds.
  test: { testTimeout: 30_000, hookTimeout: 30_000 },
});
