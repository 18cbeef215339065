#!/bin/sh
# Runs the UI's benchmarks with the UI's own Vitest: the naming benchmark prints the time of one
# pass over 10,000 locations (the mean column, in ms) beside the 100 ms goal; the chat-text one
# prints every hostile 100 KB message shape and the worst beside the 50 ms goal.
set -e
cd "$(dirname "$0")/../../web"
npx vitest bench --run --root .. --config web/vite.config.ts bench/web/naming.bench.ts bench/web/chatText.bench.ts
