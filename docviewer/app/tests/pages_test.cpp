// Documents of several pages in the document view: the page keys and their limits, Page Down and
// Page Up turning over at a page's end and start, left and right as page keys by the user's
// choice, and the page counter (its text, place, colours and time).
#include "app_internal.h"
#include "paged_doc_hooks.h"
#include "ui/ui_docview.h"
#include "ui/ui_pagestrip.h"
#include "ui/ui_pullupbar.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "ustring.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
uint32_t g_now = 0;
uint32_t clock() { return g_now; }

struct Book : PagedDocHooks<Book> {
    int32_t count = 5, page = 0;
    int32_t rect[4] = {0, 0, 240, 600};
    std::vector<int32_t> asked;
    static Book *current;
    // Each page's thumbnail a solid colour of its own (page 0 red, 1 green, 2 blue, ...), of a
    // portrait page's shape; pages at or above laidOut are not ready.
    int32_t laidOut = 1000;
    std::vector<int32_t> made;
    int32_t contentHeight = -1;
    static uint32_t colourOf(int32_t page)
    {
        static const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff};
        return colours[page % 5];
    }
    static int thumbnail(AppContext *, int32_t page, int32_t maxW, int32_t maxH, uint16_t **px, int32_t *w, int32_t *h)
    {
        if (page >= current->laidOut)
            return 1;
        current->made.push_back(page);
        *h = maxH;
        *w = maxH * 3 / 4 > maxW ? maxW : maxH * 3 / 4;
        *px = (uint16_t *)Pal_Mem_malloc(sizeof(uint16_t) * (size_t)(*w * *h));
        for (int i = 0; i < *w * *h; i++)
            (*px)[i] = Ui_rgb565(colourOf(page));
        return 0;
    }
    static void setContentHeight(AppContext *, int32_t height) { current->contentHeight = height; }
};
Book *Book::current = nullptr;

char16_t *text(int id) { return id == DOCVIEW_PAGE_TEXT_ID ? Ustring_strdup(u"Page ") : nullptr; }
// Every character 6 pixels wide and the size high.
int measure(const char16_t *t, int size, int *w, int *h)
{
    *w = 6 * (int)Ustring_strlen(t);
    *h = size;
    return 1;
}
const App_HostServices kHost = {text, nullptr, measure, nullptr};

struct PagedView {
    AppContext app{};
    App_Settings settings{};
    UiDocView *view = nullptr;
    Book book;
    PagedView()
    {
        Book::current = &book;
        App_setHostServices(&kHost);
        App_setClock(clock);
        app.settings = &settings;
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        app.skin = testSkin(app.uiTree, {});
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &view), 0);
        view->pages = UiDocView_PageOps{Book::pageCount, Book::currentPage, Book::goTo, Book::pageRect, Book::thumbnail,
                                      Book::setContentHeight};
        view->pan = [](AppContext *, int32_t, int32_t, int) { return 1; };
    }
    ~PagedView()
    {
        UiDocView_destroy(view);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(app.skin);
        App_setClock(nullptr);
        App_setHostServices(nullptr);
    }
    std::u16string counter() const { return view->pageText ? std::u16string(view->pageText) : u""; }
    // A tap on the middle of the pull-up bar's handle, and the ticks that bring its panel to rest.
    void tapHandle()
    {
        ASSERT_NE(view->pullUp, nullptr);
        const UiWidget *c = view->pullUp->container;
        const int y = c->y + (c->height - UI_PULLUP_PANEL_HEIGHT) / 2;
        UiDocView_pointer(view, 1, 120, y, 100, 0);
        UiDocView_pointer(view, 3, 120, y, 150, 0);
        App_TickResult r{};
        r.elapsedMs = 40;
        for (int i = 0; i < 12; i++) {
            UiTree_animate(app.uiTree, 1, 40);
            UiDocView_animate(view, &r);
        }
    }
};
} // namespace

