// The image overlay session: picture files placed over the picture, moved, sized, turned and
// mirrored, checked in the saved picture against ImageMagick composing the same file.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <cstdlib>
#include <functional>

#include "codecpeer.h"
#include "jpegpeer.h"
#include "testhost.h"

namespace {

const ImgOverlayOps *O(ImgSession *s)
{
    return (const ImgOverlayOps *)s->ops;
}

struct OverlayFixture : ::testing::Test {
    PeerDir dir;
    TestEngine engine;
    TestHost host;
    ImgSession *s = nullptr;
    std::string base, item;

    void SetUp() override
    {
        base = png("base", 100, 80, 21);
        item = png("item", 12, 8, 22);
        s = engine.open((uint32_t)IMG_CLASS_OVERLAY, base.c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        ImgDrawAttributes a = {0x00FF00, 1, 1, 0, 0};
        ASSERT_EQ(s->ops->setDrawAttributes(s, &a), 0);
    }
    void TearDown() override
    {
        if (s)
            s->ops->close(s);
    }
    std::string png(const std::string &name, int w, int h, uint32_t seed)
    {
        Picture pic = makePicture(w, h, 3, seed);
        std::string pnm = dir.path(name + ".ppm"), out = dir.path(name + ".png");
        writePnm(pnm, pic);
        EXPECT_EQ(sh("convert " + pnm + " " + out), 0);
        return out;
    }
    ImgOverlayInfo info()
    {
        ImgOverlayInfo i;
        EXPECT_EQ(s->ops->getInfo(s, &i), 0);
        return i;
    }
    Picture save(const std::string &name)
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
    // ImageMagick composing the item, transformed by `ops` and sampled to w x h, at (x, y).
    Picture reference(const std::string &ops, int x, int y, int w, int h)
    {
        std::string out = dir.path("ref.png");
        EXPECT_EQ(sh("convert " + base + " \\( " + item + " " + ops + " -sample " + std::to_string(w) + "x" +
                     std::to_string(h) + "! \\) -geometry +" + std::to_string(x) + "+" + std::to_string(y) +
                     " -composite " + out),
                  0);
        Picture p;
        EXPECT_TRUE(pilDecode(out, p));
        return p;
    }
};

// the picture (100 x 80) sits at display (70, 120) at 1.0
TEST_F(OverlayFixture, PlacedTurnedAndMirroredEqualImageMagick)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    struct Case { const char *name; int turns; int mirrorLR; const char *magick; } cases[] = {
        {"plain", 0, 0, ""},
        {"turned", 1, 0, "-rotate 90"},
        {"half", 2, 0, "-rotate 180"},
        {"turned-mirrored", 1, 1, "-rotate 90 -flop"},
        {"anticlockwise", 3, 0, "-rotate 270"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s->ops->close(s);
        s = engine.open((uint32_t)IMG_CLASS_OVERLAY, base.c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        // doubled: 24 x 16 at picture (10, 20)
        int rect[4] = {80, 140, 104, 156};
        ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 0, 10), 0);
        for (int k = 0; k < c.turns; ++k)
            ASSERT_EQ(ImgOverlay_Turn(s, 90), 0);
        if (c.mirrorLR) {
            ASSERT_EQ(ImgOverlay_Mirror(s, 0), 0);
        }
        ImgOverlayInfo i = info();
        int w = i.currentPictureRect.right - i.currentPictureRect.left;
        int h = i.currentPictureRect.bottom - i.currentPictureRect.top;
        EXPECT_EQ(w, c.turns % 2 ? 16 : 24);
        Picture saved = save(std::string(c.name) + ".png");
        Picture want = reference(c.magick, i.currentPictureRect.left, i.currentPictureRect.top, w, h);
        ASSERT_EQ(saved.width, want.width);
        EXPECT_EQ(maxDiff(saved, want), 0);
    }
}

// A JPEG picture gets its item through the region job: the MCUs under it carry the item (as
// ImageMagick composes it), every other pixel decodes (djpeg) exactly as the source does.
TEST_F(OverlayFixture, JpegSavedOnlyUnderTheItem)
{
    if (!peerToolsPresent() || !havePil())
        SUITE_SKIP_MISSING_PEER(peerToolsPresent() ? "python3-pil" : "libjpeg-turbo-progs");
    s->ops->close(s);
    std::string jpg = dir.path("base.jpg");
    writeFile(jpg, cjpeg(dir, makePicture(100, 80, 3, 21), "-sample 2x2 -quality 90"));
    base = jpg;
    s = engine.open((uint32_t)IMG_CLASS_OVERLAY, jpg.c_str());
    ASSERT_TRUE(s);
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int rect[4] = {80, 140, 104, 156}; // picture (10, 20), 24 x 16
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 0, 10), 0);
    ImgOverlayInfo i = info();
    ASSERT_EQ(i.currentPictureRect.left, 10);
    ASSERT_EQ(i.currentPictureRect.top, 20);
    Picture saved = save("framed.jpg"), before;
    ASSERT_TRUE(djpeg(dir, readFile(jpg), "-dct int -nosmooth", before));
    ASSERT_TRUE(djpeg(dir, readFile(dir.path("framed.jpg")), "-strict -dct int -nosmooth", saved));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            bool edited = x < 48 && y >= 16 && y < 48; // the MCUs under the item
            for (int c = 0; c < 3 && !edited; ++c) {
                ASSERT_EQ(saved.at(x, y, c), before.at(x, y, c)) << x << "," << y;
            }
        }
    Picture want = reference("", 10, 20, 24, 16);
    EXPECT_GT(psnr(crop(saved, 10, 20, 24, 16), crop(want, 10, 20, 24, 16)), 28);
}

