/*
 * Checks byte streams and decode filters by running known input through them and comparing the
 * bytes and error codes. Filter cases go through decode, which opens a source, puts the filter
 * over it, drains it with readAll, takes the error and closes both. The source is a memory stream
 * or a Trickle that gives one byte per fill, so a filter must also cope with input that breaks
 * between any two bytes. lzwEncode and sample build LZW input and repeatable data, and zlib's
 * compressor supplies the Flate input.
 */
#include "stream.h"

#include "pal_mem.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A source that hands out one byte per fill, as a slow network would.
struct Trickle {
    // Must stay the first member: trickleFill casts the Stream pointer it is given back to a
    // Trickle.
    Stream base;
    const uint8_t *data;
    size_t size, pos;
    int error; // pending error reported at the end, if any
};

int trickleFill(Stream *s)
{
    auto *t = reinterpret_cast<Trickle *>(s);
    if (t->pos >= t->size) {
        // Hands the error over once and then clears it, so a further read at the end reports plain
        // end of data.
        s->pendingError = t->error;
        t->error = 0;
        return -1;
    }
    // Leaves cur equal to end, so the buffer is empty after the returned byte and the next read
    // has to fill again.
    s->cur = t->data + t->pos + 1;
    s->end = s->cur;
    return t->data[t->pos++];
}

Stream *openTrickle(const Bytes &b, int error = 0)
{
    auto *t = static_cast<Trickle *>(Pal_Mem_calloc(1, sizeof(Trickle)));
    t->base.fill = trickleFill;
    t->base.close = [](Stream *s) { Pal_Mem_free(s); };
    t->base.control = [](Stream *, int, void *) { return int(STREAM_ERR_NO_CONTROL); };
    t->data = b.data();
    t->size = b.size();
    t->error = error;
    return &t->base;
}

Bytes readAll(Stream *s)
{
    Bytes out;
    // -1 stands for both the end and a failure, so a caller that cares must ask Stream_takeError
    // afterwards.
    for (int c; (c = Stream_getc(s)) != -1;)
        out.push_back(uint8_t(c));
    return out;
}

typedef int (*Opener)(Stream *, Stream **);

// Decodes through a filter, the source whole or a byte at a time; returns bytes and the error.
std::pair<Bytes, int> decode(Opener open, const Bytes &in, bool trickle, int sourceError = 0)
{
    Stream *src = trickle ? openTrickle(in, sourceError) : Stream_openMemory(in.data(), in.size());
    Stream *f = nullptr;
    EXPECT_EQ(open(src, &f), 0);
    Bytes out = readAll(f);
    // The error is kept with the filter, so it is taken before the close; the source goes last
    // because the filter reads from it.
    const int e = Stream_takeError(f);
    Stream_close(f);
    Stream_close(src);
    return {out, e};
}

int openLzw1(Stream *s, Stream **o) { return Stream_openLzwDecode(s, o, 1); }
int openLzw0(Stream *s, Stream **o) { return Stream_openLzwDecode(s, o, 0); }

// The reference LZW encoder of the PDF filter (MSB first, clear first, early change configurable).
Bytes lzwEncode(const Bytes &in, int earlyChange, bool emitClear = true)
{
    Bytes out;
    uint32_t acc = 0;
    int nbits = 0, width = 9;
    // Appends one code at the current width and flushes whole bytes from the top. At most 7 bits
    // wait between calls, so a 12-bit code makes 19 live bits, well within the 32-bit accumulator;
    // bits already written just shift out.
    auto put = [&](int code) {
        acc = (acc << width) | uint32_t(code);
        nbits += width;
        while (nbits >= 8) {
            out.push_back(uint8_t(acc >> (nbits - 8)));
            nbits -= 8;
        }
    };
    std::map<std::string, int> dict;
    auto reset = [&] {
        dict.clear();
        for (int i = 0; i < 256; ++i)
            dict[std::string(1, char(i))] = i;
    };
    reset();
    int next = 258;
    if (emitClear)
        put(256);
    std::string w;
    for (uint8_t b : in) {
        std::string wc = w + char(b);
        if (dict.count(wc)) {
            w = wc;
            continue;
        }
        put(dict[w]);
        dict[wc] = next++;
        // With early change 1 the width grows to 10 once next reaches 512, as 512 + 1 > 512; with
        // early change 0 it waits until 513.
        if (next + earlyChange > (1 << width) && width < 12)
            width++;
        // The clear code goes out at the old width, before the width drops back to 9, because the
        // decoder is still reading wide codes when it arrives.
        if (next >= 4094) {
            put(256);
            reset();
            next = 258;
            width = 9;
        }
        w = std::string(1, char(b));
    }
    if (!w.empty())
        put(dict[w]);
    put(257);
    if (nbits)
        out.push_back(uint8_t(acc << (8 - nbits)));
    return out;
}

