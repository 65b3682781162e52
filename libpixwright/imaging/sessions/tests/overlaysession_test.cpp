// The image overlay session: picture files placed over the picture, moved, sized, turned and
// mirrored, checked in the saved picture against ImageMagick composing the same file.
#include <gtest/gtest.h>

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
        GTEST_SKIP();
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
        GTEST_SKIP();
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

} // namespace
