#!/usr/bin/env bash
# refresh-phone-files.sh FROM TO: brings the phone's own files (icons, recogniser data, dictionaries)
# in TO up to date with FROM. A running program may have a file of TO mapped into its memory: a
# file is replaced only when its contents changed, and then by a new file renamed over the old
# one, never written in place, so a mapping of the old file stays whole.
set -euo pipefail
from=$1
to=$2
[ -d "$from" ] || exit 0
cd "$from"
find . -type d -print0 | while IFS= read -r -d '' d; do mkdir -p "$to/$d"; done
find . -type f -print0 | while IFS= read -r -d '' f; do
  dest="$to/${f#./}"
  if [ -f "$dest" ] && cmp -s "$f" "$dest"; then
    continue
  fi
  tmp=$(mktemp "$(dirname "$dest")/.refresh-XXXXXX")
  cp "$f" "$tmp"
  chmod --reference="$f" "$tmp"
  mv -f "$tmp" "$dest"
done
