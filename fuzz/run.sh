#!/usr/bin/env bash
# Runs one fuzz target by hand, like a benchmark: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
# Builds the clang tree build-fuzz/ when needed, fuzzes from the committed corpus (new inputs
# go to build-fuzz/fuzz-work/TARGET, crashes to build-fuzz/fuzz-crashes/TARGET) and prints how
# long it ran and what it found. An input that crashed belongs in fuzz/corpus/TARGET once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]}
seconds=${2:?usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]}
shift 2
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DLF_FUZZ=ON -DLF_LAZY_LOAD=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build build-fuzz -j "${LF_FUZZ_JOBS:-2}" --target "fuzz_$target"
work=build-fuzz/fuzz-work/$target crashes=build-fuzz/fuzz-crashes/$target
mkdir -p "$work" "$crashes"
# The decoders' own leaks of a refused file are not what this looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
status=0
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=30 -print_final_stats=1 \
  -artifact_prefix="$crashes/" "$@" "$work" "fuzz/corpus/$target" || status=$?
echo "fuzz_$target ran $(( $(date +%s) - start )) s, exit $status; crashes: $(ls "$crashes" | wc -l) in $crashes"
exit $status
