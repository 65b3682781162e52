/*
 * Answers the engine's host calls from one shared State and records most of them there, so a test
 * sets the host's answers beforehand and reads the log afterwards. Allocation, loading and saved
 * objects all go through ZovPortMalloc, so one counter can make any of them fail. Text conversion
 * runs on iconv, while fonts, sound and the timer are simple models with no real device behind
 * them. State outlives each engine instance, so a test calls reset() before it creates one;
 * otherwise logs and settings carry over.
 */
#include "testport.h"

#include "zovport.h"

#include <iconv.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace testport {
State &state() { static State s; return s; }
// Assigns over the one object, so references to its members stay valid but their contents go back
// to the defaults.
void reset() { state() = State(); }
}  // namespace testport

using testport::state;

extern "C" {

void *ZovPortMalloc(size_t size)
{
    // With mallocFailAfter at 2, two allocations succeed and count it down to 0; from then on
    // every one fails until the field changes. A negative value never counts down.
    if (state().mallocFailAfter == 0)
        return nullptr;
    if (state().mallocFailAfter > 0)
        --state().mallocFailAfter;
    // malloc(0) may return null, which a caller would take for a failed allocation.
    return std::malloc(size ? size : 1);
}
void ZovPortFree(void *block) { std::free(block); }
// The n test matters because memcpy and memset may not be given null pointers, even for zero
// bytes.
void *ZovPortMemCpy(void *d, const void *s, size_t n) { return n ? std::memcpy(d, s, n) : d; }
void *ZovPortMemZero(void *b, size_t n) { return n ? std::memset(b, 0, n) : b; }
void *ZovPortMemSet(void *b, int v, size_t n) { return n ? std::memset(b, v, n) : b; }

uint32_t ZovPortGetPackedTime(void)
{
    uint32_t t = state().nowMs % (24u * 3600u * 1000u);
    uint32_t ms = t % 1000, s = t / 1000 % 60, m = t / 60000 % 60, h = t / 3600000;
    // Milliseconds take bits 0 to 9, seconds 10 to 15, minutes 16 to 21 and hours from 22, so
    // packed times of one day compare in time order. The default noon gives 12 << 22 = 50331648.
    return ms | s << 10 | m << 16 | h << 22;
}

// Nothing fires by itself: tests send the tick events.
void ZovPortStartTimer(ZovInstance *, int periodMs) { state().timerPeriod = periodMs; ++state().timerStarts; }
void ZovPortStopTimer(ZovInstance *) { ++state().timerStops; }

int ZovPortReportError(void *, int, int code) { state().errors.push_back(code); return 1; }

int ZovPortStrCaseCmp(const char *a, const char *b) { return strcasecmp(a, b); }
int ZovPortStrCmp(const char *a, const char *b) { return strcmp(a, b); }

void ZovPortGetDateTime(ZovDateRecord *d)
{
    // The day of the week comes before the day of the month: the default reads Monday, 7 March
    // 2005, 09:05:03.
    const int *v = state().date;
    d->year = v[0];
    d->month = v[1];
    d->dayOfWeek = v[2];
    d->day = v[3];
    d->hour = v[4];
    d->minute = v[5];
    d->second = v[6];
}

void ZovPortOpenUrl(int kind, const char *url)
{
    state().opened.push_back(std::to_string(kind) + " " + (url ? url : "-"));
}

// Text codecs through iconv, as the player's through its codec.
static int convert(const char *to, const char *from, const char *in, size_t inBytes, char *out, size_t outBytes)
{
    // Returns the bytes written, or -1 if iconv lacks the pair of encodings. Output that fills up
    // early is returned as far as it got.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return -1;
    char *ip = const_cast<char *>(in), *op = out;
    size_t il = inBytes, ol = outBytes;
    while (il > 0) {
        // On an error iconv has already moved ip and op past what it converted, so the loop goes
        // on at the offending byte or unit.
        if (iconv(cd, &ip, &il, &op, &ol) != (size_t)-1) break;
        // Two free bytes are the most a '?' needs, in UTF-16LE.
        if (errno == E2BIG || ol < 2) break;
        // A byte or unit the other side lacks becomes '?'.
        size_t step = std::strcmp(from, "UTF-16LE") == 0 ? 2 : 1;
        // Half a UTF-16 unit at the end is dropped.
        if (il < step) break;
        ip += step; il -= step;
        *op++ = '?'; if (std::strcmp(to, "UTF-16LE") == 0) *op++ = 0;
        ol -= std::strcmp(to, "UTF-16LE") == 0 ? 2 : 1;
    }
    iconv_close(cd);
    return int(outBytes - ol);
}

int ZovPortGbToUnicode(const uint8_t *gb, int byteCount, uint16_t *out, int *unitCount)
{
    // A GB byte yields at most one unit, so out needs byteCount + 1 units with the closing zero.
    // The four bytes D6 D0 CE C4 give 4 bytes of UTF-16, n = 2.
    int bytes = byteCount > 0 ? convert("UTF-16LE", "GB2312", reinterpret_cast<const char *>(gb), size_t(byteCount),
                                        reinterpret_cast<char *>(out), size_t(byteCount) * 2) : 0;
    int n = bytes > 0 ? bytes / 2 : 0;
    out[n] = 0;
    if (unitCount) *unitCount = n;
    return n;
}

int ZovPortUnicodeToGb(const uint16_t *text, int unitCount, uint8_t *out, int *byteCount)
{
    // A unit yields at most two GB bytes, so out needs unitCount * 2 + 1 bytes.
    int n = unitCount > 0 ? convert("GB2312", "UTF-16LE", reinterpret_cast<const char *>(text), size_t(unitCount) * 2,
                                    reinterpret_cast<char *>(out), size_t(unitCount) * 2) : 0;
    if (n < 0) n = 0;
    out[n] = 0;
    if (byteCount) *byteCount = n;
    return n;
}

// A block font: every unit is size/2 + 1 pixels wide and the font size tall; a drawn unit
// other than a space is a solid block one pixel inside its cell.
struct TestFont { int size; };
void *ZovPortFontNew(int size) { ++state().fontsMade; return new TestFont{size < 4 ? 4 : size}; }
int ZovPortFontHeight(void *font) { return font ? static_cast<TestFont *>(font)->size : 0; }
int ZovPortTextWidth(void *font, const uint16_t *, int count)
{
    // At size 18 a cell is 18 / 2 + 1 = 10 pixels, so five units measure 50.
    return font && count > 0 ? count * (static_cast<TestFont *>(font)->size / 2 + 1) : 0;
}
void ZovPortFontFree(void *font) { if (font) ++state().fontsFreed; delete static_cast<TestFont *>(font); }
int ZovPortWStrLen(const uint16_t *s)
{
    int n = 0;
    while (s && s[n]) n++;
    return n;
}

int ZovPortDrawText(ZovInstance *, void *font, const int box[4], const uint16_t *text, int count, uint32_t colour,
                    int, void *pixels, int rowStride, int mode)
{
    // Mode 2 only logs the text with its colour and corner; no pixels are touched.
    if (mode == 2 && box) {
        state().screenTexts.push_back({std::u16string(reinterpret_cast<const char16_t *>(text), size_t(count)), colour,
                                       box[0], box[1]});
        return count;
    }
    if (mode != 1 || !font || !pixels || !box) return 0;
    state().drawnTexts.push_back(std::u16string(reinterpret_cast<const char16_t *>(text), size_t(count)));
    int size = static_cast<TestFont *>(font)->size, cell = size / 2 + 1;
    // The box only limits the size here: pixels already points at its top left corner.
    int w = box[2] - box[0], h = box[3] - box[1];
    uint8_t *base = static_cast<uint8_t *>(pixels);
    for (int i = 0; i < count; ++i) {
        if (text[i] == 32) continue;
        // At size 18, unit 0 fills columns 1 to 8 and rows 1 to 16. Pixels are 32-bit with the top
        // byte set to FF, whatever the colour holds there.
        for (int y = 1; y < size - 1 && y < h; ++y)
            for (int x = i * cell + 1; x < (i + 1) * cell - 1 && x < w; ++x)
                reinterpret_cast<uint32_t *>(base + size_t(y) * rowStride)[x] = 0xFF000000u | (colour & 0xFFFFFF);
    }
    return 1;
}

void ZovPortGetCapabilities(void *record)
{
    ZovCapabilities *c = static_cast<ZovCapabilities *>(record);
    c->sms = int16_t(state().capSms);
    // The pointer leads into State, so it holds only until version changes or reset() runs.
    c->version = state().version.empty() ? nullptr : state().version.c_str();
}
int ZovPortGetDeviceInfo(void *record)
{
    ZovDeviceInfo *d = static_cast<ZovDeviceInfo *>(record);
    state().phoneCalls.push_back(std::string("info ") + d->selector);
    if (!std::strcmp(d->selector, "LCD_width")) d->number = 240;
    if (!std::strcmp(d->selector, "runEnvironment")) std::snprintf(d->text, sizeof d->text, "phone");
    if (!std::strcmp(d->selector, "incallNumber")) std::snprintf(d->text, sizeof d->text, "5550100");
    // An unknown selector also gets 1, with the record left as it came.
    return 1;
}
static std::string narrow(const uint16_t *s)
{
    std::string out;
    for (; s && *s; ++s) out += char(*s < 128 ? *s : '?');
    return out;
}
void ZovPortDial(const uint16_t *number) { state().phoneCalls.push_back("dial " + narrow(number)); }
void ZovPortSendSms(const uint16_t *number, const uint16_t *message)
{
    state().phoneCalls.push_back("sms " + narrow(number) + " " + narrow(message));
}
int ZovPortVibrate(int duration) { state().phoneCalls.push_back("vibrate " + std::to_string(duration)); return 1; }
void ZovPortSaveObject(const uint8_t *image, int length)
{
    state().savedObject.assign(image, image + length);
    // A separate flag tells a saved empty image from none saved.
    state().objectSaved = true;
}
int ZovPortLoadUrlData(const uint16_t *url, uint8_t **data, int *length)
{
    std::u16string u;
    for (int i = 0; url && url[i]; ++i) u.push_back(char16_t(url[i]));
    std::string utf8;
    for (char16_t c : u) {   // the tests' addresses are ASCII or Latin-1
        // Two bytes are enough up to 0x7FF: 0xE9 becomes C3 A9.
        if (c < 0x80) utf8.push_back(char(c));
        else { utf8.push_back(char(0xC0 | (c >> 6))); utf8.push_back(char(0x80 | (c & 0x3F))); }
    }
    // Logged before the answer is chosen, so refused loads show too.
    state().loadedUrls.push_back(utf8);
    *data = nullptr;
    *length = 0;
    if (state().loadAnswer != 0) {
        *data = (uint8_t *)ZovPortMalloc(state().loadData.size() + 1);
        if (*data) memcpy(*data, state().loadData.data(), state().loadData.size());
        *length = int(state().loadData.size());
    }
    return state().loadAnswer;
}

uint8_t *ZovPortLoadObject(int *length)
{
    *length = 0;
    if (!state().objectSaved) return nullptr;
    // The extra byte is not counted in length. The caller gets its own copy, and State keeps the
    // image for later loads.
    uint8_t *copy = (uint8_t *)ZovPortMalloc(state().savedObject.size() + 1);
    if (!copy) return nullptr;
    if (!state().savedObject.empty()) memcpy(copy, state().savedObject.data(), state().savedObject.size());
    *length = int(state().savedObject.size());
    return copy;
}

static int soundHandle;   // its address is the one handle the stand-in gives

void *ZovPortSoundOpen(ZovInstance *, ZovSoundRecord *r, uint32_t)
{
    state().soundCalls.push_back("open " + std::to_string(r->format) + " loop " + std::to_string(r->loop) +
                                 " length " + std::to_string(r->length));
    // A refused open never marks the record, though it is still logged.
    if (state().soundHandsOver && !state().soundRefuses) r->handedOver = 1;
    return state().soundRefuses ? nullptr : &soundHandle;
}
static int soundCall(void *handle, const char *what)
{
    // A wrong handle shows up only in the log, as the call still returns 1.
    state().soundCalls.push_back(handle == &soundHandle ? what : "bad handle");
    return 1;
}
int ZovPortSoundPlay(ZovInstance *, void *h) { return soundCall(h, "play"); }
int ZovPortSoundReplay(ZovInstance *, void *h) { return soundCall(h, "replay"); }
int ZovPortSoundPause(ZovInstance *, void *h) { return soundCall(h, "pause"); }
int ZovPortSoundResume(ZovInstance *, void *h) { return soundCall(h, "resume"); }
int ZovPortSoundClose(ZovInstance *, void *h) { return soundCall(h, "close"); }

int ZovPortSoundGetVolume(ZovInstance *, void *) { return state().soundVolume; }
int ZovPortSoundSetVolume(ZovInstance *, void *, int volume)
{
    // Integer division rounds down to tens: 87 becomes 80, and 150 is first cut to 100.
    state().soundVolume = (volume > 100 ? 100 : volume) / 10 * 10;
    return 1;
}

int ZovPortFillBitmap(void *pixels, int width, int height, int rowBytes)
{
    if (!pixels || state().fillBitmapRefuses) return 0;
    uint8_t *p = static_cast<uint8_t *>(pixels);
    for (int x = 0; x < width; ++x) reinterpret_cast<uint32_t *>(p)[x] = 255;
    // Rows below are copies of the first. Bytes between width * 4 and rowBytes stay untouched.
    for (int y = 1; y < height; ++y) std::memcpy(p + y * rowBytes, p, size_t(width) * 4);
    return 1;
}

}