TEST(DocViewPages, PageKeysTurnWithinTheDocumentAndShowTheCounter)
{
    PagedView t;
    const struct {
        uint32_t flags;
        uint32_t userFlags;
        int32_t from, count, to;
        int moved; /* -1: a pan, which turns nothing */
        const char16_t *counter;
    } cases[] = {
        {0x8000 | 0x20, 0, 0, 5, 1, 1, u"Page 2/5"},      /* next page */
        {0x10000 | 0x30, 0, 3, 5, 2, 1, u"Page 3/5"},     /* previous page, a held press */
        {0x8000 | 0x20, 0, 4, 5, 4, 0, u"Page 5/5"},      /* the last page: stays, the counter shows */
        {0x10000 | 0x20, 0, 0, 5, 0, 0, u"Page 1/5"},     /* the first likewise */
        {0x8000 | 0x8, 0, 1, 5, 1, 0, u""},               /* a release turns nothing */
        {0x8000 | 0x20, 0, 0, 1, 0, 0, u"Page 1"},        /* one page: no total */
        {0x104 | 0x30, 0x4, 0, 5, 1, 1, u"Page 2/5"},     /* right with the page-key choice */
        {0x404 | 0x30, 0x4, 2, 5, 1, 1, u"Page 2/5"},     /* left likewise */
        {0x104 | 0x30, 0, 2, 5, 2, -1, u""},              /* without it right pans */
        {0x104 | 0x31, 0x4, 2, 5, 2, -1, u""},            /* a pan bit keeps it a pan */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " user " << c.userFlags << std::dec << " from "
                                        << c.from);
        UiDocView_hidePageCounter(t.view);
        t.book.page = c.from;
        t.book.count = c.count;
        t.settings.userFlags = c.userFlags;
        const size_t before = t.book.asked.size();
        const int r = UiDocView_handleKey(t.view, c.flags);
        EXPECT_EQ(t.book.page, c.to);
        if (c.moved >= 0) {
            EXPECT_EQ(r, c.moved);
        }
        EXPECT_EQ(t.book.asked.size() - before, (size_t)(c.moved > 0));
        EXPECT_EQ(t.counter(), std::u16string(c.counter));
    }
}

TEST(DocViewPages, PageDownAndUpScrollWithinAPageThenTurnAtItsEnds)
{
    PagedView t;
    const struct {
        uint32_t flags;
        int32_t top, bottom, from, count, to;
    } cases[] = {
        {DOCVIEW_PAGE_DOWN, -100, 500, 1, 5, 1}, /* more of the page below: it scrolls */
        {DOCVIEW_PAGE_DOWN, -300, 300, 1, 5, 2}, /* the page's end shows: the next page */
        {DOCVIEW_PAGE_DOWN, 0, 200, 4, 5, 4},    /* the last page's end: nothing further */
        {DOCVIEW_PAGE_UP, -100, 500, 1, 5, 1},   /* more above: it scrolls */
        {DOCVIEW_PAGE_UP, 0, 600, 1, 5, 0},      /* the page's top shows: the previous page */
        {DOCVIEW_PAGE_DOWN, 0, 200, 0, 1, 0},    /* a single page never turns */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " " << c.top << ".." << c.bottom);
        t.book.page = c.from;
        t.book.count = c.count;
        t.book.rect[1] = c.top;
        t.book.rect[3] = c.bottom;
        UiDocView_handleKey(t.view, c.flags);
        EXPECT_EQ(t.book.page, c.to);
    }
}

