#pragma once
// Positioned text: runs of characters placed at absolute positions (PDF pages above all), kept
// as one compact byte stream in a byte-data node. The writer builds the stream, the reader
// walks it run by run.
//
// The stream mixes single bytes and 16-bit characters: a byte at an even offset opens a new
// 16-bit slot, a byte at an odd offset fills the second half of its slot, and characters always
// sit on whole slots (little-endian). Operation bytes:
//   0 one UTF-16 character, 1 UTF-16 run with a two-byte count, 16 UTF-16 run with a one-byte
//   count, 2 padding, 3/4 spacing 1 (16/24-bit, high first), 5/6 spacing 2, 17..31 a move
//   (bits 0-1 x bytes, bits 2-3 y bytes, each delta little-endian and signed), 32..255 a run of
//   ISO 8859-1 characters that lasts while bytes stay above 31.
// Writers give y growing downwards (the PDF reader hands in -y); the reader gives it back
// growing upwards, as the drawing side counts it: a text added at (x, y) reads back at (x, -y).
#include "edr_types.h"

enum {
    EDR_WORDBUFFER_INLINE = 512,
    EDR_WORDS_ONE_CHAR = 0,
    EDR_WORDS_RUN16 = 1,
    EDR_WORDS_PAD = 2,
    EDR_WORDS_SPACING1 = 3,
    EDR_WORDS_SPACING1_LONG = 4,
    EDR_WORDS_SPACING2 = 5,
    EDR_WORDS_SPACING2_LONG = 6,
    EDR_WORDS_RUN8 = 16,
    EDR_WORDS_MOVE = 16,
    EDR_WORDS_MAX_RUN = 65534,
    EDR_WORDS_MAX_DELTA = 8388607
};

typedef struct Edr_WordBuffer {
    uint8_t *data;      /* the inline storage below until the first growth */
    size_t capacity;
    int32_t lastX, lastY;
    int32_t spacing1, spacing2;
    size_t length;      /* byte cursor */
    size_t length16;    /* 16-bit slots in use */
    uint8_t inlineData[EDR_WORDBUFFER_INLINE];
} Edr_WordBuffer;

void Edr_WordBuffer_init(Edr_WordBuffer *buffer);
void Edr_WordBuffer_finalise(Edr_WordBuffer *buffer);
// 0, or 1 when memory is short. A position too far from the previous one adds nothing.
int Edr_WordBuffer_addText(Edr_WordBuffer *buffer, int32_t x, int32_t y, const char16_t *text, size_t length);
int Edr_WordBuffer_setSpacing(Edr_WordBuffer *buffer, int32_t spacing1, int32_t spacing2);
// Pads the stream to a whole slot so that its bytes can be stored.
int Edr_WordBuffer_finish(Edr_WordBuffer *buffer);
// Closes the buffer's text into a byte-data node, last child of parent; 0 when it held none.
// With reset the buffer starts empty again.
int Edr_WordBuffer_flushToNode(Edr_Doc *doc, Edr_Node *parent, Edr_WordBuffer *buffer, int reset);

typedef struct Edr_TextStream {
    const uint8_t *data;
    size_t length;
    size_t pos, pos16;
    /* the current run */
    char16_t *chars;    /* owned by the reader, valid until the next call */
    size_t count;       /* 0 at the end */
    int32_t x, y;
    int32_t spacing1, spacing2;
    size_t charCapacity;
} Edr_TextStream;

void Edr_TextStream_init(Edr_TextStream *reader, const uint8_t *data, size_t length);
void Edr_TextStream_finalise(Edr_TextStream *reader);
// Advances to the next run: 0 with count > 0, or 0 with count 0 at the end; 1 when memory is short.
int Edr_TextStream_next(Edr_TextStream *reader);
