// The application's modes: switching into the bookmark and history lists hides the page and shows
// the engine-drawn list, keys and the pointer reach the list shown, opening a row asks for the
// document again (remembering the list's mode), and switching back shows the page and drops the
// list. A mode that cannot be shown leaves the document on screen.
#include "list_base.h"
#include "app_internal.h"
#include "bookmarks.h"
#include "host_texts.h"
#include "test_skin.h"
#include "tree_pixels.h"
#include "ui/navtrail.h"
#include "ui/ui_docview.h"
#include "ui/ui_listview.h"
#include "ui/ui_screen.h"
#include "url.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const uint32_t kPage = 0xff0000;
const uint16_t kKeyDown = 0x24 | 0x200, kKeyRight = 0x24 | 0x100, kKeySelect = 0x64;

std::vector<std::pair<int, int>> g_calls; /* host code, the word it carried (-1: none) */
int g_answer = 1;

struct Modes : ::testing::Test {
    AppContext app{};
    App_RunState run{};
    UiScreen screen{};
    std::vector<uint16_t> frame;
    UiSkin *skin = nullptr;
    std::vector<std::u16string> opened;

    void SetUp() override
    {
        g_calls.clear();
        g_answer = 1;
        g_clock = 5000;
        App_setClock(testClock);
        App_setHostServices(&kNumberedHost);
        // The page the display manager painted: one colour over the whole frame buffer.
        frame.assign(240 * 320, Ui_rgb565(kPage));
        screen.width = 240;
        screen.height = 320;
        screen.frame = frame.data();
        app.screen = &screen;
        app.mode = app.requestedMode = APP_MODE_DOCUMENT;
        app.retryMode = APP_ERR_RETRY_NONE;
        app.runState = &run;
        ASSERT_EQ(App_InputQueue_init(&run.input), 0);
        run.inputMade = 1;
        app.hostCallback = [](int code, void *data) {
            if (code == APP_HOST_MODE)
                g_calls.push_back({code, *(int *)data});
            else if (code == APP_HOST_LIST_FOCUS)
                g_calls.push_back({code, (int)*(intptr_t *)data});
            else if (code == APP_HOST_MESSAGE) {
                ((PromptRequest *)data)->answer = g_answer;
                g_calls.push_back({code, g_answer});
            }
        };
        ASSERT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app.root = UiWidget_create(app.uiTree, nullptr, 0, 0, big, big, 0);
        app.backgroundLayer = UiWidget_create(app.uiTree, app.root, 0, 0, big, big, 0);
        app.listLayer = UiWidget_create(app.uiTree, app.root, 0, 0, big, big, 0);
        ASSERT_NE(app.listLayer, nullptr);
        skin = testSkin(app.uiTree, {{LISTVIEW_DELETE_IMAGE, 60, 24, 0x800000}});
        ASSERT_NE(skin, nullptr);
        app.skin = skin;
        ASSERT_EQ(UiDocView_create(&app, 240, 320, &app.docView), 0);
        app.docView->pan = nullptr;
        app.docView->linkAt = nullptr;
        app.docView->pages = UiDocView_PageOps{};
        ASSERT_EQ(UiPointerState_create(&app.pointerState), 0);
        ASSERT_EQ(App_makeViewControl(&app), 0);
        app.bookmarks = BookmarkList_create(nullptr, testListBase("bm").c_str(), 4);
        app.history = BookmarkList_create(nullptr, testListBase("hist").c_str(), 4);
        ASSERT_NE(app.bookmarks, nullptr);
        ASSERT_NE(app.history, nullptr);
        ASSERT_EQ(NavTrail_create(&app.trail, app.history), 0);
    }
    void TearDown() override
    {
        ListView_destroy(&app.bookmarkView);
        ListView_destroy(&app.historyView);
        UiPointerState_destroy(app.pointerState);
        UiDocView_destroy(app.docView);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(skin);
        NavTrail_destroy(&app.trail);
        BookmarkList_destroy(app.bookmarks);
        BookmarkList_destroy(app.history);
        App_InputQueue_final(&run.input);
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    static void add(BookmarkList *list, const char16_t *address, const char16_t *title)
    {
        Url *u = Url_fromString(address);
        BookmarkEntry *e = nullptr;
        EXPECT_EQ(BookmarkList_add(list, &e, u, title, nullptr, 0), 0);
        BookmarkEntry_release(e);
        Url_destroy(u);
    }
    // Switches as the tick does when a mode was asked for; the list shown reports what it opens.
    void switchTo(int mode)
    {
        app.requestedMode = mode;
        ASSERT_EQ(App_applyMode(&app, 0), 0);
        for (ListView *v : {app.bookmarkView, app.historyView})
            if (v) {
                v->open = [](void *arg, const char16_t *url) { ((Modes *)arg)->opened.push_back(url); };
                v->openArg = this;
            }
    }
    std::vector<int> modesReported() const
    {
        std::vector<int> m;
        for (const auto &c : g_calls)
            if (c.first == APP_HOST_MODE)
                m.push_back(c.second);
        return m;
    }
    TreePixels draw()
    {
        TreePixels px(240, 320, 0);
        px.draw(app.uiTree);
        return px;
    }
    void queue(int phase, int x, int y)
    {
        App_PointerEvent e = {phase, x, y, phase == APP_POINTER_RELEASE ? 0 : 1};
        Pal_Mutex_lock(&run.input.mutex);
        App_PointerQueue_push(&run.pointer, &e);
        Pal_Mutex_unlock(&run.input.mutex);
    }
    void tap(int x, int y)
    {
        queue(APP_POINTER_PRESS, x, y);
        g_clock += 40;
        App_pumpPointer(&app);
        queue(APP_POINTER_RELEASE, x, y);
        g_clock += 40;
        App_pumpPointer(&app);
    }
};

std::u16string urlAt(BookmarkList *list, int index)
{
    BookmarkEntry *e = BookmarkList_entryAt(list, index);
    char16_t *url = e ? BookmarkEntry_urlText(e) : nullptr;
    BookmarkEntry_release(e);
    std::u16string s = url ? url : u"";
    Pal_Mem_free(url);
    return s;
}

} // namespace

