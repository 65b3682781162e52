// Picture writer, band copier and the blank JPEG, read back by the peers.
#include <gtest/gtest.h>

#include "peerskip.h"
#include <string.h>

#include <algorithm>

#include "codecpeer.h"
#include "imgdecode.h"
#include "imgimage.h"
#include "imgcodec.h"
#include "imglib.h"
#include "imgpicture.h"
#include "imgsession.h"
#include "imgtransfer.h"

namespace {

// A pool that lives as long as the test's scope and doubles as a leak check. Readers, writers and
// blocks taken from it have to be given back before the scope ends.
struct Pool {
    ImgPool *p = nullptr;
    Pool() { ImgPool_Create(nullptr, 64 << 20, 0, &p); }
    ~Pool()
    {
        // A block still held at this point fails the test that owns the pool, even if its other
        // checks passed.
        EXPECT_EQ(p->inUse, 0);
        ImgPool_Destroy(p);
    }
};

TEST(ImgPicture, BlankJpeg)
{
    if (!peerToolsPresent())
        SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    Pool pool;
    PeerDir dir;
    void *data = nullptr;
    int32_t size = 0;
    // A width of 0 and one of 100001 are both answered with 0x42003, while a depth of 16 bits has
    // its own code, 0x42007.
    EXPECT_EQ(ImgPicture_CreateBlankJpeg(pool.p, 0, 10, 0, 24, &size, &data), 0x42003);
    EXPECT_EQ(ImgPicture_CreateBlankJpeg(pool.p, 100001, 10, 0, 24, &size, &data), 0x42003);
    EXPECT_EQ(ImgPicture_CreateBlankJpeg(pool.p, 10, 10, 0, 16, &size, &data), 0x42007);
    // The colour carries red in its lowest byte: 0xC08040 is red 0x40, green 0x80 and blue 0xC0.
    // Sizes such as 37 x 19 are no multiple of 8, so the last column and row of blocks are partly
    // outside the picture.
    struct { int w, h, bits; uint32_t colour; int r, g, b; } cases[] = {
        {240, 320, 24, 0x0000FF, 255, 0, 0},
        {37, 19, 24, 0xC08040, 0x40, 0x80, 0xC0},
        {33, 17, 8, 0xFFFFFF, 255, 255, 255},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ImgPicture_CreateBlankJpeg(pool.p, c.w, c.h, c.colour, c.bits, &size, &data), 0);
        // The JPEG arrives as a block of the pool that the caller must free; it is copied first so
        // that the block can go back at once.
        std::vector<uint8_t> bytes((uint8_t *)data, (uint8_t *)data + size);
        ImgPool_Free(pool.p, data);
        Picture out;
        ASSERT_TRUE(djpeg(dir, bytes, "", out));
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        EXPECT_EQ(out.channels, c.bits == 8 ? 1 : 3);
        // JPEG is lossy, so a difference of 3 is allowed. The single channel of a grey picture is
        // checked here; the others are read for 24 bits alone, as a grey picture has none.
        EXPECT_NEAR(out.at(c.w / 2, c.h / 2, 0), c.r, 3);
        if (c.bits == 24) {
            // The bottom-right pixel lies in the partly filled block of the 37 x 19 case, where a
            // fill that stops at whole blocks would show.
            EXPECT_NEAR(out.at(c.w - 1, c.h - 1, 1), c.g, 3);
            EXPECT_NEAR(out.at(0, 0, 2), c.b, 3);
        }
    }
}

// Records the progress calls of a copy. stopAfter is how many calls are answered with "go on"; the
// default of 1000 is more than these small pictures need.
struct Stop {
    int calls = 0, last = -1, stopAfter = 1000;
};
int stopProgress(int percent, void *user)
{
    Stop *s = (Stop *)user;
    s->calls++;
    s->last = percent;
    // The counter is raised before the comparison, so stopAfter = 0 already stops at the first
    // call: 1 <= 0 is false.
    return s->calls <= s->stopAfter;
}

