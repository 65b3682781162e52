#!/usr/bin/python3
"""Makes ring-gradients.ppt and ring-gradients-pdf.txt in data/ beside this script with LibreOffice
Impress, which CI lacks: one rectangle a slide, shaded red to blue from the centre out (a square
box), from a corner out (two corners, a wide box), and from the middle out to both sides (axial) at
eight angles; and LibreOffice's own colours of that .ppt at a 5 x 5 grid of points in each
rectangle. LibreOffice saves the first as fill type 6, the corner ones as fill type 5 and the axial
ones as fill type 7 with focus -50. The PDF is rasterised without smoothing: smoothed, the seams
between LibreOffice's rings of colour leave light lines that are not part of the ramp.

usage: make_ring_gradients.py [<output folder>]   (default: data/ beside this script)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'layout', 'flow', 'tests'))
import make_gradients  # noqa: E402

WIDE = (4.0, 3.0, 16.0, 8.0)  # x, y, width, height in cm
SQUARE = (6.0, 3.0, 8.0, 8.0)

SLIDES = [
    # name, draw:gradient attributes, box
    ('centre-square', 'draw:style="rectangular" draw:cx="50%" draw:cy="50%"', SQUARE),
    ('top-left', 'draw:style="radial" draw:cx="0%" draw:cy="0%"', WIDE),
    ('bottom-right', 'draw:style="radial" draw:cx="100%" draw:cy="100%"', WIDE),
] + [('axial-%d' % a, 'draw:style="axial" draw:angle="%ddeg"' % a, WIDE) for a in range(0, 360, 45)]


def fodp():
    styles = '<office:styles>\n'
    auto = '<office:automatic-styles>\n'
    for name, attrs, _ in SLIDES:
        styles += (' <draw:gradient draw:name="g-%s" %s draw:start-color="#ff0000" draw:end-color="#0000ff" '
                   'draw:border="0%%"/>\n' % (name, attrs))
        auto += (' <style:style style:name="s-%s" style:family="graphic"><style:graphic-properties '
                 'draw:fill="gradient" draw:fill-gradient-name="g-%s" draw:stroke="none"/></style:style>\n'
                 % (name, name))
    styles += '</office:styles>\n'
    auto += '</office:automatic-styles>\n'
    head = make_gradients.make_ppt.HEAD[:make_gradients.make_ppt.HEAD.index('<office:automatic-styles>')]
    s = head + styles + auto + '<office:body><office:presentation>\n'
    for name, _, (x, y, w, h) in SLIDES:
        s += ('<draw:page draw:name="%s"><draw:custom-shape draw:style-name="s-%s" svg:x="%gcm" svg:y="%gcm" '
              'svg:width="%gcm" svg:height="%gcm"><draw:enhanced-geometry draw:type="rectangle"/>'
              '</draw:custom-shape></draw:page>\n' % (name, name, x, y, w, h))
    return s + make_gradients.make_ppt.TAIL


def samples(ppt_path, out_path):
    """Per slide, the rectangle's box as fractions of the page (its non-white pixels), then
    LibreOffice's colour at each grid point, one slide a line."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '60', '-aa', 'no', '-aaVector', 'no', pdf, os.path.join(tmp, 'page')],
                       check=True)
        lines = []
        for name in sorted(n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm')):
            with open(os.path.join(tmp, name), 'rb') as f:
                parts = f.read().split(maxsplit=4)
            w, h, px = int(parts[1]), int(parts[2]), parts[4]

            def at(x, y):
                i = 3 * (w * y + x)
                return px[i], px[i + 1], px[i + 2]
            ink = [(x, y) for y in range(h) for x in range(w) if min(at(x, y)) < 240]
            x0, y0 = min(p[0] for p in ink), min(p[1] for p in ink)
            x1, y1 = max(p[0] for p in ink) + 1, max(p[1] for p in ink) + 1
            words = ['%.4f %.4f %.4f %.4f' % (x0 / w, y0 / h, x1 / w, y1 / h)]
            for fy in make_gradients.FRACTIONS:
                for fx in make_gradients.FRACTIONS:
                    words.append('%02x%02x%02x' % at(int(x0 + fx * (x1 - x0)), int(y0 + fy * (y1 - y0))))
            lines.append(' '.join(words))
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, 'data')
    make_gradients.make_ppt.convert(fodp(), 'ring-gradients', out)
    samples(os.path.join(out, 'ring-gradients.ppt'), os.path.join(out, 'ring-gradients-pdf.txt'))


if __name__ == '__main__':
    main()
