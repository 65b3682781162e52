// The codec's building blocks: scratch arena, table sets, input and output adapters, byte
// buffers, geometry, colour output, region decoding rules and region replacement.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "jpegcodec.h"
#include "jpegpeer.h"
#include "jpegxcode.h"

namespace {

// Shows the arena's bookkeeping through its free count. The block's own header takes 12 bytes
// (2048 - 2036) and each push 4 more than was asked for. Blocks must be popped in reverse order of
// their pushes.
TEST(JpegMemory, ArenaIsLastInFirstOut)
{
    alignas(16) uint8_t block[2048] = {};
    EXPECT_EQ(ImgJpegArena_Init(block, 7), 0);
    ASSERT_EQ(ImgJpegArena_Init(block, 2048), 1);
    EXPECT_EQ(ImgJpegArena_Available(block), 2036u);
    void *a = ImgJpegArena_Push(block, 768);
    ASSERT_NE(a, nullptr);
    // 2036 - 768 - 4 = 1264.
    EXPECT_EQ(ImgJpegArena_Available(block), 1264u);
    void *z = ImgJpegArena_Push(block, 0);
    EXPECT_EQ(z, a);   // an empty push returns the previous top
    // The empty push has a record of its own, although its address equals a. This pop removes that
    // record and leaves a in place, which is why popping a below is still refused while b is on
    // top.
    EXPECT_EQ(ImgJpegArena_Pop(block, z), z);
    void *b = ImgJpegArena_Push(block, 16);
    EXPECT_EQ(ImgJpegArena_Pop(block, a), nullptr);   // not the most recent: refused
    EXPECT_EQ(ImgJpegArena_Pop(block, b), b);
    EXPECT_EQ(ImgJpegArena_Pop(block, a), a);
    EXPECT_EQ(ImgJpegArena_Available(block), 2036u);
    // A request larger than the free space returns null.
    EXPECT_EQ(ImgJpegArena_Push(block, 4000), nullptr);
}

TEST(JpegMemory, TableSetsCheckTheirCounts)
{
    alignas(16) uint8_t arena[2048] = {};
    ImgJpegArena_Init(arena, 2048);
    EXPECT_EQ(ImgJpegQuantSet_Create(4, arena), nullptr);
    EXPECT_EQ(ImgJpegHuffSet_Create(3, arena), nullptr);
    EXPECT_EQ(ImgJpegScaledBlockSet_Create(4, 5, 1, 1), nullptr);
    // The count is the first argument plus twice the second: 4 + 2 * 1 = 6 here and 1 + 2 * 0 = 1
    // below. A 2 x 2 buffer holds four samples, yet neighbouring buffers start 16 elements apart.
    ImgJpegScaledBlockSet *s = ImgJpegScaledBlockSet_Create(4, 1, 2, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 6);
    EXPECT_EQ(s->buffers[1] - s->buffers[0], 16);
    ImgJpegScaledBlockSet_Free(s);
    s = ImgJpegScaledBlockSet_Create(1, 0, 8, 8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
    ImgJpegScaledBlockSet_Free(s);
    ImgJpegQuantSet *q = ImgJpegQuantSet_Create(3, arena);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->defined, 0);
    // The tables must start zeroed, checked here on the last entry of the last table.
    EXPECT_EQ(q->tables[2]->q[63], 0);
    ImgJpegQuantSet_Free(q);
    // A set that kept its scratch space would block everything pushed before it, since the arena
    // releases only its top block.
    EXPECT_EQ(ImgJpegArena_Available(arena), 2036u);   // the scratch header went back
    // a sparse index with a budget below 68 bytes keeps no tables
    ImgJpegMcuIndex *ix = ImgJpegMcuIndex_CreateSparse(100, 75, 2, 2, 3, 60, arena);
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->positions, nullptr);
    // A 100 x 75 picture with 16-pixel MCUs has 7 * 5 = 35 MCUs. The step of 37 lies beyond the
    // last of them, so no MCU after the first would be due for an entry.
    EXPECT_EQ(ix->step, 7 * 5 + 2);
    ImgJpegMcuIndex_Free(ix);
    ix = ImgJpegMcuIndex_CreateSparse(100, 75, 2, 2, 3, 68 + 12 * 10, arena);
    ASSERT_NE(ix, nullptr);
    // The budget leaves 12 bytes for each of ten entries. The step is 35 / 9 rounded up, 43 / 9 =
    // 4, so entries at 0, 4 and so on up to 36 span all 35 MCUs.
    EXPECT_EQ(ix->step, (35 + 10 - 2) / 9);
    ImgJpegMcuIndex_Free(ix);
    EXPECT_EQ(ImgJpegQuantSet_Free(nullptr), 1);
}

