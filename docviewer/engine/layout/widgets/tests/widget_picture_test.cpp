// Image buttons: an image input shows the picture its src names (a PNG the test writes), takes
// the picture's size once the image jobs know it (no caption, a transparent face), scales it to a
// size the page gives, shows the picture's frame and alternative text when it cannot be read, and
// submits the click's coordinates as name.x and name.y. A button released while its picture still
// loads leaves nothing behind for the image jobs' callbacks.
// The parser's header names a field "slots": it comes before Qt's keywords.
#include "html_fixture.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispman_hooks.h"
#include "edr_events.h"
#include "edr_navigate.h"
#include "event.h"
#include "font.h"
#include "form.h"
#include "image.h"
#include "layout_item.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "screen565.h"
#include "sandbox.h"
#include "screenshot.h"
#include "url.h"
#include "wait.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

enum { INPUT = 64 };

const uint32_t kRed = 0xC81E1E, kBlue = 0x1E3CC8;

bool near(uint32_t got, uint32_t want, int tolerance = 24)
{
    for (int k = 0; k < 3; k++) {
        const int a = int((got >> (8 * k)) & 0xFF), b = int((want >> (8 * k)) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

class ImageButtonTest : public HtmlLayoutTest {
protected:
    TestSandbox box;
    std::mutex lock;
    std::vector<std::string> sent;

    void beforeInit() override
    {
        HtmlLayoutTest::beforeInit();
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        ASSERT_EQ(Image_installEngineModules(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
        dataFolder = u(LAYOUT_TEST_IMAGE_DATA);
    }
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        ASSERT_EQ(Render_createState(ctx), 0);
        Layout_setFontOps(nullptr);
        ASSERT_EQ(Layout_installHooks(ctx), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
        // A picture of two colours, red above blue, so that a flipped or cut picture shows.
        const std::string script = box.path("picture.py").toStdString();
        std::ofstream(script) << "import sys\n"
                                 "from PIL import Image\n"
                                 "a = Image.new('RGB', (40, 30), (200, 30, 30))\n"
                                 "a.paste((30, 60, 200), (0, 15, 40, 30))\n"
                                 "a.save(sys.argv[1] + '/go.png')\n"
                                 "b = Image.new('RGB', (1200, 1200), (30, 60, 200))\n"
                                 "b.save(sys.argv[1] + '/big.png')\n"
                                 "r = Image.new('RGB', (40, 30), (200, 30, 30))\n"
                                 "u = Image.new('RGB', (40, 30), (30, 60, 200))\n"
                                 "r.save(sys.argv[1] + '/anim.gif', save_all=True, append_images=[u],\n"
                                 "       duration=[100, 170], loop=0, disposal=1)\n"
                                 "r.save(sys.argv[1] + '/slow.gif', save_all=True, append_images=[u],\n"
                                 "       duration=[1000, 1700], loop=0, disposal=1)\n"
                                 "r.save(sys.argv[1] + '/fast.gif', save_all=True, append_images=[u, r, u],\n"
                                 "       duration=0, loop=0, disposal=1)\n"
                                 "g = open(sys.argv[1] + '/anim.gif', 'rb').read()\n"
                                 "open(sys.argv[1] + '/cut.gif', 'wb').write(g[:len(g) * 3 // 4])\n";
        ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + box.path("").toStdString()).c_str()), 0);
        box.writeFile("broken.png", QByteArray("\x89PNG\r\n\x1a\n this is no picture", 28));
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        for (Edr_Doc *d : pages)
            Engine_releaseDocument(d);
        pages.clear();
        Layout_removeHooks(ctx);
        Render_destroyState(ctx);
        HtmlLayoutTest::TearDown();
    }
    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<ImageButtonTest *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (!r || !r->url)
            return;
        char *text = Url_toAscii(r->url, URL_ALL);
        std::lock_guard<std::mutex> g(self->lock);
        self->sent.push_back(text ? text : "");
        Pal_Mem_free(text);
    }
    std::string waitSent(size_t before)
    {
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            return sent.size() > before;
        })) << "nothing was submitted";
        std::lock_guard<std::mutex> g(lock);
        return sent.size() > before ? sent[before] : std::string();
    }
    size_t sentCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent.size();
    }
    std::string fileUrl(const char *name) { return "file://root" + box.path(name).toStdString(); }
    Edr_Doc *parseAt(const std::string &body)
    {
        Edr_Doc *d = parse("<!DOCTYPE html><html><body style='margin: 0; font: 13px \"DejaVu Sans\"'>" + body +
                               "</body></html>",
                           fileUrl("page.html"));
        if (d) {
            EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        }
        return d;
    }
    // The picture's size as the widget has it, in CSS pixels (0 by 0 while it has no picture).
    static std::pair<double, double> pictureSize(Widget *w)
    {
        const FaceState *f = static_cast<const FaceState *>(Widget_state(w, WIDGET_CLASS_FACE));
        for (const WidgetItem *item = f ? f->items : nullptr; item; item = item->next)
            if (WidgetPicture *pic = WidgetItem_getPicture(item)) {
                int32_t width = 0, height = 0;
                WidgetPicture_getExtent(pic, &width, &height);
                return {Layout_toPx(width), Layout_toPx(height)};
            }
        return {-1, -1};
    }
    // Whether the picture has reported its end (complete or failed).
    static bool pictureDone(Widget *w)
    {
        const FaceState *f = static_cast<const FaceState *>(Widget_state(w, WIDGET_CLASS_FACE));
        bool done = true;
        for (const WidgetItem *item = f ? f->items : nullptr; item; item = item->next)
            if (WidgetPicture *pic = WidgetItem_getPicture(item)) {
                Pal_Mutex_lock(&pic->mutex);
                done &= pic->settled != 0;
                Pal_Mutex_unlock(&pic->mutex);
            }
        return done;
    }
    // Runs the document's queued changes (where the picture's callbacks land) until the picture's
    // size is known and it has been read whole, then lays the page out again as the change asks.
    // The manager's own passes are over first: one begun before the size was known would leave
    // the page's view as it laid it out.
    bool settle(Edr_Doc *d, Widget *w)
    {
        const bool known = waitUntil([&] {
            Edr_ChangeQueue_run(d, 1);
            return pictureSize(w).first > 0 && pictureDone(w);
        });
        Edr_ChangeQueue_run(d, 1);
        return known && quietPassCount(d) >= 0 && layoutPage(d) == 0;
    }
    // The widget item of a control on the page, in screen pixels (x0, top, x1, bottom).
    std::vector<int> screenBox(Edr_Doc *d, Edr_Node *control)
    {
        LayoutView *v = pageView(d);
        for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next)
            if (it->node == control && Layout_itemKind(it) == ITEM_KIND_WIDGET)
                return {int(Layout_toPx(it->originX + it->box.x0) + 0.5), int(-Layout_toPx(it->originY + it->box.y1) + 0.5),
                        int(Layout_toPx(it->originX + it->box.x1) + 0.5), int(-Layout_toPx(it->originY + it->box.y0) + 0.5)};
        return {};
    }
    void render(Edr_Doc *d, TestScreen565 &s, const char *name)
    {
        ASSERT_EQ(layoutPage(d), 0);
        const Matrix m{65536, 0, 0, 65536, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                       name);
    }
};

} // namespace

