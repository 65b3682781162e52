// Turning the screen: the host offers a portrait and a landscape screen, the application moves the
// interface and the display manager's frame buffer to the other one, the page is laid out again
// across the new width (a fixed-size page fitted to it), what is drawn lands on the landscape
// screen, and the choice is kept in the settings for the next start. A request for the orientation
// shown, or a host with one shape only, changes nothing.
// Before Qt, whose "slots" keyword the engine uses as a name.
#include "dispman.h"
#include "dispman_internal.h"
#include "app_engine_fixture.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "config.h"
#include "font.h"
#include "edr_url.h"
#include "pal_util.h"
#include "renderopts.h"
#include "ustring.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"
#include "pdfobjects.h"
#include "testfiles.h"

namespace {

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

// One of the host's screens: the pixels it lends while locked and the changes reported to it, and
// (when it takes size requests) the requests with their rectangles, refused when asked to.
struct HostScreen {
    ScreenBuffer *d = nullptr;
    std::vector<uint16_t> pixels;
    int changes = 0;
    std::vector<std::array<int, 5>> requests; /* code, rectangle */
    bool refuse = false;
    static int32_t request(ScreenBuffer *, void *user, int code, intptr_t data)
    {
        HostScreen *h = (HostScreen *)user;
        const int32_t *r = (const int32_t *)data;
        if (code >= 2 && code <= 4)
            h->requests.push_back({code, r[0], r[1], r[2], r[3]});
        return !(code == 2 && h->refuse);
    }
    std::array<int, 4> lastBox{};
    static void lock(ScreenBuffer *s, void *user, int code, intptr_t data)
    {
        HostScreen *h = (HostScreen *)user;
        if (code == SCREEN_LOCK)
            s->pixels = h->pixels.data();
        else if (code == SCREEN_UNLOCK)
            s->pixels = nullptr;
        else if (code == SCREEN_UPDATE) {
            h->changes++;
            if (data)
                memcpy(h->lastBox.data(), (const int *)data, sizeof(int) * 4);
        }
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
        ASSERT_EQ(UiDocView_create(app, app->screen->width, app->screen->height, &app->docView), 0);
        ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
    }
    void TearDown() override
    {
        if (app) {
            DocControls_destroy(app->docControls);
            app->docControls = nullptr;
            UiDocView_destroy(app->docView);
            app->docView = nullptr;
            App_Display_close(app);
            UiScreen_close(app->screen);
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

namespace {
std::atomic<uint32_t> g_fakeNow{1000};
uint32_t fakeNow() { return g_fakeNow.load(); }
} // namespace

// A final zoom the display manager passes over (it reached the display while the page had no place,
// as in the relayout a turn starts) is asked again once the page has a place, so the page ends at
// the scale asked for. Here the zoom is lost by a later one to another scale asked of the display
// directly; the application asks its own again after the settling time, a few times at most.
TEST_F(Orientation, ALostZoomIsAskedAgainOnceThePageHasAPlace)
{
    const std::string content = "0 0 1 rg 0 0 600 300 re f";
    const std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 300] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    ASSERT_NO_FATAL_FAILURE(show(file("wide.pdf", pdfFromObjects(objs))));
    ASSERT_TRUE(drainUntil([&] { return std::abs(pageWidth() - 240) <= 2; })) << "page width " << pageWidth();
    // The page's width at the scale of 1, from the fitted one.
    const int32_t natural = (int32_t)(240LL * 0x10000 / App_Display_scale(app));
    App_setClock(fakeNow);
    struct Restore {
        ~Restore() { App_setClock(nullptr); }
    } restore;
    ASSERT_EQ(App_Display_zoomTo(app, 0x10000, 0, 0, 0), 1);
    Dispman_Display *display = App_Display_dispman(app);
    ASSERT_NE(display, nullptr);
    Edr_Node *frame = nullptr;
    ASSERT_EQ(Dispman_getFrameNode(display, &frame), 0);
    ASSERT_EQ(Dispman_requestZoom(engine, 0, display, app->documents->doc, 0, 0, frame, 0x8000, 0, 0), 0);
    ASSERT_TRUE(drainUntil([&] { return std::abs(pageWidth() - natural / 2) <= 2; }))
        << "the display did not end at the other scale (page width " << pageWidth() << ")";
    EXPECT_EQ(App_Display_placed(app), 0);
    // The watch wants frames while it waits.
    EXPECT_EQ(App_Display_settleZoom(app), 1);
    EXPECT_TRUE(drainUntil([&] {
        g_fakeNow += APP_ZOOM_SETTLE_MS;
        App_Display_settleZoom(app);
        return std::abs(pageWidth() - natural) <= 2;
    })) << "the zoom asked for was not asked again (page width " << pageWidth() << ")";
    // Placed once the display has also finished what else it was asked (the zoom may still be on its way).
    EXPECT_TRUE(drainUntil([&] { return App_Display_placed(app) == 1; }));
    EXPECT_EQ(App_Display_settleZoom(app), 0) << "the watch goes on once the page shows at its scale";

    // A zoom that never lands is asked again a few times only, then left.
    ASSERT_EQ(App_Display_zoomTo(app, 0x8000, 0, 0, 0), 1);
    int asked = 0;
    for (int i = 0; i < 40; i++) {
        // The display is held at the scale of 1 before each try.
        ASSERT_EQ(Dispman_requestZoom(engine, 0, display, app->documents->doc, 0, 0, frame, 0x10000, 0, 0), 0);
        ASSERT_TRUE(drainUntil([&] { return std::abs(pageWidth() - natural) <= 2; }));
        g_fakeNow += APP_ZOOM_SETTLE_MS;
        if (!App_Display_settleZoom(app))
            break;
        asked++;
    }
    EXPECT_LE(asked, APP_ZOOM_SETTLE_TRIES + 1);
    EXPECT_EQ(App_Display_settleZoom(app), 0);
}

// Moving pans and zooms reach the display at most once a drawn frame: after one moving pan the
// next ones add up until the frame is drawn and then go together; a final pan takes what was added
// up with it; a moving zoom before the frame is drawn is dropped (the final one lands).
TEST_F(Orientation, MovingPansReachTheDisplayOnceAFrame)
{
    const std::string content = "0 0 1 rg 0 0 600 300 re f";
    const std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 300] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    ASSERT_NO_FATAL_FAILURE(show(file("wide.pdf", pdfFromObjects(objs))));
    ASSERT_TRUE(drainUntil([&] { return std::abs(pageWidth() - 240) <= 2; })) << "page width " << pageWidth();
    const int32_t natural = (int32_t)(240LL * 0x10000 / App_Display_scale(app));
    ASSERT_EQ(App_Display_zoomTo(app, 0x10000, 0, 0, 0), 1);
    ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app) && std::abs(pageWidth() - natural) <= 2; }));
    int32_t r0[4];
    ASSERT_EQ(App_Display_pageRect(app, r0), 0);
    DocList *l = app->documents;
    EXPECT_EQ(l->frameDrawn, -1) << "frames were counted before any was drawn";
    l->frameDrawn = 1; /* as App_render leaves it after each frame */
    auto leftIs = [&](int32_t x) {
        return drainUntil([&] {
            int32_t r[4];
            return App_Display_pageRect(app, r) == 0 && r[0] == x;
        });
    };

    ASSERT_EQ(App_Display_panPage(app, -10, 0, 1), 1);
    EXPECT_EQ(l->frameDrawn, 0);
    ASSERT_EQ(App_Display_panPage(app, -10, 0, 1), 1);
    ASSERT_EQ(App_Display_panPage(app, -10, 0, 1), 1);
    EXPECT_EQ(l->panAccX, -20) << "moving pans before the frame was drawn were sent";
    EXPECT_TRUE(leftIs(r0[0] - 10));
    App_Display_flushPan(app);
    EXPECT_EQ(l->panAccX, -20) << "sent again before a frame was drawn";
    l->frameDrawn = 1; /* as App_render leaves it */
    App_Display_flushPan(app);
    EXPECT_EQ(l->panAccX, 0);
    EXPECT_EQ(l->frameDrawn, 0);
    EXPECT_TRUE(leftIs(r0[0] - 30)) << "the pans added up did not reach the display";

    EXPECT_EQ(App_Display_zoomTo(app, 0x8000, 0, 0, 1), 0) << "a moving zoom before the frame was drawn went on";
    EXPECT_EQ(App_Display_scale(app), 0x10000);
    ASSERT_EQ(App_Display_panPage(app, -5, 0, 1), 1);
    ASSERT_EQ(App_Display_panPage(app, -5, 0, 0), 1);
    EXPECT_EQ(l->panAccX, 0);
    EXPECT_EQ(l->frameDrawn, 1) << "the last pan of a gesture leaves the next one free to go";
    EXPECT_TRUE(leftIs(r0[0] - 40));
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
// upright coordinates. The landscape screen is the whole window turned a quarter counter-clockwise,
// so the window's bottom rows are the buffer's left columns: the interface takes the part turned
// (266 x 240, from column 54 on), draws nothing under the soft keys, and the part holds again once
// the screen is upright. A clockwise screen keeps the part at the buffer's corner.
TEST_F(Orientation, TheWindowsRequestedAreaIsTurnedWithTheScreen)
{
    const int32_t window[5] = {1, 0, 0, 240, 266};
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_applyDisplay(app->screen, window), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 266);
    EXPECT_EQ(app->screen->originX, 0);
    ASSERT_EQ(turnTo(1), 0);
    EXPECT_EQ(app->screen->width, 266);
    EXPECT_EQ(app->screen->height, 240);
    EXPECT_EQ(app->screen->originX, 54);
    EXPECT_EQ(app->screen->originY, 0);
    EXPECT_EQ(app->docView->width, 266);
    // A red block over the whole interface lands right of the soft keys' 54 columns only, and the
    // change reported to the host is in the buffer's coordinates.
    UiWidget *block = UiWidget_create(app->uiTree, app->root, 0, 0, 266, 240, 0);
    ASSERT_NE(block, nullptr);
    block->draw = [](UiWidget *w, UiCanvas *c) {
        for (int y = 0; y < w->height && y < c->height; y++)
            for (int x = 0; x < w->width && x < c->width; x++)
                c->pixels[y * c->stride + x] = kRed;
    };
    std::fill(landscape.pixels.begin(), landscape.pixels.end(), 0);
    UiTree_invalidateAll(app->uiTree);
    UiScreen_present(app->screen, app->uiTree, app->docView);
    EXPECT_GT(landscape.changes, 0);
    EXPECT_EQ(landscape.lastBox, (std::array<int, 4>{54, 0, 320, 240}));
    for (int y : {0, 120, 239}) {
        EXPECT_EQ(landscape.at(53, y), 0) << "drawn under the soft keys at row " << y;
        EXPECT_EQ(landscape.at(0, y), 0) << "drawn under the soft keys at row " << y;
        EXPECT_EQ(landscape.at(54, y), kRed) << "row " << y;
        EXPECT_EQ(landscape.at(319, y), kRed) << "row " << y;
    }
    UiWidget_destroy(block);
    // A point the window reads at its top-left (x 0, y 0) is the interface's top-right corner.
    int x = 0, y = 0;
    App_rotatePoint(UiScreen_inputRotation(app->screen), app->screen->width, app->screen->height, &x, &y);
    EXPECT_EQ(x, 265);
    EXPECT_EQ(y, 0);

    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 266);
    EXPECT_EQ(app->screen->originX, 0);
    EXPECT_EQ(app->docView->height, 266);
    // A request made while turned holds once upright: full screen uses the whole turned screen.
    ASSERT_EQ(turnTo(1), 0);
    const int32_t full[5] = {2, 0, 0, 240, 320};
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_applyDisplay(app->screen, full), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->width, 320);
    EXPECT_EQ(app->screen->originX, 0);
    ASSERT_EQ(turnTo(0), 0);
    EXPECT_EQ(app->screen->width, 240);
    EXPECT_EQ(app->screen->height, 320);
}