TEST(ImgPicture, BandCopyToEveryType)
{
    if (!peerToolsPresent() || !havePil())
        SUITE_SKIP_MISSING_PEER(peerToolsPresent() ? "python3-pil" : "libjpeg-turbo-progs");
    Pool pool;
    PeerDir dir;
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    Picture pic = makePicture(53, 41, 3, 3);
    std::vector<uint8_t> rows = toRows(pic, 24);
    ImgImage *img = nullptr;
    ASSERT_EQ(ImgImage_FromBuffer(lib, rows.data(), 53, 41, 24, (int)ImgCodec_Stride(53, 24), 1, &img), 0);
    // Lossless formats must come back at 99 or better. JPEG loses detail and GIF has at most 256
    // colours, so their limits are far lower.
    struct { uint32_t type; const char *ext; double minPsnr; } cases[] = {
        {1, "bmp", 99}, {8, "png", 99}, {2, "jpg", 30}, {4, "gif", 15},
    };
    for (const auto &c : cases) {
        std::string path = dir.path(std::string("out.") + c.ext);
        // The image is the one source set here; the tests on files fill in the path instead and
        // leave the image null.
        ImgReaderSource src = {nullptr, nullptr, nullptr, 0, img, 0};
        ImgWriterTarget dst = {nullptr, path.c_str(), nullptr, 0, c.type};
        ImgReader *r = ImgReader_Create(&src, pool.p);
        ImgWriter *w = ImgWriter_Create(&dst, pool.p, 53, 41, 24, 90, nullptr);
        ASSERT_TRUE(r && w) << c.ext;
        // The middle entry is the band height asked for. The copy rounds it up to a multiple of 16
        // and writes it back, so 20 becomes 32 and the 41 rows go in two bands, of 32 and 9 rows.
        int32_t window[3] = {0, 20, 0};
        ASSERT_EQ(ImgBand_Copy(pool.p, nullptr, window, nullptr, nullptr, nullptr, r, w, nullptr, nullptr), 0);
        EXPECT_EQ(window[1], 32);
        ImgReader_Destroy(r);
        // The writer is closed before the file is read back, since an encoder may still have data
        // to put out at its end.
        EXPECT_EQ(ImgWriter_Close(w, nullptr), 0);
        Picture back;
        ASSERT_TRUE(pilDecode(path, back)) << c.ext;
        double p = psnr(back, pic);
        EXPECT_GE(p, c.minPsnr) << c.ext;
        if (c.type == 8) {
            // PIL can accept a file with small faults in its structure; pngcheck looks at the
            // chunks and their checksums.
            EXPECT_EQ(sh("pngcheck -q " + path), 0);
        }
    }
    // 8-bit rows through a 24-bit writer come out grey; 24 into 8 is refused
    std::vector<uint8_t> grey(ImgCodec_Stride(20, 8) * 10);
    // The values wrap round in a byte. With rows of 20 bytes, pixel (5, 3) has index 65 and the
    // value 455 - 256 = 199, which the PNG must show further down.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = (uint8_t)(i * 7);
    ImgImage *g = nullptr;
    ASSERT_EQ(ImgImage_CreateFilled(lib, 20, 10, 8, 100, 0, 128, &g), 0);
    ImgRect all = {0, 0, 20, 10};
    // The image was created with one fill value; this replaces it with the pattern, so a copy that
    // missed these rows would show a flat grey.
    ASSERT_EQ(ImgImage_WriteRect(g, &all, grey.data()), 0);
    std::string path = dir.path("grey.png");
    ImgReaderSource gs = {nullptr, nullptr, nullptr, 0, g, 0};
    ImgWriterTarget gt = {nullptr, path.c_str(), nullptr, 0, 8};
    ImgReader *r = ImgReader_Create(&gs, pool.p);
    ImgWriter *w = ImgWriter_Create(&gt, pool.p, 20, 10, 24, 90, nullptr);
    ASSERT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r, w, nullptr, nullptr), 0);
    ImgWriter_Close(w, nullptr);
    Picture back;
    ASSERT_TRUE(pilDecode(path, back));
    EXPECT_EQ(back.at(5, 3, 0), grey[3 * ImgCodec_Stride(20, 8) + 5]);
    // Equal red and green show that the one source sample was spread over the channels and not
    // taken as part of a three-byte pixel.
    EXPECT_EQ(back.at(5, 3, 1), back.at(5, 3, 0));
    ImgReaderSource cs = {nullptr, nullptr, nullptr, 0, img, 0};
    ImgReader *r24 = ImgReader_Create(&cs, pool.p);
    std::string bmpPath = dir.path("x.bmp"), stopPath = dir.path("stop.png");
    ImgWriterTarget bt = {nullptr, bmpPath.c_str(), nullptr, 0, 1};
    ImgWriter *w8 = ImgWriter_Create(&bt, pool.p, 53, 41, 8, 90, nullptr);
    // The depths are compared by the copy and not by the writer: creating the 8-bit writer is no
    // error, and the refusal comes as 0x4200A from this call.
    EXPECT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r24, w8, nullptr, nullptr), 0x4200A);
    ImgReader_Destroy(r24);
    ImgWriter_Close(w8, nullptr);
    // a progress answer of 0 after the first band stops the copy; 100 still comes once
    Stop stop;
    // With 0 the first call is answered "stop". The copy then makes one more call with 100, which
    // makes two calls in all, and its result is 0x4200B.
    stop.stopAfter = 0;
    ImgReader *r2 = ImgReader_Create(&cs, pool.p);
    ImgWriterTarget pt = {nullptr, stopPath.c_str(), nullptr, 0, 8};
    ImgWriter *w2 = ImgWriter_Create(&pt, pool.p, 53, 41, 24, 90, nullptr);
    EXPECT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r2, w2, stopProgress, &stop), 0x4200B);
    EXPECT_EQ(stop.last, 100);
    EXPECT_EQ(stop.calls, 2);
    ImgReader_Destroy(r2);
    ImgWriter_Close(w2, nullptr);
    // The readers are destroyed before the images they were opened on, and the library that the
    // images were made with goes last.
    ImgReader_Destroy(r);
    ImgImage_Destroy(g);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

