// The JPEG decoder's input cache: ten chunks at most, ranges handed out in place inside a chunk
// and copied across two, loads that read nothing leave no chunk behind.
#include <gtest/gtest.h>

#include <vector>

#include "jpegio.h"

namespace {

std::vector<uint8_t> counting(int n)
{
    std::vector<uint8_t> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = (uint8_t)(i * 7 + i / 256);
    return v;
}

TEST(ChunkBuf, ReadsInPlaceOrAcrossTwoChunks)
{
    std::vector<uint8_t> file = counting(10000);
    ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    ImgChunkBuf cache;
    ASSERT_EQ(ImgChunkBuf_Init(&cache, 4096), 1);
    for (int off = 0; off < 10000; off += 4096)
        ASSERT_EQ(ImgChunkBuf_LoadStream(&cache, s, off, 4096), 1);
    EXPECT_EQ(cache.count, 3);
    EXPECT_EQ(cache.loaded, 10000);
    // the stream ends at the end of the last chunk's data: another load reads nothing
    EXPECT_EQ(ImgChunkBuf_LoadStream(&cache, s, 10000, 4096), 0);
    EXPECT_EQ(cache.count, 3);

    struct Case {
        int32_t offset, count;
        bool inPlace;
        int32_t got;
    } const cases[] = {{4090, 100, false, 100}, {9950, 100, true, 50}, {0, 4096, true, 4096}, {100, 1, true, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> dst(200, 0xEE);
        int32_t n = c.count;
        const uint8_t *p = ImgChunkBuf_Get(&cache, dst.data(), c.offset, &n);
        EXPECT_EQ(n, c.got);
        EXPECT_EQ(p != nullptr, c.inPlace);
        const uint8_t *bytes = p ? p : dst.data();
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), std::vector<uint8_t>(file.begin() + c.offset, file.begin() + c.offset + n));
        // across two chunks without a buffer: nothing
        if (!c.inPlace) {
            n = c.count;
            EXPECT_EQ(ImgChunkBuf_Get(&cache, nullptr, c.offset, &n), nullptr);
            EXPECT_EQ(n, 0);
        }
    }
    int32_t n = 5;
    EXPECT_EQ(ImgChunkBuf_Get(&cache, nullptr, 10000, &n), nullptr);   // at the end: untouched count
    EXPECT_EQ(n, 5);
    EXPECT_EQ(ImgChunkBuf_Free(&cache), 1);
    EXPECT_EQ(cache.count, 0);
    ImgStream_Close(s);
}

TEST(ChunkBuf, TenChunksAtMost)
{
    std::vector<uint8_t> file = counting(50000);
    ImgChunkBuf cache;
    EXPECT_EQ(ImgChunkBuf_Init(nullptr, 10), 0);
    EXPECT_EQ(ImgChunkBuf_Init(&cache, 0), 0);
    ASSERT_EQ(ImgChunkBuf_Init(&cache, 1000), 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(ImgChunkBuf_LoadMemory(&cache, file.data(), (int32_t)file.size(), i * 1000, 1000), 1);
    EXPECT_EQ(ImgChunkBuf_LoadMemory(&cache, file.data(), (int32_t)file.size(), 10000, 1000), 0);
    EXPECT_EQ(ImgChunkBuf_AddChunk(&cache), 0);
    EXPECT_EQ(cache.count, 10);
    EXPECT_EQ(cache.loaded, 10000);
    EXPECT_EQ(ImgChunkBuf_DropLastChunk(&cache), 1);
    EXPECT_EQ(cache.count, 9);
    EXPECT_EQ(ImgChunkBuf_AddChunk(&cache), 1);
    EXPECT_EQ(ImgChunkBuf_Free(&cache), 1);
    EXPECT_EQ(ImgChunkBuf_DropLastChunk(&cache), 1);   // nothing left to drop
    EXPECT_EQ(ImgChunkBuf_Free(nullptr), 1);

    // the stream helpers number their origins start, current, end
    ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    uint8_t b[4];
    EXPECT_EQ(ImgJpegSrc_Seek(s, 10, 0), 0);
    EXPECT_EQ(ImgJpegSrc_Seek(s, 5, 1), 0);
    EXPECT_EQ(ImgStream_Tell(s), 15);
    EXPECT_EQ(ImgJpegSrc_Seek(s, -4, 2), 0);
    EXPECT_EQ(ImgJpegSrc_Read(s, 4, b), 4);
    EXPECT_EQ(b[3], file[49999]);
    EXPECT_EQ(ImgJpegSrc_Seek(s, 0, 3), -1);
    EXPECT_EQ(ImgJpegSrc_Read(nullptr, 4, b), -1);
    EXPECT_EQ(ImgJpegSrc_Read(s, 4, nullptr), -1);
    ImgStream_Close(s);
}

// The codec interface's names for the same cache: bytes copied from memory count as loaded, so
// they read back like streamed ones, in place or across two chunks.
TEST(ChunkBuf, MemoryLoadsReadBackThroughTheCodecNames)
{
    std::vector<uint8_t> file = counting(3000);
    ImgChunkBuf cache;
    ASSERT_EQ(ImgChunkBuf_Init(&cache, 1024), 1);
    ASSERT_EQ(ImgChunkBuf_LoadFromMemory(&cache, file.data(), (int32_t)file.size(), 0, 1024), 1);
    ASSERT_EQ(ImgChunkBuf_LoadFromMemory(&cache, file.data(), (int32_t)file.size(), 1024, 1024), 1);
    EXPECT_EQ(cache.loaded, 2048);
    int32_t n = 10;
    const uint8_t *p = ImgChunkBuf_Read(&cache, nullptr, 1500, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p, p + n), std::vector<uint8_t>(file.begin() + 1500, file.begin() + 1510));
    std::vector<uint8_t> dst(64);
    n = 64;
    EXPECT_EQ(ImgChunkBuf_Read(&cache, dst.data(), 1000, &n), nullptr);
    EXPECT_EQ(n, 64);
    EXPECT_EQ(dst, std::vector<uint8_t>(file.begin() + 1000, file.begin() + 1064));
    ImgStream *s = ImgStream_OpenMemory(file.data(), (int32_t)file.size());
    EXPECT_EQ(ImgChunkBuf_LoadFromStream(&cache, s, 2048, 1024), 1);
    EXPECT_EQ(cache.loaded, 3000);
    EXPECT_EQ(ImgChunkBuf_LoadFromStream(&cache, s, -1, 1024), 0);
    n = 100;
    p = ImgChunkBuf_Read(&cache, nullptr, 2950, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 50);
    EXPECT_EQ(p[49], file[2999]);
    ImgChunkBuf_Free(&cache);
    ImgStream_Close(s);
}

} // namespace
