#!/usr/bin/python3
"""Makes angled-gradients.ppt and angled-gradients-pdf.txt in data/ beside this script with LibreOffice
Impress, which CI lacks: one rectangle a slide shaded red to blue at 90 and at 45 degrees (which
LibreOffice saves as negative fill angles, -270 and -315), and LibreOffice's own colours of that
.ppt at a 5 x 5 grid of points in each rectangle. The slide and sampling code is the shaded-slides
fixture's (layout/flow/tests/make_gradients.py).

usage: make_angled_gradients.py [<output folder>]   (default: data/ beside this script)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'layout', 'flow', 'tests'))
import make_gradients  # noqa: E402

make_gradients.SLIDES = [
    ('right-to-left', 'draw:style="linear" draw:angle="90deg"'),
    ('corner', 'draw:style="linear" draw:angle="45deg"'),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'data')
    make_gradients.make_ppt.convert(make_gradients.fodp(), 'angled-gradients', out)
    make_gradients.samples(os.path.join(out, 'angled-gradients.ppt'), os.path.join(out, 'angled-gradients-pdf.txt'))


if __name__ == '__main__':
    main()
