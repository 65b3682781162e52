// The panorama session on the test host: frames shown centred with the last capture's overlap
// averaged in, the state it reports, its refusals, and whole sweeps whose finished file (PIL) is
// the aborted sweep's file cropped and, for a horizontal sweep, turned anticlockwise (PIL's own
// crop and transpose).
#include <gtest/gtest.h>

#include "peerskip.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "codecpeer.h"
#include "imgsave.h"
#include "testhost.h"

namespace {

const uint32_t kBgr = 2;   // 24-bit B, G, R

struct PanoFixture {
    TestEngine engine;
    ImgSession *s = nullptr;
    const ImgPanoOps *ops = nullptr;
    explicit PanoFixture(TestHost &host)
    {
        ImgFw_CreateComponent(engine.ctx, (uint32_t)IMG_CLASS_PANORAMA, (void **)&s);
        if (!s)
            return;
        ImgOpenParams p = {1, nullptr, 16, 16, 0};
        if (s->ops->open(s, &p) != 0 || s->ops->setDisplay(s, &host.desc) != 0) {
            s->ops->close(s);
            s = nullptr;
            return;
        }
        s->ops->setAutoRefresh(s, 1);
        ops = (const ImgPanoOps *)s->ops;
    }
    ~PanoFixture()
    {
        if (s)
            s->ops->close(s);
    }
};

// Frame rows bottom-up at 4-byte padding, cut from a picture (top row first, R, G, B).
std::vector<uint8_t> frameOf(const Picture &scene, int x0, int y0, int w, int h)
{
    int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> f((size_t)stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f[(size_t)(h - 1 - y) * stride + x * 3 + c] = scene.at(x0 + x, y0 + y, 2 - c);
    return f;
}

// The frame's picture pixel (x, y) from the top as it reaches a 5-6-5 screen.
void expectShown(const TestHost &host, int left, int top, const std::vector<uint8_t> &frame, int w, int h, int x, int y)
{
    int stride = (w * 3 + 3) & ~3;
    const uint8_t *p = &frame[(size_t)(h - 1 - y) * stride + x * 3];
    int r, g, b;
    rgb565(host.screen[(size_t)(host.height - 1 - (top + y)) * host.width + left + x], &r, &g, &b);
    EXPECT_NEAR(r, p[2], 8) << x << "," << y;
    EXPECT_NEAR(g, p[1], 4) << x << "," << y;
    EXPECT_NEAR(b, p[0], 8) << x << "," << y;
}

TEST(PanoramaSession, StateRefusalsAndPreview)
{
    TestHost host(240, 320);
    PanoFixture f(host);
    ASSERT_TRUE(f.s);
    uint32_t id = 0;
    f.s->ops->getClassId(f.s, &id);
    EXPECT_EQ(id, 0x9084030Bu);
    PeerDir dir;
    std::string out = dir.path("p.jpg");
    std::vector<uint8_t> frame(4, 0);
    // nothing set yet: no frame buffer, no stitch
    EXPECT_EQ(f.ops->showFrame(f.s, frame.data()), 0x42003);
    EXPECT_EQ(f.ops->showFrame(f.s, nullptr), 0x42003);
    EXPECT_EQ(f.ops->start(f.s, 1, 160, 120, 90, 0, 0, out.c_str()), 0x42003);
    EXPECT_EQ(f.ops->addFrame(f.s, frame.data()), 0x42003);
    EXPECT_EQ(f.ops->finish(f.s, nullptr, nullptr), 0x42003);
    EXPECT_EQ(f.ops->abort(f.s), 0x42003);
    EXPECT_EQ(f.s->ops->undo(f.s), 0x4200A);
    EXPECT_EQ(f.s->ops->control(f.s, 1, nullptr), 0);
    // mode 4 takes 3-byte pixels only
    EXPECT_EQ(f.ops->setFrameFormat(f.s, 160, 120, 5, 4), 0x42003);

    ASSERT_EQ(f.ops->setFrameFormat(f.s, 160, 120, kBgr, 4), 0);
    ImgPanoInfo info;
    ASSERT_EQ(f.s->ops->getInfo(f.s, &info), 0);
    EXPECT_EQ(info.frameWidth, 160);
    EXPECT_EQ(info.frameHeight, 120);
    EXPECT_EQ(info.format, kBgr);
    EXPECT_EQ(info.mode, 4);
    EXPECT_EQ(info.hostValue, 1);
    EXPECT_EQ(info.direction, 0);
    EXPECT_EQ(info.framesAdded, 0);
    EXPECT_EQ(info.output, nullptr);
    EXPECT_EQ(f.s->ops->getInfo(f.s, nullptr), 0x42003);
    ASSERT_EQ(f.ops->setHostValue(f.s, 7), 0);
    std::string tooLong(300, 'a');
    EXPECT_EQ(f.ops->start(f.s, 0, 160, 120, 90, 3, 4, tooLong.c_str()), 0x42003);
    EXPECT_EQ(f.ops->start(f.s, 0, 0, 120, 90, 3, 4, out.c_str()), 0x42003);

    // before any capture the frame is shown as it is, centred
    Picture scene = makePicture(400, 200, 3, 12);
    std::vector<uint8_t> first = frameOf(scene, 0, 0, 160, 120), second = frameOf(scene, 100, 0, 160, 120);
    ASSERT_EQ(f.ops->start(f.s, 0, 160, 120, 90, 3, 4, out.c_str()), 0);
    ASSERT_EQ(f.ops->showFrame(f.s, first.data()), 0);
    const int left = (240 - 160) / 2, top = (320 - 120) / 2;
    for (int y : {0, 37, 119})
        for (int x : {0, 20, 80, 159})
            expectShown(host, left, top, first, 160, 120, x, y);
    ASSERT_EQ(f.ops->addFrame(f.s, first.data()), 0);
    ASSERT_EQ(f.s->ops->getInfo(f.s, &info), 0);
    EXPECT_EQ(info.framesAdded, 1);
    EXPECT_EQ(info.hostValue, 7);
    EXPECT_EQ(info.hostA, 3);
    EXPECT_EQ(info.hostB, 4);
    EXPECT_EQ(info.stitchWidth, 160);
    EXPECT_STREQ(info.output, out.c_str());

    // after it, the left third of the next frame is averaged with the right third of the first
    ASSERT_EQ(f.ops->showFrame(f.s, second.data()), 0);
    std::vector<uint8_t> blended = second;
    int stride = 160 * 3;
    for (int y = 0; y < 120; ++y)
        for (int i = 0; i < 53 * 3; ++i)
            blended[(size_t)y * stride + i] = (uint8_t)((second[(size_t)y * stride + i] +
                                                         first[(size_t)y * stride + (160 - 53) * 3 + i]) >> 1);
    for (int y : {0, 60, 119})
        for (int x : {0, 30, 52, 53, 100, 159})
            expectShown(host, left, top, blended, 160, 120, x, y);
    host.save("panorama_preview");

    // a new format ends the stitch; the file stays as far as it was written
    ASSERT_EQ(f.ops->setFrameFormat(f.s, 300, 400, kBgr, 4), 0);
    EXPECT_EQ(f.ops->finish(f.s, nullptr, nullptr), 0x42003);
    EXPECT_EQ(f.ops->addFrame(f.s, first.data()), 0x42007); // a stitch state, no stitcher
    ASSERT_EQ(f.s->ops->getInfo(f.s, &info), 0);
    EXPECT_EQ(info.framesAdded, 0);
    EXPECT_EQ(info.hostA, 0);
    // larger than the display: the rectangle starts left of and above the screen; shown clipped
    std::vector<uint8_t> big = frameOf(makePicture(300, 400, 3, 5), 0, 0, 300, 400);
    ASSERT_EQ(f.ops->showFrame(f.s, big.data()), 0);
    expectShown(host, -30, -40, big, 300, 400, 30, 40);
    expectShown(host, -30, -40, big, 300, 400, 269, 359);
    // outside mode 4 frames are only shown
    ASSERT_EQ(f.ops->setFrameFormat(f.s, 160, 120, 5, 0), 0);
    EXPECT_EQ(f.ops->start(f.s, 0, 160, 120, 90, 0, 0, out.c_str()), 0x42003);
}

struct Sweep {
    int direction;
    int frameW, frameH;
    int stepX, stepY;
    int frames;
};

// Runs the sweep, ending it by Finish (or Abort); the progress values reported.
std::vector<int> runSweep(TestHost &host, const Picture &scene, const Sweep &w, const std::string &path, bool finish)
{
    PanoFixture f(host);
    std::vector<int> seen;
    EXPECT_TRUE(f.s);
    if (!f.s)
        return seen;
    EXPECT_EQ(f.ops->setFrameFormat(f.s, w.frameW, w.frameH, kBgr, 4), 0);
    EXPECT_EQ(f.ops->start(f.s, w.direction, w.frameW, w.frameH, 90, 0, 0, path.c_str()), 0);
    for (int k = 0; k < w.frames; ++k) {
        std::vector<uint8_t> frame = frameOf(scene, 20 + w.stepX * k, 20 + w.stepY * (w.frames - 1 - k), w.frameW, w.frameH);
        EXPECT_EQ(f.ops->showFrame(f.s, frame.data()), 0);
        EXPECT_EQ(f.ops->addFrame(f.s, frame.data()), 0) << k;
    }
    auto progress = [](int percent, int, void *user) {
        ((std::vector<int> *)user)->push_back(percent);
        return 0;
    };
    if (finish)
        EXPECT_EQ(f.ops->finish(f.s, progress, &seen), 0);
    else
        EXPECT_EQ(f.ops->abort(f.s), 0);
    EXPECT_EQ(f.ops->finish(f.s, progress, &seen), 0x42003); // the stitcher is gone
    return seen;
}

TEST(PanoramaSession, FinishedSweepsAreTheStitchCroppedAndTurned)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    TestHost host(240, 320);
    // vertical: frames 161 rows apart going up the scene; horizontal: 203 columns apart going right
    const Sweep sweeps[] = {{1, 320, 240, 0, 161, 3}, {0, 320, 240, 203, 0, 3}};
    for (const Sweep &w : sweeps) {
        SCOPED_TRACE(w.direction);
        Picture scene = makePicture(20 + 320 + w.stepX * 2 + 20, 20 + 240 + w.stepY * 2 + 20, 3, 40 + w.direction);
        std::string raw = dir.path("raw.jpg"), done = dir.path("done.jpg");
        runSweep(host, scene, w, raw, false);
        std::vector<int> progress = runSweep(host, scene, w, done, true);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        for (size_t i = 1; i < progress.size(); ++i)
            EXPECT_GE(progress[i], progress[i - 1]);
        if (!w.direction) {
            EXPECT_NE(std::find(progress.begin(), progress.end(), 50), progress.end());
            EXPECT_NE(std::find(progress.begin(), progress.end(), 51), progress.end());
        }
        Picture whole, finished;
        ASSERT_TRUE(pilDecode(raw, whole));
        ASSERT_TRUE(pilDecode(done, finished));
        // the stitch is as wide as a frame row (vertical) or a frame column (horizontal)
        EXPECT_EQ(whole.width, w.direction ? 320 : 240);
        EXPECT_GE(whole.height, 2 * (w.direction ? 161 : 203));
        // a horizontal sweep is stitched on its side and comes out turned anticlockwise
        std::string turned = dir.path("turned.png");
        ASSERT_EQ(sh("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + raw + "')" +
                     (w.direction ? "" : ".transpose(Image.ROTATE_90)") + ".save('" + turned + "')\""), 0);
        Picture ref;
        ASSERT_TRUE(pilDecode(turned, ref));
        ASSERT_LE(finished.width, ref.width);
        ASSERT_LE(finished.height, ref.height);
        EXPECT_GE(finished.width, ref.width - 64);
        EXPECT_GE(finished.height, ref.height - 64);
        EXPECT_LT(finished.width * finished.height, ref.width * ref.height); // something was cropped
        // the crop lies on the block grid: find where, and the pixels are the stitch's own
        double best = 0;
        for (int y = 0; y + finished.height <= ref.height; y += 8)
            for (int x = 0; x + finished.width <= ref.width; x += 8)
                best = std::max(best, psnr(finished, crop(ref, x, y, finished.width, finished.height)));
        EXPECT_GT(best, 40.0);
    }
}

// Finish answers a failure whenever the file is not the cropped (and turned) panorama: a sweep
// that broke off after its first frame, and a crop the user cancelled, which leaves the stitch as
// it was written.
TEST(PanoramaSession, FinishFailsWhenTheFileIsNotThePanorama)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    TestHost host(240, 320);
    {
        // frames of 64 x 48 leave an overlap too shallow to match: the second frame is refused
        PanoFixture f(host);
        ASSERT_TRUE(f.s);
        std::string out = dir.path("broken.jpg");
        Picture scene = makePicture(64, 120, 3, 9);
        ASSERT_EQ(f.ops->setFrameFormat(f.s, 64, 48, kBgr, 4), 0);
        ASSERT_EQ(f.ops->start(f.s, 1, 64, 48, 90, 0, 0, out.c_str()), 0);
        std::vector<uint8_t> a = frameOf(scene, 0, 60, 64, 48), b = frameOf(scene, 0, 30, 64, 48);
        ASSERT_EQ(f.ops->addFrame(f.s, a.data()), 0);
        EXPECT_NE(f.ops->addFrame(f.s, b.data()), 0);
        EXPECT_NE(f.ops->finish(f.s, nullptr, nullptr), 0);
    }
    {
        PanoFixture f(host);
        ASSERT_TRUE(f.s);
        std::string out = dir.path("cancelled.jpg");
        Picture scene = makePicture(360, 440, 3, 41);
        ASSERT_EQ(f.ops->setFrameFormat(f.s, 320, 240, kBgr, 4), 0);
        ASSERT_EQ(f.ops->start(f.s, 1, 320, 240, 90, 0, 0, out.c_str()), 0);
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> frame = frameOf(scene, 20, 20 + 161 * (1 - k), 320, 240);
            ASSERT_EQ(f.ops->addFrame(f.s, frame.data()), 0) << k;
        }
        auto cancel = [](int, int, void *) { return 1; };
        EXPECT_EQ(f.ops->finish(f.s, cancel, nullptr), 0x4200B);
        Picture stitched;
        ASSERT_TRUE(pilDecode(out, stitched)); // the stitch, whole
        EXPECT_EQ(stitched.width, 320);
    }
}

