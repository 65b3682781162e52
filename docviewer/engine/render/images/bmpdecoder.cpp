// The Windows/OS2 bitmap decoder (type 3) and the wireless bitmap decoder (type 12). Both are
// opaque: the mask rows are filled while decoding and the mask is dropped at the end.
#include "image_internal.h"
#include "imagereader.h"

#include "pal_mem.h"
#include "pixels.h"

#include <algorithm>

// Decodes two raster formats into the source's colour bitmap, one row of R, G, B bytes at a time.
// For BMP, readBmpHeader serves both the size query and the decoder; bmpDecode then reads the
// palette or channel masks, moves on to the pixel data and passes finished rows to writeRow,
// either directly or through decodeRle. WBMP takes the same route with parseWbmp and announces its
// rows once, at the end. The stream is read forwards, so the order header, colours, gap, pixels
// matters. Neither decoder keeps state between calls.
enum {
    BMP_ERR_DELTA = 7680,
    BMP_ERR_SIGNATURE = 7681,
    BMP_ERR_CONVERTER = 7682,
    BMP_ERR_COMPRESSION = 7684,
    BMP_ERR_HEADER = 7685,
    BMP_ERR_DEPTH = 7686,
    BMP_ERR_SHORT = 7687,
    WBMP_ERR_HEADER = 7936,
    WBMP_ERR_SHORT = 7937,
    WBMP_ERR_CONVERTER = 7938,
    BMP_CHUNK = 4096
};

// Width and height are 64-bit so that a stored height of -2147483648 can be negated without
// overflow; callers narrow them after Image_checkDeclaredSize has accepted them.
typedef struct BmpHeader {
    uint32_t dataOffset, headerSize;
    int64_t width, height; /* height negative: top-down */
    uint32_t bits, compression, coloursUsed;
} BmpHeader;

// On success the stream stands 14 + headerSize bytes into the file, which is where bmpDecode
// starts its count of consumed bytes.
static int readBmpHeader(Stream *s, BmpHeader *h)
{
    uint8_t b[18 + 108];
    if (ImageReader_read(s, b, 18) < 18)
        return BMP_ERR_SHORT;
    if (b[0] != 'B' || b[1] != 'M')
        return BMP_ERR_SIGNATURE;
    h->dataOffset = ImageReader_le32(b + 10);
    h->headerSize = ImageReader_le32(b + 14);
    // This has to come before the second read: a size under 4 would wrap headerSize - 4, while the
    // largest accepted size reads 104 bytes into the 108 left in b.
    if (h->headerSize != 12 && h->headerSize != 40 && h->headerSize != 108)
        return BMP_ERR_HEADER;
    const uint8_t *p = b + 18;
    if (ImageReader_read(s, b + 18, h->headerSize - 4) < h->headerSize - 4)
        return BMP_ERR_SHORT;
    // The 12-byte header has 16-bit fields and neither compression nor colour count. The zeros
    // make bmpDecode treat it as uncompressed with 1 << bits palette entries.
    if (h->headerSize == 12) {
        h->width = ImageReader_le16(p);
        h->height = int16_t(ImageReader_le16(p + 2));
        h->bits = ImageReader_le16(p + 6);
        h->compression = 0;
        h->coloursUsed = 0;
    } else {
        h->width = int32_t(ImageReader_le32(p));
        h->height = int32_t(ImageReader_le32(p + 4));
        h->bits = ImageReader_le16(p + 10);
        h->compression = ImageReader_le32(p + 12);
        h->coloursUsed = ImageReader_le32(p + 28);
    }
    return 0;
}

static int bmpSniff(int *confidence, ImageQueryFn, void *, const uint8_t *bytes, size_t count, uint32_t flags)
{
    *confidence = (flags & IMAGE_FLAG_RASTER) && count >= 2 && bytes[0] == 'B' && bytes[1] == 'M' ? 100 : 0;
    return 0;
}

