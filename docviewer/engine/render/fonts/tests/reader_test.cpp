// The font data reader over streams that answer with fewer bytes than asked. The file loader
// answers in full while the file lasts, so the test executable is linked with the stream read
// wrapped (-Wl,--wrap): while shortAnswers is on, every answer longer than one byte is cut to a
// varying length between 1 and 61 bytes, as a network or pipe source may answer. The reader must
// ask again until it has what it wants; only an empty answer ends the data.
#include "fonts_fixture.h"
#include "testfiles.h"

#include "font_reader.h"
#include "urlstream.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

std::atomic<bool> shortAnswers{false};
std::atomic<unsigned> answers{0}, shortened{0};

// Turns the cutting on for one scope.
struct ShortAnswers {
    ShortAnswers()
    {
        shortened = 0;
        shortAnswers = true;
    }
    ~ShortAnswers() { shortAnswers = false; }
};

} // namespace

// UrlStream_read's C++ name; the linker sends every call from the libraries here.
extern "C" int __real__Z14UrlStream_readP9UrlStreammPPKhPm(UrlStream *s, size_t max, const uint8_t **data,
                                                           size_t *length);
extern "C" int __wrap__Z14UrlStream_readP9UrlStreammPPKhPm(UrlStream *s, size_t max, const uint8_t **data,
                                                           size_t *length)
{
    const int rc = __real__Z14UrlStream_readP9UrlStreammPPKhPm(s, max, data, length);
    if (rc == 0 && shortAnswers && *length > 1) {
        const size_t cut = 1 + (answers++ * 37u) % 61u;
        if (*length > cut) {
            *length = cut;
            ++shortened;
        }
    }
    return rc;
}

namespace {

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678;
    for (uint8_t &b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

std::vector<uint8_t> bytesOf(const std::string &path)
{
    const std::string a = readFileString(path);
    return std::vector<uint8_t>(a.begin(), a.end());
}

class Reader : public FontEngineTest {
protected:
    std::vector<uint8_t> bytes = pattern(20000);
    std::string file;
    FontReader *r = nullptr;
    void SetUp() override
    {
        FontEngineTest::SetUp();
        file = sandbox
                   .writeFile("/data/blob.bin",
                              QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())))
                   .toStdString();
        Url *u = fileUrl(file);
        ASSERT_EQ(FontReader_create(ctx, u, nullptr, 0, FONT_READER_BIG_ENDIAN, &r), 0);
        Url_destroy(u);
        ASSERT_EQ(r->length, bytes.size());
    }
    void TearDown() override
    {
        FontReader_destroy(r);
        FontEngineTest::TearDown();
    }
};

TEST_F(Reader, ShortAnswersAreAskedAgain)
{
    ShortAnswers cut;
    // Windows and read sizes: from the start in blocks, across the reader's 4096-byte buffer,
    // single bytes, the last bytes of the file, one read larger than the buffer, and reads after
    // the file was closed and reopened.
    struct Case {
        const char *name;
        uint32_t start, length, step;
        bool closeFirst;
    } cases[] = {
        {"blocks from the start", 0, 20000, 1000, false},
        {"across the buffer's end", 4090, 20, 20, false},
        {"single bytes", 8191, 9, 1, false},
        {"the file's end", 19990, 10, 10, false},
        {"larger than the buffer", 100, 9000, 9000, false},
        {"after a close", 12345, 3000, 700, true},
        {"backwards after a close", 10, 600, 600, true},
    };
    for (const Case &c : cases) {
        if (c.closeFirst)
            FontReader_close(r);
        ASSERT_EQ(FontReader_setWindow(r, c.start, c.length), 0) << c.name;
        std::vector<uint8_t> got(c.length);
        for (uint32_t at = 0; at < c.length; at += c.step) {
            const uint32_t n = std::min(c.step, c.length - at);
            ASSERT_EQ(FontReader_read(r, got.data() + at, n), 0) << c.name << " at " << at;
        }
        EXPECT_EQ(std::memcmp(got.data(), bytes.data() + c.start, c.length), 0) << c.name;
        EXPECT_EQ(FontReader_left(r), 0u) << c.name;
    }
    // Numbers straddling a cut answer read whole, in the reader's byte order.
    ASSERT_EQ(FontReader_setWindow(r, 6001, 6), 0);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    ASSERT_EQ(FontReader_readU16(r, &u16), 0);
    ASSERT_EQ(FontReader_readU32(r, &u32), 0);
    EXPECT_EQ(u16, uint16_t(bytes[6001] << 8 | bytes[6002]));
    EXPECT_EQ(u32, uint32_t(bytes[6003]) << 24 | uint32_t(bytes[6004]) << 16 | uint32_t(bytes[6005]) << 8 | bytes[6006]);
    EXPECT_GT(shortened.load(), 100u) << "the stream did answer short";
}

