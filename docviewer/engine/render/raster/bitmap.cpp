/*
 * Makes, copies, converts, turns and mirrors rectangles of pixels and writes them as 24-bit BMP.
 * Bitmap_create allocates pixels and the copying, converting and turning calls reach it through
 * newLike, while Bitmap_createView and Bitmap_set wrap memory that stays the caller's;
 * Bitmap_destroy tells the two apart by ownsPixels. The flips and the half turn work in place when
 * out is null and on a fresh copy otherwise. The BMP writer fills one sink buffer and commits it
 * before asking for the next.
 */
#include "bitmap.h"

#include "pal_mem.h"
#include "pal_util.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int bpp(uint32_t format) { return Pal_Bitmap_bytesPerPixel(int(format)); }

// Sizes come from declared dimensions: computed in 64 bits and capped before anything is allocated.
bool sizeOk(int32_t width, int32_t height, uint32_t format, uint32_t *stride)
{
    if (width < 0 || height < 0 || format > 7)
        return false;
    *stride = Bitmap_strideFor(width, format);
    return uint64_t(*stride) * uint64_t(height) <= BITMAP_MAX_BYTES;
}

int newLike(const Bitmap *src, int32_t width, int32_t height, uint32_t format, Bitmap **out)
{
    return Bitmap_create(out, width, height, format, src->unitScale);
}

uint8_t *row(const Bitmap *b, int y) { return b->pixels + size_t(y) * b->stride; }

// T must be as wide as the format's pixel, since x counts in units of T. Neither x nor y is
// checked.
template <typename T> T get(const Bitmap *b, int x, int y) { return reinterpret_cast<const T *>(row(b, y))[x]; }
template <typename T> void put(Bitmap *b, int x, int y, T v) { reinterpret_cast<T *>(row(b, y))[x] = v; }

// Where source pixel (x, y) lands, for the four transposing operations and their sizes.
enum class Turn { Left, Right, Transpose, Transverse };

// dst must be H wide and W tall, as turn() makes it. With W = 3 and H = 2, Left sends (2, 0) to
// (0, 0) and (0, 0) to (0, 2), so the right-hand column becomes the top row.
template <typename T> void transposeInto(const Bitmap *src, Bitmap *dst, Turn t)
{
    const int W = src->width, H = src->height;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int dx = 0, dy = 0;
            switch (t) {
            case Turn::Left: dx = y, dy = W - 1 - x; break;
            case Turn::Right: dx = H - 1 - y, dy = x; break;
            case Turn::Transpose: dx = y, dy = x; break;
            case Turn::Transverse: dx = H - 1 - y, dy = W - 1 - x; break;
            }
            put<T>(dst, dx, dy, get<T>(src, x, y));
        }
}

int turn(const Bitmap *src, Bitmap **out, Turn t)
{
    *out = nullptr;
    // Tested before the allocation, so a refusal leaves *out null and nothing to free.
    const int size = bpp(src->format);
    if (size != 1 && size != 2)
        return BITMAP_ERR_UNSUPPORTED;
    int e = newLike(src, src->height, src->width, src->format, out);
    if (e)
        return e;
    if (size == 1)
        transposeInto<uint8_t>(src, *out, t);
    else
        transposeInto<uint16_t>(src, *out, t);
    return 0;
}

