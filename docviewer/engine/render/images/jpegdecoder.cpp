// The JPEG decoder (type 7) over the system's libjpeg: fed from the source's stream, scaled by
// libjpeg itself (1/2, 1/4, 1/8) when the manager subsamples, progressive pictures shown scan by
// scan when decoded in the background. The conversions into the 16-bit screen format happen
// here, one row at a time: green and red/blue are taken to the nearest 6- and 5-bit value.
#include "image_internal.h"
#include "imagereader.h"

#include "pal_mem.h"
#include "pixels.h"
#include "stream.h"
#include "ustring.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

// Turns a JPEG stream into rows of a source's colour and mask bitmaps. jpegSniff recognises the
// data, jpegGetInfo stops after the header and jpegDecode produces the rows; the last two join a
// JpegAdapter to a libjpeg decompressor through setup. libjpeg then pulls its bytes through
// fillInput, which also announces the rows finished so far. An error inside libjpeg or a callback
// jumps back to the entry point's setjmp, where resultOf picks the code to return, and the same
// cleanup follows as after a normal run.
enum {
    JPEG_ERR_CONVERTER = 8961,
    JPEG_ERR_CORRUPT = 8962,
    JPEG_CHUNK = 4096,
    JPEG_MEMORY_LIMIT = 128 * 1024 * 1024,
    JPEG_SMALL_PIXELS = 102400
};

// One per run, zeroed on allocation. err has to stay the first member, because adapterOf turns
// libjpeg's error manager pointer straight back into the adapter.
typedef struct JpegAdapter {
    struct jpeg_error_mgr err;
    struct jpeg_source_mgr src;
    // Armed by setjmp in jpegGetInfo or jpegDecode before setup is called; a jump is valid only
    // while that function is still running.
    jmp_buf recover;
    // Nonzero when the stream or a row notice failed; resultOf prefers it to libjpeg's own message
    // code.
    int storedError;
    Stream *stream;
    uint8_t buffer[JPEG_CHUNK]; /* a copy: a stream's window may move when it is refilled */
    ImageSource *source;
    int32_t firstRow, lastRow; /* rows decoded since the last notice */
    int32_t width;
    // An end marker made up when the data runs out. It lives here and not in fillInput because
    // libjpeg reads it after that function has returned.
    uint8_t eoi[2];
} JpegAdapter;

static JpegAdapter *adapterOf(j_common_ptr c) { return reinterpret_cast<JpegAdapter *>(c->err); }

// libjpeg requires that error_exit does not return; its default would end the whole process.
static void errorExit(j_common_ptr c) { longjmp(adapterOf(c)->recover, 1); }
static void outputMessage(j_common_ptr) {}

// Nothing to prepare: setup leaves the buffer empty, so the first byte wanted leads to fillInput.
static void initSource(j_decompress_ptr) {}

// Called by libjpeg when its buffer is used up. It answers TRUE or jumps, so libjpeg never
// suspends and jpeg_read_scanlines can be relied on to deliver its row.
static boolean fillInput(j_decompress_ptr d)
{
    JpegAdapter *a = adapterOf(reinterpret_cast<j_common_ptr>(d));
    // Finished rows are announced before the stream is asked for more, so they need not wait for
    // the next data. The range is half open: equal ends mean there is nothing to tell.
    if (a->firstRow < a->lastRow) {
        int rc = ImageSource_notifyRows(a->source, 0, a->firstRow, a->width, a->lastRow - a->firstRow);
        a->firstRow = a->lastRow;
        if (rc) {
            // Stored before the jump, otherwise resultOf would report a corrupt picture instead of
            // this code.
            a->storedError = rc;
            longjmp(a->recover, 1);
        }
    }
    Stream *s = a->stream;
    size_t n = 0;
    if (s->cur < s->end || Stream_waitData(s, 0) > 0) {
        n = size_t(s->end - s->cur);
        if (n > JPEG_CHUNK)
            n = JPEG_CHUNK;
        n = ImageReader_read(s, a->buffer, n);
    }
    // No bytes means either a failed stream or its plain end; only the failure abandons the
    // decode.
    if (n == 0) {
        if (int e = Stream_takeError(s)) {
            a->storedError = e;
            longjmp(a->recover, 1);
        }
        // The end of the data becomes the end of the picture: libjpeg finishes with a warning
        // and the rows decoded so far stay.
        a->eoi[0] = 0xFF, a->eoi[1] = JPEG_EOI;
        d->src->next_input_byte = a->eoi;
        d->src->bytes_in_buffer = 2;
        return TRUE;
    }
    d->src->next_input_byte = a->buffer;
    d->src->bytes_in_buffer = n;
    return TRUE;
}

