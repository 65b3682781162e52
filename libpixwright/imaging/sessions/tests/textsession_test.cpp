// The text overlay session: texts from a stand-in renderer placed, moved by keys and the pen with
// one undo step, shown on the display and blended into the saved picture.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <stdlib.h>
#include <string.h>

#include "codecpeer.h"
#include "testhost.h"

namespace {

const ImgTextOps *T(ImgSession *s)
{
    return (const ImgTextOps *)s->ops;
}

// A renderer with known coverage: 6 pixels a character, 10 rows; columns cycle through text (0),
// an edge (128) and background (255); rows bottom-up, 24 bits, padded to 4 bytes.
struct Renderer {
    int calls = 0;
    int lastSize = 0;
    int live = 0;
    static uint8_t coverage(int x) { return x % 3 == 0 ? 0 : x % 3 == 1 ? 128 : 255; }
    static int render(void *a, void *b, void *c, void *d, void *, void *f, void *user)
    {
        Renderer *r = (Renderer *)user;
        const char *text = (const char *)a;
        int32_t *size = (int32_t *)d;
        int w = 6 * (int)strlen(text), h = 10;
        int stride = (w * 3 + 3) & ~3;
        uint8_t *bm = (uint8_t *)malloc((size_t)stride * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                memset(bm + (size_t)y * stride + x * 3, coverage(x), 3);
        *(uint8_t **)c = bm;
        size[0] = w;
        size[1] = h;
        *(uint32_t *)f = 2;
        r->calls++;
        r->lastSize = (int)(intptr_t)b;
        r->live++;
        return 0;
    }
    static int release(void *bitmap, void *user)
    {
        ((Renderer *)user)->live--;
        free(bitmap);
        return 0;
    }
    ImgDisplayCallbacks callbacks() { return {render, release, this}; }
};

struct TextFixture : ::testing::Test {
    PeerDir dir;
    TestEngine engine;
    TestHost host;
    Renderer renderer;
    ImgSession *s = nullptr;
    std::string src;