// The windowed band copy through a transform whose output rows need source rows from anywhere:
// a vertical flip (each band needs rows from the far end, and the window jumps back up as the
// bands go down) written as PNG is the picture upside down, 8-bit pictures written as grey to a
// 24-bit writer; the end function closes every band exactly once, also when a progress answer
// of 0 stops the copy after the first band; a window reaching past the picture is refused.
struct Flip {
    // State shared by the three callbacks below. height is the picture's height and stride the
    // bytes of a row without padding; first, y0 and y1 describe the open band. ends and windows
    // count calls, and overshoot asks for that many rows too many.
    int height = 0, stride = 0, first = 0, y0 = 0, y1 = 0, ends = 0, windows = 0, overshoot = 0;
};
// Output rows y0 up to y1 of a flip need source rows height - y1 up to height - y0. For 53 rows
// the band 0-16 asks for 37-53 and the last band, 48-53, for 0-5. The band is kept in the object
// because flipProduce is not told which rows it is to make, so this must run first.
int flipWindow(void *o, int y0, int y1, int *first, int *end)
{
    Flip *f = (Flip *)o;
    f->windows++;
    f->y0 = y0;
    f->y1 = y1;
    *first = f->first = f->height - y1;
    *end = f->height - y0 + f->overshoot;
    return 0;
}
int flipProduce(void *o, uint8_t *out, const uint8_t *source, int outStride, int sourceStride, int (*)(int, void *),
                void *)
{
    Flip *f = (Flip *)o;
    // The source buffer starts at row first, not at row 0. For 53 rows and the band 0-16, output
    // row 0 takes buffer row 52 - 0 - 37 = 15 and output row 15 takes buffer row 0. The two
    // strides may differ, so just the pixel bytes of a row are copied.
    for (int y = f->y0; y < f->y1; ++y)
        memcpy(out + (size_t)(y - f->y0) * outStride, source + (size_t)(f->height - 1 - y - f->first) * sourceStride,
               (size_t)f->stride);
    return 0;
}
// Counting the calls shows a band that was left open as well as one closed twice.
void flipEnd(void *o) { ((Flip *)o)->ends++; }

// Both band copies take their band buffers from the engine's pool: while they run the pool holds
// at least a band of rows more than before, a pool without room asks its low-memory handler (and
// the copy still completes), and every block is given back, also when the copy is stopped.
struct PoolWatch {
    // peak is the highest use seen during progress calls, and stopAt is the number of the call
    // that is answered "stop". This differs from Stop, whose stopAfter counts the calls that may
    // still go on.
    ImgPool *pool = nullptr;
    int64_t peak = 0;
    int stopAt = 1000, calls = 0, lowMemory = 0;
};
int watchProgress(int, void *user)
{
    PoolWatch *w = (PoolWatch *)user;
    // The pool is measured from inside the copy, as the band buffers are given back by the time it
    // returns.
    w->peak = std::max(w->peak, w->pool->inUse);
    // With stopAt = 1 the first call gives 1 < 1, which is false, and the copy stops.
    return ++w->calls < w->stopAt;
}
void watchLowMemory(int level, void *arg)
{
    ((PoolWatch *)arg)->lowMemory += level == 0;
}
void watchAux(void *) {}

