// Restyling in place: colour, background colour and visibility written into the items a node
// already has, without a new layout; other properties and nodes without such items relayout.
#include "layout_fixture.h"
#include "wait.h"

#include <chrono>
#include <functional>
#include <thread>

#include "flow.h"
#include "shapeitems.h"

namespace {

class RestyleTest : public LayoutTest {
protected:
    void TearDown() override
    {
        Layout_removeHooks(ctx);
        LayoutTest::TearDown();
    }
    void restyle(Edr_Node *n, const std::string &css)
    {
        Edr_Rule *rule = nullptr;
        ASSERT_EQ(Edr_Rule_create(&rule), 0);
        std::u16string t = u(css);
        ASSERT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        ASSERT_EQ(Edr_Obj_setStyleProps(doc, n, rule), 0);
    }
    DisplayItem *itemOf(Edr_Node *n, int kind)
    {
        for (DisplayItem *i : items(view(0)))
            if (i->node == n && Layout_itemKind(i) == kind)
                return i;
        return nullptr;
    }
    int inPlace(Edr_Node *n, int property)
    {
        intptr_t req[4] = {3, property, (intptr_t)n, 0};
        return Layout_restyleInPlace(doc, req);
    }
};

uint32_t word(uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t c[4] = {r, g, b, 255};
    return Layout_colourWord(c);
}

TEST_F(RestyleTest, ColourBackgroundAndVisibilityChangeTheItems)
{
    Edr_Node *p = group(section, 37, "font-family: monospace; background-color: #0000ff");
    Edr_Node *t = text(p, "some text");
    ASSERT_EQ(layout(), 0);
    DisplayItem *first = view(0)->items;
    DisplayItem *textItem = itemOf(t, ITEM_KIND_TEXT);
    DisplayItem *box = itemOf(p, ITEM_KIND_BOX);
    ASSERT_NE(textItem, nullptr);
    ASSERT_NE(box, nullptr);

    restyle(p, "font-family: monospace; background-color: #0000ff; color: #ff0000");
    EXPECT_EQ(inPlace(p, PROP_COLOR), 1);
    EXPECT_EQ(Layout_textItem(textItem)->text.colour, word(255, 0, 0));

    restyle(p, "font-family: monospace; background-color: #00ff00; color: #ff0000");
    EXPECT_EQ(inPlace(p, PROP_BACKGROUND_COLOR), 1);
    EXPECT_EQ(Layout_boxItem(box)->background.data, word(0, 255, 0));

    restyle(p, "font-family: monospace; background-color: #00ff00; visibility: hidden");
    EXPECT_EQ(inPlace(p, PROP_VISIBILITY), 1);
    EXPECT_TRUE(textItem->flags & ITEM_FLAG_HIDDEN);
    EXPECT_TRUE(box->flags & ITEM_FLAG_HIDDEN);
    // Without a value the hidden flag turns over.
    restyle(p, "font-family: monospace; background-color: #00ff00");
    EXPECT_EQ(inPlace(p, PROP_VISIBILITY), 1);
    EXPECT_FALSE(textItem->flags & ITEM_FLAG_HIDDEN);
    // The items are the same ones: nothing was laid out again.
    EXPECT_EQ(view(0)->items, first);
}

// The changed items are handed to the display manager's view hook as view areas of the view
// showing them; the node hook (whose record is a node change) is never handed the document.
TEST_F(RestyleTest, ChangedItemsAreRedrawnThroughTheViewHook)
{
    Edr_Node *p = group(section, 37, "font-family: monospace; background-color: #0000ff");
    Edr_Node *t = text(p, "some text");
    ASSERT_EQ(layout(), 0);
    DisplayItem *textItem = itemOf(t, ITEM_KIND_TEXT);
    ASSERT_NE(textItem, nullptr);
    HostHookRecorder hooks;
    hooks.install(doc);
    restyle(p, "font-family: monospace; background-color: #0000ff; color: #ff0000");
    EXPECT_EQ(inPlace(p, PROP_COLOR), 1);
    HostHookRecorder::uninstall(doc);
    EXPECT_TRUE(hooks.nodeRecords.empty());
    ASSERT_EQ(hooks.areas.size(), 1u);
    Edr_ViewEntry *e = Edr_View_first(doc);
    ASSERT_NE(e, nullptr);
    const Dispman_ViewArea &a = hooks.areas[0];
    EXPECT_EQ(a.doc, doc);
    EXPECT_EQ(a.view1, (intptr_t)e->owner);
    EXPECT_EQ(a.view2, e->id);
    const Rect want = Layout_viewArea(Layout_itemBounds(textItem));
    EXPECT_EQ(a.area.x0, want.x0);
    EXPECT_EQ(a.area.y0, want.y0);
    EXPECT_EQ(a.area.x1, want.x1);
    EXPECT_EQ(a.area.y1, want.y1);
    EXPECT_LT(a.area.y0, a.area.y1); /* y runs down in a view */
}

TEST_F(RestyleTest, WhatCannotBeDoneInPlaceAsksForALayout)
{
    Edr_Node *p = group(section, 37, "font-family: monospace");
    text(p, "text");
    Edr_Node *empty = group(section, 37, "display: none");
    ASSERT_EQ(layout(), 0);
    EXPECT_EQ(inPlace(p, PROP_WIDTH), 0);      /* another property */
    EXPECT_EQ(inPlace(empty, PROP_COLOR), 0);  /* no items anywhere */
    intptr_t other[4] = {1, PROP_COLOR, (intptr_t)p, 0};
    EXPECT_EQ(Layout_restyleInPlace(doc, other), 0); /* not a style change */
    EXPECT_EQ(Layout_restyleInPlace(doc, nullptr), 0);
}

TEST_F(RestyleTest, ManagerSkipsThePassForAColourChange)
{
    Edr_Node *p = group(section, 37, "font-family: monospace");
    Edr_Node *t = text(p, "some text");
    ASSERT_EQ(Layout_installHooks(ctx), 0);
    Edr_Doc_wakeManager(doc, nullptr);
    Edr_Doc_requestPass(doc);
    auto passes = [&] { return idlePassCount(doc); };
    auto waitFor = [&](const std::function<bool()> &cond) { return waitUntil(cond, 60000, 2); };
    restyle(p, "font-family: monospace; color: #ff0000");
    ASSERT_TRUE(waitFor([&] { return passes() > 0; }));
    // The colour changes in the node's rule the way a script's change reaches it; only the
    // request tells the manager.
    Edr_writeLock(doc);
    Edr_StyleValue *v = Edr_Rule_findProperty(p->u.group.ext->rules[2], PROP_COLOR);
    ASSERT_NE(v, nullptr);
    const uint8_t green[4] = {0, 255, 0, 255};
    const uint16_t flags = v->flags;
    Edr_Style_initColour(v, PROP_COLOR, green);
    v->flags = flags;
    Edr_writeUnlock(doc);
    const int64_t before = passes();
    Edr_Doc_nodeAddRef(doc, p);
    Edr_WakeRequest r = {3, PROP_COLOR, p, 0};
    ASSERT_EQ(Edr_Doc_wakeManager(doc, &r), 0);
    auto colour = [&] {
        Edr_Doc_viewReadLock(doc);
        DisplayItem *i = itemOf(t, ITEM_KIND_TEXT);
        uint32_t c = i ? Layout_textItem(i)->text.colour : 0;
        Edr_Doc_viewReadUnlock(doc);
        return c;
    };
    ASSERT_TRUE(waitFor([&] { return colour() == word(0, 255, 0) && passes() >= 0; }));
    EXPECT_EQ(passes(), before);
}

} // namespace
