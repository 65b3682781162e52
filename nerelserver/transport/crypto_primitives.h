#pragma once
/* The WTLS client's own small cryptographic library: RSA public-key operations on big numbers of
 * 16-bit words, DES, triple DES and RC5 in CBC mode, MD5, SHA-1, the 5-byte XOR fold of the
 * SHA_XOR_40 MAC, and random bytes from the system's strong source. Every routine works on
 * caller-owned contexts and keeps no state of its own, so it may run on any thread. */
#include "crypto_digest.h" /* crypto_block (a 16-bit length and a pointer to bytes), md5_ctx */

#include <stddef.h>
#include <stdint.h>

enum {
    CRYPTO_BN_MAX_WORDS = 64,   /* the largest modulus: 1024 bits */
    CRYPTO_OK = 0,
    CRYPTO_ENOMEM = -1,
    CRYPTO_ELONGER = -1,        /* an input longer than the modulus */
    CRYPTO_ESIZE = -2,          /* an output too short, data too long, a bad block */
    CRYPTO_EMODULUS = -3,       /* a zero, even or too large modulus */
    CRYPTO_CIPHER_OK = 1,       /* what the block ciphers answer */
    CRYPTO_CIPHER_ELENGTH = -1, /* data not a multiple of 8 bytes */
    CRYPTO_CIPHER_EDIRECTION = -3,
    RC5_MAX_ROUNDS = 16,
};

/* ---- big numbers: 16-bit words, most significant first; leading zero words allowed ---- */

/* Bytes to words big-endian: (count + 1) / 2 words, an odd count puts the first byte alone in the
 * first word. Answers the word count. */
size_t bn_from_bytes(uint16_t *words, const uint8_t *bytes, size_t byteCount);
/* The low byteCount bytes of (byteCount + 1) / 2 words, big-endian. */
void bn_to_bytes(uint8_t *bytes, const uint16_t *words, size_t byteCount);
/* out = a + b, or the larger minus the smaller; out is filled to outLen words. -2 when the result
 * does not fit. */
int bn_add(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen, uint16_t *out, size_t outLen);
int bn_sub(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen, uint16_t *out, size_t outLen);
int bn_mul_word(const uint16_t *a, size_t aLen, uint16_t w, uint16_t *out, size_t outLen);
/* 1 when a > b (a >= b), else 0. */
int bn_greater(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen);
int bn_not_less(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen);
/* out = a mod m, filled to outLen words: -3 for a zero modulus, -2 when out is shorter than m's
 * significant words, -1 without memory. */
int bn_mod(const uint16_t *a, size_t aLen, const uint16_t *m, size_t mLen, uint16_t *out, size_t outLen);
/* -m0^-1 mod 2^16 for an odd word; 0xFFFC for an even one (no inverse exists). */
uint16_t bn_mont_inverse(uint16_t m0);
/* out = a * b * R^-1 mod m, R = 2^(16 * len); every array len words; out may be a or b. */
int bn_mont_mul(const uint16_t *a, const uint16_t *b, uint16_t *out, const uint16_t *m, size_t len, uint16_t k);
/* out = base^exponent mod m; base, m and out len words (base below m), len at most 64. */
int bn_mod_exp(const uint16_t *base, const uint8_t *exponent, size_t expLen, const uint16_t *m, size_t len,
               uint16_t *out);

/* ---- RSA with PKCS #1 v1.5 blocks; a modulus's length is its byte count less leading zeros ---- */

/* out gets exactly the modulus length in bytes. Block type 0 or 2: random padding; 1: 0xFF. */
int rsa_public_encrypt(const crypto_block *data, const crypto_block *modulus, const crypto_block *exponent,
                       uint8_t *out, int blockType);
/* Raises the signature, checks the block and copies its last outLen bytes to out: -2 on a bad
 * block, -1 when the signature is longer than the modulus. */
int rsa_public_decrypt(const crypto_block *signature, const crypto_block *modulus, const crypto_block *exponent,
                       uint8_t *out, size_t outLen, int blockType);
/* base^exponent mod modulus without formatting, written without leading zero bytes (*outLen set;
 * out holds the modulus length). -1 when the base is longer than the modulus. */
