// The engine-drawn explorer of the application's explorer mode over a folder the test makes: the
// entries drawn in order as rows (folders first, each with its type's icon) or as a grid, the path
// bar naming the folders down to the current one, keys moving between the entries and the up
// button, a folder entered and left by keys, by a tap and by a path segment, a file handed on to
// be opened as the document, and the mode left when the view is gone.
#include "test_skin.h"
#include "app_internal.h"
#include "explore.h"
#include "host_texts.h"
#include "sandbox.h"
#include "tree_pixels.h"
#include "ui/ui_docview.h"
#include "ui/ui_explore.h"
#include "ui/ui_screen.h"
#include "ui/ui_text.h"

#include "config.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t kUp = 0x808080, kFolder = 0xf0c040, kFolderIcon = 0xc0a000, kWeb = 0x2060ff, kPdf = 0xe02020,
               kText = 0x20a040, kOther = 0x604080, kWebIcon = 0x1030a0;
const uint32_t kPress = 0x20, kSelect = 0x60, kUpKey = 0x20 | 0x80, kDownKey = 0x20 | 0x200;

std::vector<int> g_hostCodes;

std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out.push_back((char)*s);
    return out;
}

struct ExplorerView : SandboxedTest {
    AppContext app{};
    App_RunState run{};
    App_Settings settings{};
    UiScreen screen{};
    UiSkin *skin = nullptr;
    std::vector<std::string> opened;

    void SetUp() override
    {
        g_hostCodes.clear();
        App_setHostServices(&kNumberedHost);
        const QString home = sandbox.root() + "/home";
        QDir().mkpath(home + "/docs/deeper");
        sandbox.writeFile("home/docs/inner.txt", "inner");
        sandbox.writeFile("home/b.pdf", "%PDF");
        sandbox.writeFile("home/a.html", "<p>a");
        sandbox.writeFile("home/.hidden.html", "<p>no");
        setenv("HOLLO_FSROOT", home.toLocal8Bit().constData(), 1);
        screen.width = 240;
        screen.height = 320;
        app.screen = &screen;
        settings.exploreList = 1;
        app.settings = &settings;
        app.mode = app.requestedMode = APP_MODE_DOCUMENT;
        app.retryMode = APP_ERR_RETRY_NONE;
        app.runState = &run;
        app.hostCallback = [](int code, void *) { g_hostCodes.push_back(code); };
        ASSERT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app.root = UiWidget_create(app.uiTree, nullptr, 0, 0, big, big, 0);
        app.backgroundLayer = UiWidget_create(app.uiTree, app.root, 0, 0, big, big, 0);
        app.listLayer = UiWidget_create(app.uiTree, app.root, 0, 0, big, big, 0);
        ASSERT_NE(app.listLayer, nullptr);
        // The document view the application goes back to, with no page of its own.
        ASSERT_EQ(UiDocView_create(&app, 240, 320, &app.docView), 0);
        app.docView->pan = nullptr;
        app.docView->linkAt = nullptr;
        app.docView->pages = UiDocView_PageOps{};
        skin = testSkin(app.uiTree, {{EXPLORE_UP_IMAGE, 16, 16, kUp},
                                     {EXPLORE_FOLDER_ROW, 16, 16, kFolder},
                                     {EXPLORE_FOLDER_ICON, 32, 32, kFolderIcon},
                                     {DocType_icon(4, 0, 0), 16, 16, kWeb},
                                     {DocType_icon(4, 0, 1), 32, 32, kWebIcon},
                                     {DocType_icon(7, 0, 0), 16, 16, kPdf},
                                     {DocType_icon(12, 0, 0), 16, 16, kText},
                                     {DocType_icon(0, 0, 0), 16, 16, kOther}});
        ASSERT_NE(skin, nullptr);
        app.skin = skin;
        ASSERT_EQ(ExploreRoots_create(&app.exploreRoots, u"file://home/", 0), 0);
    }
    void TearDown() override
    {
        Explore_destroy(&app);
        UiDocView_destroy(app.docView);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(skin);
        ExploreRoots_destroy(app.exploreRoots);
        App_setHostServices(nullptr);
    }
    void enter()
    {
        app.requestedMode = APP_MODE_EXPLORER;
        ASSERT_EQ(App_applyMode(&app, 0), 0);
        ASSERT_EQ(app.mode, APP_MODE_EXPLORER);
        ASSERT_NE(app.explorer, nullptr);
        app.explorer->open = [](void *arg, const char16_t *url) {
            ((ExplorerView *)arg)->opened.push_back(narrow(url));
        };
        app.explorer->openArg = this;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < app.explorer->count; i++)
            out.push_back(narrow(app.explorer->entries[i].name));
        return out;
    }
    std::vector<std::string> segments() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < app.explorer->segmentCount; i++)
            out.push_back(narrow(app.explorer->segments[i]->text));
        return out;
    }
    std::string folder() const { return narrow(app.exploreRoots->folder); }
    TreePixels draw()
    {
        TreePixels px(240, 320, 0);
        px.draw(app.uiTree);
        return px;
    }
    // A key as the tick hands it on, then the tick's own step.
    void key(uint32_t flags)
    {
        App_handleKey(&app, flags);
        ASSERT_EQ(App_modeTick(&app), 0);
    }
    // A press and a release at the control's middle (screen coordinates), then the tick.
    void tap(UiControl *c)
    {
        const int x = c->node->x + c->node->width / 2, y = c->node->y + c->node->height / 2;
        UiControl_deliverPointer(c, UI_POINTER_PRESS, x, y, 0, 0);
        UiControl_deliverPointer(c, UI_POINTER_RELEASE, x, y, 0, 0);
        ASSERT_EQ(App_modeTick(&app), 0);
    }
    int focusedIndex() const
    {
        UiControl *c = app.explorer->list ? UiScrollView_focusedItem(app.explorer->list) : nullptr;
        return c ? ((ExploreItem *)c)->index : -1;
    }
};

} // namespace

