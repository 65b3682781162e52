/* View geometry: fit, zoom, pan, turns, mirroring, crop and the point conversions. Display
 * rectangles count from the display rectangle's origin; picture rectangles are 17.15. */
#include "imgview.h"

#include <stdlib.h>
#include <string.h>

#include "imgfix.h"
#include "imggeom.h"
#include "imgimage.h"
#include "imgrotate.h"
#include "imgwhole.h"

// Zoom in thousandths, so 1000 is 100%. The order must stay ascending, because ImgView_SetZoom
// takes the first and last entries as its limits.
static const int32_t kZoomSteps[IMG_ZOOM_STEPS] = {50, 70, 100, 150, 200, 300, 500, 700,
                                                   1000, 1500, 2000, 3000, 5000, 7000, 10000};

// Rounds halves away from zero by working on the magnitude: 49152 (1.5) gives 2 and -49152 gives
// -2.
int32_t ImgFix_Round(int64_t v)
{
    int64_t m = v < 0 ? -v : v;
    m = (m + 0x4000) >> 15;
    return (int32_t)(v < 0 ? -m : m);
}

// Drops the fraction towards zero: -49152 (-1.5) gives -1, where a plain right shift would give
// -2.
int32_t ImgFix_Trunc(int64_t v)
{
    int64_t m = v < 0 ? -v : v;
    m >>= 15;
    return (int32_t)(v < 0 ? -m : m);
}

/* a 17.15 product of two 17.15 values (or an integer and a 17.15 value), without overflow */
static int64_t mul(int64_t a, int64_t b)
{
    // The product is not shifted. An integer times a 17.15 value is already 17.15, but two 17.15
    // factors leave 30 fraction bits, which callers have to bring down by 15.
    return a * b;
}

ImgResult ImgView_Create(ImgPool *pool, ImgView **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgView *v = (ImgView *)ImgPool_Calloc(pool, sizeof *v, 0);
    *out = v;
    if (!v)
        return IMGE_NO_MEMORY;
    v->pool = pool;
    v->clampMode = 1;
    // 0x8000 is 1.0 in 17.15. The initialised flag is left unset, which makes the first
    // ImgView_SetDisplayRect fit the picture.
    v->zoomX = v->zoomY = 0x8000;
    memcpy(v->zoomSteps, kZoomSteps, sizeof kZoomSteps);
    return IMGE_OK;
}

void ImgView_Destroy(ImgView *v)
{
    if (!v)
        return;
    ImgView_CloseSource(v);
    ImgPool_Free(v->pool, v->path);
    v->path = NULL;
    if (v->trailer) {
        ImgView_FreeTrailer(v, v->trailer);
    }
    // The view goes last, since its pool pointer is needed for the frees before it.
    ImgPool_Free(v->pool, v);
}

static int32_t W_of(const ImgView *v) { return v->display.right - v->display.left; }
static int32_t H_of(const ImgView *v) { return v->display.bottom - v->display.top; }

/* one axis of the mapping: V edges a..b, display extent E, picture extent e */
static void map_axis(int32_t Va, int32_t Vb, int32_t E, int32_t e, int32_t Z, int32_t *Sa, int32_t *Sb, int32_t *Da,
                     int32_t *Db)
{
    *Db = Vb < E ? Vb : E;
    *Da = Va > 0 ? Va : 0;
    // m is the view's low edge in picture units. At zoom 2.0 with Va = -100 it is -50.0, so the
    // picture shows from pixel 50 on. With 15 fraction bits an int32_t holds whole values up to
    // 65535, which bounds the picture sizes this can map.
    int32_t m = ImgFix_Div(Va * 32768, Z);
    // A low edge inside the display shows the picture from its first pixel, with a gap before it;
    // a negative one starts the display at 0 and skips the hidden part of the picture.
    if (Va >= 0) {
        *Sa = 0;
        *Da = Va;
    } else {
        *Sa = -m;
        *Da = 0;
    }
    // When the view runs past the display, the source ends where the display does: with E = 400,
    // zoom 2.0 and m = -50.0 that is 200 + 50 = 250.
    if (Vb > E) {
        *Sb = ImgFix_Div(E * 32768, Z) - m;
        *Db = E;
    } else {
        *Sb = e * 32768;
        *Db = Vb > *Da ? Vb : *Da;
    }
    if (*Sb > (e * 32768))
        *Sb = e * 32768;
    if (*Sa > *Sb)
        *Sa = *Sb;
    // A source collapsed at either end of the picture is widened to one pixel, because the point
    // conversions divide by its extent.
    if (*Sa == *Sb) {
        if (*Sa == 0)
            *Sb = 0x8000;
        else if (*Sa == (e * 32768))
            *Sa = (e * 32768) - 0x8000;
    }
    // The destination likewise keeps at least one display pixel, taken backwards at the far edge
    // so that it stays inside the display.
    if (*Da == *Db) {
        if (*Da == 0)
            *Db = 1;
        else if (*Da == E)
            *Da = E - 1;
        else
            *Db = *Da + 1;
    }
}

// Derives source and dest from the view rectangle, zoom and picture size, so it has to run after a
// change to any of them. A zoom of zero or less would be a bad divisor and leaves the old mapping
// in place.
void ImgView_UpdateMapping(ImgView *v)
{
    if (!v || v->zoomX <= 0 || v->zoomY <= 0)
        return;
    map_axis(v->view.left, v->view.right, W_of(v), v->width, v->zoomX, &v->source.left, &v->source.right,
             &v->dest.left, &v->dest.right);
    map_axis(v->view.top, v->view.bottom, H_of(v), v->height, v->zoomY, &v->source.top, &v->source.bottom,
             &v->dest.top, &v->dest.bottom);
}

