// The raw-sample image decoder: packed samples of 1, 2, 4 or 8 bits (unfiltered, or behind one
// LZW, Flate or RunLength filter) with TIFF and PNG predictors, in grey, RGB, CMYK or Indexed
// colour, image masks, colour-key masks and Decode arrays, written row by row into the frame.
#include "pdf_image.h"

#include "bitmap.h"
#include "imagedecoder.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "pal_util.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns an image's packed sample rows into 16- or 32-bit output pixels and an optional mask,
// asking a query callback for each image parameter by number. PdfImage_createRawDecoder hands out
// the routine table; sniffing and info rely on the callback alone, while PdfImage_decodeRaw
// gathers the colour settings into one Decode record before it touches sample data. Each row then
// passes through readExact, a PNG filter where its tag asks for one, an unpacker giving one byte
// per sample, and convertRow. PNG filters need the row above already restored, so rows must run
// from top to bottom. Errors travel as an int, 0 meaning success, and once the palette is loaded
// they lead to one shared cleanup.
struct Query {
    ImageQueryFn fn;
    void *data;
    // Presets *size to -1, so an item the callback leaves unanswered reads as absent. A size of 0
    // still counts as present wherever callers test for size >= 0.
    int ask(int code, void *value, int *size) const
    {
        *size = -1;
        return fn(data, code, value, size);
    }
    // An integer item: 0 and *v when present with a positive size; *size says which.
    int integer(int code, int32_t *v, int *size) const
    {
        // The first call passes no buffer and only learns the size. If the item is missing or
        // empty, *v is not written, so the caller's initial value stands.
        int e = ask(code, nullptr, size);
        if (!e && *size > 0)
            e = fn(data, code, v, size);
        return e;
    }
};

struct Pixel {
    uint8_t r, g, b;
};

// Format 4 packs 5-6-5 bits with red on top: r 255, g 128, b 0 gives 31 << 11 | 32 << 5 = 0xFC00.
// Any other format takes four bytes with red in the low bits and the top byte zero. memcpy avoids
// assuming that the row is aligned.
void writePixel(uint8_t *row, int32_t x, int format, Pixel p)
{
    if (format == 4) {
        const uint16_t v = uint16_t((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3));
        memcpy(row + 2 * x, &v, 2);
    } else {
        const uint32_t v = uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16;
        memcpy(row + 4 * x, &v, 4);
    }
}

// Stores a value that is already in output form, such as Decode::fill, so no channel packing
// happens here; format 4 keeps only the low 16 bits.
void writeRaw(uint8_t *row, int32_t x, int format, uint32_t value)
{
    if (format == 4) {
        const uint16_t v = uint16_t(value);
        memcpy(row + 2 * x, &v, 2);
    } else {
        memcpy(row + 4 * x, &value, 4);
    }
}

// Expects offset and scale already prepared for a 0 to 255 result. A 4-bit sample 9 with scale 17
// and offset 0 gives 153.5, cut to 153; the added 0.5 makes the cut a rounding. Clamping comes
// before the cast because converting an out-of-range double to int is undefined.
uint8_t PdfImage_decodeSample(uint8_t s, float scale, float offset)
{
    const double v = double(s) * double(scale) + double(offset) + 0.5;
    return uint8_t(!(v > 0) ? 0 : v > 255 ? 255 : int(v)); // NaN counts as 0
}

// One output channel from an ink and black: c 55 and k 100 leave 100, while c 200 and k 100 would
// give -45 and are held at 0.
uint8_t cmyk(int c, int k)
{
    const int v = 255 - c - k;
    return uint8_t(v < 0 ? 0 : v);
}

