// The page strip's variants: a column, the row with the scroll bar along its bottom and the end
// buttons beside it, dragging over the settled current page (the view follows), dragging over the
// others (their page number shows), and a swipe from beside the thumbnails turning a page.
#include "app_internal.h"
#include "paged_doc_hooks.h"
#include "ui/ui_pagestrip.h"
#include "ui/ui_scrollbar.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "tree_pixels.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Doc : PagedDocHooks<Doc> {
    static Doc *current;
    int32_t count = 6, page = 0;
    int32_t rect[4] = {0, 0, 240, 320};
    std::vector<int32_t> asked;
    std::vector<std::vector<int32_t>> pans;
    static int thumbnail(AppContext *, int32_t page, int32_t, int32_t maxH, uint16_t **px, int32_t *w, int32_t *h)
    {
        *h = maxH;
        *w = maxH * 3 / 4;
        *px = (uint16_t *)Pal_Mem_malloc(sizeof(uint16_t) * (size_t)(*w * *h));
        static const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff};
        for (int i = 0; i < *w * *h; i++)
            (*px)[i] = Ui_rgb565(colours[page % 6]);
        return 0;
    }
    static int pan(AppContext *, int32_t dx, int32_t dy, int moving)
    {
        current->pans.push_back({dx, dy, moving});
        return 1;
    }
};
Doc *Doc::current = nullptr;

int measure(const char16_t *t, int size, int *w, int *h)
{
    *w = 6 * (int)Ustring_strlen(t);
    *h = size;
    return 1;
}
const App_HostServices kHost = {nullptr, nullptr, measure, nullptr};

struct Strip {
    AppContext app{};
    Doc doc;
    UiWidget *root = nullptr;
    UiPageStrip *s = nullptr;
    TreePixels screen{240, 320};
    Strip(int orientation, uint32_t flags, int x, int y, int w, int h)
    {
        Doc::current = &doc;
        App_setHostServices(&kHost);
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        root = UiWidget_create(app.uiTree, nullptr, 0, 0, 240, 320, 0);
        UiPageStripOps ops{Doc::pageCount, Doc::currentPage, Doc::goTo, Doc::thumbnail, Doc::pageRect, Doc::pan};
        EXPECT_EQ(UiPageStrip_createWith(&app, root, orientation, flags, x, y, w, h, 240, 320, &ops, &s), 0);
    }
    ~Strip()
    {
        UiPageStrip_destroy(s);
        UiTree_destroy(app.uiTree);
        App_setHostServices(nullptr);
    }
    void settle()
    {
        for (int i = 0; i < 40; i++)
            UiPageStrip_tick(s, 40);
    }
    void paint(const char *name)
    {
        screen.draw(app.uiTree);
        screen.save(name);
    }
    uint16_t at(int x, int y) const { return screen.at(x, y); }
};

} // namespace

// A column down the right edge: the current page in the middle of its length, the next below it,
// the end buttons at its top and bottom.
TEST(PageStripVariants, AColumnPlacesThePagesDownwards)
{
    Strip t(UI_STRIP_VERTICAL, UI_STRIP_END_BUTTONS, 184, 0, 56, 320);
    t.doc.page = 2;
    t.doc.rect[3] = 3200; /* the box of the part on the screen covers only the thumbnail's top */
    UiPageStrip *s = t.s;
    EXPECT_EQ(s->large, 48);
    t.settle();
    int centre = 0;
    int32_t scale = 0;
    UiPageStrip_place(s, 2, &centre, &scale);
    EXPECT_EQ(centre, 160) << "the middle of the column's length";
    UiPageStrip_place(s, 3, &centre, &scale);
    EXPECT_EQ(centre, 160 + 24 + 14 + 4);
    EXPECT_EQ(UiPageStrip_pageAt(s, 28, 160), 2);
    EXPECT_EQ(UiPageStrip_pageAt(s, 28, 160 + 42), 3);
    EXPECT_EQ(UiPageStrip_pageAt(s, 28, 5), -2);
    EXPECT_EQ(UiPageStrip_pageAt(s, 28, 315), -3);
    t.paint("strip-column");
    EXPECT_EQ(t.at(184 + 28, 160), Ui_rgb565(0x0000ff)) << "page 3 across the column's middle";
    EXPECT_EQ(t.at(184 + 28, 160 + 42), Ui_rgb565(0xffff00)) << "page 4 below it";
    // The last-page button at the bottom goes to the last page.
    UiPageStrip_pointer(s, 1, 28, 315);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 28, 315), 1);
    EXPECT_EQ(t.doc.page, 5);
}

