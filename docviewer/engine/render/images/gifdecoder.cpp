// The GIF decoder (type 6): GIF87a and GIF89a, variable-length LZW, interlacing, transparency and
// animation. A still picture goes into the source's single bitmap; an animated one shows its
// first frame, then becomes a frame ring whose later frames the animation worker decodes.
#include "image_internal.h"
#include "imagereader.h"

#include "pal_mem.h"
#include "pal_util.h"
#include "pixels.h"

#include <algorithm>
#include <cstring>

// Decodes GIF pictures block by block, with a state that survives between calls so that an
// animation can stop when no buffer is free and resume later. GifDecoder_run reads blocks; for an
// image it calls beginFrame to obtain a bitmap and decodeFrame to fill it, which goes through
// decodeLzw, emitRow and putPixel. The phase field steers this: 0 before the first image, 1 with
// the single bitmap, 2 with ring buffers, 3 while waiting to resume or finished, 4 for a
// still-only decode. Low-memory animations record an index in the first loop and later replay
// frames from it.
enum {
    GIF_ERR_CONVERTER = 8705,
    GIF_ERR_CODE_SIZE = 8706,
    GIF_ERR_NO_TABLE = 8707,
    GIF_ERR_SIGNATURE = 8708,
    GIF_ERR_SHORT = 8709,
    GIF_ERR_BLOCK = 8710,
    GIF_ERR_ZERO_FRAME = 8711,
    GIF_RING_FRAMES = 3
};

// Where each frame of the first loop ends, for low-memory animations that decode frames again
// when they are shown.
typedef struct GifIndexEntry {
    // delay is in hundredths of a second. pos is the stream position when the frame's pixel data
    // had been read, so frame f is replayed from the pos of entry f - 1, and frame 0 from
    // startPos.
    int32_t disposal, delay;
    uint64_t pos;
} GifIndexEntry;

// Lives from gifCreateState to gifDestroyState. fx to fh is the rectangle of the current image and
// px to ph that of the frame whose disposal still applies. A transparent value of -1 means none,
// and a loopLimit or maxLoops of 0 means no limit. The state holds frame and prevFrame until they
// are released, and owns index; colour and mask point at bitmaps obtained from the source.
typedef struct GifState {
    Stream *stream;
    ImageSource *source;
    uint64_t pos, startPos;  /* bytes read from the stream; where every loop restarts */
    int headerRead;
    int gif89;
    int32_t screenW, screenH;
    uint8_t global[768];
    int globalCount;
    uint8_t local[768];
    int localCount;
    int32_t fx, fy, fw, fh, px, py, pw, ph;
    int interlaced;
    uint32_t palette[256];
    int32_t delay, transparent, disposal;
    int32_t prevDelay, prevTransparent, prevDisposal;
    int phase;
    ImageFrame *frame, *prevFrame;
    Bitmap *colour, *mask;
    uint32_t totalTime;
    int32_t loopsPlayed, loopLimit, maxLoops;
    int needsMask;
    int firstFrame;   /* the frame being decoded has nothing under it */
    int32_t rowCounter;
    int lastTransparent;
    int bpp;
    const Pixels_Converters *conv;
    uint32_t status;
    int lowMem;                /* the source is a low-memory animation */
    GifIndexEntry *index;
    int32_t indexCount, indexCap;
    int32_t current;           /* the frame the next replay decodes */
    int queueing, replay;      /* queue decoded frames; decode one frame only (a replay) */
} GifState;

// Block reading goes through gread, gbyte and gseek so that pos matches the stream; loop restarts
// and index entries seek to positions taken from it. A short read advances pos by what was really
// read.
static size_t gread(GifState *g, uint8_t *dst, size_t n)
{
    size_t got = ImageReader_read(g->stream, dst, n);
    g->pos += got;
    return got;
}
static int gbyte(GifState *g)
{
    int c = ImageReader_byte(g->stream);
    if (c >= 0)
        g->pos++;
    return c;
}
static int gseek(GifState *g, uint64_t pos)
{
    int rc = Stream_seek(g->stream, pos);
    if (!rc)
        g->pos = pos;
    return rc;
}

// Skips sub-blocks up to and including the terminator; false when the data ends first.
static bool skipSubBlocks(GifState *g)
{
    for (;;) {
        // A length byte is 1 to 255, so a sub-block fits in buf; 0 is the terminator and a
        // negative value the end of the data.
        int n = gbyte(g);
        if (n <= 0)
            return n == 0;
        uint8_t buf[256];
        if (gread(g, buf, size_t(n)) < size_t(n))
            return false;
    }
}