TEST(JpegIo, ChunkCacheAndAdapters)
{
    std::vector<uint8_t> data(20000);
    // The pattern repeats only after 256 bytes, so a read from a slightly wrong offset does not
    // compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 13 + 1);
    ImgStream *s = ImgStream_OpenMemory(data.data(), 20000);
    ImgJpegIoAdapter io;
    ImgJpegIoOptions opt = {1, 1, 0};
    ASSERT_EQ(ImgJpegIo_OpenStreamInput(&io, s, &opt), 1);
    EXPECT_EQ(io.cache.chunkSize, 4096);
    // 20000 / 4096 rounded up is 5 chunks, and with these options all of the stream is loaded as
    // soon as the open returns.
    EXPECT_EQ(io.cache.count, 5);
    EXPECT_EQ(io.cache.loaded, 20000);
    // The read of 100 bytes takes 6 from the first chunk and 94 from the second. The pointer goes
    // in as the caller's buffer and comes back either unchanged or aimed at the cache.
    ASSERT_EQ(ImgJpegIo_Seek(&io, 4090, 0), 1);
    uint8_t buf[100];
    uint8_t *p = buf;
    EXPECT_EQ(ImgJpegIo_Read(&io, &p, 100), 100);
    EXPECT_EQ(p, buf);   // across two chunks: copied
    EXPECT_EQ(memcmp(buf, &data[4090], 100), 0);
    // The pointer must be set back before each read, because the previous call may have moved it.
    // Position 4190 lies well inside the second chunk.
    p = buf;
    EXPECT_EQ(ImgJpegIo_Read(&io, &p, 10), 10);
    EXPECT_NE(p, buf);   // inside one chunk: a pointer into it
    EXPECT_EQ(memcmp(p, &data[4190], 10), 0);
    // Positions are held within the data: a target before the start becomes 0, and 10 past the end
    // (origin 2) becomes 20000.
    ImgJpegIo_Seek(&io, -5, 0);
    EXPECT_EQ(ImgJpegIo_Position(&io), 0);
    ImgJpegIo_Seek(&io, 10, 2);
    EXPECT_EQ(ImgJpegIo_Position(&io), 20000);
    // The test frees the cache itself. A pointer that Read returned into a chunk must not be used
    // after this.
    ImgChunkBuf_Free(&io.cache);
    ImgStream_Close(s);

    struct Sink { std::vector<uint8_t> out; uint8_t second[64]; int calls = 0; };
    // A lambda that converts to a plain function pointer cannot capture anything, so it reaches
    // the sink through this static pointer.
    static Sink *sink;
    Sink k;
    sink = &k;
    uint8_t first[4];
    ImgJpegIoOptions none = {};
    ASSERT_EQ(ImgJpegIo_OpenCallbackOutput(&io, first, 4, &none, 100,
                                           [](uint8_t *b, int32_t n, uint8_t **next, int32_t *cap) {
                                               sink->out.insert(sink->out.end(), b, b + n);
                                               ++sink->calls;
                                               // The callback takes the full buffer and supplies
                                               // the next one. The test on next allows a call that
                                               // wants no further buffer.
                                               if (next) { *next = sink->second; *cap = 64; }
                                               return 0;
                                           }), 1);
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Four bytes fill the first buffer and cause the single callback; the other six land in the
    // second, which therefore starts with 5. They reach the sink only through the finish call.
    EXPECT_EQ(ImgJpegIo_Write(&io, ten, 10), 10);
    EXPECT_EQ(k.calls, 1);
    EXPECT_EQ(k.second[0], 5);
    EXPECT_EQ(ImgJpegIo_FinishCallbackOutput(&io), 0);
    EXPECT_EQ(k.out, std::vector<uint8_t>(ten, ten + 10));
}