// Skips data that may reach beyond the buffer. With 1000 bytes left and 5000 to skip, 4000 remain
// after the first round; a refill of 4096 then leaves 96 to read. The loop also ends past the end
// of the data, as each refill supplies at least the two marker bytes.
static void skipInput(j_decompress_ptr d, long count)
{
    if (count <= 0)
        return;
    while (size_t(count) > d->src->bytes_in_buffer) {
        count -= long(d->src->bytes_in_buffer);
        d->src->bytes_in_buffer = 0;
        fillInput(d);
    }
    d->src->next_input_byte += count;
    d->src->bytes_in_buffer -= size_t(count);
}

static void termSource(j_decompress_ptr) {}

// The order matters. The error manager comes first because jpeg_create_decompress can already
// fail, and that call clears the rest of the structure, so the memory limit and the source are set
// after it. The caller must have armed recover.
static void setup(JpegAdapter *a, jpeg_decompress_struct *d, Stream *s, ImageSource *src)
{
    d->err = jpeg_std_error(&a->err);
    a->err.error_exit = errorExit;
    a->err.output_message = outputMessage;
    a->stream = s;
    a->source = src;
    jpeg_create_decompress(d);
    d->mem->max_memory_to_use = JPEG_MEMORY_LIMIT;
    a->src.init_source = initSource;
    a->src.fill_input_buffer = fillInput;
    a->src.skip_input_data = skipInput;
    a->src.resync_to_restart = jpeg_resync_to_restart;
    a->src.term_source = termSource;
    a->src.bytes_in_buffer = 0;
    a->src.next_input_byte = nullptr;
    d->src = &a->src;
}

// Dots per inch from the horizontal density. Unit 1 is already per inch, unit 2 is per centimetre:
// 118 gives 299.72, cut to 299. Without a unit the densities are only an aspect ratio, and 72 is
// used.
static int32_t resolutionOf(const jpeg_decompress_struct *d)
{
    // A density below 2 in both directions is taken as not given.
    if (d->density_unit == 1)
        return (d->X_density < 2 && d->Y_density < 2) ? 72 : d->X_density;
    if (d->density_unit == 2)
        return int32_t(d->X_density * 2.54);
    return 72;
}

static int resultOf(JpegAdapter *a)
{
    if (a->storedError)
        return a->storedError;
    // 1 is the out-of-memory result throughout this decoder, also for its own failed allocations.
    return a->err.msg_code == JERR_OUT_OF_MEMORY ? 1 : JPEG_ERR_CORRUPT;
}

// The start marker FF D8 must be followed by the FF of another marker. Fewer than 11 bytes, or a
// query without the raster flag, gives confidence 0.
static int jpegSniff(int *confidence, ImageQueryFn, void *, const uint8_t *b, size_t count, uint32_t flags)
{
    *confidence = (flags & IMAGE_FLAG_RASTER) && count >= 11 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? 100 : 0;
    return 0;
}

