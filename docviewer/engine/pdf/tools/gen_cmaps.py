#!/usr/bin/env python3
"""Writes the viewer's predefined CMaps and UCS-2 tables from Debian's poppler-data.

usage: gen_cmaps.py POPPLER_DATA_DIR OUT_DIR

Every CMap file under POPPLER_DATA_DIR/cMap/<collection>/ becomes OUT_DIR/<name in lower
case>.dat, a "BINCMAP3" file: magic, ordering and parent (usecmap) names NUL-terminated, then a
zlib stream of blocks {16-bit count, flags (code length | 0x80 for ranges), entries}, codes of one
and two bytes delta-coded against the entry before. The CID-to-Unicode lists of the four CJK
collections become adobe-<cns|gb|japan|korea>1-ucs2.dat, "BINCMAP2" files of delta-coded 16-bit
values in a zlib stream. The Identity CMaps are built into the reader and are not written.
"""
import os
import re
import struct
import sys
import zlib

TOKEN = re.compile(rb"<([0-9A-Fa-f\s]*)>|/([^\s/<>\[\]()]+)|\(([^)]*)\)|([^\s/<>\[\]()]+)")
COLLECTIONS = {"Adobe-CNS1": "cns", "Adobe-GB1": "gb", "Adobe-Japan1": "japan", "Adobe-Korea1": "korea"}


def tokens(data):
    data = re.sub(rb"%[^\n\r]*", b"", data)
    for m in TOKEN.finditer(data):
        hexs, lit, string, word = m.groups()
        if hexs is not None:
            yield ("hex", bytes.fromhex(hexs.decode().replace(" ", "").replace("\n", "").replace("\r", "")))
        elif lit is not None:
            yield ("lit", lit.decode("latin-1"))
        elif string is not None:
            yield ("str", string.decode("latin-1"))
        else:
            yield ("word", word.decode("latin-1"))


def parse_cmap(data):
    """(ordering, parent, entries) with entries [(is_range, low, high, cid)] in file order."""
    ordering, parent, entries = "", "", []
    toks = list(tokens(data))
    i = 0
    last_lit = None
    while i < len(toks):
        kind, value = toks[i]
        if kind == "lit" and value == "Ordering" and not ordering and i + 1 < len(toks) and toks[i + 1][0] == "str":
            ordering = toks[i + 1][1]
        elif kind == "word" and value == "usecmap" and last_lit:
            parent = last_lit
        elif kind == "word" and value == "begincidchar":
            i += 1
            while toks[i] != ("word", "endcidchar"):
                code, cid = toks[i][1], int(toks[i + 1][1])
                entries.append((False, code, code, cid))
                i += 2
        elif kind == "word" and value == "begincidrange":
            i += 1
            while toks[i] != ("word", "endcidrange"):
                low, high, cid = toks[i][1], toks[i + 1][1], int(toks[i + 2][1])
                entries.append((True, low, high, cid))
                i += 3
        last_lit = value if kind == "lit" else None
        i += 1
    return ordering, parent, entries


def encode_blocks(entries):
    out = bytearray()
    i = 0
    while i < len(entries):
        is_range, low = entries[i][0], entries[i][1]
        length = len(low)
        j = i
        while j < len(entries) and j - i < 65535 and entries[j][0] == is_range and len(entries[j][1]) == length:
            j += 1
        out += struct.pack(">HB", j - i, length | (0x80 if is_range else 0))
        mask = (1 << (8 * length)) - 1
        next_cid, next_code = 0, 0
        for _, lo_b, hi_b, cid in entries[i:j]:
            lo, hi = int.from_bytes(lo_b, "big"), int.from_bytes(hi_b, "big")
            if length <= 2:
                out += struct.pack(">H", (cid - next_cid) & 0xFFFF)
                out += ((lo - next_code) & mask).to_bytes(length, "big")
                if is_range:
                    out += ((hi - lo - 1) & mask).to_bytes(length, "big")
                    next_code = (hi + 1) & ((1 << 64) - 1)
                    next_cid = cid + (hi - lo)
                else:
                    next_code = lo + 1
                    next_cid = cid + 1
            else:
                out += struct.pack(">H", cid & 0xFFFF) + lo_b
                if is_range:
                    out += hi_b
        i = j
    out += b"\0\0"
    return bytes(out)


def write_cmap(path, ordering, parent, entries):
    head = b"BINCMAP3" + ordering.encode("latin-1")[:31] + b"\0" + parent.encode("latin-1")[:63] + b"\0"
    with open(path, "wb") as f:
        f.write(head + zlib.compress(encode_blocks(entries), 9))


def write_ucs2(src, path):
    values = []
    for line in open(src, encoding="latin-1"):
        line = line.strip()
        if not line:
            continue
        v = int(line.split()[0], 16)
        values.append(v if v <= 0xFFFF else 0)
    values = values[:65535]
    deltas, last = bytearray(), 0
    for v in values:
        deltas += struct.pack(">H", (v - last) & 0xFFFF)
        last = v
    with open(path, "wb") as f:
        f.write(b"BINCMAP2" + struct.pack(">H", len(values)) + zlib.compress(bytes(deltas), 9))


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    cmap_root = os.path.join(src, "cMap")
    ucs2_names = set()
    for collection, short in COLLECTIONS.items():
        table = os.path.join(src, "cidToUnicode", collection)
        if os.path.exists(table):
            name = "adobe-%s1-ucs2.dat" % short
            write_ucs2(table, os.path.join(out, name))
            ucs2_names.add(name)
    for folder in sorted(os.listdir(cmap_root)):
        full = os.path.join(cmap_root, folder)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            if name.startswith("Identity-") or not re.fullmatch(r"[A-Za-z0-9_.-]{1,63}", name):
                continue
            file_name = name.lower() + ".dat"
            if file_name in ucs2_names:
                continue  # the collection's UCS-2 table takes this name
            with open(os.path.join(full, name), "rb") as f:
                ordering, parent, entries = parse_cmap(f.read())
            write_cmap(os.path.join(out, file_name), ordering, parent, entries)


if __name__ == "__main__":
    main()