// Treats each axis alone: a view smaller than the display is centred, a larger one is shifted
// until it leaves no gap. For W = 400 and a 600 wide view, a left edge of 50 moves to 0 and a
// right edge of 350 moves to 400.
static void centre_or_clamp(ImgRect *r, int32_t W, int32_t H)
{
    int32_t w = r->right - r->left, h = r->bottom - r->top;
    if (w < W) {
        r->left = (W - w) >> 1;
        r->right = r->left + w;
    } else {
        if (r->left > 0) {
            r->left = 0;
            r->right = w;
        }
        // The correction above cannot trigger this one, because right is then w, which is at least
        // W.
        if (r->right < W) {
            r->right = W;
            r->left = W - w;
        }
    }
    if (h < H) {
        r->top = (H - h) >> 1;
        r->bottom = r->top + h;
    } else {
        if (r->top > 0) {
            r->top = 0;
            r->bottom = h;
        }
        if (r->bottom < H) {
            r->bottom = H;
            r->top = H - h;
        }
    }
}

ImgResult ImgView_SetDisplayRect(ImgView *v, const ImgRect *n)
{
    if (!v || !n)
        return IMGE_BAD_ARGUMENT;
    int32_t W2 = n->right - n->left, H2 = n->bottom - n->top;
    // Half the change in size keeps the view in place relative to the display's centre: growing
    // from 400 to 600 with origin 0 moves it by 100. The old display rectangle is needed here, so
    // it is replaced only afterwards.
    int32_t ddx = ((W2 - W_of(v)) >> 1) + v->display.left, ddy = ((H2 - H_of(v)) >> 1) + v->display.top;
    v->view.left += ddx;
    v->view.right += ddx;
    v->view.top += ddy;
    v->view.bottom += ddy;
    v->display = *n;
    if (!v->initialised)
        return ImgView_Fit(v, 1);
    // Modes 1 and 2 depend on the display size and are fitted again. A chosen zoom, and mode 3,
    // keep their scale.
    if (v->fitMode == 1 || v->fitMode == 2)
        return ImgView_Fit(v, (uint32_t)v->fitMode);
    if (v->clampMode == 1)
        centre_or_clamp(&v->view, W2, H2);
    ImgView_UpdateMapping(v);
    return IMGE_OK;
}

// Places a w by h box inside W by H with its proportions kept, using the smaller of the two
// ratios. kind tells which side is filled: 1 the width, 2 the height, 4 both. scale and kind must
// be valid pointers.
ImgResult ImgView_FitRect(int32_t W, int32_t H, int32_t w, int32_t h, ImgRect *out, int32_t *scale, int *kind)
{
    if (w <= 0 || h <= 0 || !out)
        return IMGE_BAD_ARGUMENT;
    int32_t rx = ImgFix_Div(W, w), ry = ImgFix_Div(H, h);
    if (rx < ry) {
        // Dividing by 65536 removes the 15 fraction bits and halves the gap in one step. An 800 by
        // 400 box in 400 by 400 has rx = 0.5, so g = 100 and the result covers rows 100 to 300.
        int32_t g = (int32_t)(((int64_t)H * 0x8000 - mul(h, rx)) / 65536);
        *out = {0, g, W, g + (int32_t)(mul(h, rx) >> 15)};
        *scale = rx;
        *kind = 1;
    } else {
        int32_t g = (int32_t)(((int64_t)W * 0x8000 - mul(w, ry)) / 65536);
        *out = {g, 0, g + (int32_t)(mul(w, ry) >> 15), H};
        *scale = ry;
        *kind = rx == ry ? 4 : 2;
    }
    // Very long or thin boxes can scale to nothing; one pixel is kept so that later divisions by
    // the extent work.
    if (out->right <= out->left)
        out->right = out->left + 1;
    if (out->bottom <= out->top)
        out->bottom = out->top + 1;
    return IMGE_OK;
}

