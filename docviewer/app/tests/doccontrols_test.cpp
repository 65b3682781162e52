// The document controls around the view: the band along the bottom with the back and forward
// buttons at its ends and the page strip between them (x 38, width - 76), shown while the document
// has several pages or the trail has somewhere to go; the fit button of the title box, fitting the
// page to the width and whole; the title box in full screen; the zoom range and host options.
#include "list_base.h"
#include "app_internal.h"
#include "app_engine_fixture.h"
#include "bookmarks.h"
#include "host_texts.h"
#include "test_skin.h"
#include "ui/navtrail.h"
#include "ui/ui_control.h"
#include "ui/ui_controls.h"
#include "ui/ui_doccontrols.h"
#include "ui/ui_pullupbar.h"
#include "ui/ui_scrollbar.h"
#include "ui/ui_docview.h"
#include "ui/ui_gesture.h"
#include "ui/ui_pagestrip.h"
#include "ui/ui_screen.h"
#include "ui/ui_widget.h"
#include "bitmap.h"
#include "pal_mem.h"
#include "tree_pixels.h"
#include "url.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

const uint32_t kColours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

struct Pages {
    static Pages *current;
    int32_t count = 1;
    int32_t page = 0;
    int32_t rect[4] = {10, 20, 130, 180};
    int32_t scale = 0x10000;
    std::vector<std::vector<int32_t>> zooms, pans;
    static int32_t pageCount(AppContext *) { return current->count; }
    static int32_t currentPage(AppContext *) { return current->page; }
    static int goTo(AppContext *, int32_t p) { return current->page = p, 1; }
    static int pageRect(AppContext *, int32_t out[4])
    {
        for (int i = 0; i < 4; i++)
            out[i] = current->rect[i];
        return 0;
    }
    static int thumbnail(AppContext *, int32_t page, int32_t, int32_t maxH, uint16_t **px, int32_t *w, int32_t *h)
    {
        *h = maxH;
        *w = maxH * 3 / 4;
        *px = (uint16_t *)Pal_Mem_malloc(sizeof(uint16_t) * (size_t)(*w * *h));
        for (int i = 0; i < *w * *h; i++)
            (*px)[i] = Ui_rgb565(kColours[page % 4]);
        return 0;
    }
    static int32_t getScale(AppContext *) { return current->scale; }
    static int zoomTo(AppContext *, int32_t s, int32_t x, int32_t y, int moving)
    {
        current->zooms.push_back({s, x, y, moving});
        return 1;
    }
    static int pan(AppContext *, int32_t dx, int32_t dy, int moving)
    {
        current->pans.push_back({dx, dy, moving});
        return 1;
    }
};
Pages *Pages::current = nullptr;

Bitmap *solid(uint32_t rgb)
{
    Bitmap *b = nullptr;
    EXPECT_EQ(Bitmap_create(&b, 24, 32, 2, 0x10000), 0);
    const uint16_t p = Ui_rgb565(rgb);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 24; x++) {
            b->pixels[y * b->stride + x * 2] = (uint8_t)p;
            b->pixels[y * b->stride + x * 2 + 1] = (uint8_t)(p >> 8);
        }
    return b;
}


int32_t g_hostOptions[4];
int32_t g_askModeButton = 0; /* what the host answers for the mode button */

struct Controls {
    AppContext app{};
    App_Settings settings{};
    UiScreen screen{};
    Pages pages;
    BookmarkList *history = BookmarkList_create(nullptr, testListBase("hist").c_str(), 4);
    BookmarkEntry *entries[3] = {};
    DocControls *controls = nullptr;
    std::vector<uint32_t> opened;
    TreePixels shot{240, 300};
    UiSkin *baseSkin = nullptr;
    Controls()
    {
        Pages::current = &pages;
        App_setHostServices(&kHost);
        settings.userFlags = 0x2;
        app.settings = &settings;
        app.screen = &screen;
        app.hostCallback = [](int code, void *data) {
            if (code == APP_HOST_CONTROLS) {
                memcpy(g_hostOptions, data, sizeof g_hostOptions);
                ((int32_t *)data)[2] = g_askModeButton;
            }
        };
        EXPECT_EQ(UiTree_create(&app.uiTree, nullptr, nullptr), 0);
        app.skin = baseSkin = testSkin(app.uiTree, {});
        EXPECT_EQ(NavTrail_create(&app.trail, history), 0);
        Url *u = Url_fromString(u"http://x/");
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(BookmarkList_add(history, &entries[i], u, u"T", solid(kColours[i]), 0), 0);
        Url_destroy(u);
        EXPECT_EQ(UiDocView_create(&app, 240, 300, &app.docView), 0);
        UiDocView *v = app.docView;
        v->pages = UiDocView_PageOps{Pages::pageCount, Pages::currentPage, Pages::goTo, Pages::pageRect,
                                   Pages::thumbnail, nullptr};
        v->pan = Pages::pan;
        EXPECT_EQ(DocControls_create(&app, &controls), 0);
        controls->ops = DocControls_PageOps{Pages::getScale, Pages::pageRect, Pages::zoomTo, Pages::pan, nullptr, nullptr};
        controls->buttons.open = [](void *arg, BookmarkEntry *e) { ((Controls *)arg)->opened.push_back(e->id); };
        controls->buttons.openArg = this;
    }
    ~Controls()
    {
        DocControls_destroy(controls);
        UiDocView_destroy(app.docView);
        UiTree_destroy(app.uiTree);
        UiSkin_destroy(baseSkin);
        NavTrail_destroy(&app.trail);
        for (BookmarkEntry *e : entries)
            BookmarkEntry_release(e);
        BookmarkList_destroy(history);
        App_setHostServices(nullptr);
    }
    // The held-key tests' start: a document list and up and down zooming (the zoom-keys switch on).
    UiDocView *withZoomKeys(DocList *list)
    {
        app.documents = list;
        app.docView->zoomTo = Pages::zoomTo;
        settings.userFlags |= DOCVIEW_ZOOM_KEYS_FLAG;
        return app.docView;
    }
    // One 40 ms step of the view's own animation; whether it asks for another frame.
    bool animate()
    {
        App_TickResult r{};
        r.elapsedMs = 40;
        UiDocView_animate(app.docView, &r);
        return r.busy;
    }
    void tick(int times = 1)
    {
        App_TickResult r{};
        r.elapsedMs = 40;
        for (int i = 0; i < times; i++) {
            DocControls_tick(controls);
            UiDocView_animate(app.docView, &r);
        }
    }
    void paint(const char *name)
    {
        shot.draw(app.uiTree);
        shot.save(name);
    }
    uint16_t at(int x, int y) const { return shot.at(x, y); }
    void click(int x, int y)
    {
        DocControls_pointer(controls, 1, x, y, 1000, 0);
        DocControls_pointer(controls, 3, x, y, 1050, 0);
    }
    // The middle of the pull-up bar's handle, wherever the bar is.
    int handleY() const
    {
        const UiWidget *c = app.docView->pullUp ? app.docView->pullUp->container : nullptr;
        return c ? c->y + (c->height - UI_PULLUP_PANEL_HEIGHT) / 2 : -1;
    }
    // A tap on the handle, and the ticks that bring the panel to rest.
    void tapHandle()
    {
        click(120, handleY());
        for (int i = 0; i < 12; i++) {
            UiTree_animate(app.uiTree, 1, 40);
            tick();
        }
    }
};

} // namespace