Bytes sample(size_t n)
{
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // The fixed seed gives each run the same bytes. Every seventh byte is pseudo-random and
        // the others are letters a to e, changing every five positions, so positions 5, 6, 8 and 9
        // hold b.
        x = x * 1103515245 + 12345;
        b[i] = uint8_t((i % 7 == 0) ? (x >> 16) : 'a' + (i / 5) % 5); // compressible but not trivial
    }
    return b;
}

TEST(Streams, MemoryStreams)
{
    Stream *empty = Stream_openMemory("", 0);
    EXPECT_EQ(Stream_getLength(empty), 0u);
    Stream_close(empty);
    const char data[] = "abcdef";
    Stream *m = Stream_openMemory(data, 6);
    EXPECT_EQ(Stream_getLength(m), 6u);
    // The length itself is a valid position, where a read gives the end; one further is refused.
    EXPECT_EQ(Stream_seek(m, 6), 0);
    EXPECT_EQ(Stream_getc(m), -1);
    EXPECT_EQ(Stream_seek(m, 7), STREAM_ERR_SEEK_RANGE);
    EXPECT_EQ(Stream_seek(m, 2), 0);
    EXPECT_EQ(Stream_getc(m), 'c');
    int all = 0;
    EXPECT_EQ(Stream_control(m, STREAM_CTL_ALL_AVAILABLE, &all), 0);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(Stream_control(m, 99, nullptr), STREAM_ERR_NO_CONTROL);
    Stream_close(m);
}

TEST(Streams, ConcatSharedAndPeek)
{
    const char a[] = "1234", b[] = "xyz";
    Stream *first = Stream_openMemory(a, 4), *second = Stream_openMemory(b, 3);
    Stream *c = Stream_openConcat(first, second);
    EXPECT_EQ(readAll(c), bytes("1234xyz"));
    EXPECT_EQ(Stream_seek(c, 0), STREAM_ERR_NO_SEEK);
    Stream_close(c); // the parts stay open
    EXPECT_EQ(Stream_seek(first, 1), 0);
    EXPECT_EQ(Stream_getc(first), '2');
    Stream_close(first);
    Stream_close(second);

    // Two readers over one stream, read alternately, each see their own sequence.
    Bytes big = sample(1000);
    StreamShared *shared = nullptr;
    ASSERT_EQ(Stream_share(nullptr, Stream_openMemory(big.data(), big.size()), 0, &shared), 0);
    Stream *r1 = nullptr, *r2 = nullptr;
    ASSERT_EQ(Stream_openSharedReader(shared, &r1), 0);
    ASSERT_EQ(Stream_openSharedReader(shared, &r2), 0);
    Stream_releaseShared(shared); // the readers keep it alive
    Bytes got1, got2;
    // One reader starts halfway, so the alternate reads come from places 500 bytes apart, and a
    // position shared between the readers would mix them up.
    ASSERT_EQ(Stream_seek(r2, 500), 0);
    for (int i = 0; i < 500; ++i) {
        got1.push_back(uint8_t(Stream_getc(r1)));
        got2.push_back(uint8_t(Stream_getc(r2)));
    }
    EXPECT_EQ(got1, Bytes(big.begin(), big.begin() + 500));
    EXPECT_EQ(got2, Bytes(big.begin() + 500, big.end()));
    Stream_close(r1);
    Stream_close(r2);

    // Peek: a contiguous window over a source that hands out one byte at a time.
    Bytes text = bytes("hello world");
    Stream *peek = Stream_openPeek(openTrickle(text), 1);
    EXPECT_EQ(Stream_ensure(peek, 5), 5u);
    EXPECT_EQ(std::string(peek->cur, peek->cur + 5), "hello");
    EXPECT_EQ(Stream_getc(peek), 'h');
    EXPECT_GE(Stream_ensure(peek, 4), 4u);
    EXPECT_EQ(std::string(peek->cur, peek->cur + 4), "ello");
    // Eleven bytes less the h already read leaves 10, and looking at them does not consume them.
    EXPECT_EQ(Stream_ensure(peek, 100), 10u); // shorter at the end of the data
    EXPECT_EQ(readAll(peek), bytes("ello world"));
    Stream_close(peek);
    const Bytes ab = bytes("ab");
    Stream *failing = Stream_openPeek(openTrickle(ab, 780), 1);
    // The two good bytes before the error do not count: the request gives 0 and the error waits to
    // be taken.
    EXPECT_EQ(Stream_ensure(failing, 10), 0u);
    EXPECT_EQ(Stream_takeError(failing), 780);
    Stream_close(failing);
}

