// The drawing session: shapes drawn with the pen, shown on the display and drawn into the saved
// picture; the viewing session's picture saved through it.
#include <gtest/gtest.h>

#include "codecpeer.h"
#include "testhost.h"

namespace {

const ImgDrawOps *D(ImgSession *s)
{
    return (const ImgDrawOps *)s->ops;
}

TEST(DrawSession, FilledRectangleInTheSavedPicture)
{
    if (!havePil())
        GTEST_SKIP();
    PeerDir dir;
    std::string src = dir.path("white.png");
    ASSERT_EQ(sh("convert -size 100x80 xc:white " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_DRAW, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    int pen[3] = {2, 0xFF0000, 0}, fill[2] = {0x0000FF, 1};   // blue pen, red fill
    ASSERT_EQ(D(s)->setPen(s, pen), 0);
    ASSERT_EQ(D(s)->setFill(s, fill), 0);
    ASSERT_EQ(D(s)->selectTool(s, 2), 0);
    // the picture sits at 1.0 in the display's middle: picture (10, 10) is display (80, 130)
    int down[2] = {80, 130}, move[2] = {100, 140}, up[2] = {120, 160};
    ASSERT_EQ(s->ops->control(s, 17, down), 0);
    ASSERT_EQ(s->ops->control(s, 18, move), 0);
    ASSERT_EQ(s->ops->control(s, 16, up), 0);
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    host.save("draw_rectangle");
    Picture shown = host.picture();
    EXPECT_GT(shown.at(100, 145, 0), 200);
    EXPECT_LT(shown.at(100, 145, 1), 60);
    EXPECT_GT(shown.at(80, 145, 2), 200); // the pen on the left edge
    EXPECT_LT(shown.at(80, 145, 0), 60);
    std::string out = dir.path("drawn.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    struct { int x, y, r, g, b; } probes[] = {
        {30, 25, 255, 0, 0},      // inside: the fill
        {5, 5, 255, 255, 255},    // outside: untouched
        {60, 60, 255, 255, 255},
        {10, 25, 0, 0, 255},      // on the left edge: the pen
    };
    for (const auto &p : probes) {
        EXPECT_NEAR(back.at(p.x, p.y, 0), p.r, 40) << p.x << "," << p.y;
        EXPECT_NEAR(back.at(p.x, p.y, 1), p.g, 40) << p.x << "," << p.y;
        EXPECT_NEAR(back.at(p.x, p.y, 2), p.b, 40) << p.x << "," << p.y;
    }
}

TEST(DrawSession, ViewingThenSavingThroughTheDrawingSession)
{
    if (!peerToolsPresent())
        GTEST_SKIP();
    PeerDir dir;
    Picture pic = makePicture(50, 40, 3, 61);
    std::string src = dir.path("v.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e;
    ImgSession *view = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
    ASSERT_TRUE(view);
    TestHost host;
    ASSERT_EQ(view->ops->setDisplay(view, &host.desc), 0);
    ImgSession *draw = nullptr;
    ASSERT_EQ(view->ops->commit(view, (uint32_t)IMG_CLASS_DRAW, &draw), 0);
    ASSERT_TRUE(draw);
    int undo = draw->ops->undo(draw);
    EXPECT_EQ(undo, 0x42002);
    std::string out = dir.path("saved.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(draw->ops->saveAs(draw, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->document->refs, 1);
    next->ops->close(next);
    Picture back, ref;
    ASSERT_TRUE(djpeg(dir, readFile(src), "", ref));
    ASSERT_TRUE(pilDecode(out, back));
    EXPECT_GT(psnr(back, ref), 40.0);
}

} // namespace