// Eight runs combine both kinds of copy with stopped or complete and with a roomy or a tight pool.
// Each run has its own reader, writer and counters, while the pool and the image are shared.
TEST(ImgPicture, BandBuffersComeFromThePool)
{
    Pool pool;
    PeerDir dir;
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    // 70 rows make four bands of 16 and a last one of 6, so a complete copy also handles a short
    // band.
    const int W = 200, H = 70;
    Picture pic = makePicture(W, H, 3, 12);
    std::vector<uint8_t> rows = toRows(pic, 24);
    ImgImage *img = nullptr;
    ASSERT_EQ(ImgImage_FromBuffer(lib, rows.data(), W, H, 24, (int)ImgCodec_Stride(W, 24), 1, &img), 0);
    // The least a copy has to hold at once: 16 rows of 600 bytes are 9600 bytes.
    const int64_t bandBytes = ImgCodec_Stride(W, 24) * 16;
    for (int windowed = 0; windowed < 2; ++windowed)
        for (int stopped = 0; stopped < 2; ++stopped)
            for (int tight = 0; tight < 2; ++tight) {
                SCOPED_TRACE(testing::Message() << "windowed " << windowed << " stopped " << stopped << " tight "
                                                << tight);
                std::string path = dir.path("pooled.png");
                ImgReaderSource src = {nullptr, nullptr, nullptr, 0, img, 0};
                ImgWriterTarget dst = {nullptr, path.c_str(), nullptr, 0, 8};
                ImgReader *r = ImgReader_Create(&src, pool.p);
                ImgWriter *w = ImgWriter_Create(&dst, pool.p, W, H, 24, 90, nullptr);
                ASSERT_TRUE(r && w);
                PoolWatch watch;
                watch.pool = pool.p;
                watch.stopAt = stopped ? 1 : 1000;
                // The reader and the writer exist already, so whatever they took from the pool is
                // part of the starting value and not counted as band buffers.
                const int64_t before = pool.p->inUse, capacity = pool.p->capacity;
                if (tight) {
                    // Just 1024 bytes are left, far less than a band of 9600, so the request for a
                    // band buffer must run into the limit. The handler counts the call and frees
                    // nothing.
                    pool.p->capacity = before + 1024;
                    ASSERT_EQ(ImgPool_SetLowMemoryHandler(pool.p, watchLowMemory, watchAux, &watch), 0);
                }
                Flip f;
                f.height = H;
                f.stride = W * 3;
                const ImgResult rc =
                    windowed ? ImgBand_CopyWindowed(pool.p, &f, flipWindow, flipProduce, flipEnd, nullptr, r, w,
                                                    watchProgress, &watch)
                             : ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r, w, watchProgress,
                                            &watch);
                EXPECT_EQ(rc, stopped ? 0x4200B : 0);
                EXPECT_GE(watch.peak - before, bandBytes);
                // Checked while the reader and the writer are still open, so the buffers must have
                // been given back by the copy and not by their closing.
                EXPECT_EQ(pool.p->inUse, before);
                EXPECT_EQ(watch.lowMemory > 0, tight == 1);
                // The handler points at watch, which ends with this run, and the pool goes on to
                // the next one. It is therefore taken off here, and the old capacity is put back
                // so that the next run starts with room.
                ImgPool_SetLowMemoryHandler(pool.p, nullptr, nullptr, nullptr);
                pool.p->capacity = capacity;
                ImgReader_Destroy(r);
                ImgWriter_Close(w, nullptr);
                // A stopped copy leaves an incomplete picture, so the pixels are compared for
                // complete copies alone: upside down for the windowed copy, unchanged for the
                // plain one.
                if (!stopped && havePil()) {
                    Picture back;
                    ASSERT_TRUE(pilDecode(path, back));
                    int wrong = 0;
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            for (int k = 0; k < 3; ++k)
                                wrong += back.at(x, y, k) != pic.at(x, windowed ? H - 1 - y : y, k);
                    EXPECT_EQ(wrong, 0);
                }
            }
    // With nothing given at all the call must answer with a code instead of using a null pointer.
    EXPECT_EQ(ImgBand_Copy(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0x42003);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}