static int bmpGetInfo(Engine_Context *, Stream *s, ImageSource *src, ImageQueryFn, void *)
{
    BmpHeader h;
    int rc = readBmpHeader(s, &h);
    if (rc)
        return rc;
    int32_t shift = 0;
    const int64_t height = h.height < 0 ? -h.height : h.height;
    if (int rc2 = Image_checkDeclaredSize(h.width, height))
        return rc2;
    return ImageSource_setInfo(src, int32_t(h.width), int32_t(height), 72, 0, 3, &shift);
}

typedef struct BmpRowWriter {
    ImageSource *src;
    Bitmap *colour, *mask;
    Pixels_RowFn convert;
    int32_t width, height;
    bool bottomUp;
    uint8_t *rgb; /* one row of R, G, B */
} BmpRowWriter;

// fileRow counts rows in stored order: in a bottom-up file of 10 rows, file row 0 lands on bitmap
// row 9. Both callers stop decoding when the answer is not 0.
static int writeRow(BmpRowWriter *w, int32_t fileRow)
{
    const int32_t y = w->bottomUp ? w->height - 1 - fileRow : fileRow;
    w->convert(w->rgb, w->width, w->colour->pixels + size_t(y) * w->colour->stride);
    if (w->mask)
        std::memset(w->mask->pixels + size_t(y) * w->mask->stride, 255, size_t(w->width));
    return ImageSource_notifyRows(w->src, 0, y, w->width, 1);
}

// __builtin_ctz is undefined for 0, and a channel mask read from the file may be 0.
static int lowestBit(uint32_t m) { return m ? __builtin_ctz(m) : 0; }
// Counts the unbroken ones from the lowest set bit: 0x03E0 shifts down to 0x1F and gives 5. Ones
// above a gap are not counted.
static int bitRun(uint32_t m)
{
    if (!m)
        return 0;
    m >>= __builtin_ctz(m);
    int n = 0;
    while (m & 1)
        m >>= 1, n++;
    return n;
}

// Reads byte pairs (n, v): with n above 0, v is repeated; with n at 0, v is a marker or the length
// of a literal run. A row is written when its end marker arrives, not when x reaches the width,
// and a row that is still short at its marker is an error.
static int decodeRle(Stream *s, BmpRowWriter *w, const uint8_t *palette, bool rle4)
{
    int32_t row = 0, x = 0;
    bool ended = false;
    std::memset(w->rgb, 0, size_t(w->width) * 3);
    // x keeps counting past the width while the pixel is dropped, so an overlong run cannot write
    // beyond rgb.
    auto put = [&](int index) {
        if (x < w->width)
            std::memcpy(w->rgb + 3 * x, palette + 3 * (index & 0xFF), 3);
        x++;
    };
    while (row < w->height && !ended) {
        int n = ImageReader_byte(s), v = ImageReader_byte(s);
        if (n < 0 || v < 0)
            return BMP_ERR_SHORT;
        if (n > 0) {
            // In 4-bit data the nibbles alternate, high one first: n = 5 with v = 0x3A gives 3,
            // 10, 3, 10, 3.
            for (int i = 0; i < n; i++)
                put(rle4 ? ((i & 1) ? (v & 15) : (v >> 4)) : v);
            continue;
        }
        if (v == 0 || v == 1) {
            if (x < w->width)
                return BMP_ERR_SHORT;
            if (int rc = writeRow(w, row))
                return rc;
            row++, x = 0;
            std::memset(w->rgb, 0, size_t(w->width) * 3);
            ended = v == 1;
            continue;
        }
        if (v == 2)
            return BMP_ERR_DELTA;
        // Literal runs are padded to an even byte count. Five 4-bit indexes take 3 bytes and 4 are
        // read; 255 8-bit indexes read 256, exactly the size of buf.
        const int bytes = rle4 ? (v + 1) / 2 : v;
        uint8_t buf[256];
        if (ImageReader_read(s, buf, size_t((bytes + 1) & ~1)) < size_t((bytes + 1) & ~1))
            return BMP_ERR_SHORT;
        for (int i = 0; i < v; i++)
            put(rle4 ? ((i & 1) ? (buf[i / 2] & 15) : (buf[i / 2] >> 4)) : buf[i]);
    }
    // If the last row closed with an end-of-line marker, the loop stopped on the row count and the
    // end-of-bitmap pair 0, 1 is still unread.
    if (!ended) {
        uint8_t end[2];
        if (ImageReader_read(s, end, 2) < 2)
            return BMP_ERR_SHORT;
        if (end[0] != 0 || end[1] != 1)
            return BMP_ERR_SIGNATURE;
    }
    return row < w->height ? BMP_ERR_SHORT : 0;
}