TEST(JpegBuffers, InputWindowAndMadeUpEnd)
{
    uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ImgJpegInBuf *in = ImgJpegInBuf_Create(4095);
    ASSERT_NE(in, nullptr);
    // The requested 4095 bytes are rounded up to 4096.
    EXPECT_EQ(in->capacity, 4096);
    ImgJpegIoOptions opt = {};
    ASSERT_EQ(ImgJpegIo_OpenMemoryInput(&in->io, ten, 10, &opt), 1);
    ImgJpegInBuf_Fill(in);
    EXPECT_EQ(in->windowStart, 0);
    EXPECT_EQ(in->windowEnd, 10);
    EXPECT_EQ(in->available, 10);
    // With the input used up, a refill supplies an end-of-image marker, so a decoder reading on
    // meets a regular end. The window stays empty at position 10, because the made-up bytes are
    // not part of the file.
    ImgJpegInBuf_Fill(in);
    EXPECT_EQ(in->available, 2);
    EXPECT_EQ(in->next[0], 0xFF);
    EXPECT_EQ(in->next[1], 0xD9);
    EXPECT_EQ(in->windowStart, 10);
    EXPECT_EQ(in->windowEnd, 10);
    ImgJpegInBuf_Destroy(in);

    std::vector<uint8_t> big(20000, 7);
    in = ImgJpegInBuf_Create(4096);
    ImgJpegIo_OpenMemoryInput(&in->io, big.data(), 20000, &opt);
    ImgJpegInBuf_Fill(in);
    ImgJpegInBuf_Skip(in, 3996);   // 100 unread left
    // 100 bytes come from the current window, 4096 from the whole next one and 804 from the third,
    // which leaves 4096 - 804 = 3292. In file terms, 3996 + 5000 = 8996 and 12288 - 8996 = 3292.
    ImgJpegInBuf_Skip(in, 5000);
    EXPECT_EQ(in->available, 3292);
    EXPECT_EQ(in->windowStart, 8192);
    EXPECT_EQ(in->windowEnd, 12288);
    // The position is given in bits. Byte 6000 lies before the window, so a new one is loaded that
    // ends 256 bytes after the target, 6256, and starts 4096 earlier at 2160. Most of it therefore
    // precedes the target.
    ImgJpegInBuf_SeekMcu(in, 8 * 6000, in->windowEnd);
    EXPECT_EQ(in->windowStart, 2160);
    EXPECT_EQ(in->windowEnd, 6256);
    EXPECT_EQ(in->available, 256);
    ImgJpegInBuf_Destroy(in);

    ImgJpegOutBuf *out = ImgJpegOutBuf_Create();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->freeBytes, 4096);
    ImgStream *s = ImgStream_OpenMemory(nullptr, 100);
    ImgJpegIo_OpenStreamOutput(&out->io, s, &opt, 100);
    // Finishing a buffer that never received a byte succeeds and writes nothing.
    EXPECT_EQ(ImgJpegOutBuf_Finish(out), 1);
    EXPECT_EQ(ImgStream_Tell(s), 0);
    ImgJpegOutBuf_Destroy(out);
    ImgStream_Close(s);
}

