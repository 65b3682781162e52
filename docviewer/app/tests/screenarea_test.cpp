// The interface's screen on a started engine with the program's modules: its texts are measured,
// fitted, shortened and drawn with the interface's own font (never the host's text service while
// that font is open); the display keeps its page inside the screen's document area, on either
// host screen; and the layout modes lay the shown page out again, as printed or reflowed to the
// screen's width, a choice that holds when the screen turns.
// Before Qt, whose "slots" keyword the engine uses as a name.
#include "dispman.h"
#include "dispman_internal.h"
#include "app_engine_fixture.h"
#include "tree_pixels.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "edr_doc.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "layout.h"
#include "font.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "renderopts.h"
#include "ustring.h"
#include "ui/ui_controls.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_docview.h"
#include "ui/ui_screen.h"
#include "ui/ui_text.h"
#include "ui/ui_widget.h"
#include "ui/ui_zoomcontrol.h"
#include "view_glue.h"

namespace {

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

// Counts the host's text calls: none may come while the interface's font is open.
int g_hostTextCalls = 0;
int hostMeasure(const char16_t *, int size, int *w, int *h)
{
    g_hostTextCalls++;
    *w = size;
    *h = size;
    return 1;
}
int hostDraw(const char16_t *, int, uint32_t, uint16_t *, int, int, int, int, int)
{
    g_hostTextCalls++;
    return 1;
}

struct HostScreen {
    ScreenBuffer *d = nullptr;
    std::vector<uint16_t> pixels;
    static void lock(ScreenBuffer *s, void *user, int code, intptr_t)
    {
        HostScreen *h = (HostScreen *)user;
        if (code == SCREEN_LOCK)
            s->pixels = h->pixels.data();
        else if (code == SCREEN_UNLOCK)
            s->pixels = nullptr;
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
};

const uint32_t kTurned = 3u << 8 | 3u << 10;

bool reddish(uint16_t p) { return (p >> 11) > 24 && ((p >> 5) & 63) < 16 && (p & 31) < 8; }
bool white(uint16_t p) { return p == 0xffff; }

struct ScreenArea : ::testing::Test, AppOnEngine {
    App_HostServices host{};
    QTemporaryDir dir;
    HostScreen portrait, landscape;
    int landscapeWidth = 320, landscapeHeight = 240;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        g_hostTextCalls = 0;
        host.getText = keyText;
        host.measureText = hostMeasure;
        host.drawText = hostDraw;
        App_setHostServices(&host);
        ASSERT_NO_FATAL_FAILURE(start(false));
        ASSERT_NO_FATAL_FAILURE(portrait.make(engine, 240, 320, 0));
        ASSERT_NO_FATAL_FAILURE(landscape.make(engine, landscapeWidth, landscapeHeight, kTurned));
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
        ASSERT_EQ(UiDocView_create(app, app->screen->width, app->screen->height, &app->docView), 0);
        ASSERT_EQ(DocControls_create(app, &app->docControls), 0);
        ASSERT_EQ(App_Display_open(app), 0);
        ASSERT_NE(app->display, nullptr) << "no display manager in the engine";
        // As the application's start does once the display is open.
        UiScreen_setViewport(app);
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
    bool pageRect(int32_t r[4]) { return App_Display_pageRect(app, r) == 0; }
    int32_t pageWidth()
    {
        int32_t r[4];
        return pageRect(r) ? r[2] - r[0] : -1;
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
    UiTextStyle style(int px, uint32_t rgb = 0, int h = UI_ALIGN_LEFT, int v = UI_ALIGN_ASCENT)
    {
        UiTextStyle s;
        UiText_style(&s, app->uiTree, px, rgb, h, v);
        return s;
    }
    int width(const UiTextStyle &s, const char16_t *t, int n = -1)
    {
        int w = 0, h = 0;
        EXPECT_EQ(UiText_size(nullptr, &s, t, n, &w, &h, nullptr, nullptr), 0);
        return w;
    }
};

// The ink of a drawn canvas: the box of the pixels that are no longer white.
struct Ink {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0, reds = 0;
    explicit Ink(const TreePixels &px)
    {
        for (int y = 0; y < px.height; y++)
            for (int x = 0; x < px.width; x++) {
                const uint16_t p = px.at(x, y);
                if (p == 0xffff)
                    continue;
                count++;
                reds += reddish(p);
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    }
};

} // namespace

// Measuring with the interface's font: lines split at line feeds with empty ones skipped, widths the
// widest line's and heights added up; fitting answers a boundary the width falls on exactly, else
// the nearer one; and none of it asks the host.
TEST_F(ScreenArea, TextIsMeasuredAndFittedWithTheInterfacesFont)
{
    ASSERT_NE(app->uiTree->textStyle, nullptr);
    ASSERT_NE(app->uiTree->textStyle->font, nullptr) << "the interface's font did not open";
    const UiTextStyle s = style(14);
    EXPECT_EQ(s.font, app->screen->font);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w = 0, h = 0;
    ASSERT_EQ(UiText_size(nullptr, &s, u"Wide line", -1, &w1, &h1, nullptr, nullptr), 0);
    ASSERT_EQ(UiText_size(nullptr, &s, u"ok", -1, &w2, &h2, nullptr, nullptr), 0);
    EXPECT_GT(w1, w2);
    EXPECT_GT(h1, 10);
    EXPECT_LT(h1, 30);
    int32_t rawW = 0, rawH = 0;
    ASSERT_EQ(UiText_size(nullptr, &s, u"Wide line\n\nok", -1, &w, &h, &rawW, &rawH), 0);
    EXPECT_EQ(w, w1);
    EXPECT_NEAR(h, h1 + h2, 1) << "the empty line counts for nothing";
    EXPECT_NEAR(rawW / 65536.0, w, 0.5);
    // A larger size measures wider; a null or empty text measures nothing.
    const UiTextStyle big = style(28);
    EXPECT_GT(width(big, u"Wide line"), w1 + w1 / 2);
    EXPECT_EQ(width(s, u""), 0);
    EXPECT_EQ(UiText_size(nullptr, &s, nullptr, -1, &w, &h, nullptr, nullptr), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    const char16_t *text = u"abcdefgh";
    const int at3 = width(s, text, 3), at4 = width(s, text, 4);
    ASSERT_LT(at3, at4);
    struct Case {
        int width, count;
    } cases[] = {{width(s, text, 8) + 5, 8}, {at3, 3}, {at3 + (at4 - at3) / 2 + 1, 4}, {at3 + 1, 3}, {0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(UiText_fitCount(nullptr, &s, text, -1, c.width), c.count) << "width " << c.width;
    EXPECT_EQ(UiText_fitCount(nullptr, &s, text, 9, 500), 0) << "a length beyond the text";
    // The limit of a measure counts the characters of its last line that fit.
    int fitted = -1;
    UiText_measure(nullptr, &s, u"xx\nabcdefgh", -1, &w, &h, nullptr, nullptr, at4 + 1, &fitted);
    EXPECT_EQ(fitted, 4);
    EXPECT_EQ(g_hostTextCalls, 0) << "the host measured text the interface's font measures";
}

// Shortening: a text that fits stays, an ellipsis alone too wide leaves no text, and the three
// places of the ellipsis keep the head, the tail or both within the width.
TEST_F(ScreenArea, TextIsShortenedAtItsStartMiddleOrEnd)
{
    const UiTextStyle s = style(12);
    const char16_t *whole = u"file-name-that-is-long.html";
    const int room = width(s, whole) / 2;
    struct Case {
        int where;
        const char *expectStart, *expectEnd;
    } cases[] = {{UI_ELIDE_END, "file-", "..."}, {UI_ELIDE_START, "...", ".html"}, {UI_ELIDE_MIDDLE, "file", "html"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        char16_t *t = Ustring_strdup(whole);
        ASSERT_EQ(UiText_elide(nullptr, &s, &t, room, u"...", c.where), 0);
        ASSERT_NE(t, nullptr);
        const std::u16string got(t);
        EXPECT_LE(width(s, t), room);
        EXPECT_LT(got.size(), std::u16string(whole).size());
        const std::u16string head(c.expectStart, c.expectStart + strlen(c.expectStart));
        const std::u16string tail(c.expectEnd, c.expectEnd + strlen(c.expectEnd));
        EXPECT_EQ(got.compare(0, head.size(), head), 0);
        EXPECT_EQ(got.compare(got.size() - tail.size(), tail.size(), tail), 0);
        if (c.where == UI_ELIDE_MIDDLE) {
            EXPECT_NE(got.find(u"..."), std::u16string::npos);
        }
        Pal_Mem_free(t);
    }
    char16_t *fits = Ustring_strdup(u"short");
    ASSERT_EQ(UiText_elide(nullptr, &s, &fits, 500, u"...", UI_ELIDE_END), 0);
    EXPECT_EQ(std::u16string(fits), u"short");
    Pal_Mem_free(fits);
    char16_t *gone = Ustring_strdup(whole);
    ASSERT_EQ(UiText_elide(nullptr, &s, &gone, width(s, u"...") - 1, u"...", UI_ELIDE_END), 0);
    EXPECT_EQ(gone, nullptr);
}

// A label drawn by the interface's font: red ink inside the label's box, as wide as measured, its
// vertical alignment honoured (a middle-aligned text has its ink centred on the anchor's row), and
// the host's text service never asked.
TEST_F(ScreenArea, LabelsAreDrawnWithTheInterfacesFont)
{
    UiTextStyle s = style(16, 0xff0000, UI_ALIGN_LEFT, UI_ALIGN_ASCENT);
    UiLabel *l = UiLabel_create(app->uiTree, u"Hamburg", &s, app->backgroundLayer, 20, 40);
    ASSERT_NE(l, nullptr);
    TreePixels px(240, 120, 0xffff);
    px.draw(app->uiTree);
    px.save("docviewer-ui-text-label");
    const Ink ink(px);
    ASSERT_GT(ink.count, 40) << "nothing drawn";
    EXPECT_GT(ink.reds, ink.count / 3);
    EXPECT_GE(ink.x0, 20);
    EXPECT_LE(ink.x0, 23);
    EXPECT_NEAR(ink.x1, 20 + l->textWidth, 3);
    EXPECT_GE(ink.y0, 40);
    EXPECT_LE(ink.y1, 40 + l->textHeight);
    UiLabel_destroy(l);

    // Middle alignment centres the line on the anchor: the capital H's ink straddles row 60.
    UiTextStyle m = style(16, 0xff0000, UI_ALIGN_CENTRE, UI_ALIGN_MIDDLE);
    TreePixels mid(240, 120, 0xffff);
    UiCanvas c{mid.pixels.data(), 240, 240, 120, 0, 0, 240, 120};
    UiText_drawOn(&m, &c, u"HHH", -1, 120, 60);
    const Ink mi(mid);
    ASSERT_GT(mi.count, 20);
    EXPECT_LT(mi.y0, 60);
    EXPECT_GT(mi.y1, 60);
    EXPECT_NEAR((mi.x0 + mi.x1) / 2.0, 120, 2);
    // Drawn inside a clip, nothing lands outside it.
    TreePixels clipped(240, 120, 0xffff);
    UiCanvas cc{clipped.pixels.data(), 240, 240, 120, 100, 0, 130, 120};
    UiText_drawOn(&m, &cc, u"HHHHHHHH", -1, 120, 60);
    const Ink ci(clipped);
    EXPECT_GT(ci.count, 0);
    EXPECT_GE(ci.x0, 100);
    EXPECT_LE(ci.x1, 130);
    EXPECT_EQ(g_hostTextCalls, 0) << "the host drew text the interface's font draws";
}

// The display keeps the page inside the document area: a long page scrolled to its end stops with
// its bottom 25 pixels above the screen's, and scrolled back past its top shows at most 15 pixels
// of the display's background above it; a turn to the landscape screen sets the area again for
// its size.
TEST_F(ScreenArea, ThePageStaysInsideTheDocumentArea)
{
    EXPECT_EQ(app->screen->viewport[0], 5);
    EXPECT_EQ(app->screen->viewport[1], 15);
    EXPECT_EQ(app->screen->viewport[2], 235);
    EXPECT_EQ(app->screen->viewport[3], 295);
    ASSERT_NO_FATAL_FAILURE(show(file("long.html", "<html><body style='margin:0;background:#ff0000'>"
                                                   "<div style='height:2000px'></div></body></html>")));
    int32_t r[4];
    ASSERT_TRUE(drainUntil([&] { return pageRect(r) && r[3] - r[1] > 1000 && reddish(frameAt(120, 300)); }));
    ASSERT_TRUE(App_Display_scroll(app, 0, 5000));
    ASSERT_TRUE(drainUntil([&] { return pageRect(r) && r[3] == 295 && white(frameAt(120, 310)); }))
        << "the page's end at " << r[3];
    EXPECT_TRUE(reddish(frameAt(120, 290)));
    saveFrame("docviewer-viewport-end");
    ASSERT_TRUE(App_Display_scroll(app, 0, -5000));
    ASSERT_TRUE(drainUntil([&] { return pageRect(r) && r[1] == 15 && white(frameAt(120, 5)); }))
        << "the page's top at " << r[1];
    EXPECT_TRUE(reddish(frameAt(120, 20)));
    saveFrame("docviewer-viewport-top");

    ASSERT_EQ(turnTo(1), 0);
    ASSERT_EQ(app->screen->width, 320);
    EXPECT_EQ(app->screen->viewport[2], 315);
    EXPECT_EQ(app->screen->viewport[3], 215);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 320; }));
    ASSERT_TRUE(App_Display_scroll(app, 0, 5000));
    ASSERT_TRUE(drainUntil([&] { return pageRect(r) && r[3] == 215 && white(frameAt(160, 230)); }))
        << "on the landscape screen the page's end at " << r[3];
    saveFrame("docviewer-viewport-landscape-end");
}

// Switching host screens: keeping the frame buffer keeps it when it holds the new size; a screen
// whose sides are not multiples of 4 gets a new one even then, sized for it.
TEST(UiScreenSwitch, AScreenOfOddSidesGetsAFrameBufferOfItsOwn)
{
    for (const bool odd : {false, true}) {
        SCOPED_TRACE(odd);
        AppOnEngine e;
        ASSERT_NO_FATAL_FAILURE(e.start(false));
        HostScreen p, l;
        ASSERT_NO_FATAL_FAILURE(p.make(e.engine, 240, 320, 0));
        ASSERT_NO_FATAL_FAILURE(l.make(e.engine, odd ? 322 : 320, odd ? 238 : 240, 0));
        ASSERT_EQ(UiScreen_create(e.app, &e.app->screen), 0);
        UiScreen *s = e.app->screen;
        ASSERT_EQ(UiScreen_open(s), 0);
        ASSERT_EQ(s->host, p.d);
        const uint16_t *before = s->frame;
        s->landscapePreferred = 1;
        ASSERT_EQ(UiScreen_switch(e.app, 1), 0);
        EXPECT_EQ(s->host, l.d);
        EXPECT_EQ(e.app->screenWidth, odd ? 322 : 320);
        EXPECT_EQ(s->frameBytes, odd ? size_t(322 * 238 * 2) : size_t(240 * 320 * 2));
        EXPECT_EQ(s->frame == before, !odd);
        EXPECT_EQ(s->viewport[2], (odd ? 322 : 320) - 5);
        UiScreen_close(s);
        UiScreen_destroy(s);
        e.app->screen = nullptr;
        e.stop();
        Pal_Mem_free(p.d);
        Pal_Mem_free(l.d);
    }
}

// The layout modes: the viewer starts with its pages reflowed to the screen's width; laid out as
// printed the page takes its printed width (a half-width block reaches past the screen's middle);
// reflowed again it fits the screen. The mode chosen holds when the screen turns: a printed page
// stays printed, a reflowed one takes the new width.
TEST_F(ScreenArea, ALayoutModeLaysThePageOutAgainAndHoldsThroughATurn)
{
    EXPECT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_REFLOW);
    ASSERT_NO_FATAL_FAILURE(show(file("half.html", "<html><body style='margin:0'>"
                                                   "<div style='background:#ff0000;width:50%;height:60px'></div>"
                                                   "<p>Some words under the block.</p></body></html>")));
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(100, 30)) && !reddish(frameAt(140, 30)); }));

    // Asked through the facade, on the application's turn.
    ASSERT_EQ(App_CallQueue_create(&app->callQueue, [](void *) {}, nullptr), 0);
    App_setLayoutMode(app, 0);
    EXPECT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_REFLOW) << "changed before its turn";
    EXPECT_EQ(App_CallQueue_run(app->callQueue), 1);
    App_CallQueue_destroy(app->callQueue);
    app->callQueue = nullptr;
    EXPECT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_NORMAL);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() > 700 && reddish(frameAt(200, 30)); }))
        << "not laid out as printed (page width " << pageWidth() << ")";
    saveFrame("docviewer-layout-printed");

    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 1), 1);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(100, 30)) && !reddish(frameAt(140, 30)); }))
        << "not reflowed to the screen's width (page width " << pageWidth() << ")";

    // The second reflow mode: a column as wide as the screen too, laid out a screen at a time.
    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 2), 1);
    EXPECT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_REFLOW2);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 240 && reddish(frameAt(100, 30)) && !reddish(frameAt(140, 30)); }))
        << "not reflowed in the second mode (page width " << pageWidth() << ")";
    saveFrame("docviewer-layout-reflowed-second");

    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 0), 1);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() > 700; }));
    ASSERT_EQ(turnTo(1), 0);
    ASSERT_EQ(app->screen->width, 320);
    // Once a pass that took the turn in has ended, the page is still the printed one. The pass the
    // turn asked for may already have started (and be counted) by now, and then no later one comes
    // by itself: so one more is asked for, and only a pass started after this point, which cannot
    // have missed the turn, counts.
    uint32_t started = 0, ended = 0;
    Edr_Doc_getPassNumbers(app->documents->doc, &started, &ended);
    const uint32_t after = started;
    ASSERT_EQ(Edr_Doc_wakeManager(app->documents->doc, nullptr), 0);
    Edr_Doc_requestPass(app->documents->doc);
    ASSERT_TRUE(drainUntil([&] {
        Edr_Doc_getPassNumbers(app->documents->doc, &started, &ended);
        return ended > after && App_Display_placed(app);
    }));
    EXPECT_GT(pageWidth(), 700) << "the turn laid the printed page out to the screen's width";
    EXPECT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_NORMAL);
    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 1), 1);
    ASSERT_TRUE(drainUntil([&] { return pageWidth() == 320 && reddish(frameAt(150, 30)) && !reddish(frameAt(170, 30)); }))
        << "not reflowed to the landscape width (page width " << pageWidth() << ")";
    saveFrame("docviewer-layout-reflowed-landscape");
}