// On a page slow to draw, a page key pressed before the place an earlier key asked for has shown
// acts on the place the user last saw (the display's last finished frame), not on the one still
// being drawn. Before, Page Down judged by the place asked for: it found the page's end there and
// turned the page, and the page's lower half never showed.
TEST(DocViewPages, PageKeysActOnTheViewTheUserLastSaw)
{
    PagedView t;
    const int32_t step = UiDocView_pageHeight(t.view) - DOCVIEW_LINE_STEP;
    const struct {
        const char *what;
        uint32_t flags;
        int32_t seenPage, seenTop, seenBottom; /* -1: nothing seen yet */
        int32_t page, top, bottom;             /* as the display has it now */
        int32_t to, moved;                     /* the page after the key, and how far the view moved */
    } cases[] = {
        {"the end asked for but not drawn: no turn, no further move", DOCVIEW_PAGE_DOWN, 1, -100, 500, 1,
         -100 - step, 500 - step, 1, 0},
        {"the end seen: the next page", DOCVIEW_PAGE_DOWN, 1, -100 - step, 500 - step, 1, -100 - step, 500 - step, 2, 0},
        {"a screen on from where the user was", DOCVIEW_PAGE_DOWN, 1, 0, 1200, 1, -40, 1160, 1, step - 40},
        /* up a screen from where the user was, which the display stops at the page's top */
        {"the start asked for but not drawn", DOCVIEW_PAGE_UP, 1, -100, 500, 1, 0, 600, 1, 100 - step},
        {"a turn not drawn yet: the new page as it stands", DOCVIEW_PAGE_DOWN, 0, -100, 250, 1, 0, 600, 1, step},
        {"nothing seen yet: the page as it stands", DOCVIEW_PAGE_DOWN, -1, 0, 0, 1, -100, 250, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        t.book.count = 5;
        t.view->seen.valid = 0;
        if (c.seenPage >= 0) {
            t.book.page = c.seenPage;
            t.book.rect[1] = c.seenTop;
            t.book.rect[3] = c.seenBottom;
            UiDocView_noteShown(t.view);
        }
        t.book.page = c.page;
        t.book.rect[1] = c.top;
        t.book.rect[3] = c.bottom;
        t.view->panY = 5000; /* the view's own count, as no display moves the page here */
        UiDocView_handleKey(t.view, c.flags);
        EXPECT_EQ(t.book.page, c.to);
        EXPECT_EQ(t.view->panY - 5000, c.moved);
    }
}

TEST(DocViewPages, TheCounterAtTheTopRightInRedGoesAfterASecond)
{
    PagedView t;
    t.book.count = 12;
    g_now = 5000;
    UiDocView_showPageCounter(t.view, 8, 1, g_now);
    ASSERT_NE(t.view->pageLabel, nullptr);
    EXPECT_EQ(t.counter(), u"Page 9/12");
    const UiWidget *l = t.view->pageLabel;
    EXPECT_EQ(l->width, 6 * 9 + 8);
    EXPECT_EQ(l->x + l->width, 240 - 8);
    EXPECT_EQ(l->y, 8);
    TreePixels shot{240, 300};
    shot.draw(t.app.uiTree);
    const std::vector<uint16_t> &px = shot.pixels;
    EXPECT_EQ(px[(l->y + l->height / 2) * 240 + l->x + 2], Ui_rgb565(0xc00000));
    EXPECT_EQ(px[l->y * 240 + l->x + 2], Ui_rgb565(0xc0c0c0));
    // A link label shown meanwhile keeps its own time.
    App_TickResult r{};
    g_now += 999;
    UiDocView_animate(t.view, &r);
    EXPECT_NE(t.view->pageLabel, nullptr);
    EXPECT_EQ(r.busy, 1);
    g_now += 1;
    UiDocView_animate(t.view, &r);
    EXPECT_EQ(t.view->pageLabel, nullptr);
    // Without the total, only the number.
    UiDocView_showPageCounter(t.view, 0, 0, g_now);
    EXPECT_EQ(t.counter(), u"Page 1");
}

// The page strip: made for a document of several pages at the bottom of the view (the page then
// keeps above it), gone for one page; thumbnails slide to the current page in quarter steps per
// 40 ms and snap within 1/64 of a page; a tap on a thumbnail or an end button goes to its page.
TEST(DocViewPageStrip, PlacesAndScalesThumbnailsAroundTheCurrentPage)
{
    Book book;
    Book::current = &book;
    UiPageStripOps ops{Book::pageCount, Book::currentPage, Book::goTo, Book::thumbnail, Book::pageRect, nullptr};
    UiPageStrip *s = nullptr;
    ASSERT_EQ(UiPageStrip_create(nullptr, nullptr, 0, 0, 240, UI_STRIP_HEIGHT, 240, 244, &ops, &s), 0);
    EXPECT_EQ(s->large, 48);
    EXPECT_EQ(s->small, 29); /* 48 * 40000 >> 16 */
    const int middle = 120, near = 24 + 14 + 4;
    const struct {
        int32_t position, page;
        int centre;
        int32_t scale;
    } cases[] = {
        {0, 0, middle, 0x10000},                       /* the current page: full size, in the middle */
        {0, 1, middle + near, 40000},                  /* its neighbour: the least size */
        {0, 3, middle + near + 2 * (29 + 4), 40000},   /* further out at the small pitch */
        {0x8000, 0, middle - near / 2, 0x10000 - 25536 / 2}, /* half way: both half grown */
        {0x8000, 1, middle + near / 2, 0x10000 - 25536 / 2},
        {2 << 16, 0, middle - near - (29 + 4), 40000}, /* pages before it go left */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " page " << c.page);
        s->position = c.position;
        int centre = 0;
        int32_t scale = 0;
        UiPageStrip_place(s, c.page, &centre, &scale);
        EXPECT_EQ(centre, c.centre);
        EXPECT_EQ(scale, c.scale);
    }
    UiPageStrip_release(&s);
}

