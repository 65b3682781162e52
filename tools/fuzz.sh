#!/usr/bin/env bash
# tools/fuzz.sh TARGET MINUTES: runs one fuzz target under libFuzzer (clang, AddressSanitizer and
# UBSan) for MINUTES minutes, starting from the seeds its replay makes. TARGET is a replay's name
# (`tools/fuzz.sh --list` lists them). Every input that crashes the target is copied into
# fuzz-crashes/TARGET/ beside the replay's build file, where the replay that ./test.sh runs picks
# it up: mend the fault, then commit the input. JOBS=N fuzzes in N processes (default 1);
# FUZZ_BUILD=0 runs the fuzzer already built (several targets at once share one build folder);
# FUZZ_KEEP=DIR keeps the crashing inputs in DIR/TARGET instead of beside the replay;
# FUZZ_BUILD_DIR=DIR builds in DIR instead of build/fuzz (two people fuzzing in one tree).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
usage() { echo "usage: tools/fuzz.sh TARGET MINUTES | --list" >&2; }
list() { grep -rhoE 'suite_add_fuzz_replay\([a-z0-9_]+' --include=CMakeLists.txt . | sed 's/.*(//' | sort; }
if [ "${1:-}" = "--list" ]; then list; exit 0; fi
[ $# -eq 2 ] || { usage; exit 2; }
target=$1
minutes=$2
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -gt 0 ] || { echo "fuzz: MINUTES must be a whole number above 0" >&2; exit 2; }
list | grep -qx "$target" || { echo "fuzz: no fuzz replay is named '$target' (tools/fuzz.sh --list)" >&2; exit 2; }
tools/ensure-deps.sh
build=${FUZZ_BUILD_DIR:-build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  # The log sits beside the build folder, whose parent a fresh clone does not have yet.
  mkdir -p "$build"
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON \
    -DSUITE_SANITIZE=OFF -DSUITE_ONLY= > "$build.configure.log" 2>&1 ||
    { tail -n 30 "$build.configure.log" >&2; echo "fuzz: configuring $build failed" >&2; exit 1; }
fi
if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target "${target}_fuzzer" >&2
fi
[ -x "$build/bin/${target}_fuzzer" ] || { echo "fuzz: $build/bin/${target}_fuzzer is not built" >&2; exit 1; }
cmakelists=$(grep -rlE "suite_add_fuzz_replay\($target( |$)" --include=CMakeLists.txt . | head -n 1)
kept="$(dirname "$cmakelists")/fuzz-crashes/$target"
[ -n "${FUZZ_KEEP:-}" ] && kept="$FUZZ_KEEP/$target"
work="$build/runs/$target"
# The corpus carries over from run to run; crashes are this run's alone (earlier ones were kept).
rm -rf "$work/crashes"
mkdir -p "$work/corpus" "$work/seeds" "$work/crashes"
export LSAN_OPTIONS="suppressions=$top/platform/testsupport/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
(cd "$work" && FUZZ_WRITE_SEEDS="$PWD/seeds" "$top/$build/bin/${target}_fuzzer") >&2
jobs=${JOBS:-1}
log="$work/fuzz.log"
set +e
(cd "$work" && "$top/$build/bin/${target}_fuzzer" -max_total_time=$((minutes * 60)) -timeout=25 -rss_limit_mb=2048 \
   -max_len=1048576 -print_final_stats=1 -artifact_prefix="$PWD/crashes/" \
   $([ "$jobs" -gt 1 ] && echo "-fork=$jobs -ignore_crashes=1") corpus seeds) > "$log" 2>&1
status=$?
set -e
# One process prints its count in its final statistics; with -fork the parent prints none, and the
# count is the last "#N:" progress line.
runs=$({ grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" || true; } | awk '{s+=$2} END {print s+0}')
if [ "$runs" -eq 0 ]; then
  runs=$({ grep -oE '^#[0-9]+:' "$log" || true; } | tail -n 1 | tr -dc '0-9')
  runs=${runs:-0}
fi
found=$(find "$work/crashes" -type f | wc -l)
if [ "$found" -gt 0 ]; then
  mkdir -p "$kept"
  for f in "$work/crashes"/*; do cp "$f" "$kept/"; done
fi
echo "fuzz: $target: $minutes min, $runs inputs, $found crashing inputs (copied to $kept), log $log"
[ "$found" -eq 0 ] || exit 1
[ "$status" -eq 0 ] || { tail -n 40 "$log" >&2; exit "$status"; }