namespace {
std::vector<std::array<int32_t, 2>> g_resets;
} // namespace

// A display request as a resize agreed with the host screens: without a screen that takes
// requests nothing happens (5390); otherwise portrait then landscape prepare, then both commit,
// the shell told the new size; the same part again answers 5391 and asks nobody (the full-screen
// word still follows the request); a refusal cancels on both and keeps the old size; on the
// turned screen the rectangle is the part in the buffer's coordinates.
TEST_F(Orientation, AResizeIsAgreedWithTheHostScreens)
{
    g_resets.clear();
    app->hostCallback = [](int code, void *data) {
        if (code == APP_HOST_DISPLAY_RESET)
            g_resets.push_back({((int32_t *)data)[0], ((int32_t *)data)[1]});
    };
    const int32_t window[5] = {1, 0, 0, 240, 266};
    EXPECT_EQ(UiScreen_resize(app, window), UI_SCREEN_ERR_NO_RESIZE);
    EXPECT_EQ(app->screen->height, 320);
    EXPECT_TRUE(g_resets.empty());

    portrait.d->request = HostScreen::request;
    landscape.d->request = HostScreen::request;
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_resize(app, window), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->height, 266);
    using R = std::vector<std::array<int, 5>>;
    EXPECT_EQ(portrait.requests, (R{{2, 0, 0, 240, 266}, {4, 0, 0, 240, 266}}));
    EXPECT_EQ(landscape.requests, (R{{2, 0, 0, 240, 266}, {4, 0, 0, 240, 266}}));
    EXPECT_EQ(g_resets, (std::vector<std::array<int32_t, 2>>{{240, 266}}));

    portrait.requests.clear();
    landscape.requests.clear();
    const int32_t full[5] = {2, 0, 0, 240, 266};
    EXPECT_EQ(UiScreen_resize(app, full), UI_SCREEN_ERR_SAME_SIZE);
    EXPECT_TRUE(portrait.requests.empty());
    EXPECT_EQ(app->screen->fullScreen, 1);
    EXPECT_EQ(g_resets.size(), 2u);

    landscape.refuse = true;
    const int32_t whole[5] = {1, 0, 0, 240, 320};
    App_Display_detach(app);
    EXPECT_EQ(UiScreen_resize(app, whole), 1);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->height, 266);
    EXPECT_EQ(portrait.requests, (R{{2, 0, 0, 240, 320}, {3, 0, 0, 240, 320}}));
    EXPECT_EQ(landscape.requests, (R{{2, 0, 0, 240, 320}, {3, 0, 0, 240, 320}}));
    EXPECT_EQ(g_resets.back(), (std::array<int32_t, 2>{240, 266}));

    landscape.refuse = false;
    ASSERT_EQ(turnTo(1), 0);
    EXPECT_EQ(app->screen->originX, 54);
    portrait.requests.clear();
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_resize(app, whole), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    EXPECT_EQ(app->screen->originX, 0);
    EXPECT_EQ(app->screen->width, 320);
    EXPECT_EQ(portrait.requests, (R{{2, 0, 0, 320, 240}, {4, 0, 0, 320, 240}}));
    app->hostCallback = nullptr;
}