    // A w x h picture of noise as PNG (or as a JPEG by cjpeg), opened in the text session on the
    // 240x320 host.
    void open(int w, int h, int freePlacement = 0, bool jpeg = false)
    {
        Picture pic = makePicture(w, h, 3, 17);
        std::string pnm = dir.path("src.ppm");
        writePnm(pnm, pic);
        src = dir.path(jpeg ? "src.jpg" : "src.png");
        if (jpeg)
            writeFile(src, cjpeg(dir, pic, "-sample 2x2 -quality 90"));
        else
            ASSERT_EQ(sh("convert " + pnm + " " + src), 0);
        s = engine.open((uint32_t)IMG_CLASS_TEXT, src.c_str());
        ASSERT_TRUE(s);
        ImgDisplayCallbacks cb = renderer.callbacks();
        ASSERT_EQ(s->ops->setDisplayCallbacks(s, &cb), 0);
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        ImgDrawAttributes a = {0x00FF00, 1, 1, 0, freePlacement};
        ASSERT_EQ(s->ops->setDrawAttributes(s, &a), 0);
    }
    ImgTextInfo info()
    {
        ImgTextInfo i;
        EXPECT_EQ(s->ops->getInfo(s, &i), 0);
        return i;
    }
    void TearDown() override
    {
        if (s)
            s->ops->close(s);
        EXPECT_EQ(renderer.live, 0);
    }
};

TEST(TextBlend, CoverageMixesColourAndPicture)
{
    // one 6x6 bitmap whose pixels are all v, blended in pure red over white at scale 1
    struct Case { uint32_t format; int v; int r, g, b; } cases[] = {
        {2, 128, 254, 127, 127},   // (255 x 127 + 255 x 128) >> 8 and (0 x 127 + 255 x 128) >> 8
        {1, 128, 254, 127, 127},
        {2, 5, 255, 0, 0},         // 5 and below: the colour
        {2, 250, 255, 255, 255},   // 250 and above: untouched
        {2, 200, 254, 199, 199},   // (255 x 55 + 255 x 200) >> 8, (255 x 200) >> 8
    };
    for (const Case &c : cases) {
        uint8_t bm[6 * 20];
        memset(bm, c.v, sizeof bm);
        std::vector<uint8_t> px(ImgPixel_RowBytes(8, c.format) * 8, 0xFF);
        int32_t size[2] = {6, 6};
        ImgRect dest = {1, 1, 7, 7};
        ASSERT_EQ(ImgText_Blend(px.data(), 8, 8, c.format, nullptr, bm, size, &dest, 2, 0x0000FF, 1, 1), 0);
        const uint8_t *p = px.data() + ImgPixel_RowBytes(8, c.format) * 3 + 3 * 3;
        int r = c.format == 1 ? p[0] : p[2], b = c.format == 1 ? p[2] : p[0];
        EXPECT_EQ(r, c.r) << c.format << " " << c.v;
        EXPECT_EQ(p[1], c.g) << c.format << " " << c.v;
        EXPECT_EQ(b, c.b) << c.format << " " << c.v;
        EXPECT_EQ(px[0], 0xFF);   // outside the destination
    }
    // 5-6-5 and grey: the old pixel unpacked, mixed, packed again
    uint8_t bm[6 * 20];
    memset(bm, 128, sizeof bm);
    int32_t size[2] = {6, 6};
    ImgRect dest = {0, 0, 6, 6};
    std::vector<uint8_t> p565(ImgPixel_RowBytes(6, 5) * 6, 0xFF);
    ASSERT_EQ(ImgText_Blend(p565.data(), 6, 6, 5, nullptr, bm, size, &dest, 2, 0x0000FF, 0, 1), 0);
    uint16_t v = (uint16_t)(p565[0] | p565[1] << 8);
    EXPECT_EQ(v >> 11, 254 >> 3);
    EXPECT_EQ(v >> 5 & 63, ((252 * 128) >> 8) >> 2);
    std::vector<uint8_t> grey(ImgPixel_RowBytes(6, 16) * 6, 200);
    ASSERT_EQ(ImgText_Blend(grey.data(), 6, 6, 16, nullptr, bm, size, &dest, 2, 0xFFFFFF, 0, 1), 0);
    EXPECT_EQ(grey[0], (255 * 127 + 200 * 128) >> 8);
    // a destination under 5 pixels is filled; errors
    std::vector<uint8_t> px(ImgPixel_RowBytes(8, 2) * 8, 0);
    ImgRect thin = {0, 0, 8, 3};
    ASSERT_EQ(ImgText_Blend(px.data(), 8, 8, 2, nullptr, bm, size, &thin, 2, 0x102030, 1, 1), 0);
    EXPECT_EQ(px[0], 0x10);   // blue, green, red
    EXPECT_EQ(px[2], 0x30);
    EXPECT_EQ(ImgText_Blend(nullptr, 8, 8, 2, nullptr, bm, size, &dest, 2, 0, 1, 1), 0x42003);
    EXPECT_EQ(ImgText_Blend(px.data(), 8, 8, 2, nullptr, bm, size, &dest, 3, 0, 1, 1), 0x4200A);
    EXPECT_EQ(ImgText_Blend(px.data(), 8, 8, 7, nullptr, bm, size, &dest, 2, 0, 1, 1), 0x4200A);
}

TEST_F(TextFixture, AddTextPlacesAndWritesBack)
{
    open(100, 80);
    // the picture is centred at 1.0: picture (0, 0) is display (70, 120)
    ImgTextStyle style = {0x0000FF, -20};
    ASSERT_EQ(T(s)->addText(s, "Hello", &style, nullptr), 0);
    EXPECT_EQ(style.pointSize, 20);
    EXPECT_EQ(renderer.lastSize, 20);
    ImgTextInfo i = info();
    EXPECT_EQ(i.count, 1);
    EXPECT_EQ(i.current, 0);
    EXPECT_STREQ(i.text, "Hello");
    // top-left at the display's centre (120, 160) = picture (50, 40), inside the picture
    EXPECT_EQ(i.picture.left, 50);
    EXPECT_EQ(i.picture.top, 40);
    EXPECT_EQ(i.display.left, 120);
    EXPECT_EQ(i.display.right - i.display.left, 30);
    // a point near the corner is moved so that the box lies inside the picture, and written back
    ImgTextStyle st2 = {0x00FF00, 12};
    int point[2] = {165, 195};
    ASSERT_EQ(T(s)->addText(s, "Hi", &st2, point), 0);
    EXPECT_EQ(point[0], 170 - 12);
    EXPECT_EQ(point[1], 200 - 10);
    i = info();
    EXPECT_EQ(i.count, 2);
    EXPECT_EQ(i.current, 1);
    EXPECT_EQ(i.picture.right, 100);
    EXPECT_EQ(i.picture.bottom, 80);
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    // refusals: empty text, a text wider than the picture
    EXPECT_EQ(T(s)->addText(s, "", &st2, nullptr), 0x42003);
    EXPECT_EQ(T(s)->addText(s, "much too long a text", &st2, nullptr), 0x4200E);
    EXPECT_EQ(info().count, 2);
}

TEST_F(TextFixture, FreePlacementKeepsFourPixelsInside)
{
    open(100, 80, 1);
    ImgTextStyle style = {0, 12};
    int point[2] = {0, 0};
    ASSERT_EQ(T(s)->addText(s, "abcd", &style, point), 0);
    // the box (24 x 10) reaches 4 pixels into the picture at (70, 120)
    EXPECT_EQ(point[0], 70 + 4 - 24);
    EXPECT_EQ(point[1], 120 + 4 - 10);
    // a text wider than the picture is allowed here
    EXPECT_EQ(T(s)->addText(s, "much too long a text", &style, nullptr), 0);
    if (!havePil())
        return;
    ASSERT_EQ(T(s)->selectFirst(s), 0);
    ASSERT_EQ(T(s)->removeCurrent(s), 0);
    ASSERT_EQ(T(s)->removeCurrent(s), 0);
    ASSERT_EQ(T(s)->addText(s, "abcd", &style, point), 0);
    // saved, only the part over the picture is blended: picture column 1 is bitmap column 21 (text)
    // and column 0 bitmap column 20 (background), rows 0 to 3 the bitmap's last four
    std::string out = dir.path("hanging.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    s = next;
    Picture before, after;
    ASSERT_TRUE(pilDecode(src, before));
    ASSERT_TRUE(pilDecode(out, after));
    for (int y = 0; y < 6; ++y)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(after.at(1, y, c), y < 4 ? 0 : before.at(1, y, c)) << y;
            EXPECT_EQ(after.at(0, y, c), before.at(0, y, c)) << y;
            EXPECT_EQ(after.at(4, y, c), before.at(4, y, c)) << y;
        }
}

TEST_F(TextFixture, SelectingAndRemoving)
{
    open(100, 80);
    EXPECT_EQ(T(s)->selectFirst(s), 0x42002);
    EXPECT_EQ(T(s)->selectNext(s), 0x42002);
    EXPECT_EQ(T(s)->removeCurrent(s), 0x42002);
    ImgTextStyle style = {0, 12};
    ASSERT_EQ(T(s)->addText(s, "one", &style, nullptr), 0);
    ASSERT_EQ(T(s)->addText(s, "two", &style, nullptr), 0);
    ASSERT_EQ(T(s)->addText(s, "three", &style, nullptr), 0);
    EXPECT_EQ(T(s)->selectNext(s), 0x4200E);
    EXPECT_EQ(info().current, 2);
    ASSERT_EQ(T(s)->selectFirst(s), 0);
    EXPECT_EQ(T(s)->selectPrevious(s), 0x4200E);
    EXPECT_STREQ(info().text, "one");
    ASSERT_EQ(T(s)->selectNext(s), 0);
    ASSERT_EQ(T(s)->removeCurrent(s), 0);   // "two" goes, "one" before it becomes current
    EXPECT_STREQ(info().text, "one");
    EXPECT_EQ(info().count, 2);
    ASSERT_EQ(T(s)->removeCurrent(s), 0);   // no item before: the next one
    EXPECT_STREQ(info().text, "three");
    ImgTextStyle gone = {0, 12};
    ASSERT_EQ(T(s)->changeText(s, "", &gone), 0);   // an empty text removes
    EXPECT_EQ(info().count, 0);
    EXPECT_EQ(info().current, -1);
    EXPECT_EQ(info().text, nullptr);
}

TEST_F(TextFixture, ChangeTextRecoloursOrRendersAgain)
{
    open(100, 80);
    ImgTextStyle style = {0x0000FF, 12};
    ASSERT_EQ(T(s)->addText(s, "Word", &style, nullptr), 0);
    ASSERT_EQ(T(s)->addText(s, "Last", &style, nullptr), 0);
    ASSERT_EQ(T(s)->selectFirst(s), 0);
    int calls = renderer.calls;
    ImgTextStyle recolour = {0x00FF00, 12};
    ASSERT_EQ(T(s)->changeText(s, "Word", &recolour), 0);
    EXPECT_EQ(renderer.calls, calls);
    EXPECT_EQ(info().colour, 0x00FF00u);
    ASSERT_EQ(T(s)->changeText(s, "WORD!", &recolour), 0);
    EXPECT_EQ(renderer.calls, calls + 1);
    ImgTextInfo i = info();
    EXPECT_STREQ(i.text, "WORD!");
    EXPECT_EQ(i.current, 0);
    EXPECT_EQ(i.count, 2);
    EXPECT_EQ(i.picture.left, 50);
    ASSERT_EQ(T(s)->selectNext(s), 0);
    EXPECT_STREQ(info().text, "Last");
}

TEST_F(TextFixture, KeyMovesAndDragsUndoneOneStep)
{
    open(100, 80);
    ImgTextStyle style = {0, 12};
    int point[2] = {80, 130};   // picture (10, 10)
    ASSERT_EQ(T(s)->addText(s, "ab", &style, point), 0);
    EXPECT_EQ(s->ops->undo(s), 0x42002);
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);   // right by the key step (10)
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);   // down
    EXPECT_EQ(info().picture.left, 20);
    EXPECT_EQ(info().picture.top, 20);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(info().picture.left, 20);
    EXPECT_EQ(info().picture.top, 10);
    EXPECT_EQ(s->ops->undo(s), 0x42002);
    // a drag from the text: three moves, one undo step
    ImgRect box = info().display;
    int down[2] = {box.left + 2, box.top + 2}, m1[2] = {down[0] + 5, down[1]}, m2[2] = {down[0] + 9, down[1] + 4},
        up[2] = {down[0] + 12, down[1] + 6};
    ASSERT_EQ(s->ops->control(s, 17, down), 0);
    ASSERT_EQ(s->ops->control(s, 18, m1), 0);
    ASSERT_EQ(s->ops->control(s, 18, m2), 0);
    ASSERT_EQ(s->ops->control(s, 16, up), 0);
    EXPECT_EQ(info().picture.left, 32);
    EXPECT_EQ(info().picture.top, 16);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(info().picture.left, 20);
    EXPECT_EQ(info().picture.top, 10);
    // a move is kept inside the picture
    for (int k = 0; k < 20; ++k)
        s->ops->control(s, 4, nullptr);
    EXPECT_EQ(info().picture.right, 100);
    EXPECT_EQ(s->ops->control(s, 99, nullptr), 0x4200A);
    EXPECT_EQ(s->ops->control(s, 17, nullptr), 0x42003);
}

