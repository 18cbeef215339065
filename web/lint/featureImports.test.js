// The import rule of eslint.config.js, run through ESLint itself on small probe files placed (by
// name only) in the real src/ folders, so the imports resolve against the real modules.
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { ESLint } from "eslint";
import { beforeAll, describe, expect, it } from "vitest";
import { featureFolders } from "../eslint.config.js";

const web = fileURLToPath(new URL("..", import.meta.url));
let eslint;

beforeAll(() => {
  // The loop rule reads the files it follows from disk, and the probes are not there.
  eslint = new ESLint({ cwd: web, overrideConfig: { rules: { "lumenfold/import-loop": "off" } } });
});

async function ruleHits(file, code) {
  const [result] = await eslint.lintText(code, { filePath: `${web}src/${file}` });
  return result.messages.map((m) => m.ruleId ?? m.message);
}

describe("the feature import rule", () => {
  it("knows every tab folder as a feature", () => {
    expect(featureFolders).toEqual(expect.arrayContaining(["calendar", "console", "files", "folders", "settings", "stats", "sync", "upload"]));
    expect(featureFolders).not.toEqual(expect.arrayContaining(["frame"]));
    expect(featureFolders).not.toEqual(expect.arrayContaining(["shared"]));
  });

  it.each([
    ["a feature importing another feature", "calendar/probe.ts", 'import { openLiveSocket } from "../sync/liveSocket";\nopenLiveSocket;'],
    ["the other way round", "sync/probe.ts", 'import { isAuthError } from "../calendar/googleAccount";\nisAuthError;'],
    ["only a type of another feature", "stats/probe.ts", 'import type { UploadAnswers } from "../calendar/uploadStatuses";\nexport type A = UploadAnswers;'],
    ["a re-export of another feature", "upload/probe.ts", 'export { logoutEverywhere } from "../sync/logout";'],
    ["a feature importing the frame", "settings/probe.tsx", 'import { tabForOfflineMode } from "../frame/navigation";\ntabForOfflineMode;'],
    ["a feature importing the root", "files/probe.ts", 'import App from "../App";\nApp;'],
    ["shared importing a feature", "shared/probe.ts", 'import { uploadSession } from "../upload/uploadSession";\nuploadSession;'],
    ["shared importing the frame", "shared/probe.ts", 'import { badgeText } from "../frame/navigation";\nbadgeText;'],
  ])("refuses %s", async (_, file, code) => {
    expect(await ruleHits(file, code)).toEqual(["import/no-restricted-paths"]);
  }, 60_000);

  it.each([
    ["a feature importing its own folder", "calendar/probe.ts", 'import { isAuthError } from "./googleAccount";\nisAuthError;'],
    ["a feature importing shared", "sync/probe.ts", 'import { invoke } from "../shared/bridge";\nimport { notifyLogout } from "../shared/notifyService";\ninvoke; notifyLogout;'],
    ["a feature's test importing the test helpers", "console/probe.test.tsx", 'import { mount } from "../test/render";\nmount;'],
    ["the frame composing features", "frame/probe.tsx", 'import CalendarTab from "../calendar/CalendarTab";\nimport { SyncCache } from "../sync/syncCache";\nCalendarTab; SyncCache;'],
    ["the root composing features", "probe.tsx", 'import SyncTab from "./sync/SyncTab";\nSyncTab;'],
    ["packages", "upload/probe.ts", 'import { useState } from "react";\nuseState;'],
  ])("allows %s", async (_, file, code) => {
    expect(await ruleHits(file, code)).toEqual([]);
  }, 60_000);

  // An import the resolver cannot follow would pass the rule unseen, so it is an error of its own.
  it("refuses a relative import that resolves to nothing", async () => {
    expect(await ruleHits("calendar/probe.ts", 'import { x } from "../sync/noSuchModule";\nx;')).toEqual(["import/no-unresolved"]);
  }, 60_000);

  // Probe modules written to disk, each file's imports; the rule's hits on every file, by name.
  async function loopHits(files) {
    const dir = `${web}src/shared/cycleprobe-${process.pid}`;
    mkdirSync(dir);
    try {
      for (const [name, code] of Object.entries(files)) writeFileSync(`${dir}/${name}`, code);
      const results = await new ESLint({ cwd: web }).lintFiles(Object.keys(files).map((n) => `${dir}/${n}`));
      return Object.fromEntries(results.map((r) => [r.filePath.slice(dir.length + 1), r.messages.map((m) => m.ruleId)]));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  it("refuses two modules that import each other", async () => {
    expect(await loopHits({
      "a.ts": 'import { b } from "./b";\nexport const a = () => b;\n',
      "b.ts": 'import { a } from "./a";\nexport const b = () => a;\n',
    })).toEqual({ "a.ts": ["lumenfold/import-loop"], "b.ts": ["lumenfold/import-loop"] });
  }, 60_000);

  it.each([
    ["a type imported one way, a function the other", {
      "a.ts": 'import type { B } from "./b";\nexport const a = (x: B) => x;\n',
      "b.ts": 'import { a } from "./a";\nexport type B = number;\nexport const b = a;\n',
    }, ["a.ts", "b.ts"]],
    ["types only, round three modules through a re-export", {
      "a.ts": 'import type { B } from "./b";\nexport type A = B[];\n',
      "b.ts": 'export type { C as B } from "./c";\n',
      "c.ts": 'import { type A } from "./a";\nexport type C = { list?: A };\n',
      "d.ts": 'import type { A } from "./a";\nexport type D = A;\n',
    }, ["a.ts", "b.ts", "c.ts"]],
  ])("refuses a loop of %s", async (_, files, looped) => {
    const hits = await loopHits(files);
    for (const [name, ids] of Object.entries(hits)) expect(ids, name).toEqual(looped.includes(name) ? ["lumenfold/import-loop"] : []);
  }, 60_000);

  it("allows shared types in a module of their own", async () => {
    expect(await loopHits({
      "types.ts": "export type T = { id: string };\n",
      "api.ts": 'import type { T } from "./types";\nexport const load = (): T[] => [];\n',
      "cache.ts": 'import { load } from "./api";\nimport type { T } from "./types";\nexport const all = (): T[] => load();\n',
    })).toEqual({ "types.ts": [], "api.ts": [], "cache.ts": [] });
  }, 60_000);
});
