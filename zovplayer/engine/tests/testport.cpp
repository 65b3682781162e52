#include "testport.h"

#include "zovport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace testport {
State &state() { static State s; return s; }
void reset() { state() = State(); }
}  // namespace testport

using testport::state;

extern "C" {

void *ZovPortMalloc(size_t size)
{
    if (state().mallocFailAfter == 0)
        return nullptr;
    if (state().mallocFailAfter > 0)
        --state().mallocFailAfter;
    return std::malloc(size ? size : 1);
}
void ZovPortFree(void *block) { std::free(block); }
void *ZovPortMemCpy(void *d, const void *s, size_t n) { return n ? std::memcpy(d, s, n) : d; }
void *ZovPortMemZero(void *b, size_t n) { return n ? std::memset(b, 0, n) : b; }
void *ZovPortMemSet(void *b, int v, size_t n) { return n ? std::memset(b, v, n) : b; }

uint32_t ZovPortGetPackedTime(void)
{
    uint32_t t = state().nowMs % (24u * 3600u * 1000u);
    uint32_t ms = t % 1000, s = t / 1000 % 60, m = t / 60000 % 60, h = t / 3600000;
    return ms | s << 10 | m << 16 | h << 22;
}

void ZovPortStartTimer(ZovInstance *, int periodMs) { state().timerPeriod = periodMs; ++state().timerStarts; }
void ZovPortStopTimer(ZovInstance *) { ++state().timerStops; }

int ZovPortReportError(void *, int, int code) { state().errors.push_back(code); return 1; }

int ZovPortStrCaseCmp(const char *a, const char *b) { return strcasecmp(a, b); }
int ZovPortStrCmp(const char *a, const char *b) { return strcmp(a, b); }

void ZovPortGetDateTime(ZovDateRecord *d)
{
    const int *v = state().date;
    *d = ZovDateRecord{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
}

void ZovPortOpenUrl(int kind, const char *url)
{
    state().opened.push_back(std::to_string(kind) + " " + (url ? url : "-"));
}

static int soundHandle;   // its address is the one handle the stand-in gives

void *ZovPortSoundOpen(ZovInstance *, ZovSoundRecord *r, uint32_t)
{
    state().soundCalls.push_back("open " + std::to_string(r->format) + " loop " + std::to_string(r->loop) +
                                 " length " + std::to_string(r->length));
    return state().soundRefuses ? nullptr : &soundHandle;
}
static int soundCall(void *handle, const char *what)
{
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
    state().soundVolume = (volume > 100 ? 100 : volume) / 10 * 10;
    return 1;
}

int ZovPortFillBitmap(void *pixels, int width, int height, int rowBytes)
{
    if (!pixels || state().fillBitmapRefuses) return 0;
    uint8_t *p = static_cast<uint8_t *>(pixels);
    for (int x = 0; x < width; ++x) reinterpret_cast<uint32_t *>(p)[x] = 255;
    for (int y = 1; y < height; ++y) std::memcpy(p + y * rowBytes, p, size_t(width) * 4);
    return 1;
}

}

std::string testport::run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
