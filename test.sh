#!/usr/bin/env bash
# Installs what is missing, builds the Debug build with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
tools/ensure-deps.sh
build=build/debug
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_ONLY= >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
