/* JPEG through libjpeg. libjpeg reports errors by calling error_exit, which here jumps back to
 * the recovery point that the operation in progress armed; the functions that arm one hold
 * only plain records, so the jump skips no destructor. */
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

#include "jpeglibcodec.h"
#include "jpegmem.h"

enum {
    MAX_SCANS = 1000,                           /* a progressive file with more is hostile */
    MAX_LIBJPEG_MEMORY = 512 * 1024 * 1024,     /* coefficient buffers of progressive files */
};

// pub has to stay the first member: libjpeg hands back only its own error manager pointer, and
// jl_errorExit casts that to JlError to reach the recovery buffer.
typedef struct JlError {
    struct jpeg_error_mgr pub;
    jmp_buf recovery;
} JlError;

// As in JlError, pub comes first so that cinfo->src can be cast back to the whole record in the
// callbacks.
typedef struct JlSource {
    struct jpeg_source_mgr pub;
    ImgStream *stream;
    JOCTET buffer[IMG_JPEGLIB_IO_BUFFER];
    int atStart;                /* nothing read yet: an empty file is an error */
} JlSource;

typedef struct JlDestination {
    struct jpeg_destination_mgr pub;
    ImgStream *stream;
    JOCTET buffer[IMG_JPEGLIB_IO_BUFFER];
} JlDestination;

// Allocated zeroed, so the flags and pointers tell at any moment what has been set up and
// jl_freeDecoder can run from any failure point. The stream belongs to the caller and is not
// closed here.
typedef struct JlDecoder {
    ImgStream *stream;
    struct jpeg_decompress_struct cinfo;
    JlError err;
    JlSource src;
    struct jpeg_progress_mgr progress;
    // Set once jpeg_create_decompress has returned; before that cinfo must not be destroyed.
    int created;
    // Set once jpeg_start_decompress has succeeded; from then on the output size is fixed.
    int started;
    double scale;               /* output / libjpeg's output size */
    int outRow;                 /* rows delivered when scaling */
    int lastScanline;           /* libjpeg scanline last read when scaling, -1 before */
    uint8_t *scratch;           /* one libjpeg scanline */
    uint8_t *convRow;           /* that scanline as B, G, R or grey */
    // Output index to libjpeg index, used for rows and columns alike because both share one scale;
    // it has as many entries as the longer output side.
    uint16_t *map;
} JlDecoder;

typedef struct JlEncoder {
    ImgStream *stream;
    struct jpeg_compress_struct cinfo;
    JlError err;
    JlDestination dest;
    int created;
    int started;
    uint8_t *scratch;
} JlEncoder;

// Must not return, since libjpeg does not expect to go on after an error. The frame that called
// setjmp must still be active, so every function here that calls into libjpeg either arms recovery
// itself or is called by one that has.
static void jl_errorExit(j_common_ptr cinfo)
{
    JlError *e = (JlError *)cinfo->err;
    longjmp(e->recovery, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
static void jl_quiet(j_common_ptr) {}

// libjpeg calls this repeatedly during long passes, including the one in jpeg_start_decompress
// that takes in all the scans of a progressive file, so a file over the limit is stopped midway
// through ERREXIT. The hook's type is shared with compression, hence the check before the cast.
static void jl_progress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && ((j_decompress_ptr)cinfo)->input_scan_number > MAX_SCANS)
        ERREXIT(cinfo, JERR_BAD_SCAN_SCRIPT);
}

static void jl_initSource(j_decompress_ptr cinfo)
{
    ((JlSource *)cinfo->src)->atStart = 1;
}