TEST_F(Reader, AFileCutShortEndsTheDataWithAnError)
{
    // The file loses its second half after the reader learned its length: reads inside what is
    // left still succeed, a read reaching past it ends with the data-end error (not a hang or
    // stale bytes), with answers cut short or not.
    ASSERT_EQ(::truncate(file.c_str(), 5000), 0);
    for (bool cutAnswers : {false, true}) {
        SCOPED_TRACE(cutAnswers ? "short answers" : "full answers");
        shortAnswers = cutAnswers;
        FontReader_close(r);
        std::vector<uint8_t> got(4000);
        ASSERT_EQ(FontReader_setWindow(r, 1000, 4000), 0);
        ASSERT_EQ(FontReader_read(r, got.data(), 4000), 0);
        EXPECT_EQ(std::memcmp(got.data(), bytes.data() + 1000, 4000), 0);
        ASSERT_EQ(FontReader_setWindow(r, 4000, 4000), 0);
        EXPECT_EQ(FontReader_read(r, got.data(), 4000), FONT_ERR_DATA_END);
        ASSERT_EQ(FontReader_setWindow(r, 9000, 10), 0);
        EXPECT_EQ(FontReader_read(r, got.data(), 10), FONT_ERR_DATA_END);
    }
    shortAnswers = false;
}

// The widths, kerning and vertical metrics of a few strings in two faces of the built folder.
std::vector<Rect> measures(Engine_Context *ctx)
{
    std::vector<Rect> out;
    for (const char *family : {"DejaVu Sans", "Liberation Serif"}) {
        Font *f = nullptr;
        EXPECT_EQ(Font_open(ctx, &family, 1, FONT_WEIGHT_REGULAR, nullptr, &f), 0) << family;
        if (!f)
            continue;
        for (const std::u16string &s : {std::u16string(u"AVAST Wave"), std::u16string(u"\u00c5ngstr\u00f6m \u20ac 42"),
                                        std::u16string(u"quick brown fox")}) {
            for (uint32_t flags : {0u, uint32_t(FONT_TEXT_KERN)}) {
                Rect box{};
                EXPECT_EQ(Font_measureText(f, 14 * 65536, flags, nullptr, FONT_NO_WIDTH_LIMIT, s.data(),
                                           int32_t(s.size()), 0, 0, nullptr, &box),
                          0);
                out.push_back(box);
            }
        }
        Font_close(f);
    }
    return out;
}

TEST_F(Reader, FacesReadThroughShortAnswersMatch)
{
    // The program's font folder started twice, the map and every table read once with full and
    // once with cut answers, measures the same; a "[Buffered]" file read whole through cut
    // answers is kept in memory as with full ones.
    ASSERT_EQ(start(FONTS_BUILT_FOLDER), 0);
    const std::vector<Rect> full = measures(ctx);
    ASSERT_FALSE(full.empty());
    FontEngine_destroy(ctx);
    {
        ShortAnswers cut;
        ASSERT_EQ(start(FONTS_BUILT_FOLDER), 0);
        const std::vector<Rect> viaShort = measures(ctx);
        ASSERT_EQ(viaShort.size(), full.size());
        for (size_t i = 0; i < full.size(); i++)
            EXPECT_TRUE(Rect_equals(&viaShort[i], &full[i])) << "measure " << i;
        EXPECT_GT(shortened.load(), 0u);
        FontEngine_destroy(ctx);

        const std::string dir = folderWith("[Buffered]\ncomposite.ttf\n", {"composite.ttf"});
        ASSERT_EQ(start(dir), 0);
        ASSERT_GE(fe()->table.faces.count, 1);
        auto *face = static_cast<FontFace *>(fe()->table.faces.items[0].second);
        ASSERT_NE(face->reader, nullptr);
        EXPECT_EQ(face->reader->wholeState, 2);
        const std::vector<uint8_t> file = bytesOf(TestFonts_path("composite.ttf"));
        ASSERT_EQ(face->reader->length, file.size());
        ASSERT_NE(face->reader->whole, nullptr);
        EXPECT_EQ(std::memcmp(face->reader->whole, file.data(), file.size()), 0);
    }
}

} // namespace
