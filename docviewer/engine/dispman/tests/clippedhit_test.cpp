// A tap on an item drawn through a clip (a spreadsheet cell's text, a PDF page's clipped run) hits
// what the clip draws: text gives the character under the point, and only where the clip shows it.
#include "dispman_fixture.h"

#include "edr_selection.h"
#include "textitem.h"

namespace {

constexpr int32_t kItemsPerPixel = 1024;
const Matrix kItemsToView{64 * 65536, 0, 0, -64 * 65536, 0, 0};

// A wrapper as layout makes one for a clipped item: its box is the part that shows (absolute).
struct ClipWrap {
    DisplayItem head;
    DisplayItem *inner;
    Rect clip;
};
const DisplayItemOps kWrapOps = {nullptr, nullptr, nullptr};

DisplayItem *innerOf(const DisplayItem *item, Rect *shownIn)
{
    if (!item || item->ops != &kWrapOps)
        return nullptr;
    const ClipWrap *w = reinterpret_cast<const ClipWrap *>(item);
    *shownIn = w->clip;
    return w->inner;
}

DisplayItem *g_chain = nullptr;

int withItems(void *, Edr_Doc *, intptr_t, intptr_t, Dispman_ItemsFn fn, void *user)
{
    return fn(user, &g_chain, 1, &kItemsToView, 0);
}

class DispmanClippedHitTest : public DispmanTest {
protected:
    void install(bool unwrap)
    {
        Dispman_ViewOps o = layout.ops();
        o.withItems = withItems;
        o.innerItem = unwrap ? innerOf : nullptr;
        Dispman_setViewOps(ctx, &o);
    }
    void TearDown() override
    {
        g_chain = nullptr;
        DispmanTest::TearDown();
    }
    Point toScreen(double x, double y)
    {
        Matrix m;
        EXPECT_EQ(Dispman_getFrameTransform(display, &m), 0);
        Point s;
        Matrix_transformPoint(&s, (int32_t)(x * 65536), (int32_t)(y * 65536), &m);
        return Point{s.x >> 16, s.y >> 16};
    }
    std::u16string wordAt(double x, double y)
    {
        const Point s = toScreen(x, y);
        Edr_Doc_clearSelection(page->doc);
        EXPECT_EQ(Dispman_selectAtPoint(display, s.x, s.y, 0, 0, EDR_SELECT_WORD), 0);
        char16_t *text = nullptr;
        int32_t caret = -1;
        Edr_Doc_getSelectedText(page->doc, &text, &caret);
        std::u16string out = text ? text : u"";
        Pal_Mem_free(text);
        return out;
    }
};

} // namespace

TEST_F(DispmanClippedHitTest, TextInsideAClipGivesTheCharacterUnderThePoint)
{
    makeScreen();
    FakePage *p = makePage(200, 300);
    ASSERT_EQ(Dispman_createDisplay(ctx, &display, &screen, nullptr, 0xFF336699u, nullptr), 0);
    Edr_Doc *ddoc = nullptr;
    Edr_Node *group = nullptr;
    Dispman_getDisplayedNode(display, &ddoc, &group);
    ASSERT_EQ(Engine_insertFrame(ctx, ddoc, group, nullptr, p->doc, (void *)1, 0, 0x20000, 30 * 65536, 40 * 65536), 0);
    page = p;
    Edr_Node *para = addBox(p, 0, 0, 0, 0, 0);
    Edr_Node *text = addText(p, para, 0, 0, u"Hello world");

    // Eleven characters over 44 view pixels from x 10, without a font (four pixels each), at view
    // y 100 to 110; the clip shows x 10 to 46 of them ("Hello wor").
    TextItem words{};
    FontRun noFont{};
    words.head.ops = &DisplayItem_textOps;
    words.head.node = text;
    words.head.originX = 10 * kItemsPerPixel;
    words.head.originY = -110 * kItemsPerPixel;
    words.head.box = Rect{0, 0, 44 * kItemsPerPixel, 10 * kItemsPerPixel};
    words.chars = u"Hello world";
    words.count = 11;
    words.run = &noFont;
    ClipWrap wrap{};
    wrap.head.ops = &kWrapOps;
    wrap.head.node = text;
    wrap.inner = &words.head;
    wrap.clip = Rect{10 * kItemsPerPixel, -110 * kItemsPerPixel, 46 * kItemsPerPixel, -100 * kItemsPerPixel};
    wrap.head.box = wrap.clip;
    g_chain = &wrap.head;

    install(true);
    EXPECT_EQ(wordAt(10 + 4 * 7 + 1, 105), u"world");
    EXPECT_EQ(wordAt(10 + 1, 105), u"Hello "); /* a word takes its following space */
    // Past the clip the characters do not show: nothing is under the point.
    const Point hidden = toScreen(10 + 4 * 10 + 1, 105);
    EXPECT_EQ(Dispman_hitTest(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, display, hidden.x,
                              hidden.y, 0),
              nullptr);
    Edr_Doc_clearSelection(p->doc);
    Dispman_destroyDisplay(ctx, &display);
}