// Starts zeroed, is filled by PdfImage_decodeRaw before the row loop, and is only read by
// convertRow. PdfImage_decodeRaw owns palette and plane and frees both at its end.
struct Decode {
    int kind;            /* colour-space class: 0 stencil, 1 grey, 2 RGB, 3 Indexed, 4 CMYK */
    int components, bits;
    int imageMask;
    float table[16];     /* offset, scale per component after preparation */
    float rawFirst;      /* Decode's first value as given */
    int32_t key[16];     /* colour-key ranges */
    int hasKey;
    uint8_t *palette;
    int32_t entries;
    uint32_t fill;       /* the fill colour as an output pixel */
    int format;
    // The buffer keeps the 8-byte width and height header in front, so the opacity bytes begin at
    // plane + 8. planeWidth stays 0 unless the header fits the data, and that is the test for
    // using the plane.
    uint8_t *plane;      /* the image's own mask: opacity bytes, planeWidth × planeHeight */
    int32_t planeWidth, planeHeight;
};

// Compares samples as unpacked, before the Decode array is applied. Both range ends are inclusive
// and every component must fall inside its own range. A negative bound becomes a huge unsigned
// number, so a negative lower bound matches nothing.
bool keyMatch(const Decode &d, const uint8_t *s, int n)
{
    for (int c = 0; c < n; c++)
        if (s[c] < uint32_t(d.key[2 * c]) || s[c] > uint32_t(d.key[2 * c + 1]))
            return false;
    return true;
}

// opacity: the row of the image's own mask that covers this row (or null), stretched over the width.
void convertRow(const Decode &d, const uint8_t *s, uint8_t *out, uint8_t *mask, int32_t width, const uint8_t *opacity)
{
    const uint32_t clear = 0xEBEF;
    // samples holds one byte per component, so s moves on by components for each output pixel.
    for (int32_t x = 0; x < width; x++, s += d.components) {
        uint8_t m = 255;
        // With a first Decode value of 0 the zero samples are painted, otherwise the non-zero
        // ones. The colour alone cannot show what was left out; the mask byte m carries that.
        if (d.imageMask || d.kind == 0) {
            // Only the painted value shows, in the fill colour.
            const bool painted = d.imageMask ? (d.rawFirst == 0.0f ? s[0] == 0 : s[0] != 0)
                                             : (s[0] != (d.rawFirst == 0.0f ? 1 : 0));
            writeRaw(out, x, d.format, painted ? d.fill : (d.imageMask ? 0xFFFF : clear));
            m = painted ? 255 : 0;
        } else if (d.hasKey && keyMatch(d, s, d.kind == 3 ? 1 : d.components)) {
            writeRaw(out, x, d.format, clear);
            m = 0;
        } else if (d.kind == 3) {
            // An index past the palette uses the last entry: with 16 entries, sample 200 reads
            // entry 15. With no entries i becomes -1, the pointer stays at the start unread, and
            // the pixel is black.
            const int32_t i = s[0] < d.entries ? s[0] : d.entries - 1;
            const uint8_t *p = d.palette + 3 * (i < 0 ? 0 : i);
            writePixel(out, x, d.format, d.entries > 0 ? Pixel{p[0], p[1], p[2]} : Pixel{0, 0, 0});
        } else {
            // Components the image does not supply stay 0 after decoding, so the choice by kind
            // below never reads an unset value.
            uint8_t v[4] = {0, 0, 0, 0};
            for (int c = 0; c < d.components && c < 4; c++)
                v[c] = PdfImage_decodeSample(s[c], d.table[2 * c + 1], d.table[2 * c]);
            if (d.kind == 1)
                writePixel(out, x, d.format, {v[0], v[0], v[0]});
            else if (d.kind == 2)
                writePixel(out, x, d.format, {v[0], v[1], v[2]});
            else
                writePixel(out, x, d.format, {cmyk(v[0], v[3]), cmyk(v[1], v[3]), cmyk(v[2], v[3])});
        }
        // The mask plane may differ in width from the image, so the nearest column to the left is
        // taken: x 7 of width 10 over a plane 4 wide reads column 7 * 4 / 10 = 2. The product is
        // 64-bit to avoid overflow, and the lower opacity wins.
        if (opacity) {
            const uint8_t o = opacity[int64_t(x) * d.planeWidth / width];
            m = o < m ? o : m;
        }
        if (mask)
            mask[x] = m;
    }
}

