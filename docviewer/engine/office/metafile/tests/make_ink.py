#!/usr/bin/env python3
"""Writes data/libreoffice-ink.txt: where LibreOffice draws the coloured parts of some of
make_metafile.py's pictures. Each picture is converted to PDF by LibreOffice Draw and rendered by
pdftoppm at 150 dpi; its red, blue and green pixels each give a box, written as fractions of the
box that holds all three (left, top, right, bottom; '-' for a colour the picture lacks), then
that box's width over its height. Pictures in data/ are taken from there. Needs soffice and pdftoppm; the test reads the committed file.

usage: make_ink.py
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# make_metafile.py's pictures, and those LibreOffice itself wrote (data/, from make_drawn.py).
PICTURES = ['placeable.wmf', 'plain.wmf', 'features.wmf', 'features.emf', 'drawn.wmf', 'drawn.emf']
COLOURS = {
    'red': lambda r, g, b: r > 180 and g < 80 and b < 80,
    'blue': lambda r, g, b: b > 180 and r < 80 and g < 80,
    'green': lambda r, g, b: g > 100 and r < 80 and b < 80,
}


def colour_boxes(ppm):
    with open(ppm, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    px = parts[4]
    boxes = {}
    for y in range(h):
        row = px[3 * w * y:3 * w * (y + 1)]
        for x in range(w):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if r > 200 and g > 200 and b > 200:
                continue
            for name, test in COLOURS.items():
                if test(r, g, b):
                    box = boxes.setdefault(name, [x, y, x + 1, y + 1])
                    box[0], box[1] = min(box[0], x), min(box[1], y)
                    box[2], box[3] = max(box[2], x + 1), max(box[3], y + 1)
    return boxes


def line(name, boxes):
    left = min(b[0] for b in boxes.values())
    top = min(b[1] for b in boxes.values())
    right = max(b[2] for b in boxes.values())
    bottom = max(b[3] for b in boxes.values())
    w, h = right - left, bottom - top
    out = [name]
    for colour in COLOURS:
        b = boxes.get(colour)
        if not b:
            out += ['-'] * 4
            continue
        out += ['%.4f' % ((b[0] - left) / w), '%.4f' % ((b[1] - top) / h),
                '%.4f' % ((b[2] - left) / w), '%.4f' % ((b[3] - top) / h)]
    out.append('%.4f' % (w / h))
    return ' '.join(out)


def main():
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, 'make_metafile.py'), tmp], check=True)
        env = dict(os.environ, HOME=tmp)
        for name in PICTURES:
            out = os.path.join(tmp, name + '.out')
            os.makedirs(out)
            source = os.path.join(HERE, 'data', name)
            if not os.path.exists(source):
                source = os.path.join(tmp, name)
            subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                            '--convert-to', 'pdf', '--outdir', out, source], check=True,
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            pdf = os.path.join(out, os.path.splitext(name)[0] + '.pdf')
            subprocess.run(['pdftoppm', '-r', '150', '-f', '1', '-l', '1', pdf, os.path.join(out, 'page')],
                           check=True)
            ppm = [n for n in os.listdir(out) if n.endswith('.ppm')][0]
            lines.append(line(name, colour_boxes(os.path.join(out, ppm))))
    with open(os.path.join(HERE, 'data', 'libreoffice-ink.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
