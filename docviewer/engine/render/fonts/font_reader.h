#pragma once
// The font data reader every TrueType face reads through: a windowed view of a font file or a
// memory block. A file reader can be closed while idle and reopens on the next read; a file the
// font map lists under "[Buffered]" is read wholly into memory the first time it is opened.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct Url;
struct UrlStream;

enum {
    FONT_READER_LITTLE_ENDIAN = 23,
    FONT_READER_BIG_ENDIAN = 24,
    FONT_READER_BUFFER = 4096,
    FONT_READER_MIN_FILL = 512
};

typedef struct FontReader {
    Engine_Context *ctx;
    struct Url *url;           /* null for memory data */
    struct UrlStream *stream;  /* open while the reader is, and from its creation to the first open */
    int open;
    int byteOrder;
    uint32_t length;           /* of the whole data */
    uint32_t winStart, winLength, winPos;
    uint64_t streamPos;        /* where the stream stands */
    uint32_t bufStart, bufCount; /* the buffered bytes and their place in the data */
    uint8_t *buf;
    int wholeState;            /* 1 undecided, 0 from the file, 2 from a memory copy */
    uint8_t *whole;            /* the memory copy (owned) */
    const uint8_t *mem;        /* memory data: the caller's block or the copy */
} FontReader;

// With a URL: opens it to learn the length and keeps the stream for the first read (closed by
// FontReader_close or FontReader_destroy). Without: reads the given block (kept by the caller).
int FontReader_create(Engine_Context *ctx, const struct Url *url, const uint8_t *data, uint32_t length,
                      int byteOrder, FontReader **out);
void FontReader_destroy(FontReader *r);
int FontReader_open(FontReader *r);
void FontReader_close(FontReader *r);
int FontReader_setWindow(FontReader *r, uint32_t start, uint32_t length);
int FontReader_setWindowLength(FontReader *r, uint32_t length);
int FontReader_skip(FontReader *r, uint32_t n);
int FontReader_read(FontReader *r, void *dst, uint32_t n);
int FontReader_readU8(FontReader *r, uint8_t *v);
int FontReader_readU16(FontReader *r, uint16_t *v);
int FontReader_readU32(FontReader *r, uint32_t *v);
void FontReader_finish(FontReader *r);
// Bytes left in the window.
uint32_t FontReader_left(const FontReader *r);