// Asks for the filters one at a time and opens the first that is present. The unfiltered case
// returns the caller's own stream rather than a new layer, so the caller must compare the two
// before closing.
int PdfImage_openDataStream(Stream *stream, Stream **out, const Query &q)
{
    *out = nullptr;
    int size = -1;
    int e = q.ask(5, nullptr, &size);
    // A failed query also ends here; *out is then the borrowed stream, which the caller's
    // comparison keeps from being closed.
    if (e || size >= 0) {
        *out = stream;
        return e;
    }
    if ((e = q.ask(6, nullptr, &size)) != 0)
        return e;
    if (size >= 0)
        return Stream_openLzwDecode(stream, out, 1);
    if ((e = q.ask(7, nullptr, &size)) != 0)
        return e;
    if (size >= 0)
        return Stream_openFlateDecode(stream, out);
    if ((e = q.ask(8, nullptr, &size)) != 0)
        return e;
    if (size >= 0)
        return Stream_openRunLengthDecode(stream, out);
    return PDF_RAW_ERR_FILTER;
}

// Reads exactly n bytes; short data gives the stream's error or the decoder's own.
int readExact(Stream *s, uint8_t *dest, size_t n)
{
    // The stream may deliver the data in pieces: a request for 100 bytes with 64 available copies
    // 64, then asks again for the other 36.
    while (n) {
        const int avail = Pdf_available(s);
        if (avail <= 0) {
            const int e = Stream_takeError(s);
            return e ? e : PDF_RAW_ERR_ANSWER;
        }
        const size_t take = size_t(avail) < n ? size_t(avail) : n;
        memcpy(dest, s->cur, take);
        s->cur += take;
        dest += take;
        n -= take;
    }
    return 0;
}

int init(Engine_Context *) { return 0; }
void finalise(void) {}
int typeId(void) { return IMAGE_TYPE_PDF_RAW; }

// Raw samples have no signature to look for, so the bytes are ignored and the answer comes from
// the same four filter items that PdfImage_openDataStream uses. Finding any one gives full
// confidence; a failing query stops the search with its error.
int PdfImage_sniffRaw(int *confidence, ImageQueryFn fn, void *data, const uint8_t *, size_t, uint32_t flags)
{
    *confidence = 0;
    if (!(flags & IMAGE_FLAG_RASTER) || !fn)
        return 0;
    const Query q{fn, data};
    for (int code : {5, 7, 6, 8}) {
        int size = -1;
        const int e = q.ask(code, nullptr, &size);
        if (e)
            return e;
        if (size >= 0) {
            *confidence = 100;
            return 0;
        }
    }
    return 0;
}

// Needs only the two size items and leaves the stream unread. A missing or empty item becomes an
// error here, because Query::integer reports absence through size and not through its result.
int PdfImage_getInfoRaw(Engine_Context *, Stream *, ImageSource *source, ImageQueryFn fn, void *data)
{
    const Query q{fn, data};
    int32_t w = 0, h = 0;
    int size = -1;
    int e = q.integer(1, &w, &size);
    if (!e && size <= 0)
        e = PDF_RAW_ERR_ANSWER;
    if (!e && ((e = q.integer(2, &h, &size)) == 0) && size <= 0)
        e = PDF_RAW_ERR_ANSWER;
    if (e)
        return e;
    return ImageSource_setInfo(source, w, h, 72, 1, 3, nullptr);
}

