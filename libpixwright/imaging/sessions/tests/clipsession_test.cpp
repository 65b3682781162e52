// The clipboard session: a selection copied or cut and pasted as a floating piece, checked in the
// saved picture against ImageMagick's crop, fill and composite of the same rectangles.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <math.h>

#include <algorithm>
#include <functional>

#include "codecpeer.h"
#include "testhost.h"

namespace {

const ImgClipOps *C(ImgSession *s)
{
    return (const ImgClipOps *)s->ops;
}

struct ClipFixture : ::testing::Test {
    PeerDir dir;
    TestEngine engine;
    TestHost host;

    // A w x h noise PNG.
    std::string picture(const std::string &name, int w, int h, uint32_t seed)
    {
        Picture pic = makePicture(w, h, 3, seed);
        std::string pnm = dir.path(name + ".ppm"), png = dir.path(name + ".png");
        writePnm(pnm, pic);
        EXPECT_EQ(sh("convert " + pnm + " " + png), 0);
        return png;
    }
    ImgSession *open(const std::string &path)
    {
        ImgSession *s = engine.open((uint32_t)IMG_CLASS_CLIPBOARD, path.c_str());
        EXPECT_TRUE(s);
        if (!s)
            return nullptr;
        EXPECT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        ImgDrawAttributes a = {0x00FF00, 1, 1, 0, 0};
        EXPECT_EQ(s->ops->setDrawAttributes(s, &a), 0);
        return s;
    }
    ImgClipInfo info(ImgSession *s)
    {
        ImgClipInfo i;
        EXPECT_EQ(s->ops->getInfo(s, &i), 0);
        return i;
    }
    // Saves through the session as PNG and decodes it with PIL.
    Picture save(ImgSession *&s, const std::string &name)
    {
        std::string out = dir.path(name);
        ImgSession *next = nullptr;
        EXPECT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
        if (next)
            s = next;
        Picture p;
        EXPECT_TRUE(pilDecode(out, p));
        return p;
    }
    void expectSame(const Picture &a, const Picture &b)
    {
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_EQ(maxDiff(a, b), 0);
    }
};

TEST_F(ClipFixture, CutAndPasteAtOneToOneEqualsImageMagick)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string src = picture("a", 100, 80, 3);
    ImgSession *s = open(src);
    ASSERT_TRUE(s);
    EXPECT_EQ(C(s)->copy(s), 0x42002);   // no selection yet
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {10, 12, 40, 32};
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    EXPECT_EQ(info(s).picture.left, 10);
    EXPECT_EQ(info(s).picture.bottom, 32);
    ASSERT_EQ(C(s)->cut(s, 0x0000FF), 0);   // red
    ImgClipInfo i = info(s);
    EXPECT_EQ(i.hasClipboard, 1);
    EXPECT_EQ(i.clipWidth, 30);
    EXPECT_EQ(i.clipHeight, 20);
    EXPECT_EQ(i.selectionShown, 0);
    // pasted at 1:1 with its top-left on picture (60, 50): display (130, 170), the picture at (70, 120)
    ImgRect at = {130, 170, 160, 190};
    ASSERT_EQ(C(s)->paste(s, &at, 0, 0), 0);
    EXPECT_EQ(info(s).piece, 1);
    host.save("clipboard_cut_paste");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(85, 135, 0), 240);   // the cut area shows red
    EXPECT_LT(shown.at(85, 135, 1), 10);
    // the first frame (the middle half, left edge at display x 95) is gone from the screen
    for (int y = 145; y < 175; y += 5)
        EXPECT_FALSE(shown.at(95, y, 1) > 240 && shown.at(95, y, 0) < 10 && shown.at(95, y, 2) < 10) << y;
    Picture saved = save(s, "cut.png");
    std::string ref = dir.path("ref.png");
    ASSERT_EQ(sh("convert " + src + " \\( +clone -crop 30x20+10+12 +repage \\) -geometry +60+50 -composite"
                 " -fill 'rgb(255,0,0)' -draw 'rectangle 10,12 39,31' " + ref), 0);
    Picture want;
    ASSERT_TRUE(pilDecode(ref, want));
    expectSame(saved, want);
    s->ops->close(s);
}

