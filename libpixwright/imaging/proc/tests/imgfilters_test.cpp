// The neighbourhood and pixel-moving effects on tiled images, grey and colour, against a numpy
// reference written from their rules (exact), plus their edge cases and the row-filter forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imgfilters.h"
#include "imgtestutil.h"
#include "imgwarp.h"

namespace {

// Neither side is a multiple of 16: tiles of 16 give 16 + 16 + 9 columns and 16 + 13 rows, so
// effects meet both inner seams and partial tiles. In colour a row is 123 bytes, which is not a
// multiple of four either.
const int W = 41, H = 29;

// The name is also the name of the file the reference script leaves in the test's directory, so it
// must match the script's spelling exactly.
struct Effect {
    std::string name;
    std::function<int(ImgImage *)> run;
};

std::vector<Effect> effects()
{
    // The lambdas capture their parameters by value because they run after this function has
    // returned; captured references would dangle. A changed parameter changes the name too, and
    // the script has to produce a file for it.
    std::vector<Effect> e;
    // 1 and 20 lie outside the lengths the blur uses as given: it treats 1 as 3 and anything above
    // 15 as 15.
    for (int n : {1, 3, 4, 7, 15, 20})
        e.push_back({"blur_" + std::to_string(n),
                     [n](ImgImage *i) { return ImgImage_BlurHorizontal(i, n, nullptr, nullptr); }});
    // Lengths with 15 fraction bits: 98304 is 3.0, 175840 is about 5.37 and 105536 about 3.22. The
    // name carries the raw number, as in fine_98304.
    for (int L : {3 * 32768, 5 * 32768 + 12000, 2 * 32768 + 40000})
        e.push_back({"fine_" + std::to_string(L),
                     [L](ImgImage *i) { return ImgImage_BlurHorizontalFine(i, L, nullptr, nullptr); }});
    e.push_back({"smooth", [](ImgImage *i) { return ImgImage_Smooth(i, nullptr, nullptr); }});
    for (int r : {1, 3})
        e.push_back({"oil_" + std::to_string(r), [r](ImgImage *i) { return ImgFx_OilPaint(i, r, nullptr, nullptr); }});
    // 49152 / 32768 is a radius of 1.5, which the integer form above cannot express.
    e.push_back({"oilq_49152", [](ImgImage *i) { return ImgFx_OilPaintQ15(i, 49152, nullptr, nullptr); }});
    // Pairs of threshold and mode. Mode 0 draws flat areas black, mode 1 draws them white.
    for (auto tm : {std::make_pair(0, 0), std::make_pair(60, 0), std::make_pair(30, 1), std::make_pair(0, 1)})
        e.push_back({"edges_" + std::to_string(tm.first) + "_" + std::to_string(tm.second),
                     [tm](ImgImage *i) { return ImgFx_Edges(i, tm.first, tm.second, nullptr, nullptr); }});
    for (int s : {1, 40, 100})
        e.push_back({"sharpen_" + std::to_string(s),
                     [s](ImgImage *i) { return ImgFx_SharpenLuma(i, s, nullptr, nullptr); }});
    for (int s : {20, 100})
        e.push_back({"twirl_" + std::to_string(s), [s](ImgImage *i) { return ImgImage_Twirl(i, s, nullptr, nullptr); }});
    for (int s : {30, 100}) {
        e.push_back({"bulge_" + std::to_string(s), [s](ImgImage *i) { return ImgFx_Bulge(i, s, nullptr, nullptr); }});
        e.push_back({"pinch_" + std::to_string(s), [s](ImgImage *i) { return ImgFx_Pinch(i, s, nullptr, nullptr); }});
    }
    // All four curve types run with a strength of either sign, eight cases in all.
    for (int t = 0; t < 4; ++t)
        for (int s : {30, -12})
            e.push_back({"curve_" + std::to_string(t) + "_" + std::to_string(s), [t, s](ImgImage *i) {
                             // The three bytes of 0xEEEEEE are equal, so these cases cannot show a
                             // mix-up of the channel order.
                             return ImgFx_CurveDistort(i, t, s, 0xEEEEEE, nullptr, nullptr);
                         }});
    return e;
}

// The parameter is the depth in bits, so each TEST_P below runs once in grey and once in colour,
// with a library of its own.
struct Filters : ::testing::TestWithParam<int> {
    ImgLibrary *lib = nullptr;
    void SetUp() override { ASSERT_EQ(ImgLib_Create(&lib), 0); }
    void TearDown() override { ImgLib_Destroy(lib); }
    int bpp() const { return GetParam(); }
    std::vector<uint8_t> blocky(unsigned seed)
    {
        // noise over a few flat blocks and a sharp step, so thresholds and ties both matter
        std::vector<uint8_t> p = noisePicture((size_t)W * H * bpp() / 8, seed);
        // Columns 0-6 become 20 to 27, columns 7-13 become 223 to 230, and the rest stays noise. A
        // noise byte of 93 has low bits 5, so it turns into 25 at x = 3 and into 225 at x = 10.
        // The step between columns 6 and 7 is therefore at least 196 in each channel.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < bpp() / 8; ++c) {
                    // Rows are packed without padding, the layout imageFrom takes and imagePixels
                    // returns.
                    uint8_t &v = p[((size_t)y * W + x) * bpp() / 8 + c];
                    if (x < 14)
                        v = (uint8_t)(x < 7 ? 20 + (v & 7) : 230 - (v & 7));
                }
        return p;
    }
};