// Turns hundredths of a second into milliseconds, with very short delays raised to 100: 0 and 5
// give 100, 25 gives 250.
static uint32_t delayMs(int32_t d) { return d < 10 ? 100 : uint32_t(d) * 10; }

static int gifSniff(int *confidence, ImageQueryFn, void *, const uint8_t *b, size_t count, uint32_t flags)
{
    *confidence = (flags & IMAGE_FLAG_RASTER) && count > 5 &&
                          (!std::memcmp(b, "GIF87a", 6) || !std::memcmp(b, "GIF89a", 6))
                      ? 100
                      : 0;
    return 0;
}

static int readHeader(GifState *g)
{
    uint8_t h[13];
    if (gread(g, h, 13) < 13 || std::memcmp(h, "GIF8", 4) || (h[4] != '7' && h[4] != '9') || h[5] != 'a')
        return GIF_ERR_SIGNATURE;
    // Both versions are accepted; the flag matters later because a GIF87a file takes its size from
    // its first image.
    g->gif89 = h[4] != '7';
    g->screenW = int32_t(ImageReader_le16(h + 6));
    g->screenH = int32_t(ImageReader_le16(h + 8));
    g->globalCount = 0;
    // The low three bits give the table size: 0 means 2 << 0 = 2 colours, 7 means 256, whose 768
    // bytes exactly fill global.
    if (h[10] & 0x80) {
        g->globalCount = 2 << (h[10] & 7);
        if (gread(g, g->global, size_t(g->globalCount) * 3) < size_t(g->globalCount) * 3)
            return GIF_ERR_SIGNATURE;
    }
    // Loops restart after the global table, so the header and that table are read once and stay in
    // the state.
    g->startPos = g->pos;
    g->headerRead = 1;
    return 0;
}

static int gifCreateState(Engine_Context *, ImageSource *src, uint32_t flags, void **out)
{
    GifState *g = static_cast<GifState *>(Pal_Mem_calloc(1, sizeof(GifState)));
    if (!g)
        return 1;
    g->source = src;
    // calloc leaves zeros, but 0 is a valid colour index, so "no transparent colour" needs an
    // explicit -1. A loopLimit of 1 makes a file without a loop extension play once.
    g->transparent = g->prevTransparent = -1;
    g->loopLimit = 1;
    g->maxLoops = ImageSource_maxLoops(src);
    g->lowMem = (flags & IMAGE_FLAG_LOW_MEMORY_ANIM) != 0;
    g->queueing = 1;
    *out = g;
    return 0;
}

static void gifDestroyState(ImageSource *src, void *state)
{
    GifState *g = static_cast<GifState *>(state);
    if (!g)
        return;
    // frame is still set when a decode failed between obtaining the buffer and handing it over, so
    // both frames have to be released here.
    ImageSource_releaseFrame(src, g->frame);
    ImageSource_releaseFrame(src, g->prevFrame);
    Pal_Mem_free(g->index);
    Pal_Mem_free(g);
}

static int gifGetInfo(Engine_Context *, Stream *s, ImageSource *src, ImageQueryFn, void *)
{
    // A throwaway state on the stack is enough, since reading the header and skipping blocks uses
    // little more than the stream and pos.
    GifState g{};
    g.stream = s;
    int rc = readHeader(&g);
    if (rc)
        return rc;
    int32_t w = g.screenW, h = g.screenH;
    if (!g.gif89) {
        // A GIF87a file's logical screen is often larger than its picture: take the first image.
        for (bool found = false; !found;) {
            int c = gbyte(&g);
            if (c == ',') {
                uint8_t d[9];
                if (gread(&g, d, 9) < 9)
                    return GIF_ERR_SHORT;
                w = int32_t(ImageReader_le16(d + 4)), h = int32_t(ImageReader_le16(d + 6));
                found = true;
            } else if (c == ';' || c < 0) {
                return 0;
            } else if (c == '!') {
                if (gbyte(&g) < 0 || !skipSubBlocks(&g))
                    return GIF_ERR_SHORT;
            } else {
                return GIF_ERR_BLOCK;
            }
        }
    }
    int32_t shift = 0;
    return ImageSource_setInfo(src, w, h, 72, 0, 3, &shift);
}

// ---- Rows ----

