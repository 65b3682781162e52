// The step-by-step JPEG transform job: every code's lossless result decodes (djpeg) to the same
// pixels as jpegtran -perfect doing the same, crops snapped to the MCU grid, the refusals of the
// grid, and the pixel path handing each MCU to the caller before it is turned and encoded.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <cmath>
#include <string>

#include "imgjpegtransform.h"
#include "jpegpeer.h"

namespace {

struct Pool {
    ImgPool *p = nullptr;
    Pool() { ImgPool_Create(nullptr, 64 << 20, 0, &p); }
    ~Pool()
    {
        EXPECT_EQ(p->inUse, 0);
        ImgPool_Destroy(p);
    }
};

struct Result {
    ImgResult begin = -1, steps = -1, end = -1;
    int count = 0;
    ImgRect rect = {0, 0, 0, 0};
    std::vector<uint8_t> bytes;
};

// Runs the whole job over the JPEG bytes.
Result run(const std::vector<uint8_t> &jpeg, const ImgRect *rect, int mirror, int angle, int mode, int snap,
           ImgJpegRegionPixelFn fn = nullptr, void *user = nullptr)
{
    Pool pool;
    Result r;
    std::vector<uint8_t> copy = jpeg;
    ImgStream *in = ImgStream_OpenMemory(copy.data(), (int32_t)copy.size());
    ImgStream *out = ImgStream_OpenMemory(nullptr, 32768);
    ImgJpegTransformJob *job = nullptr;
    if (rect)
        r.rect = *rect;
    r.begin = ImgJpegTransform_Begin(in, out, pool.p, rect ? &r.rect : nullptr, mirror, angle, mode, snap, &job,
                                     &r.count);
    if (r.begin == 0) {
        r.steps = 0;
        for (int i = 0; i < r.count && !r.steps; ++i)
            r.steps = ImgJpegTransform_Step(job, fn, user);
        if (!r.steps) {
            EXPECT_EQ(ImgJpegTransform_Step(job, fn, user), 0x42009);   // nothing left
        }
        r.end = ImgJpegTransform_End(job);
        r.bytes = streamBytes(out);
    }
    ImgStream_Close(out);
    ImgStream_Close(in);
    return r;
}

const char *jpegtranOp(int code)
{
    static const char *ops[8] = {"",           "-flip horizontal", "-flip vertical", "-rotate 90",
                                 "-rotate 180", "-rotate 270",      "-transpose",     "-transverse"};
    return ops[code];
}

std::vector<uint8_t> jpegtran(const PeerDir &dir, const std::vector<uint8_t> &in, const std::string &options)
{
    writeFile(dir.path("tin.jpg"), in);
    if (runPeer("jpegtran " + options + " -outfile " + dir.path("tout.jpg") + " " + dir.path("tin.jpg")) != 0)
        return {};
    return readFile(dir.path("tout.jpg"));
}

class JpegTransformJob : public ::testing::Test {
protected:
    PeerDir dir;
    void SetUp() override
    {
        if (!peerToolsPresent())
            SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
    }
    // Both decoded by djpeg: identical pixels.
    void expectSamePixels(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &ref)
    {
        ASSERT_FALSE(ours.empty());
        ASSERT_FALSE(ref.empty());
        Picture a, b;
        ASSERT_TRUE(djpeg(dir, ours, "", a));
        ASSERT_TRUE(djpeg(dir, ref, "", b));
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        EXPECT_EQ(maxDiff(a, b), 0);
    }
};

// Every mirror kind at every angle, on 4:4:4, 4:2:0 with restart markers and grey pictures.
TEST_F(JpegTransformJob, EveryOrientationEqualsJpegtranPerfect)
{
    const struct {
        const char *name, *options;
        int channels, mcu;
    } sources[] = {
        {"4:4:4", "-quality 85 -sample 1x1", 3, 8},
        {"4:2:0 with restarts", "-quality 75 -sample 2x2 -restart 2", 3, 16},
        {"grey", "-quality 90 -grayscale", 1, 8},
    };
    for (const auto &src : sources) {
        SCOPED_TRACE(src.name);
        const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(64, 48, src.channels, 31), src.options);
        ASSERT_FALSE(jpeg.empty());
        for (int mirror = 0; mirror < 4; ++mirror) {
            for (int angle = 0; angle < 360; angle += 90) {
                SCOPED_TRACE("mirror " + std::to_string(mirror) + " angle " + std::to_string(angle));
                const int code = ImgJpegTransform_FromMirrorAngle(mirror, angle);
                Result r = run(jpeg, nullptr, mirror, angle, 0, 0);
                ASSERT_EQ(r.begin, 0);
                EXPECT_EQ(r.steps, 0);
                EXPECT_EQ(r.end, 0);
                const bool turns = code == 3 || code == 5 || code == 6 || code == 7;
                EXPECT_EQ(r.count, (turns ? 48 * 64 : 64 * 48) / (src.mcu * src.mcu));
                expectSamePixels(r.bytes, jpegtran(dir, jpeg, std::string("-perfect ") + jpegtranOp(code)));
            }
        }
    }
}

