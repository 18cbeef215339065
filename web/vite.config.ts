/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The machine's time factor (LF_TEST_TIME_SCALE, default 1; scripts/test raises it on a busy machine).
const scaleText = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env.LF_TEST_TIME_SCALE?.trim() ?? "";
const scaleValue = scaleText === "" ? 1 : Number(scaleText);
if (!Number.isFinite(scaleValue)) throw new Error(`LF_TEST_TIME_SCALE must be a number, not '${scaleText}'`);
const timeScale = Math.max(1, scaleValue);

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
    // The engine decodes a script into two-byte characters as soon as one character lies outside
    // Latin-1 (2.5 MB held for the 1.3 MB file); an ASCII script takes a byte a character.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  // DOM tests run many files at once: on a small or busy machine one case can take seconds.
  // Each test file runs in a worker thread, not a process of its own: the per-file start (node, the
  // DOM, the imports) cost more CPU than the tests themselves, which two cores pay in full.
  // The bound set here is the run's; src/test/loadBound.ts takes each file's again as it starts.
  test: { pool: "threads", testTimeout: 30_000 * timeScale, hookTimeout: 30_000 * timeScale, provide: { timeScale }, setupFiles: ["src/test/loadBound.ts"] },
});