// Works in three stages: query and check the settings, set up the frame and buffers, then decode
// row by row. The early returns are allowed only while nothing is allocated or, in the palette
// step, after freeing it.
int PdfImage_decodeRaw(Engine_Context *, void *, Stream *stream, ImageSource *source, const ImageDecodeContext *dc)
{
    const Query q{dc->query, dc->queryData};
    Decode d{};
    int32_t w = 0, h = 0, v = 0;
    int size = -1;
    int e = q.integer(1, &w, &size);
    if (!e && size <= 0)
        e = PDF_RAW_ERR_ANSWER;
    if (!e && (e = q.integer(2, &h, &size)) == 0 && size <= 0)
        e = PDF_RAW_ERR_ANSWER;
    // These limits bound the buffer sizes and loop counts below. The pixel count is multiplied in
    // 64 bits, since two valid int32 sides can overflow 32.
    if (!e && (w <= 0 || h <= 0 || w > PDF_MAX_IMAGE_WIDTH || int64_t(w) * h > PDF_MAX_IMAGE_PIXELS))
        e = PDF_RAW_ERR_ANSWER;
    if (e)
        return e;
    if ((e = q.integer(17, &v, &size)) != 0)
        return e;
    d.imageMask = size > 0 && v != 0;
    d.bits = 1;
    if (!d.imageMask) {
        if ((e = q.integer(22, &d.bits, &size)) != 0)
            return e;
        if (size <= 0 || (d.bits != 1 && d.bits != 2 && d.bits != 4 && d.bits != 8))
            return PDF_RAW_ERR_ANSWER;
    }
    if ((e = q.integer(24, &d.components, &size)) != 0)
        return e;
    if (size <= 0 || d.components < 1 || d.components > 4)
        return PDF_RAW_ERR_ANSWER;
    if ((e = q.integer(23, &d.kind, &size)) != 0)
        return e;
    if (size <= 0 || d.kind < 0 || d.kind > 4)
        return PDF_RAW_ERR_ANSWER;
    // An image mask must still answer the two queries above with valid values, but it is read as
    // one 1-bit component whatever they said.
    if (d.imageMask)
        d.components = 1;
    if (d.kind == 0 && !d.imageMask && d.bits != 1)
        return PDF_RAW_ERR_ANSWER;
    // Only two pixel layouts are written, so each canonical format other than 4 is treated as 6.
    d.format = Pal_Bitmap_canonicalFormat(dc->colourFormat) == 4 ? 4 : 6;
    int hasMask = d.kind == 0 || d.imageMask;
    if (d.kind == 3) {
        if ((e = q.ask(25, nullptr, &size)) != 0)
            return e;
        if (size < 0)
            return PDF_RAW_ERR_ANSWER;
        // Whole RGB triples only. The 3 spare bytes in the allocation cover a leftover of one or
        // two: 770 bytes make 256 entries and a buffer of 771, enough for the full answer.
        d.entries = size / 3;
        if (d.entries > 0) {
            d.palette = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(d.entries) * 3 + 3));
            if (!d.palette)
                return PDF_NO_MEMORY;
            if ((e = q.ask(25, d.palette, &size)) != 0) {
                Pal_Mem_free(d.palette);
                return e;
            }
        }
    }
    // Defaults to the range 0 to 1 for each component, which a Decode array then overwrites from
    // the front. A shorter array leaves the later components at the default.
    for (int c = 0; c < d.components; c++) {
        d.table[2 * c] = 0;
        d.table[2 * c + 1] = 1;
    }
    if (!e && (e = q.ask(14, nullptr, &size)) == 0 && size > 0 && size <= 64) {
        float buf[16];
        e = q.ask(14, buf, &size);
        memcpy(d.table, buf, size_t(size));
    }
    // Must be taken before the scaling below, as the mask branches of convertRow test the value as
    // it was given.
    d.rawFirst = d.table[0];
    // Turns each low and high pair into offset and scale for PdfImage_decodeSample. With 4 bits, 0
    // to 1 becomes offset 0 and scale 255 / 15 = 17; the inverted 1 to 0 becomes 255 and -17, so
    // sample 15 gives 0. Indexed samples are palette positions and masks use rawFirst, so both
    // skip this.
    if (!e && d.kind != 3 && !d.imageMask) {
        const float maxv = float((1 << d.bits) - 1);
        for (int c = 0; c < d.components; c++) {
            const float lo = d.table[2 * c], hi = d.table[2 * c + 1];
            d.table[2 * c] = lo * 255.0f;
            d.table[2 * c + 1] = (hi - lo) * 255.0f / maxv;
        }
    }
    // An image's own mask (SMask, or Mask as a stream) stands in for a colour key.
    int ownMask = 0;
    if (!e && !d.imageMask && d.kind != 0 && (e = q.ask(IMAGE_QUERY_OWN_MASK, nullptr, &size)) == 0 && size >= 8) {
        // Set as soon as the image has a mask of its own, even if its plane turns out unusable, so
        // the colour key is ignored in that case too.
        ownMask = 1;
        if (size > 8 && !(d.plane = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(size)))))
            e = PDF_NO_MEMORY;
        if (d.plane && (e = q.ask(IMAGE_QUERY_OWN_MASK, d.plane, &size)) == 0 && size > 8) {
            memcpy(&d.planeWidth, d.plane, 4);
            memcpy(&d.planeHeight, d.plane + 4, 4);
            // The plane is accepted only if its header agrees with the bytes received: 4 by 2
            // needs 4 * 2 + 8 = 16. Otherwise the width goes back to 0 and the image is drawn
            // without it.
            if (d.planeWidth > 0 && d.planeHeight > 0 && int64_t(d.planeWidth) * d.planeHeight + 8 <= size)
                hasMask = 1;
            else
                d.planeWidth = d.planeHeight = 0;
        }
    }
    if (!e && !ownMask && (e = q.ask(16, nullptr, &size)) == 0 && size > 0 && size <= 64) {
        e = q.ask(16, d.key, &size);
        d.hasKey = 1;
        hasMask = 1;
    }
    int32_t fill = 0;
    if (!e && (e = q.integer(13, &fill, &size)) == 0 && size == 4) {
        const uint32_t f = uint32_t(fill);
        // The fill arrives with red in its low byte, so plain red 0x0000FF becomes 31 << 11 =
        // 0xF800 in the 16-bit layout. Without a four-byte answer the fill stays 0.
        d.fill = d.format == 4 ? ((f >> 3) & 31) << 11 | ((f >> 10) & 63) << 5 | ((f >> 19) & 31) : f & 0xFFFFFF;
    }
    if (!e)
        e = ImageSource_setInfo(source, w, h, 72, 1, 3, nullptr);
    if (!e)
        e = ImageSource_beginFrame(source, dc->colourFormat, dc->maskFormat, hasMask, 0);
    // Rows are padded to whole bytes: 5 pixels of 3 components at 4 bits are 60 bits, hence 8
    // bytes. samples needs a byte for each component instead.
    const size_t rowBytes = (size_t(d.components) * size_t(d.bits) * size_t(w) + 7) / 8;
    auto *samples = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(d.components) * size_t(w)));
    auto *packed = static_cast<uint8_t *>(Pal_Mem_calloc(1, rowBytes));
    uint8_t *prev = nullptr;
    if (!e && (!samples || !packed))
        e = PDF_NO_MEMORY;
    Stream *data = nullptr;
    if (!e)
        e = PdfImage_openDataStream(stream, &data, q);
    int32_t predictor = 1;
    if (!e && (e = q.ask(19, nullptr, &size)) == 0 && size >= 0)
        e = q.ask(19, &predictor, &size);
    // From 10 upwards the predictor only says that each row starts with a PNG type byte; that byte
    // picks the filter, so 12 and 15 are handled alike.
    if (!e && predictor >= 10 && !(prev = static_cast<uint8_t *>(Pal_Mem_calloc(1, rowBytes))))
        e = PDF_NO_MEMORY;
    // The distance back to the matching byte on the left, rounded up to at least 1, because PNG
    // filters work on bytes even when pixels are smaller.
    const size_t bpp = (size_t(d.components) * size_t(d.bits) + 7) / 8;
    static const PdfImagePngFilter pngFilters[4] = {PdfImage_pngSub, PdfImage_pngUp, PdfImage_pngAverage,
                                                    PdfImage_pngPaeth};
    const PdfImageUnpacker unpack = d.bits == 1 ? PdfImage_unpack1 : d.bits == 2 ? PdfImage_unpack2
                                    : d.bits == 4 ? PdfImage_unpack4 : PdfImage_unpack8;
    Bitmap *band = nullptr, *maskBand = nullptr;
    int32_t bandLeft = 0;
    uint8_t *row = nullptr, *mrow = nullptr;
    for (int32_t r = 0; !e && r < h; r++) {
        // The frame hands out its rows in bands. A new one is fetched when the last is used up,
        // and it must be at least as wide as the image because convertRow writes w pixels without
        // further checks.
        if (bandLeft == 0) {
            int32_t rows = 0;
            band = maskBand = nullptr;
            if ((e = ImageSource_getRowBuffer(source, &band, hasMask ? &maskBand : nullptr, r, &rows)) != 0)
                break;
            if (!band || rows <= 0 || band->width < w) {
                e = PDF_RAW_ERR_ANSWER;
                band = nullptr;
                break;
            }
            bandLeft = rows;
            row = band->pixels;
            mrow = maskBand ? maskBand->pixels : nullptr;
        }
        // Checked once per row, so a long decode ends soon after a stop request; the open band is
        // still committed after the loop.
        if (Pal_Thread_isStopRequested()) {
            e = PDF_STOPPED;
            break;
        }
        int filter = predictor;
        if (predictor >= 10) {
            uint8_t type = 0;
            if ((e = readExact(data, &type, 1)) != 0)
                break;
            filter = 10 + type;
        }
        if ((e = readExact(data, packed, rowBytes)) != 0)
            break;
        // Has to come before the table lookup, since the type byte is file data: a type of 7 gives
        // 17 and would index past the four filters. A predictor such as 3 is refused here at the
        // first row.
        if (filter != 1 && filter != 2 && (filter < 10 || filter > 14)) {
            e = PDF_RAW_ERR_ANSWER;
            break;
        }
        // Type 0 gives 10, meaning the row was stored unfiltered, and is left alone.
        if (filter >= 11)
            pngFilters[filter - 11](packed, prev, rowBytes, bpp, r);
        // TIFF prediction works on samples and not on bytes, so the unpacker undoes it; a stride
        // of 0 turns it off.
        unpack(packed, samples, d.components * w, predictor == 2 ? d.components : 0);
        // Picks the plane row by the same proportion as the columns: row 5 of 10 over a plane 4
        // high uses row 2.
        const uint8_t *opacity =
            d.planeWidth ? d.plane + 8 + size_t(int64_t(r) * d.planeHeight / h) * size_t(d.planeWidth) : nullptr;
        convertRow(d, samples, row, mrow, w, opacity);
        row += band->stride;
        if (mrow)
            mrow += maskBand->stride;
        // Copied only after the filter has run, because the next row is predicted from restored
        // bytes and not from stored ones.
        if (prev)
            memcpy(prev, packed, rowBytes);
        if (--bandLeft == 0) {
            ImageSource_commitRows(source, band, maskBand);
            ImageSource_notifyRows(source, 0, 0, w, r + 1);
            band = nullptr;
        }
    }
    if (band) // rows decoded before an early end stay visible
        ImageSource_commitRows(source, band, maskBand);
    // With no mask in use the frame's mask is dropped, but only after success.
    if (!e && !hasMask)
        ImageSource_dropMask(source);
    // Closes the filter layer only; the stream passed in still belongs to the caller.
    if (data && data != stream)
        Stream_close(data);
    Pal_Mem_free(samples);
    Pal_Mem_free(packed);
    Pal_Mem_free(prev);
    Pal_Mem_free(d.palette);
    Pal_Mem_free(d.plane);
    return e;
}

} // namespace

