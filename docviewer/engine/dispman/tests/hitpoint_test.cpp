// What the application asks of a screen point besides the node: a selection made there, the
// focus given there, a click on the focused node, and the address of a picture.
#include "dispman_fixture.h"

#include "edr_events.h"
#include "edr_focus.h"
#include "edr_selection.h"
#include "edr_url.h"
#include "image.h"
#include "urlservices.h"

class DispmanPointTest : public DispmanTest {
protected:
    // Screen point of character i of a text laid out at (x0, y0) of the page shown from (20, 10);
    // right: in the character's right half.
    static int32_t charX(int x0, int i, bool right) { return x0 + 2 * i + (right ? 1 : 0) + 20; }
    std::u16string selected(Edr_Doc *doc, int32_t *caret = nullptr)
    {
        char16_t *t = nullptr;
        int32_t c = -1;
        EXPECT_EQ(Edr_Doc_getSelectedText(doc, &t, &c), 0);
        std::u16string s = t ? std::u16string(t) : u"<none>";
        Pal_Mem_free(t);
        if (caret)
            *caret = c;
        return s;
    }
};

TEST_F(DispmanPointTest, SelectionAtAPointTakesTheUnitAroundTheCharacter)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *para = addBox(p, 0, 0, 0, 0, 0); /* a paragraph group, never hit itself */
    Edr_Node *text = addText(p, para, 10, 50, u"Hello world. Next one");
    showPage(p, 20, 10);
    const int32_t y = 55 + 10;
    struct Case {
        int index;
        bool right;
        int unit;
        const char16_t *text;
    } cases[] = {
        {1, false, EDR_SELECT_WORD, u"Hello "},
        {7, true, EDR_SELECT_WORD, u"world"},
        {6, false, EDR_SELECT_CHARACTER, u"w"},
        {15, false, EDR_SELECT_SENTENCE, u"Next one"},
        {2, true, EDR_SELECT_PARAGRAPH, u"Hello world. Next one"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Dispman_selectAtPoint(display, charX(10, c.index, c.right), y, 0, 0, c.unit), 0) << c.index;
        EXPECT_EQ(selected(p->doc), c.text) << c.index;
    }
    // A caret lands before the character under the point, or after it from its middle on.
    for (bool right : {false, true}) {
        ASSERT_EQ(Dispman_selectAtPoint(display, charX(10, 3, right), y, 0, 0, EDR_SELECT_CARET), 0);
        Edr_Selection *s = nullptr;
        ASSERT_EQ(Edr_Doc_getSelection(p->doc, &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->start, right ? 4 : 3);
        EXPECT_EQ(s->end, s->start);
        EXPECT_EQ(s->caret, s->start);
        EXPECT_EQ(s->anchor, text);
        Edr_Selection_destroy(p->doc, s);
    }
    // Units past the last do nothing; empty space has nothing to select.
    ASSERT_EQ(Dispman_selectAtPoint(display, charX(10, 1, false), y, 0, 0, EDR_SELECT_WORD), 0);
    EXPECT_EQ(Dispman_selectAtPoint(display, charX(10, 7, false), y, 0, 0, 9), 0);
    EXPECT_EQ(selected(p->doc), u"Hello ");
    EXPECT_EQ(Dispman_selectAtPoint(display, 150, 250, 0, 0, EDR_SELECT_WORD), DISPMAN_NOTHING_HERE);
    EXPECT_EQ(Dispman_selectAtPoint(display, 235, 315, 0, 0, EDR_SELECT_WORD), DISPMAN_NOTHING_HERE);
    EXPECT_EQ(selected(p->doc), u"Hello ");
    Edr_Doc_clearSelection(p->doc);
}

