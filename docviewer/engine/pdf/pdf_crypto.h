#pragma once
// MD5 (RFC 1321, the platform's) and RC4, as the standard security handler of PDF files uses them.
#include <cstddef>
#include <cstdint>

#include "digest.h"

typedef Plat_Md5 Md5Context;

void Md5_init(Md5Context *ctx);
void Md5_update(Md5Context *ctx, const void *data, size_t length);
// Writes the digest and clears the context.
void Md5_final(Md5Context *ctx, uint8_t digest[16]);
void Md5_digest(const void *data, size_t length, uint8_t digest[16]);

typedef struct Rc4State {
    uint8_t s[256];
    uint8_t i, j;
} Rc4State;

void Rc4_init(const uint8_t *key, size_t keyLength, Rc4State *state);
void Rc4_crypt(uint8_t *data, size_t length, Rc4State *state);