// Mode 1 shows the whole picture without enlarging it, mode 2 fills the display by cutting the
// picture where it is larger both ways, and mode 3 is 100%. Other modes are refused.
ImgResult ImgView_Fit(ImgView *v, uint32_t mode)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    int32_t W = W_of(v), H = H_of(v), w = v->width, h = v->height;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return IMGE_BAD_ARGUMENT;
    int32_t Z = 0x8000;
    int kind = 0;
    ImgRect D, S;
    if (mode == 1) {
        S = {0, 0, w * 32768, h * 32768};
        // The picture already fits, so Z stays 1.0, kind stays 0 and only the centring is left to
        // do.
        if (w <= W && h <= H)
            D = {(W - w) >> 1, (H - h) >> 1, ((W - w) >> 1) + w, ((H - h) >> 1) + h};
        else
            ImgView_FitRect(W, H, w, h, &D, &Z, &kind);
    } else if (mode == 2) {
        if (w > W && h > H) {
            ImgRect r;
            int32_t scale;
            // The roles are swapped: the display's shape is fitted into the picture to find the
            // part to show. A 1000 by 500 picture on a 400 by 400 display gives the part from 250
            // to 750 across, full height, with scale 1.25.
            ImgView_FitRect(w, h, W, H, &r, &scale, &kind);
            S = {r.left * 32768, r.top * 32768, r.right * 32768, r.bottom * 32768};
            D = {0, 0, W, H};
            // That scale counts picture pixels per display pixel, so it is inverted to become a
            // zoom: 1.25 gives 0.8.
            Z = ImgFix_Div(0x8000, scale);
        } else {
            /* at 1.0 around the picture's centre, centred where it is smaller */
            v->view = {(W - w) >> 1, (H - h) >> 1, ((W - w) >> 1) + w, ((H - h) >> 1) + h};
            v->zoomX = v->zoomY = 0x8000;
            // Needs the view and zoom stored just above. Its results are copied to D and S so that
            // the shared end of the method can handle them like the other cases.
            ImgView_UpdateMapping(v);
            D = v->dest;
            S = v->source;
        }
    } else if (mode == 3) {
        ImgResult rc = ImgView_SetZoom(v, 1000);
        if (rc)
            return rc;
        v->zoomIndex = ImgEngine_CountBelow(1000, (const uint32_t *)v->zoomSteps, IMG_ZOOM_STEPS);
        v->initialised = 1;
        // Must follow ImgView_SetZoom, which resets fitMode to 0.
        v->fitMode = 3;
        return IMGE_OK;
    } else {
        return IMGE_BAD_ARGUMENT;
    }
    v->zoomX = v->zoomY = Z;
    v->dest = D;
    v->source = S;
    // Display pixels per picture pixel, taken from the rectangles really used, so the view agrees
    // with them.
    int32_t e = ImgFix_Div((D.right - D.left) * 0x8000, S.right - S.left);
    // A side known to fill the display gets its exact edges; computing them through e could miss
    // by a pixel of rounding.
    if (kind == 2) {
        v->view.top = 0;
        v->view.bottom = H;
    } else {
        int32_t t = ImgFix_Round(mul(h, e));
        v->view.top = ((D.top + D.bottom) >> 1) - (t >> 1);
        v->view.bottom = v->view.top + t;
    }
    if (kind == 1) {
        v->view.left = 0;
        v->view.right = W;
    } else {
        // The view spans the whole scaled picture, hidden parts included. In the 1000 by 500
        // example it is 800 wide around 200, so it runs from -200 to 600.
        int32_t t = ImgFix_Round(mul(w, e));
        v->view.left = ((D.left + D.right) >> 1) - (t >> 1);
        v->view.right = v->view.left + t;
    }
    v->zoomIndex = ImgEngine_CountBelow((uint32_t)(((int64_t)Z * 1000) >> 15), (const uint32_t *)v->zoomSteps,
                                        IMG_ZOOM_STEPS);
    v->initialised = 1;
    v->fitMode = (int32_t)mode;
    return IMGE_OK;
}

// z is in thousandths and is limited to 50 to 10000. A success ends the fit mode, so a later
// resize keeps this zoom.
ImgResult ImgView_SetZoom(ImgView *v, int z)
{
    if (!v || z <= 0)
        return IMGE_BAD_ARGUMENT;
    if (z < kZoomSteps[0])
        z = kZoomSteps[0];
    if (z > kZoomSteps[IMG_ZOOM_STEPS - 1])
        z = kZoomSteps[IMG_ZOOM_STEPS - 1];
    // Thousandths become 17.15: 1500 gives 49152, which is 1.5.
    int32_t Z = ImgFix_Div(z, 1000);
    int32_t w2 = (int32_t)(mul(v->width, Z) >> 15), h2 = (int32_t)(mul(v->height, Z) >> 15);
    int32_t W = W_of(v), H = H_of(v);
    ImgRect V;
    if (v->clampMode == 1) {
        // The view centre's distance from the display centre grows with the zoom, so the picture
        // point in the middle stays there. With the display centre at 200 and the view centre at
        // 150, doubling the zoom moves the view centre to 100, unless the clamp then shifts it.
        int32_t ratio = ImgFix_Div(Z, v->zoomX);
        int32_t cx = (v->display.left + v->display.right) >> 1, cy = (v->display.top + v->display.bottom) >> 1;
        int32_t vx = (v->view.left + v->view.right) >> 1, vy = (v->view.top + v->view.bottom) >> 1;
        int32_t nx = cx + ImgFix_Trunc(mul(vx - cx, ratio)), ny = cy + ImgFix_Trunc(mul(vy - cy, ratio));
        V = {nx - (w2 >> 1), ny - (h2 >> 1), nx + (w2 >> 1), ny + (h2 >> 1)};
        centre_or_clamp(&V, W, H);
    } else {
        int32_t vx = (v->view.left + v->view.right) >> 1, vy = (v->view.top + v->view.bottom) >> 1;
        V = {vx - (w2 >> 1), vy - (h2 >> 1), vx + (w2 >> 1), vy + (h2 >> 1)};
        // Nothing has been stored yet, so a zoom that would push the picture out of the display
        // leaves the view as it was.
        if (V.right <= 0 || V.bottom <= 0 || V.left >= W || V.top >= H)
            return IMGE_NOTHING_TO_DO;
    }
    v->view = V;
    v->zoomX = v->zoomY = Z;
    ImgView_UpdateMapping(v);
    v->zoomIndex = ImgEngine_CountBelow((uint32_t)z, (const uint32_t *)v->zoomSteps, IMG_ZOOM_STEPS);
    // The flags recorded limits reached at the old size and would block pans that are now
    // possible.
    v->edges = 0;
    v->fitMode = 0;
    return IMGE_OK;
}

