// Turning the screen: the host offers a portrait and a landscape screen, the application moves the
// interface and the display manager's frame buffer to the other one, the page is laid out again
// across the new width (a fixed-size page fitted to it), what is drawn lands on the landscape
// screen, and the choice is kept in the settings for the next start. A request for the orientation
// shown, or a host with one shape only, changes nothing.
#include "app_engine_fixture.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "config.h"
#include "edr_url.h"
#include "pal_util.h"
#include "renderopts.h"
#include "ustring.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"
#include "pdfobjects.h"

namespace {

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

// One of the host's screens: the pixels it lends while locked and the changes reported to it.
struct HostScreen {
    ScreenBuffer *d = nullptr;
    std::vector<uint16_t> pixels;
    int changes = 0;
    static void lock(ScreenBuffer *s, void *user, int code, intptr_t)
    {
        HostScreen *h = (HostScreen *)user;
        if (code == SCREEN_LOCK)
            s->pixels = h->pixels.data();
        else if (code == SCREEN_UNLOCK)
            s->pixels = nullptr;
        else if (code == SCREEN_UPDATE)
            h->changes++;
    }
    void make(Engine_Context *engine, int w, int h, uint32_t flags)
    {
        ASSERT_EQ(Screen_create(engine, &d), 0);
        pixels.assign(size_t(w) * size_t(h), 0);
        d->width = w;
        d->height = h;
        d->format = 4;
        d->flags = flags;
        d->lock = lock;
        d->user = this;
        ASSERT_EQ(Engine_addScreen(engine, d), 0);
    }
    uint16_t at(int x, int y) const { return pixels[size_t(y) * size_t(d->width) + size_t(x)]; }
};

const uint16_t kRed = 0xf800;
const uint32_t kTurned = 3u << 8 | 3u << 10; /* copied and read back a quarter turn counter-clockwise */

bool reddish(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 63) < 16 && (p & 31) < 8; }

struct Orientation : ::testing::Test, AppOnEngine {
    App_HostServices host{};
    QTemporaryDir dir;
    HostScreen portrait, landscape;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.getText = keyText;
        App_setHostServices(&host);
        ASSERT_NO_FATAL_FAILURE(start(false));
        ASSERT_NO_FATAL_FAILURE(portrait.make(engine, 240, 320, 0));
        ASSERT_NO_FATAL_FAILURE(landscape.make(engine, 320, 240, kTurned));
        app->settingsStore = engine->pal.config;
        app->mode = app->requestedMode = APP_MODE_DOCUMENT;
        app->retryMode = APP_ERR_RETRY_NONE;
        ASSERT_EQ(UiTree_create(&app->uiTree, nullptr, nullptr), 0);
        const int big = 0x7fffffff;
        app->root = UiWidget_create(app->uiTree, nullptr, 0, 0, big, big, 0);
        app->backgroundLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        app->listLayer = UiWidget_create(app->uiTree, app->root, 0, 0, big, big, 0);
        ASSERT_NE(app->listLayer, nullptr);
        ASSERT_EQ(UiScreen_create(app, &app->screen), 0);
        ASSERT_EQ(UiScreen_open(app->screen), 0);
        ASSERT_EQ(App_Display_open(app), 0);
        ASSERT_NE(app->display, nullptr) << "no display manager in the engine";
        ASSERT_EQ(DocView_create(app, app->screen->width, app->screen->height, &app->docView), 0);
        ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    }
    void TearDown() override
    {
        if (app) {
            DocControls_destroy(app->docControls);
            app->docControls = nullptr;
            DocView_destroy(app->docView);
            app->docView = nullptr;
            App_Display_close(app);
            UiTree_destroy(app->uiTree);
            app->uiTree = nullptr;
            UiScreen_destroy(app->screen);
            app->screen = nullptr;
        }
        stop();
        // Lent to the engine, which lists them but leaves them to their owner.
        Pal_Mem_free(portrait.d);
        Pal_Mem_free(landscape.d);
        App_setHostServices(nullptr);
    }
    std::string file(const char *name, const std::string &text)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    bool drainUntil(const std::function<bool()> &cond)
    {
        return eventually([&] {
            App_EventInbox_drain(inbox);
            DocControls_tick(app->docControls);
            return cond();
        });
    }
    void show(const std::string &path)
    {
        Url *url = Edr_Url_fromAscii(("file://root" + path).c_str());
        ASSERT_EQ(App_openDocumentUrl(app, url), 0);
        int32_t r[4];
        ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32 && App_Display_pageRect(app, r) == 0; }))
            << path << " never showed";
    }
    int32_t pageWidth()
    {
        int32_t r[4];
        return App_Display_pageRect(app, r) == 0 ? r[2] - r[0] : -1;
    }
    uint16_t frameAt(int x, int y) const
    {
        return app->screen->frame[size_t(y) * size_t(app->screen->width) + size_t(x)];
    }
    int turnTo(int orientation)
    {
        app->requestedOrientation = orientation;
        app->relayoutPending = 1;
        return App_applyMode(app, 0);
    }
    void saveFrame(const char *name) const
    {
        TreePixels px(app->screen->width, app->screen->height);
        px.pixels.assign(app->screen->frame, app->screen->frame + px.pixels.size());
        px.save(name);
    }
};

} // namespace