// What the interface drew is written out as a BMP file that a separate reader (Qt's) shows with the
// same pixels: the soft keys' columns of the turned screen empty, the interface's part red.
TEST_F(Orientation, TheScreenshotHoldsTheHostScreensPixels)
{
    const int32_t window[5] = {1, 0, 0, 240, 266};
    App_Display_detach(app);
    ASSERT_EQ(UiScreen_applyDisplay(app->screen, window), 0);
    ASSERT_EQ(App_Display_resize(app), 0);
    ASSERT_EQ(turnTo(1), 0);
    UiWidget *block = UiWidget_create(app->uiTree, app->root, 0, 0, 266, 240, 0);
    ASSERT_NE(block, nullptr);
    block->draw = [](UiWidget *w, UiCanvas *c) {
        for (int y = 0; y < w->height && y < c->height; y++)
            for (int x = 0; x < w->width && x < c->width; x++)
                c->pixels[y * c->stride + x] = (uint16_t)(y < 120 ? kRed : 0x001f);
    };
    std::fill(landscape.pixels.begin(), landscape.pixels.end(), 0);
    UiTree_invalidateAll(app->uiTree);
    UiScreen_present(app->screen, app->uiTree, app->docView);
    const std::string path = dir.path().toStdString() + "/shot.bmp";
    ASSERT_EQ(UiScreen_saveShot(app->screen, path.c_str()), 0);
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull()) << "the file is no BMP Qt reads";
    EXPECT_EQ(shot.size(), QSize(320, 240));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 0, 0));
    EXPECT_EQ(shot.pixelColor(100, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(300, 200), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(53, 200), QColor(0, 0, 0));
    UiWidget_destroy(block);
    EXPECT_NE(UiScreen_saveShot(app->screen, (dir.path().toStdString() + "/no/such/folder/x.bmp").c_str()), 0);
    EXPECT_NE(UiScreen_saveShot(nullptr, path.c_str()), 0);

    // A write that stops part way (here the process's file size limit, as a full card would) is
    // an error, leaves no cut-off file and keeps the shot saved before under that name.
    const QByteArray before = readFileBytes(QString::fromStdString(path));
    ASSERT_GT(before.size(), 8192);
    const std::string fresh = dir.path().toStdString() + "/fresh.bmp";
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int overRc = UiScreen_saveShot(app->screen, path.c_str());
    const int freshRc = UiScreen_saveShot(app->screen, fresh.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(overRc, 0);
    EXPECT_NE(freshRc, 0);
    QFile kept(QString::fromStdString(path));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before) << "the earlier shot was cut off";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh))) << "a cut-off shot was left";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"shot.bmp"});
}

