/*
 * Works out where each part of a turned or mirrored JPEG comes from, using one code from 0 to 7
 * for every combination of mirror and quarter turn. ImgJpegTransform_AlignRect fits a rectangle to
 * the MCU grid and returns the code and output size. ImgJpegTransform_MapRect then takes an output
 * rectangle back to its source, and ImgJpegTransform_Pixels turns the decoded pixels by the same
 * code. No state is kept between calls, so the code must be passed along unchanged.
 */
#include "imgjpegtransform.h"

#include <string.h>

namespace {

bool turns_quarter(int code)
{
    return code == 3 || code == 5 || code == 6 || code == 7;
}

// Division truncates towards zero, so negative values need a step down: -5 with step 8 gives q =
// 0, then -1, and the result -8.
int32_t floor_to(int32_t v, int32_t step)
{
    int32_t q = v / step;
    if (v % step && v < 0)
        --q;
    return q * step;
}

} // namespace

int ImgJpegTransform_FromMirrorAngle(int mirrorKind, int angle)
{
    // Rows are the mirror kind, columns the angle / 90. Kind 3 with 180 degrees gives 0, as the
    // two cancel out.
    static const int codes[4][4] = {{0, 3, 4, 5}, {2, 7, 1, 6}, {1, 6, 2, 7}, {4, 5, 0, 3}};
    if (mirrorKind < 0 || mirrorKind > 3 || angle < 0 || angle > 270 || angle % 90)
        return 0;
    return codes[mirrorKind][angle / 90];
}

// A reversed axis swaps the two edges, so the result keeps left < right. Code 3 with source {0, 0,
// 48, 32} and output {0, 0, 16, 16} gives {0, 16, 16, 32}, the bottom left MCU.
void ImgJpegTransform_MapRect(int code, const ImgRect *src, const ImgRect *out, ImgRect *result)
{
    if (!src || !out || !result)
        return;
    const int32_t L = src->left, T = src->top, R = src->right, B = src->bottom;
    const int32_t x0 = out->left, x1 = out->right, y0 = out->top, y1 = out->bottom;
    switch (code) {
    case 1: *result = {R - x1, T + y0, R - x0, T + y1}; break;
    case 2: *result = {L + x0, B - y1, L + x1, B - y0}; break;
    case 3: *result = {L + y0, B - x1, L + y1, B - x0}; break;
    case 4: *result = {R - x1, B - y1, R - x0, B - y0}; break;
    case 5: *result = {R - y1, T + x0, R - y0, T + x1}; break;
    case 6: *result = {L + y0, T + x0, L + y1, T + x1}; break;
    case 7: *result = {R - y1, B - x1, R - y0, B - x0}; break;
    default: *result = {L + x0, T + y0, L + x1, T + y1}; break;
    }
}

int ImgJpegTransform_AlignRect(int32_t width, int32_t height, int32_t mcuWidth, int32_t mcuHeight, ImgRect *rect,
                               int mirrorKind, int angle, int snap, int *code, int32_t *outWidth,
                               int32_t *outHeight)
{
    if (mcuWidth <= 0 || mcuHeight <= 0 || width <= 0 || height <= 0)
        return 0;
    // The part-filled MCUs at the right and bottom are left out: 100 pixels with MCUs of 16 give
    // 96.
    const int32_t wholeW = mcuWidth * (width / mcuWidth), wholeH = mcuHeight * (height / mcuHeight);
    int32_t ow = wholeW, oh = wholeH;
    if (rect) {
        ImgRect r = *rect;
        if (!snap && (r.left % mcuWidth || r.right % mcuWidth || r.top % mcuHeight || r.bottom % mcuHeight))
            return 0;
        r.left = floor_to(r.left, mcuWidth);
        r.top = floor_to(r.top, mcuHeight);
        /* rounded up in a wider type: a side near the type's end must not wrap around */
        if (r.right % mcuWidth) {
            // With 96 whole pixels, a right side of 70 becomes 80, while 99 would become 112 and
            // falls back to 96.
            const int64_t up = (int64_t)floor_to(r.right, mcuWidth) + mcuWidth;
            r.right = (int32_t)(up > wholeW ? up - mcuWidth : up);
        }
        if (r.bottom % mcuHeight) {
            const int64_t up = (int64_t)floor_to(r.bottom, mcuHeight) + mcuHeight;
            r.bottom = (int32_t)(up > wholeH ? up - mcuHeight : up);
        }
        /* only whole MCUs inside the picture can be copied */
        if (r.left < 0 || r.top < 0 || r.right > wholeW || r.bottom > wholeH || r.right <= r.left ||
            r.bottom <= r.top)
            return 0;
        *rect = r;
        ow = r.right - r.left;
        oh = r.bottom - r.top;
    } else if (wholeW <= 0 || wholeH <= 0) {
        return 0;
    }
    const int c = ImgJpegTransform_FromMirrorAngle(mirrorKind, angle);
    // The size was measured in the source, so a quarter turn exchanges it.
    if (turns_quarter(c)) {
        const int32_t t = ow;
        ow = oh;
        oh = t;
    }
    if (code)
        *code = c;
    if (outWidth)
        *outWidth = ow;
    if (outHeight)
        *outHeight = oh;
    return 1;
}

// Source and destination must not overlap, since pixels are still read after others have been
// written.
int ImgJpegTransform_Pixels(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride,
                            int code, int bits)
{
    if (!src || !dst || width <= 0 || height <= 0 || code < 0 || code > 7 || (bits != 8 && bits != 24))
        return -1;
    const int bpp = bits / 8;
    if (stride < width * bpp)
        return -1;
    if (code == 0) {
        memcpy(dst, src, (size_t)height * stride);
        return 0;
    }
    if (!turns_quarter(code)) {
        const bool rowsBack = code == 2 || code == 4, pixelsBack = code == 1 || code == 4;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *s = src + (size_t)(rowsBack ? height - 1 - y : y) * stride;
            uint8_t *d = dst + (size_t)y * stride;
            for (int32_t x = 0; x < width; ++x)
                memcpy(d + x * bpp, s + (pixelsBack ? width - 1 - x : x) * bpp, bpp);
        }
        return 0;
    }
    /* output row i is a source column: i or width - 1 - i, read upwards or downwards */
    const int32_t outStride = ((height * bits + 31) / 32) * 4;
    const bool columnBack = code == 5 || code == 7, upwards = code == 3 || code == 7;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t sx = columnBack ? width - 1 - i : i;
        uint8_t *d = dst + (size_t)i * outStride;
        for (int32_t j = 0; j < height; ++j) {
            const int32_t sy = upwards ? height - 1 - j : j;
            memcpy(d + j * bpp, src + (size_t)sy * stride + sx * bpp, bpp);
        }
    }
    return 0;
}
