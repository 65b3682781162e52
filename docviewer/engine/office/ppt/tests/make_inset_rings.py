#!/usr/bin/python3
"""Makes inset-rings.ppt and inset-rings-pdf.txt in data/ beside this script with LibreOffice
Impress, which CI lacks: a wide and a tall rectangle shaded red to blue from the centre out with
LibreOffice's rectangular gradient, which it saves as fill type 6 and draws as rings at an equal
inset from every side (not rings stretched with the box), and LibreOffice's own colours of that
.ppt at a 5 x 5 grid of points in each rectangle (make_ring_gradients.py's sampling).

usage: make_inset_rings.py [<output folder>]   (default: data/ beside this script)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_ring_gradients  # noqa: E402

make_ring_gradients.SLIDES = [
    ('wide', 'draw:style="rectangular" draw:cx="50%" draw:cy="50%"', (4.0, 3.0, 16.0, 8.0)),
    ('tall', 'draw:style="rectangular" draw:cx="50%" draw:cy="50%"', (10.0, 1.0, 5.0, 13.0)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'data')
    make_ring_gradients.make_gradients.make_ppt.convert(make_ring_gradients.fodp(), 'inset-rings', out)
    make_ring_gradients.samples(os.path.join(out, 'inset-rings.ppt'), os.path.join(out, 'inset-rings-pdf.txt'))


if __name__ == '__main__':
    main()