// The interface's lengths by the screen's factor, as a table: a factor of half pixels (the
// default), of 2 and of 1.5; at least one pixel for a length that is not 0; 64-bit lengths past
// the 32-bit range.
TEST(UiScreenScale, LengthsFollowTheResolutionFactor)
{
    UiScreen half{}, twice{}, odd{};
    twice.factor = 0x20000;
    odd.factor = 0x18000;
    struct Case {
        const UiScreen *s;
        int32_t length, pixels, units;
    } cases[] = {
        {&half, 0, 0, 0},   {&half, 1, 1, 2},    {&half, 3, 1, 6},      {&half, 128, 64, 256},
        {&twice, 5, 10, 2}, {&twice, 1, 2, 0},   {&odd, 10, 15, 6},     {nullptr, 64, 32, 128},
        {&half, -4, 1, -8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UiScreen_scaled(c.s, c.length), c.pixels) << "length " << c.length;
        EXPECT_EQ(UiScreen_toUnits(c.s, c.length), c.units) << "pixels " << c.length;
    }
    EXPECT_EQ(UiScreen_scaled64(&twice, int64_t(1) << 40), int64_t(1) << 41);
    EXPECT_EQ(UiScreen_scaled64(&half, 0), 0);
}

// The base text style: the interface's font opened through the engine ("tahoma" found or stood in
// for by the font folder), centred both ways, the renderer's words, the screen's factor; a copy is
// the same record, and without a screen a bare centred style.
TEST_F(Orientation, TheBaseTextStyleCarriesTheInterfacesFont)
{
    const UiScreen *s = app->screen;
    ASSERT_NE(s->font, nullptr) << "the interface's font did not open";
    EXPECT_EQ(s->fontMatrix.a, 0x12000);
    EXPECT_EQ(s->fontMatrix.d, 0x10000);
    UiTextStyle style;
    memset(&style, 0x5a, sizeof style);
    UiScreen_copyTextStyle(&style, app);
    EXPECT_EQ(style.font, s->font);
    EXPECT_EQ(style.size, 0);
    EXPECT_EQ(style.rgb, 0u);
    EXPECT_EQ(style.hAlign, 2);
    EXPECT_EQ(style.vAlign, 2);
    EXPECT_EQ(style.options[2], 255u);
    EXPECT_EQ(style.factor, UI_SCREEN_FACTOR);
    int32_t ascent = 0, descent = 0;
    EXPECT_EQ(Font_getAscentDescent(style.font, 12 << 16, &ascent, &descent), 0);
    EXPECT_GT(ascent, 0);
    UiScreen_copyTextStyle(&style, nullptr);
    EXPECT_EQ(style.font, nullptr);
    EXPECT_EQ(style.hAlign, 2);
}

