// The transform session: turns, mirrors and crops saved on the JPEG block grid against
// jpegtran -perfect (decoded by djpeg, identical pixels), re-encoded where the grid does not
// allow it, tone saved against the table's formula, and the file replacement's failure paths.
#include <gtest/gtest.h>

#include "peerskip.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "codecpeer.h"
#include "imgsave.h"
#include "imgtransfer.h"
#include "testhost.h"

namespace {

class TransformSession : public ::testing::Test {
protected:
    PeerDir dir;
    void SetUp() override
    {
        if (!peerToolsPresent()) {
            SUITE_SKIP_MISSING_PEER("libjpeg-turbo-progs");
        }
    }
    std::vector<uint8_t> jpegtran(const std::string &in, const std::string &options)
    {
        std::string out = dir.path("ref.jpg");
        if (runPeer("jpegtran " + options + " -outfile '" + out + "' '" + in + "'") != 0)
            return {};
        return readFile(out);
    }
    // The picture as a PNG of the name written by ImageMagick; its path, or empty on failure.
    std::string pngOf(const Picture &pic, const std::string &name)
    {
        const std::string ppm = dir.path(name + ".ppm"), png = dir.path(name + ".png");
        writePnm(ppm, pic);
        return sh("convert " + ppm + " " + png) == 0 ? png : std::string();
    }
    // Opens a transform session on the file with a host display.
    ImgSession *open(TestEngine &e, TestHost &host, const std::string &path)
    {
        ImgResult rc = 0;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_TRANSFORM, path.c_str(), &rc);
        EXPECT_TRUE(s) << std::hex << rc;
        if (s) {
            EXPECT_EQ(s->ops->setDisplay(s, &host.desc), 0);
        }
        return s;
    }
    ImgResult save(ImgSession *s, const std::string &path, ImgSession **next, int quality = 90)
    {
        return s->ops->saveAs(s, path.c_str(), &quality, (uint32_t)IMG_CLASS_VIEW, nullptr, nullptr, next);
    }
};

const ImgTransformOps *T(ImgSession *s)
{
    return (const ImgTransformOps *)s->ops;
}

TEST_F(TransformSession, LosslessEditsMatchJpegtranPerfect)
{
    struct Case {
        const char *cjpegOptions;
        int channels;
        std::vector<uint32_t> edits;   // 1..3 turns, 4 left-right, 5 top-bottom
        const char *peer;
    } cases[] = {
        {"-sample 2x2", 3, {1}, "-rotate 90"},
        {"-sample 2x2", 3, {2}, "-rotate 180"},
        {"-sample 2x2", 3, {3}, "-rotate 270"},
        {"-sample 2x1 -restart 1", 3, {4}, "-flip horizontal"},
        {"-sample 1x1", 3, {5}, "-flip vertical"},
        {"-grayscale", 1, {1, 4}, "-transpose"},
        {"-sample 2x2", 3, {4, 1}, "-transverse"},
    };
    Picture pic = makePicture(64, 48, 3, 11);
    for (const auto &c : cases) {
        std::string src = dir.path("src.jpg");
        writeFile(src, cjpeg(dir, pic, std::string("-quality 85 ") + c.cjpegOptions));
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        for (uint32_t edit : c.edits)
            ASSERT_EQ(edit <= 3 ? T(s)->rotate(s, edit) : T(s)->mirror(s, edit), 0) << c.peer;
        std::string out = dir.path("out.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0) << c.peer;
        ASSERT_TRUE(next);
        next->ops->close(next);
        Picture own, ref;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        ASSERT_TRUE(djpeg(dir, jpegtran(src, std::string("-perfect ") + c.peer), "", ref)) << c.peer;
        EXPECT_EQ(own.width, ref.width) << c.peer;
        EXPECT_EQ(own.height, ref.height) << c.peer;
        EXPECT_EQ(maxDiff(own, ref), 0) << c.peer << " " << c.cjpegOptions;
        EXPECT_FALSE(ImgFile_Exists((out + ".tmp").c_str()));
        std::vector<uint8_t> file = readFile(out);   // nothing after the end marker
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(file[file.size() - 2], 0xFF);
        EXPECT_EQ(file[file.size() - 1], 0xD9);
    }
}

// Turns and mirrors in any order: the session keeps them as one mirror-then-turn record, which
// the save turns into one block-grid code. The saved picture is what jpegtran gives doing the
// same steps one after the other, for every one of the eight orientations.
TEST_F(TransformSession, EveryOrderOfTurnsAndMirrorsSavesWhatWasShown)
{
    struct Case {
        std::vector<uint32_t> edits;   // 1..3 turns, 4 left-right, 5 top-bottom
    } cases[] = {
        {{1, 1, 1, 1}}, {{5, 1}}, {{1, 5}}, {{3, 4}}, {{4, 3}}, {{2, 5}}, {{5, 4}},
        {{4, 1, 5}},    {{5, 3, 4, 2}}, {{3, 5}}, {{2, 4, 1}},
    };
    static const char *ops[] = {"", "-rotate 90", "-rotate 180", "-rotate 270", "-flip horizontal",
                                "-flip vertical"};
    const std::string src = dir.path("src.jpg");
    writeFile(src, cjpeg(dir, makePicture(64, 48, 3, 12), "-quality 85 -sample 2x2"));
    for (const auto &c : cases) {
        std::string name;
        for (uint32_t edit : c.edits)
            name += std::to_string(edit);
        SCOPED_TRACE(name);
        // the reference: each step applied by jpegtran to the result of the one before
        std::string step = dir.path("step.jpg");
        writeFile(step, readFile(src));
        for (uint32_t edit : c.edits) {
            std::vector<uint8_t> next = jpegtran(step, std::string("-perfect ") + ops[edit]);
            ASSERT_FALSE(next.empty());
            writeFile(step, next);
        }
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        for (uint32_t edit : c.edits)
            ASSERT_EQ(edit <= 3 ? T(s)->rotate(s, edit) : T(s)->mirror(s, edit), 0);
        const std::string out = dir.path("out.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        ASSERT_TRUE(next);
        next->ops->close(next);
        Picture own, ref;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        ASSERT_TRUE(djpeg(dir, readFile(step), "", ref));
        ASSERT_EQ(own.width, ref.width);
        ASSERT_EQ(own.height, ref.height);
        EXPECT_EQ(maxDiff(own, ref), 0);
    }
}

TEST_F(TransformSession, CropOnTheGridIsLosslessOffItReencodes)
{
    Picture pic = makePicture(64, 48, 3, 12);
    std::string src = dir.path("src.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85 -sample 2x2"));
    Picture decoded;
    ASSERT_TRUE(djpeg(dir, readFile(src), "", decoded));
    struct { ImgRect rect; bool lossless; } cases[] = {
        {{16, 16, 48, 48}, true},
        {{5, 3, 40, 30}, false},
    };
    for (const auto &c : cases) {
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ImgRect r = c.rect;
        ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
        std::string out = dir.path("crop.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        next->ops->close(next);
        Picture own;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
        ASSERT_EQ(own.width, w);
        ASSERT_EQ(own.height, h);
        Picture part = crop(decoded, c.rect.left, c.rect.top, w, h);
        if (c.lossless) {
            Picture ref;
            ASSERT_TRUE(djpeg(dir, jpegtran(src, "-crop 32x32+16+16"), "", ref));
            EXPECT_EQ(maxDiff(own, ref), 0);
        } else {
            EXPECT_GT(psnr(own, part), 30.0);
        }
    }
}

TEST_F(TransformSession, OddSizesAndProgressiveFallBackToReencoding)
{
    Picture pic = makePicture(67, 45, 3, 13);
    for (const char *options : {"-sample 2x2", "-progressive"}) {
        std::string src = dir.path("odd.jpg");
        writeFile(src, cjpeg(dir, pic, std::string("-quality 90 ") + options));
        Picture decoded;
        ASSERT_TRUE(djpeg(dir, readFile(src), "", decoded));
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->rotate(s, 1), 0);
        std::string out = dir.path("odd-out.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0) << options;
        next->ops->close(next);
        Picture own;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        EXPECT_EQ(own.width, 45);
        EXPECT_EQ(own.height, 67);
        // the whole picture turned, edge blocks included: the decoded source turned a quarter
        Picture ref;
        ref.width = decoded.height;
        ref.height = decoded.width;
        ref.px.resize(decoded.px.size());
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                for (int c = 0; c < 3; ++c)
                    ref.px[((size_t)y * ref.width + x) * 3 + c] = decoded.at(y, decoded.height - 1 - x, c);
        EXPECT_GT(psnr(own, ref), 30.0) << options;
    }
}

TEST_F(TransformSession, ToneSavedToPngFollowsTheTable)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Picture pic = makePicture(40, 30, 3, 14);
    const std::string src = pngOf(pic, "tone");
    ASSERT_FALSE(src.empty());
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    ASSERT_EQ(T(s)->setBrightness(s, 70), 0);   // +40
    ASSERT_EQ(T(s)->setContrast(s, 60), 0);     // +20
    int modified = 0;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 1);
    host.save("transform_tone");
    std::string out = dir.path("tone-out.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(save(s, out, &next), 0);
    next->ops->close(next);
    Picture own;
    ASSERT_TRUE(pilDecode(out, own));
    int worst = 0;
    for (size_t i = 0; i < pic.px.size(); ++i) {
        int e2 = pic.px[i] + 40, c = 20, v;
        if (e2 < c)
            v = 0;
        else if (e2 > 255 - c)
            v = 255;
        else
            v = std::min(255, std::max(0, ((255 - 2 * c) / 2 + (e2 - c) * 255) / (255 - 2 * c)));
        worst = std::max(worst, std::abs(v - own.px[i]));
    }
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(sh("pngcheck -q " + out), 0);
}

TEST_F(TransformSession, EllipticalCropSavedWithWhiteCorners)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Picture pic = makePicture(64, 48, 3, 19);
    const std::string src = pngOf(pic, "oval");
    ASSERT_FALSE(src.empty());
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    ImgDrawAttributes attr = {0xFF0000, 1, 1, 1, 0};   // an elliptical frame
    ASSERT_EQ(s->ops->setDrawAttributes(s, &attr), 0);
    ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
    ImgRect r = {8, 6, 56, 42};
    ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
    ASSERT_EQ(T(s)->setBrightness(s, 60), 0);           // a tone too: both on the same rows
    std::string out = dir.path("oval-out.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(save(s, out, &next), 0);
    next->ops->close(next);
    Picture own;
    ASSERT_TRUE(pilDecode(out, own));
    ASSERT_EQ(own.width, 48);
    ASSERT_EQ(own.height, 36);
    // outside the inscribed ellipse (centre 24, 18; radii 24, 18) white; well inside the tone
    int outsideWrong = 0, insideWhite = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            const double dx = (x + 0.5 - 24) / 24, dy = (y + 0.5 - 18) / 18, d = dx * dx + dy * dy;
            const bool white = own.at(x, y, 0) == 255 && own.at(x, y, 1) == 255 && own.at(x, y, 2) == 255;
            if (d > 1.15)
                outsideWrong += !white;
            else if (d < 0.85)
                insideWhite += white && pic.at(x + 8, y + 6, 0) < 200;
        }
    EXPECT_EQ(outsideWrong, 0);
    EXPECT_EQ(insideWhite, 0);
    EXPECT_GE(own.at(24, 18, 1), pic.at(32, 24, 1));     // brightened, not painted
    EXPECT_LT(own.at(24, 18, 1), 255);
}