TEST(Filters, AsciiHexAndAscii85)
{
    // A hex string with an odd number of digits ends as if a 0 followed, so 616 gives 61 60. In
    // Ascii85, z stands for four zero bytes between groups but is an error inside one. A bad digit
    // keeps the groups finished before it, here Hell from 87cUR.
    struct Case {
        Opener open;
        const char *in;
        Bytes want;
        int error;
    } cases[] = {
        {Stream_openAsciiHexDecode, "48 65\n6c6C 6f>", bytes("Hello"), 0},
        {Stream_openAsciiHexDecode, "616>", Bytes{0x61, 0x60}, 0},
        {Stream_openAscii85Decode, "87cURD]j7BEbo80~>", bytes("Hello world!"), 0}, // base64.a85encode
        {Stream_openAscii85Decode, "z~>", Bytes{0, 0, 0, 0}, 0},
        {Stream_openAscii85Decode, "87~>", bytes("H"), 0},   // two digits give one byte
        {Stream_openAscii85Decode, "8~>", Bytes{}, 0},       // one digit gives nothing
        {Stream_openAscii85Decode, "8z~>", Bytes{}, STREAM_ERR_ASCII85},
        {Stream_openAscii85Decode, "87cUR{", bytes("Hell"), STREAM_ERR_ASCII85},
    };
    for (const auto &c : cases)
        for (bool trickle : {false, true}) {
            auto r = decode(c.open, bytes(c.in), trickle);
            EXPECT_EQ(r.first, c.want) << c.in << (trickle ? " (trickle)" : "");
            EXPECT_EQ(r.second, c.error) << c.in;
        }
    // A long run through the 1024-byte buffer, against Python's encoder's arithmetic.
    Bytes big = sample(5000);
    std::string a85;
    for (size_t i = 0; i < big.size(); i += 4) {
        uint32_t v = 0;
        size_t n = std::min<size_t>(4, big.size() - i);
        // Bytes missing from a last group count as zero, and n bytes become n + 1 digits; 5000
        // divides by 4, so the groups here are all full.
        for (size_t j = 0; j < 4; ++j)
            v = v << 8 | (j < n ? big[i + j] : 0);
        char d[5];
        for (int j = 4; j >= 0; --j) {
            d[j] = char('!' + v % 85);
            v /= 85;
        }
        a85.append(d, n + 1);
        if (i % 64 == 0)
            a85 += "\n";
    }
    a85 += "~>";
    EXPECT_EQ(decode(Stream_openAscii85Decode, bytes(a85), false).first, big);
}

