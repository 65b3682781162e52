/*
 * Gives engine tests an in-memory 5-6-5 display and a ready engine context. The engine draws
 * through callbacks that receive the host as their user pointer: getBuffer lends a
 * background-filled buffer for a rectangle, rectReady copies finished pixels from it to the
 * screen, and freeBuffer takes it back. The map of lent buffers ties these steps together, since a
 * buffer's address is the key to its rectangle. Buffers and screen are stored bottom row first,
 * while rectangles count y from the top, so each access flips the row.
 */
#include "testhost.h"

#include <QImage>
#include <string.h>

#include "screenshot.h"

namespace {

// Clips to the given size, so a rectangle reaching past the edges is accepted; formats other than
// 5 are refused with 1.
int fill(uint8_t *buffer, const int32_t size[2], uint32_t format, int32_t rowBytes, const ImgRect *rect, void *user)
{
    TestHost *h = (TestHost *)user;
    h->fills++;
    if (format != 5)
        return 1;
    for (int y = rect->top; y < rect->bottom; ++y) {
        if (y < 0 || y >= size[1])
            continue;
        uint16_t *row = (uint16_t *)(buffer + (size_t)(size[1] - 1 - y) * rowBytes);
        for (int x = rect->left; x < rect->right; ++x)
            if (x >= 0 && x < size[0])
                row[x] = TestHost::Background;
    }
    return 0;
}

int getBuffer(uint8_t **buffer, int32_t *size, int32_t *rowBytes, const ImgRect *rect, void *user)
{
    TestHost *h = (TestHost *)user;
    int w = rect->right - rect->left, ht = rect->bottom - rect->top;
    if (w <= 0 || ht <= 0)
        return 1;
    // Rows are padded to 4 bytes: a width of 3 needs 48 bits, and (48 + 31) / 32 * 4 gives 8
    // bytes.
    int rb = (w * 16 + 31) / 32 * 4;
    uint8_t *b = new uint8_t[(size_t)rb * ht];
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x)
            ((uint16_t *)(b + (size_t)y * rb))[x] = TestHost::Background;
    h->lent[b] = *rect;
    *buffer = b;
    *size = rb * ht;
    *rowBytes = rb;
    return 0;
}

int freeBuffer(uint8_t *buffer, void *user)
{
    TestHost *h = (TestHost *)user;
    h->lent.erase(buffer);
    delete[] buffer;
    return 0;
}

int rectReady(const uint8_t *buffer, const ImgRect *rect, void *user)
{
    TestHost *h = (TestHost *)user;
    h->shown++;
    auto it = h->lent.find((uint8_t *)buffer);
    if (it == h->lent.end())
        return 1;
    const ImgRect &b = it->second;
    // The stride is worked out again from the lent rectangle, so this formula must match the one
    // in getBuffer.
    int bw = b.right - b.left, bh = b.bottom - b.top, rb = (bw * 16 + 31) / 32 * 4;
    for (int y = rect->top; y < rect->bottom; ++y) {
        if (y < b.top || y >= b.bottom || y < 0 || y >= h->height)
            continue;
        // For a buffer lent for rows 10 to 20, y = 10 reads buffer row 9, the last one stored.
        const uint16_t *src = (const uint16_t *)(buffer + (size_t)(bh - 1 - (y - b.top)) * rb);
        uint16_t *dst = &h->screen[(size_t)(h->height - 1 - y) * h->width];
        for (int x = rect->left; x < rect->right; ++x)
            if (x >= b.left && x < b.right && x >= 0 && x < h->width)
                dst[x] = src[x - b.left];
    }
    // the host's cursor lies over the shown pixels only, never in the engine's buffers
    if (h->cursorState && h->cursorSize[0] && h->cursorSize[1]) {
        const uint16_t colour = h->cursorState == 1 ? 0xF800 : 0x07E0;
        auto put = [h, colour](int x, int y) {
            if (x >= 0 && x < h->width && y >= 0 && y < h->height)
                h->screen[(size_t)(h->height - 1 - y) * h->width + x] = colour;
        };
        for (int d = -h->cursorSize[0]; d <= h->cursorSize[0]; ++d)
            put(h->cursorX + d, h->cursorY);
        for (int d = -h->cursorSize[1]; d <= h->cursorSize[1]; ++d)
            put(h->cursorX, h->cursorY + d);
    }
    return 0;
}

} // namespace

// Scales so that full intensity reaches 255, rounding down: 0x3186 holds 6, 12, 6 and becomes 49,
// 48, 49.
void rgb565(uint16_t v, int *r, int *g, int *b)
{
    *r = ((v >> 11) & 31) * 255 / 31;
    *g = ((v >> 5) & 63) * 255 / 63;
    *b = (v & 31) * 255 / 31;
}

int TestHost::cursor(int32_t point[2], int request, int state, void *user)
{
    TestHost *h = (TestHost *)user;
    if (request != 2)
        return 1;
    // A size query leaves the recorded cursor and the call count alone. Other states are only
    // stored here; rectReady draws them the next time it shows a lent buffer.
    if (state == 0) {
        point[0] = h->cursorSize[0];
        point[1] = h->cursorSize[1];
        return 0;
    }
    h->cursorCalls++;
    h->cursorX = point[0];
    h->cursorY = point[1];
    h->cursorState = state;
    return 0;
}

TestHost::TestHost(int w, int h) : width(w), height(h), screen((size_t)w * h, 0)
{
    // The descriptor holds this host's address, so a copied host would still direct callbacks to
    // the original.
    desc = {w, h, 5, 0, fill, rectReady, getBuffer, freeBuffer, this};
}

TestHost::~TestHost()
{
    // Frees only buffers still on loan, because freeBuffer erases the ones it deletes.
    for (auto &b : lent)
        delete[] b.first;
}

Picture TestHost::picture() const
{
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = 3;
    p.px.resize((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r, g, b;
            rgb565(screen[(size_t)(height - 1 - y) * width + x], &r, &g, &b);
            uint8_t *o = &p.px[((size_t)y * width + x) * 3];
            o[0] = (uint8_t)r;
            o[1] = (uint8_t)g;
            o[2] = (uint8_t)b;
        }
    return p;
}

std::string TestHost::save(const std::string &name) const
{
    Picture p = picture();
    // The image borrows the pixels of p, with the stride given because rows are packed without
    // padding; copy() detaches it from them.
    QImage img(p.px.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
    return saveScreenshot(img.copy(), QString::fromStdString(name)).toStdString();
}

TestEngine::TestEngine()
{
    ImgFw_CreateContext(nullptr, &ctx);
    ImgEngine_CreateState(ctx);
    ImgEngine_SetMemoryBudget(ctx, &settings);
    ImgSessions_RegisterAll(ctx);
}

TestEngine::~TestEngine()
{
    // The state goes first, as it was created on the context.
    ImgEngine_DestroyState(ctx);
    ImgFw_DestroyContext(ctx);
}

// On success the caller must close the session. If opening fails it is closed here, and rc, when
// given, receives the error.
ImgSession *TestEngine::open(uint32_t classId, const char *path, ImgResult *rc)
{
    ImgSession *s = nullptr;
    int r = ImgFw_CreateComponent(ctx, classId, (void **)&s);
    if (r != 0 || !s) {
        if (rc)
            *rc = r;
        return nullptr;
    }
    ImgOpenParams p = {0, path, 0, 0, 0};
    r = s->ops->open(s, &p);
    if (rc)
        *rc = r;
    if (r) {
        s->ops->close(s);
        return nullptr;
    }
    return s;
}