TEST_F(TransformSession, UndoTakesBackTheLastEdit)
{
    Picture pic = makePicture(64, 48, 3, 15);
    std::string src = dir.path("undo.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    ASSERT_EQ(T(s)->rotate(s, 1), 0);
    ASSERT_EQ(T(s)->rotate(s, 1), 0);
    ImgViewInfo info;
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.width, 64);
    ASSERT_EQ(s->ops->undo(s), 0);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.width, 48);
    int modified = 1;
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 0);
    // a second undo finds nothing and changes nothing, without an error
    EXPECT_EQ(s->ops->undo(s), 0);
    s->ops->getViewInfo(s, &info);
    EXPECT_EQ(info.width, 48);
    EXPECT_EQ(T(s)->rotate(s, 9), 0x42003);
    // a tone set to the value it has is no edit: nothing to undo afterwards
    ASSERT_EQ(T(s)->setBrightness(s, 50), 0);
    s->ops->isModified(s, &modified);
    EXPECT_EQ(modified, 0);
    ASSERT_EQ(T(s)->setBrightness(s, 75), 0);
    ASSERT_EQ(T(s)->setBrightness(s, 75), 0);
    ASSERT_EQ(s->ops->undo(s), 0);                  // the one real change goes back
    ImgTransformInfo ti;
    ASSERT_EQ(s->ops->getInfo(s, &ti), 0);
    EXPECT_EQ(ti.brightness, 50);
    s->ops->close(s);
}