// Non-zero direction goes up a step and 0 goes down. At either end of the table the view is left
// alone and IMGE_ZOOM_LIMIT is returned.
ImgResult ImgView_ZoomStep(ImgView *v, int direction)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    int idx = v->zoomIndex + (direction ? 1 : -1);
    if (idx < 0 || idx >= IMG_ZOOM_STEPS)
        return IMGE_ZOOM_LIMIT;
    ImgResult rc = ImgView_SetZoom(v, v->zoomSteps[idx]);
    // ImgView_SetZoom derives its own index from the value; storing idx makes the next step start
    // from exactly this entry.
    if (rc == IMGE_OK)
        v->zoomIndex = idx;
    return rc;
}

/* Clamp mode 1 on one axis: lo/hi the view's edges, E the display extent, bits for the near
 * (picture's low edge reached) and far edge. */
static int32_t limit_clamped(int32_t d, int32_t lo, int32_t hi, int32_t E, uint32_t *edges, uint32_t nearBit,
                             uint32_t farBit, int vertical)
{
    if (d > 0) {
        // The picture's low edge is already at or inside the display, so moving further would only
        // open a gap.
        if (lo >= 0 || (*edges & nearBit)) {
            if (!vertical)
                *edges &= ~farBit;
            else
                *edges &= ~farBit;
            return 0;
        }
        // Shortens the move so that the edge lands on 0: lo = -30 and d = 50 give 30.
        if (lo + d >= 0) {
            d = -lo;
            *edges |= nearBit;
        }
        *edges &= ~farBit;
    } else if (d < 0) {
        if (hi <= E || (*edges & farBit)) {
            if (!vertical)
                *edges |= farBit;
            else
                *edges &= ~nearBit;
            return 0;
        }
        // The same at the far side: hi = 620, E = 600 and d = -50 give -20.
        if (hi + d <= E) {
            d = E - hi;
            *edges |= farBit;
        }
        *edges &= ~nearBit;
    }
    return d;
}

ImgResult ImgView_Pan(ImgView *v, int dx, int dy)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    int32_t W = W_of(v), H = H_of(v);
    // In clamp mode the move is shortened so that the picture keeps covering the display; the
    // other branch lets it travel until it is just out of sight.
    if (v->clampMode == 1) {
        dx = limit_clamped(dx, v->view.left, v->view.right, W, &v->edges, IMG_EDGE_A, IMG_EDGE_B, 0);
        dy = limit_clamped(dy, v->view.top, v->view.bottom, H, &v->edges, IMG_EDGE_C, IMG_EDGE_D, 1);
        if (dx == 0 && dy == 0)
            return IMGE_OK;
    } else {
        // Here the flags mark a view pushed out of the display, A to the left and B to the right.
        // If either requested direction is already at its limit, the whole pan is skipped.
        if ((dx < 0 && (v->edges & IMG_EDGE_A)) || (dx > 0 && (v->edges & IMG_EDGE_B)) ||
            (dy < 0 && (v->edges & IMG_EDGE_C)) || (dy > 0 && (v->edges & IMG_EDGE_D)))
            return IMGE_OK;
        if (dx < 0) {
            if (v->view.right + dx < 1) {
                // The move ends with the right edge on 0: right = 30 and dx = -50 give -30.
                dx = -v->view.right;
                v->edges |= IMG_EDGE_A;
            }
            // Moving left makes room on the right again, so the opposite flag is dropped.
            v->edges &= ~IMG_EDGE_B;
        } else if (dx > 0) {
            if (v->view.left + dx >= W) {
                dx = W - v->view.left;
                v->edges |= IMG_EDGE_B;
            }
            v->edges &= ~IMG_EDGE_A;
        }
        if (dy < 0) {
            if (v->view.bottom + dy < 1) {
                dy = -v->view.bottom;
                v->edges |= IMG_EDGE_C;
            }
            v->edges &= ~IMG_EDGE_D;
        } else if (dy > 0) {
            if (v->view.top + dy >= H) {
                dy = H - v->view.top;
                v->edges |= IMG_EDGE_D;
            }
            v->edges &= ~IMG_EDGE_C;
        }
    }
    v->view.left += dx;
    v->view.right += dx;
    v->view.top += dy;
    v->view.bottom += dy;
    ImgView_UpdateMapping(v);
    return IMGE_OK;
}

ImgResult ImgView_ScrollTarget(ImgView *v, ImgPoint t, int *dx, int *dy, int pictureUnits)
{
    if (!v || !dx || !dy)
        return IMGE_BAD_ARGUMENT;
    int32_t W = W_of(v), H = H_of(v);
    *dx = *dy = 0;
    // A negative coordinate leaves that axis's result at 0.
    if (t.x >= 0) {
        // In picture units the result is the point's distance from the display's left edge: at
        // zoom 2.0 with view.left = -100, pixel 80 gives 160 - 100 = 60. Otherwise t.x is a
        // position from 0 to W along the part of the view that exceeds the display.
        int64_t a = pictureUnits ? ImgFix_Trunc(mul(t.x, v->zoomX) + 0x4000)
                                 : ImgFix_Trunc(mul(t.x, ImgFix_Div(v->view.right - v->view.left - W, W)));
        *dx = (int)(a + v->view.left);
    }
    if (t.y >= 0) {
        int64_t a = pictureUnits ? ImgFix_Trunc(mul(t.y, v->zoomY) + 0x4000)
                                 : ImgFix_Trunc(mul(t.y, ImgFix_Div(v->view.bottom - v->view.top - H, H)));
        *dy = (int)(a + v->view.top);
    }
    return IMGE_OK;
}

