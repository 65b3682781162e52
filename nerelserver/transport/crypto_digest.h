#pragma once
/* The MD5 routines the WSP layer uses (RFC 1321), over the stack's own digest code. */
#include <stdint.h>

typedef struct {
    uint16_t length;
    const uint8_t *data;
} crypto_block;

typedef struct {
    uint32_t state[4];
    uint64_t bits;
    uint8_t buffer[64];
} md5_ctx;

typedef md5_ctx crypto_md5_ctx;

int crypto_md5_init(crypto_md5_ctx *ctx);
int crypto_md5_update(crypto_md5_ctx *ctx, const crypto_block *block);
int crypto_md5_final(crypto_md5_ctx *ctx, uint8_t out[16]);