TEST(DocViewPageStrip, SlidesInQuarterStepsAndSnaps)
{
    Book book;
    Book::current = &book;
    book.count = 50;
    UiPageStripOps ops{Book::pageCount, Book::currentPage, Book::goTo, Book::thumbnail, Book::pageRect, nullptr};
    UiPageStrip *s = nullptr;
    ASSERT_EQ(UiPageStrip_create(nullptr, nullptr, 0, 0, 240, UI_STRIP_HEIGHT, 240, 244, &ops, &s), 0);
    EXPECT_EQ(s->position, 0);
    book.page = 39; /* page 1 to page 40 */
    int64_t p = 0, target = 39 << 16;
    int ticks = 0;
    while (UiPageStrip_tick(s, 40) && ticks < 100) {
        p += (target - p) / 4;
        if (target - p < UI_STRIP_SNAP)
            p = target;
        ticks++;
        ASSERT_EQ(s->position, p) << "tick " << ticks;
        if (p == target)
            break;
    }
    EXPECT_EQ(s->position, target);
    EXPECT_LT(ticks, 30);
    // Two periods in one tick take two steps.
    book.page = 0;
    UiPageStrip_tick(s, 80);
    const int64_t one = target - target / 4;
    EXPECT_EQ(s->position, one - one / 4);
    UiPageStrip_release(&s);
}

