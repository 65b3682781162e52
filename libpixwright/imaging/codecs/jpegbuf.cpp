/*
 * Buffers JPEG input and output over ImgJpegIo and provides the shared YCbCr to RGB tables. The
 * input side keeps a window of the stream, whose positions run from windowStart up to windowEnd,
 * and next and available walk through it; filling and seeking must keep these in step. When no
 * more data can be read, the input yields an end-of-image marker. The output side collects a
 * fixed-size buffer that is flushed when full and finished once at the end. Each object lives
 * inside the table block it points to, so destroying that block ends the object too.
 */
#include "jpegbuf.h"

#include <string.h>

static const uint8_t s_eoi[2] = {0xFF, 0xD9};

ImgJpegInBuf *ImgJpegInBuf_Create(int32_t capacity)
{
    if (capacity < 4)
        capacity = 4;
    // Rounds up to a multiple of 4: 4097 becomes 4100.
    capacity = (capacity + 3) & ~3;
    ImgJpegTableBlock *b = ImgJpegTableBlock_Create(capacity + (int32_t)sizeof(ImgJpegInBuf) + 16);
    if (!b)
        return NULL;
    ImgJpegTableBlock_Clear(b);
    uint8_t *buf = (uint8_t *)ImgJpegTableBlock_Take(b, capacity);
    ImgJpegInBuf *in = (ImgJpegInBuf *)ImgJpegTableBlock_Take(b, sizeof(ImgJpegInBuf));
    in->next = buf;
    in->dataStart = buf;
    in->bufferStart = buf;
    in->available = capacity;
    in->capacity = capacity;
    in->block = b;
    in->buffer = buf;
    return in;
}

int ImgJpegInBuf_Destroy(ImgJpegInBuf *in)
{
    if (!in)
        return 1;
    in->io.cache.busy = 0;
    ImgChunkBuf_Free(&in->io.cache);
    // Must come last, because in itself lies in this block and its cache is reached through it.
    ImgJpegTableBlock_Destroy(in->block);
    return 1;
}

// Writes into the object's own buffer and points dataStart back at it, since dataStart may still
// refer to a cache chunk.
static void put_eoi(ImgJpegInBuf *in)
{
    memcpy(in->buffer, s_eoi, 2);
    in->dataStart = in->buffer;
    in->next = in->buffer;
    in->available = 2;
}

/* Reads the next capacity bytes at the input's position; -1 error, else the count, with the data
 * start set (the read may hand back a pointer into a cache chunk). */
static int32_t read_block(ImgJpegInBuf *in)
{
    uint8_t *p = in->buffer;
    int32_t n = ImgJpegIo_Read(&in->io, &p, in->capacity);
    if (n > 0)
        in->dataStart = p;
    return n;
}

// Moves the window on to the bytes that follow it. At the end of the data or on an error it still
// returns 1, with the marker as the only content and an empty window at the input's position.
int ImgJpegInBuf_Fill(ImgJpegInBuf *in)
{
    if (!in)
        return 0;
    int32_t n = read_block(in);
    if (n > 0) {
        in->windowStart = in->windowEnd;
        in->windowEnd += n;
        in->available = n;
        in->next = in->dataStart;
    } else {
        put_eoi(in);
        in->windowStart = in->windowEnd = ImgJpegIo_Position(&in->io);
    }
    return 1;
}

void ImgJpegInBuf_Skip(ImgJpegInBuf *in, int32_t n)
{
    if (!in || n <= 0)
        return;
    // Ends even past the end of the data, as each fill then supplies 2 bytes. With 10 available
    // and 25 to skip, a fill of 4096 leaves next 15 bytes in and 4081 available.
    while (in->available < n) {
        n -= in->available;
        ImgJpegInBuf_Fill(in);
    }
    in->next += n;
    in->available -= n;
}

int ImgJpegInBuf_SeekBit(ImgJpegInBuf *in, int32_t bitPos, int32_t inputPos)
{
    if (!in)
        return 0;
    int32_t b = bitPos / 8;
    if (in->windowStart < b && b < in->windowEnd) {
        in->next = in->dataStart + (b - in->windowStart);
        in->available = in->windowEnd - b;
        return 1;
    }
    // The seek is relative, so inputPos must be the input's present position. With a window ending
    // at 4096 and inputPos 4096, target 10000 seeks by 5904 and windowStart becomes 10000.
    if (!ImgJpegIo_Seek(&in->io, b - inputPos, 1))
        return 0;
    int32_t n = read_block(in);
    if (n > 0) {
        in->windowStart = in->windowEnd + b - inputPos;
        in->windowEnd = in->windowStart + n;
        in->next = in->dataStart;
        in->available = n;
    } else {
        put_eoi(in);
        in->windowStart = in->windowEnd = ImgJpegIo_Position(&in->io);
    }
    return 1;
}

