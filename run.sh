#!/usr/bin/env bash
# ./run.sh [PROGRAM] [ARGS...]: installs what is missing, builds the Release build of PROGRAM and
# what it loads, and runs it with the phone's environment under ./run-data (docviewer when no
# program is named). JOBS=N limits the build to N parallel jobs.
set -euo pipefail
# A relative document path is the user's: the program starts in the folder run.sh was called from.
here=$(pwd)
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"

programs=(docviewer mailclient nerelserver rondel-fetch browserlauncher zovplayer soundmanager servicedesk carrierportal alarmapp imhost mediashelf-host pixedit)
usage() {
  echo "usage: ./run.sh [PROGRAM] [ARGS...]" >&2
  echo "PROGRAM is one of: ${programs[*]} (docviewer when none is named)." >&2
}
prog=${1:-docviewer}
[ $# -gt 0 ] && shift
case "$prog" in
  -h|--help) usage; exit 0 ;;
esac
if [[ ! " ${programs[*]} " == *" $prog "* ]]; then
  echo "run.sh: unknown program '$prog'." >&2
  usage
  exit 2
fi

tools/ensure-deps.sh
build=build/release
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"
# The configured build is reused; CMake runs again by itself when a build file changed.
if [ ! -f "$build/build.ninja" ]; then
  if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_SANITIZE=OFF -DSUITE_ONLY= \
       > "$build/run-configure.log" 2>&1; then
    tail -n 40 "$build/run-configure.log" >&2
    echo "run.sh: configuring the build failed; the whole log is $build/run-configure.log" >&2
    exit 1
  fi
fi
# A folder configured by an older version of the suite is brought up to date before its targets
# are looked up, or a target added since (a program's "-data") would be missed on this run.
if ! ninja -C "$build" build.ninja > "$build/run-configure.log" 2>&1; then
  tail -n 40 "$build/run-configure.log" >&2
  echo "run.sh: configuring the build failed; the whole log is $build/run-configure.log" >&2
  exit 1
fi
if ! ninja -C "$build" -t query "$prog" > /dev/null 2>&1; then
  echo "run.sh: '$prog' is not built by this version of the suite yet." >&2
  have=()
  for p in "${programs[@]}"; do ninja -C "$build" -t query "$p" > /dev/null 2>&1 && have+=("$p"); done
  if [ ${#have[@]} -gt 0 ]; then echo "Programs that exist: ${have[*]}" >&2; fi
  exit 1
fi
# Only the program, the environment helper and, where the program has one, its "-data" target
# (fonts, translations, pictures and the sample files it loads at run time).
targets=("$prog" phone-env)
ninja -C "$build" -t query "$prog-data" > /dev/null 2>&1 && targets+=("$prog-data")
echo "run.sh: building ${targets[*]} (Release, $jobs jobs)..." >&2
if ! cmake --build "$build" -j "$jobs" --target "${targets[@]}" 2>&1 | tee "$build/run-build.log" >&2; then
  echo "run.sh: the build failed; the whole log is $build/run-build.log" >&2
  exit 1
fi

eval "$("$build/bin/phone-env" "$top/run-data")"
# The phone's own files the programs name (icons, ...) are refreshed at each start; the sample
# files of the program (made by its "-data" target in share/samples/PROGRAM) are copied only
# where missing, so nothing the user changed or saved in run-data/ is ever overwritten.
tools/refresh-phone-files.sh "$build/share/phone" "$top/run-data"
if [ -d "$build/share/samples/$prog" ]; then
  (cd "$build/share/samples/$prog" && find . -type f) | while IFS= read -r f; do
    if [ ! -e "$top/run-data/$f" ]; then
      mkdir -p "$(dirname "$top/run-data/$f")"
      cp "$build/share/samples/$prog/$f" "$top/run-data/$f"
      echo "run.sh: sample file run-data/${f#./}" >&2
    fi
  done
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
cd "$here"
exec "$top/$build/bin/$prog" "$@"
