#!/usr/bin/env bash
# run_steps_test.sh SOURCE PROGRAM: on a fresh build folder of the whole tree, the steps that
# "./run.sh PROGRAM" builds (the program, phone-env and the program's "-data" target, as run.sh
# chooses them) are fewer than a quarter of the steps of the full build that ./test.sh makes.
# The steps are counted, not timed: "ninja -t commands" lists every command a fresh build of the
# targets runs ("ninja -n" stops at the check of the folders' file lists, which a dry run cannot
# settle).
set -euo pipefail
src=$1
prog=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/run-steps-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF -DSUITE_ONLY= > "$work/configure.log" 2>&1 ||
  { tail -n 30 "$work/configure.log"; exit 1; }
steps() { ninja -C "$work" -t commands "$@" | wc -l; }
targets=("$prog" phone-env)
ninja -C "$work" -t query "$prog-data" > /dev/null 2>&1 && targets+=("$prog-data")
run=$(steps "${targets[@]}")
all=$(steps)
echo "./run.sh $prog builds $run of $all steps (${targets[*]})"
if [ -z "$run" ] || [ -z "$all" ] || [ $((run * 4)) -ge "$all" ]; then
  echo "FAIL: ./run.sh $prog must build fewer than a quarter of the full build's steps" >&2
  exit 1
fi
