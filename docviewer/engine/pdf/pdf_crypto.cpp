// MD5 and RC4 for the security handler: small, table-free forms of the published algorithms.
#include "pdf_crypto.h"

#include <cstring>

namespace {

const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const uint8_t kShifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        const int round = i / 16;
        if (round == 0) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (round == 1) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (round == 2) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSines[i] + m[g], kShifts[round * 4 + (i & 3)]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void Md5_init(Md5Context *ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->count = 0;
}

void Md5_update(Md5Context *ctx, const void *data, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t used = size_t(ctx->count & 63);
    ctx->count += length;
    if (used) {
        const size_t take = length < 64 - used ? length : 64 - used;
        memcpy(ctx->block + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64)
            return;
        transform(ctx->state, ctx->block);
    }
    for (; length >= 64; p += 64, length -= 64)
        transform(ctx->state, p);
    memcpy(ctx->block, p, length);
}

void Md5_final(Md5Context *ctx, uint8_t digest[16])
{
    const uint64_t bits = ctx->count * 8;
    static const uint8_t pad[64] = {0x80};
    const size_t used = size_t(ctx->count & 63);
    Md5_update(ctx, pad, used < 56 ? 56 - used : 120 - used);
    uint8_t len[8];
    for (int i = 0; i < 8; i++)
        len[i] = uint8_t(bits >> (8 * i));
    Md5_update(ctx, len, 8);
    for (int i = 0; i < 16; i++)
        digest[i] = uint8_t(ctx->state[i / 4] >> (8 * (i % 4)));
    memset(ctx, 0, sizeof *ctx);
}

void Md5_digest(const void *data, size_t length, uint8_t digest[16])
{
    Md5Context c;
    Md5_init(&c);
    Md5_update(&c, data, length);
    Md5_final(&c, digest);
}

void Rc4_init(const uint8_t *key, size_t keyLength, Rc4State *state)
{
    for (int i = 0; i < 256; i++)
        state->s[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; i++) {
        j = uint8_t(j + state->s[i] + (keyLength ? key[size_t(i) % keyLength] : 0));
        const uint8_t t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
    }
    state->i = state->j = 0;
}

void Rc4_crypt(uint8_t *data, size_t length, Rc4State *state)
{
    uint8_t i = state->i, j = state->j;
    for (size_t n = 0; n < length; n++) {
        i = uint8_t(i + 1);
        j = uint8_t(j + state->s[i]);
        const uint8_t t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
        data[n] ^= state->s[uint8_t(state->s[i] + state->s[j])];
    }
    state->i = i;
    state->j = j;
}