// The window's part turned onto screens of each copy rotation, as a table: {rotation, request} ->
// the interface's corner and size on a 320 x 240 screen.
TEST(UiScreenArea, TheRequestedPartTurnsWithTheCopy)
{
    struct Case {
        uint32_t copy;
        int32_t request[5];
        int x, y, w, h;
    } cases[] = {
        {3, {1, 0, 0, 240, 266}, 54, 0, 266, 240},   /* the window's bottom is the left side */
        {1, {1, 0, 0, 240, 266}, 0, 0, 266, 240},    /* the window's bottom is the right side */
        {3, {2, 0, 0, 240, 320}, 0, 0, 320, 240},    /* full screen */
        {3, {3, 10, 20, 230, 266}, 54, 10, 246, 220}, /* a box with its own corner */
        {1, {3, 10, 20, 230, 266}, 20, 10, 246, 220},
        {0, {1, 0, 0, 240, 266}, 0, 0, 240, 240},    /* not turned: cut to the screen */
    };
    for (const Case &c : cases) {
        ScreenBuffer host{};
        host.width = 320;
        host.height = 240;
        host.flags = c.copy << 8;
        UiScreen s{};
        s.host = &host;
        s.width = 320;
        s.height = 240;
        ASSERT_EQ(UiScreen_applyDisplay(&s, c.request), 0) << "copy " << c.copy;
        EXPECT_EQ(s.originX, c.x) << "copy " << c.copy << " kind " << c.request[0];
        EXPECT_EQ(s.originY, c.y) << "copy " << c.copy << " kind " << c.request[0];
        EXPECT_EQ(s.width, c.w) << "copy " << c.copy << " kind " << c.request[0];
        EXPECT_EQ(s.height, c.h) << "copy " << c.copy << " kind " << c.request[0];
        Pal_Mem_free(s.frame);
    }
}