/* One axis of the strip scroll: d display pixels; returns the display pixels really moved. */
static int32_t strip_axis(ImgView *v, int32_t d, int32_t E, int32_t *Sa, int32_t *Sb, int32_t extent, int32_t Z,
                          uint32_t lowBit, uint32_t highBit)
{
    if (d == 0)
        return 0;
    // One call moves at most a display's extent, so the newly shown strip is never larger than the
    // display.
    if (d > E)
        d = E;
    if (d < -E)
        d = -E;
    // Converts display pixels to 17.15 picture units through 1/Z: 10 pixels at zoom 2.0 become
    // 5.0.
    int32_t p = (int32_t)(mul(d, ImgFix_Div(0x8000, Z)));
    if (d < 0) {
        if (v->edges & lowBit)
            return 0;
        // Shortened to end on the picture's first pixel: a source starting at 3.0 with p = -5.0
        // moves by -3.0.
        if (*Sa + p <= 0) {
            p = -*Sa;
            v->edges |= lowBit;
        }
        v->edges &= ~highBit;
    } else {
        if (v->edges & highBit)
            return 0;
        if (*Sb + p >= (extent * 32768)) {
            p = (extent * 32768) - *Sb;
            v->edges |= highBit;
        }
        v->edges &= ~lowBit;
    }
    // Converted back because the edge may have shortened the move; a result that rounds to 0
    // leaves the source where it was.
    int32_t back = ImgFix_Round(mul(p, Z) >> 15);
    if (back == 0)
        return 0;
    *Sa += p;
    *Sb += p;
    return back;
}

// Moves the source rectangle directly and describes the strips this uncovers, so the rest of the
// display can be copied instead of drawn. dx and dy are replaced by the distances really moved,
// which can be smaller than asked.
ImgResult ImgView_ScrollStrips(ImgView *v, int *dx, int *dy, ImgScrollStrips *o)
{
    if (!v || !dx || !dy || !o)
        return IMGE_BAD_ARGUMENT;
    memset(o, 0, sizeof *o);
    if (*dx == 0 && *dy == 0)
        return IMGE_OK;
    if (v->zoomX <= 0 || v->zoomY <= 0)
        return IMGE_BAD_ARGUMENT;
    int32_t W = W_of(v), H = H_of(v);
    // Each new strip lies between an old and a new source edge, so the old rectangle must be kept
    // before strip_axis changes it.
    ImgRect oldS = v->source;
    int32_t mx = strip_axis(v, *dx, W, &v->source.left, &v->source.right, v->width, v->zoomX, IMG_EDGE_A, IMG_EDGE_B);
    int32_t my = strip_axis(v, *dy, H, &v->source.top, &v->source.bottom, v->height, v->zoomY, IMG_EDGE_C,
                            IMG_EDGE_D);
    *dx = mx;
    *dy = my;
    if (mx == 0 && my == 0)
        return IMGE_OK;
    // The view moves against the scroll: showing more on the right shifts the picture left.
    v->view.left -= mx;
    v->view.right -= mx;
    v->view.top -= my;
    v->view.bottom -= my;
    ImgRect &D = v->dest;
    if (mx < 0) {
        o->srcH = {v->source.left < 0 ? 0 : v->source.left, v->source.top, oldS.left, v->source.bottom};
        // The strip is as wide as the move, but no wider than the destination itself.
        o->dstH = {D.left, D.top, D.left - mx < D.right ? D.left - mx : D.right, D.bottom};
        o->from.x = 0;
        o->to.x = -mx;
    } else if (mx > 0) {
        int32_t r = v->source.right > (v->width * 32768) ? (v->width * 32768) : v->source.right;
        o->srcH = {oldS.right, v->source.top, r, v->source.bottom};
        o->dstH = {D.right - mx < 0 ? 0 : D.right - mx, D.top, D.right, D.bottom};
        o->from.x = mx;
        o->to.x = 0;
    }
    if (my < 0) {
        o->srcV = {v->source.left, v->source.top < 0 ? 0 : v->source.top, v->source.right, oldS.top};
        o->dstV = {D.left, D.top, D.right, D.top - my < D.bottom ? D.top - my : D.bottom};
        o->from.y = -my;
        o->to.y = 0;
    } else if (my > 0) {
        int32_t b = v->source.bottom > (v->height * 32768) ? (v->height * 32768) : v->source.bottom;
        o->srcV = {v->source.left, oldS.bottom, v->source.right, b};
        o->dstV = {D.left, D.bottom - my < 0 ? 0 : D.bottom - my, D.right, D.bottom};
        o->from.y = 0;
        o->to.y = my;
    }
    // What remains visible after the move: a 400 wide display scrolled by 30 keeps 370 columns.
    o->copyWidth = W - abs(mx);
    o->copyHeight = H - abs(my);
    return IMGE_OK;
}

