/* Moving and resizing a selection or frame rectangle by a handle, within bounds. Handles are the
 * hit parts of ImgRect_HitPart (1 body, 2-9 corners and edges laid out like a keypad) plus 10
 * (top and bottom together) and 11 (left and right together), both about the rectangle's centre.
 * Ratios are width / height in Q15 (0x8000 is 1.0). */
#ifndef PIXWRIGHT_IMGRECTDRAG_H
#define PIXWRIGHT_IMGRECTDRAG_H

#include "imgfw.h"

#include <cstdint>

/* Handle modes of a drag. */
enum { IMG_DRAG_MOVE = 1, IMG_DRAG_FREE = 2, IMG_DRAG_RATIO = 3 };

/* Keeps r in its bounds (or, with outside, only reaching them), moving the opposite edge along
 * with keepSize. An empty result is widened by one unit the way dir (edge offsets left, top, right,
 * bottom) went. The Q15 form works in 17.15 units and does not clip at the end. */
void ImgRect_Confine(ImgRect *r, const int32_t dir[4], const ImgRect *bounds, int outside, int keepSize);
void ImgRect_ConfineQ15(ImgRect *r, const int32_t dir[4], const ImgRect *bounds, int outside, int keepSize);
/* As ImgRect_Confine with a kept size no larger than the bounds; an empty side becomes one pixel
 * placed by the handle (at the anchor for the handles that work about it). */
void ImgRect_ConfineHandle(ImgRect *r, const ImgRect *bounds, const ImgPoint *anchor, int outside, int handle,
                           int keepSize);
/* Resizes r to the ratio by handle; signX and signY say which way the pen went (handle 0). */
void ImgRect_RatioResize(ImgRect *r, int signX, int signY, const ImgRect *bounds, int32_t ratio, int handle,
                         int outside, const ImgPoint *anchor);
/* Cuts r to the ratio, centred. */
void ImgRect_ShrinkToRatio(ImgRect *r, int32_t ratio);
/* With two positive numbers the ratio w / h (limited to 0.1 .. 10) is applied to r and returned;
 * otherwise r stays and its own ratio is returned (0 for an empty height). */
int32_t ImgRect_SetRatio(ImgRect *r, const int pair[2]);
/* Gives r the ratio within the bounds' size, keeping its left edge. */
void ImgRect_FitRatio(ImgRect *r, const ImgRect *bounds, int32_t ratio);
/* The middle half of in: a quarter of each side in from its start, half of it long (whole pixels);
 * a side shorter than 2 gives 1 pixel at its start. */
void ImgRect_CentreHalf(ImgRect *out, const ImgRect *in);
/* Applies delta (edge offsets) to r by handle and mode within bounds; moveX and moveY are the pen's
 * movement (their signs steer handle 0 in ratio mode). 1 when r changed (and was stored), else 0. */
int ImgRect_Drag(ImgRect *r, const int32_t delta[4], int32_t moveX, int32_t moveY, int handle,
                 const ImgRect *bounds, int mode, int32_t ratio, int outside);

#endif