TEST_F(TextFixture, ShownAndSavedBlended)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    open(100, 80);
    ImgTextStyle red = {0x0000FF, 12}, blue = {0xFF0000, 12};
    int p1[2] = {75, 125}, p2[2] = {120, 170};   // picture (5, 5) and (50, 50)
    ASSERT_EQ(T(s)->addText(s, "abcdefgh", &red, p1), 0);
    ASSERT_EQ(T(s)->addText(s, "xyz", &blue, p2), 0);
    // on the screen: a text column of the first item is red, the frame around the second green
    host.save("text_overlay");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(75, 127, 0), 240);
    EXPECT_LT(shown.at(75, 127, 1), 10);
    EXPECT_LT(shown.at(75, 127, 2), 10);
    // the frame: a solid 1-pixel line centred one pixel left of the box, anti-aliased over the
    // two columns it halves (against the same screen without a frame)
    ImgDrawAttributes none = {0x00FF00, 1, 0, 0, 0};
    ASSERT_EQ(s->ops->setDrawAttributes(s, &none), 0);
    s->ops->redraw(s, 0);
    Picture bare = host.picture();
    for (int x : {118, 119}) {
        EXPECT_GT(shown.at(x, 175, 1) - bare.at(x, 175, 1) / 2, 100) << x;
        EXPECT_LT(std::abs(shown.at(x, 175, 0) - bare.at(x, 175, 0) / 2), 12) << x;
    }
    EXPECT_EQ(shown.at(117, 175, 1), bare.at(117, 175, 1));
    EXPECT_EQ(shown.at(120, 175, 1), bare.at(120, 175, 1));
    std::string out = dir.path("texts.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    s = next;
    Picture before, after;
    ASSERT_TRUE(pilDecode(src, before));
    ASSERT_TRUE(pilDecode(out, after));
    ASSERT_EQ(after.width, 100);
    ASSERT_EQ(after.height, 80);
    struct Text { int x, y, w; uint32_t colour; } texts[] = {{5, 5, 48, 0x0000FF}, {50, 50, 18, 0xFF0000}};
    int checked = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            int want[3] = {before.at(x, y, 0), before.at(x, y, 1), before.at(x, y, 2)};
            for (const Text &t : texts) {
                if (x < t.x || x >= t.x + t.w || y < t.y || y >= t.y + 10)
                    continue;
                int v = Renderer::coverage(x - t.x);
                for (int c = 0; c < 3; ++c) {
                    int col = (int)(t.colour >> (8 * c) & 0xFF);
                    if (v <= 5)
                        want[c] = col;
                    else if (v < 250)
                        want[c] = (col * (255 - v) + want[c] * v) >> 8;
                }
                ++checked;
            }
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(after.at(x, y, c), want[c]) << x << "," << y << " channel " << c;
        }
    EXPECT_EQ(checked, 48 * 10 + 18 * 10);
}