TEST_F(Modes, TheHistoryModeShowsItsListOverThePageAndKeysOpenARow)
{
    add(app.history, u"http://a.example/", u"Alpha");
    add(app.history, u"http://b.example/", u"Beta");
    TreePixels before = draw();
    EXPECT_EQ(before.at(120, 200), Ui_rgb565(kPage));

    switchTo(APP_MODE_HISTORY);
    EXPECT_EQ(app.mode, APP_MODE_HISTORY);
    ASSERT_NE(app.historyView, nullptr);
    EXPECT_EQ(app.historyView->scroll->itemCount, 2);
    EXPECT_EQ(modesReported(), std::vector<int>{APP_MODE_HISTORY});
    TreePixels list = draw();
    list.save("modes_history");
    EXPECT_EQ(list.at(2, 2), Ui_rgb565(0x404040));                       /* the header */
    EXPECT_EQ(list.at(60, LISTVIEW_HEADER_HEIGHT + 3), Ui_rgb565(0xffffff)); /* the first row */
    // Below the rows the list's own paper: nothing of the page shows through anywhere.
    EXPECT_EQ(list.at(120, 300), Ui_rgb565(0xe8e8e8));
    for (int y = 0; y < 320; y += 7)
        for (int x = 0; x < 240; x += 7)
            ASSERT_NE(list.at(x, y), Ui_rgb565(kPage)) << x << "," << y;

    // The keys of the queue reach the list: down marks the first row (the host hears the list
    // took the focus), select opens it and asks for the document.
    App_handleKey(&app, kKeyDown);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back(), (std::pair<int, int>{APP_HOST_LIST_FOCUS, 1}));
    EXPECT_EQ(draw().at(60, LISTVIEW_HEADER_HEIGHT + 3), Ui_rgb565(0xc8dcff));
    App_handleKey(&app, kKeySelect);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], urlAt(app.history, 0));
    EXPECT_EQ(app.previousMode, APP_MODE_HISTORY);
    EXPECT_EQ(app.requestedMode, APP_MODE_DOCUMENT);

    // Back in the document: the list is gone and the page shows again.
    switchTo(APP_MODE_DOCUMENT);
    EXPECT_EQ(app.mode, APP_MODE_DOCUMENT);
    EXPECT_EQ(app.historyView, nullptr);
    EXPECT_EQ(modesReported(), (std::vector<int>{APP_MODE_HISTORY, APP_MODE_DOCUMENT}));
    TreePixels after = draw();
    after.save("modes_back_to_page");
    EXPECT_EQ(after.at(2, 2), Ui_rgb565(kPage));
    EXPECT_EQ(after.at(120, 300), Ui_rgb565(kPage));
}

