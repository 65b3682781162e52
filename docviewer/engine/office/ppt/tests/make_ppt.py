#!/usr/bin/env python3
"""Makes the PowerPoint fixtures of the agent's tests with LibreOffice Impress, which CI lacks:
the generated files are committed beside this script (data/). Run it again after changing it.

usage: make_ppt.py [--vertical-only | --text-only | --rotated-only | --turned-only | --spaces-only | --overflow-only |
                    --first-slide-only | --scripts-only]
                   [<output folder>]   (default: data/ beside this script)
"""
import os
import subprocess
import sys
import tempfile

HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:automatic-styles>
 <style:style style:name="red" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#cc0000" draw:stroke="none"/>
 </style:style>
 <style:style style:name="blue" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#0033cc" draw:stroke="none"/>
 </style:style>
</office:automatic-styles>
<office:body><office:presentation>
'''
TAIL = '</office:presentation></office:body></office:document>\n'


def title_box(text, y='1cm'):
    return ('<draw:frame presentation:class="title" svg:x="1cm" svg:y="%s" svg:width="23cm" svg:height="3cm">'
            '<draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>' % (y, text))


def body_box(items):
    ps = ''.join('<text:list-item><text:p>%s</text:p></text:list-item>' % t for t in items)
    return ('<draw:frame presentation:class="outline" svg:x="1cm" svg:y="5cm" svg:width="23cm" svg:height="12cm">'
            '<draw:text-box><text:list>%s</text:list></draw:text-box></draw:frame>' % ps)


def slides_fodp():
    s = HEAD
    s += ('<draw:page draw:name="one">' + title_box('Quarterly Report') +
          '<draw:custom-shape draw:style-name="red" svg:x="1cm" svg:y="5cm" svg:width="23cm" svg:height="2cm">'
          '<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>'
          '<draw:frame svg:x="1cm" svg:y="9cm" svg:width="23cm" svg:height="3cm"><draw:text-box>'
          '<text:p>Sales rose in every region</text:p></draw:text-box></draw:frame></draw:page>')
    s += ('<draw:page draw:name="two">' + title_box('Agenda') +
          body_box(['Welcome', 'Results', 'Plans for next year']) + '</draw:page>')
    s += ('<draw:page draw:name="three">' + title_box('Thank you') +
          '<draw:custom-shape draw:style-name="blue" svg:x="5cm" svg:y="6cm" svg:width="8cm" svg:height="8cm">'
          '<draw:enhanced-geometry draw:type="ellipse"/></draw:custom-shape></draw:page>')
    s += ('<draw:page draw:name="four">' + title_box('Shapes') +
          '<draw:g>'
          '<draw:custom-shape draw:style-name="red" svg:x="1cm" svg:y="5cm" svg:width="4cm" svg:height="3cm">'
          '<draw:enhanced-geometry draw:type="isosceles-triangle"/></draw:custom-shape>'
          '<draw:custom-shape draw:style-name="blue" svg:x="6cm" svg:y="5cm" svg:width="4cm" svg:height="3cm">'
          '<draw:enhanced-geometry draw:type="diamond"/></draw:custom-shape>'
          '</draw:g>'
          '<draw:custom-shape draw:style-name="blue" svg:x="12cm" svg:y="5cm" svg:width="8cm" svg:height="3cm">'
          '<draw:enhanced-geometry draw:type="right-arrow"/></draw:custom-shape>'
          '<draw:polygon draw:style-name="red" svg:x="21cm" svg:y="9cm" svg:width="4cm" svg:height="4cm" '
          'svg:viewBox="0 0 4000 4000" draw:points="0,4000 2000,0 4000,4000"/></draw:page>')
    return s + TAIL


def png(width, height, colour_of):
    """A small RGB PNG whose pixel (x, y) has colour_of(x, y)."""
    import struct
    import zlib
    rows = b''.join(b'\0' + b''.join(bytes(colour_of(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


DRAWING_STYLES = '''<office:styles>
 <draw:gradient draw:name="redblue" draw:style="linear" draw:start-color="#ff0000" draw:end-color="#0000ff"
  draw:angle="0" draw:border="0%"/>
 <draw:marker draw:name="Arrow" svg:viewBox="0 0 20 30" svg:d="M10 0l-10 30h20z"/>