// A JPEG gets its texts through the region job: the MCUs under the texts carry them, every
// other pixel decodes (djpeg) exactly as the source does.
TEST_F(TextFixture, JpegSavedOnlyWhereTheTextsAre)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    open(100, 80, 0, true);
    ImgTextStyle red = {0x0000FF, 12}, blue = {0xFF0000, 12};
    int p1[2] = {75, 125}, p2[2] = {120, 170};   // picture (5, 5) and (50, 50)
    ASSERT_EQ(T(s)->addText(s, "abcdefgh", &red, p1), 0);
    ASSERT_EQ(T(s)->addText(s, "xyz", &blue, p2), 0);
    std::string out = dir.path("texts.jpg");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    s = next;
    Picture before, after;
    ASSERT_TRUE(djpeg(dir, readFile(src), "-dct int -nosmooth", before));
    ASSERT_TRUE(djpeg(dir, readFile(out), "-strict -dct int -nosmooth", after));
    ASSERT_EQ(after.width, 100);
    ASSERT_EQ(after.height, 80);
    // 16 x 16 MCUs: the first text lies in x 0-64, y 0-16, the second in x 48-80, y 48-64
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            bool edited = (y < 16 && x < 64) || (y >= 48 && y < 64 && x >= 48 && x < 80);
            for (int c = 0; c < 3 && !edited; ++c) {
                ASSERT_EQ(after.at(x, y, c), before.at(x, y, c)) << x << "," << y;
            }
        }
    // a fully covered column of each text shows its colour
    int x1 = 5, x2 = 50;
    while (Renderer::coverage(x1 - 5) > 5)
        ++x1;
    while (Renderer::coverage(x2 - 50) > 5)
        ++x2;
    EXPECT_GT(after.at(x1, 10, 0), 150);
    EXPECT_LT(after.at(x1, 10, 2), 110);
    EXPECT_GT(after.at(x2, 55, 2), 150);
    EXPECT_LT(after.at(x2, 55, 0), 110);
}

