// Frameset size lists divided over an area.
#include "layout_viewoptions.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_parser.h"
#include "pal_mem.h"

namespace {

std::vector<int32_t> sizes(const std::u16string &list, int32_t total)
{
    HtmlFrameSize *out = nullptr;
    int32_t count = 0;
    EXPECT_EQ(HtmlParser_parseFrameSizes(list.data(), list.size(), &out, &count, total), 0);
    std::vector<int32_t> r;
    for (int32_t i = 0; i < count; i++)
        r.push_back(out[i].size);
    Pal_Mem_free(out);
    return r;
}

TEST(HtmlFrames, SizeListsDivideTheArea)
{
    const int32_t T = 4 * 65536; /* four inches, 384 pixels */
    const int32_t px100 = 100 * 65536 / 96;
    struct {
        const char16_t *list;
        std::vector<int32_t> want;
    } cases[] = {
        {u"100", {T}},                                             /* one item covers the area */
        {u"100,*,*", {px100, (T - px100) / 2, (T - px100) / 2}},   /* pixels, then halves of the rest */
        {u"50%, 50%", {T / 2, T / 2}},
        {u"100,100", {T / 2, T / 2}},                              /* pixels alone stretch */
        {u"*,2*", {T / 3, (int32_t)((int64_t)T * 2 / 3)}},
        {u" 10% , * ", {T / 10, T - T / 10}},
        {u"30%,20%", {(int32_t)((int64_t)T * 30 / 50), (int32_t)((int64_t)T * 20 / 50)}}, /* share the rest */
        {u"99999999999999,*", {T, 1}},                             /* over ten digits: the whole area */
        {u"500,500,500", {500 * 65536 / 96, 500 * 65536 / 96, 500 * 65536 / 96}}, /* too wide: as given */
        {u"60%,60%", {(T - 0) * 60 / 100, (T - 0) * 60 / 100}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizes(c.list, T), c.want) << std::string(c.list, c.list + std::char_traits<char16_t>::length(c.list));
}

TEST(HtmlFrames, HugeListsStayWithinLengths)
{
    // Percentages of ten digits and thousands of items: 64-bit sums, no wrap, bounded results.
    std::vector<int32_t> big = sizes(u"9999999999%,1,9999999999*", 0x7FFFFFF0);
    ASSERT_EQ(big.size(), 3u);
    for (int32_t v : big)
        EXPECT_GE(v, 0);
    std::u16string many;
    for (int i = 0; i < 10000; i++)
        many += u"1*,";
    many += u"1*";
    std::vector<int32_t> m = sizes(many, 10001 * 7);
    ASSERT_EQ(m.size(), 10001u);
    for (int32_t v : m)
        EXPECT_EQ(v, 7);
}

} // namespace

#include "css.h"
#include "html_fixture.h"

namespace {

using HtmlFrameBorder = HtmlEngineTest;

TEST_F(HtmlFrameBorder, SunkenBorderKeepsWhatThePageSet)
{
    Edr_Doc *doc = newDoc();
    Edr_Node *p = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, Edr_Doc_getRoot(doc), EDR_POS_LAST_CHILD, HTML_IFRAME, &p), 0);
    // The page already set the top border's colour: it stays.
    Edr_Rule *own = nullptr;
    ASSERT_EQ(Edr_Rule_create(&own), 0);
    static const uint8_t red[4] = {255, 0, 0, 255};
    Edr_StyleValue v;
    Edr_Style_initColour(&v, Css_stylePropertyOfName(u"border-top-color"), red);
    ASSERT_EQ(Edr_Rule_appendProperty(own, &v), 0);
    ASSERT_EQ(Edr_Obj_setSecondaryProps(doc, p, own), 0);
    ASSERT_EQ(HtmlParser_setFrameBorder(doc, p), 0);
    Edr_Rule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getSecondaryProps(doc, p, &rule), 0);
    ASSERT_NE(rule, nullptr);
    auto has = [&](const char16_t *name, const uint8_t rgba[4]) {
        const Edr_StyleValue *sv = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(name));
        Edr_StyleValue want;
        Edr_Style_initColour(&want, Css_stylePropertyOfName(name), rgba);
        return sv && sv->type == want.type && sv->v1 == want.v1 && sv->v2 == want.v2;
    };
    static const uint8_t dark[4] = {128, 128, 128, 255}, light[4] = {160, 160, 160, 255};
    EXPECT_TRUE(has(u"border-top-color", red));
    EXPECT_TRUE(has(u"border-left-color", dark));
    EXPECT_TRUE(has(u"border-bottom-color", light));
    EXPECT_TRUE(has(u"border-right-color", light));
    const Edr_StyleValue *w = Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"border-right-width"));
    Edr_StyleValue wantWidth;
    Edr_Style_initLength(&wantWidth, Css_stylePropertyOfName(u"border-right-width"), 1365);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->v1, wantWidth.v1);
    Edr_Rule_destroy(rule);
    Edr_Obj_release(doc, p);
}

} // namespace

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