// Either returns TRUE with at least one byte or leaves through ERREXIT. It never returns FALSE, so
// libjpeg never suspends and the callers need no code for partial results.
static boolean jl_fillInput(j_decompress_ptr cinfo)
{
    JlSource *s = (JlSource *)cinfo->src;
    int32_t got = ImgStream_Read(s->stream, s->buffer, IMG_JPEGLIB_IO_BUFFER);
    // A read error and the end of the stream are treated alike: fatal on the first read, a made-up
    // end marker later.
    if (got <= 0) {
        if (s->atStart)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        /* A cut-off file ends as if its end-of-image marker had come. */
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->atStart = 0;
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = (size_t)got;
    return TRUE;
}

// Uses up the buffer and refills it until the rest of the skip lies inside it. With 100 bytes left
// and 5000 to skip, the first round leaves 4900 and reads again.
static void jl_skipInput(j_decompress_ptr cinfo, long count)
{
    JlSource *s = (JlSource *)cinfo->src;
    if (count <= 0)
        return;
    while (count > (long)s->pub.bytes_in_buffer) {
        count -= (long)s->pub.bytes_in_buffer;
        jl_fillInput(cinfo);
        // Without this exit, a long skip in a cut-off file would creep on two made-up bytes per
        // refill.
        if (s->pub.bytes_in_buffer == 2 && s->pub.next_input_byte[0] == 0xFF &&
            s->pub.next_input_byte[1] == JPEG_EOI && count > 2)
            return;     /* the made-up end marker is kept, not skipped */
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= (size_t)count;
}

static void jl_termSource(j_decompress_ptr) {}

static void jl_initDestination(j_compress_ptr cinfo)
{
    JlDestination *d = (JlDestination *)cinfo->dest;
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = IMG_JPEGLIB_IO_BUFFER;
}

// Writes the whole buffer whatever free_in_buffer says: libjpeg calls this only when the buffer is
// full and does not keep that count up to date for it.
static boolean jl_emptyOutput(j_compress_ptr cinfo)
{
    JlDestination *d = (JlDestination *)cinfo->dest;
    if (ImgStream_Write(d->stream, d->buffer, IMG_JPEGLIB_IO_BUFFER) != IMG_JPEGLIB_IO_BUFFER)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = IMG_JPEGLIB_IO_BUFFER;
    return TRUE;
}

// Called from jpeg_finish_compress to write the partly filled last buffer. A failed write, flush
// or position query becomes a libjpeg error, so the caller sees it as the result of
// ImgJpegLibCodec_CloseEncoder.
static void jl_termDestination(j_compress_ptr cinfo)
{
    JlDestination *d = (JlDestination *)cinfo->dest;
    int32_t n = (int32_t)(IMG_JPEGLIB_IO_BUFFER - d->pub.free_in_buffer);
    if (n > 0 && ImgStream_Write(d->stream, d->buffer, n) != n)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    if (ImgStream_Flush(d->stream) == 0 || ImgStream_Tell(d->stream) == -1)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

static void *jl_zalloc(size_t n)
{
    void *p = ImgMem_Alloc(NULL, n);
    if (p)
        memset(p, 0, n);
    return p;
}

// cinfo lies inside the record, so libjpeg's own memory has to be released before the record is.
static void jl_freeDecoder(JlDecoder *d)
{
    if (d->created)
        jpeg_destroy_decompress(&d->cinfo);
    ImgMem_Free(NULL, d->scratch);
    ImgMem_Free(NULL, d->convRow);
    ImgMem_Free(NULL, d->map);
    ImgMem_Free(NULL, d);
}

static void jl_setupError(JlError *err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jl_errorExit;
    err->pub.output_message = jl_quiet;
}

int ImgJpegLibCodec_OpenDecoder(ImgStream *in, void **out)
{
    if (!out)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    *out = NULL;
    if (!in)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    JlDecoder *d = (JlDecoder *)jl_zalloc(sizeof *d);
    if (!d)
        return IMG_JPEGLIB_NO_MEMORY;
    d->stream = in;
    jl_setupError(&d->err);
    // The error manager must be in place before the create call, which can already fail and report
    // through it.
    d->cinfo.err = &d->err.pub;
    // d is not changed after this point, so it still holds its value after a jump back; the
    // created flag lives on the heap and is current too. *out is still NULL on this path.
    if (setjmp(d->err.recovery)) {
        jl_freeDecoder(d);
        return IMG_JPEGLIB_FAILED;
    }
    jpeg_create_decompress(&d->cinfo);
    d->created = 1;
    // This and the settings below have to follow the create call: it makes the memory manager and
    // clears the rest of the record apart from the error pointer and client data.
    d->cinfo.mem->max_memory_to_use = MAX_LIBJPEG_MEMORY;
    d->progress.progress_monitor = jl_progress;
    d->cinfo.progress = &d->progress;
    d->src.stream = in;
    d->src.pub.init_source = jl_initSource;
    d->src.pub.fill_input_buffer = jl_fillInput;
    d->src.pub.skip_input_data = jl_skipInput;
    d->src.pub.resync_to_restart = jpeg_resync_to_restart;
    d->src.pub.term_source = jl_termSource;
    d->cinfo.src = &d->src.pub;
    // TRUE makes a file holding only tables an error. The header gives the image size that
    // ImgJpegLibCodec_SetOutputSize needs before decompression starts.
    jpeg_read_header(&d->cinfo, TRUE);
    d->scale = 1.0;
    d->lastScanline = -1;
    *out = d;
    return 0;
}

int ImgJpegLibCodec_CloseDecoder(void *dec)
{
    JlDecoder *d = (JlDecoder *)dec;
    if (!d)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    /* volatile: set after a longjmp back into this frame */
    volatile int rc = 0;
    if (setjmp(d->err.recovery)) {
        rc = IMG_JPEGLIB_FAILED;
    } else if (d->started) {
        // libjpeg raises an error here if scanlines are left unread, so stopping early can return
        // IMG_JPEGLIB_FAILED. The decoder is freed either way and must not be used again.
        jpeg_finish_decompress(&d->cinfo);
    }
    jl_freeDecoder(d);
    return rc;
}

// Starts decompression on first use, which leaves time to set the output size after opening. It
// overwrites the recovery point with one in its own frame, dead once it returns, so a caller that
// goes on into libjpeg must arm its own afterwards.
static int jl_start(JlDecoder *d)
{
    if (d->started)
        return 0;
    if (setjmp(d->err.recovery))
        return IMG_JPEGLIB_FAILED;
    jpeg_start_decompress(&d->cinfo);
    d->started = 1;
    int c = d->cinfo.output_components;
    if (c != 1 && c != 3 && c != 4)
        return IMG_JPEGLIB_UNSUPPORTED;
    return 0;
}

// Rounds to nearest and never gives 0: size 750 at scale 0.6 is 450, and size 1 at scale 0.2 is
// still 1.
static int jl_scaled(const JlDecoder *d, int size)
{
    int v = (int)(size * d->scale + 0.5);
    return v < 1 ? 1 : v;
}

// Fits the image into the requested box with its proportions kept, in two steps: libjpeg's cheap
// reduction by 1, 2, 4 or 8 while decoding, then row and column picking through map for the rest.
// The size really chosen goes back through width and height. It has to be called before
// decompression starts, so before ImgJpegLibCodec_GetBitmapHeader too.
int ImgJpegLibCodec_SetOutputSize(void *dec, int *width, int *height, int allowEnlarge)
{
    JlDecoder *d = (JlDecoder *)dec;
    if (!d || !width || !height || d->started)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    /* w and h are read after the setjmp below: volatile keeps them out of registers */
    const int W = (int)d->cinfo.image_width, H = (int)d->cinfo.image_height;
    volatile int w = *width, h = *height;
    if (!allowEnlarge) {
        if (w > W)
            w = W;
        if (h > H)
            h = H;
    }
    // A side below 1 only asks for the image's full size; no scaling is set up.
    if (w < 1 || h < 1) {
        *width = W;
        *height = H;
        return 0;
    }
    /* the largest DCT reduction that still leaves at least the requested box */
    int kw = 0, kh = 0;
    // The 64-bit shift keeps a large requested side from overflowing when enlarging is allowed.
    while (kw < 3 && (int64_t)w << (kw + 1) <= W)
        ++kw;
    while (kh < 3 && (int64_t)h << (kh + 1) <= H)
        ++kh;
    // The larger reduction is enough because the tighter side decides the fit. For 4000 x 3000
    // into 500 x 400, kw is 3 and kh is 2; reducing by 8 gives 500 x 375, which is already the
    // fitted size.
    int k = kw > kh ? kw : kh;
    if (setjmp(d->err.recovery))
        return IMG_JPEGLIB_FAILED;
    d->cinfo.scale_num = 1;
    d->cinfo.scale_denom = 1u << k;
    jpeg_calc_output_dimensions(&d->cinfo);
    double rx = (double)w / d->cinfo.output_width, ry = (double)h / d->cinfo.output_height;
    // The smaller ratio keeps both sides inside the box. For 4000 x 3000 into 600 x 600, libjpeg
    // reduces by 4 to 1000 x 750, the ratios are 0.6 and 0.8, and 0.6 gives 600 x 450.
    d->scale = rx < ry ? rx : ry;
    int ow = jl_scaled(d, (int)d->cinfo.output_width), oh = jl_scaled(d, (int)d->cinfo.output_height);
    if (ow > IMG_CODEC_MAX_DIMENSION || oh > IMG_CODEC_MAX_DIMENSION) {
        d->scale = 1.0;
        return IMG_JPEGLIB_BAD_ARGUMENT;
    }
    int n = ow > oh ? ow : oh;
    // Earlier buffers are dropped first, so the size may be set several times before the start.
    ImgMem_Free(NULL, d->map);
    ImgMem_Free(NULL, d->convRow);
    d->map = (uint16_t *)jl_zalloc(sizeof(uint16_t) * (size_t)n);
    int convWidth = (int)d->cinfo.output_width > 10 ? (int)d->cinfo.output_width : 10;
    d->convRow = (uint8_t *)jl_zalloc((size_t)convWidth * 4 + 4);
    if (!d->map || !d->convRow) {
        // Back to 1.0 so that ImgJpegLibCodec_Decode takes the direct path, which uses neither map
        // nor convRow.
        d->scale = 1.0;
        return IMG_JPEGLIB_NO_MEMORY;
    }
    for (int i = 0; i < n; ++i)
        d->map[i] = (uint16_t)(int)(i / d->scale);
    *width = ow;
    *height = oh;
    return 0;
}

// Only valid after jl_start, which settles output_components. Four-component images count as 24
// bits because jl_convert folds them into three.
static int jl_stride(const JlDecoder *d, int width)
{
    return (int)ImgCodec_Stride(width, d->cinfo.output_components == 1 ? 8 : 24);
}

// Starts decompression, because the output size and component count are final only then;
// ImgJpegLibCodec_SetOutputSize is refused from here on.
int ImgJpegLibCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out)
{
    JlDecoder *d = (JlDecoder *)dec;
    if (!d || !out)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    int rc = jl_start(d);
    if (rc)
        return rc;
    memset(out, 0, sizeof *out);
    out->headerSize = 40;
    out->width = jl_scaled(d, (int)d->cinfo.output_width);
    out->height = jl_scaled(d, (int)d->cinfo.output_height);
    out->planes = 1;
    int grey = d->cinfo.output_components == 1;
    out->bitsPerPixel = grey ? 8 : 24;
    // Multiplied in 64 bits so that a large image does not overflow int on the way.
    out->imageSize = (uint32_t)((int64_t)out->height * jl_stride(d, out->width));
    out->coloursUsed = grey ? 256 : 0;
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 300 per inch becomes 300 * 3937 /
    // 100 = 11811 per metre. Any other unit gives only an aspect ratio, so the fields stay 0.
    if (d->cinfo.saw_JFIF_marker) {
        if (d->cinfo.density_unit == 1) {
            out->xPixelsPerMetre = d->cinfo.X_density * 3937 / 100;
            out->yPixelsPerMetre = d->cinfo.Y_density * 3937 / 100;
        } else if (d->cinfo.density_unit == 2) {
            out->xPixelsPerMetre = d->cinfo.X_density * 100;
            out->yPixelsPerMetre = d->cinfo.Y_density * 100;
        }
    }
    return 0;
}

/* One libjpeg scanline (already in the scratch row) as B, G, R (or grey) into out. */
static void jl_convert(const JlDecoder *d, uint8_t *out)
{
    int w = (int)d->cinfo.output_width;
    const uint8_t *s = d->scratch;
    switch (d->cinfo.output_components) {
    case 1:
        memcpy(out, s, (size_t)w);
        break;
    case 3:
        for (int x = 0; x < w; ++x, s += 3, out += 3) {
            out[0] = s[2];
            out[1] = s[1];
            out[2] = s[0];
        }
        break;
    default:
        // The fourth sample acts as a brightness factor: 255 leaves the other three as they are, 0
        // gives black, and 200 with 128 gives 200 * 128 / 255 = 100.
        for (int x = 0; x < w; ++x, s += 4, out += 3) {
            out[0] = (uint8_t)(s[2] * s[3] / 255);
            out[1] = (uint8_t)(s[1] * s[3] / 255);
            out[2] = (uint8_t)(s[0] * s[3] / 255);
        }
    }
}

// The caller must have allocated scratch and armed recovery. The row is cleared first, so it never
// shows the previous scanline's samples.
static void jl_readScanline(JlDecoder *d)
{
    JSAMPROW row = d->scratch;
    memset(d->scratch, 0, (size_t)d->cinfo.output_width * (size_t)d->cinfo.output_components);
    jpeg_read_scanlines(&d->cinfo, &row, 1);
}

// Delivers the next rows in order and may be called again for each strip; firstRow says where the
// strip begins. A count beyond the rows left is cut, so at the end it returns 0 with rowsDone 0.
// After a libjpeg error, rowsDone still tells how many rows were finished.
int ImgJpegLibCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone)
{
    JlDecoder *d = (JlDecoder *)dec;
    if (!d || !rows || !firstRow || !rowsDone || count < 0)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    *rowsDone = 0;
    int rc = jl_start(d);
    if (rc)
        return rc;
    // Sized from the output dimensions, so it must follow jl_start; kept until the decoder is
    // closed.
    if (!d->scratch &&
        !(d->scratch = (uint8_t *)jl_zalloc((size_t)d->cinfo.output_width * (size_t)d->cinfo.output_components)))
        return IMG_JPEGLIB_NO_MEMORY;
    // Has to come after jl_start, which leaves its own, no longer usable recovery point in the
    // same buffer.
    if (setjmp(d->err.recovery))
        return IMG_JPEGLIB_FAILED;
    int bytes = d->cinfo.output_components == 1 ? 1 : 3;
    if (d->scale == 1.0) {
        int left = (int)(d->cinfo.output_height - d->cinfo.output_scanline);
        int n = count < left ? count : left;
        int stride = jl_stride(d, (int)d->cinfo.output_width);
        *firstRow = (int)d->cinfo.output_scanline;
        for (int i = 0; i < n; ++i) {
            jl_readScanline(d);
            jl_convert(d, rows + (size_t)stride * i);
            ++*rowsDone;
        }
        return 0;
    }
    // Scaled path: each output row and pixel copies the nearest lower source one. outRow,
    // lastScanline and convRow carry over between calls, so a strip may end anywhere.
    int OW = jl_scaled(d, (int)d->cinfo.output_width), OH = jl_scaled(d, (int)d->cinfo.output_height);
    int n = count < OH - d->outRow ? count : OH - d->outRow;
    int stride = jl_stride(d, OW), lastSource = (int)d->cinfo.output_width - 1;
    *firstRow = d->outRow;
    for (int i = 0; i < n; ++i) {
        int want = d->map[d->outRow];
        if (d->lastScanline < 0) {
            jl_readScanline(d);
            jl_convert(d, d->convRow);
            d->lastScanline = 0;
        }
        // libjpeg only moves forward, which works because map never decreases. Scanlines in
        // between are decoded but not converted: at scale 0.6, output rows 2 and 3 use scanlines 3
        // and 5, and 2 and 4 are dropped. When enlarging, want may equal lastScanline and convRow
        // is used again.
        while (d->lastScanline < want && d->cinfo.output_scanline < d->cinfo.output_height) {
            jl_readScanline(d);
            ++d->lastScanline;
            if (d->lastScanline == want)
                jl_convert(d, d->convRow);
        }
        uint8_t *out = rows + (size_t)stride * i;
        for (int x = 0; x < OW; ++x) {
            // Keeps the column inside convRow should rounding point past the last source pixel.
            int s = d->map[x] > lastSource ? lastSource : d->map[x];
            memcpy(out + x * bytes, d->convRow + s * bytes, (size_t)bytes);
        }
        d->outRow++;
        ++*rowsDone;
    }
    return 0;
}

/* Reads one byte; -1 at the end of the stream. */
static int jl_byte(ImgStream *s)
{
    uint8_t b;
    return ImgStream_Read(s, &b, 1) == 1 ? b : -1;
}

// Walks the marker segments by hand up to the frame header, without libjpeg or a decoder. The
// stream must stand at the start of the image and is not moved back afterwards.
int ImgJpegLibCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel)
{
    if (!in || !width || !height || !bitsPerPixel)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    if (jl_byte(in) != 0xFF || jl_byte(in) != 0xD8)
        return IMG_JPEGLIB_NOT_JPEG;
    for (;;) {
        int c;
        // Skips to the next 0xFF, then over any further 0xFF bytes, since a marker may be preceded
        // by fill bytes.
        do
            c = jl_byte(in);
        while (c >= 0 && c != 0xFF);
        while (c == 0xFF)
            c = jl_byte(in);
        if (c < 0)
            return IMG_JPEGLIB_NO_FRAME;
        // The frame headers SOF0 to SOF15; C4, C8 and CC lie in the same range but are the Huffman
        // table, a reserved code and the arithmetic coding table.
        if ((c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC)) {
            // Segment length (2 bytes), precision, height (2), width (2), components. 00 11 08 01
            // E0 02 80 03 gives height 480, width 640 and 3 * 8 = 24 bits. Four components are
            // reported as 24 bits, as the decoder delivers them.
            uint8_t b[8];
            if (ImgStream_Read(in, b, 8) != 8)
                return IMG_JPEGLIB_NO_FRAME;
            *height = b[3] << 8 | b[4];
            *width = b[5] << 8 | b[6];
            *bitsPerPixel = (b[7] == 4 ? 3 : b[7]) * 8;
            return 0;
        }
        // End of image or start of scan before a frame header: no size can follow.
        if (c == 0xD9 || c == 0xDA)
            return IMG_JPEGLIB_UNSUPPORTED;
        if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD7))
            continue;   /* stuffing and markers without a segment */
        int hi = jl_byte(in), lo = hi < 0 ? -1 : jl_byte(in);
        if (lo < 0)
            return IMG_JPEGLIB_NO_FRAME;
        // The length counts its own two bytes, so a length of 16 leaves 14 to skip and a length of
        // 2 leaves none.
        int length = hi << 8 | lo;
        /* a length below 2 would step back into the segment: the file is broken */
        if (length < 2)
            return IMG_JPEGLIB_NOT_JPEG;
        if (length > 2 && ImgStream_Seek(in, 2, length - 2) != 0)
            return IMG_JPEGLIB_NO_FRAME;
    }
}