static int jpegGetInfo(Engine_Context *, Stream *s, ImageSource *src, ImageQueryFn, void *)
{
    JpegAdapter *a = static_cast<JpegAdapter *>(Pal_Mem_calloc(1, sizeof(JpegAdapter)));
    jpeg_decompress_struct *d = static_cast<jpeg_decompress_struct *>(Pal_Mem_calloc(1, sizeof(jpeg_decompress_struct)));
    int rc = 0;
    if (!a || !d) {
        // a and d are not assigned after setjmp, so both still hold their values when a jump lands
        // here and the cleanup can use them.
        rc = 1;
    } else if (setjmp(a->recover)) {
        rc = resultOf(a);
    } else {
        setup(a, d, s, src);
        // TRUE makes a stream that holds only tables and no picture an error.
        jpeg_read_header(d, TRUE);
        int32_t shift = 3;
        rc = ImageSource_setInfo(src, int32_t(d->image_width), int32_t(d->image_height), resolutionOf(d), 8, 3, &shift);
    }
    // Reached on the normal and the jumped path alike. d was zeroed, so destroying it does no harm
    // even if creation failed before it had a memory manager.
    if (a && d)
        jpeg_destroy_decompress(d);
    Pal_Mem_free(a);
    Pal_Mem_free(d);
    return rc;
}

static inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One output row of libjpeg (grey, RGB or CMYK samples) into the colour row.
static void convertRow(const uint8_t *in, int comps, J_COLOR_SPACE space, bool plainCmyk, int32_t width,
                       int colourFormat, uint8_t *rgb, uint8_t *out)
{
    for (int32_t x = 0; x < width; x++) {
        uint8_t *o = rgb + 3 * x;
        if (comps == 1) {
            o[0] = o[1] = o[2] = in[x];
        } else if (comps == 3) {
            o[0] = in[3 * x], o[1] = in[3 * x + 1], o[2] = in[3 * x + 2];
        } else {
            // Both branches give the same colour for the same ink. Plain c = 100, k = 50 gives 255
            // - 50 - 100 = 105; stored inverted as 155 and 205 it gives 155 + 205 - 255 = 105.
            // Heavy ink goes below 0, hence the clamp.
            const int c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
            if (plainCmyk)
                o[0] = clamp255(255 - k - c), o[1] = clamp255(255 - k - m), o[2] = clamp255(255 - k - y);
            else /* Adobe files store the inks inverted */
                o[0] = clamp255(c + k - 255), o[1] = clamp255(m + k - 255), o[2] = clamp255(y + k - 255);
        }
    }
    (void)space;
    // These two formats are packed here, red in the top 5 bits, green in the middle 6, blue in the
    // low 5. Adding 127 before dividing by 255 rounds to nearest: grey 128 becomes 16, 32, 16,
    // which is 0x8410.
    if (colourFormat == 4 || colourFormat == 2) {
        for (int32_t x = 0; x < width; x++) {
            const uint8_t *p = rgb + 3 * x;
            const uint16_t v = uint16_t(((p[0] * 31 + 127) / 255) << 11 | ((p[1] * 63 + 127) / 255) << 5 |
                                        (p[2] * 31 + 127) / 255);
            std::memcpy(out + 2 * x, &v, 2);
        }
    } else {
        // Not null here, as jpegDecode turns away formats without converters before it starts.
        Pixels_getConverters(uint32_t(colourFormat))->convertRgbRow(rgb, width, out);
    }
}

// The owner's decode lookup (a PDF image's Decode array): pairs of floats (minimum, maximum), one
// per component, each made a table of the 256 sample values. Sets *count to the pairs given (0
// for none); more pairs than any colour space has are not used. A failed fetch is returned.
static int readDecodeLookup(const ImageDecodeContext *dc, uint8_t tables[4][256], int *count)
{
    *count = 0;
    int size = -1;
    // The first query has no buffer and only asks for the size. Accepted are 8, 16, 24 or 32
    // bytes, one to four pairs; anything else counts as no lookup and is not an error.
    if (!dc->query || dc->query(dc->queryData, IMAGE_QUERY_DECODE_LOOKUP, nullptr, &size) != 0 || size <= 0 ||
        size > int(4 * 2 * sizeof(float)) || size % int(2 * sizeof(float)))
        return 0;
    float pairs[8];
    int got = size;
    if (int rc = dc->query(dc->queryData, IMAGE_QUERY_DECODE_LOOKUP, pairs, &got))
        return rc;
    const int n = size / int(2 * sizeof(float));
    for (int c = 0; c < n; c++) {
        const double lo = pairs[2 * c], hi = pairs[2 * c + 1];
        for (int j = 0; j < 256; j++) {
            // A pair (1, 0) inverts: sample 0 gives 255.5, held to 255, sample 100 gives 155.5,
            // cut to 155, and 255 gives 0.5, cut to 0. A pair (0, 1) leaves each sample as it is.
            const double v = j * (hi - lo) + lo * 255 + 0.5;
            tables[c][j] = v <= 0 ? 0 : v >= 255 ? 255 : uint8_t(v);
        }
    }
    *count = n;
    return 0;
}

