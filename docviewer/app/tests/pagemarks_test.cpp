// What the program's own page drawing puts over a page's items: the focus highlight of a link
// given the focus at a point of the screen, as a tap gives it, and the highlight of a selected
// word. The display manager draws through the program's view glue here (never layout's own
// view drawing), so these pixels are the ones the real window shows.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_screen_fixture.h"

#include <cstdio>
#include <cstring>

#include "config.h"
#include "dispman_internal.h"
#include "edr_doc.h"
#include "edr_selection.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "tree_pixels.h"
#include "ustring.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"

#include <QTemporaryDir>

namespace {

// Colours nothing else on the pages is drawn in: an opaque red focus outline and a blue
// selection fill.
const uint32_t kFocusBorder = 0xFF0000FF, kNoFill = 0xFFFFFF00, kSelection = 0x0000FFFF; /* RGBA */
bool red(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 0x3f) < 12 && (p & 0x1f) < 6; }
bool blue(uint16_t p) { return (p & 0x1f) > 24 && (p >> 11) < 6 && ((p >> 5) & 0x3f) < 12; }
bool ink(uint16_t p) { return (p >> 11) < 8 && ((p >> 5) & 0x3f) < 16 && (p & 0x1f) < 8; }

struct PageMarks : AppScreenTest {
    using Box = PixelBox;
    void SetUp() override
    {
        AppScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_FocusBorderColour", (int32_t)kFocusBorder, 0);
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_FocusFillColour", (int32_t)kNoFill, 0);
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_SelectionFillColour", (int32_t)kSelection, 0);
    }
    // The box of the screen's pixels that pass the test, within [y0, y1) when given.
    Box boxOf(const std::function<bool(uint16_t)> &test, int y0 = 0, int y1 = -1) const
    {
        return pixelBoxIn(test, 0, y0, -1, y1);
    }
    bool stillBox(const std::function<bool(uint16_t)> &test, const std::function<bool(const Box &)> &enough, Box *out)
    {
        return steadyPixelBox([&] { return boxOf(test); }, enough, out);
    }
};

} // namespace

// A link tapped: the focus outline stands around the link's words, close to them, and nowhere
// else; the plain text above and the second link below stay as they were.
TEST_F(PageMarks, ALinkFocusedAtAPointShowsTheHighlightAroundIt)
{
    ASSERT_NO_FATAL_FAILURE(show(file("links.html", "<html><body style='margin:20px;font:24px sans-serif;color:black;"
                                                    "background:white'><p>Plain words</p>"
                                                    "<p><a href='a.html' style='color:black;text-decoration:none'>"
                                                    "First</a></p><p><a href='b.html' style='color:black;"
                                                    "text-decoration:none'>Second</a></p></body></html>")));
    // Three lines of ink, one under the other: the link is the middle one.
    Box all;
    ASSERT_TRUE(stillBox(ink, [](const Box &b) { return b.y1 > b.y0 + 60; }, &all)) << "the page never showed";
    EXPECT_TRUE(boxOf(red).empty()) << "an outline before any focus";
    std::vector<int> rows; /* the first and last row of each line of ink */
    for (int y = all.y0; y <= all.y1 + 1; y++) {
        const bool inked = !boxOf(ink, y, y + 1).empty();
        if (inked && rows.size() % 2 == 0)
            rows.push_back(y);
        else if (!inked && rows.size() % 2 == 1)
            rows.push_back(y - 1);
    }
    ASSERT_EQ(rows.size(), 6u) << "not three lines of text";
    const Box link = boxOf(ink, rows[2], rows[3] + 1);

    Edr_Doc *doc = app->documents->doc;
    ASSERT_EQ(Dispman_focusAtPoint(display(), doc, (link.x0 + link.x1) / 2, (link.y0 + link.y1) / 2, 0, 0), 0);
    EXPECT_EQ(Focus_hasFocus(doc), 1);
    Box outline;
    ASSERT_TRUE(stillBox(red, [](const Box &b) { return b.count > 40; }, &outline))
        << "the focus outline never reached the screen";
    saveFrame("pagemarks_focus");
    // Around the link, hugging it.
    EXPECT_LE(outline.x0, link.x0);
    EXPECT_GE(outline.x1, link.x1);
    EXPECT_LE(outline.y0, link.y0);
    EXPECT_GE(outline.y1, link.y1);
    EXPECT_GT(outline.x0, link.x0 - 12);
    EXPECT_LT(outline.x1, link.x1 + 12);
    EXPECT_GT(outline.y0, rows[1]) << "the outline reaches the line above";
    EXPECT_LT(outline.y1, rows[4]) << "the outline reaches the second link";
    // An outline, not a filled box: the link's middle keeps its own pixels.
    EXPECT_LT(outline.count, (outline.x1 - outline.x0) * (outline.y1 - outline.y0) / 2);
    EXPECT_FALSE(boxOf(ink, rows[2], rows[3] + 1).empty()) << "the link's words are hidden";

    // Taken away again once the focus goes.
    ASSERT_EQ(Focus_clear(doc), 0);
    EXPECT_TRUE(runUntil([&] { return boxOf(red).empty(); })) << "the outline stayed after the focus went";
}

// A word selected at a point: the selection's colour covers that word and not the next one, and
// the word is drawn again over it.
TEST_F(PageMarks, ASelectedWordShowsTheSelectionColourOverIt)
{
    ASSERT_NO_FATAL_FAILURE(show(file("words.html", "<html><body style='margin:20px;font:28px sans-serif;"
                                                    "color:black;background:white'><p>Wide words</p></body></html>")));
    Box words;
    ASSERT_TRUE(stillBox(ink, [](const Box &b) { return b.x1 > b.x0 + 60 && b.y1 > b.y0 + 10; }, &words))
        << "the text never showed";
    EXPECT_TRUE(boxOf(blue).empty());
    const int wordY = (words.y0 + words.y1) / 2;
    ASSERT_EQ(Dispman_selectAtPoint(display(), words.x0 + 8, wordY, 0, 0, EDR_SELECT_WORD), 0);
    Box lit;
    ASSERT_TRUE(stillBox(blue, [](const Box &b) { return b.count > 200; }, &lit))
        << "the selection never reached the screen";
    saveFrame("pagemarks_selection");
    EXPECT_LE(lit.x0, words.x0 + 2) << "the highlight starts right of the word";
    EXPECT_LT(lit.x1, words.x1 - 20) << "the second word is highlighted too";
    EXPECT_LE(lit.y0, wordY);
    EXPECT_GE(lit.y1, wordY);
    EXPECT_GT(lit.y0, words.y0 - 30);
    EXPECT_LT(lit.y1, words.y1 + 30);
    const Box over = boxOf(ink, lit.y0, lit.y1 + 1);
    EXPECT_LT(over.x0, lit.x1) << "the selected word is not drawn over its highlight";
    Edr_Doc_clearSelection(app->documents->doc);
    EXPECT_TRUE(runUntil([&] { return boxOf(blue).empty(); })) << "the highlight stayed after clearing";
}