// Gives each test a decoder on a 100 x 75 picture with 2x2 sampling, which means 7 x 5 MCUs of 16
// x 16 pixels. The last column and row reach past the picture. The decoder reads from the jpeg
// member and is released in TearDown, before that member is destroyed. gtest runs TearDown even if
// SetUp failed, so dec starts zeroed.
class JpegRegionPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peerToolsPresent()) << "libjpeg-turbo-progs must be installed";
        jpeg = cjpeg(dir, makePicture(100, 75, 3, 21), "-sample 2x2 -quality 85");
        ImgJpegIoOptions opt = {};
        ASSERT_EQ(ImgJpegDec_InitMemory(&dec, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
        ImgJpegDec_SetOptions(&dec, 1, 0);
    }
    void TearDown() override { ImgJpegDec_Release(&dec); }
    PeerDir dir;
    std::vector<uint8_t> jpeg;
    ImgJpegDecoder dec = {};
};

TEST_F(JpegRegionPeer, GeometryAndQueries)
{
    ImgJpegIoOptions opt = {};
    EXPECT_EQ(ImgJpegDec_InitMemory(&dec, jpeg.data(), 10, &opt), 0);   // already set up: nothing changes
    EXPECT_EQ(dec.state->width, 100);
    // Both factors must be equal and a supported reduction: 2 by 4 and 3 by 3 are refused, 8 by 8
    // is accepted.
    int32_t bad[2] = {2, 4}, three[2] = {3, 3}, eight[2] = {8, 8}, out[2];
    EXPECT_EQ(ImgJpegDec_SetScale(&dec, bad), 1);
    EXPECT_EQ(ImgJpegDec_SetScale(&dec, three), 1);
    ASSERT_EQ(ImgJpegDec_SetScale(&dec, eight), 0);
    ImgJpegDec_GetOutputSize(&dec, out);
    // Output sizes are rounded up: 100 / 8 = 12.5 gives 13 and 75 / 8 = 9.4 gives 10.
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(out[1], 10);
    ImgJpegDec_GetMcuSize(&dec, out);
    // The MCU size is given in full-size pixels, so it stays 16 even with the reduction by 8 in
    // force.
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 16);
    int32_t one[2] = {1, 1}, two[2] = {2, 2};
    ImgJpegDec_SetScale(&dec, one);
    // Expanding moves the edges outward to the 16-pixel grid, 10 to 0 and 50 to 64. Snapping moves
    // them inward and leaves a region alone that is already on the grid.
    int32_t r[4] = {10, 10, 50, 50};
    int32_t e[4];
    ASSERT_EQ(ImgJpegDec_ExpandToMcus(&dec, r, e), 1);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[2], 64);
    ASSERT_EQ(ImgJpegDec_SnapRegion(&dec, e), 0);
    EXPECT_EQ(e[2], 64);
    // The left edge moves up to 32 and the right edge down to 16; the crossed result is returned
    // as an empty region.
    int32_t inside[4] = {20, 20, 30, 30};
    ImgJpegDec_SnapRegion(&dec, inside);
    EXPECT_EQ(inside[2], inside[0]);   // wholly inside one MCU: empty
    ImgJpegDec_SetScale(&dec, two);
    // At half size an MCU covers 8 output pixels, so 5 moves up to 8 and 25 down to 24.
    int32_t half[4] = {5, 5, 25, 25};
    ImgJpegDec_SnapRegion(&dec, half);
    EXPECT_EQ(half[0], 8);
    EXPECT_EQ(half[2], 24);
    EXPECT_EQ(ImgJpegDec_GetPlaneLayout(&dec, half, 3, 0, nullptr), 1);
    EXPECT_EQ(ImgJpegDec_GetColourFormat(&dec), 4);
    EXPECT_EQ(ImgJpegDec_GetSampling(&dec), 1);
    EXPECT_EQ(ImgJpegDec_GetBitsPerPixel(&dec), 24);
    // A null decoder is answered with 255 and not dereferenced.
    EXPECT_EQ(ImgJpegDec_GetColourFormat(nullptr), 255);
}