#include "edr_doc.h"
#include "edr_navigate.h"
#include "event.h"
#include "linktarget.h"
#include "sandbox.h"
#include "wait.h"

namespace {

// A page parsed with frames and iframes: what the builder made of each frame (through the
// observer) and the navigation requests that load the child documents.
class HtmlFramePages : public HtmlEngineTest {
protected:
    struct Frame {
        HtmlFrameInfo info;
        std::string name, url;
    };
    struct Request {
        Edr_Doc *source;
        std::string url;
        HtmlChildLoad load;
        uint32_t flags;
    };
    void SetUp() override
    {
        HtmlEngineTest::SetUp();
        HtmlFrameset_setObserver(onFrame, this);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        HtmlFrameset_setObserver(nullptr, nullptr);
        HtmlEngineTest::TearDown();
    }
    static void onFrame(void *user, Edr_Doc *, Edr_Node *, const HtmlFrameInfo *info)
    {
        auto *self = static_cast<HtmlFramePages *>(user);
        Frame f{*info, info->name ? utf8(info->name) : "", utf8Free(Url_toString(info->url, URL_ALL))};
        f.info.name = nullptr;
        f.info.url = nullptr;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->frames.push_back(f);
    }
    static void onNavigate(Engine_Context *ctx, Event *e, void *user, int *)
    {
        auto *self = static_cast<HtmlFramePages *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        const HtmlChildLoad *load = Html_childLoadOf(r);
        if (!r || !r->url || !load)
            return;
        Request q{r->source, utf8Free(Url_toString(r->url, URL_ALL)), *load, r->flags};
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->requests.push_back(q);
        }
        // As the program does for the engine's own requests: load the child's page.
        if (self->hostLoads) {
            EXPECT_EQ(Html_loadChildRequest(ctx, r), 1);
        }
    }
    size_t requestCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    size_t frameCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames.size();
    }

    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Request> requests;
    bool hostLoads = false;
};

int32_t px(int32_t length) { return (int32_t)std::lround(length * 96.0 / 65536); }

TEST_F(HtmlFramePages, FramesetsBecomeRowGroupsAndFrameRecordsInTheirPlaces)
{
    Edr_Doc *d = pageAt(u"http://example.com/f/index.html",
                        "<html><head><title>t</title></head>"
                        "<frameset cols='100,*,*'><frame src=a.html name=left><frame src=b.html name=mid name=x>"
                        "<frameset rows='50%,50%'><frame src=c.html><frame src=d.html></frameset></frameset>"
                        "<noframes><body>No frames</body></noframes></html>");
    EXPECT_EQ(dumpPage(d), "<html><head><title></title></head><frameset><hollofh><frame></frame><frame></frame>"
                           "<frameset><hollofh><frame></frame></hollofh><hollofh><frame></frame></hollofh>"
                           "</frameset></hollofh></frameset></html>");
    // The default area is 8.25 by 6.8 inches (792 by 652.8 pixels).
    ASSERT_EQ(frames.size(), 4u);
    struct {
        int x, y, w, h;
        const char *name, *url;
    } want[] = {
        {0, 0, 100, 653, "left", "http://example.com/f/a.html"},
        {100, 0, 346, 653, "mid", "http://example.com/f/b.html"},
        {446, 0, 346, 326, "", "http://example.com/f/c.html"},
        {446, 326, 346, 326, "", "http://example.com/f/d.html"},
    };
    for (size_t i = 0; i < 4; i++) {
        const HtmlFrameInfo &f = frames[i].info;
        EXPECT_NEAR(px(f.x), want[i].x, 1) << i;
        EXPECT_NEAR(px(f.y), want[i].y, 1) << i;
        EXPECT_NEAR(px(f.width), want[i].w, 1) << i;
        EXPECT_NEAR(px(f.height), want[i].h, 1) << i;
        EXPECT_EQ(frames[i].name, want[i].name) << i;
        EXPECT_EQ(frames[i].url, want[i].url) << i;
        EXPECT_EQ(f.border, 1);
    }
    // Every frame's page is asked for by an engine request on its own child document, which
    // hangs below the frame element, and its text is gone from the page.
    ASSERT_TRUE(waitUntil([&] { return requestCount() == 4; }));
    std::lock_guard<std::mutex> lock(mutex);
    for (const Request &r : requests) {
        EXPECT_EQ(r.flags & EDR_NAV_FLAG_INTERNAL, (uint32_t)EDR_NAV_FLAG_INTERNAL);
        EXPECT_EQ(r.load.resolution, 96);
        EXPECT_NE(r.source, d);
        EXPECT_EQ(Edr_Doc_getParent(r.source), d);
        Edr_Doc_release(d); /* getParent's reference */
    }
    EXPECT_EQ(requests[0].url, "http://example.com/f/a.html");
    // The border (about 2.8 pixels) comes off the place; margins default to 6.75 by 11.25 points.
    EXPECT_EQ(requests[0].load.width, frames[0].info.width - 2730);
    EXPECT_EQ(requests[0].load.height, frames[0].info.height - 2730);
    EXPECT_EQ(requests[0].load.marginX, 6144);
    EXPECT_EQ(requests[0].load.marginY, 10240);
}

