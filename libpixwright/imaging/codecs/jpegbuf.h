/* The decoder's repositionable input buffer with its made-up end-of-image marker, the encoder's
 * 4096-byte output buffer, and the record that points the decoder at its YCbCr-to-RGB tables. */
#ifndef PIXWRIGHT_JPEGBUF_H
#define PIXWRIGHT_JPEGBUF_H

#include <stdint.h>

#include "jpegio.h"
#include "jpegmem.h"

enum { IMG_JPEG_OUTBUF_SIZE = 4096 };

typedef struct ImgJpegInBuf {
    ImgJpegIoAdapter io;
    const uint8_t *next;        /* next unread byte */
    int32_t available;          /* unread bytes from next on */
    uint8_t *bufferStart;
    int32_t windowStart;        /* input offset of the first byte in hand */
    int32_t windowEnd;          /* input offset just past the data in hand */
    int32_t capacity;
    ImgJpegTableBlock *block;
    uint8_t *buffer;
    const uint8_t *dataStart;   /* start of the data in hand (the buffer, or a cache chunk) */
} ImgJpegInBuf;

typedef struct ImgJpegOutBuf {
    ImgJpegIoAdapter io;
    uint8_t *next;
    int32_t freeBytes;
    uint8_t *bufferStart;
    ImgJpegTableBlock *block;
    uint8_t *buffer;
} ImgJpegOutBuf;

typedef struct ImgJpegYccTables {
    const int32_t *crToRed;
    const int32_t *cbToBlue;
    const int32_t *crToGreen;
    const int32_t *cbToGreen;
    ImgJpegTableBlock *block;
} ImgJpegYccTables;

ImgJpegInBuf *ImgJpegInBuf_Create(int32_t capacity);
int ImgJpegInBuf_Destroy(ImgJpegInBuf *in);
int ImgJpegInBuf_Fill(ImgJpegInBuf *in);
void ImgJpegInBuf_Skip(ImgJpegInBuf *in, int32_t n);
int ImgJpegInBuf_SeekBit(ImgJpegInBuf *in, int32_t bitPos, int32_t inputPos);
int ImgJpegInBuf_SeekMcu(ImgJpegInBuf *in, int32_t bitPos, int32_t inputPos);
/* input offset of the next unread byte */
static inline int32_t ImgJpegInBuf_Offset(const ImgJpegInBuf *in)
{
    return in->windowEnd - in->available;
}

ImgJpegOutBuf *ImgJpegOutBuf_Create(void);
int ImgJpegOutBuf_Destroy(ImgJpegOutBuf *out);
int ImgJpegOutBuf_Flush(ImgJpegOutBuf *out);
int ImgJpegOutBuf_Finish(ImgJpegOutBuf *out);

ImgJpegYccTables *ImgJpegYccTables_Create(void);
int ImgJpegYccTables_Free(ImgJpegYccTables *t);
void ImgJpegYccTables_SetStandard(ImgJpegYccTables *t);
/* Whether t holds the standard tables (which the vector colour conversion computes in place). */
int ImgJpegYccTables_IsStandard(const ImgJpegYccTables *t);

#endif