// An odd size makes each rounding visible. Chroma is half the picture rounded up, 17 x 9, and
// strides go up to the next multiple of four, 36 and 20. The sizes are stride times height: 36 *
// 17 = 612 and 20 * 9 = 180. Six blocks are four of luma and one for each chroma component.
TEST_F(JpegRegionPeer, PlaneLayoutOfAnOddPicture)
{
    std::vector<uint8_t> small = cjpeg(dir, makePicture(33, 17, 3, 1), "-sample 2x2");
    ImgJpegDecoder d = {};
    ImgJpegIoOptions opt = {};
    ASSERT_EQ(ImgJpegDec_InitMemory(&d, small.data(), (int32_t)small.size(), &opt), 0);
    int32_t r[4] = {0, 0, 33, 17};
    ImgJpegPlaneLayout lay = {};
    ASSERT_EQ(ImgJpegDec_GetPlaneLayout(&d, r, 1, 1, &lay), 0);
    EXPECT_EQ(lay.planes, 3);
    EXPECT_EQ(lay.planeWidth[0], 33);
    EXPECT_EQ(lay.stride[0], 36);
    EXPECT_EQ(lay.planeWidth[1], 17);
    EXPECT_EQ(lay.planeHeight[1], 9);
    EXPECT_EQ(lay.stride[1], 20);
    EXPECT_EQ(lay.size[0], 612);
    EXPECT_EQ(lay.size[1], 180);
    EXPECT_EQ(lay.size[2], 180);
    EXPECT_EQ(lay.blocksPerMcu, 6);
    ImgJpegDec_Release(&d);
}

TEST_F(JpegRegionPeer, DecodeRulesProgressAndOtherLayouts)
{
    int32_t r[4] = {0, 0, 100, 75};
    // The fill value marks bytes that no decode has touched, which lets the checks below tell how
    // far a call got.
    std::vector<uint8_t> bgr(300 * 75, 0xAB);
    // one pixel narrower than the fitted region: refused before anything is written
    EXPECT_EQ(ImgJpegDec_DecodeRegion(&dec, r, bgr.data(), 99, 75, 300), IMG_JPEG_FAILED);
    EXPECT_EQ(bgr[0], 0xAB);
    // a progress answer of 11 on the second call stops after the first MCU row
    struct P { int calls = 0; } p;
    // The answer is 0 to go on; any other value, here 11, ends the decode and becomes its return
    // value. Row 15 is the last of the first MCU row and is written, row 16 is not.
    ImgJpegDec_SetProgress(&dec, [](int, int, void *d) { return ++((P *)d)->calls == 2 ? 11 : 0; }, &p);
    int32_t r2[4] = {0, 0, 100, 75};
    EXPECT_EQ(ImgJpegDec_DecodeRegion(&dec, r2, bgr.data(), 100, 75, 300), 11);
    EXPECT_NE(bgr[300 * 15], 0xAB);
    EXPECT_EQ(bgr[300 * 16], 0xAB);
    // The stopped decoder is used again, so the callback has to be replaced first. This one
    // ignores its context, hence the null.
    ImgJpegDec_SetProgress(&dec, [](int, int, void *) { return 0; }, nullptr);
    int32_t r3[4] = {0, 0, 100, 75};
    ASSERT_EQ(ImgJpegDec_DecodeRegion(&dec, r3, bgr.data(), 100, 75, 300), 0);
    // planes, converted YCbCr and luma agree with the interleaved output
    std::vector<uint8_t> b(100 * 75), g(100 * 75), rr(100 * 75), ycc(300 * 75), luma(100 * 75);
    // Planes are passed in the order blue, green, red, matching the byte order of the interleaved
    // output.
    uint8_t *planes[3] = {b.data(), g.data(), rr.data()};
    int strides[3] = {100, 100, 100};
    int32_t r4[4] = {0, 0, 100, 75};
    ASSERT_EQ(ImgJpegDec_DecodePlanes(&dec, r4, planes, 100, 75, strides), 0);
    for (int i = 0; i < 100 * 75; ++i) {
        ASSERT_EQ(b[i], bgr[3 * i]);
        ASSERT_EQ(rr[i], bgr[3 * i + 2]);
    }
    int32_t r5[4] = {0, 0, 100, 75}, r6[4] = {0, 0, 100, 75};
    ASSERT_EQ(ImgJpegDec_DecodeConverted(&dec, r5, ycc.data(), 100, 75, 300), 0);
    ASSERT_EQ(ImgJpegDec_DecodeLuma(&dec, r6, luma.data(), 100, 75, 100), 0);
    for (int i = 0; i < 100 * 75; ++i)
        ASSERT_EQ(luma[i], ycc[3 * i]);
    // coefficients: the caller's blocks per MCU must be the picture's
    std::vector<int16_t> coefs(7 * 6 * 64 * 5);
    int32_t r7[4] = {0, 0, 100, 75};
    EXPECT_EQ(ImgJpegDec_DecodeCoefficients(&dec, r7, coefs.data(), 100, 75, 7 * 6 * 128, 4), IMG_JPEG_FAILED);
    EXPECT_EQ(ImgJpegDec_DecodeCoefficients(&dec, r7, coefs.data(), 100, 75, 7 * 6 * 128, 6), 0);
    EXPECT_EQ(ImgJpegDec_DecodeThumbnail("/no/such/file.jpg", nullptr, nullptr, nullptr, nullptr, nullptr),
              IMG_JPEG_FAILED);
}