</office:styles>
<office:automatic-styles>
 <style:style style:name="red" style:family="graphic">
  <style:graphic-properties draw:fill="solid" draw:fill-color="#cc0000" draw:stroke="none"/>
 </style:style>
 <style:style style:name="shaded" style:family="graphic">
  <style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="redblue" draw:stroke="none"/>
 </style:style>
 <style:style style:name="arrow" style:family="graphic">
  <style:graphic-properties draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.2cm"
   draw:marker-end="Arrow" draw:marker-end-width="0.6cm"/>
 </style:style>
</office:automatic-styles>'''


def drawings_fodp():
    """Slides without text, one drawing feature each: a picture, a rotated rectangle, a shaded
    rectangle, a line ending in an arrowhead and a mirrored right triangle."""
    import base64
    head = HEAD[:HEAD.index('<office:automatic-styles>')] + DRAWING_STYLES + '<office:body><office:presentation>\n'
    picture = base64.b64encode(png(8, 4, lambda x, y: (0, 0, 255) if x < 4 else (0, 160, 0))).decode()
    s = head
    s += ('<draw:page draw:name="picture"><draw:frame svg:x="5cm" svg:y="4cm" svg:width="12cm" svg:height="6cm">'
          '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame></draw:page>' % picture)
    s += ('<draw:page draw:name="rotated"><draw:custom-shape draw:style-name="red" svg:width="10cm" svg:height="3cm" '
          'draw:transform="rotate (0.5236) translate (6cm 12cm)">'
          '<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape></draw:page>')
    s += ('<draw:page draw:name="shaded"><draw:custom-shape draw:style-name="shaded" svg:x="3cm" svg:y="3cm" '
          'svg:width="12cm" svg:height="8cm"><draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>'
          '</draw:page>')
    s += ('<draw:page draw:name="arrow"><draw:line draw:style-name="arrow" svg:x1="3cm" svg:y1="10cm" '
          'svg:x2="20cm" svg:y2="4cm"/></draw:page>')
    s += ('<draw:page draw:name="mirrored"><draw:custom-shape draw:style-name="red" svg:x="4cm" svg:y="5cm" '
          'svg:width="10cm" svg:height="8cm"><draw:enhanced-geometry draw:type="right-triangle" '
          'draw:mirror-horizontal="true"/></draw:custom-shape></draw:page>')
    return s + TAIL


PRESET_SHAPES = ['line-callout-2', 'line-callout-3', 'right-arrow-callout', 'round-callout', 'cloud-callout',
                 'bracket-pair', 'brace-pair', 'flowchart-alternate-process', 'cube', 'can', 'paper']


def presets_fodp():
    """One preset shape with routines of its own a slide (Impress writes them as types 48, 181, 78,
    63, 106, 185, 186, 176, 16, 22 and 65), red with a black outline, at their default adjusts."""
    style = (' <style:style style:name="shape" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="solid" draw:fill-color="#cc0000" draw:stroke="solid" '
             'svg:stroke-color="#000000" svg:stroke-width="0.05cm"/>\n </style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    for t in PRESET_SHAPES:
        s += ('<draw:page draw:name="%s"><draw:custom-shape draw:style-name="shape" svg:x="6cm" svg:y="5cm" '
              'svg:width="10cm" svg:height="6cm"><draw:enhanced-geometry draw:type="%s"/></draw:custom-shape>'
              '</draw:page>' % (t, t))
    return s + TAIL


MASTER_STYLES = '''<office:styles>
 <style:style style:name="Default-title" style:family="presentation">
  <style:text-properties fo:color="#008000" fo:font-size="40pt" fo:font-weight="bold"/>
 </style:style>
 <style:style style:name="Default-outline1" style:family="presentation">
  <style:text-properties fo:color="#0000cc" fo:font-size="30pt" fo:font-style="italic"/>
 </style:style>