static void jl_freeEncoder(JlEncoder *e)
{
    if (e->created)
        jpeg_destroy_compress(&e->cinfo);
    ImgMem_Free(NULL, e->scratch);
    ImgMem_Free(NULL, e);
}

// Takes 8-bit rows as grey and 24-bit rows as B, G, R. Nothing is written yet: compression starts
// with the first ImgJpegLibCodec_Encode, so the quality can still be set in between.
int ImgJpegLibCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc)
{
    if (!enc)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    *enc = NULL;
    if (!out || !header)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    if (header->bitsPerPixel != 8 && header->bitsPerPixel != 24)
        return IMG_JPEGLIB_UNSUPPORTED;
    if (header->width < 1 || header->height < 1)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    JlEncoder *e = (JlEncoder *)jl_zalloc(sizeof *e);
    if (!e)
        return IMG_JPEGLIB_NO_MEMORY;
    e->stream = out;
    jl_setupError(&e->err);
    e->cinfo.err = &e->err.pub;
    if (setjmp(e->err.recovery)) {
        jl_freeEncoder(e);
        return IMG_JPEGLIB_FAILED;
    }
    jpeg_create_compress(&e->cinfo);
    e->created = 1;
    e->dest.stream = out;
    e->dest.pub.init_destination = jl_initDestination;
    e->dest.pub.empty_output_buffer = jl_emptyOutput;
    e->dest.pub.term_destination = jl_termDestination;
    e->cinfo.dest = &e->dest.pub;
    e->cinfo.image_width = (JDIMENSION)header->width;
    e->cinfo.image_height = (JDIMENSION)header->height;
    e->cinfo.input_components = header->bitsPerPixel / 8;
    e->cinfo.in_color_space = header->bitsPerPixel == 8 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its settings from in_color_space, so that must be set before it; it also resets the
    // density, so that must be set after it.
    jpeg_set_defaults(&e->cinfo);
    e->cinfo.density_unit = 1;
    // The reverse of the decoder's conversion, with 1968 as half of 3937 for rounding: 2834 per
    // metre gives 285368 / 3937 = 72 per inch, though the decoder had cut 72 down to 2834.
    e->cinfo.X_density = (UINT16)(((int64_t)header->xPixelsPerMetre * 100 + 1968) / 3937);
    e->cinfo.Y_density = (UINT16)(((int64_t)header->yPixelsPerMetre * 100 + 1968) / 3937);
    *enc = e;
    return 0;
}

