// Inflate adapters against streams made by the zlib library and by the gzip program.
#include <gtest/gtest.h>

#include <zlib.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "inflate.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "shellcommand.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixed seed gives the same bytes on every run. About one byte in four is XORed with a random
// value, so the data holds repeats for deflate to match as well as bytes it has to store as
// literals.
Bytes sample(size_t n)
{
    Bytes b(n);
    std::mt19937 rng(11);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)("the quick brown fox "[i % 20] ^ (rng() % 4 == 0 ? rng() : 0));
    return b;
}

// windowBits: 15 zlib, -15 raw, 31 gzip (with the given header, if any).
Bytes deflateWith(const Bytes &in, int windowBits, gz_header *header = nullptr)
{
    // Zeroed allocator fields make zlib use its own default allocation functions.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (header)
        deflateSetHeader(&z, header);
    // The bound is taken after deflateSetHeader so that it can count the gzip header. The single
    // Z_FINISH call below reaches Z_STREAM_END only if the whole stream fits.
    Bytes out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Feeds the stream in pieces of `piece` bytes into an output of `room` bytes per call.
int inflatePieces(Inflater *inf, const Bytes &in, size_t piece, Bytes *out, int *finished)
{
    size_t pos = 0;
    *finished = 0;
    // Kept far smaller than the data, so the inflater must carry its state from call to call:
    // 20000 bytes need at least 207 calls.
    uint8_t buf[97];
    while (!*finished) {
        size_t n = std::min(piece, in.size() - pos);
        // Both counts go in as bytes available and come back as bytes left over, so the
        // differences give what was written and consumed.
        size_t srcLeft = n;
        size_t dstLeft = sizeof buf;
        int rc = Inflater_inflate(in.data() + pos, &srcLeft, buf, &dstLeft, finished, inf);
        out->insert(out->end(), buf, buf + (sizeof buf - dstLeft));
        pos += n - srcLeft;
        // Checked after the append, so output produced before an error still reaches the caller.
        if (rc)
            return rc;
        // Used-up input alone is not the end, since output may still be pending. The loop goes on
        // with empty input until a call writes nothing; without this test a truncated stream would
        // loop forever.
        if (pos == in.size() && dstLeft == sizeof buf && !*finished)
            return -1; /* input ran out before the end */
    }
    return 0;
}

} // namespace

TEST(PalInflate, OneShotBufferNeedsTheWholeStream)
{
    Bytes data = sample(5000);
    Bytes z = deflateWith(data, 15);
    Bytes out(data.size());
    EXPECT_EQ(Pal_inflateBuffer(z.data(), z.size(), out.data(), out.size()), 0);
    EXPECT_EQ(out, data);
    // A cut-off stream is a failure, not a short success.
    EXPECT_EQ(Pal_inflateBuffer(z.data(), z.size() / 2, out.data(), out.size()), INFLATE_FAILED);
    EXPECT_EQ(Pal_inflateBuffer(z.data(), z.size(), out.data(), out.size() - 1), INFLATE_FAILED) << "no room for all";
    Bytes corrupt = z;
    // Turns the first header byte from 0x78 into 0x87, whose low four bits no longer name the
    // deflate method (8).
    corrupt[0] ^= 0xFF;
    EXPECT_EQ(Pal_inflateBuffer(corrupt.data(), corrupt.size(), out.data(), out.size()), INFLATE_FAILED);
}

TEST(PalInflate, StreamsWholeAndInSmallPieces)
{
    Bytes data = sample(20000);
    struct Case {
        const char *name;
        int windowBits;
        int (*create)(Inflater **);
    } cases[] = {{"zlib", 15, Inflater_createZlib}, {"raw", -15, Inflater_createRaw}, {"gzip", 31, Inflater_createGzip}};
    // Each window setting must match the wrapper its create function expects. One-byte pieces
    // split every multi-byte field across calls, and each piece size gets a new inflater.
    for (const Case &c : cases) {
        Bytes packed = deflateWith(data, c.windowBits);
        for (size_t piece : {packed.size(), (size_t)7, (size_t)1}) {
            Inflater *inf = nullptr;
            ASSERT_EQ(c.create(&inf), 0);
            Bytes out;
            int finished = 0;
            EXPECT_EQ(inflatePieces(inf, packed, piece, &out, &finished), 0) << c.name << " " << piece;
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(out, data) << c.name << " pieces of " << piece;
            EXPECT_EQ(Inflater_destroy(inf), 0);
        }
    }
}

TEST(PalInflate, GzipHeaderWithEveryOptionalPart)
{
    Bytes data = sample(3000);
    char name[] = "report.doc", comment[] = "a comment";
    Bytef extra[] = {'A', 'B', 3, 0, 1, 2, 3};
    gz_header h{};
    h.name = reinterpret_cast<Bytef *>(name);
    h.comment = reinterpret_cast<Bytef *>(comment);
    h.extra = extra;
    h.extra_len = sizeof extra;
    h.hcrc = 1;
    // zlib keeps only a pointer to the header, so h and the arrays it points to must live until
    // deflate has run.
    Bytes packed = deflateWith(data, 31, &h);
    // Byte 3 of a gzip header holds the flags: 4 extra field, 8 name, 16 comment, 2 header
    // checksum, 30 in all.
    ASSERT_EQ(packed[3], 4 | 8 | 16 | 2) << "all optional parts present";
    Inflater *inf = nullptr;
    ASSERT_EQ(Inflater_createGzip(&inf), 0);
    Bytes out;
    int finished = 0;
    EXPECT_EQ(inflatePieces(inf, packed, 1, &out, &finished), 0);
    EXPECT_EQ(out, data);
    Inflater_destroy(inf);
}