TEST(DocControls, ZoomRangeAndTheViewsOptionsFromTheHost)
{
    Controls t;
    EXPECT_EQ(t.controls->zoomValue, 12200);
    EXPECT_EQ(t.controls->zoomMin, 2518); /* log2(5.5) octaves of 1024 */
    EXPECT_EQ(t.controls->zoomMax, 3402); /* log2(10) */
    const int32_t asked[4] = {0, 1, 0, 1};   /* user flag 0x2 gives page turning */
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_hostOptions[i], asked[i]) << i;
}

// A trail alone puts nothing over the page: the band is in the pull-up bar's panel, which a tap
// on its handle slides up. There, with a back entry, even for a one-page document: the back button
// at the left end, the strip between x 38 and 202, no forward button; the back button's release
// opens its entry. Another tap on the handle takes the band away again.
TEST(DocControls, BandHoldsTheButtonsAndTheStripBetweenThem)
{
    Controls t;
    UiDocView *v = t.app.docView;
    v->pages.rect = nullptr; /* no box over the current page's thumbnail */
    t.tick();
    EXPECT_EQ(v->band, nullptr) << "one page and nowhere to go: no band";
    ASSERT_NE(v->pullUp, nullptr) << "the handle along the bottom";
    EXPECT_EQ(t.handleY(), 300 - UI_PULLUP_HANDLE_HEIGHT / 2);
    NavTrail_visit(t.app.trail, t.entries[0]);
    NavTrail_visit(t.app.trail, t.entries[1]);
    NavTrail_visit(t.app.trail, t.entries[2]);
    t.tick(8);
    EXPECT_EQ(v->band, nullptr) << "somewhere to go back to, and still the page is not covered";
    EXPECT_EQ(UiDocView_pageHeight(v), 300);
    t.paint("doccontrols-trail-no-band");
    EXPECT_EQ(t.at(16, 300 - 30), t.at(16, 100)) << "the page, not a band, above the handle";
    t.tapHandle();
    ASSERT_TRUE(UiPullUpBar_isShown(v->pullUp));
    ASSERT_NE(v->band, nullptr);
    ASSERT_NE(v->strip, nullptr);
    EXPECT_EQ(v->band->y, 300 - UI_PULLUP_PANEL_HEIGHT);
    EXPECT_EQ(v->band->height, UI_PULLUP_PANEL_HEIGHT);
    EXPECT_EQ(v->strip->x, 38);
    EXPECT_EQ(v->strip->width, 240 - 76);
    EXPECT_EQ(UiDocView_pageHeight(v), 300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT) << "above the handle";
    ASSERT_NE(t.controls->buttons.back.widget, nullptr);
    EXPECT_EQ(t.controls->buttons.forward.widget, nullptr) << "nothing ahead: no forward button";
    t.paint("doccontrols-band-back");
    const int mid = 300 - UI_PULLUP_PANEL_HEIGHT / 2;
    EXPECT_EQ(t.at(16, mid), Ui_rgb565(kColours[1])) << "the back button shows the entry before";
    EXPECT_EQ(t.at(120, mid), Ui_rgb565(kColours[0])) << "the one page's thumbnail in the strip's middle";
    EXPECT_EQ(t.at(226, mid), Ui_rgb565(UI_STRIP_BACKGROUND)) << "no forward button";
    // Back: the trail moves, the entry opens, and now both neighbours have buttons.
    t.click(16, mid);
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_EQ(t.opened[0], t.entries[1]->id);
    t.tick();
    ASSERT_NE(t.controls->buttons.forward.widget, nullptr);
    t.paint("doccontrols-band-both");
    EXPECT_EQ(t.at(16, mid), Ui_rgb565(kColours[0]));
    EXPECT_EQ(t.at(224, mid), Ui_rgb565(kColours[2])) << "the forward button shows the entry after";
    // A press on a button released off it opens nothing; a press on the band beside the buttons
    // does not move the page.
    DocControls_pointer(t.controls, 1, 224, mid, 2000, 0);
    DocControls_pointer(t.controls, 3, 120, 100, 2050, 0);
    DocControls_pointer(t.controls, 1, 35, 300 - 3, 2100, 0);
    DocControls_pointer(t.controls, 2, 35, 200, 2150, 0);
    DocControls_pointer(t.controls, 3, 35, 200, 2200, 0);
    EXPECT_EQ(t.opened.size(), 1u);
    EXPECT_TRUE(t.pages.pans.empty());
    // A document of several pages keeps the band while the panel is up, trail or none.
    NavTrail_destroy(&t.app.trail);
    NavTrail_create(&t.app.trail, t.history);
    t.pages.count = 3;
    t.tick();
    ASSERT_NE(v->band, nullptr);
    EXPECT_EQ(t.controls->buttons.back.widget, nullptr);
    // The handle, now above the panel, takes it down: the page has the whole view again.
    EXPECT_EQ(t.handleY(), 300 - UI_PULLUP_PANEL_HEIGHT - UI_PULLUP_HANDLE_HEIGHT / 2);
    t.tapHandle();
    EXPECT_FALSE(UiPullUpBar_isShown(v->pullUp));
    EXPECT_EQ(v->band, nullptr);
    EXPECT_EQ(UiDocView_pageHeight(v), 300);
    EXPECT_EQ(t.handleY(), 300 - UI_PULLUP_HANDLE_HEIGHT / 2);
}