// A link to a place in the page shown, in document mode: the controls move the view so that the
// place stands at the view's top, and it stays there through the controls' frames that follow.
TEST_F(ScreenArea, APlaceInThePageShownComesToTheViewsTopThroughTheControls)
{
    const std::string path = file("place.html", "<html><body style='margin:0'><div style='height:2000px'></div>"
                                                "<div id='x' style='background:#ff0000;height:60px'></div>"
                                                "<div style='height:2000px'></div></body></html>");
    ASSERT_NO_FATAL_FAILURE(show(path));
    int32_t r[4];
    ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app) && pageRect(r) && r[1] == 0; }));
    EXPECT_FALSE(reddish(frameAt(100, 10)));
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + path + "#x").c_str()), 0), 0);
    ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app) && pageRect(r) && r[1] == -2000; }))
        << "the view went to " << -r[1];
    ASSERT_TRUE(drainUntil([&] { return reddish(frameAt(100, 10)) && reddish(frameAt(100, 55)); }));
    EXPECT_FALSE(reddish(frameAt(100, 65))) << "the place does not start at the view's top";
    for (int i = 0; i < 10; i++)
        DocControls_tick(app->docControls);
    ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app); }));
    ASSERT_TRUE(pageRect(r));
    EXPECT_EQ(r[1], -2000) << "the controls moved the view away from the place";
}

