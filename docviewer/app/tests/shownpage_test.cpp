// The page on the display manager's screen, on a started engine with the program's modules: focus
// navigation's keys keep to the page as it shows (the focus goes to a link only once it shows or
// is a key's step from showing, the page scrolls on towards the next one, and the focus never
// comes round from the page's end to its start), a paged document's focus belongs to the page
// shown, and the display reports a zoomed page placed at any scale.
#include "app_engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bookmarks.h"
#include "ui/ui_docview.h"
#include "ui/ui_gesture.h"
#include "ui/ui_screen.h"
#include "dispman.h"
#include "edr_doc.h"
#include "edr_url.h"
#include "focus_highlight.h"
#include "focus_move.h"
#include "ustring.h"
#include "pdfobjects.h"

namespace {

char16_t *keyText(int id)
{
    char key[8];
    snprintf(key, sizeof key, "%05d", id);
    return Ustring_fromAscii(key);
}

// A PDF of pages of the given sizes (points); annots[i] is page i's annotation array ("" none).
std::string pdfOf(const std::vector<std::pair<double, double>> &sizes, const std::vector<std::string> &annots)
{
    const size_t n = sizes.size();
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (size_t i = 0; i < n; i++)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < n; i++) {
        const std::string content = "BT /F1 12 Tf 10 20 Td (page " + std::to_string(i + 1) + ") Tj ET";
        char box[64];
        snprintf(box, sizeof box, "[0 0 %.3f %.3f]", sizes[i].first, sizes[i].second);
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                       " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R" +
                       (i < annots.size() && !annots[i].empty() ? " /Annots " + annots[i] : "") + " >>");
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return pdfFromObjects(objs);
}

struct ShownPage : ::testing::Test, AppOnEngine {
    std::string dir;
    std::vector<std::string> files;
    App_HostServices host{};
    UiScreen *screen = nullptr;

    void SetUp() override
    {
        host.getText = keyText;
        App_setHostServices(&host);
        char tmpl[] = "dvshownXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char *full = realpath(tmpl, nullptr);
        ASSERT_NE(full, nullptr);
        dir = full;
        free(full);
        ASSERT_NO_FATAL_FAILURE(start(false));
        ASSERT_EQ(UiScreen_create(app, &screen), 0);
        app->screen = screen;
        ASSERT_EQ(UiScreen_open(screen), 0);
        ASSERT_EQ(screen->width, 240);
        ASSERT_EQ(screen->height, 320);
        ASSERT_EQ(App_Display_open(app), 0);
        ASSERT_NE(app->display, nullptr) << "no display manager in the engine";
    }
    void TearDown() override
    {
        if (app) {
            engine->optionFlags = 0;
            UiDocView_destroy(app->docView);
            app->docView = nullptr;
            App_Display_close(app);
        }
        UiScreen_close(screen);
        stop();
        UiScreen_destroy(screen);
        for (const std::string &f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
        App_setHostServices(nullptr);
    }
    std::string file(const char *name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        files.push_back(path);
        return path;
    }
    // The application thread's part: the inbox drained until the condition holds.
    bool drainUntil(const std::function<bool()> &cond)
    {
        return eventually([&] {
            App_EventInbox_drain(inbox);
            return cond();
        });
    }
    // Opened, loaded and placed on the screen.
    void show(const std::string &path)
    {
        Url *url = Edr_Url_fromAscii(("file://root" + path).c_str());
        ASSERT_EQ(App_openDocumentUrl(app, url), 0);
        int32_t r[4];
        ASSERT_TRUE(drainUntil([&] { return app->documents->loadState == 32 && App_Display_pageRect(app, r) == 0; }))
            << path << " never showed";
    }
    bool pageRect(int32_t r[4]) { return App_Display_pageRect(app, r) == 0; }
    // Which of the page's focusable elements (in tree order) has the focus, -1 none.
    int focused()
    {
        Edr_Doc *doc = app->documents->doc;
        Edr_Node *e = nullptr;
        Focus_get(doc, &e, nullptr, nullptr);
        int index = -1;
        if (e) {
            Doc_getLinkInfo(doc, e, nullptr, nullptr, &index);
            Edr_Obj_release(doc, e);
        }
        return index;
    }
};

} // namespace

