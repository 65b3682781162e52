#!/usr/bin/env python3
"""Writes data/drawn.wmf and data/drawn.emf: one drawing (a red rectangle, a blue ellipse turned
by 30 degrees, a green triangle and a line of black text) that LibreOffice Draw saves as a Windows
and as an enhanced metafile, from a flat ODF drawing this script writes. Then data/drawn.ref:
where LibreOffice's SVG export of each metafile puts the triangle's box, the ellipse's centre and
the text's start, relative to the red rectangle (0 to 1 across its width and down its height),
one metafile a line. Needs soffice.

usage: make_drawn.py
"""
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

FODG = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm"
    fo:margin-right="0cm" fo:page-width="20cm" fo:page-height="10cm"/>
  </style:page-layout>
  <style:style style:name="red" style:family="graphic">
   <style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#ff0000"/>
  </style:style>
  <style:style style:name="blue" style:family="graphic">
   <style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#0000ff"/>
  </style:style>
  <style:style style:name="green" style:family="graphic">
   <style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#00a000"/>
  </style:style>
  <style:style style:name="plain" style:family="graphic">
   <style:graphic-properties draw:stroke="none" draw:fill="none"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:drawing>
   <draw:page draw:name="page1" draw:master-page-name="Default">
    <draw:rect draw:style-name="red" svg:x="1cm" svg:y="1cm" svg:width="6cm" svg:height="3cm"/>
    <draw:ellipse draw:style-name="blue" svg:width="5cm" svg:height="2cm"
     draw:transform="rotate(0.5235987756) translate(10cm 4cm)"/>
    <draw:polygon draw:style-name="green" svg:x="2cm" svg:y="5.5cm" svg:width="5cm" svg:height="3.5cm"
     svg:viewBox="0 0 5000 3500" draw:points="0,3500 5000,3500 2500,0"/>
    <draw:frame draw:style-name="plain" svg:x="11cm" svg:y="7cm" svg:width="7cm" svg:height="1.5cm">
     <draw:text-box><text:p>Drawn text</text:p></draw:text-box>
    </draw:frame>
   </draw:page>
  </office:drawing>
 </office:body>
</office:document>
'''


def svg_reference(svg):
    """The triangle's left, top, right and bottom, the ellipse's centre and the text's start x,
    relative to the red rectangle; the page's own background is the first path."""
    page = svg[svg.find('class="Page"'):]
    boxes = []
    for d in re.findall(r' d="(M[^"]*)"', page)[1:4]:
        v = [float(n) for n in re.findall(r'-?\d+(?:\.\d+)?', d)]
        xs, ys = v[0::2], v[1::2]
        boxes.append((min(xs), min(ys), max(xs), max(ys)))
    red, ellipse, triangle = boxes
    text_x = float(re.search(r'class="TextPosition" x="([-\d.]+)"', page).group(1))
    u = lambda x: (x - red[0]) / (red[2] - red[0])
    v = lambda y: (y - red[1]) / (red[3] - red[1])
    return [u(triangle[0]), v(triangle[1]), u(triangle[2]), v(triangle[3]),
            u((ellipse[0] + ellipse[2]) / 2), v((ellipse[1] + ellipse[3]) / 2), u(text_x)]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'drawn.fodg')
        with open(src, 'w') as f:
            f.write(FODG)
        env = dict(os.environ, HOME=tmp)
        for kind in ('wmf', 'emf'):
            subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                            '--convert-to', kind, '--outdir', tmp, src], check=True, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            shutil.copy(os.path.join(tmp, 'drawn.' + kind), os.path.join(HERE, 'data', 'drawn.' + kind))
        lines = []
        for kind in ('wmf', 'emf'):
            out = os.path.join(tmp, kind)
            os.makedirs(out)
            subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                            '--convert-to', 'svg', '--outdir', out, os.path.join(HERE, 'data', 'drawn.' + kind)],
                           check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            with open(os.path.join(out, 'drawn.svg')) as f:
                lines.append(' '.join(['drawn.' + kind] + ['%.4f' % x for x in svg_reference(f.read())]))
        with open(os.path.join(HERE, 'data', 'drawn.ref'), 'w') as f:
            f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
