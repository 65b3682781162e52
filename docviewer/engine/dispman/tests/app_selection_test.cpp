// The selection's highlight on the screen: a page shown by the running display manager, a word
// selected at a point of the screen, and the highlight drawn over that word in the frame buffer
// once the selection changes (the redraws the selection asks for reach the screen), moved to
// another word, and taken away again when the selection is cleared.
#include <string>
#include <vector>

#include "config.h"
#include "edr_doc.h"
#include "edr_selection.h"
#include "layout_view.h"

#include "app_screen_fixture.h"
#include "tree_pixels.h"

namespace {

// The highlight in opaque blue: nothing else on the page is that colour.
const uint32_t kHighlight = 0x0000FFFF; /* red, green, blue, alpha */
bool highlighted(uint16_t p) { return (p & 0x1f) > 24 && (p >> 11) < 6 && ((p >> 5) & 0x3f) < 12; }
bool ink(uint16_t p) { return (p >> 11) < 8 && ((p >> 5) & 0x3f) < 16 && (p & 0x1f) < 8; }

// The selection's highlight as the program's own page drawing puts it on the screen.
struct SelectionOnScreen : AppScreenTest {
    // The box of the screen's pixels that pass the test (x0, y0, x1, y1; x1 < x0 when none).
    std::vector<int> boxOf(const std::function<bool(uint16_t)> &test, int *count = nullptr) const
    {
        std::vector<int> b = {app->screen->width, app->screen->height, -1, -1};
        int n = 0;
        for (int y = 0; y < app->screen->height; y++)
            for (int x = 0; x < app->screen->width; x++)
                if (test(frameAt(x, y))) {
                    n++;
                    b[0] = std::min(b[0], x);
                    b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x);
                    b[3] = std::max(b[3], y);
                }
        if (count)
            *count = n;
        return b;
    }
    // Shows a page of two large words in the highlight's fill colour setting and answers the box
    // of their ink. The page may be drawn in parts and laid out again once its font is in: the
    // words' box is taken once it has stayed the same over several looks.
    void showWords(const char *name, const char *text, std::vector<int> *words)
    {
        Config_setIntA(engine, engine->pal.config, nullptr, "Drovan_SelectionFillColour", (int32_t)kHighlight, 0);
        ASSERT_NO_FATAL_FAILURE(show(file(name, std::string("<html><body style='margin:20px;font:28px sans-serif;"
                                                            "color:black;background:white'><p>") +
                                                    text + "</p></body></html>")));
        std::vector<int> last;
        int same = 0;
        ASSERT_TRUE(runUntil([&] {
            *words = boxOf(ink);
            same = *words == last ? same + 1 : 0;
            last = *words;
            return (*words)[2] > (*words)[0] + 60 && (*words)[3] > (*words)[1] + 10 && same >= 10;
        })) << "the text never showed";
    }
    void save(const char *name) const
    {
        TreePixels px(app->screen->width, app->screen->height);
        px.pixels.assign(app->screen->frame, app->screen->frame + px.pixels.size());
        px.save(name);
    }
};

} // namespace