TEST_F(Modes, TheBookmarkModeTakesThePointerAndItsDeleteButtonAsksFirst)
{
    add(app.bookmarks, u"http://a.example/", u"Alpha");
    add(app.bookmarks, u"http://b.example/", u"Beta");
    switchTo(APP_MODE_BOOKMARKS);
    ASSERT_NE(app.bookmarkView, nullptr);
    ASSERT_NE(app.bookmarkView->deleteButton, nullptr);
    draw().save("modes_bookmarks");

    // A tap on the second row opens it (the pointer reaches the list outside document mode).
    const int second = LISTVIEW_HEADER_HEIGHT + 37 + 8 + 10;
    tap(120, second);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], urlAt(app.bookmarks, 1));
    EXPECT_EQ(app.previousMode, APP_MODE_BOOKMARKS);
    app.requestedMode = APP_MODE_BOOKMARKS;

    // Down marks the first row, right takes the focus to the delete button; a "no" keeps the
    // bookmark, a tap on the button with "yes" removes it and the next mode tick shows one row.
    App_handleKey(&app, kKeyDown);
    App_handleKey(&app, kKeyRight);
    EXPECT_EQ(app.bookmarkView->focus, 1);
    g_answer = 0;
    tap(120, 320 - 12);
    EXPECT_EQ(g_calls.back(), (std::pair<int, int>{APP_HOST_MESSAGE, 0}));
    EXPECT_EQ(BookmarkList_count(app.bookmarks), 2);
    g_answer = 1;
    tap(120, 320 - 12);
    EXPECT_EQ(g_calls.back(), (std::pair<int, int>{APP_HOST_MESSAGE, 1}));
    EXPECT_EQ(BookmarkList_count(app.bookmarks), 1);
    App_modeTick(&app);
    EXPECT_EQ(app.listsChanged, 0);
    EXPECT_EQ(app.bookmarkView->scroll->itemCount, 1);
    EXPECT_EQ(app.mode, APP_MODE_BOOKMARKS);
}

TEST_F(Modes, OutsideTheDocumentCharactersGoToTheActiveControlNotThePage)
{
    struct Typed {
        UiControl head;
        std::vector<uint16_t> chars;
    };
    Typed *t = new Typed{};
    ASSERT_EQ(UiControl_init(&app, &t->head, [](UiControl *) {}, app.uiTree, app.listLayer, nullptr, 0, 0), 0);
    t->head.character = [](UiControl *c, const UiCharRecord *r) {
        ((Typed *)c)->chars.push_back(r->character);
        return 1;
    };
    App_setActive(&app, &t->head);
    switchTo(APP_MODE_HISTORY);
    App_handleChar(&app, 'x');
    ASSERT_EQ(t->chars.size(), 1u);
    EXPECT_EQ(t->chars[0], 'x');
    UiControl *head = &t->head;
    UiControl_release(&head);
    delete t;
}

TEST_F(Modes, AModeTheApplicationCannotShowLeavesTheDocumentOnScreen)
{
    // An explorer with no folder to show cannot be made: the application stays on the document.
    switchTo(APP_MODE_EXPLORER);
    EXPECT_EQ(app.mode, APP_MODE_DOCUMENT);
    EXPECT_EQ(app.requestedMode, APP_MODE_DOCUMENT);
    EXPECT_EQ(app.retryMode, APP_ERR_RETRY_NONE);
    EXPECT_EQ(draw().at(120, 200), Ui_rgb565(kPage));
    // From a list, too: the list goes and the page comes back.
    switchTo(APP_MODE_HISTORY);
    ASSERT_NE(app.historyView, nullptr);
    switchTo(APP_MODE_EXPLORER);
    EXPECT_EQ(app.historyView, nullptr);
    EXPECT_EQ(app.mode, APP_MODE_DOCUMENT);
    EXPECT_EQ(draw().at(120, 200), Ui_rgb565(kPage));
}

// A visit or a trim can change the list between two ticks, before the rows are made again: a tap
// opens the entry its row shows, and a row whose entry is gone opens nothing (by the rows' places
// the first row would open the second entry, and the second row nothing).
TEST_F(Modes, ARowOpensItsOwnEntryAfterTheListChangedUnderIt)
{
    add(app.history, u"http://a.example/", u"Alpha");
    add(app.history, u"http://b.example/", u"Beta");
    switchTo(APP_MODE_HISTORY);
    ASSERT_NE(app.historyView, nullptr);
    ASSERT_EQ(app.historyView->scroll->itemCount, 2);
    const std::u16string first = urlAt(app.history, 0), second = urlAt(app.history, 1);
    BookmarkEntry *gone = BookmarkList_entryAt(app.history, 0);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(BookmarkList_removeById(app.history, gone->id), 0);
    BookmarkEntry_release(gone);
    app.listsChanged = 1;

    tap(120, LISTVIEW_HEADER_HEIGHT + 10);
    EXPECT_TRUE(opened.empty()) << "the removed entry's row opened another page";
    tap(120, LISTVIEW_HEADER_HEIGHT + 37 + 8 + 10);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], second);
    EXPECT_NE(opened[0], first);

    // The next tick makes the rows anew from the list as it is.
    App_modeTick(&app);
    EXPECT_EQ(app.historyView->scroll->itemCount, 1);
}