TEST(ImgPicture, WindowedBandCopyFetchesTheRowsEachBandNeeds)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Pool pool;
    PeerDir dir;
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    const struct {
        int w, h, bits, band;     // band: the window's band height asked for, 0 no window
    } cases[] = {{29, 53, 24, 0},  // four bands, the last of 5 rows
                 {29, 53, 8, 0}, {1, 1, 24, 0}, {1, 1, 8, 0}, {3, 7, 8, 0},
                 {29, 53, 24, 20},  // bands of 32 rows: two
                 {29, 53, 8, 7}};   // at least 16
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bits << " band " << c.band);
        int32_t window[3] = {0, c.band, 0};
        int32_t *win = c.band ? window : nullptr;
        // The same rounding worked out by the test: 20 becomes 32, while 7 and no window at all
        // become 16.
        const int B = c.band > 16 ? (c.band + 15) / 16 * 16 : 16;
        const int W = c.w, H = c.h, channels = c.bits / 8;
        Picture pic = makePicture(W, H, channels, 9);
        std::vector<uint8_t> rows = toRows(pic, c.bits);
        ImgImage *img = nullptr;
        ASSERT_EQ(ImgImage_Create(lib, W, H, c.bits, 0, 0, 128, 1, &img), 0);
        const ImgRect all = {0, 0, W, H};
        // This call answers nonzero on success, unlike the calls around it that answer 0, hence
        // ASSERT_TRUE.
        ASSERT_TRUE(ImgImage_CopyRect(img, &all, rows.data(), (int)ImgCodec_Stride(W, c.bits), 0, 1));
        ImgReaderSource src = {nullptr, nullptr, nullptr, 0, img, 0};
        std::string path = dir.path("flip.png");
        ImgWriterTarget dst = {nullptr, path.c_str(), nullptr, 0, 8};
        ImgReader *r = ImgReader_Create(&src, pool.p);
        ImgWriter *w = ImgWriter_Create(&dst, pool.p, W, H, 24, 90, nullptr);
        ASSERT_TRUE(r && w);
        Flip f;
        f.height = H;
        // Without padding: 29 pixels of 24 bits are 87 bytes. An 8-bit source is flipped as single
        // bytes, although its writer takes 24 bits.
        f.stride = W * channels;
        // A missing window function is refused before a band is opened. The same reader, writer
        // and Flip serve the next call, so a band counted here would upset the totals below.
        EXPECT_EQ(ImgBand_CopyWindowed(pool.p, &f, nullptr, flipProduce, flipEnd, nullptr, r, w, nullptr, nullptr), 0x42003);
        ASSERT_EQ(ImgBand_CopyWindowed(pool.p, &f, flipWindow, flipProduce, flipEnd, win, r, w, nullptr, nullptr), 0);
        // Rounded up, so that a short last band counts: 53 rows give 4 windows of 16 or 2 of 32,
        // and a 1 x 1 picture gives 1.
        EXPECT_EQ(f.windows, (H + B - 1) / B);
        if (win) {
            EXPECT_EQ(window[1], B);     // written back as used
        }
        EXPECT_EQ(f.ends, f.windows);
        ImgReader_Destroy(r);
        ASSERT_EQ(ImgWriter_Close(w, nullptr), 0);
        Picture back;
        ASSERT_TRUE(pilDecode(path, back));
        ASSERT_EQ(back.width, W);
        ASSERT_EQ(back.height, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < back.channels; ++k)
                    wrong += back.at(x, y, k) != pic.at(x, H - 1 - y, channels == 1 ? 0 : k);
        // A grey picture has one channel, and whatever channels the decoded PNG has must all equal
        // it.
        EXPECT_EQ(wrong, 0);

        Stop stop;
        // The first progress call stops the copy, so one window is opened and that one is closed.
        // In the 1 x 1 cases the first band is also the last, and the answer of 0 still makes the
        // result 0x4200B.
        stop.stopAfter = 0;
        Flip g;
        g.height = H;
        g.stride = W * channels;
        std::string stopPath = dir.path("stop.png");
        ImgWriterTarget st = {nullptr, stopPath.c_str(), nullptr, 0, 8};
        ImgReader *r2 = ImgReader_Create(&src, pool.p);
        ImgWriter *w2 = ImgWriter_Create(&st, pool.p, W, H, 24, 90, nullptr);
        EXPECT_EQ(ImgBand_CopyWindowed(pool.p, &g, flipWindow, flipProduce, flipEnd, nullptr, r2, w2, stopProgress, &stop),
                  0x4200B);
        EXPECT_EQ(g.windows, 1);
        EXPECT_EQ(g.ends, 1);
        EXPECT_EQ(stop.last, 100);
        ImgReader_Destroy(r2);
        ImgWriter_Close(w2, nullptr);

        // one row past the picture's bottom: refused, the band closed
        Flip o;
        o.height = H;
        o.stride = W * channels;
        // For 53 rows the first window becomes 37-54, one row more than there is. The window
        // function has already run by then, so the end function must still be called once.
        o.overshoot = 1;
        ImgReader *r3 = ImgReader_Create(&src, pool.p);
        ImgWriter *w3 = ImgWriter_Create(&st, pool.p, W, H, 24, 90, nullptr);
        EXPECT_EQ(ImgBand_CopyWindowed(pool.p, &o, flipWindow, flipProduce, flipEnd, nullptr, r3, w3, nullptr, nullptr),
                  0x42003);
        EXPECT_EQ(o.ends, 1);
        ImgReader_Destroy(r3);
        ImgWriter_Close(w3, nullptr);
        // The three readers on this image are gone by now; the next case makes an image of its own
        // size.
        ImgImage_Destroy(img);
    }
    ImgLib_Destroy(lib);
}

// A reader on a file decodes in order: rows asked for above the next one start its decoder
// again, rows skipped are decoded and dropped. Random reads equal a plain top-down read, and the
// flip above through a file reader (its window skips down first, then jumps back up band by
// band) is the picture upside down, for a PNG and a JPEG source.
std::vector<uint8_t> readAll(ImgPool *pool, const std::string &path, int H, size_t stride)
{
    // The width is passed as 0 here and as W in the other tests, which expect the same rows from
    // both. If no reader can be made, the expectation fails and the rows stay zero, so the
    // caller's comparison still has memory to look at.
    ImgReaderSource src = {nullptr, path.c_str(), nullptr, 0, nullptr, 0};
    ImgReader *r = ImgReader_Create(&src, pool);
    std::vector<uint8_t> rows(stride * H);
    EXPECT_TRUE(r);
    if (r) {
        EXPECT_EQ(ImgReader_ReadRows(r, rows.data(), 0, 0, H), 0);
        ImgReader_Destroy(r);
    }
    return rows;
}