// The second reflow mode lays the page out into a box tree whose blocks are laid out as the display
// reaches them (a web page's body is one such block). The screen shows the page from the tree: the
// red block at the top, and, scrolled 40,000 pixels down (past the display's own 32,767-pixel
// coordinates, so through the moving origin), the green block and the blue link under it, each at
// its own place; a tap on the link finds the link.
TEST_F(ScreenArea, TheSecondReflowModeDrawsEachBlockWhereItStands)
{
    auto greenish = [](uint16_t p) { return (p >> 11) < 8 && ((p >> 5) & 63) > 40 && (p & 31) < 8; };
    auto bluish = [](uint16_t p) { return (p >> 11) < 8 && ((p >> 5) & 63) < 16 && (p & 31) > 24; };
    const int kFillers = 400;
    std::string html = "<html><body style='margin:0'><div style='background:#ff0000;width:50%;height:60px'></div>";
    for (int i = 0; i < kFillers; i++)
        html += "<div style='height:100px'></div>";
    html += "<div style='background:#00ff00;height:80px'></div>"
            "<div style='background:#0000ff;height:60px'><a href='next.html'>the far link</a></div>"
            "<div style='height:400px'></div></body></html>";
    ASSERT_NO_FATAL_FAILURE(show(file("blocks.html", html)));
    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 2), 1);
    ASSERT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_REFLOW2);
    int32_t r[4];
    // The whole page is measured: its blocks one under the other.
    ASSERT_TRUE(drainUntil([&] {
        return pageRect(r) && r[2] - r[0] == 240 && r[3] - r[1] >= 100 * kFillers + 600 && reddish(frameAt(100, r[1] + 30)) &&
               !reddish(frameAt(140, r[1] + 30));
    })) << "the page in the second mode is not shown (page " << r[1] << ".." << r[3] << ")";
    EXPECT_FALSE(reddish(frameAt(100, r[1] + 70))) << "the red block reaches past its own height";
    saveFrame("docviewer-layout-second-top");

    // Down until the green block stands 100 pixels below the page's top on the screen.
    const int32_t greenAt = 60 + kFillers * 100;
    for (int i = 0; i < 60 && r[1] > 100 - greenAt; i++) {
        const int32_t top = r[1];
        const int32_t step = r[1] + greenAt - 100 < 2000 ? r[1] + greenAt - 100 : 2000;
        ASSERT_TRUE(App_Display_scroll(app, 0, step));
        ASSERT_TRUE(drainUntil([&] { return pageRect(r) && r[1] != top; })) << "the scroll stopped at " << top;
    }
    ASSERT_EQ(r[1], 100 - greenAt);
    ASSERT_TRUE(drainUntil([&] { return greenish(frameAt(120, 140)) && bluish(frameAt(120, 210)); }))
        << "the far blocks are not drawn where they stand: " << std::hex << frameAt(120, 140) << " "
        << frameAt(120, 210);
    EXPECT_FALSE(greenish(frameAt(120, 95))) << "the green block starts above its place";
    EXPECT_TRUE(greenish(frameAt(120, 175)));
    EXPECT_FALSE(bluish(frameAt(120, 175))) << "the link is drawn over the green block";
    EXPECT_TRUE(bluish(frameAt(120, 236)));
    EXPECT_FALSE(bluish(frameAt(120, 245))) << "the link reaches past its own height";
    saveFrame("docviewer-layout-second-far");

    Edr_Doc *hitDoc = nullptr;
    Edr_Node *hit = Dispman_hitTest(nullptr, &hitDoc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    App_Display_dispman(app), 12, 188, DISPMAN_HIT_FOCUS_TARGET);
    ASSERT_NE(hit, nullptr) << "a tap on the far link hits nothing";
    int32_t index = -1;
    EXPECT_EQ(Doc_getLinkInfo(hitDoc, hit, nullptr, nullptr, &index), 0);
    EXPECT_EQ(index, 0) << "a tap on the far link hits another element";
    // The display's own view routines: the link's box and the node under a point, in the view's
    // coordinates through the origin, found in the tree's block that holds the link.
    Dispman_ViewOps ops;
    Dispman_getOps(Dispman_get(engine), &ops);
    const int32_t origin = ViewGlue_origin(hitDoc, 1, 0);
    ASSERT_GT(origin, 0) << "the origin never moved down the page";
    const int64_t originPx = (int64_t)origin * 96 / 65536;
    const int64_t textAt = greenAt + 88 - originPx; /* the link's words, on the blue block's first line */
    Edr_Node *under = nullptr;
    ASSERT_EQ(ops.nodeAtPoint(ops.data, hitDoc, 1, 0, 10 * 65536, (int32_t)(textAt * 65536), &under, nullptr, nullptr), 0);
    ASSERT_NE(under, nullptr) << "no node under the far link's words";
    index = -1;
    EXPECT_EQ(Doc_getLinkInfo(hitDoc, under, nullptr, nullptr, &index), 0);
    EXPECT_EQ(index, 0) << "the node under the far link's words is not the link's";
    Rect box;
    ASSERT_EQ(ops.nodeBox(ops.data, hitDoc, 1, 0, under, &box), 0) << "the far link's words have no box";
    EXPECT_NEAR(box.y0 / 65536.0, greenAt + 80 - originPx, 2.0) << "the link's box is not where it stands";
    EXPECT_GT(box.y1 / 65536.0, textAt);
    EXPECT_LT(box.y1 / 65536.0, greenAt + 140 - originPx);
    Edr_Obj_release(hitDoc, under);
    Edr_Obj_release(hitDoc, hit);
    // A tap on the empty blocks above finds no link.
    hit = Dispman_hitTest(nullptr, &hitDoc, nullptr, nullptr, nullptr, nullptr, nullptr, App_Display_dispman(app),
                          120, 60, DISPMAN_HIT_FOCUS_TARGET);
    if (hit) {
        index = -1;
        Doc_getLinkInfo(hitDoc, hit, nullptr, nullptr, &index);
        EXPECT_NE(index, 0) << "a tap above the link hits the link";
        Edr_Obj_release(hitDoc, hit);
    }
}

