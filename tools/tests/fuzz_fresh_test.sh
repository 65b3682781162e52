#!/usr/bin/env bash
# fuzz_fresh_test.sh SOURCE: tools/fuzz.sh configures its build folder where no folder above it
# exists yet, as in a fresh clone, and then reports only that the fuzzer is not built (FUZZ_BUILD=0
# keeps the test from compiling it).
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-fresh-XXXXXX")
trap 'rm -rf "$work"' EXIT
target=$(bash "$src/tools/fuzz.sh" --list | head -n 1)
status=0
FUZZ_BUILD=0 FUZZ_BUILD_DIR="$work/fresh/build/fuzz" bash "$src/tools/fuzz.sh" "$target" 1 \
  > "$work/out.log" 2>&1 || status=$?
cat "$work/out.log"
if [ ! -f "$work/fresh/build/fuzz/build.ninja" ]; then
  echo "FAIL: tools/fuzz.sh did not configure a build folder whose parent did not exist" >&2
  exit 1
fi
if [ "$status" -ne 1 ] || ! grep -q "is not built" "$work/out.log"; then
  echo "FAIL: expected the 'is not built' refusal (status 1), got status $status" >&2
  exit 1
fi