TEST(DocViewPageStrip, ShownForSeveralPagesAndTappedToTurn)
{
    PagedView t;
    t.book.count = 1;
    App_TickResult r{};
    r.elapsedMs = 40;
    UiDocView_animate(t.view, &r);
    EXPECT_EQ(t.view->strip, nullptr) << "one page: no strip";
    t.book.count = 5;
    t.book.page = 2;
    UiDocView_animate(t.view, &r);
    EXPECT_EQ(t.view->strip, nullptr) << "several pages, and the page keeps the whole view";
    EXPECT_EQ(UiDocView_pageHeight(t.view), 300);
    // Pulled up, the panel holds the strip.
    t.tapHandle();
    ASSERT_NE(t.view->strip, nullptr);
    EXPECT_EQ(t.book.contentHeight, 300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT) << "above the handle";
    EXPECT_EQ(UiDocView_pageHeight(t.view), 300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT);
    UiPageStrip *s = t.view->strip;
    EXPECT_EQ(s->y, 300 - UI_PULLUP_PANEL_HEIGHT);
    EXPECT_EQ(s->position, 2 << 16) << "the strip starts on the page shown";
    for (int i = 0; i < 10; i++)
        UiDocView_animate(t.view, &r);
    // The current page's thumbnail first, then its neighbours.
    ASSERT_GE(t.book.made.size(), 3u);
    EXPECT_EQ(t.book.made[0], 2);
    // Drawn over its dark background: page 3 (blue) in the middle between pages 2 and 4.
    TreePixels shot{240, 300};
    shot.draw(t.app.uiTree);
    const std::vector<uint16_t> &px = shot.pixels;
    const int stripMid = s->y + UI_PULLUP_PANEL_HEIGHT / 2;
    EXPECT_EQ(px[(s->y + 1) * 240 + 60], Ui_rgb565(UI_STRIP_BACKGROUND));
    EXPECT_EQ(px[stripMid * 240 + 120 - 15], Ui_rgb565(0x0000ff)) << "page 3 in the middle";
    EXPECT_EQ(px[stripMid * 240 + 120 + 42], Ui_rgb565(0xffff00)) << "page 4 to its right";
    EXPECT_EQ(px[stripMid * 240 + 120 - 42], Ui_rgb565(0x00ff00)) << "page 2 to its left";
    // The part of the page on the screen (its top half) as a translucent box on the current
    // thumbnail: its top blended, its bottom not.
    t.book.rect[1] = 0;
    t.book.rect[3] = 2 * (300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT);
    shot.draw(t.app.uiTree);
    EXPECT_NE(px[(s->y + 10) * 240 + 120], Ui_rgb565(0x0000ff));
    EXPECT_EQ(px[(s->y + 45) * 240 + 120], Ui_rgb565(0x0000ff));
    // A tap on the right-hand thumbnail goes to page 4, one on the first-page button to page 1.
    g_now = 1000;
    UiDocView_pointer(t.view, 1, 162, stripMid, g_now, 0);
    UiDocView_pointer(t.view, 3, 162, stripMid, g_now + 50, 0);
    EXPECT_EQ(t.book.page, 3);
    EXPECT_EQ(t.counter(), u"Page 4/5");
    UiDocView_pointer(t.view, 1, 5, stripMid, g_now + 500, 0);
    UiDocView_pointer(t.view, 3, 5, stripMid, g_now + 550, 0);
    EXPECT_EQ(t.book.page, 0);
    UiDocView_pointer(t.view, 1, 235, stripMid, g_now + 900, 0);
    UiDocView_pointer(t.view, 3, 235, stripMid, g_now + 950, 0);
    EXPECT_EQ(t.book.page, 4);
    // A press on a thumbnail released elsewhere goes nowhere.
    UiDocView_pointer(t.view, 1, 78, stripMid, g_now + 1500, 0);
    UiDocView_pointer(t.view, 3, 200, stripMid, g_now + 1550, 0);
    EXPECT_EQ(t.book.page, 4);
    // The handle again: the strip goes and the page has the whole view again.
    t.tapHandle();
    EXPECT_EQ(t.view->strip, nullptr);
    EXPECT_EQ(t.book.contentHeight, 0);
}

// In full screen the corner button sits above the strip while there is one.
TEST(DocViewPageStrip, TheCornerButtonStaysAboveTheStrip)
{
    PagedView t;
    t.app.hostCallback = [](int code, void *data) {
        if (code == APP_HOST_FULLSCREEN_STATE)
            *(int *)data = 1;
    };
    UiDocView_resize(t.view, 240, 300);
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->corner->y + t.view->corner->height, 300);
    App_TickResult r{};
    r.elapsedMs = 40;
    UiDocView_animate(t.view, &r);
    EXPECT_EQ(t.view->strip, nullptr);
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->corner->y + t.view->corner->height, 300 - UI_PULLUP_HANDLE_HEIGHT) << "above the handle";
    t.tapHandle();
    ASSERT_NE(t.view->strip, nullptr);
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->corner->y + t.view->corner->height, 300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT);
    t.tapHandle();
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->corner->y + t.view->corner->height, 300 - UI_PULLUP_HANDLE_HEIGHT);
    UiDocView_resize(t.view, 240, 100); /* too low for the bar */
    UiDocView_animate(t.view, &r);
    ASSERT_NE(t.view->corner, nullptr);
    EXPECT_EQ(t.view->pullUp, nullptr);
    EXPECT_EQ(t.view->corner->y + t.view->corner->height, 100);
}
