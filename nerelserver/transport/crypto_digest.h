#pragma once
/* The MD5 routines the WSP layer uses (RFC 1321), over the system's crypto library. Every
 * crypto_md5_init is ended by crypto_md5_final, which releases what init took. */
#include <stdint.h>

typedef struct {
    void *md; /* the running digest */
} crypto_md5_ctx;

typedef struct {
    uint16_t length;
    const uint8_t *data;
} crypto_block;

int crypto_md5_init(crypto_md5_ctx *ctx);
int crypto_md5_update(crypto_md5_ctx *ctx, const crypto_block *block);
int crypto_md5_final(crypto_md5_ctx *ctx, uint8_t out[16]);