static void putPixel(GifState *g, uint8_t *crow, uint8_t *mrow, int32_t x, int index)
{
    // Three outcomes: a transparent pixel over an earlier frame leaves colour and mask as they
    // are, so the old picture shows through; on a first frame it sets the mask to 0 and still
    // stores its colour; any other pixel is stored, with 255 in the mask if there is one.
    const bool isT = index == g->transparent;
    if (g->mask) {
        if (g->transparent >= 0 && !g->firstFrame && isT)
            return;
        mrow[x] = (g->transparent >= 0 && isT) ? 0 : 255;
    } else if (g->transparent >= 0 && !g->firstFrame && isT) {
        return;
    }
    const uint32_t v = g->palette[index & 0xFF];
    if (g->bpp == 2) {
        const uint16_t p = uint16_t(v);
        std::memcpy(crow + 2 * x, &p, 2);
    } else {
        std::memcpy(crow + 4 * x, &v, 4);
    }
}

static int emitRow(GifState *g, const uint8_t *pixels, int32_t n)
{
    // Which frame row this is, in interlaced order.
    int32_t row = n, repeat = 1;
    // Data row n is mapped to a frame row through the four passes. With fh = 10 the passes hold 2,
    // 1, 2 and 5 rows; n = 3 is past the first three, so it is the first row of the third pass,
    // frame row 2. In phase 1 a row is repeated downwards to fill the gaps until later passes
    // overwrite them. Ring frames don't repeat: a transparent pixel arriving later would leave the
    // repeated colour standing.
    if (g->interlaced) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2}, rep[4] = {8, 4, 2, 1};
        int32_t k = n;
        for (int p = 0; p < 4; p++) {
            const int32_t count = g->fh > start[p] ? (g->fh - start[p] + step[p] - 1) / step[p] : 0;
            if (k < count) {
                row = start[p] + k * step[p];
                repeat = g->phase == 1 ? rep[p] : 1;
                break;
            }
            k -= count;
        }
    }
    int rc = 0;
    for (int32_t r = 0; r < repeat && row + r < g->fh; r++) {
        const int32_t y = g->fy + row + r;
        // Images may reach outside the screen or the bitmap; such rows are skipped and the pixel
        // loop stops at the right edge.
        if (y < 0 || y >= g->screenH || y >= g->colour->height)
            continue;
        uint8_t *crow = g->colour->pixels + size_t(y) * g->colour->stride;
        uint8_t *mrow = g->mask ? g->mask->pixels + size_t(y) * g->mask->stride : nullptr;
        for (int32_t i = 0; i < g->fw; i++) {
            const int32_t x = g->fx + i;
            if (x >= g->screenW || x >= g->colour->width)
                break;
            putPixel(g, crow, mrow, x, pixels[i]);
        }
        // After a failed notification the remaining repeats are still drawn, but no longer
        // announced, and the first error is returned.
        if (g->phase == 1 && !rc)
            rc = ImageSource_notifyRows(g->source, 0, y, g->fw, 1);
    }
    return rc;
}

// ---- LZW ----

typedef struct GifLzw {
    // Code strings are linked lists: suffix holds the last pixel of a string and prefix the code
    // of the rest. They unwind backwards, hence the stack; its 4097th byte is for the final push
    // after the unwinding loop has stopped at 4096.
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t stack[4097];
} GifLzw;