// GIF and PNG items keep their transparency, on the screen and in the saved picture: PIL's
// alpha composition of the item sampled to 24 x 16 at (10, 20). Ours blends by a / 256 where
// PIL divides by 255 and rounds, so a channel may differ by 2; on the 5-6-5 screen the picture
// and the blend are each cut to 5 bits, so by 15.
TEST_F(OverlayFixture, TransparentItemsComposeAsPil)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    std::string py = "import random, sys\n"
                     "from PIL import Image\n"
                     "random.seed(7)\n"
                     "im = Image.new('RGBA', (12, 8))\n"
                     "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256),\n"
                     "             (0, 255, 128, 1, 254, random.randrange(256))[i % 6]) for i in range(96)])\n"
                     "im.save(sys.argv[1] + '/alpha.png')\n"
                     "g = Image.new('P', (12, 8), 0)\n"
                     "g.putpalette([0, 0, 0, 255, 0, 0, 0, 200, 90] + [0] * 759)\n"
                     "g.putdata([(i * 7) % 3 for i in range(96)])\n"
                     "g.save(sys.argv[1] + '/clear.gif', transparency=0)\n"
                     "base = Image.open(sys.argv[2]).convert('RGBA')\n"
                     "for name, f in (('alpha', 'alpha.png'), ('clear', 'clear.gif')):\n"
                     "    it = Image.open(sys.argv[1] + '/' + f).convert('RGBA').resize((24, 16), Image.NEAREST)\n"
                     "    out = base.copy()\n"
                     "    out.alpha_composite(it, (10, 20))\n"
                     "    out.convert('RGB').save(sys.argv[1] + '/ref-' + name + '.png')\n";
    writeFile(dir.path("t.py"), std::vector<uint8_t>(py.begin(), py.end()));
    ASSERT_EQ(sh("/usr/bin/python3 " + dir.path("t.py") + " " + dir.path("") + " " + base), 0);
    for (const char *name : {"alpha", "clear"}) {
        SCOPED_TRACE(name);
        s->ops->close(s);
        s = engine.open((uint32_t)IMG_CLASS_OVERLAY, base.c_str());
        ASSERT_TRUE(s);
        ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        std::string file = dir.path(std::string(name) + (name[0] == 'a' ? ".png" : ".gif"));
        int rect[4] = {80, 140, 104, 156}; // picture (10, 20), doubled
        ASSERT_EQ(O(s)->addImage(s, file.c_str(), 0, rect, 0, 10), 0);
        ASSERT_EQ(O(s)->setMode(s, 3), 0);
        Picture want;
        ASSERT_TRUE(pilDecode(dir.path(std::string("ref-") + name + ".png"), want));
        // the screen, inside the frame (the picture sits at display (70, 120))
        host.save(std::string("overlay_transparent_") + name);
        Picture screen = host.picture();
        int worst = 0;
        for (int y = 21; y < 35; ++y)
            for (int x = 11; x < 33; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(screen.at(70 + x, 120 + y, c) - want.at(x, y, c)));
        EXPECT_LE(worst, 15);
        Picture saved = save(std::string("saved-") + name + ".png");
        ASSERT_EQ(saved.width, want.width);
        worst = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(want.at(x, y, c) - saved.at(x, y, c)));
                }
        EXPECT_LE(worst, 2);
        // the clear pixels show the picture unchanged
        Picture plain;
        ASSERT_TRUE(pilDecode(base, plain));
        EXPECT_EQ(saved.at(10, 20, 0), plain.at(10, 20, 0));
        EXPECT_EQ(saved.at(10, 20, 2), plain.at(10, 20, 2));
    }
}