// Files whose decoders do not give the rows top-down in one pass (BMP bottom row first, an
// interlaced PNG pass by pass) read through a file reader as the picture PIL decodes.
TEST(ImgPicture, FileReaderGivesBmpAndInterlacedPngRowsInOrder)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Pool pool;
    PeerDir dir;
    const int W = 21, H = 19;
    const size_t stride = ImgCodec_Stride(W, 24);
    Picture pic = makePicture(W, H, 3, 22);
    std::string ppm = dir.path("p.ppm");
    writePnm(ppm, pic);
    for (const char *name : {"i.png", "b.bmp"}) {
        SCOPED_TRACE(name);
        std::string path = dir.path(name);
        // The first letter of the name picks the conversion: i.png is written interlaced, b.bmp as
        // a plain bitmap.
        ASSERT_EQ(sh(std::string("convert ") + ppm + (name[0] == 'i' ? " -interlace PNG png24:" : " bmp3:") + path), 0);
        Picture ref;
        ASSERT_TRUE(pilDecode(path, ref));
        ImgReaderSource fs = {nullptr, path.c_str(), nullptr, 0, nullptr, 0};
        ImgReader *r = ImgReader_Create(&fs, pool.p);
        ASSERT_TRUE(r);
        int w = 0, h = 0, bits = 0;
        ASSERT_EQ(ImgReader_GetInfo(r, &w, &h, &bits), 0);
        EXPECT_EQ(bits, 24);
        std::vector<uint8_t> got(stride * H);
        // Read in two parts, rows 0-6 and then 7-18, so the second call has to go on where the
        // first ended, whatever order the decoder works in.
        ASSERT_EQ(ImgReader_ReadRows(r, got.data(), W, 0, 7), 0);
        ASSERT_EQ(ImgReader_ReadRows(r, got.data() + stride * 7, W, 7, H - 7), 0);
        ImgReader_Destroy(r);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += got[stride * y + x * 3 + 2 - c] != ref.at(x, y, c);
        EXPECT_EQ(wrong, 0);
        // cut short, the file is refused when the reader is made or its rows fail; nothing leaks
        std::vector<uint8_t> bytes = readFile(path);
        // Half of the file leaves the header in place but not all of the rows.
        bytes.resize(bytes.size() / 2);
        std::string cut = dir.path(std::string("cut-") + name);
        writeFile(cut, bytes);
        ImgReaderSource cs = {nullptr, cut.c_str(), nullptr, 0, nullptr, 0};
        // Both outcomes are accepted: no reader at all, or a reader whose rows fail. That nothing
        // leaks is checked by the pool when the test ends.
        if (ImgReader *c = ImgReader_Create(&cs, pool.p)) {
            EXPECT_NE(ImgReader_ReadRows(c, got.data(), W, 0, H), 0);
            ImgReader_Destroy(c);
        }
    }
}

TEST(ImgPicture, FileReaderReadsAnyRowsInAnyOrder)
{
    Pool pool;
    PeerDir dir;
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    const int W = 29, H = 53;
    const size_t stride = ImgCodec_Stride(W, 24);
    Picture pic = makePicture(W, H, 3, 21);
    std::vector<uint8_t> rows = toRows(pic, 24);
    ImgImage *img = nullptr;
    ASSERT_EQ(ImgImage_FromBuffer(lib, rows.data(), W, H, 24, (int)stride, 1, &img), 0);
    // 8 is PNG and 2 is JPEG. The source file is first written by the plain band copy, then read
    // back in several ways.
    for (uint32_t type : {8u, 2u}) {
        SCOPED_TRACE(type);
        std::string path = dir.path(type == 8 ? "src.png" : "src.jpg");
        ImgReaderSource is = {nullptr, nullptr, nullptr, 0, img, 0};
        ImgWriterTarget it = {nullptr, path.c_str(), nullptr, 0, type};
        ImgReader *ir = ImgReader_Create(&is, pool.p);
        ImgWriter *iw = ImgWriter_Create(&it, pool.p, W, H, 24, 90, nullptr);
        ASSERT_TRUE(ir && iw);
        ASSERT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, ir, iw, nullptr, nullptr), 0);
        ImgReader_Destroy(ir);
        ASSERT_EQ(ImgWriter_Close(iw, nullptr), 0);
        const std::vector<uint8_t> want = readAll(pool.p, path, H, stride);
        // PNG loses nothing and must equal the original rows. The JPEG is compared just with its
        // own top-down read, as its pixels differ from the original.
        if (type == 8) {
            ASSERT_TRUE(want == rows);
        }

        ImgReaderSource fs = {nullptr, path.c_str(), nullptr, 0, nullptr, 0};
        ImgReader *r = ImgReader_Create(&fs, pool.p);
        ASSERT_TRUE(r);
        // Pairs of first row and count for one reader. {2, 2} goes back after 5-7, {40, 13} skips
        // down to the end, {0, 1} starts again, {1, 52} follows on directly, and {52, 1} goes back
        // by a single row.
        const int reads[][2] = {{5, 3}, {2, 2}, {40, 13}, {0, 1}, {1, 52}, {52, 1}};
        for (const auto &rd : reads) {
            std::vector<uint8_t> got(stride * rd[1]);
            ASSERT_EQ(ImgReader_ReadRows(r, got.data(), W, rd[0], rd[1]), 0) << rd[0];
            EXPECT_TRUE(memcmp(got.data(), want.data() + stride * rd[0], got.size()) == 0) << rd[0];
        }

        std::string out = dir.path("flipped.png");
        ImgWriterTarget ft = {nullptr, out.c_str(), nullptr, 0, 8};
        ImgWriter *w = ImgWriter_Create(&ft, pool.p, W, H, 24, 90, nullptr);
        ASSERT_TRUE(w);
        Flip f;
        f.height = H;
        f.stride = W * 3;
        // The reader comes from the reads above and stands past the last row, so even the first
        // window, 37-53, makes it start again.
        ASSERT_EQ(ImgBand_CopyWindowed(pool.p, &f, flipWindow, flipProduce, flipEnd, nullptr, r, w, nullptr, nullptr), 0);
        ImgReader_Destroy(r);
        ASSERT_EQ(ImgWriter_Close(w, nullptr), 0);
        const std::vector<uint8_t> back = readAll(pool.p, out, H, stride);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            wrong += memcmp(back.data() + stride * y, want.data() + stride * (H - 1 - y), (size_t)W * 3) != 0;
        EXPECT_EQ(wrong, 0);
    }
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
}