TEST(JpegColour, ConversionThroughTheTables)
{
    ImgJpegDecState st = {};
    st.maxH = st.maxV = 1;
    // Reducing by 8 turns each 8 x 8 block into one sample, so an MCU here is a single pixel made
    // of three samples. The state is filled in by hand and needs no file.
    st.reductionX = st.reductionY = 8;
    st.samplingType = 4;
    st.colour = ImgJpegYccTables_Create();
    ImgJpegYccTables_SetStandard(st.colour);
    // These are the Y, Cb and Cr of pure red. Red becomes 76 + 1.402 * 127 = 254, green about 0.4,
    // and blue 76 - 1.772 * 44 = -2, which is clamped to 0. The output order is BGR.
    uint8_t samples[3] = {76, 84, 255}, px[3];
    uint8_t *rows[1] = {px};
    ASSERT_EQ(ImgJpegDec_McuToBgr(&st, samples, rows, 1, 1), 1);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 254);
    uint8_t grey[3] = {128, 128, 128};
    ImgJpegDec_McuToBgr(&st, grey, rows, 1, 1);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[2], 128);
    // The row list holds one pointer, so the refusal has to come before a second row is looked up.
    EXPECT_EQ(ImgJpegDec_McuToBgr(&st, samples, rows, 2, 1), 0);   // more rows than the MCU has
    st.samplingType = 0;
    EXPECT_EQ(ImgJpegDec_McuToBgr(&st, samples, rows, 1, 1), 0);
    ImgJpegYccTables_Free(st.colour);
}