// A crop snapped to the grid, then turned: jpegtran cropping and then turning gives the same; the
// grid's refusals.
TEST_F(JpegTransformJob, CropsSnapToTheGridAndTheGridRefuses)
{
    const std::vector<uint8_t> j444 = cjpeg(dir, makePicture(64, 48, 3, 32), "-quality 85 -sample 1x1");
    ImgRect rect = {3, 5, 40, 40};
    Result r = run(j444, &rect, 0, 90, 0, 1);
    ASSERT_EQ(r.begin, 0);
    EXPECT_EQ(r.rect.left, 0);
    EXPECT_EQ(r.rect.top, 0);
    EXPECT_EQ(r.rect.right, 40);
    EXPECT_EQ(r.rect.bottom, 40);
    expectSamePixels(r.bytes, jpegtran(dir, jpegtran(dir, j444, "-crop 40x40+0+0"), "-perfect -rotate 90"));
    EXPECT_EQ(run(j444, &rect, 0, 90, 0, 0).begin, 0x4200F);
    // a crop inside, mirrored: jpegtran crops the same MCUs
    ImgRect inner = {16, 8, 48, 40};
    r = run(j444, &inner, 2, 0, 0, 0);
    ASSERT_EQ(r.begin, 0);
    expectSamePixels(r.bytes, jpegtran(dir, jpegtran(dir, j444, "-crop 32x32+16+8"), "-perfect -flip horizontal"));
    // 100 x 60 at 4:2:0 turned a quarter: 6 x 3 whole MCUs become 3 x 6 (48 x 96)
    const std::vector<uint8_t> j420 = cjpeg(dir, makePicture(100, 60, 3, 33), "-quality 80 -sample 2x2");
    r = run(j420, nullptr, 0, 90, 0, 1);
    ASSERT_EQ(r.begin, 0);
    EXPECT_EQ(r.count, 18);
    expectSamePixels(r.bytes, jpegtran(dir, jpegtran(dir, j420, "-crop 96x48+0+0"), "-perfect -rotate 90"));
    EXPECT_EQ(run(j420, nullptr, 0, 90, 0, 0).begin, 0x4200F);
    // 4:2:2 has 16 x 8 MCUs: a quarter turn is refused, a half turn is not
    const std::vector<uint8_t> j422 = cjpeg(dir, makePicture(64, 48, 3, 34), "-quality 80 -sample 2x1");
    EXPECT_EQ(run(j422, nullptr, 0, 90, 0, 1).begin, 0x4200F);
    r = run(j422, nullptr, 0, 180, 0, 1);
    ASSERT_EQ(r.begin, 0);
    expectSamePixels(r.bytes, jpegtran(dir, j422, "-perfect -rotate 180"));
}