// The codec dispatch reaches each type's table: sizes from the stream (rewound first), the
// decoder's header and rows; GIF has no bitmap header and JPEG no palette (0x4200A), an empty slot
// or no table is 0x4200A too, and a damaged file answers an engine code with no decoder left.
TEST(ImgCodecCall, EveryTypeThroughItsTable)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    const int W = 21, H = 19;
    Picture pic = makePicture(W, H, 3, 23);
    std::string ppm = dir.path("p.ppm");
    writePnm(ppm, pic);
    ImgLibrary *lib = nullptr;
    ASSERT_EQ(ImgEngine_CreateCodecLibrary(&lib), 0);
    const struct {
        const char *name, *format;
        int type;
        // -1 means that the palette call is not made for this type.
        int header, palette;    // expected results of the header and palette calls
    } cases[] = {
        {"b.bmp", "bmp3:", IMG_TYPE_BMP, 0, -1},
        {"j.jpg", "jpg:", IMG_TYPE_JPEG, 0, 0x4200A},
        {"g.gif", "gif:", IMG_TYPE_GIF, 0x4200A, 0},
        {"p.png", "png8:", IMG_TYPE_PNG, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path(c.name);
        ASSERT_EQ(sh(std::string("convert ") + ppm + " " + c.format + path), 0);
        const ImgCodec *codec = ImgLib_FindCodec(lib, c.type);
        ASSERT_TRUE(codec);
        ImgStream *in = ImgStream_Open(path.c_str(), 1);
        ASSERT_TRUE(in);
        // The stream is left at byte 7 on purpose; sizes can be right only if the call goes back
        // to the start itself.
        ImgStream_Seek(in, 7, 0);
        int w = 0, h = 0, bits = 0;
        EXPECT_EQ(ImgCodecCall_GetStreamInfo(codec, in, &w, &h, &bits), 0);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        // The size query may leave the stream anywhere, so the decoder is given it from the start.
        ImgStream_Seek(in, 0, 0);
        void *dec = nullptr;
        ASSERT_EQ(ImgCodecCall_OpenDecoder(codec, in, &dec), 0);
        ASSERT_TRUE(dec);
        ImgBitmapHeader header;
        memset(&header, 0, sizeof header);
        EXPECT_EQ(ImgCodecCall_GetBitmapHeader(codec, dec, &header), c.header);
        if (!c.header) {
            EXPECT_EQ(header.width, W);
        }
        // 1024 bytes hold 256 entries of 4 bytes. The size is passed by address, so the call can
        // read the room available there.
        std::vector<uint8_t> palette(1024);
        int size = (int)palette.size();
        if (c.palette >= 0) {
            EXPECT_EQ(ImgCodecCall_ReadPalette(codec, dec, palette.data(), &size), c.palette);
        }
        // Sized for 32 bits a pixel, so that the rows fit whatever depth the decoder of a type
        // gives.
        std::vector<uint8_t> rows(ImgCodec_Stride(W, 32) * H);
        int first = -1, done = 0;
        if (c.type != IMG_TYPE_GIF) {  // a GIF's rows need a frame chosen first
            EXPECT_EQ(ImgCodecCall_DecodeRows(codec, dec, rows.data(), H, &first, &done), 0);
        }
        // The decoder was opened on the stream, so it is closed first.
        EXPECT_EQ(ImgCodecCall_CloseDecoder(codec, dec), 0);
        ImgStream_Close(in);
        // the reader decodes through the same calls
        Pool pool;
        ImgReaderSource fs = {nullptr, path.c_str(), nullptr, 0, nullptr, 0};
        ImgReader *r = ImgReader_Create(&fs, pool.p);
        ASSERT_TRUE(r);
        ASSERT_EQ(ImgReader_GetInfo(r, &w, &h, &bits), 0);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        // The reader gives rows for the GIF as well, although the test chooses no frame.
        EXPECT_EQ(ImgReader_ReadRows(r, rows.data(), W, 0, H), 0);
        ImgReader_Destroy(r);
    }
    // no table, or a table without the slot
    ImgCodec empty;
    // A zeroed table has a type but no functions, and must be answered just like a null table.
    memset(&empty, 0, sizeof empty);
    empty.typeId = IMG_TYPE_PNG;
    int w = 0, h = 0, bits = 0, size = 0, first = 0, done = 0, pair[2] = {8, 8};
    void *dec = nullptr;
    // Its address stands in for a decoder and for buffers, so those pointers are not null and the
    // refusal is owed to the table.
    uint8_t byte = 0;
    ImgBitmapHeader header;
    for (const ImgCodec *codec : {(const ImgCodec *)nullptr, (const ImgCodec *)&empty}) {
        EXPECT_EQ(ImgCodecCall_OpenDecoder(codec, nullptr, &dec), 0x4200A);
        EXPECT_EQ(ImgCodecCall_CloseDecoder(codec, &byte), 0x4200A);
        EXPECT_EQ(ImgCodecCall_SetOutputSize(codec, &byte, nullptr, pair, 1), 0x4200A);
        EXPECT_EQ(ImgCodecCall_DecodeRows(codec, &byte, &byte, 1, &first, &done), 0x4200A);
        EXPECT_EQ(ImgCodecCall_GetBitmapHeader(codec, &byte, &header), 0x4200A);
        EXPECT_EQ(ImgCodecCall_GetStreamInfo(codec, nullptr, &w, &h, &bits), 0x4200A);
        EXPECT_EQ(ImgCodecCall_ReadPalette(codec, &byte, &byte, &size), 0x4200A);
    }
    // a damaged PNG: an engine code, no decoder
    std::string bad = dir.path("bad.png");
    // The data ends one byte after the chunk's name, so the header cannot be read in full.
    writeFile(bad, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0x7F});
    ImgStream *in = ImgStream_Open(bad.c_str(), 1);
    ASSERT_TRUE(in);
    // Set to something other than null beforehand, so that the null checked below must have been
    // written by the failed call.
    dec = &byte;
    const ImgResult rc = ImgCodecCall_OpenDecoder(ImgLib_FindCodec(lib, IMG_TYPE_PNG), in, &dec);
    EXPECT_NE(rc, 0);
    // The mask drops the lowest three hex digits: 0x42003 and 0x4200A both become 0x42000, so any
    // code of the engine's range passes.
    EXPECT_EQ(rc & 0xFFF000, 0x42000) << std::hex << rc;
    EXPECT_EQ(dec, nullptr);
    ImgStream_Close(in);
    ImgLib_Destroy(lib);
}

} // namespace

