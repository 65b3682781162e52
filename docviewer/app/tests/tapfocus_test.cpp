// A tap on a form control of a shown page, as the program's document view passes it on: the very
// first tap gives the control the focus, draws the focus outline round it and does what a click on
// it does (a check box is checked); a second tap unchecks it again.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_screen_fixture.h"

#include "config.h"
#include "edr_doc.h"
#include "focus_highlight.h"
#include "tree_pixels.h"
#include "widget.h"

namespace {

// Colours nothing else on the page is drawn in: an opaque red focus outline, no fill.
const uint32_t kFocusBorder = 0xFF0000FF, kNoFill = 0xFFFFFF00; /* RGBA */
bool red(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 0x3f) < 12 && (p & 0x1f) < 6; }
bool drawn(uint16_t p) { return p != 0xffff && p != 0x001f; } /* neither the paper nor the blue block */

struct TapFocus : AppScreenTest {
    using Box = PixelBox;
    void SetUp() override
    {
        AppScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        // As the program does: pages keep inside the screen's document area.
        UiScreen_setViewport(app);
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_FocusBorderColour", (int32_t)kFocusBorder, 0);
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_FocusFillColour", (int32_t)kNoFill, 0);
    }
    // The box of the pixels that pass the test, the page's one-pixel border round the screen left out.
    Box boxOf(const std::function<bool(uint16_t)> &test, int y0 = 1, int y1 = -1) const
    {
        return pixelBoxIn(test, 1, std::max(y0, 1), app->screen->width - 1, y1 < 0 ? app->screen->height - 1 : y1);
    }
    // The box once it has stayed the same over several looks (the page may be laid out again).
    bool stillBox(const std::function<bool(uint16_t)> &test, const std::function<bool(const Box &)> &enough, Box *out)
    {
        return steadyPixelBox([&] { return boxOf(test); }, enough, out);
    }
    // A finger's press and release on the document view, as the window passes them on.
    void tap(int x, int y)
    {
        now += 1000;
        UiDocView_pointer(app->docView, 1, x, y, now, 0);
        now += 80;
        UiDocView_pointer(app->docView, 3, x, y, now, 0);
    }
    uint32_t now = 100000;
    // The bands of touching rows that show anything but the paper and the blue block.
    std::vector<std::pair<int, int>> bands() const
    {
        std::vector<std::pair<int, int>> out;
        for (int y = 1; y < app->screen->height - 1; y++)
            if (!boxOf(drawn, y, y + 1).empty()) {
                if (out.empty() || out.back().second != y - 1)
                    out.push_back({y, y});
                else
                    out.back().second = y;
            }
        return out;
    }
    // Whether the document's focused element is a check box that is checked (-1: no focused control).
    int focusedChecked()
    {
        Edr_Doc *doc = app->documents->doc;
        Edr_Node *e = nullptr;
        if (Focus_get(doc, &e, nullptr, nullptr) || !e)
            return -1;
        Widget *w = Widget_ofNode(e);
        int on = -1;
        if (w && Widget_isSelected(w, &on))
            on = -1;
        Edr_Obj_release(doc, e);
        return on;
    }
};

// The check box alone on the page, and under a line of text with a tall block below it (a page
// long enough to be laid out a part at a time).
struct BoxPage {
    const char *name, *html;
};
const BoxPage kBoxPages[] = {
    {"Alone", "<html><body style='margin:0;background:white'><p style='margin:20px 40px'><input type='checkbox' "
              "style='width:24px;height:24px'></p></body></html>"},
    {"UnderTextAboveABlock",
     "<html><body style='margin:0;font-size:20px;background:white'><p style='margin:10px 20px'>Options</p>"
     "<p style='margin:20px 40px'><input type='checkbox' style='width:24px;height:24px'></p>"
     "<div style='margin-top:60px;height:1200px;background:#0000ff'></div></body></html>"},
};

struct TapFocusOn : TapFocus, ::testing::WithParamInterface<BoxPage> {};

} // namespace

TEST_P(TapFocusOn, TheFirstTapOnACheckBoxFocusesAndChecksIt)
{
    ASSERT_NO_FATAL_FAILURE(show(file("box.html", GetParam().html)));
    // The check box is the last band of what the page draws above the block.
    Box all;
    ASSERT_TRUE(stillBox(drawn, [](const Box &b) { return b.count > 10; }, &all)) << "the page never showed";
    const std::vector<std::pair<int, int>> rows = bands();
    ASSERT_FALSE(rows.empty());
    const Box box = boxOf(drawn, rows.back().first, rows.back().second + 1);
    EXPECT_NEAR(box.x1 - box.x0, box.y1 - box.y0, 4) << "the last band is not the check box";
    saveFrame((std::string("tapfocus_before_") + GetParam().name).c_str());
    Edr_Doc *doc = app->documents->doc;
    ASSERT_EQ(Focus_hasFocus(doc), 0);
    EXPECT_TRUE(boxOf(red).empty()) << "an outline before any tap";

    const int x = (box.x0 + box.x1) / 2, y = (box.y0 + box.y1) / 2;
    tap(x, y);
    EXPECT_EQ(Focus_hasFocus(doc), 1) << "the first tap gave no focus";
    EXPECT_TRUE(runUntil([&] { return focusedChecked() == 1; })) << "the first tap did not check the box";
    Box outline;
    EXPECT_TRUE(stillBox(red, [](const Box &b) { return b.count > 20; }, &outline))
        << "the focus outline never reached the screen";
    saveFrame((std::string("tapfocus_after_") + GetParam().name).c_str());
    EXPECT_LE(outline.x0, box.x0);
    EXPECT_GE(outline.x1, box.x1);
    EXPECT_LE(outline.y0, box.y0);
    EXPECT_GE(outline.y1, box.y1);
    EXPECT_GT(outline.x0, box.x0 - 12);
    EXPECT_LT(outline.x1, box.x1 + 12);

    // A second tap keeps the focus and takes the check away.
    tap(x, y);
    EXPECT_EQ(Focus_hasFocus(doc), 1);
    EXPECT_TRUE(runUntil([&] { return focusedChecked() == 0; })) << "the second tap did not uncheck the box";
}

INSTANTIATE_TEST_SUITE_P(Pages, TapFocusOn, ::testing::ValuesIn(kBoxPages),
                         [](const ::testing::TestParamInfo<BoxPage> &i) { return std::string(i.param.name); });
