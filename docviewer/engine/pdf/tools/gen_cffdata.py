#!/usr/bin/env python3
"""Writes fontprog/cff_data.cpp: the 391 standard strings of compact font programs and the two
predefined expert charsets as string numbers, taken from fontTools' copy of the published tables,
and the predefined expert encoding, from ghostscript's copy of it (its ExpertEncoding resource).
Run by hand when the tables change (they do not): python3 gen_cffdata.py > ../fontprog/cff_data.cpp"""
import glob
import re

from fontTools.cffLib import cffStandardStrings, cffIExpertStrings, cffExpertSubsetStrings

sid = {name: i for i, name in enumerate(cffStandardStrings)}
out = ['// Made by tools/gen_cffdata.py: the standard strings of compact font programs and the',
       '// predefined expert charsets and encoding. Do not edit.',
       '#include "cff_data.h"', '', 'const char *const kCffStandardStrings[391] = {']
line = '   '
for s in cffStandardStrings:
    item = ' "%s",' % s
    if len(line) + len(item) > 110:
        out.append(line)
        line = '   '
    line += item
out.append(line)
out.append('};')
for cname, names in (('kCffExpertCharset', cffIExpertStrings), ('kCffExpertSubsetCharset', cffExpertSubsetStrings)):
    out.append('')
    out.append('const uint16_t %s[%d] = {' % (cname, len(names)))
    vals = [str(sid[n]) for n in names]
    for i in range(0, len(vals), 16):
        out.append('    ' + ', '.join(vals[i:i + 16]) + ',')
    out.append('};')
    out.append('const int32_t %sCount = %d;' % (cname, len(names)))
resource = sorted(glob.glob('/usr/share/ghostscript/*/Resource/Encoding/ExpertEncoding'))[-1]
text = re.sub(r'%[^\n]*', '', open(resource, encoding='latin-1').read())
names = re.findall(r'/([^\s/\[\]]+)', text[text.index('['):text.index(']')])
assert len(names) == 256, len(names)
out.append('')
out.append('const uint16_t kCffExpertEncoding[256] = {')
vals = [str(0 if n == '.notdef' else sid[n]) for n in names]
for i in range(0, len(vals), 16):
    out.append('    ' + ', '.join(vals[i:i + 16]) + ',')
out.append('};')
print('\n'.join(out))
