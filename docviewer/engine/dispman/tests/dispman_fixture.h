/*
 * Tests built on this drive the display manager from the real engine down to a plain vector of
 * 16-bit pixels, with the layout side replaced by static callbacks that find their page by
 * document pointer. SetUp starts the engine and then hands it the callbacks; a test calls
 * makeScreen, makePage and the box helpers, then showPage, which puts the page into the display's
 * own document as a frame. After that it scrolls, edits or redraws, waits with waitIdle, and
 * compares the pixels with a full redraw from freshRender. TearDown undoes this in a fixed order,
 * because the nodes and documents need the running engine to be released.
 */
#pragma once
// A running engine with the display manager, a screen buffer in memory and a fake layout whose
// page views paint a checker pattern and coloured boxes at known places.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "config.h"
#include "dispman_internal.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "engine.h"
#include "engine_fixture.h"
#include "event.h"
#include "pal_mem.h"
#include "sandbox.h"

// Order in FakePage::boxes is stacking order: painting and hit testing both search from the back,
// so a box added later covers an earlier one.
struct FakeBox {
    Rect rect; /* view units, 16.16 */
    uint32_t colour;
    // A reference owned by the box and released in TearDown; null makes the box paint without ever
    // being hit.
    Edr_Node *node;
};

struct FakePage {
    Edr_Doc *doc = nullptr;
    int32_t width = 0, height = 0; /* pixels at scale 1 */
    std::vector<FakeBox> boxes;
};

// The counters and switches are atomic so that a test can change or read them while a drawing is
// in progress on another thread.
class FakeLayout {
public:
    std::vector<FakePage *> pages;
    std::atomic<int> renders{0};
    std::atomic<int> rowDelayUs{0};
    std::atomic<bool> stopSeen{false};
    // Pages drawn with the fast option come out in this 5-6-5 colour (0: drawn as any other).
    std::atomic<uint16_t> fastColour{0};
    // Counts drawings asked for with the fast flag, whatever fastColour is; they are counted in
    // renders too.
    std::atomic<int> fastRenders{0};
    // Every drawing says it drew items short of their final form (a picture still decoding).
    std::atomic<bool> itemsPending{false};
    // Guards thumbs alone; the focus list has no lock.
    std::mutex thumbLock;
    std::vector<std::pair<Edr_Doc *, Bitmap *>> thumbs; /* the page views' thumbnails */