ImgResult ImgView_Rotate(ImgView *v, int a)
{
    if (!v || !v->image)
        return IMGE_BAD_ARGUMENT;
    // The remainder keeps the sign in C++, so -90 stays -90 and the addition makes it 270.
    a %= 360;
    if (a < 0)
        a += 360;
    int rc = ImgImage_Rotate(v->image, a, 0xFFFFFF, NULL, NULL);
    // Returned before any field of the view changes, so a failed turn keeps the old geometry.
    if (rc)
        return ImgEngine_MapResult(rc);
    int w = 0, h = 0;
    // A turn can change the picture's size, so it is read again from the image.
    ImgImage_GetSize(v->image, &w, &h, NULL);
    v->width = w;
    v->height = h;
    int32_t w2 = (int32_t)(mul(w, v->zoomX) >> 15), h2 = (int32_t)(mul(h, v->zoomX) >> 15);
    int32_t W = W_of(v), H = H_of(v);
    int32_t vx = (v->view.left + v->view.right) >> 1, vy = (v->view.top + v->view.bottom) >> 1;
    if (v->clampMode == 1) {
        // The view centre's offset from the display centre turns with the picture, keeping the
        // same part in the middle: for 90 degrees (30, 0) becomes (0, 30). Angles other than 90,
        // 180 and 270 put the picture in the centre.
        int32_t ox = vx - (W >> 1), oy = vy - (H >> 1), nx, ny;
        switch (a) {
        case 90: nx = -oy; ny = ox; break;
        case 180: nx = -ox; ny = -oy; break;
        case 270: nx = oy; ny = -ox; break;
        default: nx = 0; ny = 0; break;
        }
        vx = (W >> 1) + nx;
        vy = (H >> 1) + ny;
        // Adding the full w2 to the left edge keeps odd sizes exact: 101 runs from vx - 50 to vx +
        // 51.
        v->view = {vx - (w2 >> 1), vy - (h2 >> 1), vx - (w2 >> 1) + w2, vy - (h2 >> 1) + h2};
        ImgRect even = v->view;
        // The clamp runs on an even width and the full one is put back afterwards, so 101 is
        // placed as 100 and gains its last column on the right.
        int32_t we = w2 & ~1;
        even.right = even.left + we;
        centre_or_clamp(&even, W, H);
        v->view = {even.left, even.top, even.left + w2, even.bottom};
    } else {
        v->view = {vx - (w2 >> 1), vy - (h2 >> 1), vx - (w2 >> 1) + w2, vy - (h2 >> 1) + h2};
    }
    // Turns add up: 270 followed by 180 gives 90.
    v->rotation = (v->rotation + a) % 360;
    v->edges = 0;
    ImgView_UpdateMapping(v);
    return IMGE_OK;
}

ImgResult ImgView_Flip(ImgView *v, int axis, ImgStepProgressFn progress, void *record)
{
    if (!v || !v->image)
        return IMGE_BAD_ARGUMENT;
    // Axis 1 turns the picture upside down; any other value swaps left and right.
    int rc = axis == 1 ? ImgImage_Flip(v->image, progress, record) : ImgImage_Mirror(v->image, progress, record);
    if (rc)
        return ImgEngine_MapResult(rc);
    // The view is reflected within the display so that the same part stays visible: H = 400 with
    // top -50 and bottom 500 becomes -100 to 450. The old top is saved because it is overwritten
    // first.
    if (v->clampMode == 1) {
        if (axis == 1) {
            int32_t Hd = H_of(v), t = v->view.top;
            v->view.top = Hd - v->view.bottom;
            v->view.bottom = Hd - t;
        } else {
            int32_t Wd = W_of(v), l = v->view.left;
            v->view.left = Wd - v->view.right;
            v->view.right = Wd - l;
        }
    }
    ImgView_UpdateMapping(v);
    return IMGE_OK;
}

ImgResult ImgView_CropTo(ImgView *v, const ImgRect *r, ImgStepProgressFn progress, void *record)
{
    if (!v || !r || !v->image)
        return IMGE_BAD_ARGUMENT;
    // The crop's centre must be converted to display coordinates before the crop, while source and
    // dest still describe the old picture. The new view is then built around that point.
    ImgPoint c = {(r->left + r->right) >> 1, (r->top + r->bottom) >> 1};
    ImgView_ImageToDisplay(v, &c);
    // Cropping works on a copy, because the caller's rectangle is const.
    ImgRect rr = *r;
    int rc = ImgImage_Crop(v->image, &rr, progress, record);
    if (rc)
        return ImgEngine_MapResult(rc);
    int w = 0, h = 0;
    ImgImage_GetSize(v->image, &w, &h, NULL);
    v->width = w;
    v->height = h;
    int32_t w2 = (int32_t)(mul(w, v->zoomX) >> 15), h2 = (int32_t)(mul(h, v->zoomY) >> 15);
    v->view = {c.x - (w2 >> 1), c.y - (h2 >> 1), c.x - (w2 >> 1) + w2, c.y - (h2 >> 1) + h2};
    ImgView_UpdateMapping(v);
    return IMGE_OK;
}

// Only stores the mode; the current view is adjusted by the next zoom, pan, turn or resize that
// looks at it.
void ImgView_SetClampMode(ImgView *v, int mode)
{
    if (v)
        v->clampMode = mode;
}

int ImgView_GetClampMode(const ImgView *v)
{
    return v ? v->clampMode : 0;
}

ImgResult ImgView_GetPictureSize(const ImgView *v, int *w, int *h)
{
    if (!v || !w || !h)
        return IMGE_BAD_ARGUMENT;
    *w = v->width;
    *h = v->height;
    return IMGE_OK;
}

ImgResult ImgView_GetZoom(const ImgView *v, int *x, int *y)
{
    if (!v || (!x && !y))
        return IMGE_BAD_ARGUMENT;
    // Adds nearly half a unit before the shift, because most thousandths have no exact 17.15 form:
    // 70 is stored near 2294 and still reads back as 70. One of the two pointers may be null.
    if (x)
        *x = (int)(((int64_t)v->zoomX * 1000 + 16000) >> 15);
    if (y)
        *y = (int)(((int64_t)v->zoomY * 1000 + 16016) >> 15);
    return IMGE_OK;
}