// The trail is made anew (history cleared) while the back button is up: a tap on it, delivered
// through the pointer state before the next tick rebuilds the buttons, steps the trail the
// application holds now, never the one that went.
TEST(DocControls, ATapAfterTheTrailWasMadeAnewStepsTheNewTrail)
{
    Controls t;
    for (BookmarkEntry *e : t.entries)
        NavTrail_visit(t.app.trail, e);
    t.tick(8);
    t.tapHandle();
    ASSERT_NE(t.controls->buttons.back.widget, nullptr);
    // The old trail is kept until the tap is over, so a step on it shows as a wrong entry.
    NavTrail *old = t.app.trail;
    ASSERT_EQ(NavTrail_create(&t.app.trail, t.history), 0);
    NavTrail_visit(t.app.trail, t.entries[2]);
    NavTrail_visit(t.app.trail, t.entries[0]);
    UiPointerState *ps = nullptr;
    ASSERT_EQ(UiPointerState_create(&ps), 0);
    const int mid = 300 - UI_PULLUP_PANEL_HEIGHT / 2;
    UiPointerState_feedMove(ps, 16, mid);
    UiPointerState_setButtons(ps, UI_BUTTON_DOWN);
    UiPointerState_dispatch(ps, t.app.uiTree, 240, 300);
    UiPointerState_setButtons(ps, 0);
    UiPointerState_dispatch(ps, t.app.uiTree, 240, 300);
    UiPointerState_destroy(ps);
    NavTrail_destroy(&old);
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_EQ(t.opened[0], t.entries[2]->id);
    EXPECT_EQ(t.app.trail->current->id, t.entries[2]->id);
}

// The fit button: to the width (the page's left edge at 0, its top at 0), then whole and centred;
// each zoom keeps the page's corner in place and the scroll then moves it.
TEST(DocControls, FitButtonFitsTheWidthThenThePage)
{
    Controls t;
    t.screen.fullScreen = 1;
    t.tick();
    DocTitleBox *box = &t.controls->titleBox;
    ASSERT_NE(box->panel, nullptr);
    ASSERT_NE(box->state, nullptr);
    EXPECT_EQ(box->stateTextId, DOCCONTROLS_FIT_WIDTH_TEXT);
    EXPECT_EQ(box->inactive, 0);
    t.click(230, 10);
    ASSERT_EQ(t.pages.zooms.size(), 1u);
    // Zoomed around the page's own corner (10, 20), which then moves to the view's corner.
    // At 240 it would be 320 high, taller than the view: the scroll bar comes and the width left
    // of it is what the page fits (before, the bar covered its right edge).
    EXPECT_EQ(t.pages.zooms[0], (std::vector<int32_t>{(240 - UI_SCROLL_THICKNESS) * 0x10000 / 120, 10, 20, 0}))
        << "120 pixels wide to the width left of the bar";
    ASSERT_EQ(t.pages.pans.size(), 1u);
    EXPECT_EQ(t.pages.pans[0], (std::vector<int32_t>{-10, -20, 0}));
    EXPECT_TRUE(UiDocView_isFitWidth(t.app.docView));
    EXPECT_EQ(box->stateTextId, DOCCONTROLS_FIT_PAGE_TEXT);
    // 120 x 160 into 240 x 300: the height decides (x 1.875), 225 wide, centred.
    t.click(230, 10);
    ASSERT_EQ(t.pages.zooms.size(), 2u);
    EXPECT_EQ(t.pages.zooms[1][0], 122880);
    EXPECT_EQ(t.pages.pans[1], (std::vector<int32_t>{7 - 10, -20, 0}));
    EXPECT_FALSE(UiDocView_isFitWidth(t.app.docView));
    EXPECT_EQ(box->stateTextId, DOCCONTROLS_FIT_WIDTH_TEXT);
    // The zoom stays inside the display's limits.
    t.pages.rect[2] = t.pages.rect[0] + 2;
    EXPECT_EQ(DocControls_fitWidth(t.controls), 1);
    EXPECT_EQ(t.pages.zooms.back()[0], APP_ZOOM_MAX);
    // No page: the button is inactive and its press does nothing.
    t.pages.count = 0;
    t.tick();
    EXPECT_EQ(box->inactive, 1);
    const size_t zooms = t.pages.zooms.size();
    t.click(230, 10);
    EXPECT_EQ(t.pages.zooms.size(), zooms);
}