    // Every callback gets this object back through data, so the layout has to outlive the display
    // manager's use of the table. Operations not assigned here stay null.
    Dispman_ViewOps ops()
    {
        Dispman_ViewOps o = {};
        o.data = this;
        o.getBounds = getBounds;
        o.render = render;
        o.nodeAtPoint = nodeAtPoint;
        o.nodeBox = nodeBox;
        o.setThumbnail = setThumbnail;
        o.clearFocus = clearFocus;
        o.setFocus = setFocus;
        o.isFocused = isFocused;
        return o;
    }
    // One focus per document, as layout keeps it (the node with a reference).
    struct Focus {
        Edr_Doc *doc;
        Edr_Node *node;
        int state;
        intptr_t view1; /* 0 when no view came with it */
    };
    std::vector<Focus> focus;
    Focus *focusOf(Edr_Doc *doc)
    {
        for (auto &f : focus)
            if (f.doc == doc)
                return &f;
        return nullptr;
    }
    // Releases the reference taken by setFocus before dropping the entry. A document without a
    // focus is no error and also gives 0.
    static int clearFocus(void *data, Edr_Doc *doc)
    {
        auto *self = static_cast<FakeLayout *>(data);
        for (size_t i = 0; i < self->focus.size(); i++)
            if (self->focus[i].doc == doc) {
                Edr_Obj_release(doc, self->focus[i].node);
                self->focus.erase(self->focus.begin() + (long)i);
                return 0;
            }
        return 0;
    }
    // The old focus goes first, which keeps one entry a document. Setting the same node again
    // therefore drops the layout's reference before taking a new one; the reference in the page's
    // box keeps the node alive in between.
    static int setFocus(void *data, Edr_Doc *doc, Edr_Node *node, int state, const Dispman_ViewKeys *view)
    {
        auto *self = static_cast<FakeLayout *>(data);
        clearFocus(data, doc);
        Edr_Node *held = nullptr;
        Edr_Obj_addRef(doc, node, &held);
        self->focus.push_back({doc, held, state, view ? view->view1 : 0});
        return 0;
    }
    static int isFocused(void *data, Edr_Doc *doc, Edr_Node *node)
    {
        Focus *f = static_cast<FakeLayout *>(data)->focusOf(doc);
        return f && f->node == node;
    }
    // The view keys are ignored, so a document has one thumbnail. On 0 the layout owns the bitmap
    // and has destroyed the one it replaces; on EDR_NO_VIEW the bitmap stays with the caller. A
    // null bitmap clears an existing entry and adds none where there was none.
    static int setThumbnail(void *data, Edr_Doc *doc, intptr_t, intptr_t, Bitmap *b)
    {
        auto *self = static_cast<FakeLayout *>(data);
        if (!self->find(doc))
            return EDR_NO_VIEW;
        std::lock_guard<std::mutex> g(self->thumbLock);
        for (auto &t : self->thumbs)
            if (t.first == doc) {
                Bitmap_destroy(t.second);
                t.second = b;
                return 0;
            }
        if (b)
            self->thumbs.push_back({doc, b});
        return 0;
    }
    // The bitmap still belongs to the layout and the lock ends with the search, so the pointer is
    // good only until the next setThumbnail for this document.
    Bitmap *thumbOf(Edr_Doc *doc)
    {
        std::lock_guard<std::mutex> g(thumbLock);
        for (auto &t : thumbs)
            if (t.first == doc)
                return t.second;
        return nullptr;
    }
    ~FakeLayout()
    {
        for (auto &t : thumbs)
            Bitmap_destroy(t.second);
    }
    // Each clearFocus erases at least one entry, which ends the loop. The documents must still be
    // alive, so TearDown calls this before releasing them.
    void dropFocus()
    {
        while (!focus.empty())
            clearFocus(this, focus.back().doc);
    }
    FakePage *find(Edr_Doc *doc)
    {
        for (FakePage *p : pages)
            if (p->doc == doc)
                return p;
        return nullptr;
    }
    // Takes a point in view units. Outside the boxes the page is a checker of 8-pixel squares:
    // pixel (12, 3) is in square (1, 0), an odd sum, and gets 0xFF20A040; (12, 9) is in square (1,
    // 1), an even sum, and gets 0xFFE0E0C0.
    static uint32_t colourAt(const FakePage *p, int32_t x, int32_t y)
    {
        for (auto it = p->boxes.rbegin(); it != p->boxes.rend(); ++it)
            if (Rect_containsPoint(&it->rect, x, y))
                return it->colour;
        int cx = (x >> 16) / 8, cy = (y >> 16) / 8;
        return ((cx + cy) & 1) ? 0xFF20A040u : 0xFFE0E0C0u;
    }
    // The shift into 16.16 needs page sides below 32768 pixels.
    static int getBounds(void *data, Edr_Doc *doc, intptr_t, intptr_t, Rect *out)
    {
        FakePage *p = static_cast<FakeLayout *>(data)->find(doc);
        if (!p)
            return EDR_NO_VIEW;
        *out = Rect{0, 0, p->width << 16, p->height << 16};
        return 0;
    }
    // Goes over the target's pixels and maps each back into the page, so any scale or offset
    // leaves no gaps. Pixels outside the page are left as they were. A document that is not among
    // the pages draws nothing, is not counted and still gives 0.
    static int render(void *data, Edr_Doc *doc, intptr_t, intptr_t, const Matrix *m, Bitmap *target,
                      const RenderOptions *options, int32_t *pending)
    {
        auto *self = static_cast<FakeLayout *>(data);
        FakePage *p = self->find(doc);
        if (!p)
            return 0;
        // Counted before the first row, so drawings that are stopped midway are included.
        self->renders++;
        // Written only to raise it; otherwise the caller's value stands.
        if (self->itemsPending && pending)
            *pending = 1;
        if (options && (options->flags & RENDER_FLAG_FAST))
            self->fastRenders++;
        Matrix inv;
        Matrix_invert(&inv, m);
        Rect bounds = {0, 0, p->width << 16, p->height << 16};
        for (int32_t y = 0; y < target->height; y++) {
            // Asked before each row, so a stop takes effect within one row's delay and leaves the
            // rows above painted. stopSeen is not reset here.
            if (Pal_testCancel()) {
                self->stopSeen = true;
                return EDR_STOPPED;
            }
            // Stretches a drawing so that a test can act during it: 1000 us over 320 rows makes it
            // last at least 320 ms.
            if (int us = self->rowDelayUs.load())
                std::this_thread::sleep_for(std::chrono::microseconds(us));
            uint16_t *row = (uint16_t *)(target->pixels + (size_t)y * target->stride);
            for (int32_t x = 0; x < target->width; x++) {
                Point v;
                // Half a pixel is added to sample at the centre: pixel 3 is taken at 3.5, which at
                // scale 2 is 1.75 in the page. Sampling at the edge would leave box borders open
                // to rounding.
                Matrix_transformPoint(&v, x * 65536 + 0x8000, y * 65536 + 0x8000, &inv);
                if (!Rect_containsPoint(&bounds, v.x, v.y))
                    continue;
                uint32_t c = colourAt(p, v.x, v.y);
                // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF20A040 becomes 0x2508.
                row[x] = (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c & 0xFF) >> 3));
                if (const uint16_t fast = self->fastColour.load())
                    if (options && (options->flags & RENDER_FLAG_FAST))
                        row[x] = fast;
            }
        }
        return 0;
    }
    // The topmost box with a node wins, and the caller receives a reference it must release. With
    // no hit the node is null, the result is still 0, and charIndex and after are not written.
    static int nodeAtPoint(void *data, Edr_Doc *doc, intptr_t, intptr_t, int32_t x, int32_t y, Edr_Node **node,
                           int32_t *charIndex, int *after)
    {
        *node = nullptr;
        FakePage *p = static_cast<FakeLayout *>(data)->find(doc);
        if (!p)
            return 0;
        for (auto it = p->boxes.rbegin(); it != p->boxes.rend(); ++it) {
            if (it->node && Rect_containsPoint(&it->rect, x, y)) {
                Edr_Obj_addRef(doc, it->node, node);
                *charIndex = (x - it->rect.x0) >> 16;
                *after = 0;
                // A point 5 pixels into the text gives character 2 with after set, being in the
                // second pixel of that character; 4 pixels in gives character 2 with after clear.
                if (Edr_Node_getType(it->node) == EDR_NODE_TEXT) { /* characters two pixels wide */
                    *charIndex = (x - it->rect.x0) >> 17;
                    *after = ((x - it->rect.x0) >> 16) & 1;
                }
                return 0;
            }
        }
        return 0;
    }
    static int nodeBox(void *data, Edr_Doc *doc, intptr_t, intptr_t, Edr_Node *node, Rect *out)
    {
        FakePage *p = static_cast<FakeLayout *>(data)->find(doc);
        // The conditional yields a temporary vector, empty for an unknown document, which lives as
        // long as the loop; the rectangle is copied out of it.
        for (auto &b : p ? p->boxes : std::vector<FakeBox>())
            if (b.node == node) {
                *out = b.rect;
                return 0;
            }
        return 1;
    }
};

