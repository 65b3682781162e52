// The Exif block against exiftool: values read from blocks exiftool writes in both byte orders,
// blocks written here read back by exiftool with their thumbnail, and hostile blocks.
#include <gtest/gtest.h>

#include <string.h>

#include <array>

#include "codecpeer.h"
#include "imgexif.h"
#include "jpegmem.h"

namespace {

std::string text(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

// Reads the Exif record of a JPEG held in memory. The copy and the stream are gone on return, so
// the record must not point into them. The caller frees it with ImgExif_Free; it is null when no
// block was found, and *rc then tells why.
ImgExifInfo *readBytes(const std::vector<uint8_t> &file, int *rc)
{
    std::vector<uint8_t> copy = file;
    // The extra byte gives even an empty file a buffer to point at. It is not counted in the size
    // passed to the stream.
    copy.push_back(0);
    ImgStream *s = ImgStream_OpenMemory(copy.data(), (int32_t)file.size());
    ImgExifInfo *x = nullptr;
    *rc = ImgExif_Read(s, &x, 1);
    ImgStream_Close(s);
    return x;
}

// Supplies a plain JPEG made by cjpeg, which has no Exif block, and tagged copies of it. Each copy
// starts again from the plain file, so tags of one call do not reach the next.
class ExifPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peerToolsPresent() || sh("command -v exiftool") != 0)
            GTEST_SKIP() << "libjpeg-turbo-progs and exiftool must be installed";
        Picture p = makePicture(64, 48, 3, 3);
        plain = cjpeg(dir, p, "");
        ASSERT_FALSE(plain.empty());
    }
    // A copy of the plain JPEG with exiftool's tags.
    std::vector<uint8_t> tagged(const std::string &args)
    {
        std::string path = dir.path("tagged.jpg");
        writeFile(path, plain);
        // The arguments go through a shell, so values with spaces need their own quotes.
        EXPECT_EQ(sh("exiftool -q -overwrite_original " + args + " '" + path + "'"), 0) << args;
        return readFile(path);
    }
    PeerDir dir;
    std::vector<uint8_t> plain;
};