struct Seen {
    int calls = 0;
    long area = 0;
    int bits = 0;
};

// Inverts every pixel it is given.
ImgResult invert(uint8_t *pixels, const ImgRect *rect, int bits, int, int32_t stride, void *user)
{
    Seen *seen = (Seen *)user;
    ++seen->calls;
    seen->area += (long)(rect->right - rect->left) * (rect->bottom - rect->top);
    seen->bits = bits;
    const int w = (rect->right - rect->left) * bits / 8;
    for (int y = 0; y < rect->bottom - rect->top; ++y)
        for (int x = 0; x < w; ++x)
            pixels[(size_t)y * stride + x] ^= 0xFF;
    return IMGE_OK;
}

ImgResult refuse(uint8_t *, const ImgRect *, int, int, int32_t, void *) { return IMGE_CANCELLED; }

// The pixel path hands every source MCU over once before it is turned and encoded again; the
// counting mode writes nothing; a refusal of the callback ends the step.
TEST_F(JpegTransformJob, PixelPathHandsEachMcuOverThenTurnsIt)
{
    for (int channels : {3, 1}) {
        SCOPED_TRACE(channels);
        const Picture pic = makePicture(48, 32, channels, 35);
        const std::vector<uint8_t> jpeg =
            cjpeg(dir, pic, channels == 3 ? "-quality 95 -sample 2x2" : "-quality 95 -grayscale");
        Seen seen;
        Result r = run(jpeg, nullptr, 1, 270, 2, 0, invert, &seen);
        ASSERT_EQ(r.begin, 0);
        ASSERT_EQ(r.steps, 0);
        ASSERT_EQ(r.end, 0);
        EXPECT_EQ(seen.calls, r.count);
        EXPECT_EQ(seen.area, 48L * 32);
        EXPECT_EQ(seen.bits, channels == 3 ? 24 : 8);
        // the reference: jpegtran's turn, decoded and inverted
        Picture ours, ref;
        ASSERT_TRUE(djpeg(dir, r.bytes, "", ours));
        const int code = ImgJpegTransform_FromMirrorAngle(1, 270);
        ASSERT_TRUE(djpeg(dir, jpegtran(dir, jpeg, std::string("-perfect ") + jpegtranOp(code)), "", ref));
        ASSERT_EQ(ours.width, ref.width);
        ASSERT_EQ(ours.height, ref.height);
        for (uint8_t &v : ref.px)
            v ^= 0xFF;
        EXPECT_GT(psnr(ours, ref), 32.0);
    }
    const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(32, 32, 3, 36), "-quality 90");
    Result counted = run(jpeg, nullptr, 0, 0, 1, 0);
    ASSERT_EQ(counted.begin, 0);
    EXPECT_EQ(counted.end, 0);
    EXPECT_GT(counted.count, 0);
    Result refused = run(jpeg, nullptr, 0, 0, 2, 0, refuse, nullptr);
    ASSERT_EQ(refused.begin, 0);
    EXPECT_EQ(refused.steps, 0x4200B);
    EXPECT_EQ(refused.end, 0x42009);    // cut short: no finished file
}

