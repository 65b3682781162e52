// The Exif record: set-ups that ask for Exif data keep the APP1 block, its located entries and
// its thumbnail, which the thumbnail entry decodes; damaged blocks never reach outside themselves.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "jpegdec.h"
#include "jpegpeer.h"

namespace {

// Writes numbers at absolute positions in either byte order and grows the buffer with zeros as
// needed, so a directory can be laid out by its offsets.
struct TiffWriter {
    bool be;
    std::vector<uint8_t> b;
    // 640 is 0x0280: big-endian order stores 02 80, little-endian 80 02.
    void put16(size_t at, uint32_t v)
    {
        if (b.size() < at + 2) b.resize(at + 2);
        b[at + (be ? 0 : 1)] = (uint8_t)(v >> 8);
        b[at + (be ? 1 : 0)] = (uint8_t)v;
    }
    void put32(size_t at, uint32_t v)
    {
        if (b.size() < at + 4) b.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + (be ? 3 - i : i)] = (uint8_t)(v >> (8 * i));
    }
    // A directory entry takes 12 bytes: tag, type, count, and a 4-byte field with the value or an
    // offset.
    void entry(size_t at, int tag, int type, uint32_t count, uint32_t value)
    {
        put16(at, tag);
        put16(at + 2, type);
        put32(at + 4, count);
        // A 16-bit value sits in the first two bytes of the field in either byte order. Written as
        // 32 bits in big-endian order, 640 would become 00 00 02 80 and be read back as 0.
        if (type == 3) {
            put16(at + 8, value);
            put16(at + 10, 0);
        } else {
            put32(at + 8, value);
        }
    }
};

// An APP1 segment with IFD0 -> Exif directory (pixel sizes) and IFD1 describing a JPEG thumbnail.
std::vector<uint8_t> exifSegment(bool bigEndian, const std::vector<uint8_t> &thumb, uint32_t thumbOffset = 98,
                                 uint32_t thumbLength = 0)
{
    // Offsets count from the start of this TIFF header. IFD0 is at 8, the Exif directory at 26 and
    // IFD1 at 56; each takes 2 bytes for its count, 12 per entry and 4 for the link to the next.
    // IFD1 with three entries thus ends at 56 + 2 + 36 + 4 = 98, the default thumbnail offset, so
    // adding an entry means moving everything after it.
    TiffWriter t{bigEndian, {}};
    t.b = {(uint8_t)(bigEndian ? 'M' : 'I'), (uint8_t)(bigEndian ? 'M' : 'I')};
    t.put16(2, 42);
    t.put32(4, 8);
    t.put16(8, 1);
    t.entry(10, 0x8769, 4, 1, 26);
    t.put32(22, 56);
    t.put16(26, 2);
    t.entry(28, 0xA002, 3, 1, 640);
    t.entry(40, 0xA003, 4, 1, 480);
    t.put32(52, 0);
    t.put16(56, 3);
    t.entry(58, 0x0103, 3, 1, 6);
    t.entry(70, 0x0201, 4, 1, thumbOffset);
    // A thumbLength of 0 stands for the real size; any other value is written as given, which lets
    // a test claim a false length.
    t.entry(82, 0x0202, 4, 1, thumbLength ? thumbLength : (uint32_t)thumb.size());
    t.put32(94, 0);
    t.b.insert(t.b.end(), thumb.begin(), thumb.end());
    std::vector<uint8_t> seg;
    seg.reserve(10 + t.b.size());  // one allocation (GCC 12 misreads the growing insert at -O2)
    seg.assign({0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0});
    seg.insert(seg.end(), t.b.begin(), t.b.end());
    // The segment length counts its own two bytes but not the marker. With an empty thumbnail the
    // segment has 10 + 98 = 108 bytes, and the length field says 106.
    size_t len = seg.size() - 2;
    seg[2] = (uint8_t)(len >> 8);
    seg[3] = (uint8_t)len;
    return seg;
}