// Shown on the screen in fit-width layout, a page of its own divides the view's 240 by 320 pixels
// rather than the default area, so each frame's page is laid out at its column's width there;
// a page given its area (a frame's own frameset) keeps that area.
TEST_F(HtmlFramePages, OnTheScreenAFramesetDividesTheView)
{
    static LayoutViewOptions view;
    LayoutViewOptions_store(&view, 240 * 65536 / 96, 320 * 65536 / 96);
    ASSERT_EQ(Edr_Module_setReflowMode(ctx, nullptr, 1, &view), 0);
    pageAt(u"http://example.com/f/index.html",
           "<frameset cols='50%,50%' rows='100,*'><frame src=a.html><frame src=b.html>"
           "<frame src=c.html><frame src=d.html></frameset>");
    ASSERT_EQ(frames.size(), 4u);
    const struct {
        int x, y, w, h;
    } want[] = {{0, 0, 120, 100}, {120, 0, 120, 100}, {0, 100, 120, 220}, {120, 100, 120, 220}};
    for (size_t i = 0; i < 4; i++) {
        const HtmlFrameInfo &f = frames[i].info;
        EXPECT_NEAR(px(f.x), want[i].x, 1) << i;
        EXPECT_NEAR(px(f.y), want[i].y, 1) << i;
        EXPECT_NEAR(px(f.width), want[i].w, 1) << i;
        EXPECT_NEAR(px(f.height), want[i].h, 1) << i;
    }
    // The same page given an area of 400 by 200 pixels (as a frame's page is) divides that.
    frames.clear();
    Edr_Doc *sized = newDoc();
    Edr_Stream *s = nullptr;
    const std::string bytes = "<frameset cols='50%,50%'><frame src=a.html><frame src=b.html></frameset>";
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "text/html", "page.html", &s), 0);
    HtmlSource src;
    HtmlSource_fromEdrStream(&src, s);
    const HtmlOpenOptions area{{0, 0}, -1, -1, 400 * 65536 / 96, 200 * 65536 / 96};
    EXPECT_EQ(HtmlParser_run(ctx, sized, &area, &src, Edr_Doc_getRoot(sized), HTML_MODE_PAGE), 0);
    Edr_Stream_close(s);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(px(frames[1].info.x), 200, 1);
    EXPECT_NEAR(px(frames[1].info.width), 200, 1);
    EXPECT_NEAR(px(frames[1].info.height), 200, 1);
    EXPECT_EQ(Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr), 0);
}

TEST_F(HtmlFramePages, FrameAttributesBordersMarginsAndFixedSizes)
{
    Edr_Doc *d = pageAt(u"http://example.com/index.html",
                        "<frameset cols='200,*' rows='50%,*'>"
                        "<frame src=a.html frameborder=0 marginwidth=8>"
                        "<frame src=b.html noresize>"
                        "<frame src=c.html scrolling=no frameborder=yes>"
                        "<frame>"
                        "</frameset>");
    ASSERT_EQ(frames.size(), 3u); /* the frame without a source makes no document */
    ASSERT_TRUE(waitUntil([&] { return requestCount() == 3; }));
    std::lock_guard<std::mutex> lock(mutex);
    // frameborder 0: no border, the full size, and no border style on the element.
    const Request &a = requests[0];
    EXPECT_EQ(frames[0].info.border, 0);
    EXPECT_EQ(a.load.width, frames[0].info.width);
    EXPECT_EQ(a.load.height, frames[0].info.height);
    EXPECT_EQ(a.load.marginX, 8 * 65536 / 96); /* only one margin given: the other is 0 */
    EXPECT_EQ(a.load.marginY, 0);
    auto borderStyled = [&](int index) {
        std::vector<Edr_Node *> all;
        std::function<void(Edr_Node *)> walk = [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_GROUP)
                return;
            if (elementOf(d, n) == HTML_FRAME)
                all.push_back(n);
            eachChild(n, walk);
        };
        walk(Edr_Doc_getRoot(d));
        Edr_Rule *rule = nullptr;
        Edr_Obj_getSecondaryProps(d, all[index], &rule);
        bool has = rule && Edr_Rule_findProperty(rule, Css_stylePropertyOfName(u"border-top-style"));
        Edr_Rule_destroy(rule);
        return has;
    };
    EXPECT_FALSE(borderStyled(0));
    EXPECT_TRUE(borderStyled(1));
    // noresize: the pixel column is fixed (negated), the relative one is not; the rows are a
    // percentage and a relative item.
    EXPECT_EQ(frames[1].info.fixedX, 0);
    EXPECT_EQ(frames[1].info.fixedY, 1);
    EXPECT_GT(requests[1].load.width, 0);
    EXPECT_EQ(requests[1].load.height, -(frames[1].info.height - 2730));
    EXPECT_EQ(frames[2].info.fixedX, 1);
    EXPECT_EQ(requests[2].load.width, -(frames[2].info.width - 2730));
    EXPECT_EQ(frames[2].info.fixedY, 0);
}

