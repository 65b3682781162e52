/* MD5 (RFC 1321), SHA-1 (FIPS 180-1) and the 5-byte XOR fold, with incremental interfaces. */
#include "crypto_digest.h"
#include "crypto_primitives.h"

#include <math.h>
#include <string.h>

namespace {

inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

/* The additive constants: the integer part of 2^32 |sin(i + 1)|. */
struct Md5Constants {
    uint32_t t[64];
    Md5Constants()
    {
        for (int i = 0; i < 64; ++i)
            t[i] = (uint32_t)(fabs(sin(i + 1.0)) * 4294967296.0);
    }
};

const uint32_t *md5Constants()
{
    static const Md5Constants c;
    return c.t;
}

/* Shared by both digests: whole blocks go to the transform, the rest waits in the buffer. */
template <typename State>
void absorb(State state, uint64_t *bits, uint8_t *buffer, const uint8_t *data, size_t len,
            void (*transform)(State, const uint8_t *))
{
    size_t have = (size_t)(*bits / 8 % 64);
    *bits += (uint64_t)len * 8;
    if (have) {
        size_t take = len < 64 - have ? len : 64 - have;
        memcpy(buffer + have, data, take);
        data += take;
        len -= take;
        if (have + take < 64)
            return;
        transform(state, buffer);
    }
    for (; len >= 64; data += 64, len -= 64)
        transform(state, data);
    memcpy(buffer, data, len);
}

/* 0x80, zeros, then the 8-byte bit count in the given order. */
template <typename State>
void pad(State state, uint64_t *bits, uint8_t *buffer, bool bigEndian, void (*transform)(State, const uint8_t *))
{
    uint8_t count[8];
    for (int i = 0; i < 8; ++i)
        count[bigEndian ? 7 - i : i] = (uint8_t)(*bits >> (8 * i));
    static const uint8_t padding[64] = {0x80};
    size_t have = (size_t)(*bits / 8 % 64);
    uint64_t keep = *bits;
    absorb(state, bits, buffer, padding, have < 56 ? 56 - have : 120 - have, transform);
    absorb(state, bits, buffer, count, 8, transform);
    *bits = keep;
}

bool validPiece(const crypto_block *p) { return p && (p->data || p->length == 0); }
} // namespace

void md5_encode(uint8_t *out, const uint32_t *in, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        out[i] = (uint8_t)(in[i / 4] >> (8 * (i % 4)));
}

void md5_decode(uint32_t *out, const uint8_t *in, size_t len)
{
    for (size_t i = 0; i < len / 4; ++i)
        out[i] = in[4 * i] | (uint32_t)in[4 * i + 1] << 8 | (uint32_t)in[4 * i + 2] << 16 |
                 (uint32_t)in[4 * i + 3] << 24;
}

void md5_transform(uint32_t state[4], const uint8_t block[64])
{
    static const int shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    const uint32_t *t = md5Constants();
    uint32_t m[16];
    md5_decode(m, block, 64);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        f += a + t[i] + m[g];
        a = d;
        d = c;
        c = b;
        b += rotl(f, shift[i / 16][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(m, 0, sizeof m);
}

int md5_init(md5_ctx *ctx)
{
    if (!ctx)
        return 0;
    static const uint32_t init[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    memcpy(ctx->state, init, sizeof init);
    ctx->bits = 0;
    return 1;
}

int md5_update(md5_ctx *ctx, const crypto_block *piece)
{
    if (!ctx || !validPiece(piece))
        return 0;
    absorb(ctx->state, &ctx->bits, ctx->buffer, piece->data, piece->length, md5_transform);
    return 1;
}

int md5_final(md5_ctx *ctx, uint8_t out[16])
{
    if (!ctx || !out)
        return 0;
    pad(ctx->state, &ctx->bits, ctx->buffer, false, md5_transform);
    md5_encode(out, ctx->state, 16);
    memset(ctx, 0, sizeof *ctx);
    return 1;
}

void sha1_transform(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)block[4 * i] << 24 | (uint32_t)block[4 * i + 1] << 16 | (uint32_t)block[4 * i + 2] << 8 |
               block[4 * i + 3];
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
        uint32_t next = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    memset(w, 0, sizeof w);
}

int sha1_init(sha1_ctx *ctx)
{
    if (!ctx)
        return 0;
    static const uint32_t init[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    memcpy(ctx->state, init, sizeof init);
    ctx->bits = 0;
    return 1;
}

int sha1_update(sha1_ctx *ctx, const crypto_block *piece)
{
    if (!ctx || !validPiece(piece))
        return 0;
    absorb(ctx->state, &ctx->bits, ctx->buffer, piece->data, piece->length, sha1_transform);
    return 1;
}

int sha1_final(sha1_ctx *ctx, uint8_t out[20])
{
    if (!ctx || !out)
        return 0;
    pad(ctx->state, &ctx->bits, ctx->buffer, true, sha1_transform);
    for (int i = 0; i < 20; ++i)
        out[i] = (uint8_t)(ctx->state[i / 4] >> (24 - 8 * (i % 4)));
    memset(ctx, 0, sizeof *ctx);
    return 1;
}

void xor40_block(uint8_t acc[5], const uint8_t block[5])
{
    for (int i = 0; i < 5; ++i)
        acc[i] ^= block[i];
}

int xor40_init(xor40_ctx *ctx)
{
    if (!ctx)
        return 0;
    memset(ctx, 0, sizeof *ctx);
    return 1;
}

int xor40_update(xor40_ctx *ctx, const crypto_block *piece)
{
    if (!ctx || !validPiece(piece) || ctx->count > 4)
        return 0;
    const uint8_t *p = piece->data;
    size_t len = piece->length;
    while (len > 0) {
        if (ctx->count == 0 && len >= 5) {
            xor40_block(ctx->acc, p);
            p += 5;
            len -= 5;
        } else if (ctx->count == 4) {
            uint8_t block[5];
            memcpy(block, ctx->pending, 4);
            block[4] = *p++;
            --len;
            xor40_block(ctx->acc, block);
            ctx->count = 0;
        } else {
            ctx->pending[ctx->count++] = *p++;
            --len;
        }
    }
    return 1;
}

int xor40_final(xor40_ctx *ctx, uint8_t out[5])
{
    if (!ctx || !out || ctx->count > 4)
        return 0;
    uint8_t block[5] = {0};
    memcpy(block, ctx->pending, ctx->count);
    xor40_block(ctx->acc, block);
    memcpy(out, ctx->acc, 5);
    memset(ctx, 0, sizeof *ctx);
    return 1;
}

int crypto_md5_init(crypto_md5_ctx *ctx) { return md5_init(ctx); }

int crypto_md5_update(crypto_md5_ctx *ctx, const crypto_block *block) { return md5_update(ctx, block); }

int crypto_md5_final(crypto_md5_ctx *ctx, uint8_t out[16]) { return md5_final(ctx, out); }
