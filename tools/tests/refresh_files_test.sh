#!/usr/bin/env bash
# refresh_files_test.sh SOURCE: tools/refresh-phone-files.sh leaves an unchanged file alone (same
# inode), replaces a changed one by a new file (a new inode), adds missing files and folders, and a
# process that has the old file mapped keeps reading its old contents whole.
set -euo pipefail
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/refresh-XXXXXX")
trap 'kill "${reader:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/from/usr/res" "$work/to/usr/res"
head -c 1048576 /dev/zero | tr '\0' 'a' > "$work/from/usr/res/big.dat"
cp "$work/from/usr/res/big.dat" "$work/to/usr/res/big.dat"
echo same > "$work/from/usr/res/same.txt"
cp "$work/from/usr/res/same.txt" "$work/to/usr/res/same.txt"
mkdir -p "$work/from/usr/new"
echo new > "$work/from/usr/new/file.txt"
fail() { echo "FAIL: $*" >&2; exit 1; }
same_inode=$(stat -c %i "$work/to/usr/res/same.txt")
big_inode=$(stat -c %i "$work/to/usr/res/big.dat")
# A reader maps the old file, says it is ready, and after the refresh checks every byte.
python3 - "$work/to/usr/res/big.dat" "$work/ready" "$work/go" "$work/result" <<'PY' &
import mmap, os, sys, time
path, ready, go, result = sys.argv[1:]
with open(path, 'rb') as f:
    m = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
open(ready, 'w').close()
deadline = time.time() + 120
while not os.path.exists(go) and time.time() < deadline:
    time.sleep(0.05)
ok = m[:] == b'a' * 1048576
open(result, 'w').write('whole' if ok else 'changed')
PY
reader=$!
for _ in $(seq 1200); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || fail "the reader never mapped the file"
head -c 1048576 /dev/zero | tr '\0' 'b' > "$work/from/usr/res/big.dat"
bash "$src/tools/refresh-phone-files.sh" "$work/from" "$work/to"
touch "$work/go"
wait "$reader"
[ "$(cat "$work/result")" = whole ] || fail "a mapped file was changed in place"
[ "$(stat -c %i "$work/to/usr/res/same.txt")" = "$same_inode" ] || fail "an unchanged file was replaced"
[ "$(stat -c %i "$work/to/usr/res/big.dat")" != "$big_inode" ] || fail "a changed file was written in place"
cmp -s "$work/from/usr/res/big.dat" "$work/to/usr/res/big.dat" || fail "the changed file was not brought up to date"
[ "$(cat "$work/to/usr/new/file.txt")" = new ] || fail "a missing file was not added"
[ -z "$(find "$work/to" -name '.refresh-*')" ] || fail "a temporary file was left behind"
echo "refresh-phone-files: unchanged kept, changed renamed over, mapping whole"