static int bmpDecode(Engine_Context *, void *, Stream *s, ImageSource *src, const ImageDecodeContext *dc)
{
    const Pixels_Converters *conv = Pixels_getConverters(uint32_t(dc->colourFormat));
    if (!conv)
        return BMP_ERR_CONVERTER;
    BmpHeader h;
    int rc = readBmpHeader(s, &h);
    if (rc)
        return rc;
    if (h.compression > 3)
        return BMP_ERR_COMPRESSION;
    const uint32_t bits = h.bits, comp = h.compression;
    const bool ok = (comp == 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                                   bits == 32)) ||
                    (comp == 1 && bits == 8) || (comp == 2 && bits == 4) || (comp == 3 && (bits == 16 || bits == 32));
    if (!ok)
        return BMP_ERR_COMPRESSION;
    if (bits == 2)
        return BMP_ERR_DEPTH;
    // Tracks how far the stream has moved, to find the gap before dataOffset. An 8-bit file with a
    // 40-byte header and no colour count reaches 14 + 40 + 256 * 4 = 1078.
    uint64_t consumed = 14 + uint64_t(h.headerSize);
    // Indexes past the colours the file gives read black: the table always has 256 entries.
    uint8_t palette[256 * 3] = {};
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits <= 8) {
        // A file may declare more colours than the table holds: the first 256 are kept, turned
        // from B, G, R to R, G, B, and 64-bit arithmetic keeps the total size from overflowing.
        const uint64_t entries = h.coloursUsed ? h.coloursUsed : (1u << bits);
        const unsigned entrySize = h.headerSize == 12 ? 3 : 4;
        const uint64_t kept = std::min<uint64_t>(entries, 256);
        for (uint64_t i = 0; i < kept; i++) {
            uint8_t e[4];
            if (ImageReader_read(s, e, entrySize) < entrySize)
                return BMP_ERR_SHORT;
            palette[3 * i] = e[2], palette[3 * i + 1] = e[1], palette[3 * i + 2] = e[0];
        }
        consumed += entries * entrySize;
        // When the declared table runs past dataOffset nothing is skipped, because the offset
        // check below refuses the file.
        if (entries > kept && uint64_t(h.dataOffset) >= consumed &&
            !ImageReader_skip(s, (entries - kept) * entrySize))
            return BMP_ERR_SHORT;
    } else if (comp == 3) {
        uint8_t m[12];
        if (h.headerSize == 40) {
            if (ImageReader_read(s, m, 12) < 12)
                return BMP_ERR_SHORT;
            consumed += 12;
        } else {
            return BMP_ERR_HEADER; /* masks of a 108-byte header sit inside it */
        }
        for (int i = 0; i < 3; i++)
            masks[i] = ImageReader_le32(m + 4 * i);
    }
    // Pixel data that starts inside what was already read cannot be reached by skipping forwards,
    // and the unsigned subtraction further down would wrap.
    if (h.dataOffset < consumed)
        return BMP_ERR_CONVERTER;
    const int64_t height = h.height < 0 ? -h.height : h.height;
    if ((rc = Image_checkDeclaredSize(h.width, height)) != 0)
        return rc;
    int32_t shift = 0;
    if ((rc = ImageSource_setInfo(src, int32_t(h.width), int32_t(height), 72, 0, 3, &shift)) != 0)
        return rc;
    BmpRowWriter w{};
    w.src = src;
    w.convert = conv->convertRgbRow;
    w.width = int32_t(h.width);
    w.height = int32_t(height);
    w.bottomUp = h.height > 0;
    if ((rc = ImageSource_getFrameBitmaps(src, &w.colour, dc->colourFormat, &w.mask, dc->maskFormat, 0)) != 0)
        return rc;
    if (!ImageReader_skip(s, h.dataOffset - consumed))
        return BMP_ERR_SHORT;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes. From the allocations on, failures travel in rc so that control still reaches the
    // frees.
    const uint64_t rowBytes = ((uint64_t(bits) * uint64_t(w.width) + 31) / 32) * 4;
    w.rgb = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(w.width) * 3));
    uint8_t *fileRow = comp <= 0 || comp == 3 ? static_cast<uint8_t *>(Pal_Mem_malloc(size_t(rowBytes))) : nullptr;
    if (!w.rgb || ((comp == 0 || comp == 3) && !fileRow))
        rc = 1;
    if (!rc && (comp == 1 || comp == 2))
        rc = decodeRle(s, &w, palette, comp == 2);
    int shifts[3] = {lowestBit(masks[0]), lowestBit(masks[1]), lowestBit(masks[2])};
    int widths[3] = {bitRun(masks[0]), bitRun(masks[1]), bitRun(masks[2])};
    for (int32_t row = 0; !rc && (comp == 0 || comp == 3) && row < w.height; row++) {
        if (ImageReader_read(s, fileRow, size_t(rowBytes)) < rowBytes) {
            rc = BMP_ERR_SHORT;
            break;
        }
        uint8_t *o = w.rgb;
        for (int32_t x = 0; x < w.width; x++, o += 3) {
            switch (bits) {
            case 1: std::memcpy(o, palette + 3 * ((fileRow[x >> 3] >> (7 - (x & 7))) & 1), 3); break;
            case 4: std::memcpy(o, palette + 3 * ((fileRow[x >> 1] >> ((x & 1) ? 0 : 4)) & 15), 3); break;
            case 8: std::memcpy(o, palette + 3 * fileRow[x], 3); break;
            case 24: o[0] = fileRow[3 * x + 2], o[1] = fileRow[3 * x + 1], o[2] = fileRow[3 * x]; break;
            case 16:
            case 32: {
                const uint32_t p = bits == 16 ? ImageReader_le16(fileRow + 2 * x) : ImageReader_le32(fileRow + 4 * x);
                // Uncompressed 32-bit pixels have fixed byte positions; the default masks describe
                // 5-5-5 pixels and do not fit them.
                if (comp == 0 && bits == 32) {
                    o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
                    break;
                }
                for (int c = 0; c < 3; c++) {
                    // Brings a channel of any width to 8 bits: a 5-bit 31 becomes 31 << 3 = 248, a
                    // 10-bit 1023 becomes 1023 >> 2 = 255.
                    uint32_t v = (p & masks[c]) >> shifts[c];
                    if (widths[c] > 8)
                        v >>= widths[c] - 8;
                    else if (widths[c] > 0)
                        v <<= 8 - widths[c];
                    o[c] = uint8_t(v);
                }
                break;
            }
            }
        }
        rc = writeRow(&w, row);
    }
    ImageSource_dropMask(src);
    Pal_Mem_free(w.rgb);
    Pal_Mem_free(fileRow);
    return rc;
}

