#!/usr/bin/env python3
"""Writes "psbase14.bfm", the widths and kerning pairs of the standard PostScript fonts, from the
AFM files of Debian's fonts-urw-base35 (metric-compatible with the fourteen standard fonts).

usage: gen_psbase14.py AFM_FOLDER OUTPUT_FILE

Layout (16-bit little-endian numbers): total size, header size 130, 21 directory entries of
(size, stored size, offset), then the data. Entry 0 the width values, 1 the kerning values,
2 the kerning-pair bit matrix (zlib), 3 the character codes that kern, 4-6 the range tables of
the text fonts, Symbol and ZapfDingbats, 7-20 the width and kerning indices of the families.
The Courier family has a fixed width and needs no data.
"""
import re
import struct
import sys
import zlib

from fontTools import agl

# The character set of the standard text fonts: Latin-1 and the classic punctuation and ligatures.
STANDARD = set(range(0x20, 0x7F)) | set(range(0xA0, 0x100)) | {
    0x131, 0x141, 0x142, 0x152, 0x153, 0x160, 0x161, 0x178, 0x17D, 0x17E, 0x192, 0x2C6, 0x2C7, 0x2D8,
    0x2D9, 0x2DA, 0x2DB, 0x2DC, 0x2DD, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
    0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x2044, 0x20AC, 0x2122, 0x2212, 0xFB01, 0xFB02}
# Kerning codes above 0xFF: exactly these four, stored 0x1D00 lower.
HIGH_KERN = [0x2018, 0x2019, 0x201C, 0x201D]
STEPS = [1, 2, 3, 4, 5, 10, 20, 32]

# (index entry of widths, of kerning or None, AFM file)
TEXT = {
    "Times-Roman": (7, 8, "NimbusRoman-Regular"),
    "Times-Italic": (9, 10, "NimbusRoman-Italic"),
    "Times-Bold": (11, 12, "NimbusRoman-Bold"),
    "Times-BoldItalic": (13, 14, "NimbusRoman-BoldItalic"),
    "Helvetica": (15, 16, "NimbusSans-Regular"),
    "Helvetica-Bold": (17, 18, "NimbusSans-Bold"),
}
SYMBOL = (19, "StandardSymbolsPS")
DINGBATS = (20, "D050000L")


def parse_afm(path):
    widths, kerns = {}, {}
    for line in open(path, encoding="latin-1"):
        if line.startswith("C "):
            fields = dict(re.findall(r"(\w+) ([^;]+?) ;", line))
            widths[fields["N"]] = (int(fields["C"]), int(round(float(fields["WX"]))))
        elif line.startswith("KPX "):
            _, a, b, v = line.split()
            kerns[(a, b)] = int(round(float(v)))
    return widths, kerns


def unicode_of(name):
    u = agl.toUnicode(name)
    return ord(u) if len(u) == 1 else None


def nibbles(values, plus):
    """The nibble code of an ascending list (deltas minus plus, low nibble first, 15 escapes)."""
    out = bytearray()
    prev = 0
    deltas = []
    for v in values:
        d = v - prev - plus
        assert 0 <= d <= 255, "delta %d out of range" % d
        deltas.append(d)
        prev = v
    if len(deltas) % 2:
        deltas.append(0)
    for i in range(0, len(deltas), 2):
        d0, d1 = deltas[i], deltas[i + 1]
        tail = []
        if d1 < 15:
            high = d1
        else:
            high = 15
            tail = [d1]
        if d0 < 15:
            out.append(d0 | high << 4)
        else:
            out.append(15 | (d0 >> 4) << 4)
            out.append((d0 & 15) | high << 4)
        out.extend(tail)
    return bytes(out)


def with_fillers(values, start):
    """An ascending list from start whose neighbours differ by one of the steps (fillers added)."""
    out, prev = [], start
    for v in sorted(set(values)):
        while v - prev not in STEPS:
            prev += max(s for s in STEPS if s < v - prev)
            out.append(prev)
        out.append(v)
        prev = v
    return out


def kern_steps(values):
    out = bytearray()
    prev = -180
    codes = []
    for v in values:
        codes.append(STEPS.index(v - prev))
        prev = v
    if len(codes) % 2:
        codes.append(0)
    for i in range(0, len(codes), 2):
        out.append(codes[i] | codes[i + 1] << 4)
    return bytes(out)


def ranges(codes):
    """Range table: pairs (first code - 32, first position), the last pair closing the last range."""
    codes = sorted(codes)
    pairs, pos, i = [], 0, 0
    while i < len(codes):
        j = i
        while j + 1 < len(codes) and codes[j + 1] == codes[j] + 1:
            j += 1
        pairs.append((codes[i] - 32, pos))
        pos += j - i + 1
        i = j + 1
    pairs.append((0xFFFF, pos))
    positions = {}
    p = 0
    for c in codes:
        positions[c] = p
        p += 1
    return b"".join(struct.pack("<HH", a, b) for a, b in pairs), positions


