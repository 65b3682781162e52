// Copies and conversions of 16-bit pixel rectangles for the screen output.
#include "pal_util.h"

#include <cstring>

// Copies 16-bit pixel rectangles straight or turned by a quarter, and greys 565 or 444 pixels in
// place. The functions share no state and do no clipping, so callers must keep rectangles inside
// their buffers. Strides count bytes in the straight copy but pixels in the others.
int Pal_Bitmap_bytesPerPixel(int format)
{
    static const int bytes[] = {1, 2, 2, 2, 2, 4, 4, 2};
    return format >= 0 && format < 8 ? bytes[format] : 0;
}

int Pal_Bitmap_canonicalFormat(int format)
{
    return format >= 1 && format <= 3 ? 4 : format;
}

// Source and destination rows must not overlap, and width must not be negative, as it becomes an
// unsigned length. With stride 100, x 3 and y 2 the first byte read is at 206.
void Pal_Bitmap_copyRect16(const uint8_t *src, int srcStride, int x, int y, int width, int height, uint8_t *dst,
                           int dstStride, int dx, int dy)
{
    for (int row = 0; row < height; row++) {
        const uint8_t *s = src + (size_t)(y + row) * srcStride + (size_t)x * 2;
        uint8_t *d = dst + (size_t)(dy + row) * dstStride + (size_t)dx * 2;
        // memcpy moves whole words where both addresses allow it.
        memcpy(d, s, (size_t)width * 2);
    }
}

// Turns clockwise; right and bottom are exclusive. Rows abc, def become da, eb, fc, so the target
// is as wide as the source is high.
void Pal_Bitmap_rotateCopy90(const uint16_t *src, int srcStride, int left, int top, int right, int bottom,
                             uint16_t *dst, int dstStride, int dx, int dy)
{
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            dst[(size_t)(dy + x - left) * dstStride + (dx + bottom - 1 - y)] = src[(size_t)y * srcStride + x];
}

// Turns counterclockwise: rows abc, def become cf, be, ad.
void Pal_Bitmap_rotateCopy270(const uint16_t *src, int srcStride, int left, int top, int right, int bottom,
                              uint16_t *dst, int dstStride, int dx, int dy)
{
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            dst[(size_t)(dy + right - 1 - x) * dstStride + (dx + y - top)] = src[(size_t)y * srcStride + x];
}

void Pal_Bitmap_grey565(uint16_t *pixels, int width, int height, int stride, int offset, int wr, int wg, int wb)
{
    for (int row = 0; row < height; row++) {
        uint16_t *p = pixels + (size_t)row * stride;
        for (int i = 0; i < width; i++) {
            int r = p[i] >> 11, g6 = (p[i] >> 5) & 63, b = p[i] & 31;
            // The weights are fractions of 65536, and six-bit green is halved to match the
            // five-bit channels. With weights adding up to 65536 and offset 0, white gives 31 and
            // is stored as 0xFFDF, since green's lowest bit stays 0.
            int grey = offset + (wr * r + wb * b + (wg * g6) / 2) / 65536;
            // Offset and weights can push the value out of range, and its extra bits would spill
            // into the neighbouring channels.
            if (grey < 0)
                grey = 0;
            if (grey > 31)
                grey = 31;
            p[i] = (uint16_t)(grey << 11 | (grey << 1) << 5 | grey);
        }
    }
}

void Pal_Bitmap_grey444(uint16_t *pixels, int width, int height, int stride, int offset, int wr, int wg, int wb)
{
    for (int row = 0; row < height; row++) {
        uint16_t *p = pixels + (size_t)row * stride;
        for (int i = 0; i < width; i++) {
            int r = (p[i] >> 8) & 15, g = (p[i] >> 4) & 15, b = p[i] & 15;
            int grey = offset + (wr * r + wg * g + wb * b) / 65536;
            if (grey < 0)
                grey = 0;
            if (grey > 15)
                grey = 15;
            // The top four bits of the pixel come out as zero, whatever they held.
            p[i] = (uint16_t)(grey << 8 | grey << 4 | grey);
        }
    }
}
