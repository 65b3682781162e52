// The region job: only the MCU runs under the rectangles are decoded, drawn on and encoded
// again; every other MCU decodes exactly as before (djpeg of both files). Saving through a view
// replaces the target, keeps the Exif block (exiftool) and stops cleanly on a cancel.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <string.h>

#include "codecpeer.h"
#include "imgjpegregion.h"
#include "imglib.h"
#include "imgpicture.h"
#include "imgsession.h"
#include "jpegpeer.h"

namespace {

struct Painter {
    ImgRect area;               /* what the session draws: pure red */
    std::vector<ImgRect> boxes; /* what the job handed over */
};

ImgResult paintRed(uint8_t *pixels, const ImgRect *box, int bits, int, int32_t stride, void *user)
{
    Painter *p = (Painter *)user;
    EXPECT_EQ(bits, 24);
    p->boxes.push_back(*box);
    for (int y = box->top; y < box->bottom; ++y)
        for (int x = box->left; x < box->right; ++x)
            if (x >= p->area.left && x < p->area.right && y >= p->area.top && y < p->area.bottom) {
                uint8_t *o = pixels + (size_t)(y - box->top) * stride + (size_t)(x - box->left) * 3;
                o[0] = 0, o[1] = 0, o[2] = 255;
            }
    return IMGE_OK;
}

// Pixels outside the MCU rectangle (x0, y0)-(x1, y1) equal the original's exactly.
void expectUntouchedOutside(const Picture &a, const Picture &b, int x0, int y0, int x1, int y1)
{
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(x >= x0 && x < x1 && y >= y0 && y < y1))
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(a.at(x, y, c), b.at(x, y, c)) << x << "," << y;
                }
}

class JpegRegion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peerToolsPresent())
            SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
        ImgPool_Create(nullptr, 64 << 20, 0, &pool);
        jpeg = cjpeg(dir, makePicture(100, 75, 3, 21), "-sample 2x2 -quality 85");
        ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", orig));
    }
    void TearDown() override { ImgPool_Destroy(pool); }
    // The job over the fixture's bytes; the result decoded by djpeg.
    std::vector<uint8_t> run(const std::vector<ImgRect> &rects, Painter *painter, int *rowsOut = nullptr)
    {
        ImgStream *in = ImgStream_OpenMemory(jpeg.data(), (int32_t)jpeg.size());
        ImgStream *out = ImgStream_OpenMemory(nullptr, 4096);
        ImgJpegRegionJob *job = nullptr;
        int rows = 0;
        EXPECT_EQ(ImgJpegRegion_Begin(in, out, pool, rects.data(), (int)rects.size(), 2, &job, &rows), 0);
        for (int i = 0; job && i < rows; ++i) {
            EXPECT_EQ(ImgJpegRegion_StepRow(job, paintRed, painter), 0);
        }
        if (job) {
            EXPECT_EQ(ImgJpegRegion_StepRow(job, paintRed, painter), 0x42008);
        }
        EXPECT_EQ(ImgJpegRegion_End(job), 0);
        std::vector<uint8_t> bytes = streamBytes(out);
        ImgStream_Close(out);
        ImgStream_Close(in);
        if (rowsOut)
            *rowsOut = rows;
        return bytes;
    }
    ImgPool *pool = nullptr;
    PeerDir dir;
    std::vector<uint8_t> jpeg;
    Picture orig;
};

