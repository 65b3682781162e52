#pragma once
// The viewer engine's pull stream of bytes. Readers work on the window [cur, end) directly and call
// the fill routine only when it is exhausted; fill returns the next byte (or -1 at the end of the
// data or after an error) and leaves the window on the bytes after it.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    STREAM_ERR_NO_SEEK = 15104,
    STREAM_ERR_SEEK_RANGE = 15105,
    STREAM_ERR_NO_CONTROL = 15106,
    STREAM_ERR_LZW = 15107,
    STREAM_ERR_ASCII85 = 15108,
    STREAM_ERR_RUNLENGTH_END = 15109,

    STREAM_CTL_POSITION = 6,
    STREAM_CTL_END_OF_USE = 8,
    STREAM_CTL_ALL_AVAILABLE = 9,
    STREAM_CTL_LENGTH = 10,
    STREAM_CTL_URL = 11,
    STREAM_CTL_CONTENT_KIND = 12,

    STREAM_NO_DATA_YET = -2
};

typedef struct Stream Stream;

struct Stream {
    int (*fill)(Stream *s);
    int (*seek)(Stream *s, uint64_t offset); /* absolute; may be null */
    uint64_t length;                         /* 0 when unknown */
    int32_t pendingError;
    void (*close)(Stream *s);
    int (*control)(Stream *s, int request, void *out);
    const uint8_t *cur;
    const uint8_t *end;
};

static inline int Stream_getc(Stream *s) { return s->cur < s->end ? *s->cur++ : s->fill(s); }

int Stream_takeError(Stream *s);
int Stream_seek(Stream *s, uint64_t offset);
int Stream_control(Stream *s, int request, void *out);
uint64_t Stream_getLength(Stream *s);
void Stream_close(Stream *s);
int Stream_waitData(Stream *s, int noWait);

Stream *Stream_openMemory(const void *data, size_t size);
Stream *Stream_openConcat(Stream *first, Stream *second);

typedef struct StreamShared StreamShared;
int Stream_share(Engine_Context *ctx, Stream *s, int locked, StreamShared **out);
void Stream_releaseShared(StreamShared *shared);
int Stream_openSharedReader(StreamShared *shared, Stream **out);

Stream *Stream_openPeek(Stream *source, int ownsSource);
// Makes the window hold at least count bytes; answers the window size (shorter at the end of the
// data), 0 after an error.
size_t Stream_ensure(Stream *peek, size_t count);

// Decode filters; each leaves its source open.
int Stream_openAsciiHexDecode(Stream *source, Stream **out);
int Stream_openAscii85Decode(Stream *source, Stream **out);
int Stream_openLzwDecode(Stream *source, Stream **out, int earlyChange);
int Stream_openRunLengthDecode(Stream *source, Stream **out);
int Stream_openFlateDecode(Stream *source, Stream **out);
