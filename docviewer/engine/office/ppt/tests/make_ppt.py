#!/usr/bin/env python3
"""Makes the PowerPoint fixtures of the agent's tests with LibreOffice Impress, which CI lacks:
the generated files are committed beside this script (data/). Run it again after changing it.

usage: make_ppt.py [<output folder>]   (default: data/ beside this script)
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


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data')
    os.makedirs(out, exist_ok=True)
    convert(slides_fodp(), 'slides', out)


if __name__ == '__main__':
    main()
