/* DES (FIPS 46), triple DES in EDE form and RC5-32 (RFC 2040), each in CBC mode over the record
 * layer's cipher contexts. Bits in the DES tables are numbered from 1 at the most significant end,
 * as the standard prints them. */
#include "crypto_primitives.h"

#include <string.h>

namespace {

const uint8_t kInitialPerm[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

const uint8_t kPPerm[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

const uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

const uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4, 15, 13, 8, 11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7, 2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8, 0,  13, 3, 4,  14, 7,  5,  11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3, 8,  9, 14, 15, 5,  2,  8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7, 4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1, 15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5, 6,  11}};

/* Bit table[i] of an inBits-wide value becomes bit i + 1 of the result. */
uint64_t permute(uint64_t in, int inBits, const uint8_t *table, int outBits)
{
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    return out;
}

/* Each S-box followed by the P permutation, one table per box, so a round is eight look-ups. */
struct SpTables {
    uint32_t sp[8][64];
    uint8_t finalPerm[64];
    SpTables()
    {
        for (int box = 0; box < 8; ++box)
            for (int six = 0; six < 64; ++six)
                sp[box][six] = des_p_perm((uint32_t)des_sbox(box, (uint8_t)six) << (28 - 4 * box));
        for (int i = 0; i < 64; ++i)
            finalPerm[kInitialPerm[i] - 1] = (uint8_t)(i + 1);
    }
};

const SpTables &tables()
{
    static const SpTables t;
    return t;
}

uint32_t feistel(uint32_t r, uint64_t k, const SpTables &t)
{
    /* The expansion as a 34-bit window: bit 32, bits 1-32, bit 1; box i reads six of it. */
    uint64_t x = ((uint64_t)(r & 1) << 33) | ((uint64_t)r << 1) | (r >> 31);
    uint32_t f = 0;
    for (int i = 0; i < 8; ++i)
        f ^= t.sp[i][((x >> (28 - 4 * i)) ^ (k >> (42 - 6 * i))) & 0x3F];
    return f;
}

uint64_t load64(const uint8_t *b)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}

void store64(uint8_t *b, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        b[i] = (uint8_t)v;
        v >>= 8;
    }
}

void desBlock(const des_schedule *ks, uint8_t block[8], bool decrypt)
{
    const SpTables &t = tables();
    uint64_t v = des_initial_perm(load64(block));
    uint32_t l = (uint32_t)(v >> 32), r = (uint32_t)v;
    for (int i = 0; i < 16; ++i) {
        uint32_t next = l ^ feistel(r, ks->k[decrypt ? 15 - i : i], t);
        l = r;
        r = next;
    }
    store64(block, des_final_perm(((uint64_t)r << 32) | l));
}

void xor8(uint8_t *a, const uint8_t *b)
{
    for (int i = 0; i < 8; ++i)
        a[i] ^= b[i];
}

/* CBC over whole blocks with one block transform per direction. */
template <typename Encrypt, typename Decrypt>
int cbc(uint8_t *data, size_t length, uint8_t iv[8], uint8_t direction, Encrypt enc, Decrypt dec)
{
    if ((!data && length) || length % 8)
        return CRYPTO_CIPHER_ELENGTH;
    if (direction > 1)
        return CRYPTO_CIPHER_EDIRECTION;
    for (size_t off = 0; off < length; off += 8) {
        uint8_t *b = data + off;
        if (direction == 1) {
            xor8(b, iv);
            enc(b);
            memcpy(iv, b, 8);
        } else {
            uint8_t cipher[8];
            memcpy(cipher, b, 8);
            dec(b);
            xor8(b, iv);
            memcpy(iv, cipher, 8);
        }
    }
    return CRYPTO_CIPHER_OK;
}