// Forward targets go to ImgJpegInBuf_SeekBit; the start of the present window is served by
// rewinding next.
int ImgJpegInBuf_SeekMcu(ImgJpegInBuf *in, int32_t bitPos, int32_t inputPos)
{
    if (!in)
        return 0;
    int32_t b = bitPos / 8;
    if (b > in->windowStart || (b == in->windowStart && in->windowStart == in->windowEnd))
        return ImgJpegInBuf_SeekBit(in, bitPos, inputPos);
    if (b == in->windowStart && in->windowEnd > b) {
        in->next = in->dataStart;
        in->available = in->windowEnd - b;
        return 1;
    }
    /* A backward jump keeps most of the buffer before the target, so that the next few backward
     * jumps are served from the same window. */
    int32_t f = b - in->capacity + 256;
    if (f < 0)
        f = 0;
    if (!ImgJpegIo_Seek(&in->io, f - inputPos, 1))
        return 0;
    int32_t n = read_block(in);
    // The target must be among the bytes read. With capacity 4096 and b 10000, f is 6160: a full
    // read puts next 3840 bytes in and leaves 256 available.
    if (n > 0 && n > b - f) {
        in->windowStart = f;
        in->windowEnd = f + n;
        in->next = in->dataStart + (b - f);
        in->available = n - (b - f);
    } else {
        put_eoi(in);
        in->windowStart = in->windowEnd = ImgJpegIo_Position(&in->io);
    }
    return 1;
}

ImgJpegOutBuf *ImgJpegOutBuf_Create(void)
{
    ImgJpegTableBlock *b = ImgJpegTableBlock_Create(IMG_JPEG_OUTBUF_SIZE + (int32_t)sizeof(ImgJpegOutBuf) + 16);
    if (!b)
        return NULL;
    ImgJpegTableBlock_Clear(b);
    uint8_t *buf = (uint8_t *)ImgJpegTableBlock_Take(b, IMG_JPEG_OUTBUF_SIZE);
    ImgJpegOutBuf *out = (ImgJpegOutBuf *)ImgJpegTableBlock_Take(b, sizeof(ImgJpegOutBuf));
    out->next = out->bufferStart = out->buffer = buf;
    out->freeBytes = IMG_JPEG_OUTBUF_SIZE;
    out->block = b;
    return out;
}

int ImgJpegOutBuf_Destroy(ImgJpegOutBuf *out)
{
    if (!out)
        return 1;
    out->io.cache.busy = 0;
    ImgChunkBuf_Free(&out->io.cache);
    ImgJpegTableBlock_Destroy(out->block);
    return 1;
}

// Writes the whole buffer without looking at freeBytes, so it is meant for a full buffer;
// ImgJpegOutBuf_Finish writes a partial one. On failure next and freeBytes stay unchanged.
int ImgJpegOutBuf_Flush(ImgJpegOutBuf *out)
{
    if (!out || ImgJpegIo_Write(&out->io, out->bufferStart, IMG_JPEG_OUTBUF_SIZE) != IMG_JPEG_OUTBUF_SIZE)
        return 0;
    out->freeBytes = IMG_JPEG_OUTBUF_SIZE;
    out->next = out->bufferStart;
    return 1;
}

int ImgJpegOutBuf_Finish(ImgJpegOutBuf *out)
{
    if (!out)
        return 0;
    int32_t used = IMG_JPEG_OUTBUF_SIZE - out->freeBytes;
    if (used > 0 && ImgJpegIo_Write(&out->io, out->bufferStart, used) != used)
        return 0;
    if (out->io.kind == IMG_JPEG_IO_MEMORY)
        ImgJpegIo_FinishCallbackOutput(&out->io);
    out->freeBytes = IMG_JPEG_OUTBUF_SIZE;
    out->next = out->bufferStart;
    return 1;
}

// Factors scaled by 65536: 91881 is 1.402. For x 228 red gets (9188100 + 32768) >> 16 = 140. The
// green parts stay scaled, so that they can be added before one shift; cbG alone carries the
// rounding half.
static struct YccConst {
    int32_t crR[256], cbB[256], crG[256], cbG[256];
    YccConst()
    {
        for (int x = 0; x < 256; ++x) {
            crR[x] = (91881 * (x - 128) + 32768) >> 16;
            cbB[x] = (116130 * (x - 128) + 32768) >> 16;
            crG[x] = -46802 * (x - 128);
            cbG[x] = -22554 * (x - 128) + 32768;
        }
    }
} s_ycc;

ImgJpegYccTables *ImgJpegYccTables_Create(void)
{
    ImgJpegTableBlock *b = ImgJpegTableBlock_Create((int32_t)sizeof(ImgJpegYccTables));
    if (!b)
        return NULL;
    ImgJpegTableBlock_Clear(b);
    ImgJpegYccTables *t = (ImgJpegYccTables *)ImgJpegTableBlock_Take(b, sizeof(ImgJpegYccTables));
    t->block = b;
    return t;
}

int ImgJpegYccTables_Free(ImgJpegYccTables *t)
{
    if (t)
        ImgJpegTableBlock_Destroy(t->block);
    return 1;
}

// Stores pointers to the shared static tables, which is why ImgJpegYccTables_Free does not release
// them.
void ImgJpegYccTables_SetStandard(ImgJpegYccTables *t)
{
    if (!t)
        return;
    t->crToRed = s_ycc.crR;
    t->cbToBlue = s_ycc.cbB;
    t->crToGreen = s_ycc.crG;
    t->cbToGreen = s_ycc.cbG;
}

// Compares addresses, not contents: a separate table with equal values does not count as standard.
int ImgJpegYccTables_IsStandard(const ImgJpegYccTables *t)
{
    return t && t->crToRed == s_ycc.crR && t->cbToBlue == s_ycc.cbB && t->crToGreen == s_ycc.crG &&
           t->cbToGreen == s_ycc.cbG;
}