// Rows from 64 pixels down, 18 apart: the folder first, then the files by name, each with its
// type's picture; no hidden file, no up button at the top, and the path bar's lone "/".
TEST_F(ExplorerView, TheFolderIsListedInRowsUnderThePathBar)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "a.html", "b.pdf"}));
    EXPECT_TRUE(app.explorer->atTop);
    const TreePixels px = draw();
    px.save("docviewer-explorer-rows");
    const int top = 64 + 16, x = 48 + 8;
    EXPECT_EQ(px.at(x, top + 8), Ui_rgb565(kFolder));
    EXPECT_EQ(px.at(x, top + 18 + 8), Ui_rgb565(kWeb));
    EXPECT_EQ(px.at(x, top + 36 + 8), Ui_rgb565(kPdf));
    EXPECT_EQ(px.at(x, top + 54 + 8), Ui_rgb565(0xffffff)) << "a row past the listing";
    EXPECT_NE(px.at(8 + 8, 32), Ui_rgb565(kUp)) << "an up button at the top folder";
    EXPECT_EQ(segments(), (std::vector<std::string>{"/"}));
}

// The icon mode: a grid of 32-pixel pictures, three to a row on this screen.
TEST_F(ExplorerView, TheIconModeShowsAGrid)
{
    settings.exploreList = 0;
    ASSERT_NO_FATAL_FAILURE(enter());
    const TreePixels px = draw();
    px.save("docviewer-explorer-icons");
    // Origin 16, the room of 240 - 32 - 32 gives two more columns of 70 and a remainder of 36.
    const int y = 64 + 16 + 16, x0 = 16 + 18 + 16;
    EXPECT_EQ(px.at(x0, y), Ui_rgb565(kFolderIcon));
    EXPECT_EQ(px.at(x0 + 70, y), Ui_rgb565(kWebIcon));
}

// Down focuses the first entry, select enters the folder (the shell is told once), the path bar
// names it, the up button appears; Up from the first entry reaches the up button, whose select
// goes back to the top.
TEST_F(ExplorerView, KeysEnterAFolderAndTheUpButtonLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    g_hostCodes.clear();
    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    EXPECT_EQ(focusedIndex(), 0);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_EQ(folder(), "file://home/docs/");
    EXPECT_EQ(names(), (std::vector<std::string>{"deeper", "inner.txt"}));
    EXPECT_EQ(segments(), (std::vector<std::string>{"docs/", "/"}));
    EXPECT_EQ(std::count(g_hostCodes.begin(), g_hostCodes.end(), (int)APP_HOST_MODE_SWITCHED), 1);
    EXPECT_FALSE(app.explorer->atTop);
    TreePixels px = draw();
    px.save("docviewer-explorer-docs");
    EXPECT_EQ(px.at(8 + 8, 32), Ui_rgb565(kUp));
    EXPECT_EQ(px.at(48 + 8, 64 + 16 + 18 + 8), Ui_rgb565(kText));

    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    EXPECT_EQ(focusedIndex(), 0);
    ASSERT_NO_FATAL_FAILURE(key(kUpKey));
    EXPECT_EQ(app.explorer->focus, 1) << "the up button did not take the focus";
    EXPECT_EQ(focusedIndex(), -1);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_EQ(folder(), "file://home/");
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "a.html", "b.pdf"}));
    // At the top, up leaves the focus in the list.
    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    ASSERT_NO_FATAL_FAILURE(key(kUpKey));
    EXPECT_NE(app.explorer->focus, 1);
}