TEST_P(Filters, EveryEffectMatchesTheReferenceInEveryTiling)
{
    PeerDir dir;
    std::vector<uint8_t> pic = blocky(11);
    writeFile(dir.path("in"), pic);
    // One run of the script writes the expected pixels of all effects for this depth, so the input
    // file must exist before it and the comparisons must come after it.
    ASSERT_EQ(runPeer(std::string("/usr/bin/python3 '") + TEST_SOURCE_DIR + "/effects_reference.py' " + std::to_string(W) + " " +
                      std::to_string(H) + " " + std::to_string(bpp()) + " '" + dir.path("in") + "' '" +
                      dir.path("") + "'"),
              0);
    for (const Effect &e : effects())
        for (int tile : {16, 256}) {
            // Effects work in place, so every run starts from a fresh image. Both tilings are
            // compared with the same file: a fault at a tile seam shows up at 16 and not at 256,
            // where the picture is one tile.
            ImgImage *img = imageFrom(lib, pic, W, H, bpp(), tile);
            ASSERT_EQ(e.run(img), 0) << e.name;
            EXPECT_EQ(imagePixels(img), readFile(dir.path(e.name))) << e.name << " tile " << tile;
            ImgImage_Destroy(img);
        }
}

TEST_P(Filters, UniformPicturesAndZeroStrengthsStayAsTheyAre)
{
    std::vector<uint8_t> flat((size_t)W * H * bpp() / 8, 93), pic = blocky(5);
    // Only EXPECT is used inside, so a failed check still reaches the destroy call and the
    // following checks still run.
    auto check = [&](const std::vector<uint8_t> &in, const char *what, std::function<int(ImgImage *)> run,
                     const std::vector<uint8_t> &want) {
        ImgImage *img = imageFrom(lib, in, W, H, bpp(), 16);
        EXPECT_EQ(run(img), 0) << what;
        EXPECT_EQ(imagePixels(img), want) << what;
        ImgImage_Destroy(img);
    };
    check(flat, "blur", [](ImgImage *i) { return ImgImage_BlurHorizontal(i, 9, nullptr, nullptr); }, flat);
    check(flat, "smooth", [](ImgImage *i) { return ImgImage_Smooth(i, nullptr, nullptr); }, flat);
    // In colour this also needs the trip to YCbCr and back to return the grey value 93 exactly.
    check(flat, "sharpen", [](ImgImage *i) { return ImgFx_SharpenLuma(i, 100, nullptr, nullptr); }, flat);
    // Oil paint is not neutral on a flat picture: it drops the low three bits of the value, so 93
    // comes back as 88.
    check(flat, "oil", [](ImgImage *i) { return ImgFx_OilPaint(i, 2, nullptr, nullptr); },
          std::vector<uint8_t>(flat.size(), 93 & ~7));
    // Without any gradient the edge picture is black, and the sketch form below is its inverse,
    // white.
    check(flat, "edges", [](ImgImage *i) { return ImgFx_Edges(i, 0, 0, nullptr, nullptr); },
          std::vector<uint8_t>(flat.size(), 0));
    check(flat, "sketch", [](ImgImage *i) { return ImgFx_Edges(i, 0, 1, nullptr, nullptr); },
          std::vector<uint8_t>(flat.size(), 255));
    // 32768 is a length of exactly 1.0, a box of one pixel, so even noise must come back
    // unchanged.
    check(pic, "fine 1.0", [](ImgImage *i) { return ImgImage_BlurHorizontalFine(i, 32768, nullptr, nullptr); }, pic);
    check(pic, "oil 0", [](ImgImage *i) { return ImgFx_OilPaint(i, 0, nullptr, nullptr); }, pic);
    // Zero strength has to return noisy colours bit for bit. A rounding trip through YCbCr would
    // not keep them all, so the colour case must not convert.
    check(pic, "sharpen 0", [](ImgImage *i) { return ImgFx_SharpenLuma(i, 0, nullptr, nullptr); }, pic);
    check(pic, "bulge 0", [](ImgImage *i) { return ImgFx_Bulge(i, 0, nullptr, nullptr); }, pic);
    check(pic, "twirl 0", [](ImgImage *i) { return ImgImage_Twirl(i, 0, nullptr, nullptr); }, pic);
    check(pic, "curve 0", [](ImgImage *i) { return ImgFx_CurveDistort(i, 2, 0, 0, nullptr, nullptr); }, pic);
    // a one-pixel-wide picture is unchanged by the integer blur
    std::vector<uint8_t> column = noisePicture((size_t)H * bpp() / 8, 9);
    ImgImage *img = imageFrom(lib, column, 1, H, bpp(), 16);
    EXPECT_EQ(ImgImage_BlurHorizontal(img, 7, nullptr, nullptr), 0);
    EXPECT_EQ(imagePixels(img), column);
    // Only the return code is checked here: a picture with no left or right neighbours must still
    // be accepted.
    EXPECT_EQ(ImgFx_SharpenLuma(img, 100, nullptr, nullptr), 0);
    ImgImage_Destroy(img);
}

