#!/usr/bin/python3
"""The whole-image operations written from their formulas with numpy: reads a top-down picture of
blue, green, red bytes (WIDTH HEIGHT IN OUTDIR) and writes what each operation must give."""
import sys

import numpy as np

w, h, src, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
p = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
b, g, r = p[..., 0], p[..., 1], p[..., 2]
desat = (150 * g + 76 * r + 30 * b) >> 8
np.repeat(desat[..., None], 3, axis=2).astype(np.uint8).tofile(out + '/desaturate')
grey = (150 * g + 76 * r + 29 * b) // 255
grey.astype(np.uint8).tofile(out + '/grey8')
np.repeat(grey[..., None], 3, axis=2).astype(np.uint8).tofile(out + '/rgb24')
p[:, ::-1].astype(np.uint8).tofile(out + '/mirror')
p[::-1].astype(np.uint8).tofile(out + '/flip')
p[::-1, ::-1].astype(np.uint8).tofile(out + '/turn180')