TEST_F(ClipFixture, PasteIntoAnotherPictureScaledAndMovedByKeys)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string a = picture("a", 100, 80, 3), b = picture("b", 120, 90, 9);
    ImgSession *s = open(a);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {0, 0, 20, 10};
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    ASSERT_EQ(C(s)->copy(s), 0);
    s->ops->close(s);
    // the clipboard lives in the engine: the next picture gets the piece
    s = open(b);
    ASSERT_TRUE(s);
    EXPECT_EQ(info(s).clipWidth, 20);
    // the picture (120 x 90) sits at (60, 115); a 40 x 20 rectangle at picture (10, 10)
    ImgRect at = {70, 125, 110, 145};
    ASSERT_EQ(C(s)->paste(s, &at, 1, 10), 0);
    EXPECT_EQ(info(s).picture.left, 10);
    EXPECT_EQ(info(s).picture.right, 50);
    // two key steps right (step 10) and one undo: one step remains
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    EXPECT_EQ(info(s).picture.left, 30);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(info(s).picture.left, 20);
    // keys cannot push it past the picture's right edge
    for (int k = 0; k < 20; ++k)
        s->ops->control(s, 4, nullptr);
    EXPECT_EQ(info(s).picture.right, 120);
    EXPECT_EQ(info(s).picture.left, 80);
    Picture saved = save(s, "pasted.png");
    Picture orig;
    ASSERT_TRUE(pilDecode(b, orig));
    // outside the piece the picture is untouched
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            if (x < 80 || y < 10 || y >= 30) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(saved.at(x, y, c), orig.at(x, y, c)) << x << "," << y;
            }
    // inside, the 20 x 10 corner of `a` doubled, close to ImageMagick's enlargement
    std::string ref = dir.path("ref.png");
    ASSERT_EQ(sh("convert " + a + " -crop 20x10+0+0 +repage -resize 40x20! " + ref), 0);
    Picture want;
    ASSERT_TRUE(pilDecode(ref, want));
    const double db = psnr(crop(saved, 80, 10, 40, 20), want);
    EXPECT_GT(db, 20.0);
    RecordProperty("psnr", std::to_string(db));
    s->ops->close(s);
}

// The pen on the selection frame: an edge or a corner follows the pen from where it was pressed
// (stopping at the picture's edge), the body moves, a press beside the frame spans a new one, a
// press outside the picture holds nothing.
TEST_F(ClipFixture, PenDragsEdgesCornersAndBody)
{
    std::string a = picture("a", 100, 80, 5);
    ImgSession *s = open(a);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {10, 10, 40, 30}; // the picture sits at display (70, 120): the frame at (80, 130)-(110, 150)
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    auto pen = [&](uint32_t type, int x, int y) {
        int p[2] = {x, y};
        EXPECT_EQ(s->ops->control(s, type, p), 0);
    };
    auto expectPicture = [&](int l, int t, int r, int b) {
        ImgClipInfo i = info(s);
        EXPECT_EQ(i.picture.left, l);
        EXPECT_EQ(i.picture.top, t);
        EXPECT_EQ(i.picture.right, r);
        EXPECT_EQ(i.picture.bottom, b);
    };
    // the right edge, halfway down, pulled out twice from the same press
    pen(17, 110, 140);
    pen(18, 120, 141);
    expectPicture(10, 10, 50, 30);
    EXPECT_EQ(info(s).handleMode, 1); // free resize
    pen(18, 125, 139);
    expectPicture(10, 10, 55, 30);
    pen(16, 125, 139);
    EXPECT_EQ(s->ops->undo(s), 0); // one step back
    expectPicture(10, 10, 50, 30);
    // the body moves by the pen's steps
    pen(17, 90, 140);
    pen(18, 95, 145);
    pen(18, 97, 146);
    pen(16, 97, 146);
    expectPicture(17, 16, 57, 36);
    EXPECT_EQ(info(s).handleMode, 3); // move
    // the top-left corner (87, 136) dragged up and left; the bottom edge past the picture stops at it
    pen(17, 86, 135);
    pen(18, 75, 125);
    pen(16, 75, 125);
    expectPicture(5, 5, 57, 36);
    pen(17, 100, 156);
    pen(18, 100, 300);
    pen(16, 100, 300);
    expectPicture(5, 5, 57, 80);
    // beside the frame: a new one spanned by the press and the pen
    pen(17, 160, 190);
    pen(18, 150, 195);
    pen(16, 150, 195);
    expectPicture(80, 70, 90, 75);
    // outside the picture nothing is held
    pen(17, 10, 10);
    pen(18, 30, 30);
    expectPicture(80, 70, 90, 75);
    ASSERT_EQ(C(s)->copy(s), 0);
    EXPECT_EQ(info(s).clipWidth, 10);
    EXPECT_EQ(info(s).clipHeight, 5);
    s->ops->close(s);
}