// The title box: a grey row at the top in full screen with the title at its left and the fit
// button at its right; gone outside full screen. A press on the row does not move the page.
TEST(DocControls, TitleBoxShowsInFullScreenOnly)
{
    Controls t;
    t.tick();
    EXPECT_EQ(t.controls->titleBox.panel, nullptr);
    DocControls_setTitle(t.controls, u"Report");
    t.screen.fullScreen = 1;
    t.tick();
    DocTitleBox *box = &t.controls->titleBox;
    ASSERT_NE(box->panel, nullptr);
    ASSERT_NE(box->label, nullptr);
    EXPECT_EQ(box->panel->width, 240);
    EXPECT_EQ(box->panel->height, DOCCONTROLS_TITLE_HEIGHT);
    EXPECT_EQ(box->label->textWidth, 36);
    t.paint("doccontrols-title");
    EXPECT_EQ(t.at(120, 2), Ui_rgb565(DOCCONTROLS_TITLE_RGB));
    EXPECT_EQ(t.at(120, 30), 0xffff) << "the page below it";
    DocControls_setTitle(t.controls, u"A longer title");
    EXPECT_EQ(box->label->textWidth, 6 * 14);
    DocControls_pointer(t.controls, 1, 100, 10, 1000, 0);
    DocControls_pointer(t.controls, 2, 100, 60, 1050, 0);
    DocControls_pointer(t.controls, 3, 100, 60, 1100, 0);
    EXPECT_TRUE(t.pages.pans.empty());
    t.screen.fullScreen = 0;
    t.tick();
    EXPECT_EQ(box->panel, nullptr);
    EXPECT_EQ(box->label, nullptr);
}