// A page whose red band runs across the window: laid out to 240 pixels on the portrait screen, to
// 320 on the landscape one (the band reaching its right edge, the screen's buffer 320 wide, input
// turned as the landscape screen says), and to 240 again when turned back. The orientation chosen
// is in the settings each time.
TEST_F(Orientation, ThePageIsLaidOutAcrossTheLandscapeScreenAndBack)
{
    ASSERT_EQ(app->screen->host, portrait.d);
    ASSERT_TRUE(UiScreen_hasBothOrientations(app->screen));
    ASSERT_NO_FATAL_FAILURE(show(file("band.html", "<html><body style='margin:0'>"
                                                   "<div style='background:#ff0000;height:60px'></div>"
                                                   "<p>Some text under the band.</p></body></html>")));
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(235, 30)); }));

    ASSERT_EQ(turnTo(1), 0);
    EXPECT_EQ(app->orientation, 1);
    EXPECT_EQ(app->requestedOrientation, 1);
    ASSERT_EQ(app->screen->host, landscape.d);
    ASSERT_EQ(app->screen->width, 320);
    ASSERT_EQ(app->screen->height, 240);
    EXPECT_EQ(app->screenWidth, 320);
    EXPECT_EQ(app->docView->width, 320);
    EXPECT_EQ(UiScreen_inputRotation(app->screen), 3);
    EXPECT_EQ(Config_getInt(engine, app->settingsStore, nullptr, u"screen orientation", -1), 1);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 320 && reddish(frameAt(315, 30)) && !reddish(frameAt(315, 100)); }))
        << "the page was not laid out across the landscape screen (page width " << pageWidth() << ")";
    saveFrame("docviewer-orientation-landscape");
    // What the application draws goes onto the landscape screen, rows 320 pixels long.
    UiTree_invalidateAll(app->uiTree);
    UiScreen_present(app->screen, app->uiTree, app->docView);
    EXPECT_GT(landscape.changes, 0);
    EXPECT_TRUE(reddish(landscape.at(315, 30)));
    EXPECT_FALSE(reddish(landscape.at(315, 100)));

    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->orientation, 0);
    ASSERT_EQ(app->screen->host, portrait.d);
    ASSERT_EQ(app->screen->width, 240);
    EXPECT_EQ(UiScreen_inputRotation(app->screen), 0);
    EXPECT_EQ(Config_getInt(engine, app->settingsStore, nullptr, u"screen orientation", -1), 0);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(235, 30)); }))
        << "the page did not come back to the portrait width (page width " << pageWidth() << ")";
    saveFrame("docviewer-orientation-portrait");
}

// A fixed-size page wider than either screen is fitted across each width in turn.
TEST_F(Orientation, AWidePdfPageIsFittedToTheNewWidth)
{
    const std::string content = "0 0 1 rg 0 0 600 300 re f";
    const std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 300] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    const std::string pdf = pdfFromObjects(objs);
    ASSERT_NO_FATAL_FAILURE(show(file("wide.pdf", pdf)));
    ASSERT_TRUE(drainUntil([&] { return std::abs(pageWidth() - 240) <= 2; })) << "page width " << pageWidth();
    ASSERT_EQ(turnTo(1), 0);
    EXPECT_TRUE(drainUntil([&] { return std::abs(pageWidth() - 320) <= 2; }))
        << "not fitted to the landscape width (page width " << pageWidth() << ")";
    ASSERT_EQ(turnTo(0), 0);
    EXPECT_TRUE(drainUntil([&] { return std::abs(pageWidth() - 240) <= 2; }))
        << "not fitted to the portrait width (page width " << pageWidth() << ")";
}

// Asking for the orientation shown switches nothing and writes nothing; neither does a toggle on
// a host whose other screen is gone.
TEST_F(Orientation, TheOrientationShownOrAHostOfOneShapeChangesNothing)
{
    uint16_t *frame = app->screen->frame;
    // A value no switch writes, so that any write shows (the store's file outlives each test).
    Config_setInt(engine, app->settingsStore, nullptr, u"screen orientation", 7, 0);
    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->screen->host, portrait.d);
    EXPECT_EQ(app->screen->frame, frame);
    EXPECT_EQ(Config_getInt(engine, app->settingsStore, nullptr, u"screen orientation", -1), 7);

    app->screen->landscape = nullptr;
    EXPECT_FALSE(UiScreen_hasBothOrientations(app->screen));
    App_toggleOrientation(app);
    EXPECT_EQ(app->requestedOrientation, 0);
    EXPECT_EQ(app->relayoutPending, 0);
    int switched = 1;
    EXPECT_EQ(UiScreen_setOrientation(app->screen, 1, &switched), 0);
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(app->screen->width, 240);
}

