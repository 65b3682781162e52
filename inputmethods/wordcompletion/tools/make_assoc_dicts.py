#!/usr/bin/env python3
"""Builds the association dictionaries "gb.dict" (simplified) and "big5.dict" (traditional) from
the two-character words of rime-data-luna-pinyin (Debian package, LGPL-3 per its copyright file):
the characters that follow each first character, in the order the word list gives them. Simplified
forms come through Unihan's kSimplifiedVariant (unicode-data, Unicode licence); a dictionary keeps
only words whose two characters are in its character set (kGB0, kBigFive).

usage: make_assoc_dicts.py RIME_DICT UNIHAN_DIR OUT_DIR
Format (little-endian): key count N; N 16-bit keys; N+1 16-bit starts; the 16-bit values. The last
key only closes the start list."""
import bz2
import os
import re
import struct
import sys


def unihan(folder, name):
    path = os.path.join(folder, name)
    f = bz2.open(path + '.bz2', 'rt', encoding='utf-8') if os.path.exists(path + '.bz2') else open(path, encoding='utf-8')
    with f:
        for line in f:
            if line.startswith('U+'):
                cp, field, value = line.rstrip('\n').split('\t', 2)
                yield int(cp[2:], 16), field, value


def write(path, pairs):
    followers = {}
    for a, b in pairs:
        lst = followers.setdefault(a, [])
        if b not in lst:
            lst.append(b)
    keys = sorted(followers)
    values = [v for k in keys for v in followers[k]]
    if len(values) > 0xFFFF:
        raise SystemExit('too many associations for 16-bit starts')
    starts = [0]
    for k in keys:
        starts.append(starts[-1] + len(followers[k]))
    keys.append(0)  # closes the start list; never looked up
    starts.append(starts[-1])
    with open(path, 'wb') as f:
        f.write(struct.pack('<I', len(keys)))
        f.write(struct.pack('<%dH' % len(keys), *keys))
        f.write(struct.pack('<%dH' % len(starts), *starts))
        f.write(struct.pack('<%dH' % len(values), *values))


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    rime, folder, out = sys.argv[1:]
    gb, big5, simp = set(), set(), {}
    for cp, field, value in unihan(folder, 'Unihan_OtherMappings.txt'):
        if field == 'kGB0':
            gb.add(cp)
        elif field == 'kBigFive':
            big5.add(cp)
    for cp, field, value in unihan(folder, 'Unihan_Variants.txt'):
        if field == 'kSimplifiedVariant':
            simp[cp] = int(value.split()[0][2:].split('<')[0], 16)
    words = []
    with open(rime, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^([\u4e00-\u9fa5]{2})\t', line)
            if m:
                words.append((ord(m.group(1)[0]), ord(m.group(1)[1])))
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, 'big5.dict'), [(a, b) for a, b in words if a in big5 and b in big5])
    simplified = [(simp.get(a, a), simp.get(b, b)) for a, b in words]
    write(os.path.join(out, 'gb.dict'), [(a, b) for a, b in simplified if a in gb and b in gb])
    return 0


if __name__ == '__main__':
    sys.exit(main())