// Codes below clear stand for single pixels, clear resets the table, end finishes the image, and
// strings are added from clear + 2 on. Data that ends early is no error: finished rows stay, and
// an unfinished one is not drawn.
static int decodeLzw(GifState *g)
{
    int size = gbyte(g);
    if (size < 0)
        return 0; /* the data ended: what was decoded stays */
    if (size < 1 || size > 9)
        return GIF_ERR_CODE_SIZE;
    if (size == 1)
        size = 2;
    GifLzw *t = static_cast<GifLzw *>(Pal_Mem_malloc(sizeof(GifLzw)));
    uint8_t *row = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(g->fw) + 1));
    if (!t || !row) {
        Pal_Mem_free(t);
        Pal_Mem_free(row);
        return 1;
    }
    const int clear = 1 << size, end = clear + 1;
    int width = size + 1, next = clear + 2, old = -1, first = 0;
    uint32_t bits = 0;
    int nbits = 0, blockLeft = 0, rc = 0;
    int32_t col = 0, rowsDone = 0;
    bool dataEnded = false, terminated = false;
    for (int i = 0; i < clear && i < 4096; i++)
        t->prefix[i] = 0, t->suffix[i] = uint8_t(i);
    for (;;) {
        // Codes are packed low bits first and may straddle sub-blocks, so bytes are gathered until
        // a whole code is there. At most 11 bits are waiting when 8 more arrive, which fits in 32.
        while (nbits < width) {
            if (blockLeft == 0) {
                const int n = gbyte(g);
                if (n <= 0) {
                    dataEnded = n < 0;
                    terminated = n == 0;
                    break;
                }
                blockLeft = n;
            }
            const int c = gbyte(g);
            if (c < 0) {
                dataEnded = true;
                break;
            }
            blockLeft--;
            bits |= uint32_t(c) << nbits;
            nbits += 8;
        }
        if (nbits < width)
            break;
        int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= width;
        if (code == clear) {
            // The code width goes back to its starting value along with the table; old = -1 marks
            // that the next code has no predecessor and adds no entry.
            width = size + 1, next = clear + 2, old = -1;
            continue;
        }
        if (code == end)
            break;
        int sp = 0;
        if (old < 0) {
            if (code > clear)
                code = 0;
            first = code;
            t->stack[sp++] = uint8_t(code);
            old = code;
        } else {
            // Codes the table can't hold yet are replaced by 0, which keeps the unwinding inside
            // filled entries.
            if (code > next)
                code = 0;
            int in = code;
            // The code about to be defined may be used at once; its string is the previous one
            // plus that string's own first pixel. With size 2, codes 1 then 6 arrive while next is
            // 6: the pixels are 1, then 1, 1.
            if (code == next) {
                t->stack[sp++] = uint8_t(first);
                code = old;
            }
            while (code >= clear && sp < 4096) {
                t->stack[sp++] = t->suffix[code];
                code = t->prefix[code];
            }
            first = t->suffix[code];
            t->stack[sp++] = uint8_t(first);
            // A full table stops growing, and decoding goes on with 12-bit codes until a clear.
            if (next < 4096) {
                t->prefix[next] = uint16_t(old);
                t->suffix[next] = uint8_t(first);
                next++;
                // The width grows as soon as next no longer fits: starting from 3 bits, it becomes
                // 4 when next reaches 8.
                if (next >= (1 << width) && width < 12)
                    width++;
            }
            old = in;
        }
        // Popping the stack restores the pixel order. Pixels beyond the last row are discarded,
        // while the codes are still read.
        while (sp > 0 && rowsDone < g->fh) {
            row[col++] = t->stack[--sp];
            if (col == g->fw) {
                rc = emitRow(g, row, rowsDone++);
                col = 0;
                if (rc)
                    break;
            }
        }
        if (rc)
            break;
    }
    Pal_Mem_free(t);
    Pal_Mem_free(row);
    if (!rc && !dataEnded && !terminated)
        skipSubBlocks(g);
    return rc;
}

// ---- Frames ----

static void convertPalette(GifState *g, const uint8_t *table, int count)
{
    // Entries past count stay 0, so an index beyond the file's table reads a defined value.
    // Colours are packed with red in the low byte before conversion to the bitmap's format.
    std::memset(g->palette, 0, sizeof(g->palette));
    for (int i = 0; i < count && i < 256; i++) {
        const uint32_t c = uint32_t(table[3 * i]) | uint32_t(table[3 * i + 1]) << 8 | uint32_t(table[3 * i + 2]) << 16;
        uint32_t out = 0;
        g->conv->convertColour(c, &out);
        g->palette[i] = out;
    }
}

