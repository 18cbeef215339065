#!/bin/sh
# Builds and runs the stream server benchmark on a 1 GiB file (made once in $TMPDIR).
set -e
cd "$(dirname "$0")/../.."
cmake --build build -j3 --target stream_bench
file="${TMPDIR:-/tmp}/lumenfold-bench/clip-1g.mp4"
mkdir -p "$(dirname "$file")"
[ -s "$file" ] || head -c 1073741824 /dev/urandom > "$file"
build/stream_bench "$file"
