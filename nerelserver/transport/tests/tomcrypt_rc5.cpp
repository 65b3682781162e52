/*
 * Wraps libtomcrypt's RC5 block calls as plain functions, adding the CBC chaining by hand.
 */
#include "tomcrypt_rc5.h"

#include <tomcrypt.h>

bool tomcrypt_rc5_ecb(const uint8_t key[16], int rounds, const uint8_t in[8], uint8_t out[8], bool encrypt)
{
    symmetric_key skey;
    if (rc5_setup(key, 16, rounds, &skey) != CRYPT_OK)
        return false;
    int rc = encrypt ? rc5_ecb_encrypt(in, out, &skey) : rc5_ecb_decrypt(in, out, &skey);
    return rc == CRYPT_OK;
}

bool tomcrypt_rc5_cbc_encrypt(const uint8_t key[16], int rounds, const uint8_t iv[8], uint8_t *data, size_t len)
{
    symmetric_key skey;
    // A partial block is refused before any data changes; length 0 succeeds.
    if (len % 8 || rc5_setup(key, 16, rounds, &skey) != CRYPT_OK)
        return false;
    const uint8_t *prev = iv;
    for (size_t off = 0; off < len; off += 8) {
        for (int i = 0; i < 8; ++i)
            data[off + i] ^= prev[i];
        if (rc5_ecb_encrypt(data + off, data + off, &skey) != CRYPT_OK)
            return false;
        // Points at the ciphertext just written in place: block 8..15 is XORed with encrypted
        // bytes 0..7.
        prev = data + off;
    }
    return true;
}
