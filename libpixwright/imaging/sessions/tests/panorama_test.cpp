// The panorama output's height patch: JPEGs from cjpeg get a new line count and decode (PIL) as
// the top rows of the full picture; files that are no JPEG or reach the scan first stay as they were.
#include <gtest/gtest.h>

#include "peerskip.h"

#include "codecpeer.h"
#include "testhost.h"

namespace {

TEST(PanoramaOutput, PatchHeightOfBaselineAndProgressive)
{
    if (!peerToolsPresent() || !havePil())
        SUITE_SKIP_MISSING_PEER(peerToolsPresent() ? "python3-pil" : "libjpeg-turbo-progs");
    PeerDir dir;
    Picture pic = makePicture(24, 40, 3, 31);
    for (const char *options : {"-sample 1x1 -quality 90", "-sample 1x1 -quality 90 -progressive"}) {
        SCOPED_TRACE(options);
        std::string path = dir.path("p.jpg");
        writeFile(path, cjpeg(dir, pic, options));
        Picture whole, top;
        ASSERT_TRUE(pilDecode(path, whole));
        ASSERT_EQ(ImgJpeg_PatchHeight(path.c_str(), 16), 1);
        ASSERT_TRUE(pilDecode(path, top));
        ASSERT_EQ(top.width, 24);
        ASSERT_EQ(top.height, 16);
        EXPECT_EQ(maxDiff(top, crop(whole, 0, 0, 24, 16)), 0);
    }
}

TEST(PanoramaOutput, PatchHeightRefusals)
{
    PeerDir dir;
    struct Case { const char *name; std::vector<uint8_t> bytes; } cases[] = {
        {"scan first", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9}},
        {"end first", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"no JPEG", {'G', 'I', 'F', '8', '9', 'a'}},
        {"cut short", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
        {"cut in the frame", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11}},
        {"empty", {}},
    };
    for (const Case &c : cases) {
        std::string path = dir.path("x.jpg");
        writeFile(path, c.bytes);
        EXPECT_EQ(ImgJpeg_PatchHeight(path.c_str(), 16), 0) << c.name;
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
    }
    EXPECT_EQ(ImgJpeg_PatchHeight(dir.path("missing.jpg").c_str(), 16), 0);
    EXPECT_EQ(ImgJpeg_PatchHeight(nullptr, 16), 0);
}

} // namespace