// A long page with six links 400 pixels apart, walked with Down under focus navigation through
// the view's own key handling: the focus takes a link only when it shows or is one key's step
// below the screen, every other press scrolls the page, the links are taken in order, the view
// never goes back up, and at the page's end the focus stays on the last link rather than coming
// round to the first.
TEST_F(ShownPage, DownWalksALongPageToItsEndWithoutComingRound)
{
    std::string html = "<html><body style='margin:0'>";
    for (int i = 0; i < 6; i++)
        html += "<div style='height:400px'><a href='l" + std::to_string(i) + ".html'>link " + std::to_string(i) +
                "</a></div>";
    html += "</body></html>";
    ASSERT_NO_FATAL_FAILURE(show(file("long.html", html)));
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    UiDocView *v = app->docView;
    engine->optionFlags = 2;

    int32_t page[4];
    ASSERT_TRUE(pageRect(page));
    ASSERT_GT(page[3] - page[1], 2000) << "the page is not long";
    std::vector<int> taken;
    int scrolls = 0, presses = 0;
    int32_t lastTop = page[1];
    // Each press ends once the display shows its outcome: the page moved by the press's step, or
    // the focus the view glided to on the screen.
    for (; presses < 400; presses++) {
        ASSERT_TRUE(pageRect(page));
        const bool atEnd = page[3] <= 320;
        const int before = focused();
        const int32_t top = page[1];
        if (atEnd && before == 5) {
            // The page's end shows and the last link has the focus: down finds nothing more (the
            // view's scroll then has nowhere to go).
            EXPECT_EQ(App_Display_focusKey(app, 47), 0) << "the focus came round";
            break;
        }
        UiDocView_handleKey(v, 0x20 | 0x200);
        UiDocView_handleKey(v, 0x8 | 0x200);
        const int now = focused();
        if (now != before) {
            ASSERT_EQ(now, before + 1) << "the focus skipped or went back, press " << presses;
            int32_t f[4];
            ASSERT_EQ(App_Display_focusRect(app, f), 0);
            EXPECT_LT(f[1], 320 + DOCVIEW_LINE_STEP) << "link " << now << " taken from far below the screen";
            EXPECT_GT(f[3], 0) << "link " << now << " taken from above the screen";
            taken.push_back(now);
            for (int i = 0; i < 500 && v->gesture->state != UI_GESTURE_IDLE; i++) {
                App_TickResult r{};
                r.elapsedMs = 40;
                UiDocView_animate(v, &r);
            }
            ASSERT_TRUE(eventually([&] {
                // (The outline stands up to 4 pixels outside the link.)
                return App_Display_focusRect(app, f) == 0 && f[1] + 4 >= 0 && f[3] - 4 <= 320;
            })) << "the view did not follow link " << now;
        } else {
            ASSERT_FALSE(atEnd) << "at the page's end down neither scrolled nor moved the focus";
            scrolls++;
            ASSERT_TRUE(eventually([&] { return pageRect(page) && page[1] != top; }))
                << "press " << presses << " neither moved the focus nor scrolled";
        }
        ASSERT_TRUE(pageRect(page));
        EXPECT_LE(page[1], lastTop) << "the view went back up, press " << presses;
        lastTop = page[1];
    }
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(focused(), 5) << "the focus came round";
    EXPECT_GT(scrolls, 20) << "the links were reached by jumps rather than by scrolling";
    ASSERT_TRUE(pageRect(page));
    EXPECT_LE(page[3], 320) << "the page's end never showed";

    // Up from the last link goes back one link at a time, scrolling between them, and from the
    // first link (the page's top showing) it stays rather than coming round to the last.
    std::vector<int> back;
    for (int i = 0; i < 800 && focused() != 0; i++) {
        ASSERT_TRUE(pageRect(page));
        const int before = focused();
        const int32_t top = page[1];
        UiDocView_handleKey(v, 0x20 | 0x80);
        UiDocView_handleKey(v, 0x8 | 0x80);
        if (focused() != before) {
            back.push_back(focused());
            for (int t = 0; t < 500 && v->gesture->state != UI_GESTURE_IDLE; t++) {
                App_TickResult r{};
                r.elapsedMs = 40;
                UiDocView_animate(v, &r);
            }
            int32_t f[4];
            ASSERT_TRUE(eventually([&] {
                return App_Display_focusRect(app, f) == 0 && f[1] + 4 >= 0 && f[3] - 4 <= 320;
            })) << "the view did not follow link " << focused();
        } else {
            ASSERT_LT(top, 0) << "up at the page's top left the focus on link " << before;
            ASSERT_TRUE(eventually([&] { return pageRect(page) && page[1] != top; })) << "up did not scroll";
        }
    }
    EXPECT_EQ(back, (std::vector<int>{4, 3, 2, 1, 0}));
    int32_t f[4];
    ASSERT_TRUE(eventually([&] { return App_Display_focusRect(app, f) == 0 && f[1] + 4 >= 0; }));
    EXPECT_EQ(App_Display_focusKey(app, 45), 0) << "up from the first link found another";
    EXPECT_EQ(focused(), 0) << "up from the first link came round to the last";
}