namespace {

// Every file type copied from a file reader into a PNG is the picture PIL decodes: the palette
// indexes a GIF's or a palette PNG's decoder gives are coloured through the file's palette (a grey
// ramp made them grey).
TEST(ImgPicture, BandCopyFromEveryFileType)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Pool pool;
    PeerDir dir;
    const int W = 37, H = 29;
    Picture pic = makePicture(W, H, 3, 24);
    std::string ppm = dir.path("s.ppm");
    writePnm(ppm, pic);
    // The limit of 99 holds for the GIF and the palette PNG too, because the comparison is with
    // the converted file and not with the picture it was made from. The JPEG is decoded by two
    // different programs, so small differences are allowed.
    struct { const char *name, *format; double minPsnr; } cases[] = {
        {"s.gif", "gif:", 99},  {"s.png", "png24:", 99}, {"s8.png", "png8:", 99},
        {"s.bmp", "bmp3:", 99}, {"s.jpg", "jpg:", 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path(c.name), out = dir.path(std::string(c.name) + ".png");
        ASSERT_EQ(sh("convert " + ppm + " " + c.format + path), 0);
        Picture want;
        // PIL's reading of the source file is the reference, which keeps the loss of the
        // conversion out of the result.
        ASSERT_TRUE(pilDecode(path, want));
        ImgReaderSource src = {nullptr, path.c_str(), nullptr, 0, nullptr, 0};
        ImgWriterTarget dst = {nullptr, out.c_str(), nullptr, 0, 8};
        ImgReader *r = ImgReader_Create(&src, pool.p);
        ImgWriter *w = ImgWriter_Create(&dst, pool.p, W, H, 24, 90, nullptr);
        ASSERT_TRUE(r && w);
        EXPECT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r, w, nullptr, nullptr), 0);
        ImgReader_Destroy(r);
        EXPECT_EQ(ImgWriter_Close(w, nullptr), 0);
        Picture back;
        ASSERT_TRUE(pilDecode(out, back));
        ASSERT_EQ(back.width, W);
        ASSERT_EQ(back.height, H);
        EXPECT_GE(psnr(back, want), c.minPsnr);
        // a writer of another size is refused before anything is read
        ImgReader *r2 = ImgReader_Create(&src, pool.p);
        ImgWriterTarget dst2 = {nullptr, dir.path("other.png").c_str(), nullptr, 0, 8};
        std::string other = dir.path("other.png");
        // The target holds a bare pointer, so the path comes from a string that lives until the
        // writer is closed.
        dst2.path = other.c_str();
        // One column wider than the source. The writer itself is made without complaint; the sizes
        // are compared by the copy, which answers 0x42003.
        ImgWriter *w2 = ImgWriter_Create(&dst2, pool.p, W + 1, H, 24, 90, nullptr);
        ASSERT_TRUE(r2 && w2);
        EXPECT_EQ(ImgBand_Copy(pool.p, nullptr, nullptr, nullptr, nullptr, nullptr, r2, w2, nullptr, nullptr),
                  0x42003);
        ImgReader_Destroy(r2);
        ImgWriter_Close(w2, nullptr);
    }
}

} // namespace
