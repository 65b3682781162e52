/* Lyrics display: parsing tag 202, the clock, the two-line window and the drawing. */
#include "zovlyrics.h"

#include "zovengine.h"
#include "zovport.h"

// Turns a timed-text body into karaoke lines. Parsing fills the entry array and creates the font.
// A refresh then reads the clock, picks the current entry and fills two line buffers with their
// sung counts, which drawing only reads, so refresh has to run before each draw. The clock is a
// start time in milliseconds that wraps at one day; zero means not started, and refresh does
// nothing until it is set.
enum { DayMs = 24 * 3600 * 1000, FontSize = 15, Marker = 0x7E, Red = 255 };

void ZovLyricsReset(ZovLyrics *l)
{
    // The entry texts go before the array that points to them. Parsing calls this first, so a new
    // object must already be zeroed, or stale pointers would be freed.
    if (l->font) ZovPortFontFree(l->font);
    for (int i = 0; i < l->entryCount && l->entries; ++i) ZovPortFree(l->entries[i].text);
    ZovPortFree(l->entries);
    ZovPortMemZero(l, sizeof *l);
    l->restart = 1;
    l->shown[0] = l->shown[1] = -1;
}

void ZovLyricsFree(ZovLyrics *l)
{
    if (!l) return;
    ZovLyricsReset(l);
    ZovPortFree(l);
}

static uint32_t u16At(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }

int ZovLyricsParse(ZovLyrics *l, const uint8_t *body, int32_t length)
{
    ZovLyricsReset(l);
    if (!body || length < 2) return 0;
    int count = (int)u16At(body);
    if (count > ZovLyricsMaxEntries) return 0;
    // A count of zero still allocates one entry, so a null result can only mean failure.
    l->entries = (ZovLyricEntry *)ZovPortMalloc((size_t)(count ? count : 1) * sizeof(ZovLyricEntry));
    if (!l->entries) return 0;
    ZovPortMemZero(l->entries, (size_t)(count ? count : 1) * sizeof(ZovLyricEntry));
    int32_t pos = 2;
    int n = 0;
    // A body that ends early yields fewer entries than it announces; entryCount takes the number
    // actually read.
    while (n < count && pos + 8 <= length) {
        ZovLyricEntry *e = &l->entries[n];
        // Times are stored in tenths of a second: 125 becomes 12500 ms.
        e->start = u16At(body + pos) * 100;
        e->end = u16At(body + pos + 2) * 100;
        e->colour = u16At(body + pos + 4) | u16At(body + pos + 6) << 16;
        e->highlight = Red;
        pos += 8;
        /* The text runs to its 0 unit, or to the end of the body. */
        int32_t units = 0;
        while (pos + 2 * (units + 1) <= length && u16At(body + pos + 2 * units)) units++;
        e->text = (uint16_t *)ZovPortMalloc((size_t)(units + 1) * 2);
        // Only the n finished entries are counted, so a later reset frees exactly their texts.
        if (!e->text) { l->entryCount = n; return 0; }
        for (int32_t i = 0; i < units; ++i) e->text[i] = (uint16_t)u16At(body + pos + 2 * i);
        e->text[units] = 0;
        e->length = units;
        pos += 2 * (units + 1);
        n++;
    }
    l->entryCount = n;
    l->shown[0] = 0;
    l->shown[1] = 1;
    l->current = 0;
    l->font = ZovPortFontNew(FontSize);
    if (!l->font) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorLyrics); return 0; }
    l->lineHeight = ZovPortFontHeight(l->font);
    uint16_t space = 32;
    l->spaceWidth = ZovPortTextWidth(l->font, &space, 1);
    return 1;
}

void ZovLyricsStart(ZovLyrics *l, uint32_t now)
{
    l->startTime = now ? now : 1;
    l->paused = 0;
}

void ZovLyricsPause(ZovLyrics *l, uint32_t now)
{
    l->paused = 1;
    if (l->startTime) l->pauseTime = now;
}

void ZovLyricsResume(ZovLyrics *l, uint32_t now)
{
    // Moves the start forward by the length of the pause, so the song time carries on: start 1000,
    // paused at 5000, resumed at 8000 gives start 4000, and the clock reads 4000 again.
    if (l->startTime) l->startTime = (l->startTime + (now - l->pauseTime) + DayMs) % DayMs;
    else ZovLyricsStart(l, now);
    l->paused = 0;
    l->pauseTime = 0;
}

void ZovLyricsNewFont(ZovLyrics *l)
{
    if (l->font) ZovPortFontFree(l->font);
    l->font = ZovPortFontNew(FontSize);
    if (l->font) l->lineHeight = ZovPortFontHeight(l->font);
}

/* Copies an entry's text without its markers, cut to what a line holds. */
static int copyLine(uint16_t *out, const ZovLyricEntry *e)
{
    int n = 0;
    for (int i = 0; i < e->length && n < ZovLyricsLineUnits; ++i)
        if (e->text[i] != Marker) out[n++] = e->text[i];
    out[n] = 0;
    return n;
}