// Keeping the ratio (2 : 1): a corner keeps the opposite one and takes the largest 2 : 1 size
// inside the dragged rectangle; an edge sets one side and the other follows, centred.
TEST_F(ClipFixture, KeepRatioDrags)
{
    std::string a = picture("a", 100, 80, 5);
    ImgSession *s = open(a);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {10, 10, 40, 30}; // display (80, 130)-(110, 150)
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    int two[2] = {2, 1};
    ASSERT_EQ(C(s)->setHandleMode(s, 2, two), 0);
    auto drag = [&](int x0, int y0, int x1, int y1) {
        int p[2] = {x0, y0}, q[2] = {x1, y1};
        EXPECT_EQ(s->ops->control(s, 17, p), 0);
        EXPECT_EQ(s->ops->control(s, 18, q), 0);
        EXPECT_EQ(s->ops->control(s, 16, q), 0);
    };
    struct Step { const char *what; int x0, y0, x1, y1; ImgRect want; } steps[] = {
        {"bottom-right corner out", 110, 150, 130, 170, {10, 10, 60, 35}},   // 50 x 40 dragged: 50 x 25
        {"bottom edge down", 105, 155, 105, 165, {0, 10, 70, 45}},           // 35 high: 70 wide about x 105
        {"right edge out", 140, 147, 150, 147, {0, 7, 80, 47}},             // 80 wide: 40 high about y 147
        {"top-left corner in", 70, 127, 100, 137, {30, 22, 80, 47}},       // 50 x 30 dragged: 50 x 25
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        drag(st.x0, st.y0, st.x1, st.y1);
        ImgClipInfo i = info(s);
        EXPECT_EQ(i.handleMode, 2);
        EXPECT_EQ(i.picture.left, st.want.left);
        EXPECT_EQ(i.picture.top, st.want.top);
        EXPECT_EQ(i.picture.right, st.want.right);
        EXPECT_EQ(i.picture.bottom, st.want.bottom);
    }
    // A new frame spanned up and to the left of the press keeps the press point as its corner.
    {
        int p[2] = {165, 195}, q[2] = {145, 180};   // picture (95, 75) to (75, 60): 20 x 15 dragged
        ASSERT_EQ(s->ops->control(s, 17, p), 0);
        ASSERT_EQ(s->ops->control(s, 18, q), 0);
        ASSERT_EQ(s->ops->control(s, 16, q), 0);
        const ImgClipInfo i = info(s);
        EXPECT_EQ(i.picture.right, 95);
        EXPECT_EQ(i.picture.bottom, 75);
        EXPECT_EQ(i.picture.left, 75);
        EXPECT_EQ(i.picture.right - i.picture.left, 2 * (i.picture.bottom - i.picture.top));
    }
    // The arrow keys grow and shrink the frame about its centre at the same ratio.
    ImgRect middle = {40, 30, 60, 40};
    ASSERT_EQ(s->ops->setRect(s, &middle, 1), 0);
    ASSERT_EQ(C(s)->setHandleMode(s, 2, two), 0);
    for (uint32_t key : {2u, 2u, 7u, 1u, 6u}) {
        SCOPED_TRACE(key);
        const ImgClipInfo before = info(s);
        ASSERT_EQ(s->ops->control(s, key, nullptr), 0);
        const ImgClipInfo i = info(s);
        const int w = i.picture.right - i.picture.left, h = i.picture.bottom - i.picture.top;
        EXPECT_NE(w, before.picture.right - before.picture.left);
        EXPECT_NEAR(w, 2 * h, 1);
        EXPECT_NEAR(i.picture.left + i.picture.right, before.picture.left + before.picture.right, 2);
        EXPECT_NEAR(i.picture.top + i.picture.bottom, before.picture.top + before.picture.bottom, 2);
    }
    // With free placement a corner dragged past the picture keeps the ratio too: display
    // (110, 150)-(130, 160) pulled to (200, 215) is 90 x 65, so 90 x 45 past the right edge.
    ImgDrawAttributes freely = {0x00FF00, 1, 1, 0, 1};
    ASSERT_EQ(s->ops->setDrawAttributes(s, &freely), 0);
    ASSERT_EQ(s->ops->setRect(s, &middle, 1), 0);
    ASSERT_EQ(C(s)->setHandleMode(s, 2, two), 0);
    drag(130, 160, 200, 215);
    {
        const ImgClipInfo i = info(s);
        EXPECT_EQ(i.picture.left, 40);
        EXPECT_EQ(i.picture.top, 30);
        EXPECT_EQ(i.picture.right, 130);
        EXPECT_EQ(i.picture.bottom, 75);
    }
    s->ops->close(s);
}