// The button is its picture: 40 by 30 pixels at 96 per inch, red above blue, no caption child, a
// transparent face; a button the page sizes shows the whole picture scaled into its box.
TEST_F(ImageButtonTest, AnImageInputShowsItsPictureAtItsSize)
{
    Edr_Doc *d = parseAt("<form action='http://127.0.0.1:9/go'><input type=image name=pic src='go.png' alt=Go><br>"
                         "<input type=image name=big src='go.png' style='width: 80px; height: 60px'><br>"
                         "<input type=image name=wide src='go.png' style='width: 120px'></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 3u);
    Widget *w = Widget_ofNode(inputs[0]);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Face_hasPicture(w));
    EXPECT_EQ(Widget_childCount(w), 0) << "an image button has no caption label";
    ASSERT_TRUE(settle(d, w)) << "the picture's size never reached the button";
    ASSERT_TRUE(settle(d, Widget_ofNode(inputs[1])));
    ASSERT_TRUE(settle(d, Widget_ofNode(inputs[2])));
    EXPECT_NEAR(pictureSize(w).first, 40, 0.01);
    EXPECT_NEAR(pictureSize(w).second, 30, 0.01);

    TestScreen565 s;
    render(d, s, "widgets_image_button");
    const struct {
        int input;
        double width, height;
    } boxes[] = {{0, 40, 30}, {1, 80, 60}, {2, 120, 90}};
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.input);
        const std::vector<int> r = screenBox(d, inputs[b.input]);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_NEAR(r[2] - r[0], b.width, 1.01);
        EXPECT_NEAR(r[3] - r[1], b.height, 1.01);
        // Red in the top half, blue in the bottom half, across the whole box.
        const int w4 = (r[2] - r[0]) / 4, h4 = (r[3] - r[1]) / 4;
        for (int fx : {1, 2, 3}) {
            EXPECT_TRUE(near(s.rgb(r[0] + fx * w4, r[1] + h4), kRed)) << std::hex << s.rgb(r[0] + fx * w4, r[1] + h4);
            EXPECT_TRUE(near(s.rgb(r[0] + fx * w4, r[3] - h4), kBlue)) << std::hex << s.rgb(r[0] + fx * w4, r[3] - h4);
        }
        EXPECT_TRUE(near(s.rgb(r[0] + 1, r[1] + 1), kRed)) << "the picture fills its box to the corner";
        EXPECT_TRUE(near(s.rgb(r[2] - 2, r[3] - 2), kBlue)) << "the picture fills its box to the corner";
    }
}

