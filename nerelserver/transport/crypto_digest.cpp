/* MD5 for the WSP layer. */
#include "crypto_digest.h"

#include <openssl/evp.h>

#include <string.h>

int crypto_md5_init(crypto_md5_ctx *ctx)
{
    if (!ctx)
        return 0;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (!md || EVP_DigestInit_ex(md, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(md);
        ctx->md = nullptr;
        return 0;
    }
    ctx->md = md;
    return 1;
}

int crypto_md5_update(crypto_md5_ctx *ctx, const crypto_block *block)
{
    if (!ctx || !ctx->md || !block || (!block->data && block->length))
        return 0;
    return block->length == 0 ||
           EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx->md), block->data, block->length) == 1;
}

int crypto_md5_final(crypto_md5_ctx *ctx, uint8_t out[16])
{
    if (!ctx || !ctx->md || !out)
        return 0;
    unsigned int n = 0;
    int ok = EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx->md), out, &n) == 1 && n == 16;
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx->md));
    ctx->md = nullptr;
    if (!ok)
        memset(out, 0, 16);
    return ok;
}
