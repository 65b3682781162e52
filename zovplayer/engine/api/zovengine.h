/* The animation engine's interface: one opaque instance per animation image, driven by the
 * host with a frame buffer it lends, a periodic tick and pointer, key and sound events.
 * Every routine runs on the caller's thread; nothing throws; a null instance gives 0. */
#ifndef ZOVENGINE_H
#define ZOVENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZovInstance ZovInstance;

/* The host's pixel memory as it lends it to the engine (the host keeps ownership). */
typedef struct {
    int   width;         /* pixels */
    int   height;        /* pixels */
    int   bytesPerRow;   /* rows padded to 4 bytes by the host */
    int   bitsPerPixel;  /* 12, 16, 24 or 32 */
    void *pixels;
} ZovFrameBuffer;

/* Event codes for ZovHandleEvent. */
enum {
    ZovEventPointerDown = 1024,  /* p1 x, p2 y in frame-buffer pixels */
    ZovEventPointerUp   = 1280,
    ZovEventPointerMove = 1536,
    ZovEventKeyDown     = 1792,  /* p1 engine key code */
    ZovEventKeyUp       = 2048,
    ZovEventTick        = 2304,  /* p2 0: step when due; non-zero: step now */
    ZovEventSound       = 2560   /* p1 host sound handle (pointer-sized), p2 notification code */
};

/* Run flags for ZovCreate. */
enum {
    ZovRunBackgroundPicture = 0x10000000,
    ZovRunIgnoreInput       = 0x20000000,
    ZovRunIgnoreLyrics      = 0x40000000,
    ZovRunIgnoreSound       = (int)0x80000000u
};

/* Status values ZovCreate writes. */
enum {
    ZovCreateStatusNone       = 0,
    ZovCreateStatusBadVersion = 3   /* wrong magic or a version above 5 */
};

/* Failure groups and codes given to ZovPortReportError. */
enum {
    ZovErrorGroup        = 0x300,
    ZovErrorInstance     = 0x301,
    ZovErrorEditText     = 0x302,
    ZovErrorClipEvent    = 0x303,
    ZovErrorLyrics       = 0x305,
    ZovErrorDecoder      = 0x306,
    ZovErrorTimeline     = 0x307,
    ZovErrorStrings      = 0x308
};

/* Largest plain image the engine accepts; a declared length above it is refused before any
 * allocation, whatever the header claims. */
enum { ZovImageMaxLength = 64 * 1024 * 1024 };

ZovInstance *ZovCreate(const uint8_t *image, int length, uint32_t runFlags, void *userData,
                       int *status);
/* Returns 1 when the buffer was attached, 0 when it was refused (null or unsupported buffer). */
int   ZovSetFrameBuffer(ZovInstance *inst, int width, int height, int bytesPerRow,
                        int bitsPerPixel, void *pixels);
int   ZovStart(ZovInstance *inst);
int   ZovStop(ZovInstance *inst);
int   ZovPause(ZovInstance *inst);
int   ZovResume(ZovInstance *inst);
int   ZovRestart(ZovInstance *inst);
/* p1 is pointer-sized: the sound event passes the host's sound handle in it. */
int   ZovHandleEvent(ZovInstance *inst, int code, intptr_t p1, int p2);
int   ZovGetDirtyRect(ZovInstance *inst, int *x, int *y, int *width, int *height);
int   ZovSetQuality(ZovInstance *inst, int quality);
/* Gives an 8-bit frame buffer its palette: list is a count n (1 to 256) and n colours 0x00RRGGBB.
 * Pixels are then indices into it, and the picture is drawn again. 1 when attached; 0 without an
 * 8-bit buffer (a new buffer drops the palette) or for a bad list. */
int   ZovSetColorTable(ZovInstance *inst, const uint32_t *list);
void *ZovGetUserData(ZovInstance *inst);
int   ZovDestroy(ZovInstance *inst);

/* Owned (ZovPortFree), zero-terminated UTF-16 copy of an info line of tag 203, or null.
 * line: 1 first, 3 second ("company"), 2 third ("author"), 4 fourth. */
uint16_t *ZovGetInfoString(const uint8_t *image, int length, int line);
/* 1 when the image is whole: a known header, no shorter than it declares, and tags that follow
 * each other to the end tag with at least one frame shown; 0 for an image cut short or whose
 * tags run past its end, which would play as an empty or frozen picture. */
int   ZovImageReadable(const uint8_t *image, int length);
/* Inflates a "ZOC" version 5 image; any other image is handed back as it is (out = image).
 * length: in, the bytes given; out, the plain image's length. A new buffer is the caller's
 * to free with ZovPortFree when *out != image. */
int   ZovInflateImage(const uint8_t *image, uint8_t **out, int *length);

#ifdef __cplusplus
}
#endif

#endif
