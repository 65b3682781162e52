#pragma once
#include <cstddef>
#include <cstdint>
#include "pal_engine.h"

// Small pieces: table searches, bit tricks, 16.16 products, byte order and record packing, a
// bounded memory reader, month names, 16-bit pixel copies, the stream observer, self-destroying
// objects and the engine's screen list.

enum {
    PAL_NULL_CONTEXT = 8,
    PAL_BAD_ARGUMENT = 16,
    MEMREADER_BEYOND_END = 14848
};

int Table_findUint16(const void *table, int count, int stride, uint16_t key);
int Table_findUint32(const void *table, int count, int stride, uint32_t key);
int Table_findInt32(const void *table, int count, int stride, int32_t key);
uint32_t Pal_highestPowerOfTwo(uint32_t v);
uint32_t Pal_powerOfTwoAbove(uint32_t v);
int Pal_log2Ceil(uint32_t v);
int Pal_popCount(uint32_t v);
int Pal_lowestBitIndex(uint32_t v);
int32_t Fixed_mul(int32_t a, int32_t b);
uint32_t Fixed_mulUnsigned(uint32_t a, uint32_t b);

void Pal_swapBytes16(void *data, size_t count);
void Pal_swapBytes32(void *data, size_t count);
// Items: optional count and a letter: c 8-bit, s 16-bit, l 32-bit; one pointer per element.
int Pal_unpack(const uint8_t *bytes, const char *format, ...);
// Same letters, least significant byte first; "*" before a letter takes a count and an array.
int Pal_pack(uint8_t *bytes, const char *format, ...);

typedef struct MemReader {
    const uint8_t *data;
    size_t position;
    size_t size;
} MemReader;

void MemReader_init(MemReader *r, const void *data, size_t size);
size_t MemReader_tell(const MemReader *r);
int MemReader_seek(MemReader *r, long offset, int origin);
int MemReader_read(MemReader *r, void *out, size_t n);

const char *Pal_monthName(int month);
const char *Pal_monthAbbrev(int month);
const char16_t *Pal_unknownErrorFormat(void);
void Pal_abortIf(int failed);

int Pal_Bitmap_bytesPerPixel(int format);
int Pal_Bitmap_canonicalFormat(int format);
void Pal_Bitmap_copyRect16(const uint8_t *src, int srcStride, int x, int y, int width, int height,
                           uint8_t *dst, int dstStride, int dx, int dy);
// Strides in pixels; the rectangle is left, top, right, bottom (right and bottom exclusive).
void Pal_Bitmap_rotateCopy90(const uint16_t *src, int srcStride, int left, int top, int right,
                             int bottom, uint16_t *dst, int dstStride, int dx, int dy);
void Pal_Bitmap_rotateCopy270(const uint16_t *src, int srcStride, int left, int top, int right,
                              int bottom, uint16_t *dst, int dstStride, int dx, int dy);
void Pal_Bitmap_grey565(uint16_t *pixels, int width, int height, int stride, int offset, int wr,
                        int wg, int wb);
void Pal_Bitmap_grey444(uint16_t *pixels, int width, int height, int stride, int offset, int wr,
                        int wg, int wb);

typedef int (*StreamObs_EventFn)(void *user, void *stream, int event);
typedef int (*StreamObs_StartFn)(void *user, void *stream);
typedef int (*StreamObs_DataFn)(void *user, void *stream, const void *data, size_t length);
typedef int (*StreamObs_ConsumeFn)(void *user, void *stream, size_t length);
typedef int (*StreamObs_SeekFn)(void *user, void *stream, long offset);
typedef int (*StreamObs_CloseFn)(void *user, void *stream);

typedef struct Pal_StreamObserver {
    StreamObs_EventFn event;
    StreamObs_StartFn start;
    StreamObs_DataFn data;
    StreamObs_ConsumeFn consume;
    StreamObs_SeekFn seek;
    StreamObs_CloseFn close;
    void *user; /* freed with Pal_Mem_free by Engine_clearStreamObserver */
} Pal_StreamObserver;

int Engine_setStreamObserver(Engine_Context *ctx, StreamObs_EventFn event, StreamObs_StartFn start,
                             StreamObs_DataFn data, StreamObs_ConsumeFn consume, StreamObs_SeekFn seek,
                             StreamObs_CloseFn close, void *user);
void Engine_clearStreamObserver(Engine_Context *ctx);
int StreamObs_start(Engine_Context *ctx, void *stream);
int StreamObs_data(Engine_Context *ctx, void *stream, const void *data, size_t length);
int StreamObs_consume(Engine_Context *ctx, void *stream, size_t length);
int StreamObs_seek(Engine_Context *ctx, void *stream, long offset);
int StreamObs_close(Engine_Context *ctx, void *stream);
int StreamObs_event(Engine_Context *ctx, void *stream, int event);

// An object whose first word is its destroy routine.
typedef void (*Pal_DestroyFn)(void *object);
void Pal_destroyAndClear(void **object);
enum { PAL_COPYABLE_SIZE = 7 * sizeof(void *) };
typedef void *(*Pal_CopyFn)(const void *object);
void *Pal_newCopyable(void);

// Screens are the rendering layer's records; the list only keeps them in order.
int Engine_addScreen(Engine_Context *ctx, void *screen);
void *Engine_getScreen(Engine_Context *ctx, int index);
int Engine_getScreenCount(Engine_Context *ctx);
int Engine_getScreenIndex(Engine_Context *ctx, void *screen);
void Engine_freeScreenList(Engine_Context *ctx);