// The view's mode button, made only when the host asks for it: at the view's bottom-left corner
// (above the band once there is one), showing picture 27, 153 or 154 by the open document's view
// mode. The user's key switches change the mode on their release (and with it what up and down
// do); held for 400 ms the button shows its label.
TEST(DocControls, ModeButtonShowsTheViewModeWhenTheHostAsks)
{
    {
        Controls plain;
        plain.tick();
        EXPECT_EQ(plain.app.docView->modeButton, nullptr) << "the host did not ask";
    }
    g_askModeButton = 1;
    Controls t;
    g_askModeButton = 0;
    App_setHostServices(&kNumberedHost);
    t.app.skin = testSkin(t.app.uiTree, {{27, 20, 20, 0xff0000}, {153, 20, 20, 0x00ff00}, {154, 20, 20, 0x0000ff}});
    DocList list{};
    t.app.documents = &list;
    UiDocView *v = t.app.docView;
    v->zoomTo = Pages::zoomTo;
    t.tick();
    ASSERT_NE(v->modeButton, nullptr);
    EXPECT_EQ(v->modeButton->x, 0);
    EXPECT_EQ(v->modeButton->y, 300 - UI_PULLUP_HANDLE_HEIGHT - 20) << "above the pull-up bar's handle";
    t.paint("mode-button-normal");
    EXPECT_EQ(t.at(10, 280), Ui_rgb565(0xff0000)) << "picture 27 in the normal mode";

    // Key mapping switches, on their release: 0x400000 makes up and down zoom (mode 3).
    UiDocView_handleKey(v, 0x20 | 0x400000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_ZOOM_KEYS_FLAG, 0u) << "a switch acts on its release only";
    EXPECT_NE(list.viewMode, DOCVIEW_MODE_KEYS);
    UiDocView_handleKey(v, 0x8 | 0x400000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_ZOOM_KEYS_FLAG, (uint32_t)DOCVIEW_ZOOM_KEYS_FLAG);
    EXPECT_EQ(list.viewMode, DOCVIEW_MODE_KEYS);
    t.tick();
    t.paint("mode-button-keys");
    EXPECT_EQ(t.at(10, 280), Ui_rgb565(0x00ff00)) << "picture 153";
    t.pages.zooms.clear();
    EXPECT_EQ(UiDocView_handleKey(v, 0x80 | 0x20), 1) << "up zooms in";
    ASSERT_EQ(t.pages.zooms.size(), 1u);
    EXPECT_EQ(t.pages.zooms[0][0], 0x18000);
    t.pages.pans.clear();
    UiDocView_handleKey(v, 0x200 | 0x20);
    EXPECT_EQ(t.pages.zooms.size(), 2u) << "down zooms out";
    EXPECT_TRUE(t.pages.pans.empty());
    UiDocView_handleKey(v, 0x8 | 0x800000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_ZOOM_KEYS_FLAG, 0u);
    EXPECT_EQ(list.viewMode, 1);
    // 0x1000000 makes left and right turn pages (mode 3 again); 0x2000000 undoes it.
    UiDocView_handleKey(v, 0x8 | 0x1000000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_PAGE_KEYS_FLAG, (uint32_t)DOCVIEW_PAGE_KEYS_FLAG);
    EXPECT_EQ(list.viewMode, DOCVIEW_MODE_KEYS);
    UiDocView_handleKey(v, 0x8 | 0x2000000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_PAGE_KEYS_FLAG, 0u);
    EXPECT_EQ(list.viewMode, 1);
    t.tick();
    t.paint("mode-button-back-to-normal");
    EXPECT_EQ(t.at(10, 280), Ui_rgb565(0xff0000));
    UiDocView_setViewMode(v, DOCVIEW_MODE_FOCUS);
    t.tick();
    t.paint("mode-button-focus");
    EXPECT_EQ(t.at(10, 280), Ui_rgb565(0x0000ff)) << "picture 154";

    // Held: the label after 400 ms, above the button; the release takes it away and moves nothing.
    App_setClock(testClock);
    g_clock = 1000;
    t.pages.pans.clear();
    DocControls_pointer(t.controls, 1, 10, 280, g_clock, 0);
    g_clock = 1300;
    t.tick();
    EXPECT_EQ(v->modeTip, nullptr);
    g_clock = 1400;
    t.tick();
    ASSERT_NE(v->modeTip, nullptr);
    EXPECT_TRUE(Ustring_strcmp(v->modeTip->text, u"T119") == 0);
    EXPECT_EQ(v->modeTip->widget->y + v->modeTip->widget->height, v->modeButton->y);
    t.paint("mode-button-label");
    DocControls_pointer(t.controls, 3, 10, 280, g_clock, 0);
    EXPECT_EQ(v->modeTip, nullptr);
    EXPECT_TRUE(t.pages.pans.empty());
    App_setClock(nullptr);

    // A document of several pages, the panel pulled up with its band: the button moves above the
    // handle, which is above the band.
    t.pages.count = 3;
    t.tapHandle();
    ASSERT_NE(v->band, nullptr);
    ASSERT_NE(v->modeButton, nullptr);
    EXPECT_EQ(v->modeButton->y + v->modeButton->height, v->band->y - UI_PULLUP_HANDLE_HEIGHT);
    t.app.documents = nullptr;
    UiSkin_destroy(t.app.skin);
    t.app.skin = nullptr;
}

// The engine's option flag 2 (focus navigation) holds the view in the focus mode: the tick after
// the flag is set shows mode 4, and a switch the user makes meanwhile is undone on the tick after
// the one that showed it. Without the flag the user's mode stays.
TEST(DocControls, OptionFlagTwoHoldsTheFocusMode)
{
    AppOnEngine eng;
    ASSERT_NO_FATAL_FAILURE(eng.start(false));
    {
        g_askModeButton = 1;
        Controls t;
        g_askModeButton = 0;
        DocList list{};
        t.app.documents = &list;
        t.app.engine = eng.engine;
        UiDocView *v = t.app.docView;
        list.viewMode = 1;
        UiDocView_syncModeButton(v, 0);
        EXPECT_EQ(list.viewMode, 1) << "no flag, no change";

        eng.engine->optionFlags = 2;
        UiDocView_syncModeButton(v, 0);
        EXPECT_EQ(list.viewMode, DOCVIEW_MODE_FOCUS);
        EXPECT_EQ(v->shownMode, DOCVIEW_MODE_FOCUS);
        UiDocView_handleKey(v, 0x8 | 0x400000); /* the zoom-keys switch, released: mode 3 */
        EXPECT_EQ(list.viewMode, DOCVIEW_MODE_KEYS);
        UiDocView_syncModeButton(v, 0);
        EXPECT_EQ(v->shownMode, DOCVIEW_MODE_KEYS);
        UiDocView_syncModeButton(v, 0);
        EXPECT_EQ(list.viewMode, DOCVIEW_MODE_FOCUS) << "the flag takes the view back";
        EXPECT_EQ(v->shownMode, DOCVIEW_MODE_FOCUS);

        eng.engine->optionFlags = 0;
        UiDocView_handleKey(v, 0x8 | 0x800000);
        for (int i = 0; i < 3; i++)
            UiDocView_syncModeButton(v, 0);
        EXPECT_EQ(list.viewMode, 1) << "the flag cleared, the user's mode stays";
        t.app.documents = nullptr;
        t.app.engine = nullptr;
    }
    eng.stop();
}

// Focus navigation (engine option bit 1): a key goes to the document's focus first, as 47 down,
// 45 up, 41 left, 43 right, 19 another key and 0 with the pan modifier; a key the focus takes
// moves nothing else, and the view glides to the focus when it stands off the screen. Without the
// option, or when the focus does not take the key, the page pans as before.
static std::vector<int> g_focusCodes;
static int g_focusTakes = 0;
static int32_t g_focusRect[4] = {10, 100, 60, 120};