TEST_P(Filters, BadArgumentsAndCancelsAreRefused)
{
    std::vector<uint8_t> pic = blocky(3);
    ImgImage *img = imageFrom(lib, pic, W, H, bpp(), 16);
    EXPECT_EQ(ImgFx_OilPaint(img, 16, nullptr, nullptr), IMG_ERR_ARG);
    // With radius 0 there is nothing to do, and this succeeds even without an image. The blur
    // further down has no such shortcut and answers IMG_ERR_NO_IMAGE.
    EXPECT_EQ(ImgFx_OilPaint(nullptr, 0, nullptr, nullptr), 0);
    // 0x78000 is 15 * 32768, a radius of 15.0.
    EXPECT_EQ(ImgFx_OilPaintQ15(img, 0x78000, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_Edges(img, 256, 0, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_Edges(img, -1, 1, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_SharpenLuma(img, 101, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_Bulge(img, 101, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_Twirl(img, 101, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_CurveDistort(img, 4, 10, 0, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgFx_CurveDistort(img, 0, 31, 0, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_BlurHorizontal(nullptr, 3, nullptr, nullptr), IMG_ERR_NO_IMAGE);
    // All refusals above must have left the pixels alone. This stands before the cancelled runs
    // because nothing is promised about the pixels after a cancel.
    EXPECT_EQ(imagePixels(img), pic);
    auto stop = [](int, void *) { return 0; };
    EXPECT_EQ(ImgImage_Smooth(img, stop, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(ImgImage_Twirl(img, 50, stop, nullptr), IMG_ERR_CANCELLED);
    EXPECT_EQ(ImgFx_CurveDistort(img, 3, 10, 0, stop, nullptr), IMG_ERR_CANCELLED);
    ImgImage_Destroy(img);
}

INSTANTIATE_TEST_SUITE_P(Depths, Filters, ::testing::Values(8, 24));

TEST(FilterRecords, CreatorsGiveTheirMarginsAndFiltersLeaveContextRowsAlone)
{
    // The margins start at -1, a value no creator gives, so one that forgets to fill them in is
    // noticed.
    ImgMargins m = {-1, -1};
    ImgFxOilRecord *oil = nullptr;
    // 0x8000 is radius 1.0, yet the margin is 2: the fractional form asks for one row beyond the
    // radius. The integer form below asks for exactly its radius, 4 rows for 4.
    ASSERT_EQ(ImgFx_OilPaintCreateQ15(0x8000, &oil, &m), 0);
    EXPECT_EQ(m.above, 2);
    EXPECT_EQ(m.below, 2);
    ImgFx_OilPaintFree(oil);
    // This second oil record stays alive and is the one used on the band further down.
    ASSERT_EQ(ImgFx_OilPaintCreate(4, &oil, &m), 0);
    EXPECT_EQ(m.above, 4);
    // The pointer starts as a copy of a live one, so the null check proves that a refused create
    // clears its output. Using a copy keeps oil itself valid for the band.
    ImgFxOilRecord *refused = oil;
    EXPECT_EQ(ImgFx_OilPaintCreate(16, &refused, &m), IMG_ERR_ARG);
    EXPECT_EQ(refused, nullptr);
    ImgFx_OilPaintFree(nullptr);
    ImgBlur *blur = nullptr;
    ASSERT_EQ(ImgBlur_Create(40, &blur, &m), 0);
    // A length of 40 is clamped to 15 in the record. The blur is purely horizontal, so it needs no
    // rows above or below.
    EXPECT_EQ(blur->length, 15);
    EXPECT_EQ(m.above + m.below, 0);
    ImgSmooth *smooth = nullptr;
    ASSERT_EQ(ImgSmooth_Create(&smooth, &m), 0);
    EXPECT_EQ(m.above, 1);
    ImgFxEdgeRecord *edges = nullptr;
    ASSERT_EQ(ImgFx_EdgesCreate(10, 0, &edges, &m), 0);
    ImgFxSharpenRecord *sharp = nullptr;
    ASSERT_EQ(ImgFx_SharpenLumaCreate(50, &sharp, &m), 0);
    ImgFxCurveFilter *curve = nullptr;
    // As a row filter type 1 is refused, though the whole-image call takes types 0 to 3. Type 0 is
    // accepted and supplies the record for the band.
    EXPECT_EQ(ImgFx_CurveDistortCreate(1, 10, 0, &curve, &m), IMG_ERR_DEPTH);
    ASSERT_EQ(ImgFx_CurveDistortCreate(0, 10, 0, &curve, &m), 0);

    // a band of 6 rows with one row of context above and below: those two rows stay as they came
    const int w = 9, rows = 6, stride = 28;
    // The stride of 28 is 9 * 3 = 27 bytes rounded up to four. The noise fills the padding byte
    // too, so the comparisons of context rows below also cover the padding.
    std::vector<uint8_t> band = noisePicture((size_t)rows * stride, 77);
    // The two ones in each call are the context rows above and below, leaving 4 of the 6 rows to
    // filter. The oil record asked for 4 rows on each side and gets one, so it must cope with less
    // context than its margin.
    struct Row {
        const char *name;
        std::function<int(uint8_t *, int bpp)> run;
    } const filters[] = {
        {"blur", [&](uint8_t *b, int bpp) { return ImgBlur_FilterRows(blur, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
        {"smooth", [&](uint8_t *b, int bpp) { return ImgSmooth_FilterRows(smooth, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
        {"oil", [&](uint8_t *b, int bpp) { return ImgFx_OilPaintRow(oil, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
        {"edges", [&](uint8_t *b, int bpp) { return ImgFx_EdgesRow(edges, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
        {"sharpen", [&](uint8_t *b, int bpp) { return ImgFx_SharpenLumaRow(sharp, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
        {"curve", [&](uint8_t *b, int bpp) { return ImgFx_CurveDistortRow(curve, b, w, rows, bpp, stride, 1, 1, 0, 20, nullptr, nullptr); }},
    };
    for (const Row &f : filters) {
        std::vector<uint8_t> b = band;
        ASSERT_EQ(f.run(b.data(), 24), 0) << f.name;
        // sharpening turns the whole band to YCbCr and back, context rows too: the driver never
        // writes those back, so only the others promise them untouched
        if (std::string(f.name) != "sharpen") {
            EXPECT_TRUE(std::equal(b.begin(), b.begin() + stride, band.begin())) << f.name;
            EXPECT_TRUE(std::equal(b.end() - stride, b.end(), band.end() - stride)) << f.name;
        }
        // This guards against a filter that returns success without doing anything, which would
        // pass the context checks above.
        EXPECT_NE(b, band) << f.name;
        // The buffer already holds the filtered rows here; only the refusal of the depth matters.
        EXPECT_EQ(f.run(b.data(), 16), IMG_ERR_DEPTH) << f.name;
    }
    ImgBlur_Free(blur);
    ImgSmooth_Free(smooth);
    ImgFx_OilPaintFree(oil);
    ImgFx_EdgesFree(edges);
    ImgFx_SharpenLumaFree(sharp);
    ImgFx_CurveDistortFree(curve);
}

TEST(FilterRecords, YccTablesRoundTripGreyAndCurveMeetsItsPoints)
{
    ImgYccTable *to = nullptr, *back = nullptr;
    // The first argument picks the direction: 0 builds the table to YCbCr, 1 the one back to
    // colour.
    ASSERT_EQ(ImgYcc_CreateTable(0, &to), 0);
    ASSERT_EQ(ImgYcc_CreateTable(1, &back), 0);
    std::vector<uint8_t> row(256 * 3);
    for (int v = 0; v < 256; ++v)
        row[v * 3] = row[v * 3 + 1] = row[v * 3 + 2] = (uint8_t)v;
    std::vector<uint8_t> orig = row;
    // One row of 256 pixels at 24 bits with a stride of 768 bytes holds every grey level once.
    ImgYccRows r = {row.data(), 256, 1, 24, 768};
    ASSERT_EQ(ImgYcc_ConvertRows(&r, to), 0);
    for (int v = 0; v < 256; ++v) {
        // A grey keeps its value as luma, and both colour differences sit at their centre, 128.
        EXPECT_EQ(row[v * 3], v);
        EXPECT_EQ(row[v * 3 + 1], 128);
        EXPECT_EQ(row[v * 3 + 2], 128);
    }
    ASSERT_EQ(ImgYcc_ConvertRows(&r, back), 0);
    EXPECT_EQ(row, orig);
    r.bpp = 16;
    EXPECT_EQ(ImgYcc_ConvertRows(&r, back), IMG_ERR_DEPTH);
    ImgYcc_FreeTable(to);
    ImgYcc_FreeTable(back);
    ImgYcc_FreeTable(nullptr);

    uint8_t curve[256];
    // The ends of the curve stay fixed whatever the strength or its sign, so black and white never
    // move.
    for (int s : {-30, -1, 1, 30}) {
        ImgFx_CurveBuild(s, curve);
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[255], 255);
    }
    // The table is allocated for the caller, who releases it with free(). Strength 30 moves entry
    // 128 of 256 to 221.
    int32_t *map = ImgFx_CurveDistortTable(0, 256, 1, 30);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[128], 221);
    free(map);
    map = ImgFx_CurveDistortTable(0, 1, 1, 30);    // still two entries
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    free(map);
}

TEST(FilterRecords, WarpObjectRowsEqualTheWholePictureBulge)
{
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    // A packed row is 111 bytes and the stride is 112, so the source rows carry one byte of
    // padding that the output rows do not have.
    const int w = 37, h = 23, stride = 37 * 3 + 1;
    std::vector<uint8_t> pic = noisePicture((size_t)w * h * 3, 21);
    ImgImage *img = imageFrom(lib, pic, w, h, 24, 16);
    // The effect overwrites the image, which then supplies the expected pixels; the warp object
    // below gets the untouched original.
    ASSERT_EQ(ImgFx_Bulge(img, 70, nullptr, nullptr), 0);
    std::vector<uint8_t> want = imagePixels(img);
    ImgImage_Destroy(img);
    std::vector<uint8_t> padded((size_t)h * stride);
    for (int y = 0; y < h; ++y)
        std::copy(pic.begin() + (size_t)y * w * 3, pic.begin() + (size_t)(y + 1) * w * 3, padded.begin() + (size_t)y * stride);
    ImgWarp *warp = nullptr;
    // The arguments 1 and 70 must describe the same bulge of strength 70 as the whole-image call,
    // or the two results cannot be equal.
    ASSERT_EQ(ImgWarp_Create(w, h, 24, 1, 70, &warp), 0);
    std::vector<uint8_t> got;
    // Bands of 5 over 23 rows start at 0, 5, 10, 15 and 20, the last with only 3 rows.
    for (int y0 = 0; y0 < h; y0 += 5) {
        int y1 = std::min(h, y0 + 5), first = -1, end = -1;
        // For output rows y0 to y1 - 1 this returns the range of source rows they draw on, end
        // exclusive. It has to be called for every band, before its pixels are produced.
        ASSERT_EQ(ImgWarp_PrepareRows(warp, y0, y1, &first, &end), 0);
        EXPECT_LE(first, y0);
        EXPECT_GE(end, y1);
        std::vector<uint8_t> out((size_t)(y1 - y0) * w * 3);
        // The source pointer stands at row first, not at y0, because the warp counts its rows from
        // the start of the range it reported. The two strides differ: 111 bytes for the packed
        // output, 112 for the source.
        ASSERT_EQ(ImgWarp_ProduceRows(warp, out.data(), padded.data() + (size_t)first * stride, w * 3, stride,
                                      nullptr, nullptr), 0);
        // Each prepared band is released before the next one is prepared, and the warp object
        // itself lives on until the end.
        ImgWarp_ReleaseRows(warp);
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(got, want);
    ImgWarp_Free(warp);
    EXPECT_EQ(ImgWarp_Create(0, 5, 24, 1, 10, &warp), IMG_ERR_ARG);
    EXPECT_EQ(ImgWarp_Create(5, 5, 16, 1, 10, &warp), IMG_ERR_DEPTH);
    ImgLib_Destroy(lib);
}

} // namespace

namespace {

// ImageMagick as an independent reference: the horizontal blur is a plain box with the edge
// pixels repeated, which convert does as a normalised one-row kernel; on a photo-like picture
// both must agree to rounding at every length the blur takes as it is and at the clamped ones.
TEST(FiltersAgainstImageMagick, HorizontalBlurIsConvertsBox)
{
    const int w = 120, h = 90;
    PeerDir dir;
    Picture p = makePicture(w, h, 3, 11);
    writePnm(dir.path("in.ppm"), p);
    std::vector<uint8_t> bgr(p.px);
    // The PPM picture is red first and the library's pixels blue first. The result is swapped back
    // further down before it is compared.
    for (size_t i = 0; i < bgr.size(); i += 3)
        std::swap(bgr[i], bgr[i + 2]);
    const struct {
        int length, box; // the length asked for and the box it stands for
    } cases[] = {{3, 3}, {4, 4}, {7, 7}, {15, 15}, {1, 3}, {40, 15}};
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgLib_Create(&lib), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // The ! in convolve:scale divides the kernel by its sum. Without it the box would add up
        // its pixels instead of averaging them.
        ASSERT_EQ(runPeer("convert '" + dir.path("in.ppm") + "' -define convolve:scale=! -morphology Convolve Rectangle:" +
                          std::to_string(c.box) + "x1 '" + dir.path("im.ppm") + "'"),
                  0);
        Picture im;
        ASSERT_TRUE(readPnm(dir.path("im.ppm"), im));
        ImgImage *img = imageFrom(lib, bgr, w, h, 24, 32);
        ASSERT_EQ(ImgImage_BlurHorizontal(img, c.length, nullptr, nullptr), 0);
        Picture ours;
        ours.width = w;
        ours.height = h;
        ours.px = imagePixels(img);
        for (size_t i = 0; i < ours.px.size(); i += 3)
            std::swap(ours.px[i], ours.px[i + 2]);
        ImgImage_Destroy(img);
        // A difference of 1 is allowed because the two programs may round the same average
        // differently; anything larger means another box or another treatment of the edge.
        EXPECT_LE(maxDiff(ours, im), 1);
    }
    ImgLib_Destroy(lib);
}

} // namespace