// Subclasses add modules or settings through installModules and configure, which SetUp passes to
// the engine's start as hooks.
class DispmanTest : public SandboxedTest, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.install = {EngineSetup_installs(Dispman_installEngineModule), [this](Engine_Context *c) { installModules(c); }};
        setup.config = u"ZQKDISP";
        setup.beforeStart = [this](Engine_Context *c) { configure(c); };
        // Stops SetUp when the engine fails to start, since the lines below use ctx.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_NE(ctx->dispman, nullptr);
        dm = Dispman_get(ctx);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this), 0);
        Dispman_ViewOps o = layout.ops();
        Dispman_setViewOps(ctx, &o);
    }
    void TearDown() override
    {
        // The display goes first, while the pages it shows still exist; then the focus and box
        // references, each before the release of the document its node belongs to.
        if (display)
            Dispman_destroyDisplay(ctx, &display);
        layout.dropFocus();
        for (FakePage *p : layout.pages) {
            for (auto &b : p->boxes)
                if (b.node)
                    Edr_Obj_release(p->doc, b.node);
            Edr_Doc_release(p->doc);
            delete p;
        }
        layout.pages.clear();
        Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this);
        stopEngine();
    }
    virtual void configure(Engine_Context *) {}
    virtual void installModules(Engine_Context *) {}
    // May run on another thread than the test, hence the lock shared with countNotes.
    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<DispmanTest *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        self->notes.push_back(n->kind);
    }
    int countNotes(int kind)
    {
        std::lock_guard<std::mutex> g(lock);
        int c = 0;
        for (int k : notes)
            c += k == kind;
        return c;
    }
    // The pixels are always in memory, so there is nothing to lock; only the update notices are
    // counted.
    static void screenLock(ScreenBuffer *s, void *user, int code, intptr_t)
    {
        auto *self = static_cast<DispmanTest *>(user);
        if (code == SCREEN_UPDATE)
            self->updates++;
        (void)s;
    }
    // Polls every millisecond and asks once more after the deadline, so a condition met during the
    // last sleep still counts.
    static bool eventually(const std::function<bool()> &cond, int ms = 20000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }
    // Nothing queued, nothing pending, the updater idle.
    bool idle()
    {
        // Both mutexes are held together, queue first, so that work passing from the queue to the
        // updater cannot be missed between two separate looks. Keep this order wherever both are
        // taken.
        Pal_Mutex_lock(&dm->queue.mutex);
        Pal_Mutex_lock(&dm->stateMutex);
        bool r = dm->queue.incoming.count == 0 && dm->queue.readIndex >= dm->queue.working.count &&
                 dm->state == DISPMAN_STATE_IDLE && !dm->hqPending;
        Pal_Mutex_unlock(&dm->stateMutex);
        Pal_Mutex_unlock(&dm->queue.mutex);
        return r;
    }
    bool waitIdle() { return eventually([&] { return idle(); }); }

    // Call before showPage, which hands this screen to the display. The screen points straight
    // into the vector, so the vector must not be resized while a display uses it.
    void makeScreen(int w = 240, int h = 320)
    {
        pixels.assign((size_t)w * h, 0);
        screen = ScreenBuffer{};
        screen.format = 4;
        screen.resolution = 0x10000;
        screen.width = w;
        screen.height = h;
        screen.pixels = pixels.data();
        screen.lock = screenLock;
        screen.user = this;
        screen.context = ctx;
    }
    // EXPECT is used because ASSERT needs a function returning void. The page belongs to
    // layout.pages until TearDown, and the root has to be box 0, where addBox looks for it.
    FakePage *makePage(int w, int h)
    {
        auto *p = new FakePage;
        Edr_Node *root = nullptr;
        EXPECT_EQ(Edr_Doc_create(ctx, &p->doc, &root), 0);
        p->width = w;
        p->height = h;
        p->boxes.push_back({Rect{0, 0, 0, 0}, 0, root}); /* keeps the root's reference; never hit */
        layout.pages.push_back(p);
        return p;
    }
    // Corners are in page pixels at scale 1. The returned node is borrowed: the box holds the
    // reference.
    Edr_Node *addBox(FakePage *p, int x0, int y0, int x1, int y1, uint32_t colour)
    {
        Edr_Node *root = p->boxes[0].node, *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(p->doc, root, EDR_POS_LAST_CHILD, 2, &n), 0);
        p->boxes.push_back({Rect{x0 * 65536, y0 * 65536, x1 * 65536, y1 * 65536}, colour, n});
        return n;
    }
    // A text node of chars at (x0, y0) in the page, two pixels a character, ten high.
    Edr_Node *addText(FakePage *p, Edr_Node *parent, int x0, int y0, const char16_t *chars)
    {
        // "abc" at (10, 20) gets the box from (10, 20) to (16, 30), which nodeAtPoint divides into
        // characters again.
        Edr_Node *n = nullptr;
        size_t len = std::char_traits<char16_t>::length(chars);
        EXPECT_EQ(Edr_Obj_insertNewText(p->doc, parent, EDR_POS_LAST_CHILD, &n, chars, len), 0);
        p->boxes.push_back({Rect{x0 * 65536, y0 * 65536, (x0 + 2 * (int)len) * 65536, (y0 + 10) * 65536}, 0xFF000000u, n});
        return n;
    }
    // A display over the screen showing the page at scale 1 from (panX, panY) pixels.
    void showPage(FakePage *p, int32_t panX = 0, int32_t panY = 0)
    {
        ASSERT_EQ(Dispman_createDisplay(ctx, &display, &screen, nullptr, 0xFF336699u, nullptr), 0);
        Edr_Doc *ddoc = nullptr;
        Edr_Node *group = nullptr;
        Dispman_getDisplayedNode(display, &ddoc, &group);
        ASSERT_EQ(Engine_insertFrame(ctx, ddoc, group, nullptr, p->doc, (void *)1, 0, 0x10000, panX * 65536, panY * 65536),
                  0);
        Dispman_Frame f;
        ASSERT_EQ(Dispman_findFrame(display, &f), 0);
        frame = f.node;
        page = p;
        ASSERT_EQ(Dispman_refreshDisplay(ctx, display, 1), 0);
    }
    std::vector<uint16_t> snapshot() { return pixels; }
    // Redraws everything, keeps the result and puts the earlier pixels back, so a test can compare
    // what partial updates left with a full drawing. The copy back has the same size, so the
    // vector keeps its storage and the screen's pointer stays valid. Call it when the display
    // manager is idle, as the pixels have no lock.
    std::vector<uint16_t> freshRender()
    {
        std::vector<uint16_t> before = pixels;
        EXPECT_EQ(Dispman_refreshDisplay(ctx, display, 1), 0);
        std::vector<uint16_t> fresh = pixels;
        pixels = before;
        return fresh;
    }
    // Counts differing pixels; b must be at least as long as a.
    static int countDiff(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b)
    {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++)
            n += a[i] != b[i];
        return n;
    }
    // Read under the document's own mutex, as other threads may be changing the count.
    int32_t holds(Edr_Doc *doc)
    {
        Pal_Mutex_lock(&doc->recordMutex);
        int32_t h = doc->holds;
        Pal_Mutex_unlock(&doc->recordMutex);
        return h;
    }

    Dispman *dm = nullptr;
    FakeLayout layout;
    ScreenBuffer screen{};
    std::vector<uint16_t> pixels;
    Dispman_Display *display = nullptr;
    Edr_Node *frame = nullptr;
    FakePage *page = nullptr;
    std::atomic<int> updates{0};
    // Guards notes.
    std::mutex lock;
    std::vector<int> notes;
};