TEST(DocControls, FocusNavigationOffersKeysToTheDocumentsFocusFirst)
{
    // The focus starts on the screen in every run (a later step moves it below).
    const int32_t onScreen[4] = {10, 100, 60, 120};
    memcpy(g_focusRect, onScreen, sizeof g_focusRect);
    g_focusTakes = 0;
    AppOnEngine eng;
    ASSERT_NO_FATAL_FAILURE(eng.start(false));
    {
        Controls t;
        t.app.engine = eng.engine;
        UiDocView *v = t.app.docView;
        v->focusKey = [](AppContext *, int code) {
            g_focusCodes.push_back(code);
            return g_focusTakes;
        };
        v->focusRect = [](AppContext *, int32_t out[4]) {
            memcpy(out, g_focusRect, sizeof g_focusRect);
            return 0;
        };
        g_focusCodes.clear();
        g_focusTakes = 1;
        UiDocView_handleKey(v, 0x20 | 0x200);
        EXPECT_TRUE(g_focusCodes.empty()) << "a key offered to the focus without focus navigation";
        EXPECT_EQ(v->panY, DOCVIEW_LINE_STEP);

        eng.engine->optionFlags = 2;
        const struct {
            uint32_t flags;
            int code;
        } keys[] = {{0x20 | 0x200, 47}, {0x20 | 0x80, 45}, {0x20 | 0x400, 41}, {0x20 | 0x100, 43},
                    {0x30 | 0x200, 47}, {0x20 | 0x8000, 19}, {0x1 | 0x20 | 0x200, 0}};
        for (const auto &k : keys) {
            g_focusCodes.clear();
            const int32_t panY = v->panY;
            EXPECT_EQ(UiDocView_handleKey(v, k.flags), 1) << std::hex << k.flags;
            EXPECT_EQ(g_focusCodes, std::vector<int>{k.code}) << std::hex << k.flags;
            EXPECT_EQ(v->panY, panY) << "a key the focus took moved the page";
            EXPECT_EQ(v->heldPan, 0u) << "a key the focus took is held";
        }
        g_focusCodes.clear();
        UiDocView_handleKey(v, 0x8 | 0x200);
        EXPECT_TRUE(g_focusCodes.empty()) << "a release offered to the focus";
        EXPECT_EQ(v->gesture->state, UI_GESTURE_IDLE) << "the focus on the screen, yet the view moves";

        // The focus below the screen's bottom: the view glides until it is in the middle.
        g_focusRect[1] = 400;
        g_focusRect[3] = 420;
        const size_t pansBefore = t.pages.pans.size();
        UiDocView_handleKey(v, 0x20 | 0x200);
        EXPECT_EQ(v->gesture->state, UI_GESTURE_GLIDE) << "the view does not follow the focus";
        for (int i = 0; i < 200 && v->gesture->state != UI_GESTURE_IDLE; i++)
            t.animate();
        int32_t dy = 0;
        for (size_t i = pansBefore; i < t.pages.pans.size(); i++)
            dy += t.pages.pans[i][1];
        EXPECT_NEAR(dy, 150 - (400 + 420) / 2, 2) << "the focus is not brought to the middle";

        // Not taken: the key is the page's again.
        g_focusTakes = 0;
        g_focusCodes.clear();
        const int32_t panY = v->panY;
        UiDocView_handleKey(v, 0x20 | 0x200);
        EXPECT_EQ(g_focusCodes, std::vector<int>{47});
        EXPECT_EQ(v->panY, panY + DOCVIEW_LINE_STEP);
        eng.engine->optionFlags = 0;
        t.app.engine = nullptr;
    }
    eng.stop();
}

// A key-mapping switch applies on the release that lets go of the last held direction, and not
// while the finger drags, zooms or glides the page unless the key carries the document pointer or
// zoom-drag modifier; keys themselves wait during a gesture.
TEST(DocControls, KeySwitchesWaitForTheMotionAndTheGestureToEnd)
{
    Controls t;
    DocList list{};
    t.app.documents = &list;
    UiDocView *v = t.app.docView;
    ASSERT_NE(v->gesture, nullptr);
    const uint32_t zoomKeys = DOCVIEW_ZOOM_KEYS_FLAG;

    v->gesture->state = UI_GESTURE_DRAG;
    EXPECT_EQ(UiDocView_handleKey(v, 0x8 | 0x400000), 0);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, 0u) << "not during a drag";
    UiDocView_handleKey(v, 0x8 | 0x400000 | 0x100000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, zoomKeys) << "the pointer modifier lets it through";
    UiDocView_handleKey(v, 0x8 | 0x800000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, zoomKeys);
    v->gesture->state = UI_GESTURE_IDLE;
    UiDocView_handleKey(v, 0x8 | 0x800000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, 0u);
    EXPECT_EQ(list.viewMode, 1);

    // Right and down held; down's release carries the switch while right is still held.
    UiDocView_handleKey(v, 0x20 | 0x100);
    UiDocView_handleKey(v, 0x20 | 0x200);
    UiDocView_handleKey(v, 0x8 | 0x200 | 0x400000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, 0u) << "right is still held";
    UiDocView_handleKey(v, 0x8 | 0x100 | 0x400000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, zoomKeys);
    EXPECT_EQ(list.viewMode, DOCVIEW_MODE_KEYS);
    // A release that names no direction lets go of all of them.
    UiDocView_handleKey(v, 0x20 | 0x400);
    UiDocView_handleKey(v, 0x8 | 0x800000);
    EXPECT_EQ(t.settings.userFlags & zoomKeys, 0u);
    t.app.documents = nullptr;
}