int ImgView_GetFitMode(const ImgView *v) { return v ? v->fitMode : 0; }
int ImgView_GetRotation(const ImgView *v) { return v ? v->rotation : 0; }
int ImgView_IsInitialised(const ImgView *v) { return v ? v->initialised : 0; }
int ImgView_GetSourceKind(const ImgView *v) { return v ? v->sourceKind : 0; }
int ImgView_GetZoomStep(const ImgView *v) { return v ? v->zoomIndex : 0; }

ImgResult ImgView_GetViewSize(const ImgView *v, int *width, int *height)
{
    if (!v || !width || !height)
        return IMGE_BAD_ARGUMENT;
    *width = v->view.right - v->view.left;
    *height = v->view.bottom - v->view.top;
    return IMGE_OK;
}

/* Each axis by its own ratio of the view rectangle to the picture, in 64 bits: a zoomed-in view
 * of a large picture is wider than 32 bits can scale. */
static int32_t scale_round(int64_t value, int64_t num, int64_t den)
{
    // Works on the magnitude so that halves round away from zero on both sides: -3 / 2 gives -2.
    // den must be positive, which both callers check.
    const int64_t q = value * num;
    return (int32_t)(q >= 0 ? (q + den / 2) / den : -((-q + den / 2) / den));
}

// Turns picture pixels into pixels from the view's top left corner, in place: with a 200 wide
// picture and a 500 wide view, 30 becomes 75.
ImgResult ImgView_ToViewUnits(const ImgView *v, ImgPoint *p)
{
    if (!v || !p || v->width <= 0 || v->height <= 0)
        return IMGE_BAD_ARGUMENT;
    p->x = scale_round(p->x, v->view.right - v->view.left, v->width);
    p->y = scale_round(p->y, v->view.bottom - v->view.top, v->height);
    return IMGE_OK;
}

ImgResult ImgView_FromViewUnits(const ImgView *v, ImgPoint *p)
{
    // A null view gives extents of 0, so the test below rejects it together with an empty view
    // rectangle.
    const int64_t vw = v ? (int64_t)v->view.right - v->view.left : 0;
    const int64_t vh = v ? (int64_t)v->view.bottom - v->view.top : 0;
    if (!p || vw <= 0 || vh <= 0)
        return IMGE_BAD_ARGUMENT;
    // The input is in whole pixels but the result is 17.15: with the 200 and 500 wide case, 75
    // becomes 983040, which is 30.0.
    p->x = scale_round((int64_t)p->x * 32768, v->width, vw);
    p->y = scale_round((int64_t)p->y * 32768, v->height, vh);
    return IMGE_OK;
}

ImgResult ImgView_GetZoomStepValue(const ImgView *v, int index, int *out)
{
    if (!v || !out)
        return IMGE_BAD_ARGUMENT;
    // An index outside the table is moved to the nearest end instead of being refused.
    index = index < 0 ? 0 : index > IMG_ZOOM_STEPS - 1 ? IMG_ZOOM_STEPS - 1 : index;
    *out = v->zoomSteps[index];
    return IMGE_OK;
}

// Defines a getter that copies one rectangle, so the caller's copy does not follow later changes
// to the view.
#define RECT_GETTER(name, field)                                                                                  \
    ImgResult name(const ImgView *v, ImgRect *out)                                                                \
    {                                                                                                             \
        if (!v || !out)                                                                                           \
            return IMGE_BAD_ARGUMENT;                                                                             \
        *out = v->field;                                                                                          \
        return IMGE_OK;                                                                                           \
    }
RECT_GETTER(ImgView_GetDestRect, dest)
RECT_GETTER(ImgView_GetSourceRect, source)
RECT_GETTER(ImgView_GetViewRect, view)

/* moves the view so that the source corner lands on the destination corner */
static void place_view(ImgView *v)
{
    // The size is taken before the edges move, because right and bottom are rebuilt from it.
    int32_t w = v->view.right - v->view.left, h = v->view.bottom - v->view.top;
    v->view.left = v->dest.left - ImgFix_Trunc(mul(v->source.left, v->zoomX));
    v->view.top = v->dest.top - ImgFix_Trunc(mul(v->source.top, v->zoomY));
    v->view.right = v->view.left + w;
    v->view.bottom = v->view.top + h;
}

// Leaves dest and the zoom alone. A later ImgView_UpdateMapping derives source from the view again
// and replaces what is set here.
ImgResult ImgView_SetSourceRect(ImgView *v, const ImgRect *s)
{
    if (!v || !s)
        return IMGE_BAD_ARGUMENT;
    v->source = *s;
    place_view(v);
    return IMGE_OK;
}

ImgResult ImgView_ScrollToPosition(ImgView *v, ImgPoint pos)
{
    if (!v)
        return IMGE_BAD_ARGUMENT;
    int32_t W = W_of(v), H = H_of(v);
    int32_t sw = v->source.right - v->source.left, sh = v->source.bottom - v->source.top;
    // The whole pixels the source can still travel: a 1000 wide picture with 200 showing leaves
    // 799.
    int32_t freeX = v->width - ImgFix_Trunc(sw) - 1, freeY = v->height - ImgFix_Trunc(sh) - 1;
    // Each axis is handled alone; one that is out of range or has no room to travel keeps its
    // source edges.
    if (pos.x >= 0 && pos.x <= W && freeX > 0 && W > 0) {
        // The position is a fraction of the display's width: half of it with 799 free pixels
        // starts the source at 399.5.
        int32_t l = ImgFix_Mul(freeX * 32768, ImgFix_Div(pos.x, W));
        if (l + sw > (v->width * 32768))
            l = (v->width * 32768) - sw;
        v->source.left = l;
        v->source.right = l + sw;
    }
    if (pos.y >= 0 && pos.y <= H && freeY > 0 && H > 0) {
        int32_t t = ImgFix_Mul(freeY * 32768, ImgFix_Div(pos.y, H));
        if (t + sh > (v->height * 32768))
            t = (v->height * 32768) - sh;
        v->source.top = t;
        v->source.bottom = t + sh;
    }
    place_view(v);
    return IMGE_OK;
}