namespace {

// The display document's pass stalls while the display waits for its new size on the landscape
// screen (320 wide): the turn cannot be taken. Once the frame buffer is back at the portrait
// width, passes run again.
std::atomic<Dispman *> g_turnDm{nullptr};
std::atomic<const UiScreen *> g_turnScreen{nullptr};
int (*g_turnLayout)(Edr_Doc *) = nullptr;

int stalledOnTheTurn(Edr_Doc *doc)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Dispman_countSizeWaits(g_turnDm.load(), doc) > 0 &&
           __atomic_load_n(&g_turnScreen.load()->width, __ATOMIC_RELAXED) == 320 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return g_turnLayout(doc);
}

} // namespace

// A turn the display cannot take (its new size never laid out in time) leaves everything on the
// portrait screen: the frame buffer at its old size, the display drawing into it, the page shown
// there. Before, the frame buffer kept the landscape size while the portrait screen stayed
// current, and the display was left without pixels: the page no longer showed. A later turn
// succeeds.
TEST_F(Orientation, ATurnTheDisplayCannotTakeLeavesThePageOnThePortraitScreen)
{
    ASSERT_NO_FATAL_FAILURE(show(file("band.html", "<html><body style='margin:0'>"
                                                   "<div style='background:#ff0000;height:60px'></div>"
                                                   "<p>Some text under the band.</p></body></html>")));
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(235, 30)); }));
    UiScreen *s = app->screen;
    const uint16_t *before = s->frame;

    Dispman *dm = (Dispman *)engine->dispman;
    const int32_t wait = dm->sizeWaitMs;
    // Long enough for the display's own small pass on a loaded machine once it runs again.
    dm->sizeWaitMs = 3000;
    g_turnDm = dm;
    g_turnScreen = s;
    g_turnLayout = engine->layout.layoutDocument;
    engine->layout.layoutDocument = stalledOnTheTurn;
    int switched = -1;
    const int rc = UiScreen_setOrientation(s, 1, &switched);
    engine->layout.layoutDocument = g_turnLayout;
    dm->sizeWaitMs = wait;

    EXPECT_NE(rc, 0);
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(s->host, portrait.d);
    EXPECT_EQ(s->width, 240);
    EXPECT_EQ(s->height, 320);
    EXPECT_EQ(app->screenWidth, 240);
    EXPECT_EQ(s->frame, before);
    EXPECT_EQ(s->landscapePreferred, 0);
    ASSERT_TRUE(drainUntil([&] { return s->width == 240 && reddish(frameAt(235, 30)); }))
        << "the page no longer shows on the portrait screen";

    ASSERT_EQ(turnTo(1), 0);
    ASSERT_EQ(s->host, landscape.d);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 320 && reddish(frameAt(315, 30)); }));
}