inline uint32_t rotl(uint32_t v, uint32_t n)
{
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

inline uint32_t rotr(uint32_t v, uint32_t n)
{
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

inline uint32_t loadLe(const uint8_t *b) { return b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

inline void storeLe(uint8_t *b, uint32_t v)
{
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
    b[2] = (uint8_t)(v >> 16);
    b[3] = (uint8_t)(v >> 24);
}
} // namespace

uint8_t des_sbox(int box, uint8_t six)
{
    int row = ((six & 0x20) >> 4) | (six & 1), col = (six >> 1) & 0xF;
    return kSbox[box & 7][row * 16 + col];
}

uint32_t des_p_perm(uint32_t value) { return (uint32_t)permute(value, 32, kPPerm, 32); }

uint64_t des_initial_perm(uint64_t block) { return permute(block, 64, kInitialPerm, 64); }

uint64_t des_final_perm(uint64_t block) { return permute(block, 64, tables().finalPerm, 64); }

uint64_t des_make_subkey(uint32_t c, uint32_t d)
{
    return permute(((uint64_t)(c & 0xFFFFFFF) << 28) | (d & 0xFFFFFFF), 56, kPc2, 48);
}

void des_key_schedule(const uint8_t key[8], des_schedule *ks)
{
    uint64_t cd = permute(load64(key), 64, kPc1, 56); /* drops the parity bits */
    uint32_t c = (uint32_t)(cd >> 28) & 0xFFFFFFF, d = (uint32_t)cd & 0xFFFFFFF;
    for (int i = 0; i < 16; ++i) {
        c = ((c << kShifts[i]) | (c >> (28 - kShifts[i]))) & 0xFFFFFFF;
        d = ((d << kShifts[i]) | (d >> (28 - kShifts[i]))) & 0xFFFFFFF;
        ks->k[i] = des_make_subkey(c, d);
    }
}

void des_encrypt_block(const des_schedule *ks, uint8_t block[8]) { desBlock(ks, block, false); }

void des_decrypt_block(const des_schedule *ks, uint8_t block[8]) { desBlock(ks, block, true); }

int des_cbc(uint8_t *data, size_t length, des_cbc_ctx *ctx)
{
    if (!ctx)
        return CRYPTO_CIPHER_EDIRECTION;
    des_schedule ks;
    des_key_schedule(ctx->key, &ks);
    int rc = cbc(
        data, length, ctx->iv, ctx->direction, [&](uint8_t *b) { des_encrypt_block(&ks, b); },
        [&](uint8_t *b) { des_decrypt_block(&ks, b); });
    memset(&ks, 0, sizeof ks);
    return rc;
}

int des3_cbc(uint8_t *data, size_t length, des3_cbc_ctx *ctx)
{
    if (!ctx)
        return CRYPTO_CIPHER_EDIRECTION;
    des_schedule ks[3];
    for (int i = 0; i < 3; ++i)
        des_key_schedule(ctx->key + 8 * i, &ks[i]);
    int rc = cbc(
        data, length, ctx->iv, ctx->direction,
        [&](uint8_t *b) {
            des_encrypt_block(&ks[0], b);
            des_decrypt_block(&ks[1], b);
            des_encrypt_block(&ks[2], b);
        },
        [&](uint8_t *b) {
            des_decrypt_block(&ks[2], b);
            des_encrypt_block(&ks[1], b);
            des_decrypt_block(&ks[0], b);
        });
    memset(ks, 0, sizeof ks);
    return rc;
}

void rc5_key_schedule(const uint8_t key[16], int rounds, uint32_t *S)
{
    const uint32_t P32 = 0xB7E15163u, Q32 = 0x9E3779B9u;
    uint32_t L[4];
    for (int i = 0; i < 4; ++i)
        L[i] = loadLe(key + 4 * i);
    const int t = 2 * rounds + 2;
    S[0] = P32;
    for (int i = 1; i < t; ++i)
        S[i] = S[i - 1] + Q32;
    uint32_t A = 0, B = 0;
    for (int k = 0, i = 0, j = 0; k < 3 * t; ++k, i = (i + 1) % t, j = (j + 1) % 4) {
        A = S[i] = rotl(S[i] + A + B, 3);
        B = L[j] = rotl(L[j] + A + B, A + B);
    }
    memset(L, 0, sizeof L);
}

void rc5_encrypt_block(const uint32_t *S, int rounds, uint8_t block[8])
{
    uint32_t A = loadLe(block) + S[0], B = loadLe(block + 4) + S[1];
    for (int i = 1; i <= rounds; ++i) {
        A = rotl(A ^ B, B) + S[2 * i];
        B = rotl(B ^ A, A) + S[2 * i + 1];
    }
    storeLe(block, A);
    storeLe(block + 4, B);
}

void rc5_decrypt_block(const uint32_t *S, int rounds, uint8_t block[8])
{
    uint32_t A = loadLe(block), B = loadLe(block + 4);
    for (int i = rounds; i >= 1; --i) {
        B = rotr(B - S[2 * i + 1], A) ^ A;
        A = rotr(A - S[2 * i], B) ^ B;
    }
    storeLe(block, A - S[0]);
    storeLe(block + 4, B - S[1]);
}

int rc5_cbc(uint8_t *data, size_t length, rc5_cbc_ctx *ctx, int exportable)
{
    if (!ctx)
        return CRYPTO_CIPHER_EDIRECTION;
    const int rounds = exportable ? 12 : 16;
    uint32_t S[2 * RC5_MAX_ROUNDS + 2];
    rc5_key_schedule(ctx->key, rounds, S);
    int rc = cbc(
        data, length, ctx->iv, ctx->direction, [&](uint8_t *b) { rc5_encrypt_block(S, rounds, b); },
        [&](uint8_t *b) { rc5_decrypt_block(S, rounds, b); });
    memset(S, 0, sizeof S);
    return rc;
}
