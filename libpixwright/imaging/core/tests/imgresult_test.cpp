/*
 * Checks by table how engine results, file names, pixel formats and class ids are translated into
 * the library's own codes and sizes.
 */
#include "imgresult.h"

#include <gtest/gtest.h>

// Several inputs share one output, so the mapping cannot be reversed. Values from the 0x42000
// range pass through up to 0x423E7, and 0x423E8 already falls to the catch-all 0x42009, as does an
// unlisted value such as -2.
TEST(ImgResult, MapResultTable)
{
    struct { int in; int out; } cases[] = {
        {0, 0}, {-3, 0x42003}, {-4, 0x42007}, {-5, 0x4200B}, {-6, 0x4200A}, {-10, 0x42007},
        {-302, 0x4200A}, {-321, 0x4200A}, {-351, 0x4200A}, {-353, 0x42003}, {-354, 0x42007},
        {-501, 0x4203F}, {9, 0x42007}, {102, 0x42007}, {201, 0x42003}, {995, 0x42040},
        {996, 0x4200B}, {997, 0x4200A}, {998, 0x42007}, {999, 0x42003}, {0x423E7, 0x423E7},
        {0x423E8, 0x42009}, {0x2000003, 0x42009}, {-2, 0x42009},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImgEngine_MapResult(c.in), c.out) << c.in;
}

TEST(ImgResult, FileTypesByName)
{
    // The type is 0 for an unknown extension and for none at all; only the check code separates
    // them, 0x4203F against 0x4203E. Just the last extension of the final name counts, and a name
    // that starts with its only dot has none.
    struct { const char *path; uint32_t type; int check; } cases[] = {
        {"a.JPEG", 2, 0}, {"a.jpg", 2, 0}, {"a.Jpg", 2, 0}, {"x.png", 8, 0}, {"x.svg", 256, 0},
        {"a.jpe", 0, 0x4203F}, {".png", 0, 0x4203E}, {"a.", 0, 0x4203E}, {"a", 0, 0x4203E},
        {"a.jpg.tmp", 0, 0x4203F}, {"/photos/.png", 0, 0x4203E}, {"/my.dir/photo", 0, 0x4203E},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ImgFileType_FromPath(c.path), c.type) << c.path;
        uint32_t t;
        EXPECT_EQ(ImgFileType_Check(nullptr, c.path, &t, nullptr), c.check) << c.path;
    }
    // Starts at neither 0 nor 1, so the check proves that the call wrote it.
    int same = 5;
    ImgFileType_Check(nullptr, "a.jpg", nullptr, &same);
    EXPECT_EQ(same, 0);
    // On Linux two names that differ in case are two files.
    ImgFileType_Check("/A/B.JPG", "/a/b.jpg", nullptr, &same);
    EXPECT_EQ(same, 0);
    ImgFileType_Check("/a/b.jpg", "/a/b.jpg", nullptr, &same);
    EXPECT_EQ(same, 1);
}

TEST(ImgResult, FormatsClassIdsAndCounting)
{
    EXPECT_EQ(ImgPixelFormat_Bits(0), 24);
    EXPECT_EQ(ImgPixelFormat_Bits(7), 24);
    EXPECT_EQ(ImgPixelFormat_Bits(17), 24);
    EXPECT_EQ(ImgPixelFormat_Bits(3), 24);
    EXPECT_EQ(ImgPixelFormat_Bits(5), 16);
    EXPECT_EQ(ImgPixelFormat_Bytes(16), 1);
    EXPECT_EQ(ImgEngine_CheckClassId(0x90840303u), 0);
    EXPECT_EQ(ImgEngine_CheckClassId(0), 0);
    EXPECT_EQ(ImgEngine_CheckClassId(0x9084030Du), 0x42003);
    const uint32_t table[] = {1, 5, 9};
    // Strictly below: the 5 in the table is not counted for 5.
    EXPECT_EQ(ImgEngine_CountBelow(5, table, 3), 1);
    EXPECT_EQ(ImgEngine_CountBelow(50, table, 3), 3);
}
