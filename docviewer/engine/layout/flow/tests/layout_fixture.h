#pragma once
// A running engine with one document whose tree the test builds: groups with inline style text
// (parsed by the CSS parser into the node's style rule) and text nodes. The pass runs on the
// test's thread with the read lock, as the manager runs it; the hooks are not installed, so the
// manager's own passes cannot replace the views a test is reading.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_view.h"
#include "engine.h"
#include "engine_fixture.h"
#include "event.h"
#include "layout.h"
#include "layout_tree.h"
#include "pal_mem.h"

inline int32_t textCount(const DisplayItem *i)
{
    int32_t n = 0;
    Layout_itemText(i, &n);
    return n;
}
inline const char16_t *textChars(const DisplayItem *i)
{
    int32_t n = 0;
    return Layout_itemText(i, &n);
}

// Font metrics read from a TrueType file (head, hhea and the advance of one glyph), so the
// engine measures the face the reference browser draws with.
inline bool readFontMetrics(const char *path, FixedFontMetrics *m)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    auto u16 = [&](size_t o) { return o + 2 <= b.size() ? (uint32_t)(b[o] << 8 | b[o + 1]) : 0u; };
    auto u32 = [&](size_t o) { return o + 4 <= b.size() ? (u16(o) << 16 | u16(o + 2)) : 0u; };
    uint32_t head = 0, hhea = 0, hmtx = 0;
    for (uint32_t i = 0, count = u16(4); i < count; i++) {
        size_t rec = 12 + 16 * i;
        uint32_t tag = u32(rec), off = u32(rec + 8);
        if (tag == 0x68656164) head = off;
        if (tag == 0x68686561) hhea = off;
        if (tag == 0x686d7478) hmtx = off;
    }
    if (!head || !hhea || !hmtx)
        return false;
    m->unitsPerEm = (int32_t)u16(head + 18);
    m->ascent = (int16_t)u16(hhea + 4);
    m->descent = -(int16_t)u16(hhea + 6);
    m->advance = (int32_t)u16(hmtx + 4 * 3); /* glyph 3: the space, as wide as every glyph */
    return m->unitsPerEm > 0 && m->advance > 0;
}

static const char kMonoFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class LayoutTest : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.config = u"ZQKTEST";
        // beforeInit names the folders with its modules: the start reads them after it.
        setup.install = {[&](Engine_Context *) {
            beforeInit();
            setup.fontFolder = fontFolder;
            setup.dataFolder = dataFolder;
        }};
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this), 0);
        // Trees built here carry no agent's built-in rules: the basic source gives HTML's defaults.
        Layout_setStyleOps(&LayoutBasicStyle_ops);
        if (readFontMetrics(kMonoFont, &metrics)) {
            fontOps = LayoutFont_fixedOps;
            fontOps.user = &metrics;
            fontOps.ascentDescent = pixelAscentDescent;
            Layout_setFontOps(&fontOps);
        }
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 43, &section), 0);
    }
    void TearDown() override
    {
        Edr_Obj_release(doc, section);
        for (Edr_Node *n : held)
            Edr_Obj_release(doc, n);
        Edr_Obj_release(doc, root);
        Engine_releaseDocument(doc);
        Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this);
        Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr);
        Layout_setFontOps(nullptr);
        Layout_setStyleOps(nullptr);
        stopEngine();
    }
    // Like a hinting font engine, and like the reference browser: ascent and descent in whole pixels.
    static int pixelAscentDescent(void *user, void *font, int32_t size, LayoutUnit *ascent, LayoutUnit *descent)
    {
        int rc = LayoutFont_fixedOps.ascentDescent(user, font, size, ascent, descent);
        *ascent = Layout_fromPx((int32_t)(Layout_toPx(*ascent) + 0.5));
        *descent = Layout_fromPx((int32_t)(Layout_toPx(*descent) + 0.5));
        return rc;
    }
    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<LayoutTest *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        if (n->kind == EDR_NOTE_PASS_FAILED)
            self->passFailed++;
    }
    static std::u16string u(const std::string &s)
    {
        std::u16string r;
        for (size_t i = 0; i < s.size();) {
            unsigned char c = (unsigned char)s[i];
            char32_t cp;
            int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (int k = 1; k < len && i + k < s.size(); k++)
                cp = cp << 6 | (s[i + k] & 0x3F);
            i += len;
            if (cp >= 0x10000) {
                cp -= 0x10000;
                r += (char16_t)(0xD800 + (cp >> 10));
                r += (char16_t)(0xDC00 + (cp & 0x3FF));
            } else {
                r += (char16_t)cp;
            }
        }
        return r;
    }
    // A group of an element type under parent, with its style attribute's declarations.
    Edr_Node *group(Edr_Node *parent, int element, const std::string &css = "")
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, element, &n), 0);
        if (!css.empty()) {
            Edr_Rule *rule = nullptr;
            EXPECT_EQ(Edr_Rule_create(&rule), 0);
            std::u16string t = u(css);
            EXPECT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
            EXPECT_EQ(Edr_Obj_setStyleProps(doc, n, rule), 0);
        }
        held.push_back(n);
        return n;
    }
    Edr_Node *text(Edr_Node *parent, const std::u16string &t)
    {
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewText(doc, parent, EDR_POS_LAST_CHILD, &n, t.c_str(), t.size()), 0);
        held.push_back(n);
        return n;
    }
    Edr_Node *text(Edr_Node *parent, const std::string &t) { return text(parent, u(t)); }
    void sectionStyle(const std::string &css)
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u(css);
        ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, section, rule), 0);
    }
    int layout()
    {
        Edr_readLock(doc);
        int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        return rc;
    }
    LayoutView *view(int index = 0)
    {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, doc, index, 0) || !e)
            return nullptr;
        LayoutView *v = (LayoutView *)Edr_View_getObject(e);
        Edr_View_release(e, doc, 0);
        return v;
    }
    std::vector<DisplayItem *> items(LayoutView *v)
    {
        std::vector<DisplayItem *> r;
        for (DisplayItem *i = v ? v->items : nullptr; i; i = i->next)
            r.push_back(i);
        return r;
    }
    // The box item a block left, in CSS pixels: left, top, width, height.
    bool blockRect(LayoutView *v, Edr_Node *node, double out[4])
    {
        for (DisplayItem *i : items(v))
            if (i->node == node && Layout_itemKind(i) == ITEM_KIND_BOX) {
                Rect b = Layout_itemBounds(i);
                if (Rect_isEmpty(&b))
                    b = Rect{i->originX + i->box.x0, i->originY + i->box.y0, i->originX + i->box.x1, i->originY + i->box.y1};
                out[0] = Layout_toPx(b.x0);
                out[1] = -Layout_toPx(b.y1);
                out[2] = Layout_toPx(b.x1 - b.x0);
                out[3] = Layout_toPx(b.y1 - b.y0);
                return true;
            }
        return false;
    }
    std::string textOf(const DisplayItem *i)
    {
        std::string s;
        for (int k = 0; k < textCount(i); k++) {
            char16_t c = textChars(i)[k];
            s += c < 128 ? (char)c : '?';
        }
        return s;
    }

    // Fixtures that install engine modules (the font engine) do it here, with the folder below.
    virtual void beforeInit() {}
    std::u16string fontFolder = u"file:///fonts";
    std::u16string dataFolder = u"/nonexistent-data"; /* the image library's placeholders */

    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr, *section = nullptr;
    std::vector<Edr_Node *> held;
    FixedFontMetrics metrics{};
    LayoutFontOps fontOps{};
    std::atomic<int> passFailed{0};
};