// The current item's frame follows the line style: solid along the whole top edge, dashed
// along part of it, none with style 0 (each screen against the one without a frame).
TEST_F(OverlayFixture, FrameFollowsLineStyle)
{
    int rect[4] = {80, 140, 120, 156};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 0, 10), 0);
    auto screen = [&](int style) {
        ImgDrawAttributes a = {0x00FF00, 1, style, 0, 0};
        EXPECT_EQ(s->ops->setDrawAttributes(s, &a), 0);
        s->ops->redraw(s, 0);
        return host.picture();
    };
    Picture bare = screen(0);
    struct Case { int style; int least, most; } cases[] = {{0, 0, 0}, {1, 36, 36}, {2, 8, 30}};
    int solid[240] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        Picture shown = screen(c.style);
        host.save("overlay_frame_" + std::to_string(c.style));
        // columns where the 1-pixel line on the top edge (halving rows 139 and 140) is inked
        // nearly as much as the solid line inks them
        int inked = 0;
        for (int x = 82; x < 118; ++x) {
            int d = 0;
            for (int y : {139, 140})
                for (int ch = 0; ch < 3; ++ch)
                    d += std::abs(shown.at(x, y, ch) - bare.at(x, y, ch));
            if (c.style == 1)
                solid[x] = d;
            inked += d > 60 && d * 5 >= solid[x] * 4;
        }
        EXPECT_GE(inked, c.least);
        EXPECT_LE(inked, c.most);
    }
}

TEST_F(OverlayFixture, OrientationCodesCompose)
{
    int rect[4] = {80, 140, 104, 156};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 0, 10), 0);
    ASSERT_EQ(ImgOverlay_Mirror(s, 0), 0);
    EXPECT_EQ(info().orientation, 1);
    ASSERT_EQ(ImgOverlay_Turn(s, 90), 0);   // turn 90 from code 1 gives 7
    EXPECT_EQ(info().orientation, 7);
    ASSERT_EQ(ImgOverlay_Turn(s, -90), 0);
    EXPECT_EQ(info().orientation, 1);
    ASSERT_EQ(ImgOverlay_Mirror(s, 0), 0);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(ImgOverlay_Turn(s, 90), 0);
    EXPECT_EQ(info().orientation, 0);
    EXPECT_EQ(info().angle, 0);
    EXPECT_EQ(ImgOverlay_Turn(s, 45), 0x42003);
}