// A frameset's rows and cols attributes as the attribute table hands them over: each list
// divides the frameset's area (the whole page, 792 by 652.8 pixels, or the place a nested
// frameset takes); a frameset without one direction's list has one item covering it. Frames take
// the places row by row. Written sizes of every kind, and values a page may get wrong.
TEST_F(HtmlFramePages, RowsAndColsDivideTheFramesetsArea)
{
    struct Box {
        double x, y, w, h;
    };
    const double W = 792, H = 652.8;
    static const struct {
        const char *attributes;
        int frameCount;
        std::vector<Box> want;
    } cases[] = {
        {"cols='200,*'", 2, {{0, 0, 200, H}, {200, 0, W - 200, H}}},
        {"cols='25%,75%'", 2, {{0, 0, W / 4, H}, {W / 4, 0, W * 3 / 4, H}}},
        {"rows='1*,3*'", 2, {{0, 0, W, H / 4}, {0, H / 4, W, H * 3 / 4}}},
        {"cols='100,20%,*'", 3, {{0, 0, 100, H}, {100, 0, W / 5, H}, {100 + W / 5, 0, W - 100 - W / 5, H}}},
        {"rows='50%,*' cols='*,2*'", 4,
         {{0, 0, W / 3, H / 2}, {W / 3, 0, W * 2 / 3, H / 2}, {0, H / 2, W / 3, H / 2}, {W / 3, H / 2, W * 2 / 3, H / 2}}},
        // Pixels alone stretch to fill the area in their proportions.
        {"cols='10,20,30'", 3, {{0, 0, W / 6, H}, {W / 6, 0, W / 3, H}, {W / 2, 0, W / 2, H}}},
        // Percentages above the whole share what there is; the second place runs past the edge.
        {"cols='60%,60%'", 2, {{0, 0, W * 0.6, H}, {W * 0.6, 0, W * 0.6, H}}},
        // Names in capitals, and the first of two lists.
        {"COLS='300,*' cols='100,*'", 2, {{0, 0, 300, H}, {300, 0, W - 300, H}}},
        // Bad values: letters count as no pixels, a minus sign is skipped, a list written without
        // a value is no list, and more frames than places get none.
        {"cols='abc,*'", 2, {{0, 0, 0, H}, {0, 0, W, H}}},
        {"cols='-50,*'", 2, {{0, 0, 50, H}, {50, 0, W - 50, H}}},
        {"cols", 1, {{0, 0, W, H}}},
        {"cols='*'", 1, {{0, 0, W, H}}},
        {"rows=''", 1, {{0, 0, W, H}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        frames.clear();
        std::string html = std::string("<frameset ") + c.attributes + ">";
        for (int i = 0; i < 4; i++)
            html += "<frame src=f" + std::to_string(i) + ".html>";
        pageAt(u"http://example.com/index.html", html + "</frameset>");
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(frames.size(), size_t(c.frameCount));
        for (size_t i = 0; i < frames.size(); i++) {
            SCOPED_TRACE(i);
            const HtmlFrameInfo &f = frames[i].info;
            EXPECT_NEAR(f.x * 96.0 / 65536, c.want[i].x, 0.5);
            EXPECT_NEAR(f.y * 96.0 / 65536, c.want[i].y, 0.5);
            EXPECT_NEAR(f.width * 96.0 / 65536, c.want[i].w, 0.5);
            EXPECT_NEAR(f.height * 96.0 / 65536, c.want[i].h, 0.5);
        }
    }
    // A nested frameset divides the place it takes, not the page: its columns split the second
    // row, below the first.
    frames.clear();
    pageAt(u"http://example.com/index.html", "<frameset rows='100,*'><frame src=a.html>"
                                             "<frameset cols='50%,*'><frame src=b.html><frame src=c.html></frameset>"
                                             "</frameset>");
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(frames.size(), 3u);
    const Box nested[] = {{0, 0, W, 100}, {0, 100, W / 2, H - 100}, {W / 2, 100, W / 2, H - 100}};
    for (size_t i = 0; i < 3; i++) {
        const HtmlFrameInfo &f = frames[i].info;
        EXPECT_NEAR(f.x * 96.0 / 65536, nested[i].x, 0.5) << i;
        EXPECT_NEAR(f.y * 96.0 / 65536, nested[i].y, 0.5) << i;
        EXPECT_NEAR(f.width * 96.0 / 65536, nested[i].w, 0.5) << i;
        EXPECT_NEAR(f.height * 96.0 / 65536, nested[i].h, 0.5) << i;
    }
}

TEST_F(HtmlFramePages, AFramesetAfterBodyContentIsIgnored)
{
    static const struct {
        const char *html, *tree;
    } cases[] = {
        {"<body><p>hi</p><frameset cols='1,1'><frame src=a></frameset>", "<body><p>hi</p></body>"},
        {"text<frameset><frame src=a></frameset>", "text"},
        {"<html><body><frameset><frame src=a></frameset>", "<html><body></body></html>"},
        {"<frame src=a><p>x", "<p>x</p>"}, /* a frame outside any frameset */
        // In a frameset document, text, other elements and a second frameset are dropped.
        {"<frameset><frame src=a>text<p>para</p><body>b</frameset><frameset><frame src=b></frameset>",
         "<frameset><hollofh><frame></frame></hollofh></frameset>"},
    };
    for (const auto &c : cases) {
        frames.clear();
        Edr_Doc *d = pageAt(u"http://example.com/index.html", c.html);
        EXPECT_EQ(dumpPage(d), c.tree) << c.html;
        EXPECT_EQ(frames.size(), strstr(c.tree, "frameset") ? 1u : 0u) << c.html;
    }
}

TEST_F(HtmlFramePages, IframesGetTheirSizeNegatedAndDefaultMargins)
{
    pageAt(u"http://example.com/index.html",
           "<p><iframe src=a.html width=300 height=150>fallback</iframe>"
           "<iframe src=b.html frameborder=no marginwidth=4 marginheight=2></iframe>"
           "<iframe src='http://other.example/c.html'></iframe>");
    ASSERT_TRUE(waitUntil([&] { return requestCount() == 3; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(requests[0].url, "http://example.com/a.html");
    EXPECT_EQ(requests[0].load.width, -300 * 65536 / 96);
    EXPECT_EQ(requests[0].load.height, -150 * 65536 / 96);
    EXPECT_EQ(requests[0].load.marginX, 6144);
    EXPECT_EQ(requests[0].load.marginY, 10240);
    EXPECT_EQ(frames[0].info.border, 1);
    EXPECT_EQ(frames[1].info.border, 0);
    EXPECT_EQ(requests[1].load.marginX, 4 * 65536 / 96);
    EXPECT_EQ(requests[1].load.marginY, 2 * 65536 / 96);
    EXPECT_EQ(requests[2].url, "http://other.example/c.html");
}

TEST_F(HtmlFramePages, ASecurePageOpensNoPlainFrameAndNoLocalFile)
{
    MixedContentHost refusing(ctx, 0);
    pageAt(u"https://example.com/index.html",
           "<frameset cols='*,*,*'><frame src='http://example.com/plain.html'><frame src=ok.html>"
           "<frame src='file:///etc/passwd'></frameset>");
    pageAt(u"http://example.com/index.html", "<iframe src='file:///etc/hostname'></iframe>");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].url, "https://example.com/ok.html");
}

TEST_F(HtmlFramePages, HugeAndHostileFramesets)
{
    // A grid of a billion places only makes records for the frames that exist; a deep nest of
    // framesets and a list of huge numbers stay within lengths.
    std::string cols;
    for (int i = 0; i < 40000; i++)
        cols += "1,";
    std::string html = "<frameset rows='" + cols + "1' cols='" + cols + "99999999999%'>";
    for (int i = 0; i < 3; i++)
        html += "<frame src=a.html>";
    for (int i = 0; i < 10000; i++)
        html += "<frameset cols='50%,50%'>";
    html += "<frame src=deep.html>";
    pageAt(u"http://example.com/index.html", html);
    ASSERT_EQ(frames.size(), 4u);
    for (const Frame &f : frames) {
        EXPECT_GE(f.info.width, 0);
        EXPECT_GE(f.info.height, 0);
    }
}

TEST_F(HtmlFramePages, AFramesetThatLoadsItselfStopsAtTheDepthLimit)
{
    // The test is the host: it loads every child page the engine asks for. Each level's page is
    // the same file, so the nest ends only where the core refuses a deeper sub-document.
    TestSandbox box;
    QString file = box.writeFile("self.html", "<frameset><frame src='self.html'></frameset>");
    hostLoads = true;
    Edr_Doc *d = newDoc();
    Url *url = Url_fromString(widen("file://root" + file.toStdString()).c_str());
    ASSERT_EQ(Engine_loadDocument(ctx, d, Edr_Doc_getRoot(d), url, nullptr), 0);
    // Documents above the core's deepest level ask for a child; the deepest makes its frame
    // record, is refused a document below it (1550) and the nest ends there.
    const size_t deepest = EDR_MAX_FRAME_DEPTH;
    EXPECT_TRUE(waitUntil([&] { return frameCount() == deepest + 1; })) << frameCount();
    EXPECT_EQ(requestCount(), deepest);
    Edr_Doc *sub = d;
    size_t depth = 0;
    while (Edr_Node *frameset = findElement(sub, Edr_Doc_getRoot(sub), HTML_FRAME)) {
        Edr_Node *frame = Edr_Node_findFrameChild(frameset);
        if (!frame || !Edr_Obj_getFrameDocument(sub, frame))
            break;
        sub = Edr_Obj_getFrameDocument(sub, frame);
        depth++;
        ASSERT_TRUE(waitUntil([&] { return findElement(sub, Edr_Doc_getRoot(sub), HTML_FRAME) != nullptr; }));
    }
    EXPECT_EQ(depth, deepest);
}

// Where a followed link of a framed page opens: the frame its target names, the frame its page's
// base element names, or, naming none, its own frame.
TEST_F(HtmlFramePages, LinksOpenInTheFramesTheirTargetsName)
{
    TestSandbox box;
    QString top = box.writeFile("top.html", "<frameset cols='20%,20%,*'><frame name='menu' src='menu.html'>"
                                            "<frame name='side' src='side.html'><frame name='main' src='main.html'>"
                                            "</frameset>");
    box.writeFile("menu.html", "<body><a id='to' href='a.html' target='Main'>a</a>"
                               "<a id='plain' href='b.html'>b</a><a id='up' href='c.html' target='_top'>c</a>"
                               "<a id='nowhere' href='d.html' target='nowhere'>d</a>"
                               "<img id='pic' src='p.png' usemap='#m'><map name='m'>"
                               "<area shape='rect' coords='0,0,9,9' href='g.html' target='MAIN'>"
                               "<area shape='rect' coords='10,0,19,9' href='h.html'></map></body>");
    box.writeFile("side.html", "<head><base target='main'></head><body><a id='plain' href='e.html'>e</a>"
                               "<a id='self' href='f.html' target='_self'>f</a></body>");
    box.writeFile("main.html", "<body><p id='done'>main</p></body>");
    hostLoads = true;
    Edr_Doc *d = newDoc();
    Url *url = Url_fromString(widen("file://root" + top.toStdString()).c_str());
    ASSERT_EQ(Engine_loadDocument(ctx, d, Edr_Doc_getRoot(d), url, nullptr), 0);

    // Each frame element of the frameset and the document it shows, once its links are parsed.
    auto frame = [&](const char16_t *name, const char16_t *last, Edr_Doc **shown) -> Edr_Node * {
        Edr_Node *element = nullptr;
        *shown = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            if (!element && Doc_findNamedElement(d, &element, 0, name, 0) != 0)
                return false;
            Edr_Node *host = element ? Edr_Node_findFrameChild(element) : nullptr;
            Edr_Doc *sub = host ? Edr_Obj_getFrameDocument(d, host) : nullptr;
            Edr_Node *found = nullptr;
            if (!sub || Doc_findNamedElement(sub, &found, 0, last, 0) != 0 || !found)
                return false;
            Edr_Obj_release(sub, found);
            *shown = sub;
            return true;
        })) << utf8(name);
        return element;
    };
    Edr_Doc *menu = nullptr, *side = nullptr, *main = nullptr;
    Edr_Node *menuFrame = frame(u"menu", u"nowhere", &menu);
    Edr_Node *sideFrame = frame(u"side", u"self", &side);
    Edr_Node *mainFrame = frame(u"main", u"done", &main);
    ASSERT_TRUE(menu && side && main);

    struct Case {
        Edr_Doc *page;
        const char16_t *link;
        int kind;
        Edr_Node *frame; /* the frame element of the top page it opens in, or null */
    } cases[] = {
        {menu, u"to", TARGET_FRAME, mainFrame},      /* its own target, in any letter case */
        {menu, u"plain", TARGET_FRAME, menuFrame},   /* none: its own frame */
        {menu, u"up", TARGET_TOP, nullptr},          /* the whole view */
        {menu, u"nowhere", TARGET_TOP, nullptr},     /* no such frame */
        {side, u"plain", TARGET_FRAME, mainFrame},   /* the page's base target */
        {side, u"self", TARGET_FRAME, sideFrame},    /* its own target before the base's */
    };
    for (const Case &c : cases) {
        Edr_Node *link = nullptr;
        ASSERT_EQ(Doc_findNamedElement(c.page, &link, 0, c.link, 0), 0);
        ASSERT_NE(link, nullptr);
        LinkTarget t;
        Target_clear(&t);
        EXPECT_EQ(Target_fromLink(c.page, link, &t), 0) << (&c - cases);
        EXPECT_EQ(t.kind, c.kind) << (&c - cases);
        if (c.frame) {
            EXPECT_EQ(t.document, d) << (&c - cases);
            EXPECT_EQ(t.node, c.frame) << (&c - cases);
        }
        Target_release(&t);
        Edr_Obj_release(c.page, link);
    }
    // The regions of an image map open where their areas' targets say: the first in frame
    // "main", the second (no target) in its own frame.
    Edr_Node *pic = nullptr;
    ASSERT_EQ(Doc_findNamedElement(menu, &pic, 0, u"pic", 0), 0);
    ASSERT_NE(pic, nullptr);
    std::vector<Edr_Node *> regions;
    EXPECT_TRUE(waitUntil([&] {
        Edr_readLock(menu);
        regions.clear();
        for (Edr_Node *g = Edr_Node_getFirstChild(pic); g; g = g->next)
            if (Edr_Node_getType(g) == EDR_NODE_GROUP)
                regions.push_back(g);
        Edr_readUnlock(menu);
        return regions.size() == 2;
    }));
    Edr_Node *opensIn[2] = {mainFrame, menuFrame};
    for (size_t i = 0; i < regions.size() && i < 2; i++) {
        LinkTarget t;
        Target_clear(&t);
        EXPECT_EQ(Target_fromLink(menu, regions[i], &t), 0) << i;
        EXPECT_EQ(t.kind, TARGET_FRAME) << i;
        EXPECT_EQ(t.document, d) << i;
        EXPECT_EQ(t.node, opensIn[i]) << i;
        Target_release(&t);
    }
    Edr_Obj_release(menu, pic);
    for (Edr_Node *n : {menuFrame, sideFrame, mainFrame})
        if (n)
            Edr_Obj_release(d, n);
}