// With the ellipse shape a cut fills only the ellipse inscribed in the selection, and a piece
// copied with it shows the picture only inside its ellipse: inside (normalised radius below 0.9)
// exactly, outside (above 1.1) the picture untouched, the edge in between.
TEST_F(ClipFixture, EllipseCutAndPiece)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string a = picture("a", 100, 80, 6);
    ImgSession *s = open(a);
    ASSERT_TRUE(s);
    ImgDrawAttributes attr = {0x00FF00, 1, 1, 1, 0};
    ASSERT_EQ(s->ops->setDrawAttributes(s, &attr), 0);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {20, 20, 60, 50};
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    // the selection frame is the green ellipse (display (90, 140)-(130, 170)), not its rectangle
    Picture shown = host.picture();
    EXPECT_GT((int)shown.at(110, 140, 1) + shown.at(110, 139, 1) - shown.at(110, 140, 0) - shown.at(110, 139, 0), 200);
    EXPECT_FALSE(shown.at(91, 141, 1) > 200 && shown.at(91, 141, 0) < 60);
    ASSERT_EQ(C(s)->cut(s, 0x0000FF), 0);
    host.save("clip_ellipse_cut");
    // the piece: the cut block pasted at (50, 5) at 1:1
    ImgRect at = {70 + 50, 120 + 5, 70 + 90, 120 + 35};
    ASSERT_EQ(C(s)->paste(s, &at, 0, 0), 0);
    Picture saved = save(s, "ellipse.png"), orig;
    ASSERT_TRUE(pilDecode(a, orig));
    // normalised radius of a pixel centre in the ellipse inscribed in (l, t, r, b)
    auto radius = [](int x, int y, double l, double t, double r, double b) {
        double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
        double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        return sqrt(dx * dx + dy * dy);
    };
    int inside = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            double cut = radius(x, y, 20, 20, 60, 50), piece = radius(x, y, 50, 5, 90, 35);
            int want[3] = {orig.at(x, y, 0), orig.at(x, y, 1), orig.at(x, y, 2)};
            if (piece < 0.9) {
                for (int c = 0; c < 3; ++c)
                    want[c] = orig.at(x - 30, y + 15, c); // the copied block at 1:1
            } else if (cut < 0.9 && piece > 1.1) {
                want[0] = 255, want[1] = 0, want[2] = 0;
            } else if (!(cut > 1.1 && piece > 1.1)) {
                continue; // an edge
            }
            (piece < 0.9 || cut < 0.9) ? ++inside : ++outside;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(saved.at(x, y, c), want[c]) << x << "," << y << " channel " << c;
        }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 5000);
    s->ops->close(s);
}

TEST_F(ClipFixture, RefusalsAndDrop)
{
    std::string a = picture("a", 60, 40, 4);
    ImgSession *s = open(a);
    ASSERT_TRUE(s);
    C(s)->clearClipboard(s);
    EXPECT_EQ(C(s)->paste(s, nullptr, 0, 0), 0x42008);   // empty clipboard
    EXPECT_EQ(C(s)->dropPiece(s), 0x42002);
    EXPECT_EQ(C(s)->setHandleMode(s, 3, nullptr), 0x42002);
    ImgRect r = {1, 1, 5, 5};
    EXPECT_EQ(s->ops->setRect(s, &r, 1), 0x42002);
    ImgRect empty = {5, 5, 5, 9};
    EXPECT_EQ(s->ops->setRect(s, &empty, 1), 0x42003);
    EXPECT_EQ(s->ops->control(s, 17, nullptr), 0x42003);
    EXPECT_EQ(s->ops->control(s, 77, nullptr), 0x4200A);
    EXPECT_EQ(s->ops->control(s, 1, nullptr), 0);   // nothing shown: keys do nothing
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    EXPECT_EQ(C(s)->setHandleMode(s, 9, nullptr), 0x42003);
    ImgRect whole = {0, 0, 60, 40};
    ASSERT_EQ(s->ops->setRect(s, &whole, 1), 0);
    ASSERT_EQ(C(s)->copy(s), 0);
    // a piece larger than the picture is refused without free placement
    ImgRect big = {0, 0, 240, 320};
    EXPECT_EQ(C(s)->paste(s, &big, 0, 0), 0x42003);
    EXPECT_EQ(info(s).piece, 0);
    // without a rectangle: fitted into the middle half of the picture, centred
    ASSERT_EQ(C(s)->paste(s, nullptr, 0, 0), 0);
    ImgClipInfo i = info(s);
    EXPECT_EQ(i.picture.left, 15);
    EXPECT_EQ(i.picture.top, 10);
    EXPECT_EQ(i.picture.right, 45);
    EXPECT_EQ(i.picture.bottom, 30);
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    ASSERT_EQ(C(s)->dropPiece(s), 0);
    EXPECT_EQ(info(s).piece, 0);
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 0);
    s->ops->close(s);
}