TEST_F(OverlayFixture, PlacementKeysPenAndUndo)
{
    // placement 1, anchors centred: a 12 x 8 file fitted into 60 x 60 is 60 x 40, centred
    int rect[4] = {80, 130, 140, 190};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 1, 10), 0);
    ImgOverlayInfo i = info();
    EXPECT_EQ(i.currentDisplayRect.left, 80);
    EXPECT_EQ(i.currentDisplayRect.top, 140);
    EXPECT_EQ(i.currentDisplayRect.right, 140);
    EXPECT_EQ(i.currentDisplayRect.bottom, 180);
    EXPECT_EQ(i.itemCount, 1);
    EXPECT_EQ(i.currentIndex, 0);
    EXPECT_EQ(i.currentSourceWidth, 12);
    // keys move by the step (10); a series of presses is one undo step each
    ASSERT_EQ(O(s)->setMode(s, 3), 0);
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    EXPECT_EQ(info().currentPictureRect.left, 30);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(info().currentPictureRect.left, 20);
    EXPECT_EQ(s->ops->undo(s), 0x42008);
    // kept inside the picture
    for (int k = 0; k < 10; ++k)
        s->ops->control(s, 4, nullptr);
    EXPECT_EQ(info().currentPictureRect.right, 100);
    // resize mode: right grows by the half steps
    ASSERT_EQ(O(s)->setMode(s, 1), 0);
    ASSERT_EQ(s->ops->control(s, 3, nullptr), 0);   // left: in
    EXPECT_EQ(info().currentDisplayRect.right - info().currentDisplayRect.left, 50);
    // a second item on top, hit first by the pen, dragged as one undo step
    int rect2[4] = {75, 125, 99, 141};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect2, 0, 10), 0);
    EXPECT_EQ(info().itemCount, 2);
    ASSERT_EQ(O(s)->selectFirst(s), 0);
    EXPECT_EQ(info().currentIndex, 0);
    EXPECT_EQ(O(s)->selectPrevious(s), 0x4200E);
    int down[2] = {80, 130}, m[2] = {85, 133}, up[2] = {90, 136};
    ASSERT_EQ(s->ops->control(s, 17, down), 0);
    EXPECT_EQ(info().currentIndex, 1);
    ASSERT_EQ(s->ops->control(s, 18, m), 0);
    ASSERT_EQ(s->ops->control(s, 16, up), 0);
    EXPECT_EQ(info().currentDisplayRect.left, 85);
    ASSERT_EQ(s->ops->undo(s), 0);
    EXPECT_EQ(info().currentDisplayRect.left, 75);
    host.save("overlay_items");
    // removing: the previous one becomes current
    ASSERT_EQ(O(s)->removeCurrent(s), 0);
    EXPECT_EQ(info().itemCount, 1);
    EXPECT_EQ(info().currentIndex, 0);
}