// Only possible before the first row is encoded. There is no lower check because libjpeg itself
// raises values below 1 to 1.
int ImgJpegLibCodec_SetQuality(void *enc, int quality)
{
    JlEncoder *e = (JlEncoder *)enc;
    if (!e || quality > 100 || e->started)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    if (setjmp(e->err.recovery))
        return IMG_JPEGLIB_FAILED;
    // TRUE limits the quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&e->cinfo, quality, TRUE);
    return 0;
}

// Rows must come top to bottom in consecutive calls: firstRow is ignored and libjpeg's own
// next_scanline is the position. Rows past the image height are not written, which rowsWritten
// shows.
int ImgJpegLibCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten)
{
    (void)firstRow;
    JlEncoder *e = (JlEncoder *)enc;
    if (!e || !rows || !rowsWritten)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    *rowsWritten = 0;
    int colour = e->cinfo.input_components == 3;
    if (!e->scratch && !(e->scratch = (uint8_t *)jl_zalloc((size_t)e->cinfo.image_width * 3)))
        return IMG_JPEGLIB_NO_MEMORY;
    if (setjmp(e->err.recovery))
        return IMG_JPEGLIB_FAILED;
    if (!e->started) {
        jpeg_start_compress(&e->cinfo, TRUE);
        e->started = 1;
    }
    // Unlike the decoder, a call after the last row is an error, even with count 0.
    if (e->cinfo.next_scanline >= e->cinfo.image_height)
        return IMG_JPEGLIB_FAILED;
    size_t stride = (size_t)ImgCodec_Stride(e->cinfo.image_width, colour ? 24 : 8);
    for (int i = 0; i < count && e->cinfo.next_scanline < e->cinfo.image_height; ++i) {
        const uint8_t *src = rows + stride * (size_t)i;
        // The cast only drops const for libjpeg's parameter type; grey rows are passed straight
        // from the caller's buffer.
        JSAMPROW row = (JSAMPROW)src;
        if (colour) {
            /* libjpeg takes R, G, B; the caller's row is left as it is */
            for (JDIMENSION x = 0; x < e->cinfo.image_width; ++x) {
                e->scratch[3 * x] = src[3 * x + 2];
                e->scratch[3 * x + 1] = src[3 * x + 1];
                e->scratch[3 * x + 2] = src[3 * x];
            }
            row = e->scratch;
        }
        *rowsWritten += (int)jpeg_write_scanlines(&e->cinfo, &row, 1);
    }
    return 0;
}