// Copy after a Cut drops the pending fill (the saved picture is the source); on an 8-bit grey
// picture the cut fill keeps its colour in the saved file (the rows reach the filter as 24-bit).
TEST_F(ClipFixture, CopyDropsAPendingCutAndGreyPicturesKeepTheCutColour)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string src = picture("a", 100, 80, 5);
    ImgSession *s = open(src);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {10, 12, 40, 32};
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    ASSERT_EQ(C(s)->cut(s, 0x0000FF), 0);
    ASSERT_EQ(C(s)->copy(s), 0);
    Picture saved = save(s, "copied.png"), want;
    ASSERT_TRUE(pilDecode(src, want));
    expectSame(saved, want);
    s->ops->close(s);

    const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(100, 80, 1, 6), "-quality 95");
    ASSERT_FALSE(jpeg.empty());
    std::string grey = dir.path("grey.jpg");
    writeFile(grey, jpeg);
    s = open(grey);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    ASSERT_EQ(C(s)->cut(s, 0x0000FF), 0);
    Picture cut = save(s, "grey-cut.png");
    ASSERT_EQ(cut.width, 100);
    int notRed = 0, red = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 10 && x < 40 && y >= 12 && y < 32;
            const bool isRed = cut.at(x, y, 0) == 255 && cut.at(x, y, 1) == 0 && cut.at(x, y, 2) == 0;
            notRed += inside && !isRed;
            red += !inside && isRed;
        }
    EXPECT_EQ(notRed, 0);
    EXPECT_EQ(red, 0);
    s->ops->close(s);
}

// Zooming and scrolling move the picture under the selection frame, which stays where it was on
// the display (its picture rectangle follows the picture).
TEST_F(ClipFixture, ZoomAndScrollKeepTheFrameOnTheDisplay)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string src = picture("big", 500, 700, 7);
    ImgSession *s = open(src);
    ASSERT_TRUE(s);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    const ImgClipInfo start = info(s);
    ASSERT_GT(start.display.right - start.display.left, 10);
    struct Step {
        const char *name;
        std::function<ImgResult(ImgSession *)> op;
    } steps[] = {
        {"zoom step in", [](ImgSession *x) { return x->ops->control(x, 32, nullptr); }},
        {"scroll right", [](ImgSession *x) { return x->ops->control(x, 38, nullptr); }},
        {"scroll down", [](ImgSession *x) { return x->ops->control(x, 36, nullptr); }},
        {"zoom in thousandths", [](ImgSession *x) { return x->ops->setZoom(x, 1500); }},
    };
    ImgRect lastPicture = start.picture;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(st.op(s), 0);
        const ImgClipInfo now = info(s);
        EXPECT_LE(std::abs(now.display.left - start.display.left), 1);
        EXPECT_LE(std::abs(now.display.top - start.display.top), 1);
        EXPECT_LE(std::abs(now.display.right - start.display.right), 1);
        EXPECT_LE(std::abs(now.display.bottom - start.display.bottom), 1);
        EXPECT_FALSE(now.picture.left == lastPicture.left && now.picture.top == lastPicture.top &&
                     now.picture.right == lastPicture.right && now.picture.bottom == lastPicture.bottom);
        lastPicture = now.picture;
        // the frame is drawn there: along its left edge (smoothed over two columns) the screen
        // is far greener than a few columns beside it
        const Picture shown = host.picture();
        auto greenness = [&](int x) {
            long sum = 0;
            for (int y = now.display.top + 4; y < now.display.bottom - 4; ++y) {
                int g = -255;
                for (int xx = x - 2; xx <= x + 1; ++xx)
                    g = std::max(g, shown.at(xx, y, 1) - (shown.at(xx, y, 0) + shown.at(xx, y, 2)) / 2);
                sum += g;
            }
            return sum / (now.display.bottom - now.display.top - 8);
        };
        EXPECT_GT(greenness(now.display.left), greenness(now.display.left + 8) + 60);
    }
    s->ops->close(s);
}

} // namespace