static int beginFrame(GifState *g, const ImageDecodeContext *dc)
{
    ImageSource *src = g->source;
    // The first image goes to the source's single bitmap, since nothing yet tells whether a second
    // one follows.
    if (g->phase == 0) {
        int32_t shift = 0;
        int rc = ImageSource_setInfo(src, g->screenW, g->screenH, 72, 0, 3, &shift);
        if (!rc)
            rc = ImageSource_getFrameBitmaps(src, &g->colour, dc->colourFormat, &g->mask, dc->maskFormat,
                                             g->transparent >= 0);
        if (rc)
            return rc;
        g->phase = 1;
        g->firstFrame = 1;
        return 0;
    }
    // A second image has turned up, so this is an animation: the ring is started and the first
    // frame queued at time 0. The second frame is due when the first one's delay has passed.
    if (g->phase == 1) {
        const uint32_t flags = ImageSource_getFlags(src);
        if (!(flags & IMAGE_FLAG_EAGER_FRAMES)) {
            // Every byte must be there before animating: read to the end and come back.
            const uint64_t here = g->pos;
            // These skips bypass gseek and leave pos unchanged, which is why the saved position is
            // sought again before anything else is read.
            while (ImageReader_skip(g->stream, 1 << 20))
                ;
            if (int rc = gseek(g, here))
                return rc;
        }
        int rc = ImageSource_startFrames(src, g->mask != nullptr, dc->colourFormat, dc->maskFormat, GIF_RING_FRAMES);
        ImageFrame *first = nullptr;
        if (!rc)
            rc = ImageSource_getFreeFrame(src, &first, nullptr, nullptr);
        if (rc)
            return rc;
        ImageSource_queueFrame(src, first, 0, 0);
        g->totalTime = delayMs(g->prevDelay);
        // A first frame with disposal 3 must not show under the next one, so it is not kept as the
        // base.
        if (g->prevDisposal == 3)
            ImageSource_releaseFrame(src, first);
        else
            g->prevFrame = first;
        g->phase = 2;
        // The image descriptor and colour table have already been read and stay in the state;
        // phase 3 makes the next run go straight to this image's pixels.
        if (!(flags & IMAGE_FLAG_EAGER_FRAMES)) {
            g->phase = 3;
            ImageSource_setAnimated(src);
            return IMAGE_ANIM_AGAIN + 1000; /* internal: come back through the animation worker */
        }
    }
    // Phase 2: a buffer of the ring, starting from the frame before it.
    Bitmap *c = nullptr, *m = nullptr;
    int rc = ImageSource_getFreeFrame(src, &g->frame, &c, &m);
    if (rc) {
        // Having no free buffer is a pause, not a failure of the file: phase 3 lets the next run
        // try the same image again without reading its descriptor.
        if (rc == IMAGE_ANIM_NO_FREE_FRAME || rc == IMAGE_ANIM_AGAIN)
            g->phase = 3;
        return rc;
    }
    g->colour = c, g->mask = m;
    // prevFrame is null at the start of a loop and after a first frame with disposal 3; the new
    // frame then starts on an empty canvas.
    g->firstFrame = g->prevFrame == nullptr;
    if (g->prevFrame) {
        if (g->prevFrame->colour && c)
            std::memcpy(c->pixels, g->prevFrame->colour->pixels, size_t(c->stride) * size_t(c->height));
        if (g->prevFrame->mask && m)
            std::memcpy(m->pixels, g->prevFrame->mask->pixels, size_t(m->stride) * size_t(m->height));
        // Disposal 2 clears the previous frame's rectangle, clipped to the bitmap. Clearing the
        // mask is what makes it transparent; the colours stay.
        if (g->prevDisposal == 2 && m) {
            for (int32_t y = std::max(0, g->py); y < std::min(g->py + g->ph, m->height); y++)
                for (int32_t x = std::max(0, g->px); x < std::min(g->px + g->pw, m->width); x++)
                    m->pixels[size_t(y) * m->stride + size_t(x)] = 0;
        }
    } else {
        if (m)
            std::memset(m->pixels, 0, size_t(m->stride) * size_t(m->height));
        if (c)
            std::memset(c->pixels, 0xFF, size_t(c->stride) * size_t(c->height));
    }
    return 0;
}