// With up and down zooming (user flag 0x8), a press zooms one step of 3/2; a held key (its
// repeats) zooms on at every tick, faster and faster, and its release ends with a fine zoom at
// the scale reached; no tick zooms after that.
TEST(DocControls, AHeldZoomKeyZoomsOnUntilItsRelease)
{
    Controls t;
    UiDocView *v = t.app.docView;
    v->zoomTo = Pages::zoomTo;
    t.settings.userFlags |= DOCVIEW_ZOOM_KEYS_FLAG;
    UiDocView_handleKey(v, 0x20 | 0x80);
    ASSERT_EQ(t.pages.zooms.size(), 1u);
    EXPECT_EQ(t.pages.zooms[0][0], 0x18000);
    UiDocView_handleKey(v, 0x30 | 0x80); /* the repeats: held */
    UiDocView_handleKey(v, 0x30 | 0x80);
    EXPECT_EQ(t.pages.zooms.size(), 1u) << "repeats step nothing themselves";
    for (int i = 0; i < 30; i++)
        EXPECT_TRUE(t.animate());
    ASSERT_EQ(t.pages.zooms.size(), 31u);
    // The display's scale reads 1.0 here, so each tick's zoom is that tick's factor.
    for (size_t i = 1; i < t.pages.zooms.size(); i++) {
        EXPECT_EQ(t.pages.zooms[i][3], 1) << "moving zooms while held";
        EXPECT_GT(t.pages.zooms[i][0], 0x10000);
        if (i > 1) {
            EXPECT_GE(t.pages.zooms[i][0], t.pages.zooms[i - 1][0]) << "never slower";
        }
    }
    EXPECT_GT(t.pages.zooms.back()[0], t.pages.zooms[1][0]) << "faster as the key stays down";
    UiDocView_handleKey(v, 0x8 | 0x80);
    ASSERT_EQ(t.pages.zooms.size(), 32u);
    EXPECT_EQ(t.pages.zooms.back()[3], 0) << "the release's zoom is drawn finely";
    EXPECT_FALSE(t.animate());
    EXPECT_EQ(t.pages.zooms.size(), 32u);

    // Down zooms out the same way.
    UiDocView_handleKey(v, 0x30 | 0x200);
    t.animate();
    ASSERT_EQ(t.pages.zooms.size(), 33u);
    EXPECT_LT(t.pages.zooms.back()[0], 0x10000);
    UiDocView_handleKey(v, 0x8 | 0x200);
    EXPECT_EQ(t.pages.zooms.back()[3], 0);
}

// A key whose release never came (the window lost the focus) is let go by a release naming no
// key: the held zoom ends with its fine zoom and the ticks stop asking for frames, the other
// direction no longer blocks the key-mapping switches, and Down zooms out again. While the keys
// were held, a press of the finger started no drag.
TEST(DocControls, AReleaseOfNoKeyLetsGoOfKeysWhoseReleaseWasLost)
{
    Controls t;
    DocList list{};
    UiDocView *v = t.withZoomKeys(&list);
    UiDocView_handleKey(v, 0x30 | 0x80);  /* up held: zooming in */
    UiDocView_handleKey(v, 0x20 | 0x100); /* right down too */
    EXPECT_TRUE(t.animate());
    ASSERT_EQ(t.pages.zooms.size(), 1u);

    UiDocView_pointer(v, 1, 40, 40, App_now(), 0);
    EXPECT_EQ(v->gesture->state, UI_GESTURE_IDLE) << "no drag while a key holds the page";
    UiDocView_pointer(v, 2, 80, 90, App_now() + 40, 0);
    UiDocView_pointer(v, 3, 80, 90, App_now() + 80, 0);
    EXPECT_EQ(v->gesture->state, UI_GESTURE_IDLE);

    UiDocView_handleKey(v, 0x30 | 0x200);
    EXPECT_TRUE(t.animate());
    EXPECT_GT(t.pages.zooms.back()[0], 0x10000) << "down waits while up's zoom is held";

    const size_t before = t.pages.zooms.size();
    UiDocView_handleKey(v, 0x8);
    ASSERT_EQ(t.pages.zooms.size(), before + 1);
    EXPECT_EQ(t.pages.zooms.back()[3], 0) << "the held zoom ends finely";
    EXPECT_FALSE(t.animate()) << "nothing asks for frames any more";
    EXPECT_EQ(t.pages.zooms.size(), before + 1);

    UiDocView_handleKey(v, 0x30 | 0x200);
    EXPECT_TRUE(t.animate());
    EXPECT_LT(t.pages.zooms.back()[0], 0x10000) << "down zooms out again";
    UiDocView_handleKey(v, 0x8 | 0x200 | 0x800000);
    EXPECT_FALSE(t.animate());
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_ZOOM_KEYS_FLAG, 0u) << "the switch applies: nothing is held";
    EXPECT_EQ(list.viewMode, 1);

    // With every key up, the finger drags again.
    UiDocView_pointer(v, 1, 40, 40, App_now(), 0);
    EXPECT_EQ(v->gesture->state, UI_GESTURE_DRAG);
    UiDocView_pointer(v, 3, 40, 40, App_now() + 40, 0);
    t.app.documents = nullptr;
}

