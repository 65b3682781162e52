#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "bitmap.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "resourcestream.h"
#include "sandbox.h"
#include "urlservices.h"
#include "web_peer.h"

namespace {

// The i / 251 term keeps 4096-byte chunks from being identical, since i * 7 alone repeats every
// 256 bytes. Byte 0 is 0 but byte 4096 is 16, so swapped or repeated chunks are noticed.
std::string pattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 7 + i / 251);
    return s;
}

// Reads until a negative result, so c has to be an int to tell the end from a byte of 0xFF. An
// error ends the loop as well; a caller who cares asks for it afterwards.
std::string drain(Stream *s)
{
    std::string out;
    int c;
    while ((c = Stream_getc(s)) >= 0)
        out += (char)c;
    return out;
}

// Redirects HOLLO_DIRECTORY to the sandbox's /data for the length of one test and then puts the
// environment back.
class FileFolder : public SandboxedTest {
protected:
    std::string data;
    std::string old;
    bool had = false;
    void SetUp() override
    {
        data = sandbox.path("/data").toStdString();
        mkdir(data.c_str(), 0755);
        const char *v = getenv("HOLLO_DIRECTORY");
        // Tells an unset variable from one set to an empty string, which need different treatment
        // in TearDown. The value is copied before setenv, which may invalidate the pointer from
        // getenv.
        had = v != nullptr;
        old = v ? v : "";
        setenv("HOLLO_DIRECTORY", data.c_str(), 1);
    }
    void TearDown() override
    {
        if (had)
            setenv("HOLLO_DIRECTORY", old.c_str(), 1);
        else
            unsetenv("HOLLO_DIRECTORY");
    }
    // The URL is destroyed before the stream is handed back, so the stream has to work without it.
    // A failed open is recorded as a test failure but does not stop the caller.
    UrlStream *openFile(const char16_t *text, int mode = URLSTREAM_READ)
    {
        Url *u = Url_fromString(text);
        UrlStream *s = nullptr;
        uint32_t flags;
        EXPECT_EQ(Url_openStream(u, mode, &s, &flags, nullptr), 0);
        Url_destroy(u);
        return s;
    }
};

} // namespace

// Both modes over a file stream and over a memory stream give back the bytes in order, whatever
// the size relative to the 4096-byte chunks.
TEST_F(FileFolder, ResourceStreamsReadEverythingInBothModes)
{
    for (size_t size : {0, 1, 4095, 4096, 4097, 10000, 12288}) {
        std::string content = pattern(size);
        sandbox.writeFile("/data/r.bin", QByteArray(content.data(), (int)content.size()));
        for (int buffered : {0, 1}) {
            Stream *s = nullptr;
            ASSERT_EQ(Stream_openResource(openFile(u"file://localhost/r.bin"), &s, buffered, 1), 0);
            EXPECT_EQ(Stream_getLength(s), size);
            EXPECT_EQ(drain(s), content) << size << " buffered " << buffered;
            // drain stops at an error just as at the end, so the error state is asked for
            // separately.
            EXPECT_EQ(Stream_takeError(s), 0);
            Stream_close(s);
        }
    }
}