// Headless Chromium lays out the same framesets: each is the srcdoc of an 800 by 600 iframe of
// one page, whose load script writes every frame's box into the page.
std::string chromium()
{
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (QFile::exists(p))
            return p;
    return "";
}

// A size list that both layouts divide alike (their rules differ where pixels and percentages
// overflow the area, and Chromium hands what percentages leave over in whole pixels): pixels
// below a third of the area, percentages below two fifths, and a relative item to take the rest;
// or pixels alone below the area, or percentages adding up to 100. sizes gets what each item
// comes to, in pixels.
std::string sizeList(std::mt19937 &rng, int items, double total, std::vector<double> &sizes)
{
    std::vector<std::pair<int, int>> list; /* kind 0 pixels, 1 percent, 2 relative; value */
    int shape = (int)(rng() % 6);
    if (shape == 0) {
        for (int i = 0; i < items; i++)
            list.push_back({0, 5 + (int)(rng() % (int)(total * 0.9 / items - 4))});
    } else if (shape == 1) {
        int left = 100;
        for (int i = 0; i < items; i++) {
            int v = i + 1 == items ? left : 1 + (int)(rng() % (left - (items - i - 1)));
            list.push_back({1, v});
            left -= v;
        }
    } else {
        int relative = (int)(rng() % items);
        for (int i = 0; i < items; i++) {
            int kind = i == relative ? 2 : (int)(rng() % 3);
            int v = kind == 0 ? 1 + (int)(rng() % (int)(total / 3 / items)) : kind == 1 ? 1 + (int)(rng() % (40 / items))
                                                                               : (int)(rng() % 4);
            list.push_back({kind, v});
        }
    }
    double x = 0, p = 0, r = 0;
    for (auto &i : list)
        (i.first == 0 ? x : i.first == 1 ? p : r) += i.first == 0 ? i.second : i.first == 1 ? total * i.second / 100
                                                                                      : (i.second ? i.second : 1);
    sizes.clear();
    std::string out;
    for (auto &i : list) {
        bool pixelsAlone = p == 0 && r == 0;
        sizes.push_back(i.first == 0 ? (pixelsAlone ? total * i.second / x : i.second)
                        : i.first == 1 ? total * i.second / 100
                                       : (total - x - p) * (i.second ? i.second : 1) / r);
        std::string item = std::to_string(i.second);
        if (i.first == 1)
            item += "%";
        if (i.first == 2)
            item = i.second ? item + "*" : "*";
        out += (out.empty() ? "" : ",") + item;
    }
    return out;
}

