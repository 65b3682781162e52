// Documents of several pages in the document view: the page keys and their limits, Page Down and
// Page Up turning over at a page's end and start, left and right as page keys by the user's
// choice, and the page counter (its text, place, colours and time).
#include "app_internal.h"
#include "ui/ui_docview.h"
#include "ui/ui_widget.h"
#include "pal_mem.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
uint32_t g_now = 0;
uint32_t clock() { return g_now; }

struct Book {
    int32_t count = 5, page = 0;
    int32_t rect[4] = {0, 0, 240, 600};
    std::vector<int32_t> asked;
    static Book *current;
    static int32_t pageCount(AppContext *) { return current->count; }
    static int32_t currentPage(AppContext *) { return current->page; }
    static int goTo(AppContext *, int32_t p)
    {
        current->asked.push_back(p);
        current->page = p;
        return 1;
    }
    static int pageRect(AppContext *, int32_t out[4])
    {
        for (int i = 0; i < 4; i++)
            out[i] = current->rect[i];
        return 0;
    }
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
    DocView *view = nullptr;
    Book book;
    PagedView()
    {
        Book::current = &book;
        App_setHostServices(&kHost);
        App_setClock(clock);
        app.settings = &settings;
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        EXPECT_EQ(DocView_create(&app, 240, 300, &view), 0);
        view->pages = DocView_PageOps{Book::pageCount, Book::currentPage, Book::goTo, Book::pageRect};
        view->pan = [](AppContext *, int32_t, int32_t, int) { return 1; };
    }
    ~PagedView()
    {
        DocView_destroy(view);
        UiTree_destroy(app.uiTree);
        App_setClock(nullptr);
        App_setHostServices(nullptr);
    }
    std::u16string counter() const { return view->pageText ? std::u16string(view->pageText) : u""; }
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
        DocView_hidePageCounter(t.view);
        t.book.page = c.from;
        t.book.count = c.count;
        t.settings.userFlags = c.userFlags;
        const size_t before = t.book.asked.size();
        const int r = DocView_handleKey(t.view, c.flags);
        EXPECT_EQ(t.book.page, c.to);
        if (c.moved >= 0)
            EXPECT_EQ(r, c.moved);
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
        DocView_handleKey(t.view, c.flags);
        EXPECT_EQ(t.book.page, c.to);
    }
}

TEST(DocViewPages, TheCounterAtTheTopRightInRedGoesAfterASecond)
{
    PagedView t;
    t.book.count = 12;
    g_now = 5000;
    DocView_showPageCounter(t.view, 8, 1, g_now);
    ASSERT_NE(t.view->pageLabel, nullptr);
    EXPECT_EQ(t.counter(), u"Page 9/12");
    const UiWidget *l = t.view->pageLabel;
    EXPECT_EQ(l->width, 6 * 9 + 8);
    EXPECT_EQ(l->x + l->width, 240 - 8);
    EXPECT_EQ(l->y, 8);
    std::vector<uint16_t> px(240 * 300, 0);
    UiCanvas c{px.data(), 240, 240, 300, 0, 0, 240, 300};
    int box[4];
    UiTree_invalidateAll(t.app.uiTree);
    UiTree_draw(t.app.uiTree, &c, box);
    EXPECT_EQ(px[(l->y + l->height / 2) * 240 + l->x + 2], Ui_rgb565(0xc00000));
    EXPECT_EQ(px[l->y * 240 + l->x + 2], Ui_rgb565(0xc0c0c0));
    // A link label shown meanwhile keeps its own time.
    App_TickResult r{};
    g_now += 999;
    DocView_animate(t.view, &r);
    EXPECT_NE(t.view->pageLabel, nullptr);
    EXPECT_EQ(r.busy, 1);
    g_now += 1;
    DocView_animate(t.view, &r);
    EXPECT_EQ(t.view->pageLabel, nullptr);
    // Without the total, only the number.
    DocView_showPageCounter(t.view, 0, 0, g_now);
    EXPECT_EQ(t.counter(), u"Page 1");
}