static int decodeFrame(GifState *g, const ImageDecodeContext *dc)
{
    ImageSource *src = g->source;
    // Pixels that the first image does not cover have to end up transparent, so the mask starts at
    // 0 and putPixel raises it.
    if (g->phase == 1 && g->mask)
        std::memset(g->mask->pixels, 0, size_t(g->mask->stride) * size_t(g->mask->height));
    if (g->localCount)
        convertPalette(g, g->local, g->localCount);
    else
        convertPalette(g, g->global, g->globalCount);
    g->rowCounter = 0;
    int rc = decodeLzw(g);
    if (rc)
        return rc;
    // The index is built during the first loop only, before the source is marked as animated, so
    // replays don't append to it. Room grows 4, 8, 16; if growing fails, the old array stays in
    // the state and is freed with it.
    if (g->lowMem && !ImageSource_isAnimated(src)) {
        if (g->indexCount == g->indexCap) {
            const int32_t cap = g->indexCap ? g->indexCap * 2 : 4;
            auto *grown = static_cast<GifIndexEntry *>(Pal_Mem_realloc(g->index, size_t(cap) * sizeof(GifIndexEntry)));
            if (!grown)
                return 1;
            g->index = grown, g->indexCap = cap;
        }
        g->index[g->indexCount++] = GifIndexEntry{g->disposal, g->delay, g->pos};
    }
    // Records whether some frame leaves part of the screen uncovered or transparent; without that,
    // the mask can be dropped later.
    if (g->transparent >= 0 || g->fx > 0 || g->fy > 0 || g->fx + g->fw < g->screenW || g->fy + g->fh < g->screenH)
        g->needsMask = 1;
    g->localCount = 0;
    if (g->phase == 2) {
        // The frame is queued with the time summed so far; its own delay is added afterwards and
        // sets when the next one is due.
        if (g->queueing)
            ImageSource_queueFrame(src, g->frame, g->totalTime, g->loopsPlayed);
        // Disposal 3 keeps the older prevFrame as the base for the next image. Otherwise the new
        // frame takes over and the old base is released, so at most one base is held.
        if (g->disposal == 3) {
            ImageSource_releaseFrame(src, g->frame);
        } else {
            ImageSource_releaseFrame(src, g->prevFrame);
            g->prevFrame = g->frame;
        }
        g->frame = nullptr;
        // Replays leave totalTime alone because gifFrameTiming advances it for them.
        if (!g->replay)
            g->totalTime += delayMs(g->delay);
        // The next replay composes again from frame 0, so holding this frame would only tie up a
        // ring buffer.
        if (g->replay && g->queueing) {
            ImageSource_releaseFrame(src, g->prevFrame);
            g->prevFrame = nullptr;
        }
    }
    g->lastTransparent = g->transparent;
    g->prevDelay = g->delay, g->prevTransparent = g->transparent;
    // A later frame that restores what was under it leaves the next one drawn on the frame before
    // it, so that frame's disposal and rectangle still apply.
    if (!(g->phase == 2 && g->disposal == 3)) {
        g->prevDisposal = g->disposal;
        g->px = g->fx, g->py = g->fy, g->pw = g->fw, g->ph = g->fh;
    }
    // Graphic control values apply to one image; without the reset, a following image with no such
    // extension would inherit them.
    g->transparent = -1, g->disposal = 0, g->delay = 0;
    // When animation isn't wanted, phase 4 makes the run stop after the first image. Ring frames
    // in phase 2 are not affected.
    if ((dc->status & IMAGE_FLAG_SYNC) || !(dc->status & IMAGE_FLAG_ANIMATE))
        g->phase = g->phase == 1 ? 4 : g->phase;
    return 0;
}

static int readExtension(GifState *g)
{
    const int label = gbyte(g);
    if (label < 0)
        return GIF_ERR_SHORT;
    // The graphic control extension: b[0] is the block length, b[1] the flags, b[2] and b[3] the
    // delay, b[4] the transparent index. Flags of 0x09 mean a transparent colour and disposal 2.
    // Skipping sub-blocks afterwards takes in the terminator.
    if (label == 249) {
        uint8_t b[5];
        if (gread(g, b, 5) < 5)
            return GIF_ERR_SHORT;
        if (b[1] & 1) {
            g->transparent = b[4];
            ImageSource_setTransparent(g->source, 1);
        }
        g->delay = int32_t(ImageReader_le16(b + 2));
        g->disposal = (b[1] >> 2) & 7;
        return skipSubBlocks(g) ? 0 : GIF_ERR_SHORT;
    }
    if (label == 255) {
        int n = gbyte(g);
        uint8_t name[256];
        if (n < 0 || gread(g, name, size_t(n)) < size_t(n))
            return GIF_ERR_SHORT;
        const bool loops = n == 11 && (!std::memcmp(name, "NETSCAPE2.0", 11) || !std::memcmp(name, "ANIMEXTS1.0", 11));
        for (;;) {
            int len = gbyte(g);
            if (len < 0)
                return GIF_ERR_SHORT;
            if (len == 0)
                break;
            uint8_t sub[256];
            if (gread(g, sub, size_t(len)) < size_t(len))
                return GIF_ERR_SHORT;
            // The file stores repeats after the first play, while loopLimit counts plays: 3
            // becomes 4, and 0 stays 0 for endless. A non-zero maxLoops caps both cases, so with a
            // cap of 2 either one becomes 2.
            if (loops && len >= 3 && (sub[0] & 7) == 1) {
                const int32_t count = int32_t(ImageReader_le16(sub + 1));
                g->loopLimit = count == 0 ? 0 : count + 1;
                if (g->maxLoops && (g->loopLimit == 0 || g->loopLimit > g->maxLoops))
                    g->loopLimit = g->maxLoops;
            }
        }
        return 0;
    }
    return skipSubBlocks(g) ? 0 : GIF_ERR_SHORT;
}

