#!/bin/sh
# Runs the UI's benchmarks with the UI's own Vitest: the naming benchmark prints the time of one
# pass over 10,000 locations (the mean column, in ms) beside the 100 ms goal; the chat-text one
# prints every hostile 100 KB message shape and the worst beside the 50 ms goal, in Node and then
# in the page's own engine, JavaScriptCore, through its shell jsc (Debian's
# libjavascriptcoregtk-4.0-bin: the same engine release as the window's 4.1 library).
set -e
cd "$(dirname "$0")/../../web"
npx vitest bench --run --root .. --config web/vite.config.ts bench/web/naming.bench.ts bench/web/chatText.bench.ts bench/web/pageText.bench.ts
if ! command -v jsc >/dev/null; then
  echo "jsc is not installed (apt-get install libjavascriptcoregtk-4.0-bin): the chat-text readers ran in Node only"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
OUT="$out" node --input-type=module -e '
import { build } from "vite";
await build({
  configFile: false, logLevel: "warn", root: "..", define: { "process.env.NODE_ENV": "\"production\"" },
  build: { outDir: process.env.OUT, emptyOutDir: false, minify: false, target: "safari16",
           lib: { entry: "bench/web/chatText.jsc.ts", formats: ["iife"], name: "chatBench", fileName: () => "chat.js" } },
});'
engine="JavaScriptCore $(dpkg-query -W -f '${Version}' libjavascriptcoregtk-4.0-18 2>/dev/null || echo '') (jsc)"
jsc "$out/chat.js" -- "$engine" "$(cut -d' ' -f1-3 /proc/loadavg)"