// The number of layout passes the document's manager has run, once it has none running or due;
// -1 while it has.
inline int64_t idlePassCount(Edr_Doc *d)
{
    Pal_Mutex_lock(&d->mgr.mutex);
    const uint32_t n = d->mgr.passes;
    const bool idle = !d->mgr.jobActive && !d->mgr.scheduled && !d->mgr.running;
    Pal_Mutex_unlock(&d->mgr.mutex);
    return idle ? int64_t(n) : -1;
}

// Waits (up to a minute) until the manager has no pass left to run, and returns the number it
// ran, or -1. A change event's dispatch clears the node's mark before it wakes the manager: a
// manager seen idle may still be woken. The document's event queue keeps an event until its
// dispatch has returned, so the manager idle, then every event posted by then dispatched, then
// the manager idle again with the same count leaves nothing that could still ask for a pass (a
// picture's frames ask only for a redraw). A test that lays the page out itself waits for this
// first: a manager's pass begun earlier ends by setting the page's view as it laid it out.
inline int64_t quietPassCount(Edr_Doc *d)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        const int64_t before = idlePassCount(d);
        if (before >= 0) {
            Event_waitIdle(d->events);
            if (idlePassCount(d) == before)
                return before;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Stands in for the display manager's document hooks: records the view areas layout asks to have
// redrawn, and any call of the node hook, whose record must be a node change.
#include <mutex>

#include "dispman_hooks.h"

struct HostHookRecorder {
    std::mutex lock;
    std::vector<Dispman_ViewArea> areas;
    std::vector<intptr_t> nodeRecords;

    void install(Edr_Doc *doc)
    {
        doc->hostUser = this;
        doc->hostCallbacks[DISPMAN_HOOK_VIEW_CHANGED] = &viewChanged;
        doc->hostCallbacks[DISPMAN_HOOK_NODE_CHANGED] = &nodeChanged;
        doc->hostCallbacks[DISPMAN_HOOK_VIEW_REPLACED] = nullptr;
    }
    static void uninstall(Edr_Doc *doc)
    {
        for (Edr_HostCallback &cb : doc->hostCallbacks)
            cb = nullptr;
        doc->hostUser = nullptr;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(lock);
        return areas.size();
    }
    static void viewChanged(void *user, intptr_t record, intptr_t)
    {
        auto *self = static_cast<HostHookRecorder *>(user);
        auto *c = reinterpret_cast<Dispman_ViewChange *>(record);
        std::lock_guard<std::mutex> g(self->lock);
        self->areas.push_back(c->what);
    }
    static void nodeChanged(void *user, intptr_t record, intptr_t)
    {
        auto *self = static_cast<HostHookRecorder *>(user);
        std::lock_guard<std::mutex> g(self->lock);
        self->nodeRecords.push_back(record);
    }
};
