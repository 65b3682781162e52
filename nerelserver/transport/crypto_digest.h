#pragma once
/* The MD5 routines the WSP layer uses (RFC 1321), over the platform's digest. */
#include <stdint.h>

#include "digest.h"

typedef struct {
    uint16_t length;
    const uint8_t *data;
} crypto_block;

typedef Plat_Md5 md5_ctx;

typedef md5_ctx crypto_md5_ctx;

int crypto_md5_init(crypto_md5_ctx *ctx);
int crypto_md5_update(crypto_md5_ctx *ctx, const crypto_block *block);
int crypto_md5_final(crypto_md5_ctx *ctx, uint8_t out[16]);