// From no focus, Up goes to the up button below the top folder.
TEST_F(ExplorerView, UpFromNothingTakesTheUpButtonBelowTheTop)
{
    ASSERT_EQ(ExploreRoots_setFolder(app.exploreRoots, u"file://home/docs/deeper/"), 0);
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(segments(), (std::vector<std::string>{"deeper/", "docs/", "/"}));
    ASSERT_NO_FATAL_FAILURE(key(kUpKey));
    EXPECT_EQ(app.explorer->focus, 1);
    ASSERT_NO_FATAL_FAILURE(key(0x20 | 0x100)); /* right: back to the list */
    EXPECT_EQ(app.explorer->focus, 2);
}

// Path segments left of the current folder's go up that many folders; the current one's does
// nothing. A tap on a folder's row enters it.
TEST_F(ExplorerView, APathSegmentGoesUpAndATapEnters)
{
    ASSERT_EQ(ExploreRoots_setFolder(app.exploreRoots, u"file://home/docs/deeper/"), 0);
    ASSERT_NO_FATAL_FAILURE(enter());
    ExploreSegment *current = app.explorer->segments[0], *top = app.explorer->segments[2];
    EXPECT_GT(current->head.node->x, top->head.node->x) << "the segments do not run right to left";
    tap(&current->head);
    EXPECT_EQ(folder(), "file://home/docs/deeper/");
    tap(&app.explorer->segments[2]->head);
    EXPECT_EQ(folder(), "file://home/");
    ASSERT_EQ(names()[0], "docs");
    tap(app.explorer->list->items[0].control);
    EXPECT_EQ(folder(), "file://home/docs/");
}

// A file's entry is handed on as its address, its "%" and "#" escaped; the application asks for
// the document and remembers the explorer as the mode it came from.
TEST_F(ExplorerView, AFileIsOpenedAsTheDocument)
{
    sandbox.writeFile("home/50%#.txt", "x");
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_EQ(names(), (std::vector<std::string>{"docs", "50%#.txt", "a.html", "b.pdf"}));
    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    EXPECT_EQ(focusedIndex(), 1);
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    EXPECT_EQ(opened, (std::vector<std::string>{"file://home/50%25%23.txt"}));
    EXPECT_EQ(app.requestedMode, APP_MODE_DOCUMENT);
    EXPECT_EQ(app.previousMode, APP_MODE_EXPLORER);
    EXPECT_EQ(folder(), "file://home/");
}

// Leaving the mode takes the view away; a view whose list is gone sends the application back.
TEST_F(ExplorerView, TheModeEndsWithItsView)
{
    ASSERT_NO_FATAL_FAILURE(enter());
    app.requestedMode = APP_MODE_DOCUMENT;
    ASSERT_EQ(App_applyMode(&app, 0), 0);
    EXPECT_EQ(app.explorer, nullptr);
    EXPECT_EQ(app.listLayer->firstChild, nullptr) << "the explorer left widgets behind";
    ASSERT_NO_FATAL_FAILURE(enter());
    UiScrollView_release(&app.explorer->list);
    app.previousMode = APP_MODE_HISTORY;
    ASSERT_EQ(App_modeTick(&app), 0);
    EXPECT_EQ(app.requestedMode, APP_MODE_HISTORY);
}

// Going to a folder from the shell changes the folder at once and the list shown at the
// application thread's next turn (its call queue).
TEST_F(ExplorerView, GoingToAFolderFromOutsideRebuildsTheListOnTheApplicationsTurn)
{
    ASSERT_EQ(App_CallQueue_create(&app.callQueue, [](void *) {}, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(enter());
    App_explore(&app, u"file://home/docs/");
    App_explore(&app, nullptr);
    EXPECT_EQ(folder(), "file://home/docs/");
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "a.html", "b.pdf"})) << "rebuilt off the application's turn";
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"deeper", "inner.txt"}));
    EXPECT_EQ(segments(), (std::vector<std::string>{"docs/", "/"}));
    // Up one folder, also on the application's turn; at the top it stays.
    App_exploreUp(&app);
    EXPECT_EQ(folder(), "file://home/docs/");
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 1);
    EXPECT_EQ(folder(), "file://home/");
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "a.html", "b.pdf"}));
    App_exploreUp(&app);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 1);
    EXPECT_EQ(folder(), "file://home/");
    App_CallQueue_destroy(app.callQueue);
    app.callQueue = nullptr;
}

