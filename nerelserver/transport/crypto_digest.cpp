/* MD5 (RFC 1321) and SHA-1 (FIPS 180-1) over the platform's digests, and the 5-byte XOR fold,
 * with the stack's incremental interfaces. */
#include "crypto_digest.h"
#include "crypto_primitives.h"

#include <string.h>

namespace {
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

void md5_transform(uint32_t state[4], const uint8_t block[64]) { Plat_md5Transform(state, block); }

int md5_init(md5_ctx *ctx)
{
    if (!ctx)
        return 0;
    Plat_md5Begin(ctx);
    return 1;
}

int md5_update(md5_ctx *ctx, const crypto_block *piece)
{
    if (!ctx || !validPiece(piece))
        return 0;
    Plat_md5Add(ctx, piece->data, piece->length);
    return 1;
}

int md5_final(md5_ctx *ctx, uint8_t out[16])
{
    if (!ctx || !out)
        return 0;
    Plat_md5End(ctx, out);
    return 1;
}

void sha1_transform(uint32_t state[5], const uint8_t block[64]) { Plat_sha1Transform(state, block); }

int sha1_init(sha1_ctx *ctx)
{
    if (!ctx)
        return 0;
    Plat_sha1Begin(ctx);
    return 1;
}

int sha1_update(sha1_ctx *ctx, const crypto_block *piece)
{
    if (!ctx || !validPiece(piece))
        return 0;
    Plat_sha1Add(ctx, piece->data, piece->length);
    return 1;
}

int sha1_final(sha1_ctx *ctx, uint8_t out[20])
{
    if (!ctx || !out)
        return 0;
    Plat_sha1End(ctx, out);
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
