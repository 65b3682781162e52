// The selection highlight on a slide's text box whose text overflows the box's height: the lines
// crossing the box's edge are drawn through a clip, and so are their highlight and the selected
// text drawn again over it.
#include "layout_fixture.h"

#include "edr_selection.h"
#include "edr_style.h"
#include "font.h"
#include "layout_install.h"
#include "layout_view.h"
#include "screen565.h"
#include "screenshot.h"

#include <QImage>

namespace {

class ClippedSelectionTest : public LayoutTest {
protected:
    void beforeInit() override
    {
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
    void SetUp() override
    {
        LayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_setFontOps(nullptr);
        Layout_installCoreServices();
        // Opaque blue: the highlight is told from text and page at every pixel.
        Config_setIntA(ctx, ctx->pal.config, nullptr, "Drovan_SelectionFillColour", 0x0000FFFF, 0);
        sectionStyle("width: 240px; margin: 0");
        // What makes the section a positioned page.
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, 137, 68);
        Edr_Node *n = nullptr;
        ASSERT_EQ(Edr_Obj_insertNewStyleChange(doc, section, EDR_POS_LAST_CHILD, &n, &v), 0);
        held.push_back(n);
    }
    void TearDown() override
    {
        Edr_Doc_clearSelection(doc);
        Render_destroyState(ctx);
        LayoutTest::TearDown();
    }
    void draw(TestScreen565 &s, const char *name)
    {
        const Matrix m{0x10000, 0, 0, 0x10000, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), TestScreen565::W, TestScreen565::H,
                              TestScreen565::W * 2, QImage::Format_RGB16),
                       name);
    }
    static bool blue(uint32_t c) { return (c & 0xFF) > 200 && (c >> 16 & 0xFF) < 80 && (c >> 8 & 0xFF) < 80; }
};

TEST_F(ClippedSelectionTest, HighlightOfTextOverflowingItsBoxStaysInsideTheBox)
{
    // A box 100 px wide and 30 px tall at (40, 100): of its many lines of 16 px text the second
    // crosses the box's bottom edge and is drawn through a clip; the rest below are dropped.
    Edr_StyleValue p;
    Edr_Style_clearHeader(&p);
    Edr_Style_initPair(&p, 74, EDR_STYLE_PAIR, Layout_fromPx(40), -Layout_fromPx(100));
    Edr_Node *at = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewStyleChange(doc, section, EDR_POS_LAST_CHILD, &at, &p), 0);
    held.push_back(at);
    Edr_Node *box = group(section, 37, "display: block; margin: 0; width: 100px; height: 30px");
    Edr_Node *para = group(box, 37, "display: block; margin: 0; font: 16px \"DejaVu Sans Mono\"; color: black");
    std::string words;
    for (int i = 0; i < 12; i++)
        words += i ? " word" : "word";
    Edr_Node *t = text(para, words);
    ASSERT_EQ(layout(), 0);
    bool clipped = false;
    for (DisplayItem *i : items(view(0)))
        clipped = clipped || Layout_clippedInner(i, nullptr) != nullptr;
    ASSERT_TRUE(clipped) << "a line crosses the box's edge";

    TestScreen565 plain;
    draw(plain, "layout_selection_clip_none");
    ASSERT_EQ(Edr_Doc_select(doc, t, 2, 2, EDR_SELECT_PARAGRAPH), 0);
    TestScreen565 s;
    draw(s, "layout_selection_clip");

    int inside = 0, leaked = 0;
    for (int y = 0; y < TestScreen565::H; y++)
        for (int x = 0; x < TestScreen565::W; x++) {
            if (x >= 39 && x <= 141 && y >= 99 && y <= 131)
                inside += blue(s.rgb(x, y));
            else if (s.rgb(x, y) != plain.rgb(x, y) && leaked++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the box";
        }
    EXPECT_GT(inside, 500) << "the selected lines inside the box are highlighted";
    EXPECT_EQ(leaked, 0);

    // Hidden as a visibility restyle hides them (the flag on the view's own items, the clip
    // items included): no highlight shows at all.
    for (DisplayItem *i : items(view(0)))
        if (i->node == t)
            i->flags |= DISPLAY_FLAG_HIDDEN;
    TestScreen565 hidden;
    draw(hidden, "layout_selection_clip_hidden");
    int blues = 0;
    for (int y = 0; y < TestScreen565::H; y++)
        for (int x = 0; x < TestScreen565::W; x++)
            blues += blue(hidden.rgb(x, y));
    EXPECT_EQ(blues, 0) << "hidden lines get no highlight";
}

} // namespace