// Every change takes an undo record of its kind (1 resize, 2 resize keeping the ratio, 3 move,
// 4 turn, 5 mirror), which becomes what the arrow keys do next; undo puts the item back as it was.
TEST_F(OverlayFixture, UndoRecordsCarryTheirKindIntoTheKeys)
{
    int rect[4] = {80, 130, 140, 190};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 1, 10), 0);   // display (80, 140)-(140, 180)
    auto drag = [this](int x, int y, int dx, int dy) {
        int down[2] = {x, y}, to[2] = {x + dx, y + dy};
        ASSERT_EQ(s->ops->control(s, 17, down), 0);
        ASSERT_EQ(s->ops->control(s, 18, to), 0);
        ASSERT_EQ(s->ops->control(s, 16, to), 0);
    };
    struct Case {
        const char *name;
        int startMode;
        std::function<void()> change;
        int kind;
    } cases[] = {
        {"pen inside, resize mode", 1, [&] { drag(110, 160, 6, 4); }, 3},
        {"pen on a corner, ratio mode", 2, [&] { drag(140, 180, 8, 8); }, 2},
        {"pen on a corner, move mode", 3, [&] { drag(140, 180, 8, 6); }, 1},
        {"resize key", 1, [&] { ASSERT_EQ(s->ops->control(s, 3, nullptr), 0); }, 1},
        {"turn key", 4, [&] { ASSERT_EQ(s->ops->control(s, 4, nullptr), 0); }, 4},
        {"mirror key", 5, [&] { ASSERT_EQ(s->ops->control(s, 1, nullptr), 0); }, 5},
        {"turn", 3, [&] { ASSERT_EQ(ImgOverlay_Turn(s, 90), 0); }, 4},
        {"mirror", 1, [&] { ASSERT_EQ(ImgOverlay_Mirror(s, 0), 0); }, 5},
        {"rectangle in picture pixels", 3,
         [&] {
             ImgRect r = {10, 10, 40, 30};
             ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(O(s)->setMode(s, c.startMode), 0);
        const ImgOverlayInfo before = info();
        c.change();
        const ImgOverlayInfo after = info();
        EXPECT_EQ(after.mode, c.kind);
        EXPECT_FALSE(after.currentPictureRect.left == before.currentPictureRect.left &&
                     after.currentPictureRect.top == before.currentPictureRect.top &&
                     after.currentPictureRect.right == before.currentPictureRect.right &&
                     after.currentPictureRect.bottom == before.currentPictureRect.bottom &&
                     after.orientation == before.orientation && after.angle == before.angle);
        ASSERT_EQ(s->ops->undo(s), 0);
        const ImgOverlayInfo back = info();
        EXPECT_EQ(back.currentPictureRect.left, before.currentPictureRect.left);
        EXPECT_EQ(back.currentPictureRect.top, before.currentPictureRect.top);
        EXPECT_EQ(back.currentPictureRect.right, before.currentPictureRect.right);
        EXPECT_EQ(back.currentPictureRect.bottom, before.currentPictureRect.bottom);
        EXPECT_EQ(back.orientation, before.orientation);
        EXPECT_EQ(back.angle, before.angle);
        EXPECT_EQ(s->ops->undo(s), 0x42008);
    }
    // after the pen moved the item, the keys move it too
    ASSERT_EQ(O(s)->setMode(s, 1), 0);
    drag(110, 160, 4, 0);
    const ImgOverlayInfo moved = info();
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    const ImgOverlayInfo keyed = info();
    EXPECT_EQ(keyed.currentDisplayRect.left - moved.currentDisplayRect.left, 10);
    EXPECT_EQ(keyed.currentDisplayRect.right - keyed.currentDisplayRect.left,
              moved.currentDisplayRect.right - moved.currentDisplayRect.left);
}

TEST_F(OverlayFixture, Refusals)
{
    EXPECT_EQ(O(s)->addImage(s, nullptr, 0, nullptr, 0, 0), 0x42003);
    EXPECT_EQ(O(s)->addImage(s, dir.path("missing.png").c_str(), 0, nullptr, 0, 0), 0x4203D);
    EXPECT_EQ(O(s)->addImage(s, dir.path("a.swf").c_str(), 0, nullptr, 0, 0), 0x4200A);
    int huge[4] = {0, 0, 6000, 10};
    EXPECT_EQ(O(s)->addImage(s, item.c_str(), 0, huge, 0, 0), 0x42003);
    int big[4] = {0, 0, 200, 200};
    EXPECT_EQ(O(s)->addImage(s, item.c_str(), 0, big, 0, 0), 0x4200E);   // larger than the picture
    EXPECT_EQ(info().itemCount, 0);
    EXPECT_EQ(info().currentIndex, -1);
    EXPECT_EQ(O(s)->selectFirst(s), 0x42008);
    EXPECT_EQ(O(s)->setMode(s, 3), 0x42002);
    EXPECT_EQ(s->ops->control(s, 17, nullptr), 0x42003);
    EXPECT_EQ(s->ops->control(s, 99, nullptr), 0x4200A);
    // a damaged file: a clear error, nothing added
    std::string bad = dir.path("bad.png");
    writeFile(bad, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x7F, 0xFF, 0xFF, 0xFF});
    EXPECT_NE(O(s)->addImage(s, bad.c_str(), 0, nullptr, 0, 0), 0);
    EXPECT_EQ(info().itemCount, 0);
    // without a rectangle: half of the shown part, centred
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, nullptr, 0, 0), 0);
    ImgOverlayInfo i = info();
    EXPECT_EQ(i.currentPictureRect.left, 25);
    EXPECT_EQ(i.currentPictureRect.top, 20);
    EXPECT_EQ(i.currentPictureRect.right, 75);
    EXPECT_EQ(i.currentPictureRect.bottom, 60);
}


