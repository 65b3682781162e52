/* Host services: plain functions the player supplies and the engine calls directly.
 * The engine never touches the platform itself; every allocation, clock reading, timer, font,
 * sound and error report goes through these. The player application defines them all; the
 * engine's own tests link a recording stand-in (tests/testport.cpp). */
#ifndef ZOVPORT_H
#define ZOVPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZovInstance ZovInstance;

/* Sound record built by the engine, read and written by the sound services. */
typedef struct {
    const uint8_t *data;
    int            length;      /* bytes */
    int            format;      /* 1 MIDI, 4 WAV, 5 AMR, 7 MP3, 255 other */
    int            loop;        /* 1 = loop */
    int            handedOver;  /* written by the host */
} ZovSoundRecord;

/* Date record: the host fills the first seven fields (month 1-12, day of week 1 Monday .. 7
 * Sunday); a script's Date keeps its own record with a 0-based month, day of week 0 Sunday ..
 * 6, milliseconds and the time-zone offset in minutes. */
typedef struct {
    int32_t year, month, dayOfWeek, day, hour, minute, second, ms, zone;
} ZovDateRecord;

/* Memory and byte strings. */
void   *ZovPortMalloc(size_t size);
void    ZovPortFree(void *block);
void   *ZovPortMemCpy(void *dst, const void *src, size_t n);
void   *ZovPortMemZero(void *block, size_t n);
void   *ZovPortMemSet(void *block, int value, size_t n);
char   *ZovPortStrCpy(char *dst, const char *src);
int     ZovPortStrCmp(const char *a, const char *b);
int     ZovPortStrCaseCmp(const char *a, const char *b);
char   *ZovPortStrCat(char *dst, const char *src);
char   *ZovPortStrChr(const char *s, int c);
char   *ZovPortStrStr(const char *s, const char *pattern);
char   *ZovPortStrLower(char *s);
int     ZovPortStrLen(const char *s);
int     ZovPortAtoi(const char *s);

/* UTF-16 strings. */
int       ZovPortWStrLen(const uint16_t *s);
int       ZovPortWStrCmp(const uint16_t *a, const uint16_t *b);
int       ZovPortWStrCaseCmp(const uint16_t *a, const uint16_t *b);
uint16_t *ZovPortWStrChr(const uint16_t *s, uint16_t unit);
uint16_t *ZovPortWStrCopyN(uint16_t *dst, const uint16_t *src, int limit);

/* Text codecs. */
int ZovPortGbToUnicode(const uint8_t *gb, int byteCount, uint16_t *out, int *unitCount);
int ZovPortUnicodeToLatin1(const uint16_t *text, int unitCount, uint8_t *out, int *byteCount);
int ZovPortUnicodeToLatin1Alloc(const uint16_t *text, char **out);
/* UTF-16 to GB2312 bytes (out holds 2 x unitCount + 1 bytes); units GB2312 lacks become '?'. */
int ZovPortUnicodeToGb(const uint16_t *text, int unitCount, uint8_t *out, int *byteCount);
int ZovPortGbToUnicodeAlloc(const char *gb, uint16_t **out);

/* Clock: packed time of day (ms bits 0-9, s from 10, min from 16, h from 22). */
uint32_t ZovPortGetPackedTime(void);
void     ZovPortGetDateTime(ZovDateRecord *date);

/* Frame timer through the host object. */
void ZovPortStartTimer(ZovInstance *inst, int periodMs);
void ZovPortStopTimer(ZovInstance *inst);

/* Fonts and text. */
void *ZovPortFontNew(int pointSize);
int   ZovPortFontHeight(void *font);
int   ZovPortTextWidth(void *font, const uint16_t *text, int unitCount);
void  ZovPortFontFree(void *font);
int   ZovPortDrawText(ZovInstance *inst, void *font, const int box[4], const uint16_t *text,
                      int unitCount, uint32_t colour, int alignment, void *pixels, int rowStride,
                      int mode);

/* Sound. */
void *ZovPortSoundOpen(ZovInstance *inst, ZovSoundRecord *sound, uint32_t runFlags);
int   ZovPortSoundPlay(ZovInstance *inst, void *handle);
int   ZovPortSoundReplay(ZovInstance *inst, void *handle);
int   ZovPortSoundPause(ZovInstance *inst, void *handle);
int   ZovPortSoundResume(ZovInstance *inst, void *handle);
int   ZovPortSoundClose(ZovInstance *inst, void *handle);
int   ZovPortSoundGetVolume(ZovInstance *inst, void *handle);
int   ZovPortSoundSetVolume(ZovInstance *inst, void *handle, int volume);

/* Phone services the scripts' phone functions reach. The capability record: ten flags (0: the
 * phone lacks it) and a version text or null; the engine zeroes it before asking. The device
 * information record: the selector in, a number (-1 unknown) or a text out; 1 when answered. */
typedef struct {
    int16_t compoundSound, email, mms, sms, streamSound, mfi, midi, smaf, loadData, fourWayKeyAS;
    const char *version;
} ZovCapabilities;
typedef struct {
    const char *selector;
    int32_t number;
    char text[64];
} ZovDeviceInfo;
void ZovPortGetCapabilities(void *record);
int  ZovPortGetDeviceInfo(void *record);
void ZovPortDial(const uint16_t *number);
void ZovPortSendSms(const uint16_t *number, const uint16_t *message);
int  ZovPortVibrate(int duration);
/* Saved objects. The host keeps a copy of a saved image; loading hands back a new copy
 * (ZovPortMalloc'd, the engine frees it) with its length, or null when nothing is kept. */
void     ZovPortSaveObject(const uint8_t *image, int length);
uint8_t *ZovPortLoadObject(int *length);

/* Errors: always returns 1. */
int ZovPortReportError(void *object, int group, int code);

/* Another application. */
void ZovPortOpenUrl(int kind, const char *url);
/* Load variables: the data at a URL (UTF-16, 0-terminated). 1 with a ZovPortMalloc'd copy and
 * its length (the engine frees it), 0 when nothing was fetched. */
int ZovPortLoadUrlData(const uint16_t *url, uint8_t **data, int *length);

/* Bitmap fill: 1, or 0 for null pixels (the engine then fills itself). */
int ZovPortFillBitmap(void *pixels, int width, int height, int rowBytes);

#ifdef __cplusplus
}
#endif

#endif
