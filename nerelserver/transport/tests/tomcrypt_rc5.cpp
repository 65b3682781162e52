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