def main():
    folder, output = sys.argv[1], sys.argv[2]
    text = {}
    for fam, (_, _, afm) in TEXT.items():
        text[fam] = parse_afm("%s/%s.afm" % (folder, afm))
    sym = parse_afm("%s/%s.afm" % (folder, SYMBOL[1]))
    ding = parse_afm("%s/%s.afm" % (folder, DINGBATS[1]))

    # Widths by code for every family.
    fam_widths = {}
    for fam, (w, _) in text.items():
        by = {}
        for name, (_, wx) in w.items():
            u = unicode_of(name)
            if u in STANDARD:
                by[u] = wx
        fam_widths[fam] = by
    sym_widths = {c: wx for c, wx in sym[0].values() if 32 <= c <= 255}
    ding_widths = {c: wx for c, wx in ding[0].values() if 32 <= c <= 255}
    all_widths = set(sym_widths.values()) | set(ding_widths.values())
    for by in fam_widths.values():
        all_widths |= set(by.values())
    width_list = sorted(v for v in all_widths if v > 0)
    # Gaps above 256 get fillers so every delta fits a byte.
    filled, prev = [], 0
    for v in width_list:
        while v - prev - 1 > 255:
            prev += 256
            filled.append(prev)
        filled.append(v)
        prev = v
    width_list = filled
    assert len(width_list) <= 256
    width_index = {v: i for i, v in enumerate(width_list)}

    # Kerning: the codes that kern, the union bit matrix, and the values.
    kcodes = set()
    fam_kerns = {}
    for fam, (_, k) in text.items():
        pairs = {}
        for (a, b), v in k.items():
            ua, ub = unicode_of(a), unicode_of(b)
            ok = lambda u: u is not None and (u < 0x100 or u in HIGH_KERN) and u in STANDARD
            if ok(ua) and ok(ub):
                pairs[(ua, ub)] = max(-179, v)
                kcodes |= {ua, ub}
        fam_kerns[fam] = pairs
    low = sorted(c for c in kcodes if c < 0x100)
    # Codes without pairs bridge the step to the four high codes (a delta holds at most 255).
    while HIGH_KERN[0] - 0x1D00 - low[-1] > 255:
        low.append(low[-1] + 255)
    code_list = low + HIGH_KERN
    assert len(code_list) <= 256
    code_index = {c: i for i, c in enumerate(code_list)}
    matrix = bytearray(8192)
    all_pairs = set()
    for pairs in fam_kerns.values():
        all_pairs |= set(pairs)
    bits = sorted(code_index[a] * 256 + code_index[b] for a, b in all_pairs)
    for bit in bits:
        word, within = divmod(bit, 32)
        value = struct.unpack_from("<I", matrix, word * 4)[0] | (1 << (31 - within))
        struct.pack_into("<I", matrix, word * 4, value)
    bit_pairs = {}
    for a, b in all_pairs:
        bit_pairs[code_index[a] * 256 + code_index[b]] = (a, b)
    kern_values = with_fillers([v for p in fam_kerns.values() for v in p.values()] + [0], -180)
    assert len(kern_values) <= 256
    kern_index = {v: i for i, v in enumerate(kern_values)}

    stored_codes = low + [c - 0x1D00 for c in HIGH_KERN]
    text_ranges, text_pos = ranges(sorted(STANDARD))
    sym_ranges, sym_pos = ranges(sorted(sym_widths))
    ding_ranges, ding_pos = ranges(sorted(ding_widths))

    entries = [None] * 21
    entries[0] = (len(width_list), nibbles(width_list, 1))
    entries[1] = (len(kern_values), kern_steps(kern_values))
    entries[2] = (len(matrix), zlib.compress(bytes(matrix), 9))
    entries[3] = (len(stored_codes), nibbles(stored_codes, 0))
    entries[4] = (len(text_ranges), text_ranges)
    entries[5] = (len(sym_ranges), sym_ranges)
    entries[6] = (len(ding_ranges), ding_ranges)

    def widths_of(by, positions, space):
        out = bytearray(len(positions))
        for code, pos in positions.items():
            w = by.get(code, space)
            out[pos] = width_index[w] if w in width_index else width_index[space]
        return bytes(out)

    for fam, (wi, ki, _) in TEXT.items():
        by = fam_widths[fam]
        raw = widths_of(by, text_pos, by.get(0x20, 250))
        entries[wi] = (len(raw), zlib.compress(raw, 9))
        kraw = bytes(kern_index[fam_kerns[fam].get(bit_pairs[b], 0)] for b in bits)
        entries[ki] = (len(kraw), zlib.compress(kraw, 9))
    raw = widths_of(sym_widths, sym_pos, sym_widths.get(32, 250))
    entries[SYMBOL[0]] = (len(raw), zlib.compress(raw, 9))
    raw = widths_of(ding_widths, ding_pos, ding_widths.get(32, 278))
    entries[DINGBATS[0]] = (len(raw), zlib.compress(raw, 9))

    header = 4 + 6 * 21
    data = bytearray()
    directory = []
    for size, stored in entries:
        directory.append((size, len(stored), header + len(data)))
        data += stored
    total = header + len(data)
    assert total < 65536
    blob = struct.pack("<HH", total, header) + b"".join(struct.pack("<HHH", *d) for d in directory) + bytes(data)
    tmp = output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(blob)
    import os
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