// The row of the document controls: the scroll bar along its bottom between the end buttons,
// the thumbnails over the whole length above them. Dragging the bar's thumb goes through the
// pages and its release settles the view.
TEST(PageStripVariants, ScrollBarRowWithTheEndButtonsBesideIt)
{
    Strip t(0, UI_STRIP_SCROLL_BAR | UI_STRIP_BUTTONS_BY_BAR, 38, 264, 164, 56);
    UiPageStrip *s = t.s;
    EXPECT_EQ(s->large, 56 - UI_STRIP_BAR_ROW - 2 * UI_STRIP_GAP);
    t.settle();
    ASSERT_NE(s->bar, nullptr);
    EXPECT_EQ(s->bar->maximum, 6 << 16);
    EXPECT_EQ(s->bar->page, 0x10000);
    EXPECT_FALSE(s->bar->vertical);
    const int row = 56 - UI_STRIP_BAR_ROW / 2; /* the bar's row, relative to the strip */
    EXPECT_EQ(UiPageStrip_pageAt(s, 5, row), -2) << "the first-page button beside the bar";
    EXPECT_EQ(UiPageStrip_pageAt(s, 160, row), -3);
    EXPECT_EQ(UiPageStrip_pageAt(s, 82, 20), 0) << "the current page over the middle of the whole length";
    t.paint("strip-bar-row");
    // The thumb, at the start of the track, pressed and dragged to the end: the last page.
    UiPageStrip_pointer(s, 1, 24 + 3, row);
    EXPECT_TRUE(s->barDragging);
    UiPageStrip_pointer(s, 2, 163, row);
    EXPECT_EQ(t.doc.page, 5);
    UiPageStrip_pointer(s, 3, 163, row);
    EXPECT_FALSE(s->barDragging);
    ASSERT_FALSE(t.doc.pans.empty());
    EXPECT_EQ(t.doc.pans.back(), (std::vector<int32_t>{0, 0, 0})) << "the release settles the view";
    // The bar follows the strip as it slides; a new page count makes it anew.
    t.settle();
    EXPECT_EQ(UiScrollBar_getPosition(s->bar), 5 << 16);
    t.doc.count = 9;
    UiPageStrip_tick(s, 40);
    EXPECT_EQ(s->bar->maximum, 9 << 16);
    // The end buttons beside the bar.
    UiPageStrip_pointer(s, 1, 5, row);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 5, row), 1);
    EXPECT_EQ(t.doc.page, 0);
}

// Over the settled current page the view follows the finger (the page's point under it comes to
// the display's middle) and the release settles it; over another page its number shows, and the
// release there goes to it; a swipe from beside the thumbnails turns one page.
TEST(PageStripVariants, DraggingPansOrShowsPageNumbersAndSwipesTurn)
{
    Strip t(0, UI_STRIP_END_BUTTONS, 0, 264, 240, 56);
    UiPageStrip *s = t.s;
    t.doc.rect[0] = 0;
    t.doc.rect[1] = -320; /* the page's second half on the screen */
    t.doc.rect[2] = 480;
    t.doc.rect[3] = 320;
    t.settle();
    // The current page's (page 1's) thumbnail: 36 x 48 centred at (120, 28).
    int b[4] = {120 - 18, 4, 36, 48};
    ASSERT_EQ(UiPageStrip_pageAt(s, 120, 28), 0);
    UiPageStrip_pointer(s, 1, 120, 28);
    UiPageStrip_pointer(s, 2, b[0] + 9, b[1] + 12); /* a quarter across and down */
    ASSERT_EQ(t.doc.pans.size(), 1u);
    EXPECT_EQ(t.doc.pans[0], (std::vector<int32_t>{120 - 120, 160 - (-320 + 160), 1}));
    UiPageStrip_pointer(s, 3, b[0] + 9, b[1] + 12);
    EXPECT_EQ(t.doc.pans.back(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(t.doc.asked.empty()) << "no page change";
    // From page 2's thumbnail over to page 3's: its number shows, the release goes there.
    const int p2 = 120 + 24 + 14 + 4, p3 = p2 + 29 + 4;
    UiPageStrip_pointer(s, 1, p2, 28);
    UiPageStrip_pointer(s, 2, p3, 28);
    ASSERT_NE(s->numberLabel, nullptr);
    EXPECT_EQ(std::u16string(s->numberText), u"3");
    t.paint("strip-number");
    EXPECT_EQ(t.at(s->numberLabel->x + 1, s->numberLabel->y + s->numberLabel->height - 2), Ui_rgb565(0xc00000));
    UiPageStrip_pointer(s, 2, 120, 28);
    EXPECT_EQ(s->numberLabel, nullptr) << "none over the current page";
    UiPageStrip_pointer(s, 2, p3, 28);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, p3, 28), 1);
    EXPECT_EQ(s->numberLabel, nullptr);
    EXPECT_EQ(t.doc.page, 2);
    t.settle();
    // Swipes from the empty strip below the thumbnails' row of small pages: right goes back,
    // left goes on, a short one does nothing.
    const int y = 2; /* above the small thumbnails, beside the large one */
    UiPageStrip_pointer(s, 1, 60, y);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 100, y), 1);
    EXPECT_EQ(t.doc.page, 1);
    UiPageStrip_pointer(s, 1, 200, y);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 160, y), 1);
    EXPECT_EQ(t.doc.page, 2);
    UiPageStrip_pointer(s, 1, 60, y);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 80, y), 0);
    EXPECT_EQ(t.doc.page, 2);
}