// In the second layout mode the focus keys find the page's links where they stand: down from no
// focus takes the first link, down again the next one 100 pixels below it, each with its focus
// rectangle around it on the screen.
TEST_F(ScreenArea, TheFocusKeysFindTheLinksInTheSecondReflowMode)
{
    std::string html = "<html><body style='margin:0'>";
    for (int i = 0; i < 3; i++)
        html += "<div style='height:100px'><a href='l" + std::to_string(i) + ".html'>link " + std::to_string(i) +
                "</a></div>";
    html += "</body></html>";
    ASSERT_NO_FATAL_FAILURE(show(file("links.html", html)));
    ASSERT_EQ(DocControls_setLayoutMode(app->docControls, 2), 1);
    ASSERT_EQ(DocControls_layoutMode(app->docControls), UI_LAYOUT_REFLOW2);
    Edr_Doc *doc = app->documents->doc;
    auto deferred = [&] {
        Edr_ViewEntry *e = nullptr;
        if (Edr_View_findByIndex(&e, doc, 0, 0) || !e)
            return false;
        Edr_ViewObject *o = Edr_View_getObject(e);
        const bool has = o && o->destroy == View_destroyChain && reinterpret_cast<LayoutView *>(o)->tree;
        Edr_View_release(e, doc, 0);
        return has;
    };
    int32_t r[4];
    ASSERT_TRUE(drainUntil([&] { return deferred() && pageRect(r) && r[2] - r[0] == 240; }))
        << "the page is not laid out in the second mode";
    auto focused = [&] {
        Edr_Node *e = nullptr;
        Focus_get(doc, &e, nullptr, nullptr);
        int32_t index = -1;
        if (e) {
            Doc_getLinkInfo(doc, e, nullptr, nullptr, &index);
            Edr_Obj_release(doc, e);
        }
        return index;
    };
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(App_Display_focusKey(app, 47), 1) << "down found no link to take, press " << k;
        EXPECT_EQ(focused(), k);
        int32_t f[4];
        ASSERT_EQ(App_Display_focusRect(app, f), 0);
        EXPECT_NEAR(f[1], r[1] + 100 * k, 8) << "link " << k << "'s focus is not where it stands";
        EXPECT_LT(f[3] - f[1], 40);
    }
}