// The cropped panorama replaces the stitch only once it is whole: a disk that fills up while it is
// written keeps the stitch and leaves no temporary file, a failing rename keeps the stitch and the
// complete temporary file, and a finish that succeeds leaves nothing beside the panorama.
int failingRename(const char *, const char *)
{
    errno = EXDEV;
    return -1;
}

TEST(PanoramaSession, FinishReplacesTheStitchOnlyWhenTheCropIsWhole)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    TestHost host(240, 320);
    Picture scene = makePicture(360, 440, 3, 41);
    const std::string out = dir.path("pano.jpg"), tmp = out + ".tmp";
    enum { DiskFull, RenameFails, Whole };
    for (int c : {DiskFull, RenameFails, Whole}) {
        SCOPED_TRACE(c);
        PanoFixture f(host);
        ASSERT_TRUE(f.s);
        ASSERT_EQ(f.ops->setFrameFormat(f.s, 320, 240, kBgr, 4), 0);
        ASSERT_EQ(f.ops->start(f.s, 1, 320, 240, 90, 0, 0, out.c_str()), 0);
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> frame = frameOf(scene, 20, 20 + 161 * (1 - k), 320, 240);
            ASSERT_EQ(f.ops->addFrame(f.s, frame.data()), 0) << k;
        }
        // The stitch is written and closed before the crop reports progress: the first report
        // keeps its bytes and, for the full disk, lowers the file size limit below them.
        struct Watch {
            std::string path;
            std::vector<uint8_t> stitch;
            bool diskFull;
        } watch{out, {}, c == DiskFull};
        auto keep = [](int, int, void *user) {
            Watch *w = (Watch *)user;
            if (w->stitch.empty()) {
                w->stitch = readFile(w->path);
                if (w->diskFull) {
                    struct rlimit small;
                    getrlimit(RLIMIT_FSIZE, &small);
                    small.rlim_cur = 2000;
                    setrlimit(RLIMIT_FSIZE, &small);
                }
            }
            return 0;
        };
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, SIG_IGN);
        if (c == RenameFails)
            ImgSave_SetRename(failingRename);
        ImgResult rc = f.ops->finish(f.s, keep, &watch);
        ImgSave_SetRename(nullptr);
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_GT(watch.stitch.size(), 2000u);
        Picture now, stitched;
        ASSERT_TRUE(pilDecode(out, now));
        writeFile(dir.path("stitch.jpg"), watch.stitch);
        ASSERT_TRUE(pilDecode(dir.path("stitch.jpg"), stitched));
        if (c == Whole) {
            EXPECT_EQ(rc, 0);
            EXPECT_LT(now.width * now.height, stitched.width * stitched.height) << "cropped";
            EXPECT_FALSE(ImgFile_Exists(tmp.c_str()));
            continue;
        }
        EXPECT_EQ(rc, c == DiskFull ? 0x4203C : 0x42043);
        EXPECT_EQ(readFile(out), watch.stitch) << "the stitch as it was written";
        EXPECT_EQ(now.width, 320);
        if (c == DiskFull) {
            EXPECT_FALSE(ImgFile_Exists(tmp.c_str()));
        } else {
            Picture cropped;
            EXPECT_TRUE(pilDecode(tmp, cropped));
            EXPECT_LT(cropped.width * cropped.height, stitched.width * stitched.height);
            unlink(tmp.c_str());
        }
        unlink(out.c_str());
    }
}