// Which host screen is which: by shape, a preferred screen over the others, the first among
// equals; a square screen is a landscape one only once a portrait one is chosen.
TEST(UiScreenPick, ScreensSortedByShapeAndPreference)
{
    struct Case {
        const char *what;
        std::vector<std::array<int, 3>> screens; /* width, height, flags */
        int landscape, portrait;                 /* indexes, -1 none */
    };
    const int P = UI_SCREEN_PREFERRED;
    const std::vector<Case> cases = {
        {"one of each", {{240, 320, 0}, {320, 240, 0}}, 1, 0},
        {"two portrait, the preferred one wins", {{240, 320, 0}, {240, 320, P}}, -1, 1},
        {"two portrait, the first of equals", {{240, 320, 0}, {200, 300, 0}}, -1, 0},
        {"a preferred one stays", {{240, 320, P}, {240, 320, 0}}, -1, 0},
        {"a square screen first is portrait", {{100, 100, 0}, {240, 320, 0}}, -1, 0},
        {"a square screen after a portrait one is landscape", {{240, 320, 0}, {100, 100, 0}}, 1, 0},
        {"landscape only", {{320, 240, 0}}, 0, -1},
    };
    for (const Case &c : cases) {
        std::vector<ScreenBuffer> bufs(c.screens.size());
        std::vector<ScreenBuffer *> ptrs;
        for (size_t i = 0; i < bufs.size(); i++) {
            bufs[i] = ScreenBuffer{};
            bufs[i].width = c.screens[i][0];
            bufs[i].height = c.screens[i][1];
            bufs[i].flags = (uint32_t)c.screens[i][2];
            ptrs.push_back(&bufs[i]);
        }
        ScreenBuffer *l = nullptr, *p = nullptr;
        UiScreen_pick(ptrs.data(), (int)ptrs.size(), &l, &p);
        EXPECT_EQ(l, c.landscape < 0 ? nullptr : ptrs[c.landscape]) << c.what;
        EXPECT_EQ(p, c.portrait < 0 ? nullptr : ptrs[c.portrait]) << c.what;
    }
}

// The start takes the landscape screen when the settings prefer it and the host has one; a host
// with a portrait screen only still starts, on it, with the preference cleared.
TEST(UiScreenOpen, TheLandscapeScreenOnlyWhenPreferredAndOffered)
{
    Engine_Context *e = Engine_newContext();
    ASSERT_NE(e, nullptr);
    ScreenBuffer p{}, l{};
    p.width = 240, p.height = 320;
    l.width = 320, l.height = 240;
    ASSERT_EQ(Engine_addScreen(e, &p), 0);
    AppContext app{};
    app.engine = e;
    app.orientation = 1;
    UiScreen *s = nullptr;
    ASSERT_EQ(UiScreen_create(&app, &s), 0);
    ASSERT_EQ(UiScreen_open(s), 0);
    EXPECT_EQ(s->host, &p);
    EXPECT_EQ(app.orientation, 0);
    EXPECT_EQ(s->landscapePreferred, 0);
    EXPECT_EQ(s->width, 240);
    EXPECT_FALSE(UiScreen_hasBothOrientations(s));

    ASSERT_EQ(Engine_addScreen(e, &l), 0);
    for (int preferred : {0, 1}) {
        app.orientation = preferred;
        ASSERT_EQ(UiScreen_open(s), 0);
        EXPECT_EQ(s->host, preferred ? &l : &p);
        EXPECT_EQ(app.orientation, preferred);
        EXPECT_EQ(app.screenWidth, preferred ? 320 : 240);
        EXPECT_TRUE(UiScreen_hasBothOrientations(s));
    }
    UiScreen_destroy(s);
    Engine_freeScreenList(e);
    Engine_freeContext(e);
}

// The window's part for the interface (here above its soft keys) is asked for in the window's
// upright coordinates; the landscape screen, shown turned, is used whole, and the part holds again
// once the screen is upright.
TEST_F(Orientation, TheWindowsRequestedAreaHoldsWhenTurnedBack)
{
    const int32_t window[5] = {1, 0, 0, 240, 266};
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_applyDisplay(app->screen, window), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 266);
    ASSERT_EQ(turnTo(1), 0);
    EXPECT_EQ(app->screen->width, 320);
    EXPECT_EQ(app->screen->height, 240);
    EXPECT_EQ(app->docView->width, 320);
    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 266);
    EXPECT_EQ(app->docView->height, 266);
    // A request made while turned holds once upright.
    ASSERT_EQ(turnTo(1), 0);
    const int32_t full[5] = {2, 0, 0, 240, 320};
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_applyDisplay(app->screen, full), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->width, 320);
    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 320);
}