// Leaving the session for the viewing one without saving gives the next session the picture as
// stored: turns, mirrors and (in preview mode) committed crops applied to the view are taken back,
// and the file is not touched. The screen afterwards equals a viewing session's on the same file.
TEST_F(TransformSession, LeavingWithoutSavingDiscardsTheViewsEdits)
{
    Picture pic = makePicture(64, 48, 3, 17);
    std::string src = dir.path("leave.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85 -sample 1x1"));
    const std::vector<uint8_t> stored = readFile(src);
    Picture want;
    {
        TestEngine e;
        TestHost host;
        ImgSession *v = e.open((uint32_t)IMG_CLASS_VIEW, src.c_str());
        ASSERT_TRUE(v);
        ASSERT_EQ(v->ops->setDisplay(v, &host.desc), 0);
        want = host.picture();
        v->ops->close(v);
    }
    struct Case {
        const char *name;
        std::function<void(ImgSession *)> edit;
    } cases[] = {
        {"quarter turn", [](ImgSession *s) { ASSERT_EQ(T(s)->rotate(s, 1), 0); }},
        {"three quarters", [](ImgSession *s) { ASSERT_EQ(T(s)->rotate(s, 3), 0); }},
        {"left-right mirror", [](ImgSession *s) { ASSERT_EQ(T(s)->mirror(s, 4), 0); }},
        {"half turn then top-bottom mirror", [](ImgSession *s) {
             ASSERT_EQ(T(s)->rotate(s, 2), 0);
             ASSERT_EQ(T(s)->mirror(s, 5), 0);
         }},
        {"committed crop and turn", [](ImgSession *s) {
             ASSERT_EQ(T(s)->setEditMode(s, 1), 0);
             ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
             ImgRect r = {8, 8, 40, 32};
             ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
             ASSERT_EQ(T(s)->commitEdit(s), 0);
             ASSERT_EQ(T(s)->rotate(s, 1), 0);
             ASSERT_EQ(T(s)->commitEdit(s), 0);
         }},
        {"tone and frame only", [](ImgSession *s) {
             ASSERT_EQ(T(s)->setBrightness(s, 80), 0);
             ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
         }},
        {"turned and turned back", [](ImgSession *s) {
             ASSERT_EQ(T(s)->rotate(s, 1), 0);
             ASSERT_EQ(s->ops->undo(s), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        c.edit(s);
        if (::testing::Test::HasFatalFailure())
            return;
        // a view that holds the stored picture keeps it: no second decode on the way out
        const bool untouched = std::string(c.name) == "tone and frame only";
        const ImgImage *before = ImgView_GetImage(s->document->workspace->view);
        ImgSession *next = nullptr;
        ASSERT_EQ(s->ops->commit(s, (uint32_t)IMG_CLASS_VIEW, &next), 0);
        ASSERT_TRUE(next);
        if (untouched) {
            EXPECT_EQ(ImgView_GetImage(next->document->workspace->view), before);
        }
        ImgViewInfo info;
        ASSERT_EQ(next->ops->getViewInfo(next, &info), 0);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        ASSERT_EQ(next->ops->redraw(next, 0), 0);
        EXPECT_EQ(maxDiff(host.picture(), want), 0) << host.save(std::string("leave-") + c.name);
        next->ops->close(next);
        EXPECT_TRUE(readFile(src) == stored);
    }
}

// The step keys adjust what SelectAdjustment names (6 brightness, 7 contrast; other kinds leave the
// choice alone), GetAdjustmentRange describes both on the 0-100 scale, and a value past either
// end of that scale is taken as the end.
TEST_F(TransformSession, AdjustmentKindsRangesAndClamping)
{
    Picture pic = makePicture(32, 32, 3, 16);
    std::string src = dir.path("adjust.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    auto tone = [s]() {
        ImgTransformInfo ti;
        EXPECT_EQ(s->ops->getInfo(s, &ti), 0);
        return std::make_pair(ti.brightness, ti.contrast);
    };
    struct Range {
        uint32_t kind;
        ImgResult rc;
    } ranges[] = {{6, 0}, {7, 0}, {1, 0x42003}, {2, 0x42003}, {8, 0x42003}};
    for (const Range &r : ranges) {
        int range[4] = {-1, -1, -1, -1};
        EXPECT_EQ(T(s)->getAdjustmentRange(s, r.kind, range), r.rc) << r.kind;
        if (!r.rc) {
            EXPECT_EQ(std::vector<int>(range, range + 4), (std::vector<int>{0, 100, 50, 10})) << r.kind;
        }
    }
    EXPECT_EQ(T(s)->getAdjustmentRange(s, 6, nullptr), 0x42003);

    ASSERT_EQ(T(s)->selectAdjustment(s, 7), 0);
    ASSERT_EQ(T(s)->setContrast(s, 0), 0);
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);       // already at the bottom: nothing
    EXPECT_EQ(tone(), std::make_pair(50, 0));
    ASSERT_EQ(s->ops->control(s, 1, nullptr), 0);
    EXPECT_EQ(tone(), std::make_pair(50, 5));
    EXPECT_EQ(T(s)->selectAdjustment(s, 3), 0);          // no such kind: the keys stay on contrast
    ASSERT_EQ(s->ops->control(s, 10, nullptr), 0);
    EXPECT_EQ(tone(), std::make_pair(50, 10));
    ASSERT_EQ(T(s)->selectAdjustment(s, 6), 0);
    ASSERT_EQ(s->ops->control(s, 1, nullptr), 0);
    EXPECT_EQ(tone(), std::make_pair(55, 10));

    ASSERT_EQ(T(s)->setBrightness(s, 150), 0);
    ASSERT_EQ(T(s)->setContrast(s, -20), 0);
    EXPECT_EQ(tone(), std::make_pair(100, 0));
    s->ops->close(s);
}

int failingRename(const char *, const char *)
{
    errno = EXDEV;
    return -1;
}

TEST_F(TransformSession, ReplacingTheFileFailsSafely)
{
    Picture pic = makePicture(64, 48, 3, 16);
    std::vector<uint8_t> original = cjpeg(dir, pic, "-quality 85");
    std::string src = dir.path("keep.jpg");
    auto edit_and_save = [&](const std::string &target, ImgResult *rc) {
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        T(s)->setBrightness(s, 80);   // forces re-encoding through ImgSave
        ImgSession *next = nullptr;
        *rc = save(s, target, &next);
        (next ? next : s)->ops->close(next ? next : s);
    };
    // a symlink at the temporary name is not followed: its target stays as it was
    writeFile(src, original);
    std::string victim = dir.path("victim.txt");
    writeFile(victim, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink(victim.c_str(), (src + ".tmp").c_str()), 0);
    ImgResult rc = 0;
    edit_and_save(src, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    struct stat st;
    EXPECT_EQ(lstat((src + ".tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readFile(src), original);
    unlink((src + ".tmp").c_str());

    // a failing rename leaves the old picture and the complete temporary file
    writeFile(src, original);
    ImgSave_SetRename(failingRename);
    edit_and_save(src, &rc);
    ImgSave_SetRename(nullptr);
    EXPECT_EQ(rc, 0x42043);
    EXPECT_EQ(readFile(src), original);
    Picture tmpPic;
    EXPECT_TRUE(djpeg(dir, readFile(src + ".tmp"), "", tmpPic));
    unlink((src + ".tmp").c_str());

    // a disk that fills up: the old picture stays, no temporary file is left
    writeFile(src, original);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {600, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    edit_and_save(src, &rc);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(readFile(src), original);
    EXPECT_FALSE(ImgFile_Exists((src + ".tmp").c_str()));

    // a read-only folder: nothing is created
    if (geteuid() != 0) {
        std::string ro = dir.path("ro");
        mkdir(ro.c_str(), 0755);
        writeFile(ro + "/pic.jpg", original);
        chmod(ro.c_str(), 0555);
        edit_and_save(ro + "/pic.jpg", &rc);
        chmod(ro.c_str(), 0755);
        EXPECT_EQ(rc, 0x4203D);
        EXPECT_EQ(readFile(ro + "/pic.jpg"), original);
        EXPECT_FALSE(ImgFile_Exists((ro + "/pic.jpg.tmp").c_str()));
    }
}

// A JPEG saved on the block grid is made from the picture the session shows, read from the view's
// own open source: the file at the source's path may have been removed, or replaced by another
// picture, since it was opened. Either way the saved file is the shown picture turned (with its
// tone), never the other picture, and the save does not fail.
TEST_F(TransformSession, BlockGridSaveReadsThePictureShownNotTheFileNowAtItsPath)
{
    const Picture shown = makePicture(64, 48, 3, 41), other = makePicture(64, 48, 3, 97);
    const std::string src = dir.path("shown.jpg"), kept = dir.path("shown-kept.jpg");
    writeFile(kept, cjpeg(dir, shown, "-quality 90 -sample 1x1"));
    Picture turned;
    ASSERT_TRUE(djpeg(dir, jpegtran(kept, "-perfect -rotate 90"), "", turned));
    struct Case {
        const char *name;
        bool replaced;          // another picture now at the path; else the file is gone
        int brightness;         // 0..100, 50 none
    } cases[] = {
        {"replaced", true, 50},
        {"removed", false, 50},
        {"replaced, with a tone", true, 60},
        {"removed, with a tone", false, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(src, readFile(kept));
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->rotate(s, 1), 0);
        if (c.brightness != 50) {
            ASSERT_EQ(T(s)->setBrightness(s, c.brightness), 0);
        }
        ASSERT_EQ(unlink(src.c_str()), 0);
        if (c.replaced)
            writeFile(src, cjpeg(dir, other, "-quality 90 -sample 1x1"));
        const std::string out = dir.path("shown-out.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        ASSERT_TRUE(next);
        next->ops->close(next);
        EXPECT_FALSE(ImgFile_Exists((out + ".tmp").c_str()));
        Picture own;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        ASSERT_EQ(own.width, turned.width);
        ASSERT_EQ(own.height, turned.height);
        if (c.brightness == 50) {
            EXPECT_EQ(maxDiff(own, turned), 0);
        } else {
            Picture want = turned;
            for (uint8_t &v : want.px)
                v = (uint8_t)std::min(255, v + (c.brightness - 50) * 2);
            EXPECT_GT(psnr(own, want), 32.0);
        }
    }
}

TEST_F(TransformSession, FailedSaveKeepsTheDisplay)
{
    // the save into a missing folder fails on both paths (lossless and re-encoded); the session
    // stays and shows its edits, and a later edit is drawn as in a session that never saved
    Picture pic = makePicture(64, 48, 3, 18);
    std::string src = dir.path("shown.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    std::string nowhere = dir.path("missing/out.jpg");
    for (int brightness : {0, 80}) {
        SCOPED_TRACE(brightness);
        auto edit = [&](ImgSession *s) {
            ASSERT_EQ(T(s)->rotate(s, 1), 0);
            if (brightness) {
                ASSERT_EQ(T(s)->setBrightness(s, brightness), 0);
            }
        };
        TestEngine e0;
        TestHost plain;
        ImgSession *ref = open(e0, plain, src);
        ASSERT_TRUE(ref);
        edit(ref);
        Picture before = plain.picture();
        ASSERT_EQ(T(ref)->rotate(ref, 1), 0);
        Picture after = plain.picture();
        ref->ops->close(ref);
        ASSERT_FALSE(after.px == before.px);

        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        edit(s);
        ImgSession *next = nullptr;
        EXPECT_NE(save(s, nowhere, &next), 0);
        ASSERT_EQ(next, s);
        EXPECT_TRUE(host.picture().px == before.px);
        ASSERT_EQ(T(s)->rotate(s, 1), 0);
        EXPECT_TRUE(host.picture().px == after.px);
        s->ops->close(s);
    }
}

TEST_F(TransformSession, ExifKeptJpegToJpegNotInPng)
{
    if (sh("exiftool -ver") != 0)
        SUITE_SKIP_MISSING_PEER("exiftool (libimage-exiftool-perl)");
    Picture pic = makePicture(64, 48, 3, 17);
    std::string src = dir.path("exif.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    ASSERT_EQ(sh("exiftool -q -overwrite_original -DateTimeOriginal='2006:05:04 03:02:01' " + src), 0);
    for (const char *ext : {"jpg", "png"}) {
        for (bool lossless : {true, false}) {
            TestEngine e;
            TestHost host;
            ImgSession *s = open(e, host, src);
            ASSERT_TRUE(s);
            if (lossless)
                T(s)->rotate(s, 2);
            else
                T(s)->setBrightness(s, 60);
            std::string out = dir.path(std::string("exif-out.") + ext);
            ImgSession *next = nullptr;
            ASSERT_EQ(save(s, out, &next), 0);
            next->ops->close(next);
            std::string txt = dir.path("exif.txt");
            sh("exiftool -s3 -DateTimeOriginal " + out + " > " + txt);
            std::vector<uint8_t> got = readFile(txt);
            std::string date(got.begin(), got.end());
            if (std::string(ext) == "jpg")
                EXPECT_NE(date.find("2006:05:04 03:02:01"), std::string::npos) << (lossless ? "lossless" : "re-encoded");
            else
                EXPECT_EQ(date.find("2006"), std::string::npos);
        }
    }
}

TEST_F(TransformSession, BlankPictureSavedAsJpeg)
{
    TestEngine e;
    ImgSession *s = nullptr;
    ASSERT_EQ(ImgFw_CreateComponent(e.ctx, (uint32_t)IMG_CLASS_TRANSFORM, (void **)&s), 0);
    ImgOpenParams p = {1, nullptr, 240, 320, 0xFFFFFF};
    ASSERT_EQ(s->ops->open(s, &p), 0);
    TestHost host;
    ASSERT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    std::string out = dir.path("blank.jpg");
    ImgSession *next = nullptr;
    ASSERT_EQ(save(s, out, &next), 0);
    next->ops->close(next);
    Picture own;
    ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
    EXPECT_EQ(own.width, 240);
    EXPECT_EQ(own.height, 320);
    EXPECT_GE(own.at(100, 100, 0), 252);
}

} // namespace

namespace {

TEST_F(TransformSession, QualityOnlyForJpegTargets)
{
    Picture pic = makePicture(120, 90, 3, 18);
    std::string src = dir.path("q.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 95"));
    std::vector<size_t> sizes;
    for (int q : {50, 90}) {
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        T(s)->setBrightness(s, 55);
        std::string out = dir.path("q" + std::to_string(q) + ".JPG");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next, q), 0);
        next->ops->close(next);
        sizes.push_back(readFile(out).size());
    }
    EXPECT_LT(sizes[0], sizes[1]);
}


// The crop frame follows the pen and the keys through the shared rectangle drag: the inside moves
// it, a corner resizes it (and leaves move mode), keys nudge or resize it about its centre by the
// frame mode, a fixed ratio holds while it grows, it stays on the picture, and a zoom step keeps
// it where it stands on the display.
TEST_F(TransformSession, CropFrameFollowsPenKeysRatioAndZoom)
{
    Picture pic = makePicture(100, 80, 3, 17);
    std::string src = dir.path("frame.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    EXPECT_EQ(T(s)->setFrameMode(s, 1, nullptr), 0x4200A);   // no frame yet
    ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
    {
        // the frame starts over the middle half of the picture; turning it on again changes nothing
        ImgTransformInfo i;
        ASSERT_EQ(s->ops->getInfo(s, &i), 0);
        EXPECT_EQ(i.framePicture.left, 25);
        EXPECT_EQ(i.framePicture.top, 20);
        EXPECT_EQ(i.framePicture.right, 75);
        EXPECT_EQ(i.framePicture.bottom, 60);
        ASSERT_EQ(s->ops->undo(s), 0);
        int modified = 1;
        s->ops->isModified(s, &modified);
        EXPECT_EQ(modified, 0);
        EXPECT_EQ(T(s)->enableCrop(s, 0), 0);
        ASSERT_EQ(s->ops->getInfo(s, &i), 0);
        EXPECT_EQ(i.cropOn, 0);
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ASSERT_EQ(s->ops->undo(s), 0);
        ASSERT_EQ(s->ops->getInfo(s, &i), 0);
        EXPECT_EQ(i.cropOn, 0);   // one step back, not two
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
    }
    ImgRect r = {10, 10, 50, 40};
    ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
    auto info = [&]() {
        ImgTransformInfo i;
        EXPECT_EQ(s->ops->getInfo(s, &i), 0);
        return i;
    };
    auto same = [](const ImgRect &a, const ImgRect &b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const ImgRect F0 = info().frameDisplay;
    ASSERT_EQ(F0.right - F0.left, 40);    // the picture is shown at 1.0
    ImgViewInfo view;
    ASSERT_EQ(s->ops->getViewInfo(s, &view), 0);
    const int ox = F0.left - 10, oy = F0.top - 10;    // the picture's corner on the display
    // the inside: moved by the pen, measured from the last point
    int in[2] = {F0.left + 20, F0.top + 15}, m1[2] = {in[0] + 4, in[1] + 2}, m2[2] = {in[0] + 7, in[1] + 5};
    ASSERT_EQ(s->ops->control(s, 17, in), 0);
    ASSERT_EQ(s->ops->control(s, 18, m1), 0);
    ASSERT_EQ(s->ops->control(s, 18, m2), 0);
    ASSERT_EQ(s->ops->control(s, 16, m2), 0);
    EXPECT_TRUE(same(info().frameDisplay, {F0.left + 7, F0.top + 5, F0.right + 7, F0.bottom + 5}));
    EXPECT_EQ(info().frameMode, 3);                   // moving, as SetFrameMode names it
    EXPECT_TRUE(same(info().framePicture, {17, 15, 57, 45}));
    // the bottom-right corner: the edges go to the pen; the mode leaves moving
    ImgRect F = info().frameDisplay;
    int corner[2] = {F.right, F.bottom}, c1[2] = {F.right + 6, F.bottom + 3}, c2[2] = {F.right + 12, F.bottom + 9};
    ASSERT_EQ(s->ops->control(s, 17, corner), 0);
    ASSERT_EQ(s->ops->control(s, 18, c1), 0);
    ASSERT_EQ(s->ops->control(s, 18, c2), 0);
    ASSERT_EQ(s->ops->control(s, 16, c2), 0);
    EXPECT_TRUE(same(info().frameDisplay, {F.left, F.top, F.right + 12, F.bottom + 9}));
    EXPECT_EQ(info().frameMode, 1);                   // resizing
    // keys in the free mode: down grows the height about the centre by the step (10)
    F = info().frameDisplay;
    ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
    EXPECT_TRUE(same(info().frameDisplay, {F.left, F.top - 5, F.right, F.bottom + 5}));
    ASSERT_EQ(s->ops->control(s, 3, nullptr), 0);    // left: narrower
    EXPECT_EQ(info().frameDisplay.right - info().frameDisplay.left, F.right - F.left - 10);
    // a fixed ratio: 1:1 at once, and kept while the keys grow it up to the picture's height
    int square[2] = {1, 1};
    ASSERT_EQ(T(s)->setFrameMode(s, 2, square), 0);
    EXPECT_EQ(info().frameMode, 2);
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(s->ops->control(s, 2, nullptr), 0);
        const ImgRect q = info().frameDisplay;
        EXPECT_LE(std::abs((q.right - q.left) - (q.bottom - q.top)), 1) << k;
        EXPECT_GE(q.top, oy);
        EXPECT_LE(q.bottom, oy + 80);
    }
    EXPECT_EQ(info().frameDisplay.bottom - info().frameDisplay.top, 80);
    // move mode by key, then a corner dragged far off: the frame ends on the picture
    ASSERT_EQ(T(s)->setFrameMode(s, 1, nullptr), 0);
    F = info().frameDisplay;
    int far[2] = {F.left - 300, F.top - 300}, tl[2] = {F.left, F.top};
    ASSERT_EQ(s->ops->control(s, 17, tl), 0);
    ASSERT_EQ(s->ops->control(s, 18, far), 0);
    ASSERT_EQ(s->ops->control(s, 16, far), 0);
    EXPECT_EQ(info().frameDisplay.left, ox);
    EXPECT_EQ(info().frameDisplay.top, oy);
    EXPECT_EQ(info().frameDisplay.right, F.right);
    // a zoom step keeps the frame where it stands on the display
    F = info().frameDisplay;
    ASSERT_EQ(s->ops->control(s, 32, nullptr), 0);
    ImgViewInfo zoomed;
    ASSERT_EQ(s->ops->getViewInfo(s, &zoomed), 0);
    EXPECT_GT(zoomed.zoom, view.zoom);
    const ImgRect Z = info().frameDisplay;
    EXPECT_LE(std::abs(Z.left - F.left) + std::abs(Z.top - F.top) + std::abs(Z.right - F.right) +
                  std::abs(Z.bottom - F.bottom),
              4);
    host.save("transform_frame");
    EXPECT_EQ(T(s)->setFrameMode(s, 9, nullptr), 0x42003);
    // the information names the frame mode as SetFrameMode does
    for (uint32_t mode : {2u, 0u, 3u, 1u}) {
        ASSERT_EQ(T(s)->setFrameMode(s, mode, square), 0);
        EXPECT_EQ(info().frameMode, (int)mode);
    }
    EXPECT_EQ(s->ops->control(s, 17, nullptr), 0x42003);
    EXPECT_EQ(s->ops->control(s, 99, nullptr), 0x42003);
    // the frame reaches the file (after the zoom its edges lie between pixels: the information
    // rounds them, the save cuts them, so a side may differ by one)
    const ImgRect P = info().framePicture;
    std::string out = dir.path("framed.png");
    ImgSession *next = nullptr;
    ASSERT_EQ(save(s, out, &next), 0);
    if (next)
        s = next;
    Picture back;
    ASSERT_TRUE(pilDecode(out, back));
    EXPECT_LE(std::abs(back.width - (P.right - P.left)), 1);
    EXPECT_LE(std::abs(back.height - (P.bottom - P.top)), 1);
    s->ops->close(s);
}


// With grid trim the save snaps to whole MCUs and stays lossless: a turned 100 x 60 picture keeps
// its 6 x 3 whole MCUs (48 x 96), a crop off the grid grows to the MCUs it touches; both equal
// jpegtran cutting the same MCUs and turning them. Without grid trim they are re-encoded whole.
TEST_F(TransformSession, GridTrimSnapsTheSaveToWholeMcus)
{
    Picture pic = makePicture(100, 60, 3, 18);
    std::string src = dir.path("trim.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85 -sample 2x2"));
    const struct {
        const char *name;
        int trim, turn;
        ImgRect crop;           // empty: none
        int width, height;
        const char *reference;  // jpegtran steps: a crop, then a transform
        const char *transform;
    } cases[] = {
        {"turn, trimmed", 1, 1, {0, 0, 0, 0}, 48, 96, "-crop 96x48+0+0", "-perfect -rotate 90"},
        {"turn, not trimmed", 0, 1, {0, 0, 0, 0}, 60, 100, nullptr, nullptr},
        {"crop, trimmed", 1, 0, {5, 3, 40, 30}, 48, 32, "-crop 48x32+0+0", nullptr},
        {"crop, not trimmed", 0, 0, {5, 3, 40, 30}, 35, 27, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->setGridTrim(s, c.trim), 0);
        if (c.turn) {
            ASSERT_EQ(T(s)->rotate(s, 1), 0);
        }
        if (c.crop.right) {
            ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
            ImgRect r = c.crop;
            ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
        }
        std::string out = dir.path("trim-out.jpg");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        next->ops->close(next);
        Picture own;
        ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
        EXPECT_EQ(own.width, c.width);
        EXPECT_EQ(own.height, c.height);
        if (c.reference) {
            std::vector<uint8_t> ref = jpegtran(src, c.reference);
            if (c.transform) {
                std::string cut = dir.path("cut.jpg");
                writeFile(cut, ref);
                ref = jpegtran(cut, c.transform);
            }
            Picture want;
            ASSERT_TRUE(djpeg(dir, ref, "", want));
            EXPECT_EQ(maxDiff(own, want), 0);
        }
    }
}


// Either edit mode may be chosen until the first edit fixes it; commits and reverting all belong
// to the preview mode.
TEST_F(TransformSession, EditModeIsFixedByTheFirstEdit)
{
    Picture pic = makePicture(32, 32, 3, 19);
    std::string src = dir.path("mode.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 85"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    EXPECT_EQ(T(s)->setEditMode(s, 2), 0x42003);
    EXPECT_EQ(T(s)->setEditMode(s, 1), 0);
    EXPECT_EQ(T(s)->setEditMode(s, 0), 0);
    EXPECT_EQ(T(s)->commitEdit(s), 0x4200A);
    EXPECT_EQ(T(s)->revertAll(s), 0x4200A);   // a preview mode call
    ASSERT_EQ(T(s)->mirror(s, 4), 0);
    EXPECT_EQ(T(s)->setEditMode(s, 0), 0x4200A);
    EXPECT_EQ(T(s)->setEditMode(s, 2), 0x42003);
    s->ops->close(s);
}

// Preview mode: turns and mirrors are measured from the committed state and wait for a commit, an
// edit of another kind takes the pending one back, a committed crop crops the picture (and an
// undo reads it again uncropped), the pending edit is not saved, and what was committed is saved
// losslessly: the same pixels as jpegtran cropping and turning.
TEST_F(TransformSession, PreviewEditsWaitForACommit)
{
    Picture pic = makePicture(64, 48, 3, 31);
    std::string src = dir.path("preview.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90 -sample 1x1"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    ASSERT_EQ(T(s)->setEditMode(s, 1), 0);
    auto size = [s]() {
        ImgViewInfo info;
        s->ops->getViewInfo(s, &info);
        return std::make_pair(info.width, info.height);
    };
    EXPECT_EQ(T(s)->commitEdit(s), 0x4200A);              // nothing pending
    ASSERT_EQ(T(s)->rotate(s, 1), 0);
    ASSERT_EQ(T(s)->rotate(s, 1), 0);                     // both a quarter from the committed angle
    EXPECT_EQ(size(), std::make_pair(48, 64));
    ASSERT_EQ(T(s)->commitEdit(s), 0);
    EXPECT_EQ(T(s)->commitEdit(s), 0x4200A);
    const Picture committed = host.picture();

    // a pending mirror is taken back by an edit of another kind, even one that changes nothing
    ASSERT_EQ(T(s)->mirror(s, 4), 0);
    EXPECT_FALSE(host.picture().px == committed.px);
    ASSERT_EQ(T(s)->setBrightness(s, 50), 0);
    EXPECT_TRUE(host.picture().px == committed.px);
    // two mirrors without a commit: the second is measured from the committed state
    ASSERT_EQ(T(s)->mirror(s, 4), 0);
    ASSERT_EQ(T(s)->mirror(s, 5), 0);
    ASSERT_EQ(T(s)->rotate(s, 2), 0);                     // takes the mirror back, then turns
    EXPECT_EQ(size(), std::make_pair(48, 64));
    ASSERT_EQ(T(s)->rotate(s, 2), 0);
    ASSERT_EQ(T(s)->mirror(s, 5), 0);                     // the pending half turn goes back first
    ImgTransformInfo info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    ASSERT_EQ(T(s)->setBrightness(s, 50), 0);
    EXPECT_TRUE(host.picture().px == committed.px);

    // a committed crop of the turned picture, taken back and made again
    ImgRect r = {8, 16, 40, 48};
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ImgRect want = r;
        ASSERT_EQ(s->ops->setRect(s, &want, 1), 0);
        EXPECT_EQ(size(), std::make_pair(48, 64));        // pending: nothing cropped yet
        ASSERT_EQ(T(s)->commitEdit(s), 0);
        EXPECT_EQ(size(), std::make_pair(32, 32));
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        EXPECT_EQ(info.cropOn, 0);
        if (round == 0) {
            ASSERT_EQ(s->ops->undo(s), 0);
            EXPECT_EQ(size(), std::make_pair(48, 64));
            EXPECT_TRUE(host.picture().px == committed.px);
            int modified = 1;
            s->ops->isModified(s, &modified);
            EXPECT_EQ(modified, 0);
        }
    }
    ASSERT_EQ(T(s)->mirror(s, 4), 0);                     // pending: not saved
    std::string out = dir.path("preview-out.jpg");
    ImgSession *next = nullptr;
    ASSERT_EQ(save(s, out, &next), 0);
    next->ops->close(next);
    // the turned crop (8, 16)-(40, 48) is the stored picture's (16, 8)-(48, 40)
    std::string cut = dir.path("preview-cut.jpg");
    writeFile(cut, jpegtran(src, "-perfect -crop 32x32+16+8"));
    Picture own, want;
    ASSERT_TRUE(djpeg(dir, readFile(out), "", own));
    ASSERT_TRUE(djpeg(dir, jpegtran(cut, "-perfect -rotate 90"), "", want));
    ASSERT_EQ(own.width, 32);
    ASSERT_EQ(own.height, 32);
    EXPECT_EQ(maxDiff(own, want), 0);
}

// Preview mode: a committed elliptical crop paints what lies outside it white on the screen and in
// the saved file, turned with the picture; a later rectangle needs the paint only where a corner
// leaves the ellipse. The screen is compared with the saved file; the file with the picture
// cropped, painted and turned here.
TEST_F(TransformSession, PreviewCropShapesPaintTheScreenAndTheFile)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Picture pic = makePicture(64, 48, 3, 37);
    const std::string src = pngOf(pic, "shapes");
    ASSERT_FALSE(src.empty());
    // the expectation: pixels, and which of them are certain (not on an ellipse's edge)
    struct Model {
        Picture p;
        std::vector<int> sure;       // 1 sure, 0 on an edge
        void crop(ImgRect r, bool ellipse)
        {
            Picture n = ::crop(p, r.left, r.top, r.right - r.left, r.bottom - r.top);
            std::vector<int> ns((size_t)n.width * n.height);
            const double cx = n.width / 2.0, cy = n.height / 2.0;
            for (int y = 0; y < n.height; ++y)
                for (int x = 0; x < n.width; ++x) {
                    const size_t i = (size_t)y * n.width + x;
                    ns[i] = sure[(size_t)(y + r.top) * p.width + x + r.left];
                    if (!ellipse)
                        continue;
                    const double dx = (x + 0.5 - cx) / cx, dy = (y + 0.5 - cy) / cy, d = dx * dx + dy * dy;
                    if (d > 1.15)
                        for (int c = 0; c < 3; ++c)
                            n.px[i * 3 + c] = 255;
                    else if (d >= 0.85)
                        ns[i] = 0;
                }
            p = n;
            sure = ns;
        }
        void turn()     // a quarter clockwise
        {
            Picture n;
            n.width = p.height;
            n.height = p.width;
            n.px.resize(p.px.size());
            std::vector<int> ns(sure.size());
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const size_t to = (size_t)x * n.width + (p.height - 1 - y), from = (size_t)y * p.width + x;
                    for (int c = 0; c < 3; ++c)
                        n.px[to * 3 + c] = p.px[from * 3 + c];
                    ns[to] = sure[from];
                }
            p = n;
            sure = ns;
        }
    };
    struct Step {
        char kind;      // 'e' ellipse crop, 'r' rectangle crop, 't' a quarter turn
        ImgRect rect;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"ellipse then a turn", {{'e', {8, 6, 56, 42}}, {'t', {}}}},
        {"a turn then an ellipse", {{'t', {}}, {'e', {4, 10, 44, 58}}}},
        {"rectangle over the ellipse's corner", {{'e', {8, 6, 56, 42}}, {'r', {0, 0, 24, 18}}}},
        {"rectangle inside the ellipse", {{'e', {8, 6, 56, 42}}, {'r', {16, 12, 32, 24}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->setEditMode(s, 1), 0);
        Model m{pic, std::vector<int>((size_t)pic.width * pic.height, 1)};
        for (const Step &st : c.steps) {
            if (st.kind == 't') {
                ASSERT_EQ(T(s)->rotate(s, 1), 0);
                m.turn();
            } else {
                ImgDrawAttributes attr = {0xFF0000, 1, 1, st.kind == 'e' ? 1 : 0, 0};
                ASSERT_EQ(s->ops->setDrawAttributes(s, &attr), 0);
                ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
                ImgRect r = st.rect;
                ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
                m.crop(st.rect, st.kind == 'e');
            }
            ASSERT_EQ(T(s)->commitEdit(s), 0);
        }
        // the screen now: the picture's place on it and what it shows
        ImgRect D = {0, 0, 0, 0};
        ImgView_GetDestRect(s->document->workspace->view, &D);
        const Picture screen = host.picture();
        std::string out = dir.path("shapes-out.png");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        next->ops->close(next);
        Picture own;
        ASSERT_TRUE(pilDecode(out, own));
        ASSERT_EQ(own.width, m.p.width);
        ASSERT_EQ(own.height, m.p.height);
        int wrong = 0;
        for (int y = 0; y < own.height; ++y)
            for (int x = 0; x < own.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    wrong += m.sure[(size_t)y * own.width + x] && own.at(x, y, ch) != m.p.at(x, y, ch);
        EXPECT_EQ(wrong, 0);
        // every screen pixel over a sure white pixel is white; over the rest the screen shows the
        // same colours as the file (scaled, in 5-6-5)
        int notWhite = 0;
        double diff = 0;
        int counted = 0;
        for (int y = D.top; y < D.bottom; ++y)
            for (int x = D.left; x < D.right; ++x) {
                const int fx = (int)((x - D.left + 0.5) * own.width / (D.right - D.left));
                const int fy = (int)((y - D.top + 0.5) * own.height / (D.bottom - D.top));
                if (!m.sure[(size_t)fy * own.width + fx])
                    continue;
                const bool white = m.p.at(fx, fy, 0) == 255 && m.p.at(fx, fy, 1) == 255 && m.p.at(fx, fy, 2) == 255;
                if (white) {
                    notWhite += screen.at(x, y, 0) < 248 || screen.at(x, y, 1) < 248 || screen.at(x, y, 2) < 248;
                } else {
                    for (int ch = 0; ch < 3; ++ch)
                        diff += std::abs(screen.at(x, y, ch) - m.p.at(fx, fy, ch));
                    counted += 3;
                }
            }
        EXPECT_EQ(notWhite, 0);
        ASSERT_GT(counted, 0);
        EXPECT_LT(diff / counted, 12.0);
    }
}

// Preview mode: undoing a committed elliptical crop takes its white paint away from the screen and
// the saved file, also when the ellipse kept the whole picture it was drawn on (the crop cut
// nothing, so only the paint tells the states apart).
TEST_F(TransformSession, UndoingAnEllipticalCropTakesItsPaintAway)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    const Picture pic = makePicture(64, 48, 3, 43);
    const std::string src = pngOf(pic, "undo-shape");
    ASSERT_FALSE(src.empty());
    struct Case {
        const char *name;
        ImgRect ellipse;        // in the picture the first crop left, 32 x 32
    } cases[] = {
        {"ellipse over the whole picture", {0, 0, 32, 32}},
        {"ellipse cutting further", {4, 2, 28, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ASSERT_EQ(T(s)->setEditMode(s, 1), 0);
        ImgRect r = {8, 8, 40, 40};
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
        ASSERT_EQ(T(s)->commitEdit(s), 0);
        const Picture before = host.picture();
        ImgDrawAttributes attr = {0xFF0000, 1, 1, 1, 0};
        ASSERT_EQ(s->ops->setDrawAttributes(s, &attr), 0);
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        r = c.ellipse;
        ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
        ASSERT_EQ(T(s)->commitEdit(s), 0);
        EXPECT_FALSE(host.picture().px == before.px);
        ASSERT_EQ(s->ops->undo(s), 0);
        EXPECT_TRUE(host.picture().px == before.px);
        const std::string out = dir.path("undo-shape-out.png");
        ImgSession *next = nullptr;
        ASSERT_EQ(save(s, out, &next), 0);
        next->ops->close(next);
        Picture own;
        ASSERT_TRUE(pilDecode(out, own));
        const Picture want = crop(pic, 8, 8, 32, 32);
        ASSERT_EQ(own.width, want.width);
        ASSERT_EQ(own.height, want.height);
        EXPECT_EQ(maxDiff(own, want), 0);
    }
}

// The quantisation tables of a JPEG file, as they stand in its DQT segments.
std::vector<uint8_t> quantTables(const std::vector<uint8_t> &f)
{
    std::vector<uint8_t> out;
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA) {
        const size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
        if (f[i + 1] == 0xDB && i + 2 + len <= f.size())
            out.insert(out.end(), f.begin() + (long)i + 4, f.begin() + (long)(i + 2 + len));
        i += 2 + len;
    }
    return out;
}

// Tone and elliptical crops saved JPEG to JPEG go through the transform job's pixels, block by
// block: the file keeps the source's coding tables as jpegtran's lossless result does (the row
// re-encoder would write the quality's own), the pixels are jpegtran's cut and turn with the tone
// and the white outside the ellipse, and they agree with the row re-encoder's result saved to PNG.
TEST_F(TransformSession, ToneAndEllipseSavedThroughTheBlockPath)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    struct Case {
        const char *name;
        const char *cjpegOptions;
        int brightness;             // 0..100, 50 none
        bool ellipse;               // the frame (8, 8)-(56, 40) of the turned picture
        int turn;                   // quarter turns before the crop
        const char *jpegtran;       // the same cut and turn, lossless
    } cases[] = {
        {"tone, a quarter turn, 4:2:0", "-quality 80", 70, false, 1, "-perfect -rotate 90"},
        {"ellipse, 4:4:4", "-quality 85 -sample 1x1", 50, true, 0, nullptr},
        {"ellipse and tone, half turn, grey", "-quality 85 -grayscale", 60, true, 2, "-perfect -rotate 180"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic = makePicture(64, 48, 3, 53);
        std::string src = dir.path("block.jpg");
        writeFile(src, cjpeg(dir, pic, c.cjpegOptions));
        std::vector<uint8_t> ref = readFile(src);
        if (c.ellipse) {
            std::string cut = dir.path("block-cut.jpg");
            ref = jpegtran(src, "-perfect -crop 48x32+8+8");
            writeFile(cut, ref);
            if (c.jpegtran)
                ref = jpegtran(cut, c.jpegtran);
        } else {
            ref = jpegtran(src, c.jpegtran);
        }
        ASSERT_FALSE(ref.empty());
        Picture want;
        ASSERT_TRUE(djpeg(dir, ref, "", want));
        const int delta = (c.brightness - 50) * 2;
        // the expectation: the tone on every sample, white outside the inscribed ellipse, and
        // which pixels are sure (0 on the ellipse's edge)
        std::vector<int> sure((size_t)want.width * want.height, 1);
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) {
                const size_t i = (size_t)y * want.width + x;
                const double dx = (x + 0.5 - want.width / 2.0) / (want.width / 2.0);
                const double dy = (y + 0.5 - want.height / 2.0) / (want.height / 2.0), d = dx * dx + dy * dy;
                for (int ch = 0; ch < want.channels; ++ch) {
                    uint8_t &v = want.px[i * want.channels + ch];
                    v = (uint8_t)std::min(255, std::max(0, v + delta));
                    if (c.ellipse && d > 1.15)
                        v = 255;
                }
                if (c.ellipse && d >= 0.85 && d <= 1.15)
                    sure[i] = 0;
            }
        std::string jpg = dir.path("block-out.jpg"), png = dir.path("block-out.png");
        for (const std::string &out : {jpg, png}) {
            TestEngine e;
            TestHost host;
            ImgSession *s = open(e, host, src);
            ASSERT_TRUE(s);
            if (c.turn) {
                ASSERT_EQ(T(s)->rotate(s, (uint32_t)c.turn), 0);
            }
            if (c.ellipse) {
                ImgDrawAttributes attr = {0xFF0000, 1, 1, 1, 0};
                ASSERT_EQ(s->ops->setDrawAttributes(s, &attr), 0);
                ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
                ImgRect r = {8, 8, 56, 40};
                ASSERT_EQ(s->ops->setRect(s, &r, 1), 0);
            }
            if (c.brightness != 50) {
                ASSERT_EQ(T(s)->setBrightness(s, c.brightness), 0);
            }
            ImgSession *next = nullptr;
            ASSERT_EQ(save(s, out, &next, 30), 0);
            next->ops->close(next);
        }
        EXPECT_EQ(quantTables(readFile(jpg)), quantTables(ref));
        Picture own, reencoded;
        ASSERT_TRUE(djpeg(dir, readFile(jpg), "", own));
        ASSERT_TRUE(pilDecode(png, reencoded));
        ASSERT_EQ(own.width, want.width);
        ASSERT_EQ(own.height, want.height);
        ASSERT_EQ(reencoded.width, want.width);
        double err = 0, errPng = 0;
        size_t n = 0;
        for (int y = 0; y < own.height; ++y)
            for (int x = 0; x < own.width; ++x) {
                if (!sure[(size_t)y * own.width + x])
                    continue;
                for (int ch = 0; ch < 3; ++ch) {
                    const int w = want.at(x, y, want.channels == 1 ? 0 : ch);
                    const double d = own.at(x, y, own.channels == 1 ? 0 : ch) - w;
                    const double dp = own.at(x, y, own.channels == 1 ? 0 : ch) -
                                      reencoded.at(x, y, reencoded.channels == 1 ? 0 : ch);
                    err += d * d;
                    errPng += dp * dp;
                    ++n;
                }
            }
        ASSERT_GT(n, 0u);
        const double psnrWant = 10 * std::log10(255.0 * 255.0 / std::max(err / n, 1e-9));
        const double psnrPng = 10 * std::log10(255.0 * 255.0 / std::max(errPng / n, 1e-9));
        // a second coding at the source's tables, with the ringing of the white edge's blocks
        EXPECT_GT(psnrWant, 32.0);
        EXPECT_GT(psnrPng, 32.0);
    }
}

} // namespace

// The screen is drawn from the view only when the picture or its place changed: a frame change
// copies the finished screen back and a tone change starts again from the rendering without the
// tone. The view's picture is painted black behind the session's back after the first draw, so
// anything drawn from it afresh shows uniform; a second session with the same edits is the
// untroubled reference.
TEST_F(TransformSession, RenderingsReusedUntilThePictureOrItsPlaceChanges)
{
    Picture pic = makePicture(120, 90, 3, 61);
    std::string src = dir.path("cache.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e, refEngine;
    TestHost host, refHost;
    ImgSession *s = open(e, host, src);
    ImgSession *ref = open(refEngine, refHost, src);
    ASSERT_TRUE(s && ref);
    ImgDrawAttributes noPen = {0, 0, 0, 0, 0};      // the frame itself is not drawn here
    ASSERT_EQ(s->ops->setDrawAttributes(s, &noPen), 0);
    ASSERT_EQ(ref->ops->setDrawAttributes(ref, &noPen), 0);
    const Picture first = host.picture();
    ASSERT_TRUE(first.px == refHost.picture().px);
    ImgView *v = s->document->workspace->view;
    ImgRect D = {0, 0, 0, 0};
    ImgView_GetDestRect(v, &D);
    ASSERT_GT(D.right - D.left, 8);
    ImgRect whole = {0, 0, v->width, v->height};
    ASSERT_EQ(ImgImage_FillRect(v->image, &whole, 0), 0);
    auto uniform = [&](const Picture &p) {
        for (int y = D.top; y < D.bottom; ++y)
            for (int x = D.left; x < D.right; ++x)
                for (int c = 0; c < 3; ++c)
                    if (p.at(x, y, c) != p.at(D.left, D.top, c))
                        return false;
        return true;
    };
    struct Step {
        const char *name;
        std::function<ImgResult(ImgSession *)> op;
        bool fresh;     // drawn from the view again
    } steps[] = {
        {"frame on", [](ImgSession *x) { return T(x)->enableCrop(x, 1); }, false},
        {"frame moved by a key", [](ImgSession *x) { return x->ops->control(x, 4, nullptr); }, false},
        {"frame set in picture pixels",
         [](ImgSession *x) {
             ImgRect r = {10, 10, 60, 50};
             return x->ops->setRect(x, &r, 1);
         },
         false},
        {"redrawn by the host", [](ImgSession *x) { return ImgSession_Redraw(x, 0); }, false},
        {"brightness", [](ImgSession *x) { return T(x)->setBrightness(x, 70); }, false},
        {"frame moved with the tone on", [](ImgSession *x) { return x->ops->control(x, 3, nullptr); }, false},
        {"contrast", [](ImgSession *x) { return T(x)->setContrast(x, 40); }, false},
        {"zoomed in", [](ImgSession *x) { return x->ops->control(x, 32, nullptr); }, true},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(st.op(s), 0);
        ASSERT_EQ(st.op(ref), 0);
        ImgView_GetDestRect(v, &D);
        const Picture shown = host.picture(), wanted = refHost.picture();
        if (st.fresh) {
            EXPECT_TRUE(uniform(shown));
            EXPECT_FALSE(uniform(wanted));
        } else {
            EXPECT_TRUE(shown.px == wanted.px);
        }
    }
    s->ops->close(s);
    ref->ops->close(ref);
}

// The crop frame is drawn over the screen in the drawing attributes' pen and is never part of the
// cached screen: after the frame moves (the cached screen copied back) the screen equals a
// frameless session's everywhere but near the new frame, so the old frame leaves no trace.
TEST_F(TransformSession, FrameDrawnOverTheCachedScreenLeavesNoTrace)
{
    Picture pic = makePicture(120, 90, 3, 64);
    std::string src = dir.path("framed.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e, refEngine;
    TestHost host, refHost;
    ImgSession *s = open(e, host, src);
    ImgSession *ref = open(refEngine, refHost, src);
    ASSERT_TRUE(s && ref);
    ImgDrawAttributes red = {0x0000FF, 2, 1, 0, 0};
    ASSERT_EQ(s->ops->setDrawAttributes(s, &red), 0);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        if (step == 0) {
            ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
            ASSERT_EQ(T(ref)->enableCrop(ref, 1), 0);
        } else {
            ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);     // the frame a key step right
            ASSERT_EQ(ref->ops->control(ref, 4, nullptr), 0);
        }
        ImgTransformInfo info;
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        const ImgRect F = info.frameDisplay;
        if (step) {
            ImgTransformInfo before;
            ASSERT_EQ(ref->ops->getInfo(ref, &before), 0);
            ASSERT_EQ(F.left, before.frameDisplay.left);
        }
        auto nearEdge = [&](int x, int y) {
            const bool inY = y >= F.top - 3 && y <= F.bottom + 2, inX = x >= F.left - 3 && x <= F.right + 2;
            return (inY && (std::abs(x - F.left) <= 3 || std::abs(x - (F.right - 1)) <= 3)) ||
                   (inX && (std::abs(y - F.top) <= 3 || std::abs(y - (F.bottom - 1)) <= 3));
        };
        const Picture shown = host.picture(), plain = refHost.picture();
        int elsewhere = 0, reddest = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                if (!nearEdge(x, y)) {
                    for (int c = 0; c < 3; ++c)
                        elsewhere += shown.at(x, y, c) != plain.at(x, y, c);
                } else if (y == (F.top + F.bottom) / 2) {
                    reddest = std::max(reddest, shown.at(x, y, 0) - std::max(shown.at(x, y, 1), shown.at(x, y, 2)));
                }
            }
        EXPECT_EQ(elsewhere, 0);
        EXPECT_GT(reddest, 150);
    }
    s->ops->close(s);
    ref->ops->close(ref);
}

// A new zoom or fit mode leaves the crop frame where it stood on the display (cut to the picture
// where the picture now shows smaller), and the screen is drawn again at the new scale.
TEST_F(TransformSession, ZoomAndFitKeepTheFrameOnTheDisplay)
{
    Picture pic = makePicture(480, 360, 3, 63);
    std::string src = dir.path("zoomframe.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e;
    TestHost host;
    ImgSession *s = open(e, host, src);
    ASSERT_TRUE(s);
    ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
    ImgTransformInfo info;
    ASSERT_EQ(s->ops->getInfo(s, &info), 0);
    const ImgRect frame = info.frameDisplay;
    const Picture fitted = host.picture();
    struct Step {
        const char *name;
        std::function<ImgResult(ImgSession *)> op;
    } steps[] = {
        {"zoom 1.0", [](ImgSession *x) { return x->ops->setZoom(x, 1000); }},
        {"zoom 2.0", [](ImgSession *x) { return x->ops->setZoom(x, 2000); }},
        {"fitted again", [](ImgSession *x) { return x->ops->setFitMode(x, 1); }},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.name);
        ASSERT_EQ(st.op(s), 0);
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        ImgRect D = {0, 0, 0, 0};
        ImgView_GetDestRect(s->document->workspace->view, &D);
        // the old frame cut to where the picture is shown now
        const int l = std::max(frame.left, D.left), t = std::max(frame.top, D.top);
        const int r = std::min(frame.right, D.right), b = std::min(frame.bottom, D.bottom);
        EXPECT_NEAR(info.frameDisplay.left, l, 1);
        EXPECT_NEAR(info.frameDisplay.top, t, 1);
        EXPECT_NEAR(info.frameDisplay.right, r, 1);
        EXPECT_NEAR(info.frameDisplay.bottom, b, 1);
    }
    EXPECT_TRUE(host.picture().px == fitted.px);    // the fitted screen drawn again alike
    s->ops->close(s);
}

// Scrolling moves the finished screen and renders only the uncovered strips, tone included;
// scrolls of a screen or more jump. Either way (the keys and pointer moves of the control codes, or
// the scroll hook by any amount, in both directions and at the picture's edges) what is shown is
// the picture's part under the display with the tone's formula, and the crop frame keeps its
// place on the display. Against the decoded PNG itself.
TEST_F(TransformSession, ScrollsOfAnyKindKeepTheToneAndTheFramesPlace)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    typedef std::function<ImgResult(ImgSession *)> Move;
    const auto control = [](uint32_t type, int x, int y) -> Move {
        return [=](ImgSession *s) {
            int p[2] = {x, y};
            return s->ops->control(s, type, type >= 39 ? p : nullptr);
        };
    };
    const auto scroll = [](int dx, int dy) -> Move { return [=](ImgSession *s) { return s->document->scrollHook(s, dx, dy); }; };
    const int W = 240, H = 320;     // the test host's screen
    const struct Case {
        const char *name;
        int width, height;
        uint32_t seed;
        const char *shot;           // the screen at the end, saved under this name, and the view moved
        std::vector<Move> moves;
    } cases[] = {
        {"keys and the pointer", 480, 640, 62, "transform_scrolled",
         {control(36, 0, 0), control(36, 0, 0), control(38, 0, 0), control(40, 100, 100), control(41, 93, 88),
          control(41, 99, 70), control(39, 99, 70), control(35, 0, 0), control(37, 0, 0)}},
        {"the scroll hook by any amount", 700, 900, 65, nullptr,
         {scroll(W, 0), scroll(0, H), scroll(-W, -H), scroll(W - 1, H - 1), scroll(1 - W, 0), scroll(0, 1 - H),
          scroll(3 * W, 5 * H), scroll(-7, 11), scroll(13, -5), scroll(-5 * W, -5 * H), scroll(-3, -3),
          scroll(W / 2, -H / 2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picture pic = makePicture(c.width, c.height, 3, c.seed);
        const std::string src = pngOf(pic, "scroll");
        ASSERT_FALSE(src.empty());
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ImgDrawAttributes noPen = {0, 0, 0, 0, 0};      // the frame itself is not drawn here
        ASSERT_EQ(s->ops->setDrawAttributes(s, &noPen), 0);
        ASSERT_EQ(s->ops->setZoom(s, 1000), 0);
        ASSERT_EQ(T(s)->setBrightness(s, 80), 0);   // +60
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ImgTransformInfo info;
        ASSERT_EQ(s->ops->getInfo(s, &info), 0);
        const ImgRect frame = info.frameDisplay;
        ImgView *v = s->document->workspace->view;
        // the screen against the picture's part under it, brightened by 60 and cut to 5-6-5
        auto worst = [&]() {
            ImgRect S = {0, 0, 0, 0}, D = {0, 0, 0, 0};
            ImgView_GetSourceRect(v, &S);
            ImgView_GetDestRect(v, &D);
            const Picture shown = host.picture();
            int w = 0;
            for (int y = D.top; y < D.bottom; ++y)
                for (int x = D.left; x < D.right; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int px = (S.left >> 15) + x - D.left, py = (S.top >> 15) + y - D.top;
                        const int want = std::min(255, pic.at(px, py, ch) + 60);
                        w = std::max(w, std::abs(want - shown.at(x, y, ch)));
                    }
            return w;
        };
        EXPECT_LE(worst(), 9);
        for (size_t m = 0; m < c.moves.size(); ++m) {
            SCOPED_TRACE(m);
            ASSERT_EQ(c.moves[m](s), 0);
            EXPECT_LE(worst(), 9);
            ASSERT_EQ(s->ops->getInfo(s, &info), 0);
            EXPECT_NEAR(info.frameDisplay.left, frame.left, 1);
            EXPECT_NEAR(info.frameDisplay.top, frame.top, 1);
            EXPECT_NEAR(info.frameDisplay.right, frame.right, 1);
            EXPECT_NEAR(info.frameDisplay.bottom, frame.bottom, 1);
        }
        if (c.shot) {
            ImgRect S = {0, 0, 0, 0};
            ImgView_GetSourceRect(v, &S);
            EXPECT_NE(S.left, 0);   // it did move
            EXPECT_NE(S.top, 0);
            host.save(c.shot);
        }
        s->ops->close(s);
    }
}

// A drawing that fails half-way leaves no rendering behind to be copied back later: with the
// view's picture gone for one step the step fails, and once it is back a frame move (which reuses
// the finished screen) shows the picture's part under the display with the tone.
TEST_F(TransformSession, FailedDrawingLeavesNoHalfMadeRenderingBehind)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    Picture pic = makePicture(480, 640, 3, 66);
    const std::string src = pngOf(pic, "half");
    ASSERT_FALSE(src.empty());
    struct Case {
        const char *name;
        int zoom;       // before the step; the screen is checked at 1:1
        std::function<ImgResult(ImgSession *)> step;
    } cases[] = {
        {"scroll", 1000, [](ImgSession *x) { return x->document->scrollHook(x, 7, 23); }},
        {"zoom", 2000, [](ImgSession *x) { return x->ops->setZoom(x, 1000); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine e;
        TestHost host;
        ImgSession *s = open(e, host, src);
        ASSERT_TRUE(s);
        ImgDrawAttributes noPen = {0, 0, 0, 0, 0};
        ASSERT_EQ(s->ops->setDrawAttributes(s, &noPen), 0);
        ASSERT_EQ(s->ops->setZoom(s, c.zoom), 0);
        ASSERT_EQ(T(s)->setBrightness(s, 80), 0);
        ASSERT_EQ(T(s)->enableCrop(s, 1), 0);
        ImgView *v = s->document->workspace->view;
        ImgImage *kept = v->image;
        v->image = nullptr;
        EXPECT_NE(c.step(s), 0);
        v->image = kept;
        ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);   // the frame a key step right
        ImgRect S = {0, 0, 0, 0}, D = {0, 0, 0, 0};
        ImgView_GetSourceRect(v, &S);
        ImgView_GetDestRect(v, &D);
        ASSERT_EQ(v->zoomX, 0x8000);
        const Picture shown = host.picture();
        int worst = 0;
        for (int y = D.top; y < D.bottom; ++y)
            for (int x = D.left; x < D.right; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int px = (S.left >> 15) + x - D.left, py = (S.top >> 15) + y - D.top;
                    worst = std::max(worst, std::abs(std::min(255, pic.at(px, py, k) + 60) - shown.at(x, y, k)));
                }
        EXPECT_LE(worst, 9);
        s->ops->close(s);
    }
}

// A tone change whose drawing fails (the view's picture gone for that step) leaves no finished
// screen of the old tone to be copied back: the frame move after it draws with the new tone, as
// a session that never failed shows it.
TEST_F(TransformSession, FailedRedrawLeavesNoOldScreenCached)
{
    Picture pic = makePicture(120, 90, 3, 67);
    std::string src = dir.path("retone.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e, refEngine;
    TestHost host, refHost;
    ImgSession *s = open(e, host, src);
    ImgSession *ref = open(refEngine, refHost, src);
    ASSERT_TRUE(s && ref);
    ImgDrawAttributes noPen = {0, 0, 0, 0, 0};
    for (ImgSession *x : {s, ref}) {
        ASSERT_EQ(x->ops->setDrawAttributes(x, &noPen), 0);
        ASSERT_EQ(T(x)->setBrightness(x, 80), 0);
        ASSERT_EQ(T(x)->enableCrop(x, 1), 0);
    }
    ImgView *v = s->document->workspace->view;
    ImgImage *kept = v->image;
    // a zoom that cannot draw leaves the session without its rendering of the picture, so the
    // host's redraw after it draws from the view and keeps that screen
    v->image = nullptr;
    s->ops->setZoom(s, 2000);
    v->image = kept;
    ASSERT_EQ(ref->ops->setZoom(ref, 2000), 0);
    ASSERT_EQ(ImgSession_Redraw(s, 0), 0);
    // the tone changes while the picture cannot be drawn
    v->image = nullptr;
    T(s)->setBrightness(s, 20);
    v->image = kept;
    ASSERT_EQ(T(ref)->setBrightness(ref, 20), 0);
    ASSERT_EQ(s->ops->control(s, 4, nullptr), 0);
    ASSERT_EQ(ref->ops->control(ref, 4, nullptr), 0);
    const Picture shown = host.picture(), wanted = refHost.picture();
    ASSERT_EQ(shown.px.size(), wanted.px.size());
    int worst = 0;
    for (size_t i = 0; i < shown.px.size(); ++i)
        worst = std::max(worst, std::abs(shown.px[i] - wanted.px[i]));
    EXPECT_LE(worst, 8);
    s->ops->close(s);
    ref->ops->close(ref);
}

// A save that fails sets the session's renderings up again at its end: with the view's picture
// painted black behind the session's back after the failed save, a tone change still shows the
// picture (it starts from the kept rendering), as in a session that never saved.
TEST_F(TransformSession, RenderingsSetUpAgainAfterAFailedSave)
{
    Picture pic = makePicture(120, 90, 3, 68);
    std::string src = dir.path("resave.jpg");
    writeFile(src, cjpeg(dir, pic, "-quality 90"));
    TestEngine e, refEngine;
    TestHost host, refHost;
    ImgSession *s = open(e, host, src);
    ImgSession *ref = open(refEngine, refHost, src);
    ASSERT_TRUE(s && ref);
    ImgDrawAttributes noPen = {0, 0, 0, 0, 0};
    for (ImgSession *x : {s, ref}) {
        ASSERT_EQ(x->ops->setDrawAttributes(x, &noPen), 0);
        ASSERT_EQ(T(x)->setBrightness(x, 70), 0);
    }
    ImgSession *next = nullptr;
    EXPECT_NE(save(s, dir.path("missing/out.jpg"), &next), 0);
    ASSERT_EQ(next, s);
    ImgView *v = s->document->workspace->view;
    ImgRect whole = {0, 0, v->width, v->height};
    ASSERT_EQ(ImgImage_FillRect(v->image, &whole, 0), 0);
    ASSERT_EQ(T(s)->setContrast(s, 40), 0);
    ASSERT_EQ(T(ref)->setContrast(ref, 40), 0);
    EXPECT_TRUE(host.picture().px == refHost.picture().px);
    s->ops->close(s);
    ref->ops->close(ref);
}

// The tone goes onto exactly the rectangle asked for, rows counted from the top in a top-down
// and in a bottom-up buffer alike, clipped to the buffer, in each display format.
TEST(TransformApplyLut, ToneOnTheRectangleOnlyInEachFormatAndRowOrder)
{
    auto tone = [](int v) {   // brightness +40, contrast +20
        int e2 = v + 40, c = 20;
        if (e2 < c)
            return 0;
        if (e2 > 255 - c)
            return 255;
        return std::min(255, std::max(0, ((255 - 2 * c) / 2 + (e2 - c) * 255) / (255 - 2 * c)));
    };
    struct Case {
        uint32_t format;
        int topDown;
        ImgRect rect;
        ImgRect clipped;
    } cases[] = {
        {2, 1, {3, 2, 9, 5}, {3, 2, 9, 5}},
        {2, 0, {3, 2, 9, 5}, {3, 2, 9, 5}},
        {16, 0, {0, 6, 4, 8}, {0, 6, 4, 8}},
        {16, 1, {-5, -5, 2, 3}, {0, 0, 2, 3}},
        {5, 0, {8, 1, 20, 30}, {8, 1, 11, 8}},
        {5, 1, {1, 1, 2, 2}, {1, 1, 2, 2}},
    };
    const int W = 11, H = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " topDown " << c.topDown);
        const int bytes = ImgPixelFormat_Bytes(c.format);
        const int32_t rb = ImgPixel_RowBytes(W, c.format);
        std::vector<uint8_t> px((size_t)rb * H), before;
        // every pixel a different mid-range value, so a wrong row or column shows
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int v = 60 + (y * W + x) % 120;
                ImgPixel_Store(&px[(size_t)y * rb + (size_t)x * bytes], c.format, v, v, v);
            }
        before = px;
        ImgPixelBuffer buf = {px.data(), W, H, c.format};
        ASSERT_EQ(ImgTransform_ApplyLut(&buf, c.topDown, &c.rect, 40, 20), 0);
        for (int y = 0; y < H; ++y) {          // y counted from the top of the picture
            const int memRow = c.topDown ? y : H - 1 - y;
            for (int x = 0; x < W; ++x) {
                const size_t at = (size_t)memRow * rb + (size_t)x * bytes;
                const bool inside = x >= c.clipped.left && x < c.clipped.right && y >= c.clipped.top &&
                                    y < c.clipped.bottom;
                if (!inside) {
                    ASSERT_EQ(memcmp(&px[at], &before[at], bytes), 0) << "outside changed at " << x << "," << y;
                    continue;
                }
                if (c.format == 5) {
                    uint16_t v = (uint16_t)(before[at] | before[at + 1] << 8);
                    int g = ((v >> 5) & 63) * 255 / 63;
                    uint16_t got = (uint16_t)(px[at] | px[at + 1] << 8);
                    EXPECT_NEAR(((got >> 5) & 63) * 255 / 63, tone(g), 5) << x << "," << y;
                } else {
                    for (int k = 0; k < bytes; ++k)
                        ASSERT_EQ(px[at + k], tone(before[at + k])) << x << "," << y;
                }
            }
        }
    }
    // no tone: nothing to do; an unknown format is refused
    std::vector<uint8_t> px(64, 77);
    ImgPixelBuffer buf = {px.data(), 4, 4, 2};
    ImgRect all = {0, 0, 4, 4};
    EXPECT_EQ(ImgTransform_ApplyLut(&buf, 1, &all, 0, 0), 0);
    EXPECT_EQ(px, std::vector<uint8_t>(64, 77));
    ImgPixelBuffer odd = {px.data(), 4, 4, 4};
    EXPECT_NE(ImgTransform_ApplyLut(&odd, 1, &all, 40, 20), 0);
}
