// The engine-drawn bookmark and history lists: rows from the list's entries under the header,
// opening a row (the mode left is remembered), the focus reported to the host, the delete
// button's question and removal, and the rebuild after the lists changed.
#include "list_base.h"
#include "app_internal.h"
#include "bookmarks.h"
#include "host_texts.h"
#include "ui/navtrail.h"
#include "ui/ui_listview.h"
#include "url.h"
#include "test_skin.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::pair<int, intptr_t>> g_host; /* code, the word or the answer given */
intptr_t g_answer = 1;

struct Lists : ::testing::Test, PointerTree {
    AppContext app{};
    BookmarkList *list = nullptr;
    ListView *view = nullptr;
    std::vector<std::u16string> opened;

    void SetUp() override
    {
        g_host.clear();
        g_answer = 1;
        g_clock = 1000;
        App_setClock(testClock);
        App_setHostServices(&kNumberedHost);
        build({{LISTVIEW_DELETE_IMAGE, 60, 24, 0x800000}});
        app.skin = skin;
        app.pointerState = ps;
        app.uiTree = tree;
        app.hostCallback = [](int code, void *data) {
            if (code == APP_HOST_LIST_FOCUS)
                g_host.push_back({code, *(intptr_t *)data});
            if (code == APP_HOST_MESSAGE) {
                ((PromptRequest *)data)->answer = g_answer;
                g_host.push_back({code, g_answer});
            }
        };
        list = BookmarkList_create(nullptr, testListBase("bm").c_str(), 4);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(NavTrail_create(&app.trail, list), 0);
    }
    void TearDown() override
    {
        ListView_destroy(&view);
        NavTrail_destroy(&app.trail);
        BookmarkList_destroy(list);
        release();
        App_setHostServices(nullptr);
        App_setClock(nullptr);
    }
    void add(const char16_t *address, const char16_t *title)
    {
        Url *u = Url_fromString(address);
        BookmarkEntry *e = nullptr;
        EXPECT_EQ(BookmarkList_add(list, &e, u, title, nullptr, 0), 0);
        BookmarkEntry_release(e);
        Url_destroy(u);
    }
    void make(int kind)
    {
        ASSERT_EQ(ListView_create(&app, &view, list, kind, tree->root, 0, 0, 240, 320), 0);
        view->open = [](void *arg, const char16_t *url) { ((Lists *)arg)->opened.push_back(url); };
        view->openArg = this;
    }
    int rows() { return view->scroll ? view->scroll->itemCount : -1; }
};

TEST_F(Lists, HistoryRowsOpenTheirPagesAndRememberTheMode)
{
    add(u"http://a.example/", u"Alpha");
    add(u"http://b.example/", nullptr);
    app.mode = APP_MODE_HISTORY;
    make(APP_MODE_HISTORY);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(view->deleteButton, nullptr);
    ASSERT_NE(view->headerLabel, nullptr);
    EXPECT_EQ(std::u16string(view->headerLabel->text), u"T2");
    TreePixels px(240, 320);
    px.draw(tree);
    px.save("listview_history");
    EXPECT_EQ(px.at(2, 2), Ui_rgb565(0x404040));              /* the header */
    EXPECT_EQ(px.at(60, LISTVIEW_HEADER_HEIGHT + 2), Ui_rgb565(0xffffff)); /* the first row */
    // The rows are 37 high, 8 apart (32 scaled by 280 / 1024): a tap on the second opens it.
    const int second = LISTVIEW_HEADER_HEIGHT + 37 + 8 + 10;
    tap(120, second);
    ASSERT_EQ(opened.size(), 1u);
    char16_t *want = nullptr;
    {
        BookmarkEntry *e = BookmarkList_entryAt(list, 1);
        want = BookmarkEntry_urlText(e);
        BookmarkEntry_release(e);
    }
    EXPECT_EQ(opened[0], std::u16string(want));
    Pal_Mem_free(want);
    EXPECT_EQ(app.previousMode, APP_MODE_HISTORY);
    EXPECT_EQ(app.requestedMode, APP_MODE_DOCUMENT);
    // The press gave the list the focus: reported to the host.
    ASSERT_FALSE(g_host.empty());
    EXPECT_EQ(g_host[0], (std::pair<int, intptr_t>{APP_HOST_LIST_FOCUS, 1}));
}

TEST_F(Lists, AnEmptyHistoryShowsTheHeaderOnlyAndIsNotFocused)
{
    make(APP_MODE_HISTORY);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(ListView_selected(view), nullptr);
    ListView_key(view, 0x24 | 0x200);
    ASSERT_FALSE(g_host.empty());
    EXPECT_EQ(g_host.back(), (std::pair<int, intptr_t>{APP_HOST_LIST_FOCUS, 0}));
}

