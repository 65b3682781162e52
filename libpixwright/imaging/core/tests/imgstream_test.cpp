/*
 * Exercises streams over memory and files, and the path and text helpers beside them. A memory
 * stream either grows on its own storage or works inside the caller's buffer, and the file tests
 * write a file, close it and then reopen it for reading. Return values carry much of the meaning:
 * reads, writes and copies give the bytes actually moved, while seeks give 0 for success.
 */
#include "imgstream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "sandbox.h"

TEST(ImgStreamMemory, GrowingStreamAddsChunksAndSeeksAcrossThem)
{
    ImgStream *s = ImgStream_OpenMemory(nullptr, 0x8000);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 7);
    EXPECT_EQ(ImgStream_Write(s, data.data(), 20000), 20000);
    EXPECT_EQ(ImgStream_Tell(s), 20000);
    // The size is the storage held, two chunks of 16384, and not the 20000 bytes written.
    EXPECT_EQ(ImgStream_GetSize(s), 32768);
    // A target on the chunk boundary stays at the end of the first chunk; reading goes on.
    EXPECT_EQ(ImgStream_Seek(s, 0, 16384), 0);
    EXPECT_EQ(ImgStream_Tell(s), 16384);
    uint8_t b[4];
    EXPECT_EQ(ImgStream_Read(s, b, 4), 4);
    EXPECT_EQ(b[0], data[16384]);
    EXPECT_EQ(b[3], data[16387]);
    // 7 is no valid origin, and the call reports that with 1. Origin 0 counts from the start, and
    // origin 1 from the current position.
    EXPECT_EQ(ImgStream_Seek(s, 7, 0), 1);
    EXPECT_EQ(ImgStream_Close(s), 1);
}

// With a caller's buffer nothing grows: 15 bytes are cut to 10, and a seek to 50 succeeds but
// lands on the end, at 10.
TEST(ImgStreamMemory, FixedBufferStopsAtItsEnd)
{
    uint8_t buf[10] = {};
    ImgStream *s = ImgStream_OpenMemory(buf, 10);
    uint8_t src[15];
    for (int i = 0; i < 15; ++i) src[i] = (uint8_t)(i + 1);
    EXPECT_EQ(ImgStream_Write(s, src, 15), 10);
    EXPECT_EQ(buf[9], 10);
    EXPECT_EQ(ImgStream_Seek(s, 0, 50), 0);
    EXPECT_EQ(ImgStream_Tell(s), 10);
    EXPECT_EQ(ImgStream_Seek(s, 1, -3), 0);
    EXPECT_EQ(ImgStream_Tell(s), 7);
    ImgStream_Close(s);
}

TEST(ImgStreamFile, ModesSizeAndCopy)
{
    TestSandbox sandbox;
    std::string p = sandbox.path("/tmp/a.bin").toStdString();
    ImgStream *w = ImgStream_Open(p.c_str(), 2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ImgStream_Write(w, "hello world", 11), 11);
    // Closed before the readers open the same path, so they see the finished 11 bytes.
    EXPECT_EQ(ImgStream_Close(w), 1);
    for (uint16_t mode : {0, 1, 7}) {  // unknown modes open for reading
        ImgStream *r = ImgStream_Open(p.c_str(), mode);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ImgStream_GetSize(r), 11);
        EXPECT_EQ(ImgStream_Tell(r), 0);
        EXPECT_EQ(ImgStream_Write(r, "x", 1), 0);
        ImgStream_Close(r);
    }
    std::string q = sandbox.path("/tmp/b.bin").toStdString();
    // The destination comes first, the source second.
    EXPECT_EQ(ImgFile_Copy(q.c_str(), p.c_str()), 1);
    EXPECT_EQ(ImgFile_Exists(q.c_str()), 1);
    EXPECT_EQ(ImgFile_Copy(q.c_str(), sandbox.path("/tmp/none").toStdString().c_str()), 0);
    EXPECT_EQ(ImgStream_Open(sandbox.path("/tmp/no/such").toStdString().c_str(), 1), nullptr);
    ImgStream *m = ImgStream_OpenMemory(nullptr, 100);
    ImgStream *r = ImgStream_Open(q.c_str(), 1);
    // The limit of 1000 is only an upper bound; copying ends with the source after 11 bytes.
    EXPECT_EQ(ImgStream_Copy(r, m, 1000), 11);
    ImgStream_Close(r);
    ImgStream_Close(m);
}

// The folder keeps its last slash and the extension keeps its dot, so the three parts joined give
// the path again. A dot in a folder name starts no extension.
TEST(ImgPath, SplitAndExtension)
{
    struct Case { const char *path, *dir, *name, *ext; } cases[] = {
        {"/a/b/pic.jpg", "/a/b/", "pic", ".jpg"},
        {"pic", "", "pic", ""},
        {"/a.b/c", "/a.b/", "c", ""},
    };
    for (const auto &c : cases) {
        char d[256], n[256], e[256];
        EXPECT_EQ(ImgPath_Split(0, c.path, d, n, e), 0);
        EXPECT_STREQ(d, c.dir) << c.path;
        EXPECT_STREQ(n, c.name) << c.path;
        EXPECT_STREQ(e, c.ext) << c.path;
    }
    EXPECT_EQ(ImgPath_Split(0, "", nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(ImgPath_FindExtension("/x.y/z"), nullptr);
    const char *p = "/x/z.png";
    EXPECT_EQ(ImgPath_FindExtension(p), p + 4);
}

TEST(ImgStr, Conversions)
{
    uint16_t euro[] = {0x20AC, 0};
    char out[8];
    EXPECT_EQ(ImgStr_WideToUtf8(euro, out, 8), 3);
    EXPECT_EQ((uint8_t)out[0], 0xE2);
    EXPECT_EQ((uint8_t)out[1], 0x82);
    EXPECT_EQ((uint8_t)out[2], 0xAC);
    // Three bytes leave no room for the terminator, so the result is 0 instead of a cut character.
    EXPECT_EQ(ImgStr_WideToUtf8(euro, out, 3), 0);
    uint16_t w[8];
    // This character lies above 0xFFFF and does not fit one 16-bit unit, so it is refused.
    EXPECT_EQ(ImgStr_Utf8ToWide("\xF0\x9F\x98\x80", w, 8), -1);
    EXPECT_EQ(ImgStr_Utf8ToWide("\xE2\x82\xAC" "a", w, 8), 2);
    EXPECT_EQ(w[0], 0x20AC);
    EXPECT_EQ(ImgStr_Utf8ToWide("\xE2\x82", w, 8), -1);  // cut sequence: never read past the end
    // This pair of functions counts the terminator, 3 for two letters, whereas the UTF-8 ones
    // above leave it out.
    EXPECT_EQ(ImgStr_ToWide("ab", w, 8), 3);
    char n[4];
    EXPECT_EQ(ImgStr_FromWide(w, n, 2), 2);
    EXPECT_STREQ(n, "a");
    char t[] = "AbC";
    EXPECT_EQ(ImgStr_ToLower(t), 0);
    EXPECT_STREQ(t, "abc");
    EXPECT_EQ(ImgStr_ToUpper(nullptr), 2);
}
