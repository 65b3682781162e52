#pragma once
/* RC5-32 through libtomcrypt, the tests' reference for the stack's own RC5. Kept apart because
 * libtomcrypt's header declares digest routines under the same names as the stack's. */
#include <stddef.h>
#include <stdint.h>

bool tomcrypt_rc5_ecb(const uint8_t key[16], int rounds, const uint8_t in[8], uint8_t out[8], bool encrypt);
/* CBC encryption in place over whole blocks, the key scheduled once. */
bool tomcrypt_rc5_cbc_encrypt(const uint8_t key[16], int rounds, const uint8_t iv[8], uint8_t *data, size_t len);
