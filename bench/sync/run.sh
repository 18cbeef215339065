#!/bin/sh
# Builds the core's side and runs the attachment download benchmark: a 250 MiB download through
# the page's code and the core's file commands, printing the peak memory of both.
set -e
cd "$(dirname "$0")/../.."
cmake --build build -j3 --target bridge_sink
cd web
npx vitest bench --run --root .. --config web/vite.config.ts bench/sync/attachmentDownload.bench.ts