TEST_F(Lists, TheDeleteButtonAsksThenRemovesTheFocusedBookmark)
{
    add(u"http://a.example/", u"Alpha");
    make(APP_MODE_BOOKMARKS);
    ASSERT_NE(view->deleteButton, nullptr);
    EXPECT_EQ(rows(), 1);
    // The delete button's face carries its label (the text's cells drawn into a copy of the slot).
    ASSERT_NE(view->deleteFace, nullptr);
    EXPECT_NE(view->deleteFace->colour, skin->colour[LISTVIEW_DELETE_IMAGE]);
    // Nothing focused: nothing to delete.
    EXPECT_EQ(ListView_deleteSelected(view), 0);
    // Down focuses the row; right moves to the delete button and left back.
    ListView_key(view, 0x24 | 0x200);
    BookmarkEntry *sel = ListView_selected(view);
    ASSERT_NE(sel, nullptr);
    NavTrail_visit(app.trail, sel);
    BookmarkEntry_release(sel);
    EXPECT_EQ(g_host.back(), (std::pair<int, intptr_t>{APP_HOST_LIST_FOCUS, 1}));
    ListView_key(view, 0x24 | 0x100);
    EXPECT_EQ(view->focus, 1);
    EXPECT_TRUE(UiControl_isFocused(&view->deleteButton->head));
    ListView_key(view, 0x24 | 0x400);
    EXPECT_EQ(view->focus, 0);
    // A "no" keeps it.
    g_answer = 0;
    EXPECT_EQ(ListView_deleteSelected(view), 0);
    EXPECT_EQ(g_host.back(), (std::pair<int, intptr_t>{APP_HOST_MESSAGE, 0}));
    EXPECT_EQ(BookmarkList_count(list), 1);
    // A "yes" removes it from the list and the trail; the next tick rebuilds an empty list.
    g_answer = 1;
    EXPECT_EQ(ListView_deleteSelected(view), 1);
    EXPECT_EQ(BookmarkList_count(list), 0);
    EXPECT_EQ(app.trail->count, 0);
    EXPECT_EQ(app.listsChanged, 1);
    ListView_tick(view);
    EXPECT_EQ(app.listsChanged, 0);
    EXPECT_EQ(rows(), 0);
}

// Deleted through the delete button while it has the focus: after the rebuild no row is marked and
// the button no longer shows the focus either (the keys go to the list again).
TEST_F(Lists, AfterADeleteFromTheButtonTheFocusGoesBackToTheList)
{
    add(u"http://a.example/", u"Alpha");
    add(u"http://b.example/", u"Beta");
    make(APP_MODE_BOOKMARKS);
    ListView_key(view, 0x24 | 0x200);
    ListView_key(view, 0x24 | 0x100);
    ASSERT_EQ(view->focus, 1);
    ASSERT_TRUE(UiControl_isFocused(&view->deleteButton->head));
    EXPECT_EQ(ListView_deleteSelected(view), 1);
    ListView_tick(view);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(view->focus, 0);
    EXPECT_FALSE(UiControl_isFocused(&view->deleteButton->head));
    // Down marks the row left, and right takes the focus to the button again.
    ListView_key(view, 0x24 | 0x200);
    BookmarkEntry *left = ListView_selected(view);
    ASSERT_NE(left, nullptr);
    BookmarkEntry_release(left);
    ListView_key(view, 0x24 | 0x100);
    EXPECT_EQ(view->focus, 1);
    EXPECT_TRUE(UiControl_isFocused(&view->deleteButton->head));
}

// The trail walks the history, whose ids are counted apart from the bookmarks': deleting a bookmark
// leaves alone the history page that happens to have the same id.
TEST_F(Lists, DeletingABookmarkKeepsTheHistoryPageOfTheSameId)
{
    BookmarkList *history = BookmarkList_create(nullptr, testListBase("hist").c_str(), 4);
    ASSERT_NE(history, nullptr);
    NavTrail_destroy(&app.trail);
    ASSERT_EQ(NavTrail_create(&app.trail, history), 0);
    Url *u = Url_fromString(u"http://h.example/");
    BookmarkEntry *visited = nullptr;
    ASSERT_EQ(BookmarkList_add(history, &visited, u, u"Page", nullptr, 0), 0);
    Url_destroy(u);
    NavTrail_visit(app.trail, visited);
    add(u"http://a.example/", u"Alpha");
    make(APP_MODE_BOOKMARKS);
    ListView_key(view, 0x24 | 0x200);
    BookmarkEntry *sel = ListView_selected(view);
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(sel->id, visited->id);
    BookmarkEntry_release(sel);
    EXPECT_EQ(ListView_deleteSelected(view), 1);
    EXPECT_EQ(BookmarkList_count(list), 0);
    EXPECT_EQ(app.trail->count, 1);
    BookmarkEntry_release(visited);
    ListView_destroy(&view);
    NavTrail_destroy(&app.trail);
    BookmarkList_destroy(history);
}

} // namespace
