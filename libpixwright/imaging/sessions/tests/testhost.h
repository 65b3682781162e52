// A host for the engine's sessions in tests: a 16-bit 5-6-5 screen kept bottom-up like the
// phone's, the four display callbacks over it (buffers lent per rectangle and remembered), and
// the screen saved as a PNG artifact or read back as R, G, B.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "imgsessions.h"
#include "jpegpeer.h"

struct TestHost {
    enum { Background = 0x3186 };
    int width, height;
    std::vector<uint16_t> screen;   // bottom row first
    std::map<uint8_t *, ImgRect> lent;
    int shown = 0;                  // rectangle-ready calls
    int fills = 0;
    ImgDisplayDesc desc;
    // A cursor this host draws over what it shows (a plus of cursorSize[0] by cursorSize[1]
    // pixels each way: green while idle, red while a shape is drawn); a zero size draws none.
    int32_t cursorSize[2] = {0, 0};
    int cursorX = 0, cursorY = 0, cursorState = 0, cursorCalls = 0;
    // The cursor callback (size out for state 0, else the place and state to draw).
    static int cursor(int32_t point[2], int request, int state, void *user);

    explicit TestHost(int w = 240, int h = 320);
    ~TestHost();
    // The screen top row first as R, G, B (each 5- or 6-bit value widened to 8 bits).
    Picture picture() const;
    // Saves the screen as <name>.png in the artifact folder; the path.
    std::string save(const std::string &name) const;
};

// The effects session tries one effect as the editor does: a one-entry choice list, then that
// entry (which enters effect mode).
inline ImgResult chooseEffect(ImgSession *s, uint32_t type)
{
    const ImgEffectsOps *ops = (const ImgEffectsOps *)s->ops;
    ImgResult rc = ops->setChoices(s, &type, 1);
    return rc ? rc : ops->selectType(s, type);
}

// A framework context with the engine state, a budget, every session class registered.
struct TestEngine {
    ImgFwContext *ctx = nullptr;
    ImgMemSettings settings{8192, 10};
    TestEngine();
    ~TestEngine();
    // Creates and opens a session of the class on the path (or takes over the document).
    ImgSession *open(uint32_t classId, const char *path, ImgResult *rc = nullptr);
};

// The display pixel (top-down coordinates) of a 5-6-5 screen as R, G, B.
void rgb565(uint16_t v, int *r, int *g, int *b);