int ZovLyricsRefresh(ZovLyrics *l, uint32_t now)
{
    if (!l->entryCount || !l->startTime || l->paused) return 0;
    // The first refresh after a parse restarts the clock at its own time, replacing the value set
    // by the start call.
    if (l->restart) { l->startTime = now ? now : 1; l->restart = 0; }
    // Adding a day before the modulo handles midnight: start 86399000 and now 500 give 1500 ms.
    uint32_t t = (now - l->startTime + DayMs) % DayMs;
    int cur = -1;
    // The search begins at the last current entry, so it never goes back. An entry stays current
    // through the gap until the next one starts; the last one stops at its end.
    for (int i = l->current; i < l->entryCount; ++i) {
        const ZovLyricEntry *e = &l->entries[i];
        int last = i == l->entryCount - 1;
        if (t >= e->start && (t < e->end || (!last && t < l->entries[i + 1].start))) { cur = i; break; }
    }
    ZovPortMemZero(l->line, sizeof l->line);
    if (cur < 0) {
        l->count[0] = l->count[1] = l->sung[0] = l->sung[1] = 0;
        return 0;
    }
    l->current = cur;
    /* While one line is sung the other already shows the entry after it. */
    int a = l->shown[0], b = l->shown[1];
    int lower = a < 0 ? b : b < 0 ? a : (a < b ? a : b);
    // The lines leapfrog: with 0 and 1 shown, reaching entry 1 puts 2 in the first line, and
    // reaching 2 puts 3 in the second. A jump past both reloads the pair.
    if (cur != lower && cur + 1 < l->entryCount) {
        if (cur != a && cur != b) { l->shown[0] = cur; l->shown[1] = cur + 1; }
        else if (cur == a) l->shown[1] = cur + 1;
        else l->shown[0] = cur + 1;
    }
    for (int k = 0; k < 2; ++k) {
        int idx = l->shown[k];
        l->count[k] = l->sung[k] = 0;
        l->base[k] = l->highlight[k] = 0;
        if (idx < 0 || idx >= l->entryCount) continue;
        const ZovLyricEntry *e = &l->entries[idx];
        l->count[k] = copyLine(l->line[k], e);
        l->base[k] = e->colour;
        l->highlight[k] = e->highlight;
        if (idx != cur) continue;
        uint32_t d = e->end - e->start, s = t - e->start;
        if (e->end < e->start) d = 0;
        if (s > d) s = d;
        // Progress is taken over the raw text, markers included, so a marker uses up singing time
        // without being shown. With 20 units over 4000 ms, 1000 ms gives 5. The 64-bit product
        // avoids overflow, and a zero duration highlights everything.
        uint32_t source = d ? (uint32_t)((uint64_t)e->length * s / d) : (uint32_t)e->length;
        int sung = 0;
        for (uint32_t i = 0; i < source && (int32_t)i < e->length; ++i)
            if (e->text[i] != Marker) sung++;
        l->sung[k] = sung < l->count[k] ? sung : l->count[k];
    }
    return 1;
}

/* The picture: the frame fitted into the buffer with its aspect kept. */
static void picture(int w, int h, int fw, int fh, int *left, int *top, int *pw, int *ph)
{
    *left = *top = 0;
    *pw = w;
    *ph = h;
    if (fw <= 0 || fh <= 0) return;
    if ((int64_t)w * fh < (int64_t)h * fw) {
        *ph = (int)((int64_t)w * fh / fw);
        *top = (h - *ph) / 2;
    } else if ((int64_t)h * fw < (int64_t)w * fh) {
        *pw = (int)((int64_t)h * fw / fh);
        *left = (w - *pw) / 2;
    }
}

void ZovLyricsArea(int w, int h, int fw, int fh, int out[4])
{
    int left, top, pw, ph;
    picture(w, h, fw, fh, &left, &top, &pw, &ph);
    // The right edge is the buffer's, not the picture's. A 640 x 480 picture filling its buffer
    // gives 19, 350, 640, 441.
    out[0] = left + pw * 3 / 100;
    out[1] = top + ph * 73 / 100;
    out[2] = w;
    out[3] = top + ph * 92 / 100;
}

void ZovLyricsFitArea(const ZovLyrics *l, int area[4])
{
    /* Heights measured against coordinates: only an area near the top of the picture moves. */
    const int h = area[3] - area[1];
    // Both limits come from the height before either edge moves. With an area from 0 to 200 and a
    // line height of 20, they are 125 and 170.
    const int top = h - 3 * l->lineHeight - 15, bottom = h - l->lineHeight - 10;
    if (top > area[1] && top < area[3]) area[1] = top;
    if (bottom > area[1] && bottom < area[3]) area[3] = bottom;
}

static void drawLine(ZovLyrics *l, struct ZovInstance *inst, int k, const int box[4])
{
    if (l->count[k] <= 0) return;
    ZovPortDrawText(inst, l->font, box, l->line[k], ZovPortWStrLen(l->line[k]), l->base[k], 0, NULL, 0, 2);
    // Drawn second into the same box, so the sung units cover their base colour.
    if (l->sung[k] > 0)
        ZovPortDrawText(inst, l->font, box, l->line[k], l->sung[k], l->highlight[k], 0, NULL, 0, 2);
}

void ZovLyricsDraw(ZovLyrics *l, struct ZovInstance *inst, int w, int h, int fw, int fh)
{
    if (!l->font) return;
    int left, top, pw, ph;
    picture(w, h, fw, fh, &left, &top, &pw, &ph);
    int lh = l->lineHeight;
    int one[4] = {left + pw * 3 / 100, top + ph * 74 / 100, w, top + ph * 80 / 100};
    if (one[3] < one[1] + lh) one[3] = one[1] + lh;
    drawLine(l, inst, 0, one);
    // The second line is indented and placed relative to the first box, after that box has been
    // stretched to at least one line height. With a line height of 20 it starts 45 pixels further
    // right and 1 pixel below the first box.
    int two[4] = {one[0] + 2 * lh + 5, one[3] - lh * 40 / 100 + 9, w, 0};
    two[3] = two[1] + lh;
    drawLine(l, inst, 1, two);
}