TEST_F(DispmanPointTest, FocusAtAPointAndClickingTheFocusedNode)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *link = addBox(p, 10, 10, 50, 30, 0xFFFF0000u);
    Edr_Node *other = addBox(p, 60, 100, 120, 140, 0xFF0000FFu);
    showPage(p, 20, 10);

    // A click on a node without the focus is not passed on.
    Edr_NodeEvent click;
    memset(&click, 0, sizeof click);
    click.kind = EDR_EVENT_POINTER;
    click.type = EDR_DOM_CLICK;
    EXPECT_EQ(Dispman_clickAtPoint(display, 35, 25, &click, 0), 0);
    EXPECT_EQ(click.payload[2], 0);

    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, 0, EDR_FOCUS_NORMAL), 0);
    ASSERT_NE(layout.focusOf(p->doc), nullptr);
    EXPECT_EQ(layout.focusOf(p->doc)->node, link);
    EXPECT_EQ(layout.focusOf(p->doc)->state, EDR_FOCUS_NORMAL);
    EXPECT_EQ(layout.focusOf(p->doc)->view1, 0); /* option bit 0 clear: no view */

    EXPECT_EQ(Dispman_clickAtPoint(display, 100, 130, &click, 0), 0); /* the other box */
    EXPECT_EQ(Dispman_clickAtPoint(display, 36, 27, &click, 0), 1);
    EXPECT_EQ(click.payload[0], (36 - 20) * 65536);
    EXPECT_EQ(click.payload[1], (27 - 10) * 65536);
    EXPECT_EQ(click.payload[2], 36);
    EXPECT_EQ(click.payload[3], 27);

    // With option bit 0 the view goes with the focus; the active state is passed as given.
    ctx->optionFlags |= 1;
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 100, 130, 0, EDR_FOCUS_ACTIVE), 0);
    ASSERT_NE(layout.focusOf(p->doc), nullptr);
    EXPECT_EQ(layout.focusOf(p->doc)->node, other);
    EXPECT_EQ(layout.focusOf(p->doc)->state, EDR_FOCUS_ACTIVE);
    EXPECT_EQ(layout.focusOf(p->doc)->view1, 1);
    ctx->optionFlags &= ~1u;

    // Empty page and a point outside every frame clear the focus and give none.
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 25, 15, 0, EDR_FOCUS_NORMAL), 0);
    EXPECT_EQ(layout.focusOf(p->doc), nullptr);
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, 0, EDR_FOCUS_NORMAL), 0);
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 235, 315, 0, EDR_FOCUS_NORMAL), 0);
    EXPECT_EQ(layout.focusOf(p->doc), nullptr);
    EXPECT_EQ(Dispman_clickAtPoint(display, 35, 25, &click, 0), 0);
}

// The pictures library reads web addresses: the page's addresses are web ones from the engine's
// start until it is gone.
class DispmanResourceTest : public DispmanPointTest {
protected:
    void SetUp() override
    {
        DispmanPointTest::SetUp();
        Web_installUrlServices();
    }
    void installModules(Engine_Context *c) override { ASSERT_EQ(Image_installEngineModules(c), 0); }
    void TearDown() override
    {
        DispmanPointTest::TearDown();
        Web_removeUrlServices();
    }
};

TEST_F(DispmanResourceTest, ResourceAddressOnlyForAPictureThatKeepsItsOwn)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *root = p->boxes[0].node;
    Url *url = Edr_Url_fromAscii("http://example.invalid/pictures/cat.png");
    ASSERT_NE(url, nullptr);
    const int32_t params[5] = {};
    Edr_Node *withPicture = nullptr, *loading = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewResource(p->doc, root, EDR_POS_LAST_CHILD, &withPicture, url, params, 0), 0);
    ASSERT_EQ(Edr_Obj_insertNewResource(p->doc, root, EDR_POS_LAST_CHILD, &loading, url, params, 0), 0);
    p->boxes.push_back({Rect{10 << 16, 10 << 16, 50 << 16, 30 << 16}, 0xFFFF0000u, withPicture});
    p->boxes.push_back({Rect{60 << 16, 10 << 16, 90 << 16, 30 << 16}, 0xFF00FF00u, loading});
    Edr_Node *group = addBox(p, 100, 10, 140, 30, 0xFF0000FFu);
    (void)group;
    Image *image = nullptr;
    ASSERT_EQ(Image_createFromUrl(ctx, url, 96, nullptr, nullptr, 0, 0, 0, &image), 0);
    ASSERT_NE(image, nullptr);
    Edr_writeLockUninterruptible(p->doc);
    withPicture->u.resource.image = image;
    Edr_writeUnlock(p->doc);
    showPage(p, 20, 10);

    Url *got = nullptr;
    EXPECT_EQ(Dispman_getResourceUrlAtPoint(display, 35, 25, &got), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(Edr_Url_equal(got, url));
    Edr_Url_destroy(got);
    for (int32_t x : {95, 135, 225}) { /* no picture yet, a plain group, no node */
        got = url;
        EXPECT_EQ(Dispman_getResourceUrlAtPoint(display, x, 25, &got), 0) << x;
        EXPECT_EQ(got, nullptr) << x;
    }
    Edr_writeLockUninterruptible(p->doc);
    withPicture->u.resource.image = nullptr;
    Edr_writeUnlock(p->doc);
    Image_release(image);
    Edr_Url_destroy(url);
}