TEST_F(TextFixture, WithoutRendererRefused)
{
    Picture pic = makePicture(40, 30, 3, 5);
    std::string pnm = dir.path("p.ppm");
    writePnm(pnm, pic);
    s = engine.open((uint32_t)IMG_CLASS_TEXT, pnm.c_str());
    if (!s) {   // the engine reads no PPM: use PNG
        src = dir.path("p.png");
        ASSERT_EQ(sh("convert " + pnm + " " + src), 0);
        s = engine.open((uint32_t)IMG_CLASS_TEXT, src.c_str());
    }
    ASSERT_TRUE(s);
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    ImgTextStyle style = {0, 12};
    EXPECT_EQ(T(s)->addText(s, "x", &style, nullptr), 0x42005);
    EXPECT_EQ(info().count, 0);
}

} // namespace

namespace {

// A scroll carries the drawn texts along with the picture: after the pen pans the picture (a
// press away from the text), and after key scrolls, the screen equals the same view drawn afresh.
TEST_F(TextFixture, ScrollCarriesTheTextsWithThePicture)
{
    open(600, 700);
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);           // the picture larger than the display
    ImgTextStyle style = {0x0000FF, 20};
    int at[2] = {100, 150};
    ASSERT_EQ(T(s)->addText(s, "Pan me", &style, at), 0);
    const ImgRect box = info().display;
    int press[2] = {box.left + 5, box.bottom + 40};
    ASSERT_EQ(s->ops->control(s, 17, press), 0);
    int move[2] = {press[0] - 11, press[1] - 7};
    ASSERT_EQ(s->ops->control(s, 18, move), 0);
    ASSERT_EQ(s->ops->control(s, 16, move), 0);
    ImgRect moved = info().display;
    EXPECT_EQ(moved.left, box.left - 11);
    EXPECT_EQ(moved.top, box.top - 7);
    const Picture panned = host.picture();
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    EXPECT_EQ(maxDiff(panned, host.picture()), 0);
    // key scrolls after the pen's (the texts already carried once)
    ASSERT_EQ(s->ops->control(s, 9, nullptr), 0);     // a held key sets the repeat step
    ASSERT_EQ(s->ops->control(s, 38, nullptr), 0);
    ASSERT_EQ(s->ops->control(s, 36, nullptr), 0);
    const Picture keyed = host.picture();
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    EXPECT_EQ(maxDiff(keyed, host.picture()), 0);
}

} // namespace

