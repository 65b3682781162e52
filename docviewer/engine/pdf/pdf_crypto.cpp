// MD5 and RC4 for the security handler: the platform's MD5, and a small form of RC4.
#include "pdf_crypto.h"

#include <cstring>

// MD5 calls pass straight to the platform, while RC4 keeps its state in the caller's struct, which
// Rc4_init must fill before Rc4_crypt.
void Md5_init(Md5Context *ctx) { Plat_md5Begin(ctx); }

void Md5_update(Md5Context *ctx, const void *data, size_t length) { Plat_md5Add(ctx, data, length); }

void Md5_final(Md5Context *ctx, uint8_t digest[16]) { Plat_md5End(ctx, digest); }

void Md5_digest(const void *data, size_t length, uint8_t digest[16]) { Plat_md5(data, length, digest); }

void Rc4_init(const uint8_t *key, size_t keyLength, Rc4State *state)
{
    for (int i = 0; i < 256; i++)
        state->s[i] = uint8_t(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; i++) {
        // A short key repeats: with 5 bytes, step 7 adds key[2]. The length test keeps an empty
        // key from dividing by zero.
        j = uint8_t(j + state->s[i] + (keyLength ? key[size_t(i) % keyLength] : 0));
        const uint8_t t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
    }
    state->i = state->j = 0;
}

void Rc4_crypt(uint8_t *data, size_t length, Rc4State *state)
{
    uint8_t i = state->i, j = state->j;
    for (size_t n = 0; n < length; n++) {
        i = uint8_t(i + 1);
        j = uint8_t(j + state->s[i]);
        const uint8_t t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
        // XOR undoes itself, so the same routine encrypts and decrypts, given an equal starting
        // state.
        data[n] ^= state->s[uint8_t(state->s[i] + state->s[j])];
    }
    // Saved so that the next call continues the keystream, letting data arrive in pieces.
    state->i = i;
    state->j = j;
}