TEST_F(SelectionOnScreen, ASelectedWordIsHighlightedOnTheScreenAndClearedAgain)
{
    // The two words in ink on the screen, none of it highlighted yet.
    std::vector<int> words;
    ASSERT_NO_FATAL_FAILURE(showWords("words.html", "Wide words", &words));
    int blue = 0;
    boxOf(highlighted, &blue);
    EXPECT_EQ(blue, 0);

    // The first word selected at a point inside it: the highlight shows over it alone.
    const int wordY = (words[1] + words[3]) / 2, firstX = words[0] + 8;
    ASSERT_EQ(Dispman_selectAtPoint(display(), firstX, wordY, 0, 0, EDR_SELECT_WORD), 0);
    // The highlight may reach the screen a band at a time: its box is taken once it is still.
    std::vector<int> lit, last;
    int same = 0;
    ASSERT_TRUE(runUntil([&] {
        int n = 0;
        lit = boxOf(highlighted, &n);
        same = lit == last ? same + 1 : 0;
        last = lit;
        return n > 200 && same >= 10;
    })) << "the highlight never reached the screen";
    save("selection_word");
    EXPECT_LE(lit[0], words[0] + 2) << "the highlight starts right of the word";
    EXPECT_LT(lit[2], words[2] - 20) << "the second word is highlighted too";
    EXPECT_LE(lit[1], wordY);
    EXPECT_GE(lit[3], wordY);
    EXPECT_GT(lit[1], words[1] - 30) << "the highlight stands far above the line";
    EXPECT_LT(lit[3], words[3] + 30) << "the highlight stands far below the line";

    // The second word instead: the first one's highlight goes, the second's shows.
    const int secondX = words[2] - 8;
    ASSERT_EQ(Dispman_selectAtPoint(display(), secondX, wordY, 0, 0, EDR_SELECT_WORD), 0);
    ASSERT_TRUE(runUntil([&] {
        lit = boxOf(highlighted);
        return lit[0] > firstX && lit[2] >= secondX;
    })) << "the highlight did not move to the second word";

    // Cleared: no highlight left on the screen.
    Edr_Doc_clearSelection(app->documents->doc);
    ASSERT_TRUE(runUntil([&] {
        int n = 0;
        boxOf(highlighted, &n);
        return n == 0;
    })) << "the highlight stayed after the selection was cleared";
    save("selection_cleared");
}

// A document whose selection hook says its selection is not shown draws no highlight: the word
// selected while the hook says shown is highlighted, a full redraw with the hook saying hidden
// shows the word without it, and it comes back once the hook is taken away.
TEST_F(SelectionOnScreen, TheSelectionHookHidesTheHighlightWhenTheDocumentIsDrawn)
{
    std::vector<int> words;
    ASSERT_NO_FATAL_FAILURE(showWords("hook.html", "Hidden words", &words));
    static std::atomic<int> shown, asked;
    shown = 1;
    asked = 0;
    auto hook = [](Edr_Doc *, Edr_Doc *, int *out) {
        asked++;
        *out = shown.load();
        return 0;
    };
    Edr_Doc *doc = app->documents->doc;
    ASSERT_EQ(Edr_Doc_setSelectionHook(doc, +hook), 0);
    const int wordY = (words[1] + words[3]) / 2;
    ASSERT_EQ(Dispman_selectAtPoint(display(), words[0] + 8, wordY, 0, 0, EDR_SELECT_WORD), 0);
    auto litPixels = [&] {
        int n = 0;
        boxOf(highlighted, &n);
        return n;
    };
    ASSERT_TRUE(runUntil([&] { return litPixels() > 200; })) << "the highlight never reached the screen";
    EXPECT_GT(asked.load(), 0) << "the drawing never asked the hook";

    // Hidden: the next drawing of the page asks the hook and leaves the highlight out.
    shown = 0;
    const int askedBefore = asked.load();
    ASSERT_EQ(Dispman_refreshDisplay(engine, display(), 1), 0);
    EXPECT_GT(asked.load(), askedBefore);
    EXPECT_TRUE(runUntil([&] { return litPixels() == 0; })) << "a hidden selection was drawn";
    save("selection_hidden");
    EXPECT_GT(boxOf(ink)[2], words[0]) << "the words themselves are still drawn";
    Edr_Selection *s = nullptr;
    ASSERT_EQ(Edr_Doc_getSelection(doc, &s), 0);
    EXPECT_NE(s, nullptr) << "hiding the highlight keeps the selection";
    Edr_Selection_destroy(doc, s);

    // Without the hook the selection shows again.
    ASSERT_EQ(Edr_Doc_setSelectionHook(doc, nullptr), 0);
    ASSERT_EQ(Dispman_refreshDisplay(engine, display(), 1), 0);
    EXPECT_TRUE(runUntil([&] { return litPixels() > 200; })) << "the highlight did not come back";
    Edr_Doc_clearSelection(doc);
}