// A full disk under the stitch fails the sweep with the write code and nothing is cropped: a
// textured sweep fills the encoder's buffer, so a frame's rows are refused while it is added and
// the frames after it are refused too; a flat frame fits the buffer, so only the encoder's close
// fails. /dev/full takes the file open and refuses every byte written.
TEST(PanoramaSession, AFullDiskFailsTheSweepWithTheWriteCode)
{
    TestHost host(240, 320);
    {
        PanoFixture f(host);
        ASSERT_TRUE(f.s);
        Picture scene = makePicture(360, 440, 3, 41);
        ASSERT_EQ(f.ops->setFrameFormat(f.s, 320, 240, kBgr, 4), 0);
        ASSERT_EQ(f.ops->start(f.s, 1, 320, 240, 90, 0, 0, "/dev/full"), 0);
        std::vector<ImgResult> added;
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> frame = frameOf(scene, 20, 20 + 161 * (1 - k), 320, 240);
            added.push_back(f.ops->addFrame(f.s, frame.data()));
        }
        EXPECT_EQ(added[0], 0x4203C) << "the first frame's rows overflow the encoder's buffer";
        EXPECT_EQ(added[1], 0x4203C) << "the sweep ended at the refused row";
        ImgPanoInfo info;
        ASSERT_EQ(f.s->ops->getInfo(f.s, &info), 0);
        EXPECT_EQ(info.framesAdded, 0);
        EXPECT_EQ(f.ops->finish(f.s, nullptr, nullptr), 0x4203C);
    }
    {
        PanoFixture f(host);
        ASSERT_TRUE(f.s);
        ASSERT_EQ(f.ops->setFrameFormat(f.s, 320, 240, kBgr, 4), 0);
        ASSERT_EQ(f.ops->start(f.s, 1, 320, 240, 90, 0, 0, "/dev/full"), 0);
        std::vector<uint8_t> flat(960 * 240, 128);
        ASSERT_EQ(f.ops->addFrame(f.s, flat.data()), 0);
        EXPECT_EQ(f.ops->finish(f.s, nullptr, nullptr), 0x4203C);
    }
}

} // namespace