namespace {

// A scroll with a floating piece or a pending cut fill shows them where they lie on the picture:
// the screen after the scroll equals the same view drawn afresh.
TEST_F(ClipFixture, ScrollKeepsThePieceAndTheCutFillOnThePicture)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string src = picture("big", 500, 700, 8);
    ImgSession *s = open(src);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
    ASSERT_EQ(C(s)->showSelection(s, 1), 0);
    ImgRect sel = {40, 40, 100, 90};
    ASSERT_EQ(s->ops->setRect(s, &sel, 1), 0);
    ASSERT_EQ(C(s)->cut(s, 0x0000FF), 0);
    ImgRect at = {120, 150, 180, 200};
    ASSERT_EQ(C(s)->paste(s, &at, 0, 0), 0);
    ASSERT_EQ(info(s).piece, 1);
    struct Step {
        const char *name;
        std::function<ImgResult(ImgSession *)> op;
    } steps[] = {
        {"scroll right", [](ImgSession *x) { return x->ops->control(x, 38, nullptr); }},
        {"scroll down", [](ImgSession *x) { return x->ops->control(x, 36, nullptr); }},
        {"pen pan", [](ImgSession *x) {
             int p[2] = {200, 300}, q[2] = {193, 289};
             x->ops->control(x, 40, p);
             ImgResult rc = x->ops->control(x, 41, q);
             x->ops->control(x, 39, q);
             return rc;
         }},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(st.op(s), 0);
        const Picture scrolled = host.picture();
        ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
        EXPECT_EQ(maxDiff(scrolled, host.picture()), 0);
    }
    s->ops->close(s);
}

} // namespace

namespace {

// A view change that shrinks the picture away from the selection frame: the frame is clamped
// onto the picture's visible part, so it still selects pixels of the picture and Copy takes them.
TEST_F(ClipFixture, FrameLeftOutsideTheShrunkPictureIsClampedOntoIt)
{
    struct Case {
        const char *name;
        int w, h;
        ImgRect frame;   // display pixels, at zoom 1000
        std::function<ImgResult(ImgSession *)> op;
    } cases[] = {
        {"fit: the frame below a wide picture", 700, 200, {190, 200, 230, 250},
         [](ImgSession *x) { return x->ops->setFitMode(x, 1); }},
        {"zoom steps out: the frame right of a tall picture", 200, 700, {180, 100, 215, 140},
         [](ImgSession *x) {
             ImgResult rc = x->ops->control(x, 33, nullptr);
             return rc ? rc : x->ops->control(x, 33, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImgSession *s = open(picture("p", c.w, c.h, 11));
        ASSERT_TRUE(s);
        ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
        ASSERT_EQ(C(s)->showSelection(s, 1), 0);
        ImgRect d = c.frame;
        ASSERT_EQ(s->ops->setRect(s, &d, 0), 0);
        ASSERT_EQ(c.op(s), 0);
        ImgRect shown;
        ASSERT_EQ(ImgView_GetDestRect(s->document->workspace->view, &shown), 0);
        // the frame now lies wholly beyond the shown picture were it kept where it was
        ASSERT_TRUE(c.frame.left >= shown.right || c.frame.top >= shown.bottom);
        const ImgClipInfo i = info(s);
        EXPECT_GE(i.picture.left, 0);
        EXPECT_GE(i.picture.top, 0);
        EXPECT_LE(i.picture.right, c.w);
        EXPECT_LE(i.picture.bottom, c.h);
        EXPECT_LT(i.picture.left, i.picture.right);
        EXPECT_LT(i.picture.top, i.picture.bottom);
        EXPECT_GE(i.display.left, shown.left);
        EXPECT_LE(i.display.right, shown.right);
        EXPECT_GE(i.display.top, shown.top);
        EXPECT_LE(i.display.bottom, shown.bottom);
        EXPECT_EQ(C(s)->copy(s), 0);
        EXPECT_GT(info(s).clipWidth, 0);
        s->ops->close(s);
    }
}

} // namespace