static int bmpType(void) { return IMAGE_TYPE_BMP; }

const ImageDecoderOps BmpDecoder_ops = {
    nullptr, nullptr, bmpSniff, nullptr, bmpGetInfo, bmpDecode, nullptr, nullptr, nullptr, bmpType,
};

// ---- WBMP ----

static int parseWbmp(const uint8_t *b, size_t n, int32_t *width, int32_t *height, size_t *used)
{
    // The outputs are set on success only. Width and height are stored 7 bits per byte, with the
    // top bit meaning that another byte follows: 0x81 0x00 is 1 << 7 | 0 = 128. Two bytes per
    // number are allowed, and values from 1 to 1024.
    if (n < 2 || b[0] != 0 || (b[1] & 0x80))
        return WBMP_ERR_HEADER;
    size_t i = 2;
    int32_t v[2];
    for (int k = 0; k < 2; k++) {
        int32_t value = 0;
        int bytes = 0;
        for (;;) {
            if (i >= n || i >= 6 || bytes == 2)
                return WBMP_ERR_HEADER;
            const uint8_t c = b[i++];
            value = value << 7 | (c & 0x7F);
            bytes++;
            if (!(c & 0x80))
                break;
        }
        if (value <= 0 || value > 1024)
            return WBMP_ERR_HEADER;
        v[k] = value;
    }
    *width = v[0], *height = v[1], *used = i;
    return 0;
}

