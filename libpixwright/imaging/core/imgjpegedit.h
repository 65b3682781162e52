/* Lossless edits of a JPEG on its block grid: a crop by whole MCUs and any of the eight
 * orientations, coded blocks copied without decoding to pixels. Where the picture's edges do
 * not lie on the grid the edit is refused with 0x4200F (or, with trim, the partial MCUs at the
 * edges are dropped), and the caller re-encodes instead. */
#ifndef PIXWRIGHT_IMGJPEGEDIT_H
#define PIXWRIGHT_IMGJPEGEDIT_H

#include "imgresult.h"
#include "imgstream.h"
#include "imgfw.h"

/* The orientation that a quarter-turn count (clockwise) and mirror flags (bit 0 top-bottom,
 * bit 1 left-right, applied first) give. */
int ImgJpegEdit_Orientation(int quarterTurns, int mirrorFlags);
/* Transforms the JPEG in `in` into `out`: first the crop (source pixels, none = whole), then the
 * orientation. */
ImgResult ImgJpegEdit_Transform(ImgStream *in, ImgStream *out, const ImgRect *crop, int orientation, int trim,
                                int (*progress)(int, void *), void *user);

/* Writes the JPEG in `done` to `out` with the Exif segments of the JPEG in `in` right after the
 * start marker, unless `done` carries Exif of its own. */
ImgResult ImgJpegEdit_CopyExif(ImgStream *in, ImgStream *done, ImgStream *out);

#endif