// The engine's frame requests move the first display's frame; other nodes answer their type.
TEST_F(DispmanPointTest, EngineFrameRequestsGoToTheFirstDisplay)
{
    makeScreen();
    FakePage *p = makePage(600, 900);
    Edr_Node *box = addBox(p, 10, 10, 50, 30, 0xFFFF0000u);
    showPage(p);
    ASSERT_TRUE(waitIdle());
    auto pan = [&] {
        Dispman_Frame f{};
        Dispman_findFrame(display, &f);
        return std::make_pair(f.panX, f.panY);
    };
    const auto start = pan();
    EXPECT_EQ(Engine_requestFramePanBy(ctx, p->doc, box, 5 << 16, 5 << 16, 0), EDR_NODE_GROUP);
    EXPECT_EQ(Engine_requestFrameZoom(ctx, p->doc, box, 0x20000, 0, 0, 0), EDR_NODE_GROUP);
    Engine_requestFramePanTo(ctx, p->doc, box, 7 << 16, 7 << 16, 3);
    EXPECT_EQ(Engine_requestFramePanBy(ctx, p->doc, nullptr, 5 << 16, 5 << 16, 0), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pan(), start);

    EXPECT_EQ(Engine_requestFramePanBy(ctx, p->doc, frame, 0, -(40 << 16), 2), 0);
    EXPECT_EQ(Engine_requestFramePanBy(ctx, p->doc, frame, 0, 0, 3), 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(pan(), start);
    Engine_requestFramePanTo(ctx, p->doc, frame, start.first, start.second, 3);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pan(), start);
    EXPECT_EQ(Engine_requestFrameZoom(ctx, p->doc, frame, 0x20000, 0, 0, 0), 0);
    ASSERT_TRUE(waitIdle());
    Dispman_Frame f{};
    Dispman_findFrame(display, &f);
    EXPECT_EQ(f.scale, 0x20000);

    // The engine's names for what the display shows and for its end.
    Edr_Doc *shownDoc = nullptr, *ownDoc = nullptr;
    Edr_Node *shownGroup = nullptr, *ownGroup = nullptr;
    EXPECT_EQ(Engine_getDisplayedNode(display, &shownDoc, &shownGroup), 0);
    Dispman_getDisplayedNode(display, &ownDoc, &ownGroup);
    EXPECT_EQ(shownDoc, ownDoc);
    EXPECT_EQ(shownGroup, ownGroup);
    EXPECT_NE(Engine_getDisplayedNode(nullptr, &shownDoc, &shownGroup), 0);
    Engine_destroyDisplay(ctx, &display);
    EXPECT_EQ(display, nullptr);
}

// With bit 0 the hit gives the node that takes the focus: a link around the box; none when no
// ancestor takes it. The texts at a point come from the link and the nearest tool tip.
TEST_F(DispmanPointTest, HitCanGiveTheFocusTarget)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    Edr_Node *plain = addBox(p, 60, 100, 120, 140, 0xFF0000FFu);
    Edr_Node *link = addBox(p, 0, 0, 0, 0, 0);
    Url *url = Edr_Url_fromAscii("file:///target.html");
    ASSERT_EQ(Edr_Obj_setLink(p->doc, link, url), 0);
    Edr_Url_destroy(url);
    Edr_Node *inner = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(p->doc, link, EDR_POS_LAST_CHILD, 2, &inner), 0);
    p->boxes.push_back({Rect{10 << 16, 10 << 16, 50 << 16, 30 << 16}, 0xFFFF0000u, inner});
    showPage(p, 20, 10);
    Edr_Node *node = nullptr;
    Edr_Doc *doc = nullptr;
    Dispman_hitTest(&node, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, 35, 25, 0);
    EXPECT_EQ(node, inner);
    if (node)
        Edr_Obj_release(doc, node);
    node = nullptr;
    Dispman_hitTest(&node, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, 35, 25,
                    DISPMAN_HIT_FOCUS_TARGET);
    EXPECT_EQ(node, link);
    if (node)
        Edr_Obj_release(doc, node);
    node = plain; /* cleared when nothing takes the focus */
    EXPECT_EQ(Dispman_hitTest(&node, &doc, nullptr, nullptr, nullptr, nullptr, nullptr, display, 100, 130,
                              DISPMAN_HIT_FOCUS_TARGET),
              nullptr);
    EXPECT_EQ(node, nullptr);
    // A focus given with bit 0 goes to the link too.
    ASSERT_EQ(Dispman_focusAtPoint(display, p->doc, 35, 25, DISPMAN_HIT_FOCUS_TARGET, EDR_FOCUS_NORMAL), 0);
    ASSERT_NE(layout.focusOf(p->doc), nullptr);
    EXPECT_EQ(layout.focusOf(p->doc)->node, link);

    // The texts at a point: the link's address and the nearest tool tip.
    ASSERT_EQ(Edr_Obj_setAttribute(p->doc, link, 143, u"Go there"), 0);
    char16_t *text = nullptr;
    ASSERT_EQ(Dispman_getTextAtPoint(1, &text, display, 35, 25), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Go there");
    Pal_Mem_free(text);
    ASSERT_EQ(Dispman_getTextAtPoint(0, &text, display, 35, 25), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"file:///target.html");
    Pal_Mem_free(text);
    for (int mode : {0, 1}) {
        ASSERT_EQ(Dispman_getTextAtPoint(mode, &text, display, 100, 130), 0);
        EXPECT_EQ(text, nullptr) << mode;
    }
}