</office:styles>
<office:master-styles><style:master-page style:name="Default"/></office:master-styles>'''


def styled_fodp():
    """Text whose colours, sizes and weights only the master's title and outline styles give:
    a green bold 40-point title over blue italic 30-point list items."""
    head = HEAD[:HEAD.index('<office:automatic-styles>')] + MASTER_STYLES + '<office:body><office:presentation>\n'
    title = ('<draw:frame presentation:style-name="Default-title" presentation:class="title" svg:x="1cm" '
             'svg:y="1cm" svg:width="23cm" svg:height="3cm"><draw:text-box><text:p>Master title</text:p>'
             '</draw:text-box></draw:frame>')
    body = ('<draw:frame presentation:style-name="Default-outline1" presentation:class="outline" svg:x="1cm" '
            'svg:y="5cm" svg:width="23cm" svg:height="12cm"><draw:text-box><text:list>'
            '<text:list-item><text:p>First point</text:p></text:list-item>'
            '<text:list-item><text:p>Second point</text:p></text:list-item></text:list></draw:text-box></draw:frame>')
    return head + '<draw:page draw:name="one" draw:master-page-name="Default">' + title + body + '</draw:page>' + TAIL


def footers_fodp():
    """Two slides under a master with footer, slide-number and date places: the document's
    footer text and slide numbers show, the date does not; the second slide's title only."""
    head = HEAD.replace(
        '<office:automatic-styles>\n',
        '<office:automatic-styles>\n <style:style style:name="dp1" style:family="drawing-page">'
        '<style:drawing-page-properties presentation:display-footer="true" presentation:display-page-number="true"'
        ' presentation:display-date-time="false"/></style:style>\n', 1)
    head = head.replace('<office:body>', '<office:master-styles><style:master-page style:name="Default">'
                        '<draw:frame presentation:class="footer" svg:x="9cm" svg:y="19cm" svg:width="10cm" '
                        'svg:height="1.2cm"><draw:text-box><text:p><presentation:footer/></text:p></draw:text-box>'
                        '</draw:frame><draw:frame presentation:class="page-number" svg:x="20cm" svg:y="19cm" '
                        'svg:width="6cm" svg:height="1.2cm"><draw:text-box><text:p><text:page-number>&lt;number&gt;'
                        '</text:page-number></text:p></draw:text-box></draw:frame>'
                        '<draw:frame presentation:class="date-time" svg:x="1cm" svg:y="19cm" svg:width="6cm" '
                        'svg:height="1.2cm"><draw:text-box><text:p><presentation:date-time/></text:p></draw:text-box>'
                        '</draw:frame></style:master-page></office:master-styles><office:body>', 1)
    s = head.replace('<office:presentation>\n', '<office:presentation>\n<presentation:footer-decl '
                     'presentation:name="ftr1">Northwind Traders</presentation:footer-decl>\n', 1)
    for name in ('first', 'second'):
        s += ('<draw:page draw:name="%s" draw:style-name="dp1" draw:master-page-name="Default" '
              'presentation:use-footer-name="ftr1">%s</draw:page>' % (name, title_box(name.capitalize() + ' slide')))
    return s + TAIL


def ink_bounds(ppt_path, out_path):
    """LibreOffice's own render of the .ppt: each page's box of non-white pixels as fractions of
    the page (left, top, right, bottom), one page a line."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '40', pdf, os.path.join(tmp, 'page')], check=True)
        lines = []
        for name in sorted(n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm')):
            with open(os.path.join(tmp, name), 'rb') as f:
                data = f.read()
            parts = data.split(maxsplit=4)
            w, h = int(parts[1]), int(parts[2])
            px = parts[4]
            xs, ys = [], []
            for y in range(h):
                row = px[3 * w * y:3 * w * (y + 1)]
                for x in range(w):
                    if min(row[3 * x:3 * x + 3]) < 200:
                        xs.append(x)
                        ys.append(y)
            box = (min(xs) / w, min(ys) / h, (max(xs) + 1) / w, (max(ys) + 1) / h) if xs else (0, 0, 0, 0)
            lines.append('%.4f %.4f %.4f %.4f' % box)
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def first_slide_parts(ppt_path, out_path):
    """LibreOffice's render of the first slide of slides.ppt, its parts apart, each as its box in
    fractions of the page (left, top, right, bottom), one a line: the red bar, the blue box above
    it and the one below it, and the dark text in each of those two. The whole-program test
    compares the phone's screen with these."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '40', '-f', '1', '-l', '1', pdf, os.path.join(tmp, 'page')], check=True)
        name = [n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm')][0]
        with open(os.path.join(tmp, name), 'rb') as f:
            data = f.read()
    parts = data.split(maxsplit=4)
    w, h, px = int(parts[1]), int(parts[2]), parts[4]

    def box(keep):
        xs, ys = [], []
        for y in range(h):
            for x in range(w):
                r, g, b = px[3 * (w * y + x):3 * (w * y + x) + 3]
                if keep(x, y, r, g, b):
                    xs.append(x)
                    ys.append(y)
        return (min(xs) / w, min(ys) / h, (max(xs) + 1) / w, (max(ys) + 1) / h)
    # The same colour classes as the test's.
    red = box(lambda x, y, r, g, b: r > 150 and g < 80 and b < 80)
    top, bottom = red[1] * h, red[3] * h

    def blue(r, g, b):
        return b > 150 and r < 150 and g < 200

    def dark(r, g, b):
        return max(r, g, b) < 90
    lines = [red,
             box(lambda x, y, r, g, b: y < top and blue(r, g, b)),
             box(lambda x, y, r, g, b: y >= bottom and blue(r, g, b)),
             box(lambda x, y, r, g, b: y < top and dark(r, g, b)),
             box(lambda x, y, r, g, b: y >= bottom and dark(r, g, b))]
    with open(out_path, 'w') as f:
        f.write(''.join('%.4f %.4f %.4f %.4f\n' % l for l in lines))


def convert(fodp_text, name, out):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, name + '.fodp')
        with open(src, 'w') as f:
            f.write(fodp_text)
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'ppt', '--outdir', tmp, src], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        with open(os.path.join(out, name + '.ppt'), 'wb') as f:
            f.write(without_thumbnail(os.path.join(tmp, name + '.ppt')))


def without_thumbnail(path):
    """The file again, written by the compound-file tests' writer without the summary
    information stream, whose preview picture is most of the file."""
    import olefile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ole', 'tests'))
    import make_ole
    ole = olefile.OleFileIO(path)
    top = [make_ole.Node(e[0], ole.openstream(e).read()) for e in ole.listdir()
           if len(e) == 1 and e[0] != '\x05SummaryInformation']
    ole.close()
    return make_ole.build(top)


def vertical_fodp():
    """One slide with a tall text frame whose text runs top to bottom (writing mode tb-rl), black
    30-point words, anchored at the frame's top."""
    style = (' <style:style style:name="vertical" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:paragraph-properties style:writing-mode="tb-rl"/>\n'
             '  <style:text-properties fo:font-size="30pt" fo:color="#000000"/>\n </style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    s += ('<draw:page draw:name="vertical"><draw:frame draw:style-name="vertical" svg:x="10cm" svg:y="1cm" '
          'svg:width="3cm" svg:height="16cm"><draw:text-box><text:p>Vertical words</text:p></draw:text-box>'
          '</draw:frame></draw:page>')
    return s + TAIL


def text_fodp():
    """Slides of text only, anchored at their frames' tops: the outline's bulleted list, then a
    centred and a right-aligned 28-point paragraph, each in a frame across the slide."""
    style = (' <style:style style:name="plain" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n'
             ' <style:style style:name="centred" style:family="paragraph">'
             '<style:paragraph-properties fo:text-align="center"/></style:style>\n'
             ' <style:style style:name="right" style:family="paragraph">'
             '<style:paragraph-properties fo:text-align="end"/></style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    s += '<draw:page draw:name="list">' + body_box(['Welcome', 'Results', 'Plans for next year']) + '</draw:page>'
    for name in ('centred', 'right'):
        s += ('<draw:page draw:name="%s"><draw:frame draw:style-name="plain" svg:x="2cm" svg:y="6cm" '
              'svg:width="20cm" svg:height="4cm"><draw:text-box><text:p text:style-name="%s">Short words</text:p>'
              '</draw:text-box></draw:frame></draw:page>' % (name, name))
    return s + TAIL


def ink_profile(ppt_path, out_path):
    """As ink_bounds, and after each page's box the mean height (fraction of the page) of the ink
    in the box's left quarter and in its right quarter: which way the ink slopes."""
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '40', pdf, os.path.join(tmp, 'page')], check=True)
        lines = []
        for name in sorted(n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm')):
            with open(os.path.join(tmp, name), 'rb') as f:
                data = f.read()
            parts = data.split(maxsplit=4)
            w, h = int(parts[1]), int(parts[2])
            px = parts[4]
            ink = [(x, y) for y in range(h) for x in range(w) if min(px[3 * (w * y + x):3 * (w * y + x) + 3]) < 200]
            x0, x1 = min(p[0] for p in ink), max(p[0] for p in ink) + 1
            y0, y1 = min(p[1] for p in ink), max(p[1] for p in ink) + 1
            q = (x1 - x0) / 4
            left = [p[1] + 0.5 for p in ink if p[0] < x0 + q]
            right = [p[1] + 0.5 for p in ink if p[0] >= x1 - q]
            lines.append('%.4f %.4f %.4f %.4f %.4f %.4f' % (x0 / w, y0 / h, x1 / w, y1 / h,
                                                            sum(left) / len(left) / h, sum(right) / len(right) / h))
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def ink_along(ppt_path, out_path, angles):
    """As ink_bounds, and after each page's box how far the ink reaches along the lines of text
    turned anticlockwise by that page's angle (degrees) and across them, as fractions of the
    page's width: a paragraph laid along its turn reaches far along and three lines across."""
    import math
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=tmp)
        subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                        '--convert-to', 'pdf', '--outdir', tmp, ppt_path], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        pdf = os.path.join(tmp, os.path.splitext(os.path.basename(ppt_path))[0] + '.pdf')
        subprocess.run(['pdftoppm', '-r', '40', pdf, os.path.join(tmp, 'page')], check=True)
        lines = []
        pages = sorted(n for n in os.listdir(tmp) if n.startswith('page') and n.endswith('.ppm'))
        for name, angle in zip(pages, angles):
            with open(os.path.join(tmp, name), 'rb') as f:
                data = f.read()
            parts = data.split(maxsplit=4)
            w, h = int(parts[1]), int(parts[2])
            px = parts[4]
            ink = [(x, y) for y in range(h) for x in range(w) if min(px[3 * (w * y + x):3 * (w * y + x) + 3]) < 200]
            x0, x1 = min(p[0] for p in ink), max(p[0] for p in ink) + 1
            y0, y1 = min(p[1] for p in ink), max(p[1] for p in ink) + 1
            c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
            along = [(p[0] + 0.5) * c - (p[1] + 0.5) * s for p in ink]
            across = [(p[0] + 0.5) * s + (p[1] + 0.5) * c for p in ink]
            lines.append('%.4f %.4f %.4f %.4f %.4f %.4f' % (x0 / w, y0 / h, x1 / w, y1 / h,
                                                            (max(along) - min(along) + 1) / w,
                                                            (max(across) - min(across) + 1) / w))
    with open(out_path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def rotated_fodp():
    """Text frames turned with their shape: 30 degrees anticlockwise, then two lines turned 20
    degrees clockwise in a frame off the slide's centre, then the first frame's text in a rectangle
    mirrored across and one mirrored upside down; black 28-point words anchored at the tops."""
    style = (' <style:style style:name="plain" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    s += ('<draw:page draw:name="up"><draw:frame draw:style-name="plain" svg:width="14cm" svg:height="3cm" '
          'draw:transform="rotate (0.5236) translate (5cm 12cm)"><draw:text-box><text:p>Turned words here</text:p>'
          '</draw:text-box></draw:frame></draw:page>')
    s += ('<draw:page draw:name="down"><draw:frame draw:style-name="plain" svg:width="12cm" svg:height="4cm" '
          'draw:transform="rotate (-0.3491) translate (10cm 8cm)"><draw:text-box><text:p>First line</text:p>'
          '<text:p>Second line</text:p></draw:text-box></draw:frame></draw:page>')
    for name, mirror in (('mirrored', 'draw:mirror-horizontal="true"'), ('upturned', 'draw:mirror-vertical="true"')):
        s += ('<draw:page draw:name="%s"><draw:custom-shape draw:style-name="plain" svg:width="14cm" svg:height="3cm" '
              'draw:transform="rotate (0.5236) translate (5cm 12cm)"><text:p>Turned words here</text:p>'
              '<draw:enhanced-geometry draw:type="rectangle" %s/></draw:custom-shape></draw:page>' % (name, mirror))
    return s + TAIL


def turned_fodp():
    """Paragraphs that wrap, turned with their shape: a left-aligned paragraph turned 30 degrees
    anticlockwise in a text frame, the same in a rectangle turned a quarter turn anticlockwise
    (LibreOffice writes a frame at a quarter turn with a text flow its own reader turns again), and
    a centred one turned 30 degrees; black 28-point words anchored at the tops of shapes 6 cm wide,
    so that each paragraph wraps onto three lines."""
    style = (' <style:style style:name="plain" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n'
             ' <style:style style:name="centred" style:family="paragraph">'
             '<style:paragraph-properties fo:text-align="center"/></style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    words = 'Words that wrap onto three lines in a turned box'
    frame = ('<draw:page draw:name="%s"><draw:frame draw:style-name="plain" svg:width="6cm" svg:height="4cm" '
             'draw:transform="rotate (0.5236) translate (7cm 10cm)"><draw:text-box><text:p%s>%s</text:p>'
             '</draw:text-box></draw:frame></draw:page>')
    s += frame % ('thirty', '', words)
    s += ('<draw:page draw:name="ninety"><draw:custom-shape draw:style-name="plain" svg:width="6cm" '
          'svg:height="4cm" draw:transform="rotate (1.5708) translate (8cm 12cm)"><text:p>%s</text:p>'
          '<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape></draw:page>' % words)
    s += frame % ('centred', ' text:style-name="centred"', words)
    return s + TAIL


def spaces_fodp():
    """Black 28-point text keeping its spaces: words apart by eight spaces, then a line that
    begins with four."""
    style = (' <style:style style:name="plain" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n')
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    for name, text in (('gap', 'Wide<text:s text:c="8"/>gap'), ('lead', '<text:s text:c="4"/>Indented')):
        s += ('<draw:page draw:name="%s"><draw:frame draw:style-name="plain" svg:x="2cm" svg:y="6cm" '
              'svg:width="20cm" svg:height="4cm"><draw:text-box><text:p>%s</text:p>'
              '</draw:text-box></draw:frame></draw:page>' % (name, text))
    return s + TAIL


def overflow_fodp():
    """Six lines of black 28-point text in a box two lines high that does not grow, anchored at
    its top, then at its bottom: the text runs out of the box (below it, then above it)."""
    style = ''
    for name, anchor in (('top', 'top'), ('bottom', 'bottom')):
        style += (' <style:style style:name="%s" style:family="graphic">\n'
                  '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="%s" '
                  'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
                  '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n' % (name, anchor))
    s = HEAD.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style, 1)
    lines = ''.join('<text:p>Line %d</text:p>' % n for n in range(1, 7))
    for name in ('top', 'bottom'):
        s += ('<draw:page draw:name="%s"><draw:frame draw:style-name="%s" svg:x="2cm" svg:y="7cm" '
              'svg:width="20cm" svg:height="2.5cm"><draw:text-box>%s</draw:text-box></draw:frame></draw:page>'
              % (name, name, lines))
    return s + TAIL


def scripts_fodp():
    """Black 28-point text with a lowered and a raised run: "H2O x2 end", the first 2 a subscript,
    the second a superscript, in a frame across the slide anchored at its top; then a slide whose
    title master raises its text (a superscript), holding "Level raised", "Level" kept on the
    baseline by its own run (see raise_by_master for the rest)."""
    style = (' <style:style style:name="plain" style:family="graphic">\n'
             '  <style:graphic-properties draw:fill="none" draw:stroke="none" draw:textarea-vertical-align="top" '
             'draw:auto-grow-height="false" draw:auto-grow-width="false"/>\n'
             '  <style:text-properties fo:font-size="28pt" fo:color="#000000"/>\n </style:style>\n'
             ' <style:style style:name="low" style:family="text">'
             '<style:text-properties style:text-position="sub 58%"/></style:style>\n'
             ' <style:style style:name="high" style:family="text">'
             '<style:text-properties style:text-position="super 58%"/></style:style>\n')
    master = MASTER_STYLES.replace('fo:font-weight="bold"/>', 'fo:font-weight="bold" style:text-position="super 58%"/>')
    s = HEAD[:HEAD.index('<office:automatic-styles>')] + master + HEAD[HEAD.index('<office:automatic-styles>'):]
    s = s.replace('<office:automatic-styles>\n', '<office:automatic-styles>\n' + style +
                  ' <style:style style:name="level" style:family="text">'
                  '<style:text-properties style:text-position="0% 100%"/></style:style>\n', 1)
    s += ('<draw:page draw:name="scripts"><draw:frame draw:style-name="plain" svg:x="2cm" svg:y="6cm" '
          'svg:width="20cm" svg:height="4cm"><draw:text-box><text:p>H<text:span text:style-name="low">2</text:span>'
          'O x<text:span text:style-name="high">2</text:span> end</text:p></draw:text-box></draw:frame></draw:page>')
    s += ('<draw:page draw:name="raised" draw:master-page-name="Default"><draw:frame presentation:style-name='
          '"Default-title" presentation:class="title" svg:x="1cm" svg:y="1cm" svg:width="23cm" svg:height="3cm">'
          '<draw:text-box><text:p><text:span text:style-name="level">Level</text:span> raised</text:p>'
          '</draw:text-box></draw:frame></draw:page>')
    return s + TAIL


def raise_by_master(path):
    """LibreOffice writes every run's position and calls the frame's text "other": the second
    slide's text is made the title's (its text header's type 4 becomes 0) and its second run,
    " raised", loses its own position (the run's mask bit 19 becomes bit 20, a field readers pass
    over), so that only the title master raises it."""
    import re
    import struct
    import olefile
    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream('PowerPoint Document').read())
    text = 'Level raised'.encode('utf-16le')
    chars = data.find(struct.pack('<HHI', 0, 0x0FA0, len(text)) + text)
    header = chars - 12
    if chars < 0 or struct.unpack_from('<HHII', data, header) != (0, 0x0F9F, 4, 4):
        raise SystemExit('the second slide\'s text is not where it was expected')
    struct.pack_into('<I', data, header + 8, 0)
    props = chars + 8 + len(text)
    vi, kind, length = struct.unpack_from('<HHI', data, props)
    body = bytes(data[props + 8:props + 8 + length])
    runs = [m.start() for m in re.finditer(re.escape(struct.pack('<II', 8, 0x000F0001)), body)]
    if kind != 0x0FA1 or len(runs) != 1:
        raise SystemExit('the second run\'s properties are not as expected')
    struct.pack_into('<I', data, props + 8 + runs[0] + 4, 0x00170001)
    ole.write_stream('PowerPoint Document', bytes(data))
    ole.close()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    out = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
    os.makedirs(out, exist_ok=True)
    if '--vertical-only' in sys.argv:
        convert(vertical_fodp(), 'vertical', out)
        ink_bounds(os.path.join(out, 'vertical.ppt'), os.path.join(out, 'vertical-ink.txt'))
        return
    if '--text-only' in sys.argv:
        convert(text_fodp(), 'paragraphs', out)
        ink_bounds(os.path.join(out, 'paragraphs.ppt'), os.path.join(out, 'paragraphs-ink.txt'))
        return
    if '--rotated-only' in sys.argv:
        convert(rotated_fodp(), 'rotated', out)
        ink_profile(os.path.join(out, 'rotated.ppt'), os.path.join(out, 'rotated-ink.txt'))
        return
    if '--turned-only' in sys.argv:
        convert(turned_fodp(), 'turned', out)
        ink_along(os.path.join(out, 'turned.ppt'), os.path.join(out, 'turned-ink.txt'), (30, 90, 30))
        return
    if '--overflow-only' in sys.argv:
        convert(overflow_fodp(), 'overflow', out)
        ink_bounds(os.path.join(out, 'overflow.ppt'), os.path.join(out, 'overflow-ink.txt'))
        return
    if '--first-slide-only' in sys.argv:
        first_slide_parts(os.path.join(out, 'slides.ppt'), os.path.join(out, 'slides-first.txt'))
        return
    if '--scripts-only' in sys.argv:
        convert(scripts_fodp(), 'scripts', out)
        raise_by_master(os.path.join(out, 'scripts.ppt'))
        return
    if '--spaces-only' in sys.argv:
        convert(spaces_fodp(), 'spaces', out)
        ink_bounds(os.path.join(out, 'spaces.ppt'), os.path.join(out, 'spaces-ink.txt'))
        return
    convert(slides_fodp(), 'slides', out)
    first_slide_parts(os.path.join(out, 'slides.ppt'), os.path.join(out, 'slides-first.txt'))
    convert(drawings_fodp(), 'drawings', out)
    ink_bounds(os.path.join(out, 'drawings.ppt'), os.path.join(out, 'drawings-ink.txt'))
    convert(presets_fodp(), 'presets', out)
    convert(styled_fodp(), 'styled', out)
    convert(footers_fodp(), 'footers', out)
    ink_bounds(os.path.join(out, 'presets.ppt'), os.path.join(out, 'presets-ink.txt'))


if __name__ == '__main__':
    main()
