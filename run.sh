#!/usr/bin/env bash
# ./run.sh [PROGRAM] [ARGS...]: installs what is missing, builds the Release build and runs one
# program of the suite (docviewer by default) with the phone's environment under ./run-data.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
tools/ensure-deps.sh
build=build/release
mkdir -p "$build"
# Quiet when all is well; the log's tail when the configure or the build fails.
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF -DSUITE_ONLY= &&
       cmake --build "$build" -j "$(nproc)"; } > "$build/run-build.log" 2>&1; then
  tail -n 40 "$build/run-build.log" >&2
  echo "run.sh: the build failed; the whole log is $build/run-build.log" >&2
  exit 1
fi

programs=(docviewer mailclient nerelserver browserlauncher zovplayer soundmanager servicedesk carrierportal alarmapp)
prog=${1:-docviewer}
[ $# -gt 0 ] && shift
if [ ! -x "$build/bin/$prog" ] || [[ ! " ${programs[*]} " == *" $prog "* ]]; then
  echo "run.sh: no program '$prog' in this build." >&2
  have=()
  for p in "${programs[@]}"; do [ -x "$build/bin/$p" ] && have+=("$p"); done
  if [ ${#have[@]} -gt 0 ]; then echo "Programs that exist: ${have[*]}" >&2; else echo "No program of the suite exists yet." >&2; fi
  exit 1
fi

eval "$("$build/bin/phone-env" "$top/run-data")"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/bin/$prog" "$@"