TEST(Filters, LzwRunLengthAndFlate)
{
    Bytes big = sample(20000);
    for (int early : {0, 1}) {
        Bytes enc = lzwEncode(big, early);
        for (bool trickle : {false, true}) {
            auto r = decode(early ? openLzw1 : openLzw0, enc, trickle);
            EXPECT_EQ(r.first, big) << "early " << early;
            EXPECT_EQ(r.second, 0);
        }
    }
    // Clear then end: nothing.
    Bytes clearEnd = {0x80, 0x40, 0x40}; // 256, 257 in 9 bits
    EXPECT_TRUE(decode(openLzw1, clearEnd, false).first.empty());
    // A code above the next code is corrupt.
    Bytes bad = {0x80, 0x10, 0x70, 0x00}; // 256, 'A'(65), then 0x180 > 258
    auto r = decode(openLzw1, bad, false);
    EXPECT_EQ(r.second, STREAM_ERR_LZW);

    Bytes abcz = bytes("abc");
    abcz.insert(abcz.end(), 128, 'z');
    // A length byte below 128 copies that many bytes plus one, so 0x02 takes abc. One above 128
    // repeats the next byte 257 minus it times, so 0xFE gives 3 and 0x81 gives 128. The end code
    // is expected both after the 0x80 marker and after a cut run.
    struct Case {
        Bytes in;
        Bytes want;
        int error;
    } runs[] = {
        {{0xFE, 0x41, 0x80}, {0x41, 0x41, 0x41}, STREAM_ERR_RUNLENGTH_END},
        {{0x02, 'a', 'b', 'c', 0x81, 'z', 0x80}, abcz, STREAM_ERR_RUNLENGTH_END},
        {{0x05, 'a', 'b'}, bytes("ab"), STREAM_ERR_RUNLENGTH_END}, // cut inside a literal run
    };
    for (const auto &c : runs)
        for (bool trickle : {false, true}) {
            auto rr = decode(Stream_openRunLengthDecode, c.in, trickle);
            EXPECT_EQ(rr.first, c.want);
            EXPECT_EQ(rr.second, c.error);
        }
    // The source's own error wins over the run-length end code.
    EXPECT_EQ(decode(Stream_openRunLengthDecode, Bytes{0x05, 'a'}, true, 780).second, 780);

    // Flate against zlib's own compressor.
    uLongf zlen = compressBound(uLong(big.size()));
    Bytes z(zlen);
    ASSERT_EQ(compress2(z.data(), &zlen, big.data(), uLong(big.size()), 9), Z_OK);
    // compress2 has lowered zlen from the bound to the real length; the unused tail must not reach
    // the decoder.
    z.resize(zlen);
    for (bool trickle : {false, true}) {
        auto fr = decode(Stream_openFlateDecode, z, trickle);
        EXPECT_EQ(fr.first, big);
        EXPECT_EQ(fr.second, 0);
    }
    // A truncated stream yields what was inflated so far and no error.
    Bytes cut(z.begin(), z.begin() + long(z.size() / 2));
    auto tr = decode(Stream_openFlateDecode, cut, false);
    EXPECT_GT(tr.first.size(), 0u);
    EXPECT_LT(tr.first.size(), big.size());
    EXPECT_EQ(Bytes(big.begin(), big.begin() + long(tr.first.size())), tr.first);
    EXPECT_EQ(tr.second, 0);
    // Corrupt data ends the data quietly.
    Bytes corrupt = z;
    // Bytes 10 and 11 lie past the two-byte zlib header, so the damage is in the deflate data. How
    // much comes out before it shows is up to zlib, so only the upper bound is checked.
    corrupt[10] ^= 0xFF;
    corrupt[11] ^= 0x55;
    auto cr = decode(Stream_openFlateDecode, corrupt, false);
    EXPECT_LE(cr.first.size(), big.size());
    // Filters report no seek and forward control to their source.
    Stream *src = Stream_openMemory(z.data(), z.size());
    Stream *f = nullptr;
    ASSERT_EQ(Stream_openFlateDecode(src, &f), 0);
    EXPECT_EQ(Stream_seek(f, 0), STREAM_ERR_NO_SEEK);
    int all = 0;
    EXPECT_EQ(Stream_control(f, STREAM_CTL_ALL_AVAILABLE, &all), 0);
    Stream_close(f);
    Stream_close(src);
}

} // namespace
