// Each test file's bound, taken as its cases are collected, just before they run.
import { vi } from "vitest";
import { scaled } from "./timeScale";

export const CASE_MS = 30_000;
export const fileBound = scaled(CASE_MS);

vi.setConfig({ testTimeout: fileBound, hookTimeout: fileBound });