// An animated picture: each frame the image jobs put on show asks the display for the button's area
// to be drawn again, with no layout pass, and the screen drawn after each of those asks (as the
// display draws it) shows the frame then on show. Two frames, red for 1 s and blue for 1.7 s: long
// enough that a drawing late by a loaded machine still meets the frame that asked for it (with
// frames of a tenth of a second every drawing met the blue one); once the picture
// has settled the screens drawn show both colours in turn (one, the other, the first again), the
// area asked for is always the button's, and the page's passes stay as they were.
TEST_F(ImageButtonTest, AnAnimatedPictureIsDrawnAgainForEachFrame)
{
    struct Asks {
        std::mutex lock;
        std::vector<Dispman_ViewArea> areas;
        std::atomic<int> nodeRecords{0};
        static void view(void *user, intptr_t record, intptr_t)
        {
            auto *self = static_cast<Asks *>(user);
            std::lock_guard<std::mutex> g(self->lock);
            self->areas.push_back(reinterpret_cast<Dispman_ViewChange *>(record)->what);
        }
        static void node(void *user, intptr_t, intptr_t) { static_cast<Asks *>(user)->nodeRecords++; }
        size_t count()
        {
            std::lock_guard<std::mutex> g(lock);
            return areas.size();
        }
    } asks;
    Edr_Doc *d = parseAt("<form action='http://127.0.0.1:9/go'><input type=image name=anim src='slow.gif'></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 1u);
    Widget *w = Widget_ofNode(inputs[0]);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(settle(d, w)) << "the picture's size never reached the button";
    EXPECT_NEAR(pictureSize(w).first, 40, 0.01);
    const std::vector<int> r = screenBox(d, inputs[0]);
    ASSERT_EQ(r.size(), 4u);
    const int cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    // The passes the picture's size asked for are over before the frames are watched.
    const int64_t passesBefore = quietPassCount(d);
    ASSERT_GE(passesBefore, 0);
    // The display's hooks, taken away on every way out (a failed assertion's too).
    d->hostUser = &asks;
    d->hostCallbacks[DISPMAN_HOOK_VIEW_CHANGED] = &Asks::view;
    d->hostCallbacks[DISPMAN_HOOK_NODE_CHANGED] = &Asks::node;
    d->hostCallbacks[DISPMAN_HOOK_VIEW_REPLACED] = nullptr;
    struct Unhook {
        Edr_Doc *d;
        ~Unhook() { HostHookRecorder::uninstall(d); }
    } unhook{d};

    // From here on only what the picture asks for draws the screen.
    std::vector<char> shown; /* 'r' or 'b' at each change of colour */
    bool savedRed = false, savedBlue = false;
    size_t seen = asks.count();
    const bool alternated = waitUntil(
        [&] {
            const size_t now = asks.count();
            if (now == seen)
                return false;
            seen = now;
            TestScreen565 s;
            const Matrix m{65536, 0, 0, 65536, 0, 0};
            if (LayoutView_render(nullptr, d, 0, 0, &m, &s.bitmap, nullptr) != 0)
                return false;
            const uint32_t c = s.rgb(cx, cy);
            const char colour = near(c, kRed) ? 'r' : near(c, kBlue) ? 'b' : 0;
            if (colour && (shown.empty() || shown.back() != colour))
                shown.push_back(colour);
            bool &saved = colour == 'r' ? savedRed : savedBlue;
            if (colour && !saved) {
                saved = true;
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), 240, 320, 480,
                                      QImage::Format_RGB16),
                               colour == 'r' ? "widgets_image_button_frame_red" : "widgets_image_button_frame_blue");
            }
            return shown.size() >= 3;
        },
        60000);
    const int64_t passesAfter = idlePassCount(d);
    HostHookRecorder::uninstall(d);
    EXPECT_TRUE(alternated) << "colours seen after the picture's asks: " << std::string(shown.begin(), shown.end())
                            << " in " << asks.count() << " asks";
    EXPECT_EQ(passesAfter, passesBefore) << "a frame ran a layout pass";
    EXPECT_EQ(asks.nodeRecords.load(), 0);
    // Every ask is for the button's area in the page's view: the same rectangle each time, covering
    // the button (view areas are in 16.16 pixels, y downwards).
    std::lock_guard<std::mutex> g(asks.lock);
    ASSERT_FALSE(asks.areas.empty());
    for (const Dispman_ViewArea &a : asks.areas) {
        EXPECT_EQ(a.doc, d);
        EXPECT_EQ(a.area.x0, asks.areas[0].area.x0);
        EXPECT_EQ(a.area.y0, asks.areas[0].area.y0);
        EXPECT_EQ(a.area.x1, asks.areas[0].area.x1);
        EXPECT_EQ(a.area.y1, asks.areas[0].area.y1);
    }
    const Rect &area = asks.areas[0].area;
    const double a[4] = {area.x0 / 65536.0, area.y0 / 65536.0, area.x1 / 65536.0, area.y1 / 65536.0};
    EXPECT_TRUE(a[0] <= r[0] + 1 && a[2] >= r[2] - 1 && a[1] <= r[1] + 1 && a[3] >= r[3] - 1)
        << a[0] << "," << a[1] << "," << a[2] << "," << a[3] << " against " << r[0] << "," << r[1] << "," << r[2] << ","
        << r[3];
    EXPECT_TRUE(a[2] - a[0] < 60 && a[3] - a[1] < 50) << "no more than the button is drawn again";
}