// The block loop: frames, extensions and the trailer, from where the last call left off. With
// queueing the decoded frames are scheduled; a replay decodes one frame only.
static int GifDecoder_run(GifState *g, const ImageDecodeContext *dc, int queueing, int replay)
{
    g->queueing = queueing;
    g->replay = replay;
    ImageSource *src = g->source;
    if (!g->headerRead)
        if (int rc = readHeader(g))
            return rc;
    bool afterFrame = false;
    for (;;) {
        // Finishes the image that an earlier run left waiting, then goes on with the blocks after
        // it. If the loops are used up, this keeps answering that they are done.
        if (g->phase == 3) {
            if (g->loopLimit && g->loopsPlayed >= g->loopLimit)
                return IMAGE_ANIM_LOOPS_DONE;
            g->phase = 2;
            int rc = beginFrame(g, dc);
            if (!rc)
                rc = decodeFrame(g, dc);
            if (rc)
                return rc;
            continue;
        }
        const int c = gbyte(g);
        if (c == '!') {
            if (int rc = readExtension(g)) {
                // Truncated data leaves the loop instead of failing, here and at the image
                // descriptor, so what was decoded before stays usable.
                if (rc == GIF_ERR_SHORT)
                    break;
                return rc;
            }
            continue;
        }
        if (c == ',') {
            uint8_t d[9];
            if (gread(g, d, 9) < 9)
                break;
            g->fx = int32_t(ImageReader_le16(d)), g->fy = int32_t(ImageReader_le16(d + 2));
            g->fw = int32_t(ImageReader_le16(d + 4)), g->fh = int32_t(ImageReader_le16(d + 6));
            if (g->fw == 0 || g->fh == 0)
                return GIF_ERR_ZERO_FRAME;
            // Matches gifGetInfo, which reports the first image's size for GIF87a; later images
            // don't change it.
            if (!g->gif89 && g->phase == 0)
                g->screenW = g->fw, g->screenH = g->fh;
            g->interlaced = (d[8] & 0x40) && g->fh > 3;
            g->localCount = 0;
            if (d[8] & 0x80) {
                g->localCount = 2 << (d[8] & 7);
                if (gread(g, g->local, size_t(g->localCount) * 3) < size_t(g->localCount) * 3)
                    break;
            } else if (!g->globalCount) {
                return GIF_ERR_NO_TABLE;
            }
            int rc = beginFrame(g, dc);
            // Not an error: the ring is ready and this image is decoded by a later call.
            if (rc == IMAGE_ANIM_AGAIN + 1000)
                return 0;
            if (!rc)
                rc = decodeFrame(g, dc);
            if (rc)
                return rc;
            afterFrame = true;
            if (g->phase == 4 || g->replay)
                break;
            continue;
        }
        // A trailer, the end of the data or a stray byte.
        if (g->phase != 2)
            break;
        // The end of the data counts as the end of a loop, just like the trailer, so a file cut
        // short still loops.
        g->loopsPlayed++;
        // The first loop has seen every image, so an unused mask can go. Setting needsMask keeps
        // this from happening twice, as loopsPlayed can return to 0 later.
        if (g->loopsPlayed == 1 && !g->needsMask) {
            g->needsMask = 1;
            ImageSource_dropMask(src);
        }
        if (g->loopLimit && g->loopsPlayed >= g->loopLimit) {
            // Phase 3 makes further runs answer at once without reading the stream.
            g->phase = 3;
            return IMAGE_ANIM_LOOPS_DONE;
        }
        if (int rc = gseek(g, g->startPos))
            return rc;
        ImageSource_releaseFrame(src, g->prevFrame);
        g->prevFrame = nullptr;
        if (g->lowMem && !ImageSource_isAnimated(src)) {
            // Later loops decode each frame again when it is shown, from the index.
            g->current = g->indexCount - 1;
            g->loopsPlayed = 0;
        }
        if (!ImageSource_isAnimated(src)) {
            ImageSource_setAnimated(src);
            return 0;
        }
    }
    // In phase 1 the picture consists of one image; if it is opaque and covers the screen, its
    // mask carries no information.
    if (afterFrame && g->phase == 1 && g->lastTransparent < 0 && !g->needsMask)
        ImageSource_dropMask(src);
    return 0;
}