namespace {

// Scrolls whose screen must equal the same view drawn afresh: after the host's whole redraw the
// kept copy holds no texts, yet the next scroll still carries them; a text coming into the
// uncovered strip is drawn where the moved view puts it, not where it was before the scroll.
TEST_F(TextFixture, ScrollsAfterARedrawAndIntoTheStripShowTheTexts)
{
    open(600, 700);
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
    ImgTextStyle style = {0x0000FF, 20};
    int at[2] = {100, 150};
    ASSERT_EQ(T(s)->addText(s, "Pan me", &style, at), 0);
    auto pan = [&](int dx, int dy) {
        int press[2] = {120, 300}, to[2] = {120 + dx, 300 + dy};
        ASSERT_EQ(s->ops->control(s, 17, press), 0);
        ASSERT_EQ(s->ops->control(s, 18, to), 0);
        ASSERT_EQ(s->ops->control(s, 16, to), 0);
    };
    auto sameAsFresh = [&](const char *what) {
        const Picture scrolled = host.picture();
        ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
        EXPECT_EQ(maxDiff(scrolled, host.picture()), 0) << what;
    };
    // the view scrolled by the host, then drawn again whole: the text straddles the left edge
    ImgPoint p = {300, 300};
    ASSERT_EQ(ImgSession_ScrollTo(s, &p, 1), 0);
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    ASSERT_LT(info().display.left, 0);
    pan(9, 5);
    sameAsFresh("a pan after the host's redraw");
    pan(7, -3);
    sameAsFresh("a second pan");
    // the text wholly left of the display, then a diagonal pan brings it into the strip
    pan(-(info().display.right + 5), 0);
    ASSERT_LT(info().display.right, 0);
    pan(40, 3);
    const ImgRect box = info().display;
    ASSERT_GT(box.right, 0);
    ASSERT_LT(box.right, 40);
    sameAsFresh("a text coming into the strip");
}

} // namespace
