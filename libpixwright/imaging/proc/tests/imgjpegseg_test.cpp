// JPEG segment tools against their peers: a JPEG saved behind a fresh Exif header read by exiftool,
// PIL and djpeg; Exif thumbnails found in exiftool's files of both byte orders and refused in
// broken ones; FPXR data inserted, extracted, replaced and stripped around cjpeg's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "codecpeer.h"
#include "imgjpegseg.h"
#include "imgtestutil.h"
#include "jpeglibcodec.h"
#include "shellcommand.h"

namespace {

struct MemStream {
    std::vector<uint8_t> bytes;
    ImgStream *s;
    explicit MemStream(std::vector<uint8_t> b) : bytes(std::move(b)) { s = ImgStream_OpenMemory(bytes.data(), (int32_t)bytes.size()); }
    MemStream() { s = ImgStream_OpenMemory(nullptr, 0); }
    ~MemStream() { ImgStream_Close(s); }
};

// What a writer left in a growing memory stream: the bytes up to its position.
std::vector<uint8_t> allOf(ImgStream *s) { return streamBytes(s); }

struct Segments : ::testing::Test {
    ImgLibrary *lib = nullptr;
    PeerDir dir;
    void SetUp() override
    {
        if (!peerToolsPresent() || sh("command -v exiftool") != 0 || !havePil())
            GTEST_SKIP() << "cjpeg, djpeg, exiftool or PIL missing";
        ASSERT_EQ(ImgLib_Create(&lib), 0);
        ImgCodec *c = nullptr;
        ASSERT_EQ(ImgJpegLibCodec_Create(&c), 0);
        ASSERT_EQ(ImgLib_RegisterCodec(lib, c), 0);
    }
    void TearDown() override
    {
        if (lib)
            ImgLib_Destroy(lib);
    }
    ImgImage *image(const Picture &p)
    {
        std::vector<uint8_t> bgr = p.px;
        for (size_t i = 0; i < bgr.size(); i += 3)
            std::swap(bgr[i], bgr[i + 2]);
        return imageFrom(lib, bgr, p.width, p.height, 24, 64);
    }
};

// The saved file: exiftool reads the header's fields and the thumbnail, which PIL decodes at the
// boxed size; the picture's scans are those of a plain save (djpeg gives the same pixels); the
// thumbnail found by the reader is exiftool's.
TEST_F(Segments, SaveWithThumbnailReadByExiftoolAndPil)
{
    Picture photo = makePicture(160, 120, 3, 9);
    ImgImage *img = image(photo);
    MemStream out, plain;
    ASSERT_EQ(ImgImage_SaveJpegWithThumbnailDefault(img, out.s, 40, 40, IMG_TYPE_JPEG, nullptr, nullptr), 0);
    ASSERT_EQ(ImgImage_SaveDefault(img, plain.s, IMG_TYPE_JPEG, nullptr, nullptr), 0);
    std::vector<uint8_t> file = allOf(out.s), plainFile = allOf(plain.s);
    writeFile(dir.path("t.jpg"), file);
    std::string tags = shellOutput("exiftool -s -s -s -n -ExifImageWidth -ExifImageHeight -XResolution -ResolutionUnit "
                                   "-ExifVersion -ColorSpace -ThumbnailLength '" + dir.path("t.jpg") + "'");
    int32_t found = 0;
    {
        MemStream again(file);
        ASSERT_EQ(ImgExif_FindThumbnail(again.s), 1);
        found = ImgStream_Tell(again.s);
    }
    ASSERT_GT(found, 0);
    ASSERT_EQ(sh("exiftool -b -ThumbnailImage '" + dir.path("t.jpg") + "' > '" + dir.path("thumb.jpg") + "'"), 0);
    std::vector<uint8_t> thumb = readFile(dir.path("thumb.jpg"));
    EXPECT_EQ(tags, "160\n120\n72\n2\n0200\n1\n" + std::to_string(thumb.size()) + "\n");
    ASSERT_GE(thumb.size(), 4u);
    EXPECT_EQ(thumb[2], 0xFF);
    EXPECT_NE(thumb[3], 0xE0); // stored without its APP0 segment
    EXPECT_TRUE(std::equal(thumb.begin(), thumb.end(), file.begin() + found));
    Picture small, whole, reference;
    ASSERT_TRUE(pilDecode(dir.path("thumb.jpg"), small));
    EXPECT_EQ(small.width, 40);
    EXPECT_EQ(small.height, 30);
    ASSERT_TRUE(pilDecode(dir.path("t.jpg"), whole));
    writeFile(dir.path("plain.jpg"), plainFile);
    ASSERT_TRUE(pilDecode(dir.path("plain.jpg"), reference));
    EXPECT_EQ(whole.px, reference.px);
    EXPECT_GT(psnr(whole, photo), 30);

    // arguments: a box as large as the picture, another type, an empty box
    EXPECT_EQ(ImgImage_SaveJpegWithThumbnailDefault(img, out.s, 160, 120, IMG_TYPE_JPEG, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_SaveJpegWithThumbnailDefault(img, out.s, 40, 40, IMG_TYPE_JPEG - 1, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_SaveJpegWithThumbnailDefault(img, out.s, 0, 40, IMG_TYPE_JPEG, nullptr, nullptr), IMG_ERR_ARG);
    EXPECT_EQ(ImgImage_SaveJpegWithThumbnailDefault(nullptr, out.s, 40, 40, IMG_TYPE_JPEG, nullptr, nullptr), IMG_ERR_ARG);
    ImgImage_Destroy(img);

    // a thumbnail too large for the segment's 16-bit length fails instead of cutting the file
    std::vector<uint8_t> noise = noisePicture(400 * 300 * 3, 3);
    ImgImage *big = imageFrom(lib, noise, 400, 300, 24, 64);
    MemStream bigOut;
    EXPECT_EQ(ImgImage_SaveJpegWithThumbnailDefault(big, bigOut.s, 399, 299, IMG_TYPE_JPEG, nullptr, nullptr),
              IMG_ERR_CODEC);
    ImgImage_Destroy(big);
}

// exiftool's thumbnails in little- and big-endian Exif are found; broken files are refused.
TEST_F(Segments, FindThumbnailInBothByteOrdersAndRefuseBrokenOnes)
{
    Picture p = makePicture(64, 48, 3, 2), t = makePicture(16, 12, 3, 4);
    writeFile(dir.path("p.jpg"), cjpeg(dir, p, "-quality 90"));
    writeFile(dir.path("thumb.jpg"), cjpeg(dir, t, "-quality 90"));
    std::vector<uint8_t> thumb = readFile(dir.path("thumb.jpg"));
    for (const char *order : {"II", "MM"}) {
        std::string name = dir.path(std::string("e") + order + ".jpg");
        ASSERT_EQ(sh(std::string("exiftool -q -o '") + name + "' -ExifByteOrder=" + order +
                     " -XResolution=72 '-ThumbnailImage<=" + dir.path("thumb.jpg") + "' '" + dir.path("p.jpg") + "'"),
                  0);
        std::vector<uint8_t> file = readFile(name);
        MemStream m(file);
        ASSERT_EQ(ImgExif_FindThumbnail(m.s), 1) << order;
        int32_t at = ImgStream_Tell(m.s);
        ASSERT_LE(at + thumb.size(), file.size());
        // exiftool may drop the thumbnail's own APP0; what remains starts with its SOI
        EXPECT_EQ(file[at], 0xFF) << order;
        EXPECT_EQ(file[at + 1], 0xD8) << order;
        // the thumbnail's scan ends where exiftool's thumbnail ends
        auto tail = std::search(file.begin() + at, file.end(), thumb.end() - 100, thumb.end());
        ASSERT_NE(tail, file.end()) << order;
        size_t stored = (size_t)(tail - file.begin()) + 100 - (size_t)at;
        EXPECT_LE(stored, thumb.size()) << order;
        EXPECT_GE(stored + 18, thumb.size()) << order; // at most the JFIF segment left out
    }
    // broken forms, each made from the little-endian file
    std::vector<uint8_t> good = readFile(dir.path("eII.jpg"));
    size_t app1 = 2;
    while (!(good[app1] == 0xFF && good[app1 + 1] == 0xE1))
        app1 += 2 + (good[app1 + 2] << 8 | good[app1 + 3]);
    struct Broken {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> cut;
    } const broken[] = {
        {"no SOI", [](std::vector<uint8_t> &f) { f[1] = 0xD9; }},
        {"another APP1 identifier", [&](std::vector<uint8_t> &f) { f[app1 + 4] = 'X'; }},
        {"IFD0 offset beyond the segment", [&](std::vector<uint8_t> &f) { f[app1 + 14] = 0xFF; f[app1 + 15] = 0xFF; }},
        {"cut inside the segment", [&](std::vector<uint8_t> &f) { f.resize(app1 + 30); }},
        {"a marker where none can be", [&](std::vector<uint8_t> &f) { f[2] = 0x00; }},
        {"a zero segment length", [&](std::vector<uint8_t> &f) { if (app1 > 2) { f[4] = 0; f[5] = 0; } else { f[app1 + 2] = 0; f[app1 + 3] = 0; } }},
    };
    for (const Broken &b : broken) {
        std::vector<uint8_t> f = good;
        b.cut(f);
        MemStream m(f);
        EXPECT_EQ(ImgExif_FindThumbnail(m.s), 0) << b.name;
    }
    // mutated and cut files end every tool cleanly (under the sanitizers: no read past a buffer)
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> f = good;
        for (int k = 0, n = 1 + (int)(rng() % 4); k < n; ++k)
            f[app1 + rng() % std::min<size_t>(f.size() - app1, 400)] = (uint8_t)rng();
        if (round % 3 == 0)
            f.resize(2 + rng() % f.size());
        MemStream m(f), sink1, sink2, sink3;
        ImgExif_FindThumbnail(m.s);
        ImgFpxr_Extract(m.s, sink1.s);
        ImgFpxr_Strip(m.s, sink2.s);
        ImgJpeg_WriteFromFirstTable(f.data(), (int32_t)f.size(), sink3.s);
        ImgStream_Seek(m.s, 0, 0);
        ImgJpeg_SeekEmbeddedStart(m.s);
    }
    // a plain cjpeg file has no Exif segment at all
    MemStream plain(readFile(dir.path("p.jpg")));
    EXPECT_EQ(ImgExif_FindThumbnail(plain.s), 0);
    EXPECT_EQ(ImgExif_FindThumbnail(nullptr), 0);
}

// 70,000 bytes become two FPXR segments (65,280 and 4,720 data bytes) at the insertion point;
// they come back out whole, a second insert replaces them, stripping gives the file back, and
// the picture still decodes as before.
TEST_F(Segments, FpxrInsertExtractReplaceStrip)
{
    Picture p = makePicture(48, 40, 3, 6);
    std::vector<uint8_t> jpeg = cjpeg(dir, p, "-quality 85");
    ASSERT_EQ(jpeg[2], 0xFF);
    ASSERT_EQ(jpeg[3], 0xE0); // JFIF: the insertion point lies behind it
    const size_t app0End = 4 + (jpeg[4] << 8 | jpeg[5]);
    std::vector<uint8_t> data = noisePicture(70000, 8);
    MemStream src(jpeg), payload(data), out;
    ASSERT_EQ(ImgFpxr_Insert(src.s, payload.s, out.s), 0);
    std::vector<uint8_t> with = allOf(out.s);
    ASSERT_EQ(with.size(), jpeg.size() + 70000 + 45 + 17);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.begin() + app0End, with.begin()));
    EXPECT_EQ(with[app0End + 1], 0xE2);
    EXPECT_EQ(with[app0End + 2] << 8 | with[app0End + 3], 65280 + 43);
    size_t second = app0End + 2 + 65280 + 43;
    EXPECT_EQ(with[second + 1], 0xE2);
    EXPECT_EQ(with[second + 2] << 8 | with[second + 3], 4720 + 15);
    EXPECT_TRUE(std::equal(jpeg.begin() + app0End, jpeg.end(), with.begin() + second + 2 + 4720 + 15));