TEST_F(ExifPeer, ReadsWhatExiftoolWritesInBothByteOrders)
{
    // A # after a tag name hands exiftool the raw number instead of the printed text, so
    // Orientation#=6 stores 6. The single quotes are for the shell.
    const std::string tags =
        "-EXIF:Make=Kelvo -EXIF:Model='Phone camera 2' -EXIF:Software=editor -EXIF:Orientation#=6 -EXIF:XResolution=300 -EXIF:YResolution=300 "
        "-EXIF:ResolutionUnit=inches -EXIF:ExposureTime=1/60 -EXIF:FNumber=2.8 '-EXIF:ISO=100, 200' -EXIF:Flash#=1 -EXIF:LightSource#=3 "
        "-EXIF:ExposureProgram#=2 -EXIF:MeteringMode#=5 -EXIF:ColorSpace#=1 -EXIF:FocalLength=4.5 -EXIF:ExposureCompensation=-0.5 "
        "-EXIF:BrightnessValue=-1.25 -EXIF:DateTimeOriginal='2026:01:02 03:04:05' -EXIF:CreateDate='2026:01:02 03:04:06' "
        "-EXIF:ModifyDate='2026:01:02 03:04:07' -EXIF:UserComment='hello there'";
    // II is little-endian and MM big-endian. The expected values are the same for both, so a field
    // read without swapping fails in one of the two rounds.
    for (const char *order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        int rc = 0;
        ImgExifInfo *x = readBytes(tagged("-ExifByteOrder=" + std::string(order) + " " + tags), &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->valid, 1);
        EXPECT_STREQ(x->make, "Kelvo");
        EXPECT_EQ(x->makeLength, 6);   // the terminating zero is part of the value
        EXPECT_STREQ(x->model, "Phone camera 2");
        EXPECT_STREQ(x->software, "editor");
        EXPECT_EQ(x->orientation, 6);
        EXPECT_EQ(x->hasOrientation, 1);
        EXPECT_EQ(x->xResolution.numerator / x->xResolution.denominator, 300u);
        EXPECT_EQ(x->resolutionUnit, 2u);
        // Fractions are compared by cross-multiplying, because the writer may choose any equal
        // pair. For 2.8, both 28/10 and 14/5 pass: 14 x 10 = 28 x 5.
        EXPECT_EQ(x->exposureTime.numerator * 60, x->exposureTime.denominator);
        EXPECT_EQ(x->fNumber.numerator * 10, 28 * x->fNumber.denominator);
        ASSERT_EQ(x->isoCount, 2);
        EXPECT_EQ(x->isoSpeedRatings[0], 100);
        EXPECT_EQ(x->isoSpeedRatings[1], 200);
        EXPECT_EQ(x->flash, 1);
        EXPECT_EQ(x->lightSource, 3);
        EXPECT_EQ(x->exposureProgram, 2);
        EXPECT_EQ(x->meteringMode, 5u);
        EXPECT_EQ(x->colorSpace, 1);
        EXPECT_EQ(x->hasExposureBiasValue, 1);
        // The bias and the brightness are signed fractions: -0.5 stored as -1/2 gives -1 x 2 = -2
        // on both sides. Read as unsigned values they would fail.
        EXPECT_EQ(x->exposureBiasValue.numerator * 2, -x->exposureBiasValue.denominator);
        EXPECT_EQ(x->brightnessValue.numerator * 4, -5 * x->brightnessValue.denominator);
        EXPECT_EQ(x->focalLength.numerator * 10, 45 * x->focalLength.denominator);
        // Exactly 19 characters are taken, so the comparison does not rely on a terminator. The
        // stored length of 20 includes the zero.
        EXPECT_EQ(std::string((const char *)x->dateTimeOriginal, 19), "2026:01:02 03:04:05");
        EXPECT_EQ(std::string((const char *)x->dateTimeDigitized, 19), "2026:01:02 03:04:06");
        EXPECT_EQ(std::string((const char *)x->dateTime, 19), "2026:01:02 03:04:07");
        EXPECT_EQ(x->dateTimeLength, 20);
        EXPECT_STREQ(x->userComment, "hello there");
        // The Exif comment starts with an 8-byte character code. The length counts it, while the
        // text pointer is already past it.
        EXPECT_EQ(x->userCommentLength, 8 + 11);
        // The tag list does not set the version; exiftool adds it when it creates the Exif
        // directory.
        EXPECT_EQ(x->hasExifVersion, 1);
        ImgExif_Free(x);
    }
    // no block at all
    int rc = 0;
    EXPECT_EQ(readBytes(plain, &rc), nullptr);
    EXPECT_EQ(rc, IMG_EXIF_NOT_FOUND);
}

