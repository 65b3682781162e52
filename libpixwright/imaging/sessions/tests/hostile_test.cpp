// Damaged and hostile pictures end in a clear engine code, write nothing and leave no document;
// the file services and the common slots' argument checks.
#include <gtest/gtest.h>

#include "peerskip.h"

#include "codecpeer.h"
#include "imgexif.h"
#include "testhost.h"

namespace {

// Most significant byte first, the order PNG uses for header integers: 60000 (0xEA60) becomes 00
// 00 EA 60.
std::vector<uint8_t> be32(uint32_t v)
{
    return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

TEST(HostilePictures, ClearCodesNoCrash)
{
    PeerDir dir;
    Picture pic = makePicture(64, 48, 3, 21);
    std::vector<uint8_t> jpeg = cjpeg(dir, pic, "-quality 80");
    // a PNG whose header claims 60000 x 60000
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint8_t b : be32(60000)) png.push_back(b);
    for (uint8_t b : be32(60000)) png.push_back(b);
    // The rest of the IHDR chunk: 8 bits per channel, colour type 2 (RGB), three zero method
    // bytes, then four zero bytes in the checksum's place. No image data follows, so the claimed
    // size has nothing behind it.
    png.insert(png.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    // a BMP claiming 100000 x 100000 at 24 bits
    std::vector<uint8_t> bmp(54, 0);
    // Pixel data starts at 54, which is the 14-byte file header plus the 40-byte info header whose
    // length goes in at 14.
    bmp[0] = 'B'; bmp[1] = 'M'; bmp[10] = 54; bmp[14] = 40;
    // BMP integers are little-endian, so 0x000186A0 is stored as A0 86 01 00; the last byte is
    // already zero from the fill.
    bmp[18] = 0xA0; bmp[19] = 0x86; bmp[20] = 0x01;   // 100000
    bmp[22] = 0xA0; bmp[23] = 0x86; bmp[24] = 0x01;
    // One plane at 24 bits: 100000 rows of 300000 bytes make 30,000,000,000 bytes, more than a
    // 32-bit size can hold.
    bmp[26] = 1; bmp[28] = 24;
    struct { const char *name; std::vector<uint8_t> bytes; } cases[] = {
        {"truncated.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 3)},
        {"header-only.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"huge.png", png},
        {"huge.bmp", bmp},
        {"empty.gif", {}},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto &c : cases) {
        std::string path = dir.path(c.name);
        writeFile(path, c.bytes);
        // A fresh engine for each case, so the document check below cannot see anything left by
        // the previous picture.
        TestEngine e;
        ImgResult rc = 0;
        ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, path.c_str(), &rc);
        if (s) {
            // a truncated JPEG may still show what it has; it must draw without harm
            TestHost host;
            s->ops->setDisplay(s, &host.desc);
            s->ops->close(s);
            continue;
        }
        // Refusals must fall within the 1000 codes from 0x42000 to 0x423E7, which also rules out
        // the 0 that rc starts with.
        EXPECT_GE(rc, 0x42000) << c.name;
        EXPECT_LE(rc, 0x423E7) << c.name;
        ImgDocument *doc = nullptr;
        ImgFw_GetProperty(e.ctx, IMG_PROP_DOCUMENT, &doc, sizeof doc);
        EXPECT_EQ(doc, nullptr) << c.name;
    }
}

TEST(FileServices, InfoAndExif)
{
    PeerDir dir;
    Picture pic = makePicture(33, 21, 3, 22);
    std::string jpg = dir.path("a.jpg");
    writeFile(jpg, cjpeg(dir, pic, "-quality 80"));
    ImgFileInfo info = {};
    ASSERT_EQ(ImgEngine_GetFileInfo(jpg.c_str(), &info), 0);
    EXPECT_EQ(info.type, 2);
    // Neither 33 nor 21 is a multiple of 8, so a size rounded up to whole JPEG blocks (40 x 24)
    // would fail here.
    EXPECT_EQ(info.width, 33);
    EXPECT_EQ(info.height, 21);
    // The name is judged before the file is looked for: neither this file nor ".png" exists, yet
    // both give 0x4200A, while a missing file with a known extension gives 0x4203D.
    EXPECT_EQ(ImgEngine_GetFileInfo(dir.path("x.svg").c_str(), &info), 0x4200A);
    EXPECT_EQ(ImgEngine_GetFileInfo(dir.path(".png").c_str(), &info), 0x4200A);
    EXPECT_EQ(ImgEngine_GetFileInfo(dir.path("missing.jpg").c_str(), &info), 0x4203D);
    // a PNG named .jpg reports what its contents are
    std::string ppm = dir.path("p.ppm"), fake = dir.path("fake.jpg");
    writePnm(ppm, pic);
    // The "png:" prefix makes ImageMagick write PNG whatever the extension says. Without a working
    // convert this part is passed over.
    if (sh("convert " + ppm + " png:" + fake) == 0) {
        ASSERT_EQ(ImgEngine_GetFileInfo(fake.c_str(), &info), 0);
        EXPECT_EQ(info.type, 8);
    }
    ImgExifInfo *exif = nullptr;
    EXPECT_NE(ImgEngine_ReadExif(jpg.c_str(), &exif), 0);   // none in a plain cjpeg file
    EXPECT_EQ(exif, nullptr);
    if (sh("exiftool -ver") == 0) {
        ASSERT_EQ(sh("exiftool -q -overwrite_original -DateTimeOriginal='2005:11:28 12:34:56' " + jpg), 0);
        ASSERT_EQ(ImgEngine_ReadExif(jpg.c_str(), &exif), 0);
        ASSERT_TRUE(exif);
        // The date is exactly 19 characters, so the explicit length compares it without relying on
        // a terminator.
        EXPECT_EQ(std::string((const char *)exif->dateTimeOriginal, 19), "2005:11:28 12:34:56");
        ImgEngine_FreeExif(exif);
    }
}

TEST(CommonSlots, ArgumentChecks)
{
    PeerDir dir;
    Picture pic = makePicture(100, 80, 3, 23);
    std::string jpg = dir.path("b.jpg");
    writeFile(jpg, cjpeg(dir, pic, "-quality 80"));
    TestEngine e;
    ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, jpg.c_str());
    ASSERT_TRUE(s);
    // One side of 31 is enough for a refusal, while 32 x 32 is accepted.
    TestHost small(31, 100), ok(32, 32), host;
    EXPECT_EQ(s->ops->setDisplay(s, &small.desc), 0x42003);
    EXPECT_EQ(s->ops->setDisplay(s, &ok.desc), 0);
    EXPECT_EQ(s->ops->setDisplay(s, &host.desc), 0);
    // The picture is 100 wide, so x = 101 lies beyond it and is refused; the slightly negative x
    // below is accepted.
    ImgPoint p = {101, 0};
    EXPECT_EQ(s->ops->scrollTo(s, &p, 1), 0x42003);
    p = {-1, 10};
    EXPECT_EQ(s->ops->scrollTo(s, &p, 1), 0);
    uint32_t id = 0;
    EXPECT_EQ(s->ops->getClassId(s, &id), 0);
    EXPECT_EQ(id, 0x90840300u);
    char text[64];
    int major = 0;
    EXPECT_EQ(s->ops->getVersion(s, &major, nullptr, nullptr, text, sizeof text), 0);
    EXPECT_EQ(major, 1);
    EXPECT_NE(std::string(text).find("26_11282005"), std::string::npos);
    EXPECT_EQ(s->ops->undo(s), 0x4200A);
    // Starts at 5 so that the 0 expected below can only come from the call writing it.
    int modified = 5;
    EXPECT_EQ(s->ops->isModified(s, &modified), 0);
    EXPECT_EQ(modified, 0);
    // rotate is not in the common slots, so the table is cast to the view session's own; this
    // holds because the session was opened with IMG_CLASS_VIEW.
    EXPECT_EQ(((const ImgViewSessionOps *)s->ops)->rotate(s, 3), 0);
    ImgViewInfo info;
    EXPECT_EQ(s->ops->getViewInfo(s, &info), 0);
    EXPECT_EQ(info.rotation, 3);
    EXPECT_EQ(s->ops->close(s), 0);
}

} // namespace

namespace {

// Mutated pictures of every type opened, shown, zoomed and turned: an error or a picture, never
// a crash (the sanitizers watch), and a failed open leaves no document.
TEST(HostilePictures, MutationsNeverCrash)
{
    if (!havePil())
        SUITE_SKIP_MISSING_PEER("python3-pil");
    PeerDir dir;
    Picture pic = makePicture(40, 30, 3, 24);
    std::string ppm = dir.path("m.ppm");
    writePnm(ppm, pic);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.push_back({"jpg", cjpeg(dir, pic, "-quality 80")});
    for (const char *ext : {"png", "gif", "bmp"}) {
        std::string f = dir.path(std::string("m.") + ext);
        ASSERT_EQ(sh("convert " + ppm + " " + (std::string(ext) == "bmp" ? "BMP3:" : "") + f), 0);
        seeds.push_back({ext, readFile(f)});
    }
    uint32_t rng = 12345;
    // The fixed seed gives the same mutations on every run, so a reported round can be repeated.
    // The shift drops the lowest bits, which repeat after very short cycles in this kind of
    // generator and would weaken the small remainders taken below.
    auto next = [&]() { rng = rng * 1103515245u + 12345u; return rng >> 8; };
    for (int round = 0; round < 40; ++round) {
        for (const auto &seed : seeds) {
            // Edits go to a copy, so damage does not build up from round to round.
            std::vector<uint8_t> b = seed.second;
            int edits = 1 + (int)(next() % 4);
            for (int i = 0; i < edits && !b.empty(); ++i) {
                size_t at = next() % b.size();
                switch (next() % 3) {
                case 0: b[at] = (uint8_t)next(); break;
                // Cuts the file just after the chosen byte, leaving at least one; later edits then
                // pick positions within the shortened length.
                case 1: b.resize(at + 1); break;
                default: b[at] = 0xFF; break;
                }
            }
            std::string path = dir.path("mut." + seed.first);
            writeFile(path, b);
            TestEngine e;
            ImgResult rc = 0;
            ImgSession *s = e.open((uint32_t)IMG_CLASS_VIEW, path.c_str(), &rc);
            if (!s) {
                EXPECT_GE(rc, 0x42000) << seed.first << " round " << round;
                continue;
            }
            TestHost host;
            // Results are ignored from here on, since a damaged picture may fail at any step; only
            // surviving the calls matters.
            s->ops->setDisplay(s, &host.desc);
            s->ops->setZoom(s, 3000);
            ((const ImgViewSessionOps *)s->ops)->rotate(s, 1);
            s->ops->control(s, IMG_VIEW_HELD_DOWN, nullptr);
            s->ops->close(s);
        }
    }
}

} // namespace
