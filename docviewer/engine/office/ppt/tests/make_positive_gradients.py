#!/usr/bin/python3
"""Makes positive-gradients.ppt and positive-gradients-pdf.txt in data/ beside this script with
LibreOffice Impress, which CI lacks. LibreOffice saves a shaded fill's angle a as a - 360 degrees
(0 down to -315); other writers store positive angles. So the slides (one rectangle each, shaded
red to blue at the eight 45-degree angles, first linear and then fading from the middle to both
sides) are saved by LibreOffice and every negative fill angle in the file is then rewritten as the
same angle plus a full turn (-270 becomes 90), and LibreOffice's own colours of the rewritten .ppt
are taken at a 5 x 5 grid of points in each rectangle. The linear slides are also kept as
LibreOffice saves them (native-gradients.ppt and native-gradients-pdf.txt), negative angles and all.

usage: make_positive_gradients.py [<output folder>]   (default: data/ beside this script)
"""
import os
import re
import struct
import sys

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'layout', 'flow', 'tests'))
import make_gradients  # noqa: E402

make_gradients.SLIDES = (
    [('linear-%d' % a, 'draw:style="linear" draw:angle="%ddeg"' % a) for a in range(0, 360, 45)] +
    [('axial-%d' % a, 'draw:style="axial" draw:angle="%ddeg"' % a) for a in range(0, 360, 45)])

FILL_ANGLE = 0x018B
TURN = 360 * 65536


def make_angles_positive(path):
    """Rewrites each fill angle property of the presentation stream below 0 as itself plus a turn."""
    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream('PowerPoint Document').read())
    changed = 0
    for m in re.finditer(re.escape(struct.pack('<H', FILL_ANGLE)), bytes(data)):
        value = struct.unpack_from('<i', data, m.start() + 2)[0]
        if -TURN < value < 0 and value % (45 * 65536) == 0:
            struct.pack_into('<i', data, m.start() + 2, value + TURN)
            changed += 1
    ole.write_stream('PowerPoint Document', bytes(data))
    ole.close()
    if changed != 14:
        raise SystemExit('expected 14 negative fill angles, found %d' % changed)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'data')
    both = make_gradients.SLIDES
    make_gradients.SLIDES = both[:8]
    make_gradients.make_ppt.convert(make_gradients.fodp(), 'native-gradients', out)
    make_gradients.samples(os.path.join(out, 'native-gradients.ppt'), os.path.join(out, 'native-gradients-pdf.txt'))
    make_gradients.SLIDES = both
    make_gradients.make_ppt.convert(make_gradients.fodp(), 'positive-gradients', out)
    path = os.path.join(out, 'positive-gradients.ppt')
    make_angles_positive(path)
    make_gradients.samples(path, os.path.join(out, 'positive-gradients-pdf.txt'))


if __name__ == '__main__':
    main()
