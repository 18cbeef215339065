#!/usr/bin/env bash
# The Node version gate of scripts/setup: a node older than the lock file's engines gets the
# project's own Node first on PATH, a fitting one is kept, and the UI builds with the chosen one.
# Usage: node_gate_test.sh <cache folder for a Node this test installs>
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${1:?cache folder}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$root/scripts/node.sh"

# 1. The version rule: the intersection of the engine ranges in web/package-lock.json.
while read -r version want; do
  got=no
  lf_node_fits "$version" && got=yes
  [ "$got" = "$want" ] || fail "lf_node_fits $version: $got, want $want"
done <<'CASES'
v18.20.4 no
v18.19.0 no
v20.18.3 no
v20.19.0 yes
v20.20.2 yes
v21.7.3 no
v22.12.0 no
v22.13.0 yes
v23.11.0 no
v24.0.0 yes
v26.1.0 yes
v2x.1.0 no
garbage no
CASES

# A stub `node` that reports the given version and otherwise runs a real node, so that npm
# (which runs on whatever node is first on PATH) still works, as it does on Debian's 18.x.
real_node="$(command -v node)"
stub() {
  mkdir -p "$tmp/$1"
  printf '#!/bin/sh\n[ "$1" = --version ] && { echo %s; exit 0; }\nexec %s "$@"\n' "$1" "$real_node" > "$tmp/$1/node"
  chmod +x "$tmp/$1/node"
}

# 2. A fitting system node is kept and nothing is installed.
stub v22.13.0
out="$(PATH="$tmp/v22.13.0:$PATH" LF_NODE_DIR="$tmp/unused" bash -c \
  'source "$0/scripts/node.sh"; lf_ensure_node; echo "chosen $(command -v node)"' "$root")"
echo "$out"
grep -qx "Node v22.13.0 ($tmp/v22.13.0/node)" <<<"$out" || fail "a fitting node was not kept"
[ ! -e "$tmp/unused" ] || fail "a Node was installed although the system's fits"

# 3. An old node: the gate installs (or reuses) the project's Node and puts it first on PATH.
# An install the project already has keeps this offline; else one is installed once into the cache.
node_dir="$cache"
if [ -x "$root/.tools/node/bin/node" ]; then node_dir="$root/.tools/node"; fi
stub v18.20.4
out="$(PATH="$tmp/v18.20.4:$PATH" LF_NODE_DIR="$node_dir" bash -c \
  'source "$0/scripts/node.sh"; lf_ensure_node; echo "chosen $(command -v node) $(node --version)"' "$root")"
echo "$out"
version="$("$node_dir/bin/node" --version)"
lf_node_fits "$version" || fail "the project's Node $version does not fit"
grep -qx "Node $version ($node_dir/bin/node)" <<<"$out" || fail "setup did not print the chosen Node"
grep -qx "chosen $node_dir/bin/node $version" <<<"$out" || fail "the project's Node is not first on PATH"

# 3b. The project's Node folder already on PATH (as scripts/test leaves it), but behind the old
# node: it is moved to the front, not taken as chosen already.
out="$(PATH="$tmp/v18.20.4:$node_dir/bin:$PATH" LF_NODE_DIR="$node_dir" bash -c \
  'source "$0/scripts/node.sh"; lf_ensure_node; echo "chosen $(command -v node) $(node --version)"' "$root")"
echo "$out"
grep -qx "Node $version ($node_dir/bin/node)" <<<"$out" || fail "setup did not print the chosen Node (folder already on PATH)"
grep -qx "chosen $node_dir/bin/node $version" <<<"$out" || fail "the project's Node is not first on PATH (folder already on PATH)"

# 4. The build's wrapper finds the same Node, and the UI builds with it.
for path in "$tmp/v18.20.4:$PATH" "$tmp/v18.20.4:$node_dir/bin:$PATH"; do
  got="$(PATH="$path" LF_NODE_DIR="$node_dir" "$root/scripts/with-node" node --version)"
  [ "$got" = "$version" ] || fail "scripts/with-node runs node $got, want $version (PATH $path)"
done
(cd "$root/web" && PATH="$tmp/v18.20.4:$PATH" LF_NODE_DIR="$node_dir" "$root/scripts/with-node" \
  npm run build --silent -- --outDir "$tmp/dist" --emptyOutDir --logLevel warn)
[ -s "$tmp/dist/index.html" ] || fail "the UI build wrote no index.html"
echo "the UI built with Node $version"