    MemStream withStream(with), extracted;
    ASSERT_EQ(ImgFpxr_Extract(withStream.s, extracted.s), 0);
    EXPECT_EQ(allOf(extracted.s), data);

    std::vector<uint8_t> other = noisePicture(100, 9);
    MemStream again(with), otherData(other), replaced;
    ASSERT_EQ(ImgFpxr_Insert(again.s, otherData.s, replaced.s), 0);
    std::vector<uint8_t> replacedBytes = allOf(replaced.s);
    EXPECT_EQ(replacedBytes.size(), jpeg.size() + 100 + 45);

    MemStream toStrip(with), stripped;
    ASSERT_EQ(ImgFpxr_Strip(toStrip.s, stripped.s), 0);
    EXPECT_EQ(allOf(stripped.s), jpeg);

    Picture a, b;
    ASSERT_TRUE(djpeg(dir, jpeg, "", a));
    ASSERT_TRUE(djpeg(dir, with, "", b));
    EXPECT_EQ(a.px, b.px);

    // nothing to extract or strip in a plain file; a stream that is no JPEG
    MemStream plain(jpeg), sink;
    EXPECT_EQ(ImgFpxr_Extract(plain.s, sink.s), IMG_ERR_ARG);
    EXPECT_EQ(ImgFpxr_Strip(plain.s, sink.s), IMG_ERR_ARG);
    MemStream notJpeg(std::vector<uint8_t>{1, 2, 3, 4}), data2(other);
    EXPECT_EQ(ImgFpxr_Insert(notJpeg.s, data2.s, sink.s), IMG_ERR_NO_SOI);
    EXPECT_EQ(ImgFpxr_Extract(nullptr, sink.s), IMG_ERR_ARG);
}

