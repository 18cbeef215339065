#!/bin/sh
# Runs the UI's naming benchmark with the UI's own Vitest; prints the time of one pass over
# 10,000 locations (the mean column, in ms) beside the 100 ms goal.
set -e
cd "$(dirname "$0")/../../web"
npx vitest bench --run --root .. bench/web/naming.bench.ts