// The order and the layout asked for through the facade: stored at once ("FileOrder" in the
// settings store, "ExploreList" in the settings), the shown explorer rebuilt on the application's
// turn only when the caller asks for it (the shell's own explorer lists the folder itself and
// asks for none).
TEST_F(ExplorerView, SortAndLayoutRebuildTheShownExplorerOnlyWhenAsked)
{
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(sandbox.root().toLocal8Bit().constData()), 0); /* the store's file */
    struct Back {
        const char *dir;
        ~Back() { (void)!chdir(dir); }
    } back{old};
    app.settingsStore = Config_create(nullptr, u"ZQK");
    ASSERT_NE(app.settingsStore, nullptr);
    sandbox.writeFile("home/c.txt", "");
    ASSERT_EQ(App_CallQueue_create(&app.callQueue, [](void *) {}, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(enter());
    const std::vector<std::string> byName{"docs", "a.html", "b.pdf", "c.txt"}, bySize{"docs", "c.txt", "a.html", "b.pdf"};
    EXPECT_EQ(names(), byName);
    EXPECT_EQ(App_getExplorerSort(&app), 1);

    App_setExplorerSort(&app, 5, 0);
    EXPECT_EQ(App_getExplorerSort(&app), 5);
    EXPECT_EQ(Config_getInt(nullptr, app.settingsStore, nullptr, u"FileOrder", 0), EXPLORE_ORDER_SIZE);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 0) << "a rebuild was queued without being asked for";
    EXPECT_EQ(names(), byName);
    App_setExplorerSort(&app, 5, 1);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 1);
    EXPECT_EQ(names(), bySize);

    EXPECT_EQ(App_getExplorerState(&app), 2);
    App_setExplorerState(&app, 1, 0);
    EXPECT_EQ(App_getExplorerState(&app), 1);
    EXPECT_EQ(settings.exploreList, 0);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 0);
    EXPECT_EQ(app.explorer->listMode, 1) << "the shown rows changed without a rebuild asked for";
    App_setExplorerState(&app, 2, 1);
    App_setExplorerState(&app, 1, 1);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 1);
    EXPECT_EQ(app.explorer->listMode, 0);
    // The same layout again is no change: nothing written, nothing rebuilt.
    App_setExplorerState(&app, 1, 1);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 0);

    // Outside the explorer mode a refresh has nothing to rebuild.
    Explore_destroy(&app);
    app.mode = APP_MODE_DOCUMENT;
    App_setExplorerSort(&app, 1, 1);
    App_setExplorerState(&app, 2, 1);
    EXPECT_EQ(App_CallQueue_run(app.callQueue), 0);
    EXPECT_EQ(App_getExplorerSort(&app), 1);
    EXPECT_EQ(App_getExplorerState(&app), 2);
    App_CallQueue_destroy(app.callQueue);
    app.callQueue = nullptr;
    Config_destroy(nullptr, app.settingsStore);
    app.settingsStore = nullptr;
}

namespace {
int measured(const char16_t *t, int size)
{
    int w = 0, h = 0;
    UiText_sizeIn(nullptr, size, t, &w, &h);
    return w;
}
} // namespace

