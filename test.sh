#!/usr/bin/env bash
# ./test.sh [--release] [CTEST ARGS...]: installs what is missing, builds the Debug build with
# AddressSanitizer and UBSan (or, with --release, the Release build that ./run.sh uses) and runs
# every test with CTest. JOBS=N limits the build to N parallel jobs and the tests to N+2
# (TEST_JOBS=N sets the tests' number alone).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
tools/ensure-deps.sh
jobs=${JOBS:-$(nproc)}
if [ "${1:-}" = "--release" ]; then
  shift
  build=build/release
  config=(-DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF)
else
  build=build/debug
  config=(-DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON)
fi
# CI treats every warning of the sanitizer build as an error; a developer's build only shows
# them. (GCC 12's optimiser reports false array bounds inside the standard library at -O2.)
werror=OFF
[ "${CI:-}" = "true" ] && [ "$build" = build/debug ] && werror=ON
# Each step says how long it took, so a slow CI run shows where its time went.
step=$SECONDS
cmake -S . -B "$build" -G Ninja "${config[@]}" -DSUITE_WERROR=$werror -DSUITE_ONLY= >/dev/null
echo "test.sh: $build configured in $((SECONDS - step)) s"
step=$SECONDS
cmake --build "$build" -j "$jobs"
echo "test.sh: $build built in $((SECONDS - step)) s"
cd "$build"
# A failing test program prints only its failing cases, so what CI keeps of the log shows them
# rather than thousands of passing lines (GTEST_BRIEF=0 prints everything).
export GTEST_BRIEF=${GTEST_BRIEF:-1}
# Most test programs spend their time waiting on peers, timers and screens rather than computing
# (the sanitizer run's test programs use less than half the processor time of their summed run times),
# so a few more run at once than there are jobs; on two cores that halves the test step.
# TEST_JOBS=N sets the number outright.
test_jobs=${TEST_JOBS:-$((jobs + 2))}
step=$SECONDS
status=0
ctest --output-on-failure -j "$test_jobs" "$@" || status=$?
echo "test.sh: $build tested in $((SECONDS - step)) s"
exit $status
