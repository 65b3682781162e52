// The resize session: the picture written at the target size, against ImageMagick's resize.
#include <gtest/gtest.h>

#include "codecpeer.h"
#include "testhost.h"

namespace {

TEST(ResizeSession, OutputSizesAndPixels)
{
    ImgResizeState st = {0, 0, 1, 2, 100, 100, };
    struct { int w, h, mode, W, H, outW, outH; } sizes[] = {
        {640, 480, 1, 100, 100, 100, 75}, {640, 480, 2, 100, 100, 133, 100}, {640, 480, 3, 100, 100, 100, 100},
        {480, 640, 1, 320, 240, 180, 240},
    };
    for (const auto &c : sizes) {
        st.fitMode = c.mode;
        st.targetWidth = c.W;
        st.targetHeight = c.H;
        int w = 0, h = 0;
        ImgResize_OutputSize(c.w, c.h, &st, &w, &h);
        EXPECT_EQ(w, c.outW) << c.mode;
        EXPECT_EQ(h, c.outH) << c.mode;
    }
    if (!havePil())
        GTEST_SKIP();
    PeerDir dir;
    Picture pic = makePicture(160, 120, 3, 71);
    std::string ppm = dir.path("r.ppm"), src = dir.path("r.png");
    writePnm(ppm, pic);
    ASSERT_EQ(sh("convert " + ppm + " " + src), 0);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_RESIZE, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgResizeOps *)s->ops;
    int bad[2] = {20000, 20000}, size[2] = {100, 100};
    EXPECT_EQ(ops->setTarget(s, 1, 2, bad), 0x42003);
    EXPECT_EQ(ops->setTarget(s, 4, 2, size), 0x42003);
    ASSERT_EQ(ops->setTarget(s, 1, 2, size), 0);
    ImgResizeState info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    EXPECT_EQ(info.pictureWidth, 160);
    std::string out = dir.path("small.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, &next), 0);
    next->ops->close(next);
    Picture back, ref;
    ASSERT_TRUE(pilDecode(out, back));
    EXPECT_EQ(back.width, 100);
    EXPECT_EQ(back.height, 75);
    std::string refPath = dir.path("ref.png");
    ASSERT_EQ(sh("convert " + ppm + " -filter point -resize 100x75! " + refPath), 0);
    ASSERT_TRUE(pilDecode(refPath, ref));
    // smoothing within a display pixel against ImageMagick's nearest pixel: close, not equal
    EXPECT_GT(psnr(back, ref), 30.0);
}

} // namespace