TEST_F(JpegTransformJob, MissingAndDamagedInput)
{
    Pool pool;
    ImgJpegTransformJob *job = nullptr;
    int steps = 0;
    std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(32, 32, 3, 37), "-quality 90");
    ImgStream *out = ImgStream_OpenMemory(nullptr, 32768);
    EXPECT_EQ(ImgJpegTransform_Begin(nullptr, out, pool.p, nullptr, 0, 0, 0, 0, &job, &steps), 0x42008);
    EXPECT_EQ(ImgJpegTransform_End(nullptr), 0x42008);
    EXPECT_EQ(ImgJpegTransform_Step(nullptr, nullptr, nullptr), 0x42008);
    for (size_t cut : {(size_t)0, (size_t)2, (size_t)20, jpeg.size() / 3}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + cut);
        bytes.push_back(0);
        ImgStream *in = ImgStream_OpenMemory(bytes.data(), (int32_t)cut);
        ImgResult rc = ImgJpegTransform_Begin(in, out, pool.p, nullptr, 0, 90, 0, 0, &job, &steps);
        if (rc == 0) {
            // data that ends early is read as plain blocks, as other decoders do: the job either
            // fails or finishes a whole file (DamagedRefusedAndStoppedJobsEndCleanly decodes it)
            ImgResult s = 0;
            for (int i = 0; i < steps && !s; ++i)
                s = ImgJpegTransform_Step(job, nullptr, nullptr);
            ImgResult e = ImgJpegTransform_End(job);
            EXPECT_TRUE(s != 0 || e == 0);
        } else {
            EXPECT_TRUE(rc == 0x4203D || rc == 0x4203F || rc == 0x42040) << std::hex << rc;
            EXPECT_EQ(job, nullptr);
        }
        ImgStream_Close(in);
    }
    ImgStream_Close(out);
}


// Block shapes and sizes the first table leaves out: 4:4:0 (8 x 16 blocks) mirrors and half turns
// like jpegtran -perfect and refuses quarter turns; a picture 4097 wide keeps its 4096 whole
// columns, as jpegtran cutting them and then turning gives.
TEST_F(JpegTransformJob, TallBlocksAndAWidePictureEqualJpegtran)
{
    const std::vector<uint8_t> j440 = cjpeg(dir, makePicture(64, 48, 3, 44), "-quality 85 -sample 1x2");
    ASSERT_FALSE(j440.empty());
    for (int mirror = 0; mirror < 4; ++mirror) {
        for (int angle = 0; angle < 360; angle += 90) {
            SCOPED_TRACE("mirror " + std::to_string(mirror) + " angle " + std::to_string(angle));
            const int code = ImgJpegTransform_FromMirrorAngle(mirror, angle);
            Result r = run(j440, nullptr, mirror, angle, 0, 0);
            if (code == 3 || code == 5 || code == 6 || code == 7) {
                EXPECT_EQ(r.begin, 0x4200F);
                continue;
            }
            ASSERT_EQ(r.begin, 0);
            EXPECT_EQ(r.end, 0);
            EXPECT_EQ(r.count, 8 * 3);
            expectSamePixels(r.bytes, jpegtran(dir, j440, std::string("-perfect ") + jpegtranOp(code)));
        }
    }
    const std::vector<uint8_t> wide = cjpeg(dir, makePicture(4097, 16, 3, 45), "-quality 80 -sample 1x1");
    ASSERT_FALSE(wide.empty());
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Result r = run(wide, nullptr, 2, 90, mode, 1);
        ASSERT_EQ(r.begin, 0);
        EXPECT_EQ(r.steps, 0);
        EXPECT_EQ(r.end, 0);
        EXPECT_EQ(r.count, 512 * 2);
        const int code = ImgJpegTransform_FromMirrorAngle(2, 90);
        const std::vector<uint8_t> ref =
            jpegtran(dir, jpegtran(dir, wide, "-crop 4096x16+0+0"), std::string("-perfect ") + jpegtranOp(code));
        if (mode == 0) {
            expectSamePixels(r.bytes, ref);
        } else {
            Picture a, b;
            ASSERT_TRUE(djpeg(dir, r.bytes, "", a));
            ASSERT_TRUE(djpeg(dir, ref, "", b));
            ASSERT_EQ(a.width, 16);
            ASSERT_EQ(a.height, 4096);
            EXPECT_GT(psnr(a, b), 35.0);
        }
    }
}

struct FailAt {
    int left;
    int calls = 0;
};

// Hands over `left` MCUs, then refuses.
ImgResult refuseLater(uint8_t *, const ImgRect *, int, int, int32_t, void *user)
{
    FailAt *f = (FailAt *)user;
    ++f->calls;
    return f->left-- > 0 ? IMGE_OK : IMGE_CANCELLED;
}