// A picture that cannot be read shows its frame with the alternative text, where the button is;
// the button stays on the page and still submits.
TEST_F(ImageButtonTest, AnUnreadablePictureShowsItsAlternativeText)
{
    Edr_Doc *d = parseAt("<form action='http://127.0.0.1:9/go'><input type=image name=a src='broken.png' alt='Send it'"
                         " style='width: 100px; height: 40px'><input type=image name=b src='missing.png'"
                         " style='width: 100px; height: 40px'></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 2u);
    // The failure reaches the page as a redraw; nothing else is waited for.
    ASSERT_TRUE(waitUntil([&] {
        Edr_ChangeQueue_run(d, 1);
        return pictureDone(Widget_ofNode(inputs[0])) && pictureDone(Widget_ofNode(inputs[1]));
    }));
    TestScreen565 s;
    render(d, s, "widgets_image_button_broken");
    for (Edr_Node *n : inputs) {
        const std::vector<int> r = screenBox(d, n);
        ASSERT_EQ(r.size(), 4u);
        int ink = 0;
        for (int y = r[1] + 3; y < r[3] - 3; y++)
            for (int x = r[0] + 3; x < r[2] - 3; x++)
                ink += (s.rgb(x, y) & 0xFF) < 200;
        EXPECT_GT(ink, 20) << "the frame shows nothing inside";
    }
    const size_t before = sentCount();
    EXPECT_EQ(Form_activate(d, inputs[0], u"3,4"), 1);
    EXPECT_NE(waitSent(before).find("/go?a.x=3&a.y=4"), std::string::npos);
}

// What a click on the button sends: its coordinates as name.x and name.y (x and y without a
// name), the other controls as usual; a click without coordinates sends 0 and 0.
TEST_F(ImageButtonTest, AClickSubmitsItsCoordinates)
{
    Edr_Doc *d = parseAt("<form action='http://127.0.0.1:9/go'><input type=hidden name=h value=1>"
                         "<input type=image name=pic src='go.png'><input type=image src='go.png'></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 3u);
    const struct {
        int input;
        const char16_t *coords;
        const char *query;
    } cases[] = {{1, u"12,7", "?h=1&pic.x=12&pic.y=7"},
                 {1, nullptr, "?h=1&pic.x=0&pic.y=0"},
                 {1, u"5", "?h=1&pic.x=0&pic.y=0"},
                 {2, u"39,29", "?h=1&x=39&y=29"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const size_t before = sentCount();
        EXPECT_EQ(Form_activate(d, inputs[size_t(c.input)], c.coords), 1);
        const std::string url = waitSent(before);
        EXPECT_EQ(url.substr(url.find('?')), c.query) << url;
    }
}

// A page released while its buttons' pictures still load: the image jobs' callbacks find the
// pictures gone (the address sanitizer reports any use of a freed button, picture or node).
TEST_F(ImageButtonTest, ReleasingAPageWhilePicturesLoadLeavesNothingBehind)
{
    for (int round = 0; round < 8; round++) {
        std::string body = "<form>";
        for (int i = 0; i < 6; i++)
            body += "<input type=image name=b" + std::to_string(i) + " src='big.png'>";
        Edr_Doc *d = parseAt(body + "</form>");
        ASSERT_NE(d, nullptr);
        if (round % 2)
            Edr_ChangeQueue_run(d, 1);
        pages.pop_back();
        Engine_releaseDocument(d);
    }
    // A last page whose picture does arrive: the image jobs are still sound.
    Edr_Doc *d = parseAt("<form><input type=image name=pic src='go.png'></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(settle(d, Widget_ofNode(inputs[0])));
}

// The program's tap: a click posted to the document with its document point, as the display
// hands it on; the button sends where on its picture the point landed, counted in pixels from the
// picture's top left corner. A point off the button (a click made without one) sends 0 and 0.
TEST_F(ImageButtonTest, ATapSendsWhereOnThePictureItLanded)
{
    Edr_Doc *d = parseAt("<form action='http://127.0.0.1:9/go'><p style='margin: 10px 0 0 20px'>"
                         "<input type=image name=pic src='go.png'></p></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_TRUE(settle(d, Widget_ofNode(inputs[0])));
    const DisplayItem *item = nullptr;
    LayoutView *v = pageView(d);
    for (DisplayItem *it = v ? v->items : nullptr; it; it = it->next)
        if (it->node == inputs[0] && Layout_itemKind(it) == ITEM_KIND_WIDGET)
            item = it;
    ASSERT_NE(item, nullptr);
    const int64_t left = int64_t(item->originX) + item->box.x0, top = int64_t(item->originY) + item->box.y1;
    // The clicks below lay the page out again: the item's box is read before them.
    const int64_t right = int64_t(item->originX) + item->box.x1, bottom = int64_t(item->originY) + item->box.y0;
    ASSERT_GT(left, 0);
    const struct {
        int x, y; /* pixels from the picture's top left corner */
        const char *query;
    } cases[] = {{12, 7, "?pic.x=12&pic.y=7"}, {0, 0, "?pic.x=0&pic.y=0"}, {39, 29, "?pic.x=39&pic.y=29"},
                 {-15, 3, "?pic.x=0&pic.y=0"}, {60, 3, "?pic.x=0&pic.y=0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        Edr_NodeEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.kind = EDR_EVENT_POINTER;
        ev.type = EDR_DOM_CLICK;
        // The middle of the pixel: half of the 682.67 units a pixel is.
        ev.payload[0] = intptr_t(left + int64_t(c.x) * 0x10000 / 96 + 341);
        ev.payload[1] = intptr_t(top - int64_t(c.y) * 0x10000 / 96 - 341);
        const size_t before = sentCount();
        ASSERT_EQ(Edr_Doc_postEvent(d, inputs[0], &ev), 0);
        const std::string url = waitSent(before);
        EXPECT_EQ(url.substr(url.find('?')), c.query) << url;
    }
    // A tap exactly on the button's edges (the box includes them) still lands on one of its
    // pixels: 40 by 30 pixels are 0 to 39 across and 0 to 29 down, never 40 or 30.
    const struct {
        int64_t x, y;
        const char *query;
    } edges[] = {{right, bottom, "?pic.x=39&pic.y=29"}, {left, bottom, "?pic.x=0&pic.y=29"},
                 {right, top, "?pic.x=39&pic.y=0"}, {left, top, "?pic.x=0&pic.y=0"}};
    for (const auto &c : edges) {
        SCOPED_TRACE(c.query);
        Edr_NodeEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.kind = EDR_EVENT_POINTER;
        ev.type = EDR_DOM_CLICK;
        ev.payload[0] = intptr_t(c.x);
        ev.payload[1] = intptr_t(c.y);
        const size_t before = sentCount();
        ASSERT_EQ(Edr_Doc_postEvent(d, inputs[0], &ev), 0);
        const std::string url = waitSent(before);
        EXPECT_EQ(url.substr(url.find('?')), c.query) << url;
    }
}

// Pages released while their animated buttons ask for redraws (one waiting among the document's
// events, or being dispatched): nothing of the button, its picture or its node is used once freed
// (the address sanitizer reports it). A picture with no delays between its
// frames, and one cut off in its second frame, run alongside.
TEST_F(ImageButtonTest, ReleasingAPageWhileItsAnimationRedrawsLeavesNothingBehind)
{
    for (int round = 0; round < 6; round++) {
        Edr_Doc *d = parseAt("<form><input type=image name=a src='anim.gif'><input type=image name=f src='fast.gif'>"
                             "<input type=image name=c src='cut.gif' alt=Cut></form>");
        ASSERT_NE(d, nullptr);
        auto inputs = elements(d, {INPUT});
        ASSERT_EQ(inputs.size(), 3u);
        // Until each animation has asked for a redraw (the last one may still wait); every other
        // round the test runs the change queue while the manager may be running it too.
        bool seen[2] = {false, false};
        EXPECT_TRUE(waitUntil([&] {
            for (int i = 0; i < 2; i++) {
                const FaceState *f = static_cast<const FaceState *>(Widget_state(Widget_ofNode(inputs[i]), WIDGET_CLASS_FACE));
                for (const WidgetItem *item = f ? f->items : nullptr; item; item = item->next)
                    if (WidgetPicture *pic = WidgetItem_getPicture(item)) {
                        Pal_Mutex_lock(&pic->mutex);
                        seen[i] = seen[i] || pic->redrawsAsked != 0;
                        Pal_Mutex_unlock(&pic->mutex);
                    }
            }
            return seen[0] && seen[1];
        }));
        if (round % 2)
            Edr_ChangeQueue_run(d, 1);
        pages.pop_back();
        Engine_releaseDocument(d);
    }
    Edr_Doc *d = parseAt("<form><input type=image name=c src='cut.gif' alt=Cut></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {INPUT});
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(settle(d, Widget_ofNode(inputs[0])));
}