// The owner's own mask of the picture (a PDF image's SMask), as IMAGE_QUERY_OWN_MASK gives it:
// *plane stays null when there is none. A failed fetch is returned.
static int readOwnMask(const ImageDecodeContext *dc, uint8_t **plane)
{
    *plane = nullptr;
    int size = -1;
    // The reply starts with width and height, 4 bytes each, followed by one byte per pixel; 8
    // bytes or fewer cannot hold a mask.
    if (!dc->query || dc->query(dc->queryData, IMAGE_QUERY_OWN_MASK, nullptr, &size) != 0 || size <= 8)
        return 0;
    uint8_t *p = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(size)));
    if (!p)
        return 1;
    int got = size;
    int32_t w = 0, h = 0;
    if (int rc = dc->query(dc->queryData, IMAGE_QUERY_OWN_MASK, p, &got)) {
        Pal_Mem_free(p);
        return rc;
    }
    std::memcpy(&w, p, 4);
    std::memcpy(&h, p + 4, 4);
    // A mask of 100 by 50 needs 5008 bytes; the product is taken in 64 bits so that large sides
    // cannot overflow. A reply that does not fit its own header is dropped, and the picture is
    // decoded without it.
    if (got != size || w <= 0 || h <= 0 || int64_t(w) * h + 8 > size) {
        Pal_Mem_free(p);
        return 0;
    }
    *plane = p;
    return 0;
}

