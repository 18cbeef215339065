// A test's own time bound on this machine: `ms` times the larger of LF_TEST_TIME_SCALE (which
// vite.config.ts hands every test file) and the factor of the load as the bound is taken: a load
// that rises mid-run, other runs on the machine, stretches the files that start after it.
import { inject } from "vitest";

declare module "vitest" {
  export interface ProvidedContext {
    timeScale: number;
  }
}

interface Os {
  loadavg(): number[];
  availableParallelism(): number;
}
const os = (globalThis as { process?: { getBuiltinModule?(id: string): unknown } }).process?.getBuiltinModule?.("node:os") as Os | undefined;

// scripts/test's factor: twice the load per core, rounded up, once the load is above the cores
export function loadFactor(load: number, cores: number): number {
  return load > cores ? Math.ceil((2 * load) / cores) : 1;
}

export const timeFactor = (): number => Math.max(inject("timeScale") ?? 1, os ? loadFactor(os.loadavg()[0], os.availableParallelism()) : 1);

export const scaled = (ms: number): number => ms * timeFactor();