// The pen takes the part of the item it pressed: a corner or an edge resizes it (free in mode 1),
// the inside moves it; keys in mode 2 keep its shape; with free placement it may hang over the
// picture but keeps 4 pixels on it.
TEST_F(OverlayFixture, HandlesResizeRatioKeysKeepTheShapeFreePlacementOverhangs)
{
    int rect[4] = {80, 130, 140, 190};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 1, 10), 0);
    auto shown = [&]() { return info().currentDisplayRect; };
    const ImgRect start = shown();
    ASSERT_EQ(start.left, 80);
    ASSERT_EQ(start.top, 140);
    ASSERT_EQ(start.right, 140);
    ASSERT_EQ(start.bottom, 180);
    ASSERT_EQ(O(s)->setMode(s, 1), 0);
    const struct {
        const char *name;
        int press[2], to[2];
        ImgRect want;
    } drags[] = {
        {"bottom-right corner", {140, 180}, {150, 186}, {80, 140, 150, 186}},
        {"top-left corner", {80, 140}, {74, 131}, {74, 131, 140, 180}},
        {"right edge", {140, 160}, {130, 170}, {80, 140, 130, 180}},
        {"top edge", {110, 140}, {100, 150}, {80, 150, 140, 180}},
        {"inside", {100, 160}, {105, 150}, {85, 130, 145, 170}},
        {"corner past the picture", {140, 180}, {400, 400}, {80, 140, 170, 200}},
    };
    for (const auto &d : drags) {
        SCOPED_TRACE(d.name);
        // each drag in resize mode: a drag of the inside leaves the keys' mode at move
        ASSERT_EQ(O(s)->setMode(s, 1), 0);
        ASSERT_EQ(s->ops->control(s, 17, const_cast<int *>(d.press)), 0);
        ASSERT_EQ(s->ops->control(s, 18, const_cast<int *>(d.to)), 0);
        ASSERT_EQ(s->ops->control(s, 16, const_cast<int *>(d.to)), 0);
        const ImgRect r = shown();
        EXPECT_EQ(r.left, d.want.left);
        EXPECT_EQ(r.top, d.want.top);
        EXPECT_EQ(r.right, d.want.right);
        EXPECT_EQ(r.bottom, d.want.bottom);
        // the whole drag is one step back
        ASSERT_EQ(s->ops->undo(s), 0);
        EXPECT_EQ(shown().left, start.left);
        EXPECT_EQ(shown().right, start.right);
        EXPECT_EQ(shown().top, start.top);
        EXPECT_EQ(shown().bottom, start.bottom);
    }
    // mode 2: growing by keys keeps 3:2 up to the picture's width (100)
    ASSERT_EQ(O(s)->setMode(s, 2), 0);
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
        const ImgRect r = shown();
        const int w = r.right - r.left, h = r.bottom - r.top;
        EXPECT_GT(w, 60);
        EXPECT_LE(w, 100);
        EXPECT_LE(std::abs(2 * w - 3 * h), 3) << w << "x" << h;
    }
    EXPECT_EQ(shown().right - shown().left, 100);
    // free placement: moved right or dragged left, 4 pixels stay on the picture (70..170)
    ImgDrawAttributes a = {0x00FF00, 1, 1, 0, 1};
    ASSERT_EQ(s->ops->setDrawAttributes(s, &a), 0);
    ASSERT_EQ(O(s)->setMode(s, 3), 0);
    for (int k = 0; k < 30; ++k)
        ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    EXPECT_EQ(shown().left, 166);
    const ImgRect r = shown();
    int press[2] = {r.left + 10, (r.top + r.bottom) / 2}, far[2] = {-300, press[1]};
    ASSERT_EQ(s->ops->control(s, 17, press), 0);
    ASSERT_EQ(s->ops->control(s, 18, far), 0);
    ASSERT_EQ(s->ops->control(s, 16, far), 0);
    EXPECT_EQ(shown().right, 74);
    host.save("overlay_handles");
}

} // namespace