TEST_F(FileFolder, ResourceStreamsSeekAndAnswerControls)
{
    std::string content = pattern(9000);
    sandbox.writeFile("/data/page.html", QByteArray(content.data(), (int)content.size()));
    for (int buffered : {0, 1}) {
        Stream *s = nullptr;
        ASSERT_EQ(Stream_openResource(openFile(u"file://localhost/page.html"), &s, buffered, 1), 0);
        // Offset 8000 lies in the second 4096-byte chunk, and the later seek to 10 goes back into
        // the first, so both directions are covered.
        ASSERT_EQ(Stream_seek(s, 8000), 0);
        EXPECT_EQ(Stream_getc(s), (uint8_t)content[8000]);
        int32_t pos = 0;
        ASSERT_EQ(Stream_control(s, STREAM_CTL_POSITION, &pos), 0);
        // The position is that of the next byte: 8000 plus the one just read.
        EXPECT_EQ(pos, 8001);
        ASSERT_EQ(Stream_seek(s, 10), 0);
        EXPECT_EQ(Stream_getc(s), (uint8_t)content[10]);
        int32_t kind = 0;
        ASSERT_EQ(Stream_control(s, STREAM_CTL_CONTENT_KIND, &kind), 0);
        EXPECT_EQ(kind, 11);
        Url *url = nullptr;
        ASSERT_EQ(Stream_control(s, STREAM_CTL_URL, &url), 0);
        EXPECT_EQ(utf8Free(Url_toString(url, URL_ALL)), "file://localhost/page.html");
        // The URL obtained through the control belongs to the caller, who destroys it.
        Url_destroy(url);
        // Starting from -1 proves that the control really stored the 0.
        int32_t all = -1;
        ASSERT_EQ(Stream_control(s, STREAM_CTL_ALL_AVAILABLE, &all), 0);
        EXPECT_EQ(all, 0);
        EXPECT_EQ(Stream_control(s, STREAM_CTL_END_OF_USE, nullptr), STREAM_ERR_NO_CONTROL);
        EXPECT_EQ(Stream_control(s, 99, nullptr), STREAM_ERR_NO_CONTROL);
        Stream_close(s);
    }
}

// A memory stream with random access is read incrementally even when buffering is asked for:
// its bytes are already all in memory.
TEST(ResourceStream, MemorySourcesAreNotCopied)
{
    std::string content = pattern(5000);
    UrlStream *u = nullptr;
    uint32_t flags;
    ASSERT_EQ(UrlStream_openMemory(content.data(), content.size(), 0, URLSTREAM_READ, &u, &flags, nullptr), 0);
    Stream *s = nullptr;
    ASSERT_EQ(Stream_openResource(u, &s, 1, 0), 0);
    EXPECT_EQ(Stream_getc(s), (uint8_t)content[0]);
    // After one read cur stands just past the first byte, so cur - 1 must be the address of the
    // test's own buffer; a copy would lie elsewhere. The buffer therefore has to outlive the
    // stream.
    EXPECT_EQ((const void *)(s->cur - 1), (const void *)content.data());
    int32_t all = 0;
    Stream_control(s, STREAM_CTL_ALL_AVAILABLE, &all);
    EXPECT_EQ(all, 1);
    Stream_close(s);
    // Opened with a last argument of 0, the resource stream leaves its source open, and the test
    // closes it afterwards.
    EXPECT_EQ(UrlStream_close(u), 0) << "the resource stream released its chunk";
}

TEST_F(FileFolder, UrlServicesServeThePlatformLayer)
{
    sandbox.writeFile("/data/choices.txt", "abc");
    Web_installUrlServices();
    const Pal_UrlServices *svc = Pal_urlServices();
    Url *u = svc->fromString(u"file://localhost/choices.txt");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(svc->getScheme(u), URL_SCHEME_FILE);
    char *ascii = svc->toAscii(u, URL_ALL);
    EXPECT_STREQ(ascii, "file://localhost/choices.txt");
    Pal_Mem_free(ascii);
    UrlStream *s = nullptr;
    int flags = 0;
    ASSERT_EQ(svc->openStream(u, 1, &s, &flags, nullptr), 0);
    const uint8_t *d;
    size_t n;
    // Asking for 100 bytes of a 3-byte file succeeds with n = 3. The bytes are compared before
    // consume moves the stream past them.
    ASSERT_EQ(svc->read(s, 100, &d, &n), 0);
    EXPECT_EQ(std::string((const char *)d, n), "abc");
    EXPECT_EQ(svc->consume(s, n), 0);
    EXPECT_EQ(svc->close(s), 0);
    svc->destroy(u);
    Web_removeUrlServices();
    EXPECT_NE(Pal_urlServices()->fromString, &Url_fromString) << "the stand-in is back";
}

