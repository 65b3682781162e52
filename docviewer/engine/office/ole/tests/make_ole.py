#!/usr/bin/env python3
"""Writes compound files for the reader's tests into the folder given, and beside each readable
one a listing made by olefile: one line per storage or stream, "path<TAB>type<TAB>size<TAB>crc32".

usage: make_ole.py <folder>
"""
import os
import struct
import sys
import zlib

FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF


def payload(seed, n):
    out = bytearray(n)
    x = seed * 2654435761 & 0xFFFFFFFF or 1
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


class Node:
    def __init__(self, name, data=None, children=None):
        self.name, self.data, self.children = name, data, children
        self.sid = None


def build(tree, shift=9, mini_shift=6, cutoff=4096, big_endian=False, fat_pad=0, minor=0x3E):
    """tree: list of Node at the top level. Returns the file's bytes."""
    ss, ms = 1 << shift, 1 << mini_shift
    E = '>' if big_endian else '<'
    root = Node('Root Entry', None, tree)
    nodes = []

    def number(n):
        n.sid = len(nodes)
        nodes.append(n)
        for c in n.children or []:
            number(c)
    number(root)

    # Small streams go to the mini stream, the rest to sectors of their own.
    mini = bytearray()
    minifat = []
    for n in nodes[1:]:
        if n.data is not None and len(n.data) < cutoff:
            if not n.data:
                n.start = END
                continue
            count = (len(n.data) + ms - 1) // ms
            first = len(mini) // ms
            n.start = first
            for i in range(count):
                minifat.append(first + i + 1 if i + 1 < count else END)
            mini += n.data + b'\0' * (count * ms - len(n.data))
    per = ss // 4
    # Sectors: [FAT][DIFAT][minifat][directory][mini stream][big streams]
    chunks = []  # (kind, bytes) in sector order after the FAT and DIFAT

    def secs(b):
        return (len(b) + ss - 1) // ss
    minifat_bytes = b''.join(struct.pack(E + 'I', v) for v in minifat)
    minifat_bytes += struct.pack(E + 'I', FREE) * ((-len(minifat)) % per)
    dir_count = len(nodes)
    dir_secs = (dir_count * 128 + ss - 1) // ss
    big = [n for n in nodes[1:] if n.data is not None and len(n.data) >= cutoff]
    data_secs = secs(minifat_bytes) + dir_secs + secs(mini) + sum(secs(n.data) for n in big)
    fat_n = 1
    while True:
        difat_n = max(0, (fat_n + fat_pad - 109 + per - 2) // (per - 1))
        if (fat_n) * per >= data_secs + fat_n + fat_pad + difat_n:
            break
        fat_n += 1
    fat_total = fat_n + fat_pad
    difat_n = max(0, (fat_total - 109 + per - 2) // (per - 1))
    fat = []
    cur = 0
    fat_secs = list(range(cur, cur + fat_total)); cur += fat_total
    difat_secs = list(range(cur, cur + difat_n)); cur += difat_n
    fat += [FATSECT] * fat_total + [DIFSECT] * difat_n

    def chain(nsec):
        nonlocal cur
        if nsec == 0:
            return END
        start = cur
        for i in range(nsec):
            fat.append(cur + 1 if i + 1 < nsec else END)
            cur += 1
        return start
    minifat_start = chain(secs(minifat_bytes)) if minifat else END
    dir_start = chain(dir_secs)
    root.start = chain(secs(mini)) if mini else END
    for n in big:
        n.start = chain(secs(n.data))
    while len(fat) < fat_total * per:
        fat.append(FREE)

    # Directory: each storage's children as a balanced tree by (length, upper-case name).
    ents = {}
    for n in nodes:
        ents[n.sid] = dict(left=NOSTREAM, right=NOSTREAM, child=NOSTREAM)

    def tree_of(children):
        if not children:
            return NOSTREAM
        children = sorted(children, key=lambda c: (len(c.name), c.name.upper()))
        mid = len(children) // 2
        top = children[mid]
        ents[top.sid]['left'] = tree_of(children[:mid])
        ents[top.sid]['right'] = tree_of(children[mid + 1:])
        return top.sid
    for n in nodes:
        if n.children is not None:
            ents[n.sid]['child'] = tree_of(n.children)
    direc = bytearray()
    for n in nodes:
        name = n.name.encode('utf-16-be' if big_endian else 'utf-16-le') + b'\0\0'
        typ = 5 if n is root else (1 if n.children is not None else 2)
        size = len(mini) if n is root else (len(n.data) if n.data is not None else 0)
        start = getattr(n, 'start', END) if n.children is None or n is root else 0
        e = ents[n.sid]
        d = name.ljust(64, b'\0') + struct.pack(E + 'HBBIII', len(name), typ, 1, e['left'], e['right'], e['child'])
        d += b'\0' * 16 + b'\0' * 4 + b'\0' * 16 + struct.pack(E + 'III', start, size, 0)
        assert len(d) == 128
        direc += d
    direc += b'\0' * (dir_secs * ss - len(direc))
    for i in range(dir_count, dir_secs * ss // 128):
        pass  # unused entries stay zero (name length 0)

    difat_list = fat_secs[:]
    hdr_difat = difat_list[:109] + [FREE] * (109 - min(109, len(difat_list)))
    rest = difat_list[109:]
    header = b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' + b'\0' * 16
    header += struct.pack(E + 'HH', minor, 3) + (b'\xff\xfe' if big_endian else b'\xfe\xff')
    header += struct.pack(E + 'HH', shift, mini_shift) + b'\0' * 6
    header += struct.pack(E + 'IIIIIIII', 0, fat_total, dir_start, 0, cutoff, minifat_start, len(minifat_bytes) // ss if minifat else 0,
                          difat_secs[0] if difat_secs else END)
    header += struct.pack(E + 'I', difat_n)
    header += b''.join(struct.pack(E + 'I', v) for v in hdr_difat)
    header += b'\0' * (max(512, ss) - len(header))
    out = bytearray(header)
    fatb = b''.join(struct.pack(E + 'I', v) for v in fat)
    out += fatb
    for i, s in enumerate(difat_secs):
        part = rest[i * (per - 1):(i + 1) * (per - 1)]
        part += [FREE] * (per - 1 - len(part))
        nxt = difat_secs[i + 1] if i + 1 < len(difat_secs) else END
        out += b''.join(struct.pack(E + 'I', v) for v in part + [nxt])
    for b in [minifat_bytes if minifat else b'', bytes(direc), bytes(mini)] + [n.data for n in big]:
        out += b + b'\0' * ((-len(b)) % ss)
    return bytes(out)


def shown(name):
    return ''.join('\\x%02x' % ord(c) if ord(c) < 0x20 else c for c in name)


def listing(path):
    """Walks olefile's own directory tree (olefile's name lookup folds case, so streams are
    opened through their entries)."""
    import olefile
    ole = olefile.OleFileIO(path)
    lines = []

    def walk(entry, prefix):
        for kid in entry.kids:
            p = prefix + shown(kid.name)
            if kid.entry_type == olefile.STGTY_STREAM:
                data = ole._open(kid.isectStart, kid.size).read() if kid.size else b''
                lines.append('%s\t2\t%d\t%08x' % (p, len(data), zlib.crc32(data) & 0xFFFFFFFF))
            elif kid.entry_type == olefile.STGTY_STORAGE:
                lines.append('%s\t1\t0\t0' % p)
                walk(kid, p + '/')
    walk(ole.root, '')
    ole.close()
    return '\n'.join(sorted(lines)) + '\n'


def sample_tree(scale=1):
    return [
        Node('WordDocument', payload(1, 5000 * scale)),
        Node('1Table', payload(2, 4095)),   # one byte under the cutoff: mini stream
        Node('Data', payload(3, 4096)),     # exactly the cutoff: big sectors
        Node('Empty', b''),
        Node('\x05SummaryInformation', payload(4, 200)),
        Node('ObjectPool', None, [
            Node('_1234', None, [Node('\x01Ole', payload(5, 20)), Node('Contents', payload(6, 7000))]),
            Node('small', payload(7, 65)),
        ]),
        Node('worddocument', payload(8, 10)),  # differs from the first only in case
    ]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    good = {
        'plain.ole': build(sample_tree()),
        'bigendian.ole': build(sample_tree(), big_endian=True),
        'difat.ole': build(sample_tree(), fat_pad=140),
        'many.ole': build([Node('S%03d' % i, payload(i, i * 37)) for i in range(120)]),
    }
    for name, b in good.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(b)
        if name != 'bigendian.ole':
            with open(os.path.join(out, name + '.txt'), 'w') as f:
                f.write(listing(os.path.join(out, name)))

    plain = bytearray(good['plain.ole'])
    hostile = {}
    # A stream whose chain loops back to itself: WordDocument is the first big stream.
    b = bytearray(plain)
    per = 128
    fat = [struct.unpack_from('<I', b, 512 + 4 * i)[0] for i in range(per)]
    dir_start = struct.unpack_from('<I', b, 48)[0]
    word_start = None
    for i in range(0, 16):
        off = 512 + (dir_start * 512) + i * 128
        nl = struct.unpack_from('<H', b, off + 64)[0]
        if nl and b[off:off + nl - 2].decode('utf-16-le', 'replace') == 'WordDocument':
            word_start = struct.unpack_from('<I', b, off + 116)[0]
            struct.pack_into('<I', b, off + 120, 0x7FFFFFF0)  # long enough to go round for ever
    struct.pack_into('<I', b, 512 + 4 * (word_start + 3), word_start)
    hostile['loop_stream.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<I', b, 512 + 4 * dir_start, dir_start)  # the directory chain loops
    hostile['loop_dir.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<I', b, 44, 0xFFFFFF00)                  # absurd FAT sector count
    hostile['huge_fat_count.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<I', b, 76, 0xFFFFFF00)                  # FAT sector far outside the file
    hostile['far_fat.ole'] = b
    b = bytearray(plain)
    off = 512 + dir_start * 512 + 1 * 128                      # the first listed child's size
    struct.pack_into('<I', b, off + 120, 0xFFFFFFF0)
    hostile['huge_stream.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<H', b, 512 + dir_start * 512 + 64, 80)  # root name too long
    hostile['long_name.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<I', b, 512 + dir_start * 512 + 76, 5000)  # child beyond the directory
    hostile['bad_child.ole'] = b
    b = bytearray(plain)
    struct.pack_into('<H', b, 30, 16)                          # 64 KB sectors
    hostile['sector64k.ole'] = b
    hostile['cut.ole'] = plain[:len(plain) - 3000]
    hostile['header_only.ole'] = plain[:300]
    for name, b in hostile.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(bytes(b))


if __name__ == '__main__':
    main()
