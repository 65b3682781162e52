/*
 * Computes MD5 and SHA-1 over data that arrives in pieces of any size. Both use one buffering
 * path: absorb passes full 64-byte blocks to the transform it is given and keeps the rest in the
 * context, and pad closes the message by going through absorb again. The digests differ in their
 * transform, the size of their state and their byte order, lowest byte first for MD5 and highest
 * first for SHA-1. What passes between calls lives in the caller's context, so separate contexts
 * do not disturb each other.
 */
#include "digest.h"

#include <cstring>

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// The integer part of 2^32 |sin(i + 1)|.
const uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row for each 16 steps; a row's four shifts repeat.
const int kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Both digests: whole blocks go to the transform, the rest waits in the buffer.
template <size_t Words>
void absorb(uint32_t (&state)[Words], uint64_t *bits, uint8_t *buffer, const uint8_t *data, size_t len,
            void (*transform)(uint32_t *, const uint8_t *))
{
    // Keeps memcpy from being called with a null pointer when empty data is added.
    if (!len)
        return;
    // The fill of the buffer is not stored but worked out from the bit count, so it must be read
    // before the count grows. After 70 bytes the count is 560, which gives 6 waiting bytes.
    const size_t have = size_t(*bits / 8 % 64);
    *bits += uint64_t(len) * 8;
    if (have) {
        const size_t take = len < 64 - have ? len : 64 - have;
        std::memcpy(buffer + have, data, take);
        data += take;
        len -= take;
        if (have + take < 64)
            return;
        transform(state, buffer);
    }
    // Whole blocks are hashed straight from the caller's data without a copy.
    for (; len >= 64; data += 64, len -= 64)
        transform(state, data);
    // Fewer than 64 bytes are left and the buffer is empty by now, so they go to its start.
    std::memcpy(buffer, data, len);
}

// 0x80, zeros, then the bit count in eight bytes, lowest first (MD5) or highest first (SHA-1).
template <size_t Words>
void pad(uint32_t (&state)[Words], uint64_t *bits, uint8_t *buffer, bool bigEndian,
         void (*transform)(uint32_t *, const uint8_t *))
{
    // The count is taken before the padding goes in, because absorb adds the padding's own length
    // to *bits.
    uint8_t count[8];
    for (int i = 0; i < 8; ++i)
        count[bigEndian ? 7 - i : i] = uint8_t(*bits >> (8 * i));
    static const uint8_t padding[64] = {0x80};
    const size_t have = size_t(*bits / 8 % 64);
    // Fills up to 56 bytes of a block so that the count ends it exactly. With 3 bytes waiting, 53
    // are added; with 60 there is no room for the count, so 60 are added and it ends the block
    // after. The length runs from 1 to 64, within the array.
    absorb(state, bits, buffer, padding, have < 56 ? 56 - have : 120 - have, transform);
    absorb(state, bits, buffer, count, 8, transform);
}

} // namespace

void Plat_md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t m[16];
    // Putting the words together byte by byte gives the same result on any host byte order and for
    // an unaligned block.
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each round of 16 steps reads all 16 words once, in an order of its own.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        // f and the old a are still needed for the new b, so a is overwritten last.
        const uint32_t t = d;
        d = c;
        c = b;
        b += rotl(a + f + kMd5Sines[i] + m[g], kMd5Shifts[i / 16][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(m, 0, sizeof m);
}

void Plat_md5Begin(Plat_Md5 *c)
{
    static const uint32_t init[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    // The buffer needs no setup: a bit count of 0 means that nothing in it counts.
    std::memcpy(c->state, init, sizeof init);
    c->bits = 0;
}

void Plat_md5Add(Plat_Md5 *c, const void *data, size_t n)
{
    absorb(c->state, &c->bits, c->buffer, static_cast<const uint8_t *>(data), n, Plat_md5Transform);
}

void Plat_md5End(Plat_Md5 *c, uint8_t digest[16])
{
    pad(c->state, &c->bits, c->buffer, false, Plat_md5Transform);
    // Byte 5 of the digest, for example, is state[1] shifted right by 8.
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(c->state[i / 4] >> (8 * (i % 4)));
    // The state is now zero and not the starting values, so the context needs Plat_md5Begin before
    // it is used again.
    std::memset(c, 0, sizeof *c);
}

void Plat_md5(const void *data, size_t n, uint8_t digest[16])
{
    Plat_Md5 c;
    Plat_md5Begin(&c);
    Plat_md5Add(&c, data, n);
    Plat_md5End(&c, digest);
}

void Plat_sha1Transform(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    // Each word is made from earlier ones, up to 16 back, so the block's own words must be in
    // place first.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Needs the old values of all five variables, so it is worked out before they move along.
        const uint32_t next = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    // Adding to the old state, not replacing it, is what ties each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    std::memset(w, 0, sizeof w);
}

void Plat_sha1Begin(Plat_Sha1 *c)
{
    static const uint32_t init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::memcpy(c->state, init, sizeof init);
    c->bits = 0;
}

void Plat_sha1Add(Plat_Sha1 *c, const void *data, size_t n)
{
    absorb(c->state, &c->bits, c->buffer, static_cast<const uint8_t *>(data), n, Plat_sha1Transform);
}

void Plat_sha1End(Plat_Sha1 *c, uint8_t digest[20])
{
    pad(c->state, &c->bits, c->buffer, true, Plat_sha1Transform);
    // The highest byte of each word comes first: byte 5 is state[1] shifted right by 16.
    for (int i = 0; i < 20; ++i)
        digest[i] = uint8_t(c->state[i / 4] >> (24 - 8 * (i % 4)));
    std::memset(c, 0, sizeof *c);
}

void Plat_sha1(const void *data, size_t n, uint8_t digest[20])
{
    Plat_Sha1 c;
    Plat_sha1Begin(&c);
    Plat_sha1Add(&c, data, n);
    Plat_sha1End(&c, digest);
}
