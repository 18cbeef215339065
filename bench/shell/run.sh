#!/bin/sh
# Builds and runs the stream server benchmark against nginx on a 1 GiB file (made once in
# $TMPDIR). Needs nginx: apt-get install nginx-light
#   bench/shell/run.sh [rounds]
set -e
cd "$(dirname "$0")/../.."
command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"
command -v nginx >/dev/null || { echo "nginx is missing: apt-get install nginx-light" >&2; exit 1; }
cmake --build build -j3 --target stream_bench
file="${TMPDIR:-/tmp}/lumenfold-bench/clip-1g.mp4"
mkdir -p "$(dirname "$file")"
chmod 755 "$(dirname "$file")"
[ -s "$file" ] || head -c 1073741824 /dev/urandom > "$file"
chmod 644 "$file"
build/stream_bench "$file" "$@"
