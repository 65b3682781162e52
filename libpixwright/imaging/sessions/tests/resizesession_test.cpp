// The resize session: the picture written at the target size, against ImageMagick's resize.
#include <gtest/gtest.h>

#include "peerskip.h"
#include <unistd.h>

#include <algorithm>

#include "codecpeer.h"
#include "testhost.h"

namespace {

TEST(ResizeSession, OutputSizesAndPixels)
{
    ImgResizeState st = {0, 0, 1, 2, 100, 100, };
    struct { int w, h, mode, W, H, outW, outH; } sizes[] = {
        {640, 480, 1, 100, 100, 100, 75}, {640, 480, 2, 100, 100, 133, 100}, {640, 480, 3, 100, 100, 100, 100},
        {480, 640, 1, 320, 240, 180, 240},
        // a wide picture into a square: inside, covering (853.33 rounded) and stretched
        {1600, 1200, 1, 640, 640, 640, 480}, {1600, 1200, 2, 640, 640, 853, 640}, {1600, 1200, 3, 640, 640, 640, 640},
        {1200, 1600, 2, 640, 640, 640, 853},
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
        SUITE_SKIP_MISSING_PEER("python3-pil");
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

// The target's checks (each refusal keeps the target before it), an 8-bit grey picture written
// through 8-bit bands as grey, bands of 16 rows reported as the rows written (35 rows: 16, 16 and
// 3), and a save stopped by the host writing nothing.
TEST(ResizeSession, TargetChecksGreyBandsProgressAndStop)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    // a grey JPEG (decoded as an 8-bit picture); its pixels as djpeg gives them
    const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(90, 70, 1, 72), "-quality 95");
    ASSERT_FALSE(jpeg.empty());
    std::string src = dir.path("g.jpg");
    writeFile(src, jpeg);
    Picture pic;
    ASSERT_TRUE(djpeg(dir, jpeg, "", pic));
    ASSERT_EQ(pic.channels, 1);
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_RESIZE, src.c_str());
    ASSERT_TRUE(s);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    auto *ops = (const ImgResizeOps *)s->ops;
    const int good[2] = {45, 35};
    ASSERT_EQ(ops->setTarget(s, 3, 1, good), 0);
    struct {
        unsigned mode, smoothing;
        int w, h;
        int rc;
    } targets[] = {
        {1, 2, 12000, 100, 0},          // inside: one side within the limit is enough
        {2, 2, 12000, 100, 0x42003},    // covering and stretching need both
        {3, 2, 12000, 100, 0x42003},
        {1, 0, 50, 50, 0x42003},
        {1, 3, 50, 50, 0x42003},
        {0, 2, 50, 50, 0x42003},
        {1, 2, 0, 50, 0x42003},
        {1, 2, 50, -1, 0x42003},
    };
    ImgResizeState info;
    for (const auto &t : targets) {
        SCOPED_TRACE(t.w);
        ASSERT_EQ(ops->setTarget(s, 3, 1, good), 0);
        const int size[2] = {t.w, t.h};
        EXPECT_EQ(ops->setTarget(s, t.mode, t.smoothing, size), t.rc) << t.mode << " " << t.smoothing;
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        if (t.rc) {
            EXPECT_EQ(info.fitMode, 3);
            EXPECT_EQ(info.smoothing, 1);
            EXPECT_EQ(info.targetWidth, 45);
        } else {
            EXPECT_EQ(info.targetWidth, t.w);
        }
    }
    ASSERT_EQ(ops->setTarget(s, 3, 1, good), 0);

    struct Calls {
        std::vector<int> percents;
        int stopAt = 1000;
    } calls;
    auto progress = [](int percent, int phase, void *user) {
        Calls *c = (Calls *)user;
        if (phase == 1)
            c->percents.push_back(percent);
        return percent >= c->stopAt ? 1 : 0;
    };
    std::string out = dir.path("small.png");
    ImgSession *next = nullptr;
    calls.stopAt = 50;
    EXPECT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, progress, &calls, &next), 0x4200B);
    EXPECT_EQ(next, s);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    EXPECT_NE(access((out + ".tmp").c_str(), F_OK), 0);
    calls = Calls();
    ASSERT_EQ(s->ops->saveAs(s, out.c_str(), nullptr, (uint32_t)IMG_CLASS_VIEW, progress, &calls, &next), 0);
    ASSERT_TRUE(next);
    next->ops->close(next);
    EXPECT_EQ(calls.percents, (std::vector<int>{16 * 100 / 35, 32 * 100 / 35, 100}));
    // the header: 8 bits a pixel, grey or indexed by the grey ramp (not 24-bit colour)
    const std::vector<uint8_t> file = readFile(out);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[24], 8);
    EXPECT_TRUE(file[25] == 0 || file[25] == 3) << (int)file[25];
    Picture back;
    ASSERT_TRUE(pilDecode(out, back, true));
    EXPECT_EQ(back.width, 45);
    EXPECT_EQ(back.height, 35);
    // plain scaling by a half picks source pixels: every output sample is one of the picture's
    int far = 0;
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 45; ++x) {
            int best = 255;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    best = std::min(best, std::abs(back.at(x, y, 0) - pic.at(2 * x + dx, 2 * y + dy, 0)));
            far += best > 1;
        }
    EXPECT_EQ(far, 0);
}

} // namespace