TEST_F(JpegRegion, OnlyTheMarkedRunsAreEncodedAgain)
{
    // two rectangles in MCU row 1 (16 x 16 MCUs): columns 1-2 and column 5 are two runs; one in
    // the partial MCU at the bottom-right corner
    Painter p = {{20, 20, 40, 30}, {}};
    int rows = 0;
    std::vector<ImgRect> rects = {{20, 20, 40, 30}, {85, 18, 90, 22}, {97, 70, 120, 90}};
    std::vector<uint8_t> out = run(rects, &p, &rows);
    EXPECT_EQ(rows, 5);
    ASSERT_EQ(p.boxes.size(), 3u);
    EXPECT_EQ(p.boxes[2].left, 96);
    EXPECT_EQ(p.boxes[2].top, 64);
    EXPECT_EQ(p.boxes[2].right, 100);
    EXPECT_EQ(p.boxes[2].bottom, 75);
    EXPECT_EQ(p.boxes[0].left, 16);
    EXPECT_EQ(p.boxes[0].top, 16);
    EXPECT_EQ(p.boxes[0].right, 48);
    EXPECT_EQ(p.boxes[0].bottom, 32);
    EXPECT_EQ(p.boxes[1].left, 80);
    EXPECT_EQ(p.boxes[1].right, 96);
    Picture got;
    ASSERT_TRUE(djpeg(dir, out, "-strict -dct int -nosmooth", got));
    // the second run was handed over and encoded unchanged (nothing painted there): near the original
    EXPECT_GT(psnr(crop(got, 80, 16, 16, 16), crop(orig, 80, 16, 16, 16)), 35);
    EXPECT_GT(psnr(crop(got, 96, 64, 4, 11), crop(orig, 96, 64, 4, 11)), 30);
    // outside the runs every pixel is the original's
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) {
            bool inRun = (y >= 16 && y < 32 && ((x >= 16 && x < 48) || (x >= 80 && x < 96))) || (y >= 64 && x >= 96);
            for (int c = 0; c < 3 && !inRun; ++c) {
                ASSERT_EQ(got.at(x, y, c), orig.at(x, y, c)) << x << "," << y;
            }
        }
    // the painted rectangle is red (after chroma subsampling, well inside it)
    EXPECT_GT(got.at(30, 25, 0), 200);
    EXPECT_LT(got.at(30, 25, 1), 60);
    EXPECT_LT(got.at(30, 25, 2), 60);

    // no rectangles, or ones outside the picture: every MCU copied, nothing handed over
    Painter none = {{0, 0, 0, 0}, {}};
    out = run({}, &none);
    ASSERT_TRUE(djpeg(dir, out, "-strict -dct int -nosmooth", got));
    EXPECT_EQ(maxDiff(got, orig), 0);
    out = run({{200, 0, 300, 10}, {10, 10, 10, 40}}, &none);
    ASSERT_TRUE(djpeg(dir, out, "-strict -dct int -nosmooth", got));
    EXPECT_EQ(maxDiff(got, orig), 0);
    EXPECT_TRUE(none.boxes.empty());
}

// Progress that stops at the first call.
int stopAtOnce(int, void *) { return 0; }
int keepGoing(int percent, void *user)
{
    ((std::vector<int> *)user)->push_back(percent);
    return 1;
}

TEST_F(JpegRegion, SaveThroughTheViewKeepsExifAndStopsOnCancel)
{
    std::string src = dir.path("photo.jpg"), target = dir.path("edited.jpg");
    writeFile(src, jpeg);
    if (sh("exiftool -q -overwrite_original -Artist='Region Test' " + src) != 0)
        SUITE_SKIP_MISSING_PEER("exiftool (libimage-exiftool-perl)");
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    ImgView *view = nullptr;
    ASSERT_EQ(ImgView_Create(pool, &view), 0);
    ASSERT_EQ(ImgView_OpenFile(view, lib, src.c_str(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ImgJpegRegion_IsPossible(lib, view, target.c_str(), 0), 1);
    EXPECT_EQ(ImgJpegRegion_IsPossible(lib, view, dir.path("edited.png").c_str(), 0), 0);
    EXPECT_EQ(ImgJpegRegion_IsPossible(lib, view, nullptr, 0), 1);
    // a view whose picture is not the file's at full size cannot take edits on the file's grid
    const int32_t width = view->width;
    view->width = width / 2;
    EXPECT_EQ(ImgJpegRegion_IsPossible(lib, view, target.c_str(), 0), 0);
    view->width = width;

    ImgRect r = {50, 40, 70, 60};
    Painter p = {r, {}};
    // a cancel leaves no target and no temporary file
    EXPECT_EQ(ImgJpegRegion_Apply(pool, view, target.c_str(), &r, 1, paintRed, &p, stopAtOnce, nullptr), 0x4200B);
    EXPECT_FALSE(ImgFile_Exists(target.c_str()));
    EXPECT_FALSE(ImgFile_Exists((target + ".tmp").c_str()));

    std::vector<int> percents;
    ASSERT_EQ(ImgJpegRegion_Apply(pool, view, target.c_str(), &r, 1, paintRed, &p, keepGoing, &percents), 0);
    EXPECT_EQ(percents, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_FALSE(ImgFile_Exists((target + ".tmp").c_str()));
    EXPECT_STREQ(ImgView_GetPath(view), target.c_str());
    Picture got;
    ASSERT_TRUE(djpeg(dir, readFile(target), "-strict -dct int -nosmooth", got));
    expectUntouchedOutside(got, orig, 48, 32, 80, 64);
    EXPECT_GT(got.at(60, 50, 0), 200);
    EXPECT_LT(got.at(60, 50, 1), 60);
    EXPECT_EQ(sh("exiftool -q -q -Artist " + target + " | grep -q 'Region Test'"), 0);
    ImgView_Destroy(view);
    ImgLib_Destroy(lib);
}

} // namespace