// Names and places the listing does not plan for: a name far wider than its row is cut and ends
// with the mark, a path deeper than the bar shows its current folder cut with "..." and nothing
// further left, an empty folder still shows (the mode stays), folders named with "%", "#" and bytes
// that are no UTF-8 are entered and listed, and a folder deleted while shown leaves the explorer
// on a folder that exists.
TEST_F(ExplorerView, LongNamesDeepPathsAndOddFoldersStillShow)
{
    const std::string longName(200, 'n');
    sandbox.writeFile(QString::fromStdString("home/" + longName + ".txt"), "x");
    const std::string deep = "home/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c');
    QDir().mkpath(sandbox.root() + "/" + QString::fromStdString(deep));
    QDir().mkpath(sandbox.root() + "/home/empty");
    QDir().mkpath(sandbox.root() + "/home/50%#");
    sandbox.writeFile("home/50%#/in.txt", "x");
    ASSERT_NO_FATAL_FAILURE(enter());
    ASSERT_EQ(app.explorer->count, 7) << "the listing lost an entry";
    const ExploreItem *longItem = nullptr;
    for (int i = 0; i < app.explorer->list->itemCount; i++) {
        const ExploreItem *it = (const ExploreItem *)app.explorer->list->items[i].control;
        if (narrow(app.explorer->entries[it->index].name).size() > 100)
            longItem = it;
    }
    ASSERT_NE(longItem, nullptr);
    ASSERT_NE(longItem->label, nullptr);
    const size_t n = std::char_traits<char16_t>::length(longItem->label);
    ASSERT_GT(n, 1u);
    EXPECT_EQ(longItem->label[n - 1], u'\u2026');
    EXPECT_LE(measured(longItem->label, EXPLORE_LABEL_SIZE), 240 - EXPLORE_LIST_ICON - 96);
    draw();

    // Deep: the current folder's segment cut, nothing left of it, all inside the bar's room.
    const std::string deepUrl = "file://home/" + deep.substr(5) + "/";
    std::u16string deep16(deepUrl.begin(), deepUrl.end());
    App_explore(&app, deep16.c_str());
    ASSERT_EQ(Explore_build(&app), 0);
    EXPECT_EQ(folder(), deepUrl);
    ASSERT_EQ(app.explorer->segmentCount, 1) << "segments shown after a shortened one";
    const std::string shown = segments()[0];
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const UiWidget *seg = app.explorer->segments[0]->head.node;
    EXPECT_GE(seg->x, 0);
    EXPECT_LE(seg->x + seg->width, 240);
    draw();

    // Empty: a list with nothing in it, and the mode stays.
    App_explore(&app, u"file://home/empty/");
    ASSERT_EQ(Explore_build(&app), 0);
    EXPECT_EQ(app.explorer->count, 0);
    ASSERT_NE(app.explorer->list, nullptr);
    ASSERT_EQ(App_modeTick(&app), 0);
    EXPECT_EQ(app.requestedMode, APP_MODE_EXPLORER);
    EXPECT_EQ(segments(), (std::vector<std::string>{"empty/", "/"}));

    // "%" and "#" in a folder's name: entered and listed, its file's address escaped.
    ASSERT_NO_FATAL_FAILURE(key(0x20 | 0x400)); /* left: the up button */
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    ASSERT_EQ(folder(), "file://home/");
    const std::vector<std::string> top = names();
    const int odd = int(std::find(top.begin(), top.end(), "50%#") - top.begin());
    ASSERT_LT(odd, (int)top.size());
    ASSERT_EQ(Explore_select(&app, app.explorer, odd), 0);
    EXPECT_EQ(folder(), "file://home/50%#/");
    EXPECT_EQ(names(), (std::vector<std::string>{"in.txt"}));
    EXPECT_EQ(segments(), (std::vector<std::string>{"50%#/", "/"}));
    ASSERT_EQ(Explore_select(&app, app.explorer, 0), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"file://home/50%25%23/in.txt"}));

    // Deleted while shown: the rebuild (a card change, say) lands on a folder that exists.
    app.requestedMode = APP_MODE_EXPLORER;
    App_explore(&app, u"file://home/empty/");
    ASSERT_EQ(Explore_build(&app), 0);
    ASSERT_TRUE(QDir(sandbox.root() + "/home/empty").removeRecursively());
    run.cardChanged = 1;
    ASSERT_EQ(App_modeTick(&app), 0);
    EXPECT_EQ(folder(), "file://home/");
    EXPECT_EQ(names()[0], "50%#");
    EXPECT_EQ(app.requestedMode, APP_MODE_EXPLORER);
}

// Bytes that are no UTF-8 in a file's name: the entry is listed and drawn without harm.
TEST_F(ExplorerView, AnEntryNamedInBytesThatAreNoUtf8IsListed)
{
    const QString path = sandbox.root() + "/home/caf";
    const QByteArray raw = QFile::encodeName(path) + QByteArray("\xe9\xff.txt");
    FILE *f = fopen(raw.constData(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The sandbox's own clean-up cannot name it.
    struct Remove {
        QByteArray path;
        ~Remove() { remove(path.constData()); }
    } removeAtEnd{raw};
    ASSERT_NO_FATAL_FAILURE(enter());
    EXPECT_EQ(app.explorer->count, 4);
    draw();
    ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    for (int i = 0; i < 4; i++)
        ASSERT_NO_FATAL_FAILURE(key(kDownKey));
    ASSERT_NO_FATAL_FAILURE(key(kSelect));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].substr(0, 15), "file://home/caf");
}