// Puts the segment straight after the two-byte start-of-image marker, ahead of the file's other
// segments.
std::vector<uint8_t> withSegment(const std::vector<uint8_t> &jpeg, const std::vector<uint8_t> &seg)
{
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + seg.size());  // one allocation (GCC 12 misreads the growing insert at -O2)
    out.assign(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

class JpegExifPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed";
        thumbPic = makePicture(20, 14, 3, 8);
        thumb = cjpeg(dir, thumbPic, "-sample 2x2 -quality 90");
        main = cjpeg(dir, makePicture(64, 48, 3, 9), "-sample 2x1");
        ASSERT_FALSE(thumb.empty());
        ASSERT_FALSE(main.empty());
    }
    PeerDir dir;
    Picture thumbPic;
    std::vector<uint8_t> thumb, main;
};

TEST_F(JpegExifPeer, RecordIsFilledOnlyWhenAskedAndAccessorsReadEitherByteOrder)
{
    for (bool be : {false, true}) {
        SCOPED_TRACE(be);
        std::vector<uint8_t> file = withSegment(main, exifSegment(be, thumb));
        ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
        ImgJpegIoOptions opt = {};
        ImgJpegDecoder plain = {}, asked = {};
        // The same file is opened first without asking for Exif data: the record must then stay
        // empty although the block is there.
        ASSERT_EQ(ImgJpegDec_Init(&plain, s, &opt), 0);
        uint16_t len = 0;
        EXPECT_EQ(ImgJpegExif_HasThumbnail(&plain), 0);
        EXPECT_EQ(ImgJpegExif_GetThumbnailLength(&plain, &len), IMG_JPEG_NO_EXIF);
        ImgJpegDec_Release(&plain);
        // The first decoder has moved the stream on, so it is rewound before the second one reads
        // the headers.
        ImgStream_Seek(s, 0, 0);
        ASSERT_EQ(ImgJpegDec_InitExif(&asked, s, &opt), 0);
        EXPECT_EQ(ImgJpegExif_HasThumbnail(&asked), 1);
        EXPECT_EQ(asked.state->exif.bigEndian, be ? 1 : 0);
        uint16_t type = 0, size = 0;
        uint32_t count = 0, value = 0;
        uint16_t shortValue[2] = {0, 0};
        EXPECT_EQ(ImgJpegExif_GetTagSize(&asked, 0xA002, &size), 0);
        EXPECT_EQ(size, 2);
        // One size is stored as a 16-bit and the other as a 32-bit value, so both widths are read
        // in both byte orders.
        EXPECT_EQ(ImgJpegExif_GetTagValue(&asked, 0xA002, 2, &type, &count, shortValue), 0);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(shortValue[0], 640);
        EXPECT_EQ(ImgJpegExif_GetTagValue(&asked, 0xA003, 4, &type, &count, &value), 0);
        EXPECT_EQ(value, 480u);
        // Tag 0x0110 was never written, and looking up an absent tag answers 8.
        EXPECT_EQ(ImgJpegExif_GetTagValue(&asked, 0x0110, 4, &type, &count, &value), 8);
        ASSERT_EQ(ImgJpegExif_GetThumbnailLength(&asked, &len), 0);
        EXPECT_EQ(len, thumb.size());
        std::vector<uint8_t> copy(thumb.size());
        int isJpeg = 0;
        // A buffer one byte too small is refused with 8; the exact size is enough.
        EXPECT_EQ(ImgJpegExif_CopyThumbnail(&asked, (int)thumb.size() - 1, copy.data(), &isJpeg), 8);
        ASSERT_EQ(ImgJpegExif_CopyThumbnail(&asked, (int)thumb.size(), copy.data(), &isJpeg), 0);
        EXPECT_EQ(isJpeg, 1);
        EXPECT_EQ(copy, thumb);
        // the main picture still decodes past the Exif block
        int32_t r[4] = {0, 0, 64, 48};
        std::vector<uint8_t> px(64 * 48 * 3);
        EXPECT_EQ(ImgJpegDec_DecodeRegion(&asked, r, px.data(), 64, 48, 64 * 3), 0);
        ImgJpegDec_Release(&asked);
        ImgStream_Close(s);
    }
}