namespace {

// Samples are packed from the high bit down: with 2 bits, sample 5 starts at bit 10, so byte 1 is
// shifted right by 4. A non-zero stride adds the sample that many places back, wrapping within the
// sample size: at 4 bits, 14 + 5 = 19 becomes 3.
template <int bits> void unpackSamples(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride)
{
    const int mask = (1 << bits) - 1;
    for (int32_t i = 0; i < count; i++) {
        const int32_t bit = i * bits;
        int s = (packed[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
        if (stride && i >= stride)
            s = (s + samples[i - stride]) & mask;
        samples[i] = uint8_t(s);
    }
}

// PNG filter types 1 to 4 undone in place; the first row has a previous row of zeros.
template <int filter> void unfilterPng(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex)
{
    if (rowIndex == 0)
        prev = nullptr;
    // Runs forwards in place, so row[i - bpp] is already restored when it is read. Neighbours
    // outside the image count as 0.
    for (size_t i = 0; i < bytes; i++) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int up = prev ? prev[i] : 0;
        const int upLeft = (i >= bpp && prev) ? prev[i - bpp] : 0;
        int add = 0;
        if (filter == 1) {
            add = left;
        } else if (filter == 2) {
            add = up;
        } else if (filter == 3) {
            add = (left + up) / 2;
        } else {
            // Paeth picks the neighbour closest to left + up - upLeft, with ties going to left,
            // then up. For 10, 20 and 12 the estimate is 18, the distances are 8, 2 and 6, and up
            // is taken.
            const int p = left + up - upLeft;
            const int pa = abs(p - left), pb = abs(p - up), pc = abs(p - upLeft);
            add = (pa <= pb && pa <= pc) ? left : pb <= pc ? up : upLeft;
        }
        // The sum wraps modulo 256, which the PNG filters rely on: 200 + 100 is stored as 44.
        row[i] = uint8_t(row[i] + add);
    }
}

} // namespace

void PdfImage_unpack1(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride)
{
    unpackSamples<1>(packed, samples, count, stride);
}
void PdfImage_unpack2(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride)
{
    unpackSamples<2>(packed, samples, count, stride);
}
void PdfImage_unpack4(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride)
{
    unpackSamples<4>(packed, samples, count, stride);
}
void PdfImage_unpack8(const uint8_t *packed, uint8_t *samples, int32_t count, int32_t stride)
{
    unpackSamples<8>(packed, samples, count, stride);
}

void PdfImage_pngSub(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex)
{
    unfilterPng<1>(row, prev, bytes, bpp, rowIndex);
}
void PdfImage_pngUp(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex)
{
    unfilterPng<2>(row, prev, bytes, bpp, rowIndex);
}
void PdfImage_pngAverage(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex)
{
    unfilterPng<3>(row, prev, bytes, bpp, rowIndex);
}
void PdfImage_pngPaeth(uint8_t *row, const uint8_t *prev, size_t bytes, size_t bpp, int32_t rowIndex)
{
    unfilterPng<4>(row, prev, bytes, bpp, rowIndex);
}

// Copies four pointers out of routines, which may therefore be a temporary; init and finalise
// always come from this file. The result is a heap block for the caller, or null when memory runs
// out.
ImageDecoderOps *PdfImage_newDecoderOps(const ImageDecoderOps *routines)
{
    auto *ops = static_cast<ImageDecoderOps *>(Pal_Mem_calloc(1, sizeof(ImageDecoderOps)));
    if (!ops)
        return nullptr;
    ops->init = init;
    ops->finalise = finalise;
    ops->sniff = routines->sniff;
    ops->getInfo = routines->getInfo;
    ops->decode = routines->decode;
    ops->typeId = routines->typeId;
    return ops;
}

ImageDecoderOps *PdfImage_createRawDecoder(void)
{
    ImageDecoderOps routines{};
    routines.sniff = PdfImage_sniffRaw;
    routines.getInfo = PdfImage_getInfoRaw;
    routines.decode = PdfImage_decodeRaw;
    routines.typeId = typeId;
    return PdfImage_newDecoderOps(&routines);
}