int rsa_public_raw(const crypto_block *base, const crypto_block *modulus, const crypto_block *exponent,
                   uint8_t *out, size_t *outLen);
/* Writes 0x00, type, padding, 0x00 in front of the dataLen bytes the caller put at the block's end. */
int pkcs1_pad(uint8_t *block, size_t blockLen, size_t dataLen, int blockType);
/* 0 when the block is 0x00, type, at least eight padding bytes of the type's kind, 0x00, data. */
int pkcs1_check(const uint8_t *block, size_t blockLen, int blockType, size_t dataLen);
/* 0, or -1 when the system's source fails. */
int random_bytes(uint8_t *buffer, size_t length);
int random_nonzero_bytes(uint8_t *buffer, size_t length);

/* ---- block ciphers in CBC mode: data in place, length a multiple of 8, result 1 ---- */

typedef struct {
    uint8_t iv[8];     /* updated block by block */
    uint8_t key[8];
    uint8_t direction; /* 1 encrypt, 0 decrypt */
} des_cbc_ctx;

typedef struct {
    uint8_t iv[8];
    uint8_t key[24]; /* K1, K2, K3 */
    uint8_t direction;
} des3_cbc_ctx;

typedef struct {
    uint8_t iv[8];
    uint8_t key[16];
    uint8_t direction;
} rc5_cbc_ctx;

typedef struct {
    uint64_t k[16]; /* 48-bit round keys */
} des_schedule;

int des_cbc(uint8_t *data, size_t length, des_cbc_ctx *ctx);
int des3_cbc(uint8_t *data, size_t length, des3_cbc_ctx *ctx);
/* RC5-32 with a 16-byte key: 12 rounds when exportable is non-zero, 16 otherwise. */
int rc5_cbc(uint8_t *data, size_t length, rc5_cbc_ctx *ctx, int exportable);

void des_key_schedule(const uint8_t key[8], des_schedule *ks);
/* One 48-bit round key from the 28-bit halves C and D (PC-2). */
uint64_t des_make_subkey(uint32_t c, uint32_t d);
void des_encrypt_block(const des_schedule *ks, uint8_t block[8]);
void des_decrypt_block(const des_schedule *ks, uint8_t block[8]);
uint64_t des_initial_perm(uint64_t block);
uint64_t des_final_perm(uint64_t block);
uint32_t des_p_perm(uint32_t value);
/* S-box box (0-7) of a 6-bit input. */
uint8_t des_sbox(int box, uint8_t six);

/* S has 2 * rounds + 2 words. */
void rc5_key_schedule(const uint8_t key[16], int rounds, uint32_t *S);
void rc5_encrypt_block(const uint32_t *S, int rounds, uint8_t block[8]);
void rc5_decrypt_block(const uint32_t *S, int rounds, uint8_t block[8]);

/* ---- digests: init, any number of updates, final (result 1, 0 for bad arguments) ---- */

typedef Plat_Sha1 sha1_ctx;

int md5_init(md5_ctx *ctx);
int md5_update(md5_ctx *ctx, const crypto_block *piece);
int md5_final(md5_ctx *ctx, uint8_t out[16]);
void md5_transform(uint32_t state[4], const uint8_t block[64]);
/* Words to bytes and back, little-endian; len in bytes. */
void md5_encode(uint8_t *out, const uint32_t *in, size_t len);
void md5_decode(uint32_t *out, const uint8_t *in, size_t len);

int sha1_init(sha1_ctx *ctx);
int sha1_update(sha1_ctx *ctx, const crypto_block *piece);
/* Also clears the context. */
int sha1_final(sha1_ctx *ctx, uint8_t out[20]);
void sha1_transform(uint32_t state[5], const uint8_t block[64]);

/* The SHA_XOR_40 MAC: the input cut into 5-byte blocks across pieces, the last padded with zero
 * bytes, the blocks XORed together. */
typedef struct {
    uint8_t acc[5];
    uint8_t pending[4];
    uint8_t count; /* pending bytes */
} xor40_ctx;

int xor40_init(xor40_ctx *ctx);
int xor40_update(xor40_ctx *ctx, const crypto_block *piece);
int xor40_final(xor40_ctx *ctx, uint8_t out[5]);
void xor40_block(uint8_t acc[5], const uint8_t block[5]);