TEST(PalInflate, StreamFromTheGzipProgram)
{
    TestSandbox sandbox;
    Bytes data = sample(40000);
    std::string path = sandbox.path("/input.txt").toStdString();
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    // Closing flushes the data to disk before gzip opens the file.
    fclose(f);
    std::string cmd = "gzip -9 -c '" + path + "'"; /* a file name, so the header carries it */
    int status = -1;
    const std::string gzipped = shellOutput(cmd, &status);
    ASSERT_EQ(status, 0) << "gzip is needed";
    const Bytes packed(gzipped.begin(), gzipped.end());
    // Ten bytes is the fixed part of a gzip header; having more also makes the read of packed[3]
    // valid.
    ASSERT_GT(packed.size(), 10u);
    EXPECT_TRUE(packed[3] & 8) << "file name in the header";
    for (size_t piece : {packed.size(), (size_t)3}) {
        Inflater *inf = nullptr;
        ASSERT_EQ(Inflater_createGzip(&inf), 0);
        Bytes out;
        int finished = 0;
        EXPECT_EQ(inflatePieces(inf, packed, piece, &out, &finished), 0);
        EXPECT_EQ(out, data);
        Inflater_destroy(inf);
    }
}

TEST(PalInflate, CorruptAndTruncatedStreams)
{
    Bytes data = sample(8000);
    Bytes raw = deflateWith(data, -15);
    Bytes corrupt = raw;
    // The low three bits are read first: 1 marks the final block, and the next two, 11, are the
    // type that deflate reserves.
    corrupt[0] = 0xFF; /* a reserved block type */
    Inflater *inf = nullptr;
    Inflater_createRaw(&inf);
    Bytes out;
    int finished = 0;
    EXPECT_EQ(inflatePieces(inf, corrupt, corrupt.size(), &out, &finished), INFLATE_FAILED);
    // A failed stream also counts as finished, so callers must look at the return code before
    // taking this flag as success.
    EXPECT_EQ(finished, 1);
    Inflater_destroy(inf);

    Bytes cut(raw.begin(), raw.begin() + raw.size() / 2);
    Inflater_createRaw(&inf);
    out.clear();
    // This -1 is the helper's own result for input that ran out; the cut stream is valid as far as
    // it goes.
    EXPECT_EQ(inflatePieces(inf, cut, 5, &out, &finished), -1) << "no error yet, but not finished";
    EXPECT_EQ(finished, 0);
    Inflater_destroy(inf);

    uint8_t *all = nullptr;
    size_t allLength = 0;
    // Unlike the streaming calls, this one gets all the input at once, so a missing end is an
    // outright failure and no buffer is handed out.
    EXPECT_EQ(Pal_inflateAll(cut.data(), cut.size(), &all, &allLength), INFLATE_FAILED);
    EXPECT_EQ(all, nullptr);
    EXPECT_EQ(Pal_inflateAll(corrupt.data(), corrupt.size(), &all, &allLength), INFLATE_FAILED);
}

TEST(PalInflate, InflateAllGrowsItsBuffer)
{
    Bytes zeros(1000, 0);
    Bytes raw = deflateWith(zeros, -15);
    // 1000 bytes from at most 12 is more than 80 to 1, so a buffer sized near the input's length
    // could not hold the result.
    ASSERT_LE(raw.size(), 12u);
    uint8_t *out = nullptr;
    size_t len = 0;
    ASSERT_EQ(Pal_inflateAll(raw.data(), raw.size(), &out, &len), 0);
    EXPECT_EQ(len, 1000u);
    EXPECT_EQ(memcmp(out, zeros.data(), 1000), 0);
    // The caller owns the result and returns it to the engine heap.
    Pal_Mem_free(out);
    EXPECT_EQ(Pal_inflateAll(nullptr, 1, &out, &len), INFLATE_BAD_ARGUMENT);
    EXPECT_EQ(Pal_inflateAll(raw.data(), 0, &out, &len), INFLATE_BAD_ARGUMENT);
}

TEST(PalInflate, ResetStartsAgain)
{
    Bytes data = sample(500);
    Bytes z = deflateWith(data, 15);
    Inflater *inf = nullptr;
    ASSERT_EQ(Inflater_createZlib(&inf), 0);
    // The second round decodes the same stream with the same inflater, which had already reached
    // its end, so it passes only if the reset cleared that state.
    for (int round = 0; round < 2; round++) {
        Bytes out;
        int finished = 0;
        EXPECT_EQ(inflatePieces(inf, z, 64, &out, &finished), 0);
        EXPECT_EQ(out, data);
        EXPECT_EQ(Inflater_reset(inf), 0);
    }
    EXPECT_EQ(Inflater_reset(nullptr), 0);
    EXPECT_EQ(Inflater_destroy(inf), 0);
    EXPECT_EQ(Inflater_destroy(nullptr), 0);
}