// Scales by source over destination and drops the fraction, which gives the picture pixel under
// the point. With dest 0 to 400 and source 50 to 250, x = 101 gives 100.5 and so 100.
ImgResult ImgView_DisplayToImage(const ImgView *v, ImgPoint *p)
{
    if (!v || !p)
        return IMGE_BAD_ARGUMENT;
    const ImgRect &S = v->source, &D = v->dest;
    int32_t sx = ImgFix_Div(S.right - S.left, (D.right - D.left) * 32768);
    int32_t sy = ImgFix_Div(S.bottom - S.top, (D.bottom - D.top) * 32768);
    p->x = ImgFix_Trunc(S.left + mul(p->x - D.left, sx));
    p->y = ImgFix_Trunc(S.top + mul(p->y - D.top, sy));
    return IMGE_OK;
}

ImgResult ImgView_ImageToDisplay(const ImgView *v, ImgPoint *p)
{
    if (!v || !p)
        return IMGE_BAD_ARGUMENT;
    const ImgRect &S = v->source, &D = v->dest;
    int32_t tx = ImgFix_Div((D.right - D.left) * 0x8000, S.right - S.left);
    int32_t ty = ImgFix_Div((D.bottom - D.top) * 0x8000, S.bottom - S.top);
    // Rounds to the nearest display pixel and counts from the source's whole start pixel: in the
    // same case 100 becomes (100 - 50) * 2 = 100.
    p->x = D.left + ImgFix_Round(mul(p->x - ImgFix_Trunc(S.left), tx));
    p->y = D.top + ImgFix_Round(mul(p->y - ImgFix_Trunc(S.top), ty));
    return IMGE_OK;
}

ImgResult ImgView_DisplayToImageFixed(const ImgView *v, ImgPoint *p)
{
    if (!v || !p)
        return IMGE_BAD_ARGUMENT;
    // Takes whole display pixels and keeps the picture fraction: at zoom 2.0 with the source
    // starting at 50.0, x = 101 gives 100.5, stored as 3293184. It relies on zoomX rather than on
    // the ratio of the rectangles.
    p->x = ImgFix_Div((p->x - v->dest.left) * 0x8000, v->zoomX) + v->source.left;
    p->y = ImgFix_Div((p->y - v->dest.top) * 0x8000, v->zoomY) + v->source.top;
    return IMGE_OK;
}

ImgResult ImgView_ImageToDisplayFixed(const ImgView *v, ImgPoint *p)
{
    if (!v || !p)
        return IMGE_BAD_ARGUMENT;
    // Input and output are both 17.15, but the result is rounded to a whole display pixel first,
    // so its fraction bits are zero.
    p->x = (v->dest.left + ImgFix_Round(mul(p->x - v->source.left, v->zoomX) >> 15)) * 32768;
    p->y = (v->dest.top + ImgFix_Round(mul(p->y - v->source.top, v->zoomY) >> 15)) * 32768;
    return IMGE_OK;
}

ImgResult ImgView_ImageRectToDisplay(const ImgView *v, const ImgRect *in, ImgRect *out)
{
    if (!v || !in || !out)
        return IMGE_BAD_ARGUMENT;
    // One scale from the horizontal extents serves both axes, in keeping with the equal zoomX and
    // zoomY that the zoom and fit calls store.
    int32_t s = ImgFix_Div((v->dest.right - v->dest.left) * 0x8000, v->source.right - v->source.left);
    // Built in a local and copied at the end, so in and out may be the same rectangle.
    ImgRect r;
    r.left = v->dest.left + ImgFix_Round(mul(in->left - v->source.left, s) >> 15);
    r.right = v->dest.left + ImgFix_Round(mul(in->right - v->source.left, s) >> 15);
    r.top = v->dest.top + ImgFix_Round(mul(in->top - v->source.top, s) >> 15);
    r.bottom = v->dest.top + ImgFix_Round(mul(in->bottom - v->source.top, s) >> 15);
    *out = r;
    return IMGE_OK;
}

ImgResult ImgView_DisplayRectToImage(const ImgView *v, const ImgRect *in, ImgRect *out)
{
    if (!v || !in || !out)
        return IMGE_BAD_ARGUMENT;
    // Picture units per display pixel; whole display coordinates go in and 17.15 picture
    // coordinates come out, so the fractions of a zoomed view are kept.
    int32_t s = ImgFix_Div(v->source.right - v->source.left, (v->dest.right - v->dest.left) * 0x8000);
    ImgRect r;
    r.left = (int32_t)(mul((in->left - v->dest.left) * 32768, s) >> 15) + v->source.left;
    r.right = (int32_t)(mul((in->right - v->dest.left) * 32768, s) >> 15) + v->source.left;
    r.top = (int32_t)(mul((in->top - v->dest.top) * 32768, s) >> 15) + v->source.top;
    r.bottom = (int32_t)(mul((in->bottom - v->dest.top) * 32768, s) >> 15) + v->source.top;
    *out = r;
    return IMGE_OK;
}
