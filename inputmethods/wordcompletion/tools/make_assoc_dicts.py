#!/usr/bin/env python3
"""Builds the association dictionaries "gb.dict" (simplified) and "big5.dict" (traditional) from
the word list with frequencies of rime-essay (Debian package, LGPL-3 per its copyright file): the
characters that follow each first character, most frequent first, a follower's weight being the
summed frequency of every word that begins with the two characters. Simplified forms come through
Unihan's kSimplifiedVariant (unicode-data, Unicode licence); a dictionary keeps only words whose two
characters are in its character set (kGB0, kBigFive). The file's 16-bit starts hold at most 65535
followers in all, so each character keeps its most frequent followers up to a common cap.

usage: make_assoc_dicts.py RIME_ESSAY UNIHAN_DIR OUT_DIR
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


def write(path, weighted):
    """weighted: {(first, follower): weight}."""
    followers = {}
    for (a, b), w in weighted.items():
        followers.setdefault(a, []).append((-w, b))
    for a in followers:
        followers[a].sort()
    cap = max((len(v) for v in followers.values()), default=0)
    while cap > 0 and sum(min(len(v), cap) for v in followers.values()) > 0xFFFF:
        cap -= 1
    keys = sorted(followers)
    values = [b for k in keys for _, b in followers[k][:cap]]
    starts = [0]
    for k in keys:
        starts.append(starts[-1] + min(len(followers[k]), cap))
    keys.append(0)  # closes the start list; never looked up
    starts.append(starts[-1])
    with open(path, 'wb') as f:
        f.write(struct.pack('<I', len(keys)))
        f.write(struct.pack('<%dH' % len(keys), *keys))
        f.write(struct.pack('<%dH' % len(starts), *starts))
        f.write(struct.pack('<%dH' % len(values), *values))


def add(weighted, a, b, w):
    weighted[(a, b)] = weighted.get((a, b), 0) + w


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    rime, folder, out = sys.argv[1:]
    gb, big5, simp, semantic = set(), set(), {}, {}
    for cp, field, value in unihan(folder, 'Unihan_OtherMappings.txt'):
        if field == 'kGB0':
            gb.add(cp)
        elif field == 'kBigFive':
            big5.add(cp)
    for cp, field, value in unihan(folder, 'Unihan_Variants.txt'):
        if field == 'kSimplifiedVariant':
            simp[cp] = int(value.split()[0][2:].split('<')[0], 16)
        elif field == 'kSemanticVariant':
            semantic.setdefault(cp, []).extend(int(v[2:].split('<')[0], 16) for v in value.split())
    # A variant form with no simplified form of its own (爲 beside 為) takes its semantic variant's.
    for cp, variants in semantic.items():
        if cp in simp or cp in gb:
            continue
        for v in variants:
            if v in gb or simp.get(v) in gb:
                simp[cp] = v if v in gb else simp[v]
                break
    words = []
    with open(rime, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'^([\u4e00-\u9fa5]{2})[\u4e00-\u9fa5]*\t(\d+)\s*$', line)
            if m:
                words.append((ord(m.group(1)[0]), ord(m.group(1)[1]), int(m.group(2))))
    os.makedirs(out, exist_ok=True)
    big5_pairs, gb_pairs = {}, {}
    for a, b, w in words:
        if a in big5 and b in big5:
            add(big5_pairs, a, b, w)
        sa, sb = simp.get(a, a), simp.get(b, b)
        if sa in gb and sb in gb:
            add(gb_pairs, sa, sb, w)
    write(os.path.join(out, 'big5.dict'), big5_pairs)
    write(os.path.join(out, 'gb.dict'), gb_pairs)
    return 0


if __name__ == '__main__':
    sys.exit(main())