static int gifDecode(Engine_Context *, void *state, Stream *s, ImageSource *src, const ImageDecodeContext *dc)
{
    GifState *g = static_cast<GifState *>(state);
    if (!g)
        return 1;
    g->conv = Pixels_getConverters(uint32_t(dc->colourFormat));
    // putPixel knows 2-byte and 4-byte pixels, so other formats are refused here, before any row
    // is drawn.
    g->bpp = g->conv ? Pal_Bitmap_bytesPerPixel(dc->colourFormat) : 0;
    if (!g->conv || (g->bpp != 2 && g->bpp != 4))
        return GIF_ERR_CONVERTER;
    g->stream = s;
    g->source = src;
    g->status = dc->status;
    if (!(g->lowMem && ImageSource_isAnimated(src)))
        return GifDecoder_run(g, dc, 1, 0);
    // A low-memory replay: frames 0 up to the current one again, in order, each composed on the
    // one before; only the current one is queued. Frames that restore what was under them leave
    // nothing for the next and are skipped.
    ImageSource_releaseFrame(src, g->prevFrame);
    g->prevFrame = nullptr;
    // Values left from the previous replay belong to another frame and would change how frame 0 is
    // composed.
    g->transparent = g->prevTransparent = -1;
    g->disposal = g->prevDisposal = 0;
    g->delay = g->prevDelay = 0;
    g->phase = 2;
    int rc = 0;
    // With current = 5 and disposal 3 on frame 3, frames 0, 1, 2, 4 and 5 are decoded and 5 is
    // queued. Each seek lands before the frame's own extensions, so delay, transparency and
    // disposal are read afresh. An error, a missing buffer included, ends the replay, and the next
    // call starts again from frame 0.
    for (int32_t f = 0; f <= g->current && f < g->indexCount && !rc; f++) {
        if (f < g->current && g->index[f].disposal == 3)
            continue;
        rc = gseek(g, f == 0 ? g->startPos : g->index[f - 1].pos);
        if (!rc)
            rc = GifDecoder_run(g, dc, f == g->current, 1);
    }
    return rc;
}

// Low-memory animations: with advance, the next frame of the index becomes current (past the
// last one a loop is counted and the index starts again, unless the file's number of plays is
// reached: then 0 and the last frame stays); the answer is the time the frame after the current
// one is due and the loops played.
static int gifFrameTiming(ImageSource *, void *state, int advance, uint32_t *time, int32_t *loops)
{
    GifState *g = static_cast<GifState *>(state);
    if (!g || g->indexCount == 0)
        return 0;
    int more = 1;
    // With delays of 10 and 20, totalTime is 300 after the first loop. Advancing wraps to frame 0,
    // counts a loop and gives 400, when frame 1 is due. With a loopLimit of 2, reaching the end
    // once more answers 0 and leaves the time unchanged.
    if (advance) {
        if (g->current + 1 < g->indexCount) {
            g->current++;
        } else if (g->loopLimit && g->loopsPlayed + 1 >= g->loopLimit) {
            more = 0; /* loopsPlayed counts the loops after the first, which was decoded whole */
        } else {
            g->loopsPlayed++;
            g->current = 0;
        }
        if (more)
            g->totalTime += delayMs(g->index[g->current].delay);
    }
    if (time)
        *time = g->totalTime;
    if (loops)
        *loops = g->loopsPlayed;
    return more;
}

static int gifClockEvent(Engine_Context *, void *state, ImageSource *src, uint32_t events)
{
    GifState *g = static_cast<GifState *>(state);
    if (!g || !(events & IMAGE_CLOCK_STOPPED))
        return 0;
    // Rewinds the animation to its first block, giving up an image that was waiting for a buffer.
    // Phase 2 is right because the ring already exists; from phase 0 or 1, beginFrame would set up
    // the bitmap or the ring again.
    g->phase = 2;
    g->loopsPlayed = 0;
    g->totalTime = 0;
    ImageSource_clearSchedule(src);
    ImageSource_releaseFrame(src, g->prevFrame);
    g->prevFrame = nullptr;
    g->localCount = 0;
    return gseek(g, g->startPos);
}

static int gifType(void) { return IMAGE_TYPE_GIF; }

// Unlike the BMP and WBMP tables, this one fills the slots for creating and destroying state,
// frame timing and clock events, since the decoder has to remember its place between calls.
const ImageDecoderOps GifDecoder_ops = {
    nullptr,         nullptr,       gifSniff,        gifCreateState, gifGetInfo,
    gifDecode,       gifFrameTiming, gifClockEvent,  gifDestroyState, gifType,
};
