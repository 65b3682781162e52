// The page strip's variants: a column, the row with the scroll bar along its bottom and the end
// buttons beside it, dragging over the settled current page (the view follows), dragging over the
// others (their page number shows), and a swipe from beside the thumbnails turning a page.
#include "app_internal.h"
#include "host_texts.h"
#include "paged_doc_hooks.h"
#include "test_skin.h"
#include "ui/ui_controls.h"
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
    int made = 0; /* thumbnails made */
    static int thumbnail(AppContext *, int32_t page, int32_t, int32_t maxH, uint16_t **px, int32_t *w, int32_t *h)
    {
        current->made++;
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


struct Strip {
    AppContext app{};
    Doc doc;
    UiWidget *root = nullptr;
    UiPageStrip *s = nullptr;
    TreePixels screen{240, 320};
    Strip(int orientation, uint32_t flags, int x, int y, int w, int h, std::initializer_list<TestSlot> skin = {})
    {
        Doc::current = &doc;
        App_setHostServices(&kHost);
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        if (skin.size())
            app.skin = testSkin(app.uiTree, skin);
        root = UiWidget_create(app.uiTree, nullptr, 0, 0, 240, 320, 0);
        UiPageStripOps ops{Doc::pageCount, Doc::currentPage, Doc::goTo, Doc::thumbnail, Doc::pageRect, Doc::pan};
        EXPECT_EQ(UiPageStrip_createWith(&app, root, orientation, flags, x, y, w, h, 240, 320, &ops, &s), 0);
    }
    ~Strip()
    {
        UiPageStrip_release(&s);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(app.skin);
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

// With the skin's pictures 31 and 32 the end buttons' areas are their width and 6: the pictures
// are centred in them, dark while they lead nowhere. Held for 400 ms a button shows its label
// (34 or 35) above it; the release takes the label away and goes to the page.
TEST(PageStripVariants, EndButtonsShowTheSkinsPicturesAndTheirLabels)
{
    Strip t(0, UI_STRIP_END_BUTTONS, 0, 264, 240, 56, {{31, 16, 14, 0x00ff00}, {32, 16, 14, 0x0000ff}});
    App_setHostServices(&kNumberedHost);
    App_setClock(testClock);
    UiPageStrip *s = t.s;
    EXPECT_EQ(s->endWidth[0], 22);
    EXPECT_EQ(s->endWidth[1], 22);
    EXPECT_EQ(UiPageStrip_pageAt(s, 21, 28), -2);
    EXPECT_EQ(UiPageStrip_pageAt(s, 240 - 22, 28), -3);
    EXPECT_NE(UiPageStrip_pageAt(s, 22, 28), -2) << "the thumbnails begin after the first area";
    t.settle();
    t.paint("strip-end-pictures-first-page");
    const uint16_t green = Ui_rgb565(0x00ff00), blue = Ui_rgb565(0x0000ff);
    const uint16_t darkGreen = 0x03e0; /* each channel halved */
    EXPECT_EQ(t.at(11, 264 + 28), darkGreen) << "page 0: the first-page button leads nowhere";
    EXPECT_EQ(t.at(240 - 11, 264 + 28), blue);
    EXPECT_EQ(t.at(2, 264 + 28), Ui_rgb565(UI_STRIP_BACKGROUND)) << "3 pixels of room beside the picture";

    g_clock = 1000;
    UiPageStrip_pointer(s, 1, 229, 28);
    g_clock = 1300;
    UiPageStrip_pointer(s, 2, 229, 29);
    EXPECT_EQ(s->tip, nullptr) << "300 ms is too short for the label";
    g_clock = 1401;
    UiPageStrip_pointer(s, 2, 229, 29);
    ASSERT_NE(s->tip, nullptr);
    EXPECT_TRUE(Ustring_strcmp(s->tip->text, u"T35") == 0);
    const UiWidget *tip = s->tip->widget;
    EXPECT_EQ(tip->y + tip->height, 264) << "above the button";
    EXPECT_LE(tip->x + tip->width, 240) << "inside the screen";
    t.paint("strip-end-label");
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 229, 29), 1);
    EXPECT_EQ(s->tip, nullptr);
    EXPECT_EQ(t.doc.page, 5);
    t.settle();
    t.paint("strip-end-pictures-last-page");
    EXPECT_EQ(t.at(11, 264 + 28), green);
    EXPECT_EQ(t.at(240 - 11, 264 + 28), 0x000f) << "the last page: the last-page button leads nowhere";

    // Held, then moved off the button: no label, and the release goes nowhere.
    g_clock = 5000;
    UiPageStrip_pointer(s, 1, 11, 28);
    g_clock = 5500;
    UiPageStrip_pointer(s, 2, 120, 28);
    UiPageStrip_tick(s, 40);
    EXPECT_EQ(s->tip, nullptr);
    EXPECT_EQ(UiPageStrip_pointer(s, 3, 120, 28), 0);
    EXPECT_EQ(t.doc.page, 5);
    App_setClock(nullptr);
}

// The strip follows the application's events about its document: ready thumbnails and load results make
// its thumbnails anew, notifications 1, 14 and 19 the scroll bar too; other documents' events and
// other notifications change nothing. Destroyed, it no longer listens.
TEST(PageStripVariants, DocumentEventsRemakeTheThumbnailsAndTheBar)
{
    Strip t(0, UI_STRIP_SCROLL_BAR | UI_STRIP_BUTTONS_BY_BAR, 38, 264, 164, 56);
    int docMark = 0, otherMark = 0;
    DocList list{};
    list.doc = reinterpret_cast<Edr_Doc *>(&docMark);
    t.app.documents = &list;
    UiPageStrip *s = t.s;
    ASSERT_TRUE(s->listening);
    const App_DocListener l = t.app.docListeners[0];
    ASSERT_NE(l.fn, nullptr);
    t.settle();
    const int made = t.doc.made;
    ASSERT_GT(made, 0);
    struct Case {
        int32_t type, kind;
        bool ours;
        uint32_t pending;
    } cases[] = {
        {1, 14, true, UI_STRIP_RELOAD | UI_STRIP_REBUILD_BAR},
        {1, 1, true, UI_STRIP_RELOAD | UI_STRIP_REBUILD_BAR},
        {1, 19, true, UI_STRIP_RELOAD | UI_STRIP_REBUILD_BAR},
        {8, 0, true, UI_STRIP_RELOAD},
        {0, 3, true, UI_STRIP_RELOAD},
        {1, 13, true, 0},
        {1, 14, false, 0},
        {8, 0, false, 0},
    };
    for (const Case &c : cases) {
        App_InboxEvent ev{};
        ev.type = c.type;
        ev.kind = c.kind;
        ev.hold = reinterpret_cast<Edr_Doc *>(c.ours ? &docMark : &otherMark);
        s->pending = 0;
        l.fn(l.arg, &ev);
        EXPECT_EQ(s->pending, c.pending) << c.type << "/" << c.kind << (c.ours ? "" : " (another document)");
    }
    // A pass ended: at the next ticks the thumbnails in sight are made again and the bar anew.
    App_InboxEvent ev{};
    ev.type = 1;
    ev.kind = 14;
    ev.hold = list.doc;
    s->pending = 0;
    l.fn(l.arg, &ev);
    ASSERT_NE(s->bar, nullptr);
    t.settle();
    EXPECT_EQ(t.doc.made, 2 * made);
    EXPECT_EQ(s->barCount, 6);
    EXPECT_EQ(s->pending, 0u);

    UiPageStrip_release(&t.s);
    EXPECT_EQ(t.s, nullptr);
    EXPECT_EQ(t.app.docListeners[0].fn, nullptr);
    t.app.documents = nullptr;
}

namespace {

// A listener that destroys the strip while the inbox hands an event round, as a control torn
// down by another's reaction to the same event would.
struct StripKiller {
    Strip *t;
    int calls = 0;
    static void onEvent(void *arg, const App_InboxEvent *)
    {
        StripKiller *k = (StripKiller *)arg;
        k->calls++;
        UiPageStrip_release(&k->t->s);
    }
};

} // namespace

// A strip destroyed by an earlier listener while the inbox's drain hands an event round is not
// called afterwards with its freed record (its place was cleared by the destroy).
TEST(PageStripVariants, AStripDestroyedDuringTheDrainIsNotCalled)
{
    Strip t(0, UI_STRIP_END_BUTTONS, 0, 264, 240, 56);
    ASSERT_TRUE(t.s->listening);
    const App_DocListener strip = t.app.docListeners[0];
    // The killer first, the strip after it.
    App_removeDocListener(&t.app, strip.fn, strip.arg);
    StripKiller killer{&t};
    ASSERT_EQ(App_addDocListener(&t.app, StripKiller::onEvent, &killer), 0);
    ASSERT_EQ(App_addDocListener(&t.app, strip.fn, strip.arg), 0);

    App_EventInbox *inbox = nullptr;
    ASSERT_EQ(App_EventInbox_create(&t.app, &inbox), 0);
    inbox->events = (App_InboxEvent *)Pal_Mem_calloc(1, sizeof(App_InboxEvent));
    ASSERT_NE(inbox->events, nullptr);
    inbox->events[0].type = 8;
    inbox->count = 1;
    EXPECT_EQ(App_EventInbox_drain(inbox), 0);
    EXPECT_EQ(killer.calls, 1);
    EXPECT_EQ(t.s, nullptr);
    EXPECT_EQ(t.app.docListeners[1].fn, nullptr);
    App_EventInbox_destroy(&t.app, &inbox);
    App_removeDocListener(&t.app, StripKiller::onEvent, &killer);
}