namespace {

// Items keep their place on the picture while the view zooms and pans under them: the picture
// rectangle stays, the display rectangle follows the picture, the pan carries the item along (the
// screen equals the same view drawn afresh), and the item is drawn at its new place only: the
// screen differs from the same view without the item only there.
TEST_F(OverlayFixture, ItemsStayOnThePictureWhileTheViewZoomsAndPans)
{
    int rect[4] = {80, 130, 104, 146};
    ASSERT_EQ(O(s)->addImage(s, item.c_str(), 0, rect, 0, 10), 0);
    const ImgOverlayInfo start = info();
    ASSERT_EQ(s->ops->control(s, 32, nullptr), 0);
    ASSERT_EQ(s->ops->setZoom(s, 4000), 0);            // the picture larger than the display
    const ImgOverlayInfo zoomed = info();
    EXPECT_EQ(zoomed.currentPictureRect.left, start.currentPictureRect.left);
    EXPECT_EQ(zoomed.currentPictureRect.top, start.currentPictureRect.top);
    EXPECT_EQ(zoomed.currentPictureRect.right, start.currentPictureRect.right);
    EXPECT_EQ(zoomed.currentPictureRect.bottom, start.currentPictureRect.bottom);
    ASSERT_GT(zoomed.currentDisplayRect.right - zoomed.currentDisplayRect.left,
              start.currentDisplayRect.right - start.currentDisplayRect.left);
    // a press on the picture away from the item and a move: the picture pans
    const ImgRect &d = zoomed.currentDisplayRect;
    int press[2] = {d.right + 20 < 230 ? d.right + 20 : d.left - 20, d.bottom + 20 < 310 ? d.bottom + 20 : d.top - 20};
    ASSERT_EQ(s->ops->control(s, 17, press), 0);
    int move[2] = {press[0] - 9, press[1] - 13};
    ASSERT_EQ(s->ops->control(s, 18, move), 0);
    ASSERT_EQ(s->ops->control(s, 16, move), 0);
    const ImgOverlayInfo panned = info();
    EXPECT_EQ(panned.currentPictureRect.left, start.currentPictureRect.left);
    EXPECT_EQ(panned.currentPictureRect.bottom, start.currentPictureRect.bottom);
    const int mx = panned.currentDisplayRect.left - d.left, my = panned.currentDisplayRect.top - d.top;
    EXPECT_TRUE(mx != 0 || my != 0);
    EXPECT_EQ(panned.currentDisplayRect.right - d.right, mx);
    EXPECT_EQ(panned.currentDisplayRect.bottom - d.bottom, my);
    for (uint32_t key : {38u, 38u}) {
        const ImgRect before = info().currentDisplayRect;
        ASSERT_EQ(s->ops->control(s, key, nullptr), 0);
        const Picture keyed = host.picture();
        ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
        EXPECT_EQ(maxDiff(keyed, host.picture()), 0) << key;
        const ImgRect after = info().currentDisplayRect;
        EXPECT_TRUE(after.left != before.left || after.top != before.top) << key;
    }
    const ImgRect keyedRect = info().currentDisplayRect;
    const Picture scrolled = host.picture();
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    const Picture with = host.picture();
    EXPECT_EQ(maxDiff(scrolled, with), 0);
    ASSERT_EQ(O(s)->removeCurrent(s), 0);
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    const Picture without = host.picture();
    ImgRect r = keyedRect;
    ImgRect_MoveEdges(&r, -2, -2, 2, 2);                  // the frame around it
    int outside = 0, inside = 0;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const bool differs = with.at(x, y, c) != without.at(x, y, c);
                (in ? inside : outside) += differs;
            }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);
}

} // namespace