// With no focus, Down takes the highest link showing, not the page's first one above the screen;
// with no link showing it scrolls.
TEST_F(ShownPage, DownFromNoFocusTakesALinkShowing)
{
    std::string html = "<html><body style='margin:0'><div style='height:200px'><a href='a.html'>a</a></div>"
                       "<div style='height:300px'><a href='b.html'>b</a></div>"
                       "<div style='height:600px'>no link here</div><div style='height:900px'>"
                       "<a href='c.html'>c</a></div></body></html>";
    ASSERT_NO_FATAL_FAILURE(show(file("some.html", html)));
    Edr_Doc *doc = app->documents->doc;
    int32_t page[4];
    ASSERT_TRUE(pageRect(page));
    // Link a above the screen, b showing.
    ASSERT_EQ(App_Display_scroll(app, 0, 150), 1);
    ASSERT_TRUE(eventually([&] { return pageRect(page) && page[1] == -150; }));
    EXPECT_EQ(App_Display_focusKey(app, 45), 0) << "up from no focus";
    EXPECT_EQ(focused(), -1);
    EXPECT_EQ(App_Display_focusKey(app, 47), 1);
    EXPECT_EQ(focused(), 1);
    // Nothing showing: the key is left to scroll the page.
    Focus_clear(doc);
    ASSERT_EQ(App_Display_scroll(app, 0, 450), 1);
    ASSERT_TRUE(eventually([&] { return pageRect(page) && page[1] == -600; }));
    EXPECT_EQ(App_Display_focusKey(app, 47), 0);
    EXPECT_EQ(focused(), -1);
}

