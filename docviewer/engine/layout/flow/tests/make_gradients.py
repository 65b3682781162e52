#!/usr/bin/python3
"""Makes the shaded-fill fixtures of the layout tests with LibreOffice Impress, which CI lacks: a
presentation whose slides each hold one rectangle with a shaded fill (left to right, top to
bottom, corner to corner, and from the centre out), saved as .ppt, and LibreOffice's own colours
of that .ppt at a grid of points in each rectangle. Both files are committed beside this script.

usage: make_gradients.py [<output folder>]   (default: the folder of this script)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'office', 'ppt', 'tests'))
import make_ppt  # noqa: E402  (its .fodp head, conversion and compound-file rewriting)

# The rectangle on every slide, in cm, on LibreOffice's default 28 x 15.75 cm page.
BOX = (4.0, 3.0, 16.0, 8.0)  # x, y, width, height
# Sample points as fractions of the rectangle, inside its edges.
FRACTIONS = [0.1, 0.3, 0.5, 0.7, 0.9]

SLIDES = [
    # name, draw:gradient attributes. LibreOffice saves an angle a as a - 360 degrees.
    ('across', 'draw:style="linear" draw:angle="270deg"'),
    ('down', 'draw:style="linear" draw:angle="0deg"'),
    ('diagonal', 'draw:style="linear" draw:angle="315deg"'),
    ('diagonal-back', 'draw:style="linear" draw:angle="225deg"'),
    ('from-centre', 'draw:style="radial" draw:cx="50%" draw:cy="50%"'),
]


def fodp():
    styles = '<office:styles>\n'
    auto = '<office:automatic-styles>\n'
    for name, attrs in SLIDES:
        styles += (' <draw:gradient draw:name="g-%s" %s draw:start-color="#ff0000" draw:end-color="#0000ff" '
                   'draw:border="0%%"/>\n' % (name, attrs))
        auto += (' <style:style style:name="s-%s" style:family="graphic"><style:graphic-properties '
                 'draw:fill="gradient" draw:fill-gradient-name="g-%s" draw:stroke="none"/></style:style>\n'
                 % (name, name))
    styles += '</office:styles>\n'
    auto += '</office:automatic-styles>\n'
    head = make_ppt.HEAD[:make_ppt.HEAD.index('<office:automatic-styles>')]
    s = head + styles + auto + '<office:body><office:presentation>\n'
    x, y, w, h = BOX
    for name, _ in SLIDES:
        s += ('<draw:page draw:name="%s"><draw:custom-shape draw:style-name="s-%s" svg:x="%gcm" svg:y="%gcm" '
              'svg:width="%gcm" svg:height="%gcm"><draw:enhanced-geometry draw:type="rectangle"/>'
              '</draw:custom-shape></draw:page>\n' % (name, name, x, y, w, h))
    return s + make_ppt.TAIL


def samples(ppt_path, out_path):
    """LibreOffice's render of the .ppt: per slide, the rectangle's box as fractions of the page
    (its non-white pixels), then the colour at each grid point, one slide a line."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '60', pdf, os.path.join(tmp, 'page')], check=True)
        lines = []
        for name in sorted(n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm')):
            with open(os.path.join(tmp, name), 'rb') as f:
                data = f.read()
            parts = data.split(maxsplit=4)
            w, h = int(parts[1]), int(parts[2])
            px = parts[4]

            def at(x, y):
                i = 3 * (w * y + x)
                return px[i], px[i + 1], px[i + 2]
            xs = [x for y in range(h) for x in range(w) if min(at(x, y)) < 240]
            ys = [y for y in range(h) for x in range(w) if min(at(x, y)) < 240]
            x0, y0, x1, y1 = min(xs), min(ys), max(xs) + 1, max(ys) + 1
            words = ['%.4f %.4f %.4f %.4f' % (x0 / w, y0 / h, x1 / w, y1 / h)]
            for fy in FRACTIONS:
                for fx in FRACTIONS:
                    r, g, b = at(int(x0 + fx * (x1 - x0)), int(y0 + fy * (y1 - y0)))
                    words.append('%02x%02x%02x' % (r, g, b))
            lines.append(' '.join(words))
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    make_ppt.convert(fodp(), 'gradients', out)
    samples(os.path.join(out, 'gradients.ppt'), os.path.join(out, 'gradients-pdf.txt'))


if __name__ == '__main__':
    main()