TEST_F(FileFolder, UrlServicesReadAtAnyOffsetLeavingThePosition)
{
    const std::string content = pattern(20000);
    sandbox.writeFile("/data/random.bin", QByteArray(content.data(), int(content.size())));
    Web_installUrlServices();
    const Pal_UrlServices *svc = Pal_urlServices();
    Url *u = svc->fromString(u"file://localhost/random.bin");
    ASSERT_NE(u, nullptr);
    UrlStream *s = nullptr;
    int flags = 0;
    ASSERT_EQ(svc->openStream(u, 1, &s, &flags, nullptr), 0);
    uint64_t size = 0;
    ASSERT_EQ(svc->getSize(s, &size), 0);
    EXPECT_EQ(size, content.size());
    // The first reads find a read of the stream still outstanding.
    const uint8_t *d;
    size_t n;
    // Nothing is consumed here, so this chunk is still outstanding while the readAt calls run.
    ASSERT_EQ(svc->read(s, 100, &d, &n), 0);
    // The cases cover a read across the 4096 boundary, the whole file, and one cut short by the
    // end: from 19990 just 10 of 100 bytes remain. Starting at or beyond the end succeeds with a
    // count of 0.
    const struct {
        uint64_t offset;
        size_t count, expected;
    } cases[] = {
        {0, 10, 10}, {4095, 2, 2}, {9000, 8000, 8000}, {0, 20000, 20000},
        {19990, 100, 10}, {20000, 5, 0}, {30000, 5, 0},
    };
    std::string into(20000, '\0');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        size_t got = 99;
        ASSERT_EQ(svc->readAt(s, c.offset, &into[0], c.count, &got), 0);
        ASSERT_EQ(got, c.expected);
        // For offset 30000 substr would throw, as it lies beyond the content, so empty results
        // skip the comparison.
        if (got) {
            EXPECT_EQ(into.substr(0, got), content.substr(size_t(c.offset), got));
        }
    }
    // The in-order reader goes on where it was.
    ASSERT_EQ(svc->read(s, 100, &d, &n), 0);
    // A read may hand out more than was asked for, so 100 is a lower bound.
    ASSERT_GE(n, 100u);
    EXPECT_EQ(std::string((const char *)d, 100), content.substr(0, 100));
    // Consuming half of what was read puts the position at 50. The readAt at 12000 must not move
    // it, so the next read starts with byte 50.
    EXPECT_EQ(svc->consume(s, 50), 0);
    size_t got = 0;
    ASSERT_EQ(svc->readAt(s, 12000, &into[0], 30, &got), 0);
    EXPECT_EQ(into.substr(0, got), content.substr(12000, 30));
    ASSERT_EQ(svc->read(s, 100, &d, &n), 0);
    ASSERT_GE(n, 100u);
    EXPECT_EQ(std::string((const char *)d, 100), content.substr(50, 100));
    EXPECT_EQ(svc->consume(s, 100), 0);
    EXPECT_EQ(svc->close(s), 0);
    svc->destroy(u);
    Web_removeUrlServices();
}

TEST_F(FileFolder, BmpWriterAimsAtUrls)
{
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 5, 3, 0, 0), 0);
    memset(b->pixels, 0x55, (size_t)b->stride * b->height);
    Url *u = Url_fromString(u"file://localhost/shot.bmp");
    ASSERT_EQ(Bitmap_writeBmp(b, u, nullptr), 0);
    FILE *f = fopen((data + "/shot.bmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes in all.
    uint8_t header[54];
    ASSERT_EQ(fread(header, 1, 54, f), 54u);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    uint32_t declared;
    // The file size is stored at offset 2, which is not aligned for a 32-bit read, hence the copy.
    memcpy(&declared, header + 2, 4);
    EXPECT_EQ((long)declared, size);
    EXPECT_EQ(size, 54 + 16 * 3); // rows of 15 bytes padded to 16
    Url_destroy(u);
    Bitmap_destroy(b);

    // A format the writer refuses leaves no file behind.
    ASSERT_EQ(Bitmap_create(&b, 2, 2, 7, 0), 0);
    u = Url_fromString(u"file://localhost/refused.bmp");
    EXPECT_NE(Bitmap_writeBmp(b, u, nullptr), 0);
    struct stat st;
    // A failing stat shows that no file of that name exists.
    EXPECT_NE(stat((data + "/refused.bmp").c_str(), &st), 0);
    Url_destroy(u);
    Bitmap_destroy(b);
}