// A PDF of two pages with a link on the second: while the first page shows, Down finds nothing
// to focus (the link is on a page not shown); on the second page it takes the link, whose
// rectangle on the screen is where the page draws it. A focus on a page not shown has no place
// on the screen.
TEST_F(ShownPage, APagedDocumentsFocusBelongsToThePageShown)
{
    // Pages of 180 x 240 points: 240 x 320 pixels. The link at points (30, 150)-(120, 210) is at
    // pixels (40, 40)-(160, 120) of its page.
    const std::string link = "[<< /Type /Annot /Subtype /Link /Rect [30 150 120 210] /Border [0 0 0] "
                             "/A << /S /URI /URI (http://example.com/) >> >>]";
    ASSERT_NO_FATAL_FAILURE(show(file("two.pdf", pdfOf({{180, 240}, {180, 240}}, {"", link}))));
    Edr_Doc *doc = app->documents->doc;
    ASSERT_TRUE(eventually([&] { return App_Display_pageCount(app) == 2; }));
    int32_t page[4];
    ASSERT_TRUE(pageRect(page));
    EXPECT_EQ(App_Display_focusKey(app, 47), 0) << "down on the first page focused something";
    EXPECT_EQ(focused(), -1);

    ASSERT_EQ(App_Display_goToPage(app, 1), 1);
    ASSERT_TRUE(eventually([&] {
        App_EventInbox_drain(inbox);
        return App_Display_focusKey(app, 47) == 1;
    })) << "down on the second page found no link";
    int32_t f[4];
    ASSERT_EQ(App_Display_focusRect(app, f), 0);
    ASSERT_TRUE(pageRect(page));
    // The focus outline stands 2 points (under 3 pixels) outside the link.
    EXPECT_NEAR(f[0] - page[0], 40, 4);
    EXPECT_NEAR(f[1] - page[1], 40, 4);
    EXPECT_NEAR(f[2] - page[0], 160, 4);
    EXPECT_NEAR(f[3] - page[1], 120, 4);

    // The first page shown again with the focus kept on the second: no place on this screen.
    Edr_Node *e = nullptr;
    Focus_get(doc, &e, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(App_Display_goToPage(app, 0), 1);
    ASSERT_EQ(Focus_set(doc, e, nullptr, 0), 0);
    Edr_Obj_release(doc, e);
    EXPECT_NE(App_Display_focusRect(app, f), 0) << "the second page's focus placed on the first";
}

// A zoomed page counts as placed once the display shows it at the scale asked for, at any scale:
// a page 200.9 pixels wide (a width no whole number of pixels gives) zoomed from 1 to 10.
TEST_F(ShownPage, AZoomedPageIsPlacedAtEveryScale)
{
    ASSERT_NO_FATAL_FAILURE(show(file("narrow.pdf", pdfOf({{150.675, 240}}, {}))));
    ASSERT_TRUE(eventually([&] { return App_Display_placed(app) == 1; })) << "not placed at its own size";
    for (int32_t scale : {0x1000, 0x18000, 0x30000, 0x40000, 0x58000, 0x80000, 0xa0000}) {
        ASSERT_EQ(App_Display_zoomTo(app, scale, 0, 0, 0), 1);
        int32_t r[4];
        const double want = 200.9 * scale / 65536;
        ASSERT_TRUE(eventually([&] { return pageRect(r) && std::abs(r[2] - r[0] - want) < want / 20; }))
            << std::hex << scale << ": the display never showed the zoom";
        EXPECT_TRUE(eventually([&] { return App_Display_placed(app) == 1; }))
            << std::hex << scale << ": the page shown at the scale never counts as placed";
    }
}

// A link 50,000 pixels down a page, beyond the 32,767 pixels of the display's own coordinates: the
// page scrolls on to it, Down gives it the focus with its outline on the screen where the link
// shows, and a tap in that outline hits the link.
TEST_F(ShownPage, FocusAndTapsLandFarDownALongPage)
{
    ASSERT_NO_FATAL_FAILURE(show(file("far.html", "<html><body style='margin:0'><div style='height:25000px'></div>"
                                                  "<div style='height:25000px'></div>"
                                                  "<a href='far2.html' style='display:block;height:40px'>far link</a>"
                                                  "<div style='height:2000px'></div></body></html>")));
    ASSERT_EQ(UiDocView_create(app, 240, 320, &app->docView), 0);
    UiDocView *v = app->docView;
    engine->optionFlags = 2;
    int32_t page[4];
    ASSERT_TRUE(pageRect(page));
    // The page fits the screen's width: its pixels are the screen's at the display's scale.
    const double scale = App_Display_scale(app) / 65536.0;
    const int32_t linkAt = (int32_t)std::lround(50000 * scale);
    ASSERT_GT(page[3] - page[1], linkAt) << "the page's whole length is not reported";
    ASSERT_GT(linkAt, 32767) << "the link is not beyond the display's own coordinates";
    // Down the page in long scrolls until the link's place is near the screen's top.
    for (int i = 0; i < 40 && page[1] > 100 - linkAt; i++) {
        const int32_t top = page[1];
        const int32_t step = page[1] + linkAt - 100 < 5000 ? page[1] + linkAt - 100 : 5000;
        ASSERT_TRUE(App_Display_scroll(app, 0, step));
        ASSERT_TRUE(eventually([&] { return pageRect(page) && page[1] != top; })) << "the scroll stopped at " << top;
    }
    ASSERT_LE(page[1], 100 - linkAt) << "the page does not scroll past " << page[1];
    // Down looks for the focus among the links the screen shows (a key that finds none scrolls
    // instead): the link must show as a target where it lies before the key is pressed, which on
    // a loaded machine may come after the scroll has been reported.
    ASSERT_TRUE(eventually([&] {
        if (!pageRect(page))
            return false;
        Edr_Doc *shownDoc = nullptr;
        Edr_Node *n = Dispman_hitTest(nullptr, &shownDoc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      App_Display_dispman(app), 40, page[1] + linkAt + (int32_t)std::lround(20 * scale),
                                      DISPMAN_HIT_FOCUS_TARGET);
        if (n)
            Edr_Obj_release(shownDoc, n);
        return n != nullptr;
    })) << "the far link never showed where it lies";
    UiDocView_handleKey(v, 0x20 | 0x200);
    UiDocView_handleKey(v, 0x8 | 0x200);
    ASSERT_EQ(focused(), 0) << "Down did not give the far link the focus";
    int32_t f[4];
    ASSERT_TRUE(eventually([&] { return App_Display_focusRect(app, f) == 0; }));
    ASSERT_TRUE(pageRect(page));
    // The outline stands up to 4 pixels outside the link, which lies 40,000 pixels below the page's top.
    EXPECT_NEAR(f[1], page[1] + linkAt, 5) << "the focus outline is not where the link shows";
    EXPECT_GE(f[1], -4);
    EXPECT_LE(f[3], 324);
    Edr_Doc *hitDoc = nullptr;
    Edr_Node *hit = Dispman_hitTest(nullptr, &hitDoc, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    App_Display_dispman(app), 40, (f[1] + f[3]) / 2, DISPMAN_HIT_FOCUS_TARGET);
    ASSERT_NE(hit, nullptr) << "a tap on the focused link hits nothing";
    Edr_Node *focus = nullptr;
    Focus_get(app->documents->doc, &focus, nullptr, nullptr);
    EXPECT_EQ(hit, focus) << "a tap on the focused link hits something else";
    if (focus)
        Edr_Obj_release(app->documents->doc, focus);
    Edr_Obj_release(hitDoc, hit);
}

namespace {

// The places of a long page a URL can name, each a block of its own colour: an element with an id,
// an empty anchor with a name (the block after it), an element 63,000 pixels down (past the
// 32,767 pixels of the display's own coordinates) and one too near the page's end to come to the
// screen's top. A link at the very top leads to the first.
const char *const kPlaces =
    "<html><body style='margin:0'>"
    "<a href='#x' style='display:block;height:40px'>to x</a><div style='height:2960px'></div>"
    "<div id='x' style='background:#ff0000;height:100px'></div>"
    "<a name='named'></a><div style='background:#00ff00;height:100px'></div>"
    "<div style='height:30000px'></div><div style='height:30000px'></div>"
    "<div id='far' style='background:#0000ff;height:100px'></div><div style='height:2800px'></div>"
    "<div id='end' style='background:#ffff00;height:100px'></div></body></html>";
enum : uint16_t { RED = 0xf800, GREEN = 0x07e0, BLUE = 0x001f, YELLOW = 0xffe0 };

// The rows of the screen's middle column the display drew in the colour: the first (-1 none) and
// how many.
std::pair<int, int> colourRows(AppContext *app, uint16_t colour)
{
    const UiScreen *s = app->screen;
    int first = -1, count = 0;
    App_Display_lockFrame(app);
    for (int y = 0; y < s->height; y++)
        if (s->frame[(size_t)y * s->width + s->width / 2] == colour) {
            first = first < 0 ? y : first;
            count++;
        }
    App_Display_unlockFrame(app);
    return {first, count};
}

// The whole 100-pixel block shows from the screen's top row down.
bool blockAtTop(AppContext *app, uint16_t colour)
{
    const std::pair<int, int> rows = colourRows(app, colour);
    const int height = (int)std::lround(100.0 * App_Display_scale(app) / 65536);
    return rows.first == 0 && rows.second >= height - 1 && rows.second <= height + 1;
}

} // namespace

// A page opened at a place goes there once laid out: the block the fragment names shows at the
// screen's top (far down the page too), a place too near the end brings the page's end to the
// screen's bottom, and "top", "" and a name the page lacks leave the page at its top. Before, every
// page opened at its top.
TEST_F(ShownPage, APageOpenedAtAPlaceShowsThePlace)
{
    const std::string path = file("places.html", kPlaces);
    struct Case {
        const char *fragment;
        uint16_t colour; /* the block that comes to the screen's top; 0: see atEnd */
        bool atEnd;      /* the page's end at the screen's bottom; else the page's top shows */
    };
    const Case cases[] = {{"#x", RED, false},    {"#named", GREEN, false}, {"#far", BLUE, false},
                          {"#end", 0, true},     {"#top", 0, false},       {"#", 0, false},
                          {"#absent", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fragment);
        Url *url = Edr_Url_fromAscii(("file://root" + path + c.fragment).c_str());
        ASSERT_EQ(App_openDocumentUrl(app, url), 0);
        const Edr_Doc *doc = app->documents->doc;
        int32_t page[4];
        // The place owed is reached, or given up once the load is over; the display has carried
        // out what it was asked.
        ASSERT_TRUE(drainUntil([&] {
            App_followFragment(app);
            return app->documents->loadState == 32 && app->documents->fragmentSerial == 0 && pageRect(page) &&
                   App_Display_placed(app);
        })) << "the place is still owed";
        EXPECT_EQ(app->documents->doc, doc);
        if (c.colour) {
            EXPECT_TRUE(eventually([&] { return blockAtTop(app, c.colour); }))
                << "the block is not at the screen's top: its first row " << colourRows(app, c.colour).first;
        } else if (c.atEnd) {
            EXPECT_TRUE(eventually([&] { return pageRect(page) && page[3] == 320; })) << page[3];
            EXPECT_TRUE(eventually([&] { return colourRows(app, YELLOW).first >= 0; })) << "the last block";
        } else {
            EXPECT_TRUE(eventually([&] { return pageRect(page) && page[1] == 0; })) << page[1];
        }
    }
}

// A link to a place on the page shown moves the view there without loading the page again, and the
// page's address takes the place's name; another place, then a name the page lacks (the view
// stays) and "#top" follow.
TEST_F(ShownPage, ALinkWithinThePageGoesToItsPlace)
{
    const std::string path = file("places.html", kPlaces);
    ASSERT_NO_FATAL_FAILURE(show(path));
    Edr_Doc *doc = app->documents->doc;
    ASSERT_TRUE(eventually([&] { return App_Display_placed(app) == 1; }));
    auto address = [&] {
        char16_t *t = App_currentUrlLocked(app);
        std::string s;
        for (const char16_t *p = t; p && *p; p++)
            s += (char)*p;
        Pal_Mem_free(t);
        return s;
    };
    // The link at the page's top, tapped: the document asks for its own address with "#x".
    ASSERT_EQ(DocList_clickAt(app, 20, 20), 1);
    ASSERT_TRUE(drainUntil([&] { return blockAtTop(app, RED); })) << "the view did not go to x";
    EXPECT_EQ(app->documents->doc, doc) << "the page was loaded again";
    EXPECT_EQ(DocList_count(app->documents), 1);
    EXPECT_EQ(address(), "file://root" + path + "#x");

    struct Step {
        const char *fragment;
        uint16_t colour; /* the block at the screen's top afterwards; 0: see top */
        int32_t top;     /* where the page's top stands; 1: where it stood */
    };
    for (const Step &s : {Step{"#far", BLUE, 0}, Step{"#absent", 0, 1}, Step{"#top", 0, 0}}) {
        SCOPED_TRACE(s.fragment);
        int32_t before[4], page[4];
        ASSERT_TRUE(pageRect(before));
        ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + path + s.fragment).c_str()), 0), 0);
        EXPECT_EQ(app->documents->doc, doc);
        EXPECT_EQ(app->documents->fragmentSerial, 0u) << "a page laid out still owes the place";
        EXPECT_EQ(address(), "file://root" + path + s.fragment);
        if (s.colour) {
            EXPECT_TRUE(drainUntil([&] { return blockAtTop(app, s.colour); }));
            continue;
        }
        const int32_t want = s.top == 1 ? before[1] : s.top;
        EXPECT_TRUE(drainUntil([&] { return App_Display_placed(app) && pageRect(page) && page[1] == want; }))
            << page[1] << " for " << want;
        if (s.top == 1) {
            EXPECT_TRUE(blockAtTop(app, BLUE)) << "the view moved";
        }
    }
}

