/* SHA-1 (FIPS 180-1, the platform's), for the payload "reference" digest. */
#include "digest.h"
#include "zovpackage.h"
#include "zovport.h"

// Computes SHA-1 digests as 20 raw bytes or as lower-case hex text. ZovSha1Hex runs ZovSha1 on a
// local buffer, and null bytes or a length below one hash as empty input.
uint8_t *ZovSha1(const uint8_t *bytes, int length, uint8_t *digest)
{
    if (!digest && !(digest = (uint8_t *)ZovPortMalloc(20)))
        return nullptr;
    Plat_sha1(bytes, length > 0 && bytes ? (size_t)length : 0, digest);
    return digest;
}

int ZovSha1Hex(const uint8_t *bytes, int length, char **text)
{
    if (!text)
        return 0;
    *text = nullptr;
    uint8_t digest[20];
    ZovSha1(bytes, length, digest);
    char *hex = (char *)ZovPortMalloc(41);
    if (!hex)
        return 0;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // The high nibble goes first, so 0xA5 becomes "a5".
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[40] = 0;
    *text = hex;
    return 1;
}
