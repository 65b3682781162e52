/* Lyrics display: the timed text entries of the engine's own tag 202, shown karaoke-style in
 * two lines over the lower part of the picture, the sung part growing in red with the song's
 * clock. */
#ifndef ZOVLYRICS_H
#define ZOVLYRICS_H

#include <stdint.h>

struct ZovInstance;

enum { ZovLyricsMaxEntries = 200, ZovLyricsLineUnits = 31 };

typedef struct {
    uint32_t start, end;           /* ms */
    uint16_t *text;                /* owned, zero-terminated */
    int32_t length;                /* units */
    uint32_t colour;               /* 0x00BBGGRR */
    uint32_t highlight;            /* always red */
} ZovLyricEntry;

typedef struct ZovLyrics {
    uint16_t line[2][ZovLyricsLineUnits + 1];
    uint32_t base[2], highlight[2];
    int32_t count[2], sung[2];     /* units shown, units highlighted */
    uint32_t pauseTime;
    int32_t paused;
    int32_t restart;               /* the next refresh restarts the clock */
    void *font;
    int32_t lineHeight, spaceWidth;
    uint32_t startTime;            /* ms; 0: the clock has not started */
    int32_t entryCount;
    ZovLyricEntry *entries;
    int32_t current, shown[2];     /* entry indexes; -1 none */
} ZovLyrics;

void ZovLyricsReset(ZovLyrics *l);
/* 1 when parsed; 0 when the body is refused (the caller then frees the object). */
int  ZovLyricsParse(ZovLyrics *l, const uint8_t *body, int32_t length);
void ZovLyricsFree(ZovLyrics *l);
/* The clock, in engine milliseconds. */
void ZovLyricsStart(ZovLyrics *l, uint32_t now);
void ZovLyricsPause(ZovLyrics *l, uint32_t now);
void ZovLyricsResume(ZovLyrics *l, uint32_t now);
void ZovLyricsNewFont(ZovLyrics *l);
/* Fills the two lines for the time now; 1 when an entry is current. */
int  ZovLyricsRefresh(ZovLyrics *l, uint32_t now);
/* The area the lines take in a frame buffer of w x h showing a frame of fw x fh pixels. */
void ZovLyricsArea(int w, int h, int fw, int fh, int out[4]);
/* Narrows an area {left, top, right, bottom} to the two lines' band; an area in the lower part of
 * the picture, as the lyrics area always is, stays as it is. */
void ZovLyricsFitArea(const ZovLyrics *l, int area[4]);
/* Draws the lines straight onto the host's screen. */
void ZovLyricsDraw(ZovLyrics *l, struct ZovInstance *inst, int w, int h, int fw, int fh);

#endif