// Leaving a page for another document keeps where the user was on it (the pan from the page's
// top-left corner and the scale) in the page's history entry, in the list's file at once. A move
// to a place within the same page is no leaving, and a page the history does not hold gets no
// entry for it.
TEST_F(ShownPage, LeavingAPageKeepsWhereTheUserWasInItsHistoryEntry)
{
    const std::string lists = dir + "/lists";
    char16_t *base = Ustring_fromAscii((lists.substr(1) + "/hist").c_str());
    ASSERT_NE(base, nullptr);
    app->history = BookmarkList_create(nullptr, base, 4);
    ASSERT_NE(app->history, nullptr);
    const std::string tall = file("tall.html", "<html><body style='margin:0'><div style='height:3000px'></div>"
                                               "<p id='x'>the end</p></body></html>");
    const std::string other = file("other.html", "<p>other</p>");
    const std::string unlisted = file("unlisted.html", "<p>unlisted</p>");
    auto entryOf = [&](BookmarkList *l, const std::string &path) {
        Url *u = Edr_Url_fromAscii(("file://root" + path).c_str());
        BookmarkEntry *e = BookmarkList_findByUrl(l, u);
        Edr_Url_destroy(u);
        return e;
    };
    auto scrollTo = [&](int32_t down) {
        int32_t r[4];
        ASSERT_TRUE(pageRect(r));
        ASSERT_TRUE(App_Display_scroll(app, 0, down + r[1]));
        ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app) && pageRect(r) && r[1] == -down; }))
            << "the view stopped at " << -r[1];
    };

    // The page's visit is recorded once it has loaded.
    ASSERT_NO_FATAL_FAILURE(show(tall));
    ASSERT_TRUE(drainUntil([&] { return BookmarkList_count(app->history) == 1; }));
    ASSERT_NO_FATAL_FAILURE(scrollTo(700));
    // Within the page: the view state is not touched. The page's address is now the one with the
    // place, whose own entry the history gets.
    const std::string atTop = tall + "#top";
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + atTop).c_str()), 0), 0);
    int32_t r[4];
    ASSERT_TRUE(drainUntil([&] { return App_Display_placed(app) && pageRect(r) && r[1] == 0; }));
    for (const std::string &path : {tall, atTop}) {
        BookmarkEntry *e = entryOf(app->history, path);
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->panY, 0) << "a move within the page recorded the view";
        EXPECT_EQ(e->zoom, 0) << "a move within the page recorded the view";
        BookmarkEntry_release(e);
    }
    ASSERT_NO_FATAL_FAILURE(scrollTo(1200));
    ASSERT_TRUE(pageRect(r));
    app->listsChanged = 0;
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + other).c_str()), 0), 0);
    BookmarkEntry *e = entryOf(app->history, atTop);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->panX, -r[0]);
    EXPECT_EQ(e->panY, 1200);
    EXPECT_EQ(e->zoom, App_Display_scale(app));
    BookmarkEntry_release(e);
    e = entryOf(app->history, tall);
    EXPECT_EQ(e->panY, 0) << "another entry of the page took the view";
    BookmarkEntry_release(e);
    EXPECT_EQ(app->listsChanged, 1);

    // Stored: a fresh list read from the file has the same view state.
    BookmarkList *again = BookmarkList_create(nullptr, base, 4);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(BookmarkList_open(again, 0), 0);
    e = entryOf(again, atTop);
    ASSERT_NE(e, nullptr) << "the entry is not in the file";
    EXPECT_EQ(e->panY, 1200);
    EXPECT_EQ(e->zoom, App_Display_scale(app));
    BookmarkEntry_release(e);
    BookmarkList_destroy(again);

    // A page whose entry the user removed: leaving it adds none back.
    ASSERT_NO_FATAL_FAILURE(show(unlisted));
    ASSERT_TRUE(drainUntil([&] {
        BookmarkEntry *u = entryOf(app->history, unlisted);
        BookmarkEntry_release(u);
        return u != nullptr;
    }));
    e = entryOf(app->history, unlisted);
    ASSERT_EQ(BookmarkList_removeById(app->history, e->id), 0);
    BookmarkEntry_release(e);
    const int count = BookmarkList_count(app->history);
    ASSERT_EQ(App_navigate(app, Edr_Url_fromAscii(("file://root" + other).c_str()), 0), 0);
    EXPECT_EQ(BookmarkList_count(app->history), count);
    e = entryOf(app->history, unlisted);
    EXPECT_EQ(e, nullptr);
    BookmarkEntry_release(e);

    BookmarkList_destroy(app->history);
    app->history = nullptr;
    Pal_Mem_free(base);
    std::error_code ec;
    std::filesystem::remove_all(lists, ec);
}