// FPXR segments too short for their own header (43 bytes for the first, 15 for the others) hold no
// data: extracting skips them and keeps the data of the sound ones; stripping removes them all.
TEST(JpegSegments, ShortFpxrSegmentsAreSkipped)
{
    // Bytes are copied into place rather than inserted: GCC 12's optimiser warns of bounds in an
    // inlined insert into a vector of known size that it cannot reach.
    auto append = [](std::vector<uint8_t> &f, const uint8_t *bytes, size_t n) {
        const size_t at = f.size();
        f.resize(at + n);
        if (n)
            memcpy(f.data() + at, bytes, n);
    };
    auto segment = [&append](std::vector<uint8_t> &f, int length, uint8_t fill) {
        const uint8_t head[] = {0xFF, 0xE2, (uint8_t)(length >> 8), (uint8_t)length, 'F', 'P', 'X', 'R', 0, 0, 2, 0, 4};
        size_t at = f.size();
        append(f, head, sizeof head);
        f.resize(at + 2 + (size_t)length, fill);
    };
    const std::vector<uint8_t> start = {0xFF, 0xD8}, end = {0xFF, 0xD9};
    struct Case {
        const char *name;
        std::vector<std::pair<int, uint8_t>> segments;
        std::vector<uint8_t> extracted;
    } const cases[] = {
        {"a first segment of 42 bytes", {{42, 1}, {15 + 5, 2}}, std::vector<uint8_t>(5, 2)},
        {"a first segment of 11 bytes", {{11, 1}, {15 + 3, 2}}, std::vector<uint8_t>(3, 2)},
        {"a later segment of 14 bytes", {{43 + 4, 1}, {14, 2}, {15 + 2, 3}},
         std::vector<uint8_t>{1, 1, 1, 1, 3, 3}},
        {"segments of exactly their header", {{43, 1}, {15, 2}, {15 + 1, 3}}, std::vector<uint8_t>{3}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> file = start;
        for (auto [length, fill] : c.segments)
            segment(file, length, fill);
        append(file, end.data(), end.size());
        MemStream in(file), out;
        EXPECT_EQ(ImgFpxr_Extract(in.s, out.s), 0) << c.name;
        EXPECT_EQ(allOf(out.s), c.extracted) << c.name;
        MemStream again(file), stripped;
        EXPECT_EQ(ImgFpxr_Strip(again.s, stripped.s), 0) << c.name;
        std::vector<uint8_t> plain = start;
        append(plain, end.data(), end.size());
        EXPECT_EQ(allOf(stripped.s), plain) << c.name;
    }
    // nothing but short segments: nothing to extract
    std::vector<uint8_t> file = start;
    segment(file, 20, 1);
    segment(file, 12, 2);
    append(file, end.data(), end.size());
    MemStream in(file), out;
    EXPECT_EQ(ImgFpxr_Extract(in.s, out.s), IMG_ERR_ARG);
    EXPECT_TRUE(allOf(out.s).empty());
}

TEST(JpegSegments, EmbeddedStartAndMarkerClasses)
{
    std::vector<uint8_t> bytes(300, 0x55);
    bytes[120] = 0xFF, bytes[121] = 0xD8, bytes[122] = 0xFF;
    bytes[40] = 0xFF, bytes[41] = 0xD8, bytes[42] = 0x00; // not a start: no marker behind
    MemStream m(bytes);
    ImgStream_Seek(m.s, 0, 10);
    EXPECT_EQ(ImgJpeg_SeekEmbeddedStart(m.s), 1);
    EXPECT_EQ(ImgStream_Tell(m.s), 120);
    MemStream none(std::vector<uint8_t>(50, 0x11));
    ImgStream_Seek(none.s, 0, 5);
    EXPECT_EQ(ImgJpeg_SeekEmbeddedStart(none.s), 0);
    EXPECT_EQ(ImgStream_Tell(none.s), 5);
    // nothing could be read: not found, and the position stays where it was
    MemStream empty;
    EXPECT_EQ(ImgJpeg_SeekEmbeddedStart(empty.s), 0);
    EXPECT_EQ(ImgStream_Tell(empty.s), 0);
    ImgStream_Seek(m.s, 0, 300);
    EXPECT_EQ(ImgJpeg_SeekEmbeddedStart(m.s), 0);
    EXPECT_EQ(ImgStream_Tell(m.s), 300);
    const struct {
        uint8_t second;
        int cls;
    } classes[] = {{0xD8, 0}, {0xE0, 1}, {0xEF, 16}, {0xFE, 17}, {0xDB, 18}, {0xC4, 19},
                   {0xDD, 20}, {0xC0, 21}, {0xDA, 22}, {0xC2, 23}, {0xD9, 23}};
    for (auto c : classes) {
        const uint8_t marker[2] = {0xFF, c.second};
        EXPECT_EQ(ImgJpeg_MarkerClass(marker), c.cls) << std::hex << (int)c.second;
    }
}

} // namespace