// Frees the encoder whatever happens. If no row was ever passed in, compression has not started,
// jpeg_finish_compress raises a state error and the result is IMG_JPEGLIB_FAILED.
int ImgJpegLibCodec_CloseEncoder(void *enc)
{
    JlEncoder *e = (JlEncoder *)enc;
    if (!e)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    volatile int rc = 0;
    if (setjmp(e->err.recovery)) {
        rc = IMG_JPEGLIB_FAILED;
    } else {
        if (e->started)
            e->cinfo.next_scanline = e->cinfo.image_height;
        jpeg_finish_compress(&e->cinfo);
    }
    jl_freeEncoder(e);
    return rc;
}

// The table's slot has no allowEnlarge parameter, so through the table an image is never enlarged.
static int jl_setOutputSizeSlot(void *dec, int *width, int *height)
{
    return ImgJpegLibCodec_SetOutputSize(dec, width, height, 0);
}

// Frees the function table only; open decoders and encoders are separate records with their own
// close calls.
void ImgJpegLibCodec_Destroy(ImgCodec *c)
{
    if (c)
        ImgCodec_FreeTable(c);
}

int ImgJpegLibCodec_Create(ImgCodec **out)
{
    if (!out)
        return IMG_JPEGLIB_BAD_ARGUMENT;
    *out = NULL;
    ImgCodec *c = ImgCodec_AllocTable(IMG_CODEC_TYPE_JPEGLIB);
    if (!c)
        return IMG_JPEGLIB_NO_MEMORY;
    c->getBitmapHeader = ImgJpegLibCodec_GetBitmapHeader;
    c->openDecoder = ImgJpegLibCodec_OpenDecoder;
    c->closeDecoder = ImgJpegLibCodec_CloseDecoder;
    c->decodeRows = ImgJpegLibCodec_Decode;
    c->openEncoder = ImgJpegLibCodec_OpenEncoder;
    c->closeEncoder = ImgJpegLibCodec_CloseEncoder;
    c->encodeRows = ImgJpegLibCodec_Encode;
    c->setOutputSize = jl_setOutputSizeSlot;
    c->getStreamInfo = ImgJpegLibCodec_GetInfo;
    // Stored under a general function type, so a caller must cast it back to the type of
    // ImgJpegLibCodec_SetQuality before calling it.
    c->special[0] = (ImgCodecSpecialFn)ImgJpegLibCodec_SetQuality;
    c->destroy = ImgJpegLibCodec_Destroy;
    *out = c;
    return 0;
}