// A document opened while keys are down starts with none held: the old document's held zoom and
// pan do not go on, the finger drags, and a key-mapping switch is not kept waiting for releases
// that will never come.
TEST(DocControls, ANewDocumentLetsGoOfKeysHeldOverTheOldOne)
{
    Controls t;
    DocList list{};
    UiDocView *v = t.withZoomKeys(&list);
    UiDocView_handleKey(v, 0x30 | 0x80);  /* up held: zooming in */
    UiDocView_handleKey(v, 0x30 | 0x100); /* right held: panning */
    EXPECT_TRUE(t.animate());

    UiDocView_reset(v);
    const size_t zooms = t.pages.zooms.size(), pans = t.pages.pans.size();
    EXPECT_FALSE(t.animate()) << "nothing held asks for frames";
    EXPECT_EQ(t.pages.zooms.size(), zooms);
    EXPECT_EQ(t.pages.pans.size(), pans);
    UiDocView_handleKey(v, 0x8 | 0x200 | 0x800000);
    EXPECT_EQ(t.settings.userFlags & DOCVIEW_ZOOM_KEYS_FLAG, 0u) << "the switch applies at once";
    UiDocView_pointer(v, 1, 40, 40, App_now(), 0);
    EXPECT_EQ(v->gesture->state, UI_GESTURE_DRAG);
    UiDocView_pointer(v, 3, 40, 40, App_now() + 40, 0);
    t.app.documents = nullptr;
}

int g_nextFrames = 0;

// A held arrow key pans at every tick, faster the longer it is held (2048 per ms up to 32 pixels
// per 100 ms), asking the host for the next frame each time; its press alone makes one line's
// step, its release one settling pan. Two neighbouring keys pan 3/4 of the step on both axes,
// opposite keys hold still, and a page fitted to the width only moves up and down.
TEST(DocControls, AHeldArrowKeyPansFasterUntilItsRelease)
{
    Controls t;
    UiDocView *v = t.app.docView;
    g_nextFrames = 0;
    t.app.hostCallback = [](int code, void *) { g_nextFrames += code == APP_HOST_NEXT_FRAME; };
    auto step = [&](int ms) {
        App_TickResult r{};
        r.elapsedMs = ms;
        const size_t before = t.pages.pans.size();
        UiDocView_animate(v, &r);
        std::vector<int32_t> moved{0, 0, 1};
        if (t.pages.pans.size() > before)
            moved = t.pages.pans.back();
        EXPECT_LE(t.pages.pans.size(), before + 1);
        return std::make_pair(moved, (bool)r.busy);
    };

    UiDocView_handleKey(v, 0x30 | 0x200); /* Down, as the shell sends a press */
    EXPECT_EQ(v->panY, DOCVIEW_LINE_STEP) << "the press makes one step";
    EXPECT_TRUE(t.pages.pans.empty());
    // 40 ms ticks: speed 81920 per tick, step 40 * speed / 100 (16.16), the page moving up.
    const int32_t expected[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5};
    for (int i = 0; i < 10; i++) {
        auto r = step(40);
        EXPECT_TRUE(r.second);
        EXPECT_EQ(r.first[0], 0) << i;
        EXPECT_EQ(r.first[1], -expected[i]) << i;
        EXPECT_EQ(r.first[2], 1) << i << ": a moving pan";
    }
    EXPECT_EQ(g_nextFrames, 10);
    for (int i = 10; i < 30; i++)
        step(40);
    EXPECT_EQ(step(40).first[1], -12) << "the limit: 32 pixels per 100 ms";
    EXPECT_EQ(step(100).first[1], -32);

    UiDocView_handleKey(v, 0x8 | 0x200);
    ASSERT_FALSE(t.pages.pans.empty());
    EXPECT_EQ(t.pages.pans.back(), (std::vector<int32_t>{0, 0, 0})) << "the release settles";
    const size_t after = t.pages.pans.size();
    const int frames = g_nextFrames;
    EXPECT_FALSE(step(40).second);
    EXPECT_EQ(t.pages.pans.size(), after);
    EXPECT_EQ(g_nextFrames, frames) << "no frame asked for once the key is up";

    // Up and Right together: the page goes down and to the left by 3/4 of the step each; letting
    // go of Up keeps the pan going to the right alone.
    UiDocView_handleKey(v, 0x30 | 0x80);
    UiDocView_handleKey(v, 0x30 | 0x100);
    for (int i = 0; i < 30; i++)
        step(40);
    auto both = step(100).first;
    EXPECT_EQ(both, (std::vector<int32_t>{-24, 24, 1}));
    UiDocView_handleKey(v, 0x8 | 0x80);
    EXPECT_EQ(step(100).first, (std::vector<int32_t>{-32, 0, 1}));
    UiDocView_handleKey(v, 0x30 | 0x400); /* Left joins Right: they cancel */
    EXPECT_EQ(step(100).first, (std::vector<int32_t>{0, 0, 1}));
    UiDocView_handleKey(v, 0x8); /* a release naming no key lets go of both */
    EXPECT_EQ(t.pages.pans.back(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_FALSE(step(40).second);

    UiDocView_setFitWidth(v, 1);
    UiDocView_handleKey(v, 0x30 | 0x180); /* up and right, fitted to the width */
    for (int i = 0; i < 30; i++)
        step(40);
    EXPECT_EQ(step(100).first, (std::vector<int32_t>{0, 24, 1}));
    UiDocView_handleKey(v, 0x8);
}