// A picture whose coded data is cut or overwritten still gives, when the job reports success, a
// whole file of the reported size that another decoder reads (missing MCUs come out plain, as
// other decoders read them); pictures the own decoder does not take (4:1:1, four components as
// in CMYK, RGB, progressive) and pictures without one whole MCU are refused at the start; a
// caller refusing midway stops the job there. The pool checks that every path frees
// what it took.
TEST_F(JpegTransformJob, DamagedRefusedAndStoppedJobsEndCleanly)
{
    const std::vector<uint8_t> jpeg = cjpeg(dir, makePicture(64, 48, 3, 38), "-quality 90 -sample 2x2 -restart 1");
    ASSERT_FALSE(jpeg.empty());
    int finished = 0;
    for (int mode : {0, 2}) {
        for (int damage = 0; damage < 8; ++damage) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " damage " + std::to_string(damage));
            std::vector<uint8_t> bytes = jpeg;
            const size_t at = bytes.size() / 2 + (size_t)damage * 37;
            if (damage < 3)
                bytes.resize(bytes.size() / 2 + (size_t)damage * (bytes.size() / 5));   // cut short
            else
                for (size_t k = at; k < at + 24 && k + 2 < bytes.size(); ++k)
                    bytes[k] = (uint8_t)(damage * 53 + k * 7);                          // overwritten
            Result r = run(bytes, nullptr, 1, 90, mode, 0);
            if (r.begin != 0)
                continue;
            if (r.steps != 0 || r.end != 0)
                continue;   // an error is an answer too; never a half file reported as whole
            Picture out;
            ASSERT_TRUE(djpeg(dir, r.bytes, "", out));
            EXPECT_EQ(out.width, 48);
            EXPECT_EQ(out.height, 64);
            ++finished;
        }
    }
    EXPECT_GT(finished, 0);
    // four components (as CMYK has) written into a baseline frame header
    std::vector<uint8_t> cmyk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x14, 0x08, 0x00, 0x10, 0x00, 0x10, 0x04,
                                 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0x04, 0x11, 0x00,
                                 0xFF, 0xD9};
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int refused;
    } refusedCases[] = {
        {"4:1:1", cjpeg(dir, makePicture(64, 48, 3, 39), "-sample 4x1"), 0x4203D},
        {"RGB", cjpeg(dir, makePicture(64, 48, 3, 39), "-rgb"), 0x4203D},
        {"progressive", cjpeg(dir, makePicture(64, 48, 3, 39), "-progressive"), 0x4203D},
        {"four components", cmyk, 0x4203D},
        {"1 x 1", cjpeg(dir, makePicture(1, 1, 3, 39), "-sample 1x1"), 0x4200F},
        {"8 x 9 at 4:2:0", cjpeg(dir, makePicture(8, 9, 3, 39), "-sample 2x2"), 0x4200F},
    };
    for (const auto &c : refusedCases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        for (int mode : {0, 1, 2}) {
            Result r = run(c.bytes, nullptr, 0, 0, mode, 1);
            EXPECT_EQ(r.begin, c.refused) << std::hex << r.begin;
        }
    }
    // 8 x 9 with 8 x 8 blocks keeps its one whole row of blocks
    Result r = run(cjpeg(dir, makePicture(8, 9, 3, 39), "-sample 1x1"), nullptr, 0, 180, 0, 1);
    ASSERT_EQ(r.begin, 0);
    EXPECT_EQ(r.count, 1);
    // the caller refuses the sixth MCU: the job stops there, cut short
    FailAt f{5};
    r = run(jpeg, nullptr, 2, 270, 2, 0, refuseLater, &f);
    ASSERT_EQ(r.begin, 0);
    EXPECT_EQ(r.steps, 0x4200B);
    EXPECT_EQ(f.calls, 6);
    EXPECT_EQ(r.end, 0x42009);
}

} // namespace