std::string frameset(std::mt19937 &rng, int depth, double width, double height)
{
    int rows = 1 + (int)(rng() % 3), cols = 1 + (int)(rng() % 3);
    if (rows * cols == 1)
        cols = 2;
    std::vector<double> rowSizes{height}, colSizes{width};
    std::string html = "<frameset frameborder=0 border=0 framespacing=0";
    if (rows > 1)
        html += " rows='" + sizeList(rng, rows, height, rowSizes) + "'";
    if (cols > 1)
        html += " cols='" + sizeList(rng, cols, width, colSizes) + "'";
    html += ">";
    for (int i = 0; i < rows * cols; i++) {
        double w = colSizes[i % cols], h = rowSizes[i / cols];
        if (depth < 2 && w >= 100 && h >= 100 && rng() % 3 == 0)
            html += frameset(rng, depth + 1, w, h);
        else
            html += "<frame frameborder=0 src='f" + std::to_string(i) + ".html'>";
    }
    return html + "</frameset>";
}

TEST_F(HtmlFramePages, FrameRectanglesEqualChromiums)
{
    std::string browser = chromium();
    ASSERT_FALSE(browser.empty()) << "chromium is not installed";
    const int W = 800, H = 600, pages = 24;
    std::mt19937 rng(2026);
    std::vector<std::string> docs;
    std::string outer = "<html><head><script>window.addEventListener('load', function () {"
                        " document.querySelectorAll('iframe').forEach(function (f, i) {"
                        "  var out = [];"
                        "  f.contentDocument.querySelectorAll('frame').forEach(function (el) {"
                        "   var r = el.getBoundingClientRect(); out.push([r.left, r.top, r.width, r.height].join(','));"
                        "  });"
                        "  var p = document.createElement('pre'); p.id = 'r' + i; p.textContent = out.join(';');"
                        "  document.body.appendChild(p);"
                        " });});</script></head><body>";
    for (int i = 0; i < pages; i++) {
        docs.push_back("<html><head></head>" + frameset(rng, 0, W, H) + "</html>");
        // Chromium's frames stay blank (a missing file would load an error page into each).
        QString escaped = QString::fromStdString(docs.back()).replace("src='f", "src='about:blank#f").toHtmlEscaped();
        outer += "<iframe style='border:0;display:block' width=" + std::to_string(W) + " height=" + std::to_string(H) +
                 " srcdoc=\"" + escaped.toStdString() + "\"></iframe>";
    }
    outer += "</body></html>";
    TestSandbox box;
    QString file = box.writeFile("framesets.html", QByteArray::fromStdString(outer));
    QProcess p;
    p.start(QString::fromStdString(browser), {"--headless", "--no-sandbox", "--disable-gpu",
                                              "--user-data-dir=" + box.path("profile"), "--virtual-time-budget=2000",
                                              "--dump-dom", "file://" + file});
    ASSERT_TRUE(p.waitForFinished(180000));
    QString dom = QString::fromUtf8(p.readAllStandardOutput());
    HtmlOpenOptions area{{0, 0}, -1, -1, W * 65536 / 96, H * 65536 / 96};
    // Chromium rounds every level's sizes to whole pixels, so a nested frameset's area may be a
    // pixel off before its own lists are divided.
    const double kTolerance = 1.5;
    for (int i = 0; i < pages; i++) {
        QRegularExpression re(QString("<pre id=\"r%1\">([^<]*)</pre>").arg(i));
        auto m = re.match(dom);
        ASSERT_TRUE(m.hasMatch()) << i;
        QStringList want = m.captured(1).split(';');
        frames.clear();
        Edr_Doc *doc = newDoc();
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(docs[i].data(), docs[i].size(), "text/html", "page.html", &s), 0);
        HtmlSource src;
        HtmlSource_fromEdrStream(&src, s);
        EXPECT_EQ(HtmlParser_run(ctx, doc, &area, &src, Edr_Doc_getRoot(doc), HTML_MODE_PAGE), 0);
        Edr_Stream_close(s);
        ASSERT_EQ(frames.size(), (size_t)want.size()) << docs[i];
        for (size_t k = 0; k < frames.size(); k++) {
            QStringList r = want[(int)k].split(',');
            const HtmlFrameInfo &f = frames[k].info;
            double got[4] = {f.x * 96.0 / 65536, f.y * 96.0 / 65536, f.width * 96.0 / 65536, f.height * 96.0 / 65536};
            for (int j = 0; j < 4; j++)
                EXPECT_NEAR(got[j], r[j].toDouble(), kTolerance) << docs[i] << " frame " << k << " field " << j;
        }
    }
}

} // namespace
