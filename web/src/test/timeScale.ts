// A test's own time bound on this machine: `ms` times LF_TEST_TIME_SCALE, the factor the window
// runs use too, which vite.config.ts hands every test file.
import { inject } from "vitest";

declare module "vitest" {
  export interface ProvidedContext {
    timeScale: number;
  }
}

export const scaled = (ms: number): number => ms * (inject("timeScale") ?? 1);