// Scores 90, below the 100 of the BMP and GIF checks, since this format opens with no distinctive
// signature.
static int wbmpSniff(int *confidence, ImageQueryFn, void *, const uint8_t *bytes, size_t count, uint32_t flags)
{
    int32_t w, h;
    size_t used;
    *confidence = (flags & IMAGE_FLAG_RASTER) && parseWbmp(bytes, count, &w, &h, &used) == 0 ? 90 : 0;
    return 0;
}

static int readWbmpHeader(Stream *s, int32_t *w, int32_t *h)
{
    uint8_t b[6];
    size_t n = 0;
    // Read byte by byte: the header may be shorter than six bytes when the picture is tiny.
    int32_t tw, th;
    size_t used = 0;
    // Stops at the first byte that completes the header, because the pixel rows follow at once and
    // a byte read too many would shift the picture. Four bytes is the shortest possible header.
    while (n < 6) {
        int c = ImageReader_byte(s);
        if (c < 0)
            break;
        b[n++] = uint8_t(c);
        if (n >= 4 && parseWbmp(b, n, &tw, &th, &used) == 0)
            break;
    }
    if (parseWbmp(b, n, w, h, &used))
        return WBMP_ERR_HEADER;
    return 0;
}

static int wbmpGetInfo(Engine_Context *, Stream *s, ImageSource *src, ImageQueryFn, void *)
{
    int32_t w, h, shift = 0;
    if (readWbmpHeader(s, &w, &h))
        return WBMP_ERR_HEADER;
    return ImageSource_setInfo(src, w, h, 72, 0, 3, &shift);
}

static int wbmpDecode(Engine_Context *, void *, Stream *s, ImageSource *src, const ImageDecodeContext *dc)
{
    const Pixels_Converters *conv = Pixels_getConverters(uint32_t(dc->colourFormat));
    if (!conv)
        return WBMP_ERR_CONVERTER;
    int32_t w, h, shift = 0;
    if (readWbmpHeader(s, &w, &h))
        return WBMP_ERR_HEADER;
    int rc = ImageSource_setInfo(src, w, h, 72, 0, 3, &shift);
    Bitmap *colour = nullptr, *mask = nullptr;
    if (!rc)
        rc = ImageSource_getFrameBitmaps(src, &colour, dc->colourFormat, &mask, dc->maskFormat, 0);
    if (rc)
        return rc;
    // Rows are padded to whole bytes: 10 pixels take 17 / 8 = 2. A set bit becomes white, a clear
    // one black, with the leftmost pixel in the top bit.
    const size_t rowBytes = size_t(w + 7) / 8;
    uint8_t *rgb = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(w) * 3));
    uint8_t *line = static_cast<uint8_t *>(Pal_Mem_malloc(rowBytes));
    if (!rgb || !line)
        rc = 1;
    for (int32_t y = 0; !rc && y < h; y++) {
        if (ImageReader_read(s, line, rowBytes) < rowBytes) {
            rc = WBMP_ERR_SHORT;
            break;
        }
        for (int32_t x = 0; x < w; x++)
            std::memset(rgb + 3 * x, (line[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF : 0, 3);
        conv->convertRgbRow(rgb, w, colour->pixels + size_t(y) * colour->stride);
        if (mask)
            std::memset(mask->pixels + size_t(y) * mask->stride, 255, size_t(w));
    }
    if (!rc)
        rc = ImageSource_notifyRows(src, 0, 0, w, h);
    ImageSource_dropMask(src);
    Pal_Mem_free(rgb);
    Pal_Mem_free(line);
    return rc;
}

static int wbmpType(void) { return IMAGE_TYPE_WBMP; }

const ImageDecoderOps WbmpDecoder_ops = {
    nullptr, nullptr, wbmpSniff, nullptr, wbmpGetInfo, wbmpDecode, nullptr, nullptr, nullptr, wbmpType,
};