TEST_F(ExifPeer, WrittenBlocksReadBackByExiftoolWithTheirThumbnail)
{
    int rc = 0;
    // This record is the source for both rounds below, so writing must not use it up. It is freed
    // at the end of the test.
    ImgExifInfo *x = readBytes(tagged("-EXIF:Make=Kelvo -EXIF:Model=K1 -EXIF:FNumber=2.8 -EXIF:ISO=100 -EXIF:UserComment=note "
                                      "-EXIF:DateTimeOriginal='2026:01:02 03:04:05' -EXIF:Flash#=9"),
                               &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(x, nullptr);
    // an APP2 segment to be dropped along with JFIF's APP0 and the old APP1
    std::vector<uint8_t> input = tagged("-EXIF:Make=Old");
    // The length 6 counts its own two bytes and the four data bytes, but not the marker.
    const uint8_t app2[] = {0xFF, 0xE2, 0x00, 0x06, 'a', 'b', 'c', 'd'};
    // Two bytes in is directly after the start-of-image marker, ahead of the other segments.
    input.insert(input.begin() + 2, app2, app2 + sizeof app2);
    Picture small = makePicture(16, 12, 3, 8);
    std::vector<uint8_t> thumb = cjpeg(dir, small, "");
    struct Case {
        const char *name;
        bool withThumb;
        int thumbLength;
    };
    const Case cases[] = {{"no thumbnail", false, 0}, {"thumbnail", true, (int)thumb.size()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string inPath = dir.path("in.jpg"), outPath = dir.path("out.jpg");
        writeFile(inPath, plain);
        ImgStream *in = ImgStream_Open(inPath.c_str(), 1), *out = ImgStream_Open(outPath.c_str(), 5);
        // The output gets the new block and the input's picture data. Both streams are closed
        // before other tools open the files.
        ASSERT_EQ(ImgExif_Write(out, in, x, c.withThumb ? thumb.data() : nullptr, c.thumbLength), 0);
        ImgStream_Close(in);
        ImgStream_Close(out);
        std::vector<uint8_t> file = readFile(outPath);
        ASSERT_GT(file.size(), 4u);
        // The Exif segment has to come first, directly after the start-of-image marker.
        EXPECT_EQ(file[2], 0xFF);
        EXPECT_EQ(file[3], 0xE1);
        std::string report = dir.path("tags.txt");
        // Three -s options print bare values, one per line in the order asked, so the report can
        // be compared as a whole. The last line shows that blocks are written little-endian,
        // whatever order the source had.
        ASSERT_EQ(sh("exiftool -s -s -s -Make -Model -FNumber -UserComment -DateTimeOriginal -Flash# -ExifByteOrder '" +
                     outPath + "' > '" + report + "'"), 0);
        EXPECT_EQ(text(readFile(report)), "Kelvo\nK1\n2.8\nnote\n2026:01:02 03:04:05\n9\nLittle-endian (Intel, II)\n");
        // the pixels are those of the input
        Picture a, b;
        ASSERT_TRUE(djpeg(dir, file, "", a));
        ASSERT_TRUE(djpeg(dir, plain, "", b));
        // A difference of 0 means the compressed picture was carried over and not encoded again.
        EXPECT_EQ(maxDiff(a, b), 0);
        if (c.withThumb) {
            std::string t = dir.path("thumb.jpg");
            // The -b option extracts the raw bytes, so the thumbnail must come back byte for byte.
            ASSERT_EQ(sh("exiftool -b -ThumbnailImage '" + outPath + "' > '" + t + "'"), 0);
            EXPECT_EQ(readFile(t), thumb);
        }
        ASSERT_EQ(sh("exiftool -validate -warning -s -s -s '" + outPath + "' > '" + report + "'"), 0);
    }
    // JFIF's APP0 and an APP2 are dropped; a record that is not valid writes no block
    ImgExifInfo empty{};
    std::string inPath = dir.path("in2.jpg"), outPath = dir.path("out2.jpg");
    writeFile(inPath, input);
    ImgStream *in = ImgStream_Open(inPath.c_str(), 1), *out = ImgStream_Open(outPath.c_str(), 5);
    ASSERT_EQ(ImgExif_Write(out, in, &empty, nullptr, 0), 0);
    ImgStream_Close(in);
    ImgStream_Close(out);
    std::vector<uint8_t> file = readFile(outPath);
    // Walks the segments up to the first quantisation table (0xDB). A step is the two marker bytes
    // plus the big-endian length, which counts itself: a length of 6 moves on by 8. APP0, APP1 and
    // APP2 must not turn up on the way.
    for (size_t i = 2; i + 1 < file.size() && file[i] == 0xFF && file[i + 1] != 0xDB; i += 2 + (file[i + 2] << 8 | file[i + 3]))
        EXPECT_TRUE(file[i + 1] < 0xE0 || file[i + 1] > 0xE2) << std::hex << (int)file[i + 1];
    ImgExif_Free(x);
}

TEST(ImgExif, BuiltBlockLayout)
{
    ImgExifInfo x{};
    x.valid = 1;
    // The first name has exactly four characters, the most that a directory entry can hold in
    // place of an offset. The length fields of the record stay 0, so the builder has to take the
    // text from the strings.
    char make4[] = "Abcd", model[] = "Longer model";
    struct Case {
        const char *name;
        char *make, *model;
        int thumb;
        uint16_t ifd0Entries;
    };
    // The main directory has 3 entries without names, and make and model add one apiece: 3 + 2 =
    // 5, 3 and 3 + 1 = 4.
    const Case cases[] = {{"short make in the entry", make4, model, 0, 5},
                          {"no make or model", nullptr, nullptr, 0, 3},
                          {"1000-byte thumbnail", make4, nullptr, 1000, 4}};
    std::vector<uint8_t> thumb(1000, 0x5A);
    int baseSize = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        x.make = c.make;
        x.model = c.model;
        uint8_t *block = nullptr;
        int length = 0;
        ASSERT_EQ(ImgExif_BuildBlock(&x, c.thumb ? thumb.data() : nullptr, c.thumb, &block, &length), 0);
        // The segment length is big-endian, as in any JPEG, and leaves out the two marker bytes.
        // The TIFF data behind it is little-endian, which is why the next check joins its bytes
        // the other way round.
        EXPECT_EQ((block[2] << 8 | block[3]), length - 2);
        // Marker 2, length 2, the Exif signature 6 and the TIFF header 8 make 18 bytes before the
        // entry count.
        EXPECT_EQ(block[18] | block[19] << 8, c.ifd0Entries);
        if (c.make && strlen(c.make) <= 4) {
            // Entries start at 20. Tag, type and count take 8 bytes, and the four-byte value field
            // follows.
            EXPECT_EQ(memcmp(block + 20 + 8, "Abcd", 4), 0);   // the first entry holds its 4 characters
        }
        if (!c.model && c.make)
            baseSize = length;
        if (c.thumb) {
            // The right side is 30 + 228 + 16 + 120 = 394, so the whole block has 394 + 82 + 1000
            // = 1476 bytes. Adding a directory entry changes this sum by at least 12.
            EXPECT_EQ(length - 1000 - 82, 30 + 12 * (4 + 15) + 16 + 120);
            // The thumbnail comes last, so it can be found from the end of the block.
            EXPECT_EQ(memcmp(block + length - 1000, thumb.data(), 1000), 0);
        }
        // The builder allocates the block, and the caller has to free it.
        ImgMem_Free(nullptr, block);
    }
    (void)baseSize;
    // a thumbnail that the 16-bit segment length cannot hold is left out; the values stay
    std::vector<uint8_t> big(70000, 1);
    uint8_t *block = nullptr;
    int length = 0;
    x.make = make4;
    x.model = nullptr;
    // 70000 bytes exceed the limit of 65535. The call still succeeds, and the short length below
    // shows that the thumbnail is gone.
    ASSERT_EQ(ImgExif_BuildBlock(&x, big.data(), (int)big.size(), &block, &length), 0);
    EXPECT_LT(length, 1000);
    ImgMem_Free(nullptr, block);
    int major = 0, minor = -1, build = 0;
    char version[32];
    EXPECT_EQ(ImgExif_GetVersion(&major, &minor, &build, version, sizeof version), 0);
    EXPECT_STREQ(version, "1410262005");
}

// Hostile blocks: values at offsets outside the TIFF data, sizes that wrap, short segments.
TEST(ImgExif, HostileBlocksLoseValuesNotMemory)
{
    // Wraps TIFF data in a minimal JPEG: start marker, Exif segment, an empty table segment and
    // the end marker. The true length is the data plus 8, for the length field and the signature.
    // An override from 0 upwards writes a false length, while -1 keeps the true one.
    auto jpegWith = [](const std::vector<uint8_t> &tiff, int lengthOverride = -1) {
        std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xE1};
        int length = lengthOverride >= 0 ? lengthOverride : (int)tiff.size() + 8;
        f.push_back((uint8_t)(length >> 8));
        f.push_back((uint8_t)length);
        f.insert(f.end(), {'E', 'x', 'i', 'f', 0, 0});
        f.insert(f.end(), tiff.begin(), tiff.end());
        f.insert(f.end(), {0xFF, 0xDB, 0, 2, 0xFF, 0xD9});
        return f;
    };
    // Builds a little-endian TIFF block with one directory at offset 8 from { tag, type, count,
    // value or offset }. Four zero bytes end the directory, and the text OK with its zeros
    // follows. The entry count is stored in one byte, so at most 255 entries fit.
    auto ifd = [](std::vector<std::array<uint32_t, 4>> entries) {
        std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0, (uint8_t)entries.size(), 0};
        for (auto &e : entries) {
            uint8_t b[12] = {(uint8_t)e[0], (uint8_t)(e[0] >> 8), (uint8_t)e[1], (uint8_t)(e[1] >> 8),
                             (uint8_t)e[2], (uint8_t)(e[2] >> 8), (uint8_t)(e[2] >> 16), (uint8_t)(e[2] >> 24),
                             (uint8_t)e[3], (uint8_t)(e[3] >> 8), (uint8_t)(e[3] >> 16), (uint8_t)(e[3] >> 24)};
            t.insert(t.end(), b, b + 12);
        }
        t.insert(t.end(), {0, 0, 0, 0});
        t.insert(t.end(), {'O', 'K', 0, 0, 0, 0, 0, 0});
        return t;
    };
    // 8 + 2 + 36 + 4 = 50. The offset holds only for directories with exactly three entries.
    uint32_t okAt = 8 + 2 + 12 * 3 + 4;   // the "OK" string after a 3-entry directory
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        int rc;
        bool makeKept;
    };
    // Most blocks pair one bad value with a good model entry (0x0110). The count 0xFFFFFFFF
    // becomes 0 when 1 is added in 32 bits, so a buffer sized that way would be far too small. The
    // pointer 0x8769 with offset 8 leads back to the main directory, which must not cause endless
    // reading. An APP1 length of 8 leaves no room for TIFF data, and 1 is less than the length
    // field itself.
    const Case cases[] = {
        {"make past the end", jpegWith(ifd({{0x010F, 2, 5, 0xFFFFFF00u}, {0x0110, 2, 5, okAt}, {0x0112, 3, 1, 3}})), 0, false},
        {"count that wraps size + 1", jpegWith(ifd({{0x010F, 2, 0xFFFFFFFFu, okAt}, {0x0110, 2, 5, okAt}, {0x0112, 3, 1, 3}})), 0, false},
        {"ISO count beyond the data", jpegWith(ifd({{0x8769, 4, 1, 8}, {0x0110, 2, 5, okAt}, {0x8827, 3, 0x7FFFFFFF, 8}})), 0, false},
        {"Exif directory pointing at itself", jpegWith(ifd({{0x8769, 4, 1, 8}, {0x0110, 2, 5, okAt}, {0x9000, 7, 4, 0}})), 0, false},
        {"directory count beyond the data", jpegWith({'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF}), 0, false},
        {"IFD0 offset past the end", jpegWith({'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF}), IMG_EXIF_NOT_FOUND, false},
        {"APP1 length 8", jpegWith(ifd({}), 8), IMG_EXIF_NOT_FOUND, false},
        {"APP1 length 1", jpegWith(ifd({}), 1), IMG_EXIF_NOT_FOUND, false},
        {"APP1 cut short", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'},
         IMG_EXIF_NOT_FOUND, false},
        {"not a JPEG", std::vector<uint8_t>{'G', 'I', 'F'}, IMG_EXIF_NOT_FOUND, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 1, so an expected 0 has to come from the reader.
        int rc = 1;
        ImgExifInfo *x = readBytes(c.file, &rc);
        EXPECT_EQ(rc, c.rc);
        if (x) {
            EXPECT_EQ(x->make != nullptr, c.makeKept);
            // The model may be missing, but if it is there it must be intact: the bad entry beside
            // it must not damage it.
            if (x->model) {
                EXPECT_STREQ(x->model, "OK");
            }
            ImgExif_Free(x);
        }
    }
    // writing over an input whose segment length is below 2 stops instead of stepping back
    std::vector<uint8_t> broken = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xDB};
    ImgStream *in = ImgStream_OpenMemory(broken.data(), (int32_t)broken.size());
    PeerDir dir;
    std::string path = dir.path("out.jpg");
    ImgStream *out = ImgStream_Open(path.c_str(), 5);
    ImgExifInfo empty{};
    EXPECT_EQ(ImgExif_Write(out, in, &empty, nullptr, 0), IMG_EXIF_BROKEN);
    // A missing input is refused as a bad argument, a different code from the one for broken data.
    EXPECT_EQ(ImgExif_Write(out, nullptr, &empty, nullptr, 0), IMG_EXIF_BAD_ARGUMENT);
    ImgStream_Close(in);
    ImgStream_Close(out);
}

} // namespace