static int jpegDecode(Engine_Context *, void *, Stream *s, ImageSource *src, const ImageDecodeContext *dc)
{
    if (!Pixels_getConverters(uint32_t(dc->colourFormat)))
        return JPEG_ERR_CONVERTER;
    JpegAdapter *a = static_cast<JpegAdapter *>(Pal_Mem_calloc(1, sizeof(JpegAdapter)));
    jpeg_decompress_struct *d = static_cast<jpeg_decompress_struct *>(Pal_Mem_calloc(1, sizeof(jpeg_decompress_struct)));
    // Everything the cleanup needs after a jump is kept on the heap, because locals changed after
    // setjmp have no dependable value once longjmp returns there.
    struct Work {
        uint8_t *samples = nullptr, *rgb = nullptr, *plane = nullptr;
        Bitmap *colour = nullptr, *mask = nullptr;
        int32_t bandStart = 0, bandRows = 0;
        bool pending = false;
        uint8_t lookup[4][256];
    };
    // Only zeroed memory, no constructor runs: a member initialiser other than zero or null would
    // have no effect.
    Work *w = static_cast<Work *>(Pal_Mem_calloc(1, sizeof(Work)));
    int rc = 0;
    if (!a || !d || !w) {
        rc = 1;
    } else if (setjmp(a->recover)) {
        rc = resultOf(a);
    } else {
        setup(a, d, s, src);
        jpeg_read_header(d, TRUE);
        int lookups = 0;
        rc = readDecodeLookup(dc, w->lookup, &lookups);
        if (!rc)
            rc = readOwnMask(dc, &w->plane);
        bool plainCmyk = false;
        if (dc->query) {
            int kind = 0;
            int32_t hint = 0;
            // The hint's kind is asked first, then its value. Value 4 marks the inks as not
            // inverted, and is honoured only when the file itself is CMYK or YCCK.
            if (dc->query(dc->queryData, IMAGE_QUERY_COLOUR_HINT, nullptr, &kind) == 0 && kind &&
                dc->query(dc->queryData, IMAGE_QUERY_COLOUR_HINT, &hint, nullptr) == 0 && hint == 4) {
                if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK)
                    plainCmyk = true;
                else
                    Pal_fprintf(stderr, "colour space %d interpreted as CMYK!?\n", int(d->jpeg_color_space));
            }
        }
        const bool background = (dc->status & IMAGE_STATUS_BACKGROUND) != 0;
        if (jpeg_has_multiple_scans(d)) {
            const uint64_t w8 = std::min<uint64_t>((uint64_t(d->image_width) + 7) & ~7ull, 32768);
            const uint64_t h8 = std::min<uint64_t>((uint64_t(d->image_height) + 7) & ~7ull, 32768);
            // Buffered mode shows the picture once per scan, and must be chosen before
            // jpeg_start_decompress. With sides rounded up to 8, 300 by 300 counts as 92416
            // pixels, below the limit, so only a background decode uses it; 320 by 320 is 102400,
            // and there being progressive is enough.
            d->buffered_image = (w8 * h8 < JPEG_SMALL_PIXELS) ? background : (d->progressive_mode || background);
        }
        // libjpeg turns YCbCr into RGB but YCCK only into CMYK, so convertRow does the last step
        // for ink pictures.
        switch (d->jpeg_color_space) {
        case JCS_GRAYSCALE: d->out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: d->out_color_space = JCS_CMYK; break;
        default: d->out_color_space = JCS_RGB; break;
        }
        // A lookup applies when it has one pair for each component of the picture's colour space
        // (grey 1, RGB and YCbCr 3, CMYK and YCCK 4), to the samples of the colour space libjpeg
        // decodes them into.
        const int outComponents = d->out_color_space == JCS_GRAYSCALE ? 1 : d->out_color_space == JCS_CMYK ? 4 : 3;
        const bool lookup = lookups > 0 && lookups == d->num_components && lookups == outComponents;
        int32_t shift = 3;
        if (!rc)
            rc = ImageSource_setInfo(src, int32_t(d->image_width), int32_t(d->image_height), resolutionOf(d), 8, 3, &shift);
        if (!rc) {
            d->scale_num = 1;
            // ImageSource_setInfo left the subsampling in shift: 2 gives a scale of 1/4, and a
            // width of 1001 comes out as 251, since libjpeg rounds up. Buffers and rows below use
            // the output size, not the declared one.
            d->scale_denom = 1u << shift;
            jpeg_calc_output_dimensions(d);
            rc = ImageSource_beginFrame(src, dc->colourFormat, dc->maskFormat, background || w->plane, 0);
        }
        if (!rc) {
            a->width = int32_t(d->output_width);
            w->samples = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(d->output_width) * size_t(d->output_components)));
            w->rgb = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(d->output_width) * 3));
            if (!w->samples || !w->rgb)
                rc = 1;
        }
        if (!rc) {
            jpeg_start_decompress(d);
            bool more = true;
            while (more && !rc) {
                // One turn of the outer loop is a whole picture made from the scans read so far,
                // starting with the newest.
                if (d->buffered_image)
                    jpeg_start_output(d, d->input_scan_number);
                a->firstRow = a->lastRow = 0;
                // Forces a fresh band at row 0, as each pass writes the whole picture again.
                w->bandRows = 0;
                while (!rc && d->output_scanline < d->output_height) {
                    const int32_t y = int32_t(d->output_scanline);
                    if (!w->colour || y - w->bandStart >= w->bandRows) {
                        int32_t rows = 0;
                        Bitmap *bc = w->colour, *bm = w->mask;
                        rc = ImageSource_getRowBuffer(src, &bc, &bm, y, &rows);
                        if (rc)
                            break;
                        // With no rows given the previous band stays; the picture row is still
                        // decoded, since libjpeg delivers rows strictly in order, and the check on
                        // by decides whether it is stored.
                        if (rows > 0)
                            w->colour = bc, w->mask = bm, w->bandStart = y, w->bandRows = rows;
                    }
                    JSAMPROW row = w->samples;
                    // Advances output_scanline, which is why y was taken earlier. It may also call
                    // fillInput, which then announces rows only up to the one before this.
                    jpeg_read_scanlines(d, &row, 1);
                    if (lookup) {
                        const int comps = d->output_components;
                        // Samples are interleaved, so i % comps picks the table of the component.
                        for (int32_t i = 0; i < a->width * comps; i++)
                            w->samples[i] = w->lookup[i % comps][w->samples[i]];
                    }
                    const int32_t by = y - w->bandStart;
                    if (w->colour && by >= 0 && by < w->colour->height) {
                        convertRow(w->samples, d->output_components, d->out_color_space, plainCmyk, a->width,
                                   dc->colourFormat, w->rgb, w->colour->pixels + size_t(by) * w->colour->stride);
                        uint8_t *m = w->mask ? w->mask->pixels + size_t(by) * w->mask->stride : nullptr;
                        int32_t pw = 0, ph = 0;
                        if (m && w->plane) {
                            std::memcpy(&pw, w->plane, 4);
                            std::memcpy(&ph, w->plane + 4, 4);
                            // Nearest sample, as the mask may differ in size from the output: row
                            // 399 of 400 with a mask 100 high reads row 399 * 100 / 400 = 99, so
                            // the index stays below ph.
                            const uint8_t *o = w->plane + 8 + size_t(int64_t(y) * ph / int32_t(d->output_height)) * size_t(pw);
                            for (int32_t x = 0; x < a->width; x++)
                                m[x] = o[int64_t(x) * pw / a->width];
                        } else if (m) {
                            std::memset(m, 255, size_t(a->width));
                        }
                        // Tells the cleanup that the band holds converted rows not yet committed,
                        // should a jump cut it short.
                        w->pending = true;
                    }
                    a->lastRow = y + 1;
                    if (by + 1 == w->bandRows) {
                        ImageSource_commitRows(src, w->colour, w->mask);
                        w->pending = false;
                    }
                }
                // Rows finished since the last refill, which no further fillInput call would
                // announce in this pass.
                if (!rc && a->firstRow < a->lastRow) {
                    rc = ImageSource_notifyRows(src, 0, a->firstRow, a->width, a->lastRow - a->firstRow);
                    a->firstRow = a->lastRow;
                }
                if (d->buffered_image) {
                    if (!rc)
                        jpeg_finish_output(d);
                    // jpeg_finish_output has read on to the next scan or the end marker, so this
                    // tells whether another pass has anything new to show.
                    more = !jpeg_input_complete(d);
                } else {
                    more = false;
                }
            }
            // Skipped after a failure, because libjpeg treats finishing with unread rows as an
            // error; destroying the decompressor is enough then.
            if (!rc)
                jpeg_finish_decompress(d);
        }
        // Without an owner's mask the mask rows were filled with 255 throughout and carry no
        // information.
        if (!rc && !w->plane)
            ImageSource_dropMask(src);
    }
    if (a && d) {
        // Keeps the rows of a band that an error interrupted; this runs after a jump as well.
        if (w && w->pending && w->colour)
            ImageSource_commitRows(src, w->colour, w->mask);
        jpeg_destroy_decompress(d);
    }
    // The two bitmaps are not freed with the buffers, as they came from ImageSource_getRowBuffer.
    if (w) {
        Pal_Mem_free(w->samples);
        Pal_Mem_free(w->rgb);
        Pal_Mem_free(w->plane);
    }
    Pal_Mem_free(w);
    Pal_Mem_free(a);
    Pal_Mem_free(d);
    return rc;
}

static int jpegType(void) { return IMAGE_TYPE_JPEG; }

// Matched by position; null marks an operation this decoder does not supply.
const ImageDecoderOps JpegDecoder_ops = {
    nullptr, nullptr, jpegSniff, nullptr, jpegGetInfo, jpegDecode, nullptr, nullptr, nullptr, jpegType,
};
