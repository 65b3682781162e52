#pragma once
// MD5 (RFC 1321) and SHA-1 (FIPS 180-1): the one copy of each for the suite (PDF encryption, the
// WAP stack's handshakes and MACs, the push e-mail removal check, animation package references).
// Begin, any number of adds, end; the end writes the digest and clears the context, since what it
// held may be a secret's.
#include <cstddef>
#include <cstdint>

typedef struct {
    uint32_t state[4];
    uint64_t bits;      /* bits hashed */
    uint8_t buffer[64]; /* the open block */
} Plat_Md5;

typedef struct {
    uint32_t state[5];
    uint64_t bits;
    uint8_t buffer[64];
} Plat_Sha1;

void Plat_md5Begin(Plat_Md5 *c);
void Plat_md5Add(Plat_Md5 *c, const void *data, size_t n);
void Plat_md5End(Plat_Md5 *c, uint8_t digest[16]);
void Plat_md5Transform(uint32_t state[4], const uint8_t block[64]);
void Plat_md5(const void *data, size_t n, uint8_t digest[16]);

void Plat_sha1Begin(Plat_Sha1 *c);
void Plat_sha1Add(Plat_Sha1 *c, const void *data, size_t n);
void Plat_sha1End(Plat_Sha1 *c, uint8_t digest[20]);
void Plat_sha1Transform(uint32_t state[5], const uint8_t block[64]);
void Plat_sha1(const void *data, size_t n, uint8_t digest[20]);