template <typename T> void reverseRow(uint8_t *r, int width)
{
    T *p = reinterpret_cast<T *>(r);
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        T t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

void reverse(uint8_t *r, int width, int size)
{
    if (size == 1)
        reverseRow<uint8_t>(r, width);
    else
        reverseRow<uint16_t>(r, width);
}

// The result of an in-place or copying orientation operation: the bitmap to work on.
int target(Bitmap *src, Bitmap **out, Bitmap **work)
{
    // Without out the caller's own bitmap is changed; otherwise src stays as it is and *work is
    // the copy.
    if (!out) {
        *work = src;
        return 0;
    }
    *out = nullptr;
    int e = Bitmap_copy(src, out);
    *work = *out;
    return e;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 | 7 = 255,
// 16 gives 128 | 4 = 132.
int widen5(int v) { return (v << 3) | (v >> 2); }
int widen6(int v) { return (v << 2) | (v >> 4); }

} // namespace

uint32_t Bitmap_strideFor(int32_t width, uint32_t format)
{
    if (width < 0)
        return 0;
    const uint64_t bytes = uint64_t(width) * uint64_t(bpp(format));
    const uint64_t stride = (bytes + 3) & ~uint64_t(3);
    return stride > UINT32_MAX ? 0 : uint32_t(stride);
}

void Bitmap_destroy(Bitmap *bitmap)
{
    if (!bitmap)
        return;
    if (bitmap->ownsPixels)
        Pal_Mem_free(bitmap->pixels);
    Pal_Mem_free(bitmap);
}

// On failure *out is null and nothing stays allocated. BITMAP_ERR_TOO_LARGE also answers a
// negative dimension or a format above 7, and 1 means that memory ran out. The pixels aren't
// filled here, so they must be written before they are read.
int Bitmap_create(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale)
{
    *out = nullptr;
    uint32_t stride;
    if (!sizeOk(width, height, format, &stride))
        return BITMAP_ERR_TOO_LARGE;
    auto *b = static_cast<Bitmap *>(Pal_Mem_malloc(sizeof(Bitmap)));
    if (!b)
        return 1;
    const size_t bytes = size_t(stride) * size_t(height);
    b->pixels = static_cast<uint8_t *>(Pal_Mem_malloc(bytes ? bytes : 1));
    if (!b->pixels) {
        Pal_Mem_free(b);
        return 1;
    }
    b->width = width;
    b->height = height;
    b->stride = stride;
    b->ownsPixels = 1;
    b->format = format;
    b->unitScale = unitScale;
    *out = b;
    return 0;
}

// Assumes rows at Bitmap_strideFor: 3 x 2 pixels of two bytes need 8 x 2 = 16 bytes, the last
// row's padding included. A refusal by sizeOk gives the same error as a short buffer.
int Bitmap_createOnPixels(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale,
                          void *pixels, size_t bufferSize)
{
    *out = nullptr;
    uint32_t stride;
    if (!sizeOk(width, height, format, &stride) || uint64_t(stride) * uint64_t(height) > bufferSize)
        return BITMAP_ERR_BUFFER_TOO_SMALL;
    return Bitmap_createView(out, width, height, format, unitScale, pixels, stride);
}

// Checks neither dimensions nor stride and keeps the pointer without copying, so the memory must
// outlive the use of the bitmap.
int Bitmap_createView(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels,
                      uint32_t stride)
{
    *out = nullptr;
    auto *b = static_cast<Bitmap *>(Pal_Mem_malloc(sizeof(Bitmap)));
    if (!b)
        return 1;
    *b = Bitmap{width, height, stride, static_cast<uint8_t *>(pixels), 0, format, unitScale};
    *out = b;
    return 0;
}

int Bitmap_createPlaceholder(Bitmap **out)
{
    // Shared by all placeholders: a pixel written through one shows in the others.
    static uint8_t dummy[1024];
    return Bitmap_createOnPixels(out, 1, 1, 6, 1, dummy, sizeof dummy);
}

// ownsPixels is read before the struct is overwritten, so b must already be initialised, with 0
// there if it owns nothing. An owned buffer is freed, so pixels must not point into it.
int Bitmap_set(Bitmap *b, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels,
               uint32_t stride)
{
    if (b->ownsPixels)
        Pal_Mem_free(b->pixels);
    *b = Bitmap{width, height, stride, static_cast<uint8_t *>(pixels), 0, format, unitScale};
    return 0;
}

int Bitmap_initOnPixels(Bitmap *b, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels)
{
    return Bitmap_set(b, width, height, format, unitScale, pixels, Bitmap_strideFor(width, format));
}

// The copy gets the packed stride, which may differ from a view's, so rows go one by one and
// without their padding. A null src or out returns 0 and makes no bitmap.
int Bitmap_copy(const Bitmap *src, Bitmap **out)
{
    if (!src || !out)
        return 0;
    *out = nullptr;
    int e = newLike(src, src->width, src->height, src->format, out);
    if (e)
        return e;
    const size_t rowBytes = size_t(src->width) * size_t(bpp(src->format));
    for (int y = 0; y < src->height; ++y)
        std::memcpy(row(*out, y), row(src, y), rowBytes);
    return 0;
}

// One offset serves both bitmaps, so dst must have src's stride, height and format. A null r
// copies the entire buffer.
int Bitmap_copyArea(const Bitmap *src, Bitmap *dst, const Rect *r)
{
    if (!r) {
        std::memcpy(dst->pixels, src->pixels, size_t(src->height) * src->stride);
        return 0;
    }
    Rect a = *r;
    const Rect all{0, 0, src->width, src->height};
    Rect_intersect(&a, &all);
    if (Rect_isEmpty(&a))
        return 0;
    const size_t size = size_t(bpp(src->format));
    // Rectangle rows count upward from the bottom of the buffer.
    for (int y = a.y0; y < a.y1; ++y) {
        // With 10 rows, rectangle row 0 is buffer row 9; y0 = 2 and y1 = 5 copy buffer rows 7, 6
        // and 5.
        const int bufRow = src->height - 1 - y;
        const size_t off = size_t(bufRow) * src->stride + size_t(a.x0) * size;
        std::memcpy(dst->pixels + off, src->pixels + off, size_t(a.x1 - a.x0) * size);
    }
    return 0;
}

int Bitmap_paste(const Bitmap *src, Bitmap *dst, int32_t x, int32_t y)
{
    // A different format or a position wholly outside dst pastes nothing and still returns 0. The
    // sums are 64-bit because x + width can pass the int32_t range.
    if (src->format != dst->format || x >= dst->width || y >= dst->height || int64_t(x) + src->width <= 0 ||
        int64_t(y) + src->height <= 0)
        return 0;
    const size_t size = size_t(bpp(src->format));
    // A negative position skips source pixels: x = -3 with src 10 wide and dst 20 wide gives sx =
    // 3, dx = 0 and x1 = 7, so 7 pixels per row are copied.
    const int sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    const int dx = x < 0 ? 0 : x;
    const int y0 = y < 0 ? 0 : y;
    const int y1 = int(int64_t(y) + src->height < dst->height ? y + src->height : dst->height);
    const int x1 = int(int64_t(x) + src->width < dst->width ? x + src->width : dst->width);
    const size_t bytes = size_t(x1 - dx) * size;
    for (int r = y0, s = sy; r < y1; ++r, ++s)
        std::memcpy(row(dst, r) + size_t(dx) * size, row(src, s) + size_t(sx) * size, bytes);
    return 0;
}

// Pairs outside the tests below give BITMAP_ERR_NO_CONVERSION. *alphaOut is set only for a 1-5-5-5
// source with at least one transparent pixel, and the caller then has a second bitmap to destroy.
int Bitmap_convert(const Bitmap *src, uint32_t format, Bitmap **out, Bitmap **alphaOut)
{
    *out = nullptr;
    if (alphaOut)
        *alphaOut = nullptr;
    if (format == src->format)
        return Bitmap_copy(src, out);
    const uint32_t sf = src->format;
    // Both numbers mean the same layout, so a copy will do. It keeps its source's number: asking
    // for 4 from a 2 yields a bitmap marked 2.
    if ((sf == 2 || sf == 4) && (format == 2 || format == 4))
        return Bitmap_copy(src, out);
    const bool from565 = (sf == 2 || sf == 4) && (format == 0 || format == 1);
    if (!from565 && !(sf == 6 && format == 4) && !(sf == 7 && format == 4))
        return BITMAP_ERR_NO_CONVERSION;
    int e = newLike(src, src->width, src->height, format, out);
    if (e)
        return e;
    Bitmap *d = *out;
    if (from565 && format == 0) {
        // Whole rows, the stride's padding pixels included.
        const int pixelsPerRow = int(src->stride / 2);
        for (int y = 0; y < src->height; ++y)
            for (int x = 0; x < pixelsPerRow && uint32_t(x) < d->stride; ++x) {
                const uint32_t p = get<uint16_t>(src, x, y);
                // The weights add up to 65536. Green has one bit more than the others, so its
                // shift also halves it. White, 0xFFFF, gives 607445 + 1211805 + 231601 = 2050851,
                // and >> 13 makes that 250.
                const uint32_t g = (((19595u * (p & 0xF800)) >> 11) + ((38470u * (p & 0x07E0)) >> 6) +
                                    7471u * (p & 0x001F)) >> 13;
                row(d, y)[x] = uint8_t(g);
            }
        return 0;
    }
    if (from565) {
        for (int y = 0; y < src->height; ++y)
            for (int x = 0; x < src->width; ++x) {
                const uint32_t p = get<uint16_t>(src, x, y);
                // Keeps the top four bits of each colour, dropping two of green and one each of
                // red and blue: 0xF800 becomes 0xF00.
                put<uint16_t>(d, x, y, uint16_t((((p >> 7) << 4) & 0xF0) | ((p >> 1) & 0x0F) | (((p >> 12) << 8) & 0xF00)));
            }
        return 0;
    }
    if (sf == 6) {
        for (int y = 0; y < src->height; ++y)
            for (int x = 0; x < src->width; ++x) {
                const uint32_t w = get<uint32_t>(src, x, y);
                // Red needs no mask, because the cast to 16 bits cuts off what lies above it:
                // 0x000000FF becomes 0xF800.
                put<uint16_t>(d, x, y, uint16_t((((w >> 10) << 5) & 0x7E0) | ((w >> 19) & 0x1F) | ((w >> 3) << 11)));
            }
        return 0;
    }
    // 1-5-5-5 with a transparency bit: colour into 5-6-5, transparency into an optional plane.
    Bitmap *alpha = nullptr;
    if (alphaOut && (e = newLike(src, src->width, src->height, 0, &alpha))) {
        Bitmap_destroy(d);
        *out = nullptr;
        return e;
    }
    bool anyTransparent = false;
    for (int y = 0; y < src->height; ++y)
        for (int x = 0; x < src->width; ++x) {
            const uint32_t p = get<uint16_t>(src, x, y);
            uint32_t o = (p & 0x1F) | ((p & 0x7FE0) << 1);
            // The shift leaves the lowest green bit at 0. Setting it for full green alone turns 31
            // into 63, while 30 becomes 60.
            if ((p & 0x3E0) == 0x3E0)
                o |= 0x20;
            put<uint16_t>(d, x, y, uint16_t(o));
            if (alpha) {
                row(alpha, y)[x] = (p & 0x8000) ? 0 : 255;
                anyTransparent = anyTransparent || (p & 0x8000);
            }
        }
    // A plane that is 255 throughout is dropped, and *alphaOut stays null to say that the picture
    // is opaque.
    if (alpha && !anyTransparent)
        Bitmap_destroy(alpha);
    else if (alpha)
        *alphaOut = alpha;
    return 0;
}

int Bitmap_flipVertical(Bitmap *src, Bitmap **out)
{
    Bitmap *b;
    int e = target(src, out, &b);
    if (e)
        return e;
    auto *tmp = static_cast<uint8_t *>(Pal_Mem_malloc(b->stride ? b->stride : 1));
    if (!tmp) {
        if (out) {
            Bitmap_destroy(*out);
            *out = nullptr;
        }
        return 1;
    }
    // With 5 rows this swaps 0 with 4 and 1 with 3 and leaves row 2. Whole strides move, so a
    // view's last row must be backed by stride bytes too.
    for (int i = 0; i < b->height / 2; ++i) {
        uint8_t *a = row(b, i), *z = row(b, b->height - 1 - i);
        std::memcpy(tmp, a, b->stride);
        std::memcpy(a, z, b->stride);
        std::memcpy(z, tmp, b->stride);
    }
    Pal_Mem_free(tmp);
    return 0;
}

int Bitmap_flipHorizontal(Bitmap *src, Bitmap **out)
{
    const int size = bpp(src->format);
    if (size != 1 && size != 2) {
        if (out)
            *out = nullptr;
        return BITMAP_ERR_UNSUPPORTED;
    }
    Bitmap *b;
    int e = target(src, out, &b);
    if (e)
        return e;
    for (int y = 0; y < b->height; ++y)
        reverse(row(b, y), b->width, size);
    return 0;
}

int Bitmap_rotate180(Bitmap *src, Bitmap **out)
{
    // Every row reversed, then the rows in reverse order.
    int e = Bitmap_flipHorizontal(src, out);
    if (e)
        return e;
    // Works in place on the result of the first step, so no second copy is made.
    e = Bitmap_flipVertical(out ? *out : src, nullptr);
    if (e && out) {
        Bitmap_destroy(*out);
        *out = nullptr;
    }
    return e;
}

int Bitmap_rotate90Left(const Bitmap *src, Bitmap **out) { return turn(src, out, Turn::Left); }
int Bitmap_rotate90Right(const Bitmap *src, Bitmap **out) { return turn(src, out, Turn::Right); }
int Bitmap_transpose(const Bitmap *src, Bitmap **out) { return turn(src, out, Turn::Transpose); }
int Bitmap_transverse(const Bitmap *src, Bitmap **out) { return turn(src, out, Turn::Transverse); }

static void putLe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int Bitmap_encodeBmp(const Bitmap *b, const Bitmap_BmpSink *sink)
{
    if (b->format != 0 && b->format != 1 && b->format != 2 && b->format != 4)
        return BITMAP_ERR_UNSUPPORTED;
    // Three bytes per pixel, padded to a multiple of 4: width 5 gives 15, then 16.
    const uint64_t rowSize = (uint64_t(b->width) * 3 + 3) & ~uint64_t(3);
    const uint64_t fileSize = rowSize * uint64_t(b->height) + 54;
    if (fileSize > UINT32_MAX)
        return BITMAP_ERR_TOO_LARGE;
    uint8_t *h;
    int e = sink->getBuffer(sink->user, 54, &h);
    if (e)
        return e;
    // A 14-byte file header and a 40-byte info header. Fields not set below stay 0, which means no
    // compression and no palette.
    std::memset(h, 0, 54);
    h[0] = 'B';
    h[1] = 'M';
    putLe32(h + 2, uint32_t(fileSize));
    putLe32(h + 10, 54);
    putLe32(h + 14, 40);
    putLe32(h + 18, uint32_t(b->width));
    putLe32(h + 22, uint32_t(b->height));
    h[26] = 1;
    h[28] = 24;
    if ((e = sink->commit(sink->user, 54)))
        return e;
    // A positive height in the header means rows stored bottom up, so the last row goes first.
    for (int y = b->height - 1; y >= 0; --y) {
        uint8_t *o;
        if ((e = sink->getBuffer(sink->user, size_t(rowSize), &o)))
            return e;
        std::memset(o, 0, size_t(rowSize));
        for (int x = 0; x < b->width; ++x) {
            int red, green, blue;
            if (b->format == 0) {
                red = green = blue = get<uint8_t>(b, x, y);
            } else if (b->format == 1) {
                const int p = get<uint16_t>(b, x, y);
                red = ((p >> 8) & 15) * 17;
                green = ((p >> 4) & 15) * 17;
                blue = (p & 15) * 17;
            } else {
                const int p = get<uint16_t>(b, x, y);
                red = widen5(p >> 11);
                green = widen6((p >> 5) & 0x3F);
                blue = widen5(p & 0x1F);
            }
            o[3 * x] = uint8_t(blue);
            o[3 * x + 1] = uint8_t(green);
            o[3 * x + 2] = uint8_t(red);
        }
        if ((e = sink->commit(sink->user, size_t(rowSize))))
            return e;
    }
    return 0;
}

namespace {
// Shared by both sink callbacks. The pointer handed out is good only until the next getBuffer,
// which may move buf.
struct FileSink {
    FILE *f;
    std::vector<uint8_t> buf;
};
} // namespace

int Bitmap_writeBmpFile(const Bitmap *b, const char *path)
{
    // Tested before fopen as well, because "wb" would already have emptied an existing file.
    if (b->format != 0 && b->format != 1 && b->format != 2 && b->format != 4)
        return BITMAP_ERR_UNSUPPORTED;
    FileSink fs{std::fopen(path, "wb"), {}};
    if (!fs.f)
        return 780;
    Bitmap_BmpSink sink{
        [](void *u, size_t size, uint8_t **buffer) {
            auto *s = static_cast<FileSink *>(u);
            // A row is requested in one piece, so 1365 pixels is the widest that passes: 4095
            // bytes pad to 4096, while 1366 pixels need 4100.
            if (size > 4096)
                return 773;
            s->buf.resize(size);
            *buffer = s->buf.data();
            return 0;
        },
        [](void *u, size_t size) {
            auto *s = static_cast<FileSink *>(u);
            return std::fwrite(s->buf.data(), 1, size, s->f) == size ? 0 : 780;
        },
        &fs};
    int e = Bitmap_encodeBmp(b, &sink);
    // fclose writes out what is still buffered, so its failure is a write error; an earlier error
    // is kept.
    if (std::fclose(fs.f) != 0 && !e)
        e = 780;
    return e;
}