TEST_F(JpegRegionPeer, ReplacedRegionsKeepEveryOtherMcu)
{
    Picture orig;
    // Smoothed chroma upsampling would mix neighbouring MCUs, and replaced ones would then change
    // pixels outside the rectangle. With -nosmooth each MCU decodes on its own, which makes exact
    // comparison possible.
    ASSERT_TRUE(djpeg(dir, jpeg, "-dct int -nosmooth", orig));
    Picture patch = makePicture(100, 75, 3, 99);
    // 80 rows are five full MCU rows; the five rows below the picture stay zero.
    std::vector<uint8_t> pbgr(300 * 80, 0);
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x)
            for (int c = 0; c < 3; ++c)
                pbgr[(size_t)y * 300 + 3 * x + c] = patch.at(x, y, 2 - c);
    // Runs one transcoding body from start to end. The encoder is set up from the decoder, so the
    // decoder must live until the encoder is finished, and the bytes are taken before the stream
    // closes. -strict makes djpeg treat a warning as an error.
    auto encodeWith = [&](auto body) {
        ImgJpegDecoder d = {};
        ImgJpegEncoder enc = {};
        ImgJpegIoOptions opt = {};
        EXPECT_EQ(ImgJpegDec_InitMemory(&d, jpeg.data(), (int32_t)jpeg.size(), &opt), 0);
        ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
        EXPECT_EQ(ImgJpegEnc_InitFromDecoder(&d, &enc, s, &opt, 1000, 0), 0);
        EXPECT_EQ(body(d, enc), 0);
        EXPECT_EQ(ImgJpegEnc_Finish(&enc), 0);
        std::vector<uint8_t> out = streamBytes(s);
        ImgStream_Close(s);
        ImgJpegDec_Release(&d);
        Picture pic;
        EXPECT_TRUE(djpeg(dir, out, "-strict -dct int -nosmooth", pic));
        return pic;
    };
    // the rectangle (16, 16, 48, 48) is replaced; the data starts at its first MCU's corner
    Picture pasted = encodeWith([&](ImgJpegDecoder &d, ImgJpegEncoder &enc) {
        int32_t rect[4] = {16, 16, 48, 48};
        // The data pointer is moved to row 16 and column 16, 16 * 300 + 16 * 3 bytes into the
        // picture, while the stride remains that of the whole picture.
        return ImgJpegXcode_PastePixels(&d, &enc, rect, pbgr.data() + 16 * 300 + 48, 32, 32, 300);
    });
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) {
            bool in = x >= 16 && x < 48 && y >= 16 && y < 48;
            for (int c = 0; c < 3 && !in; ++c)
                ASSERT_EQ(pasted.at(x, y, c), orig.at(x, y, c)) << x << "," << y;
        }
    EXPECT_GE(psnr(crop(pasted, 16, 16, 32, 32), crop(patch, 16, 16, 32, 32)), 28);
    // bands without records carry every MCU over unchanged
    Picture carried = encodeWith([&](ImgJpegDecoder &d, ImgJpegEncoder &enc) {
        int rc = ImgJpegXcode_BeginBands(&d, &enc);
        // Five bands of 16 rows cover the 75 rows, the last one only in part.
        for (int i = 0; !rc && i < 5; ++i)
            rc = ImgJpegXcode_BandPixels(&d, &enc, nullptr, 0, 16);
        return rc ? rc : ImgJpegXcode_EndBands(&d, &enc);
    });
    EXPECT_EQ(maxDiff(carried, orig), 0);
    // a band record that starts above the rows already done is refused
    ImgJpegDecoder d = {};
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions opt = {};
    ImgJpegDec_InitMemory(&d, jpeg.data(), (int32_t)jpeg.size(), &opt);
    ImgStream *s = ImgStream_OpenMemory(nullptr, 4096);
    ImgJpegEnc_InitFromDecoder(&d, &enc, s, &opt, 1000, 0);
    ASSERT_EQ(ImgJpegXcode_BeginBands(&d, &enc), 0);
    ASSERT_EQ(ImgJpegXcode_BandPixels(&d, &enc, nullptr, 0, 16), 0);
    // The first band has finished rows 0 to 15, so a record starting at row 0 comes too late for
    // the second band.
    ImgJpegReplacement rec = {0, 0, 16, 16, 1, 16, 16, {300, 0, 0}, {pbgr.data(), nullptr, nullptr}};
    EXPECT_EQ(ImgJpegXcode_BandPixels(&d, &enc, &rec, 1, 16), IMG_JPEG_FAILED);
    // The encoder is finished even after a refused band, and before its stream and decoder go
    // away.
    ImgJpegEnc_Finish(&enc);
    ImgStream_Close(s);
    ImgJpegDec_Release(&d);
}

} // namespace