TEST_F(JpegExifPeer, ThumbnailEntryDecodesTheEmbeddedPicture)
{
    std::string path = dir.path("with-exif.jpg");
    writeFile(path, withSegment(main, exifSegment(true, thumb)));
    uint8_t *pixels = nullptr;
    uint16_t w = 0, h = 0, stride = 0;
    int colour = 0;
    // The thumbnail's pixels come back in a buffer that the caller owns and must release with
    // free.
    ASSERT_EQ(ImgJpegDec_DecodeThumbnail(path.c_str(), &pixels, &w, &h, &stride, &colour), 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(colour, 4);
    Picture ref;
    // the thumbnail entry decodes with the fast transform: within 3 after colour conversion
    ASSERT_TRUE(djpeg(dir, thumb, "-dct fast -nosmooth", ref));
    EXPECT_LE(maxDiff(fromRows(pixels, w, h, stride, 3), ref), 3);
    free(pixels);
    // a file without Exif data has no thumbnail
    std::string plain = dir.path("plain.jpg");
    writeFile(plain, main);
    // Cleared first, so the check below shows that a failed call leaves no pointer behind to free.
    pixels = nullptr;
    EXPECT_EQ(ImgJpegDec_DecodeThumbnail(plain.c_str(), &pixels, &w, &h, &stride, &colour), IMG_JPEG_NO_EXIF);
    EXPECT_EQ(pixels, nullptr);
}

TEST_F(JpegExifPeer, DamagedBlocksStayInsideThemselves)
{
    // In the last case 0xFFFFFFF0 + 64 wraps to 48 in 32-bit arithmetic, which looks like a place
    // inside the block, so adding offset and length without care would accept it. An offset of 2
    // points into the 8-byte TIFF header. A length of 0 keeps the thumbnail's real size.
    struct Case { const char *what; uint32_t offset, length; } cases[] = {
        {"offset past the block", 100000, 0},
        {"length past the block", 98, 60000},
        {"offset inside the header", 2, 0},
        {"offset wrapping around", 0xFFFFFFF0u, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("damaged.jpg");
        writeFile(path, withSegment(main, exifSegment(false, thumb, c.offset, c.length)));
        uint8_t *pixels = nullptr;
        uint16_t w, h, stride;
        int colour;
        EXPECT_EQ(ImgJpegDec_DecodeThumbnail(path.c_str(), &pixels, &w, &h, &stride, &colour), IMG_JPEG_NO_EXIF);
        EXPECT_EQ(pixels, nullptr);
    }
    // directories cut short and counts that claim more entries than the block holds
    std::vector<uint8_t> seg = exifSegment(false, {});
    // The cuts count TIFF bytes, after the 10 bytes of marker, length and Exif signature. They
    // fall in different places: 12 and 20 inside IFD0's only entry, 30 in the Exif directory, 60
    // and 90 in the entries of IFD1.
    for (size_t cut : {12u, 20u, 30u, 60u, 90u}) {
        std::vector<uint8_t> s(seg.begin(), seg.begin() + (long)(10 + cut));
        // The length is rewritten to match the cut, so the segment itself is well formed and the
        // decoder finds the next marker. Only the directories inside are damaged.
        s[2] = (uint8_t)((s.size() - 2) >> 8);
        s[3] = (uint8_t)(s.size() - 2);
        // The low byte of the little-endian count turns 1 into 255 entries, far more than the
        // block can hold.
        s[10 + 8] = 0xFF;   // IFD0 count
        std::vector<uint8_t> file = withSegment(main, s);
        ImgJpegDecoder d = {};
        ImgStream *st = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
        ImgJpegIoOptions opt = {};
        // Damaged Exif data must not make the picture unreadable: init succeeds and only the
        // thumbnail is reported absent.
        ASSERT_EQ(ImgJpegDec_InitExif(&d, st, &opt), 0) << cut;
        EXPECT_EQ(ImgJpegExif_HasThumbnail(&d), 0);
        ImgJpegDec_Release(&d);
        ImgStream_Close(st);
    }
    // not Exif, or a TIFF header that is not: the record stays empty
    std::vector<uint8_t> bad = exifSegment(false, thumb);
    // Byte 10 is the first of the TIFF header, so the byte-order mark II becomes XI, which names
    // neither order.
    bad[10] = 'X';
    ImgJpegDecoder d = {};
    std::vector<uint8_t> file = withSegment(main, bad);
    ImgStream *st = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    ImgJpegIoOptions opt = {};
    ASSERT_EQ(ImgJpegDec_InitExif(&d, st, &opt), 0);
    EXPECT_EQ(d.state->exif.present, 0);
    ImgJpegDec_Release(&d);
    ImgStream_Close(st);
}

} // namespace
