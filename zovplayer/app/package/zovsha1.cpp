/* SHA-1 (FIPS 180-1), for the payload "reference" digest. */
#include "zovpackage.h"
#include "zovport.h"

#include <string.h>

static uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

static void sha1Block(uint32_t h[5], const uint8_t *p)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

uint8_t *ZovSha1(const uint8_t *bytes, int length, uint8_t *digest)
{
    if (!digest && !(digest = (uint8_t *)ZovPortMalloc(20)))
        return nullptr;
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const uint64_t n = length > 0 && bytes ? (uint64_t)length : 0;
    uint64_t done = 0;
    for (; done + 64 <= n; done += 64)
        sha1Block(h, bytes + done);
    uint8_t tail[128];
    memset(tail, 0, sizeof tail);
    const size_t rest = (size_t)(n - done);
    if (rest)
        memcpy(tail, bytes + done, rest);
    tail[rest] = 0x80;
    const size_t total = rest + 1 + 8 <= 64 ? 64 : 128;
    const uint64_t bits = n * 8;
    for (int i = 0; i < 8; ++i)
        tail[total - 1 - i] = (uint8_t)(bits >> (8 * i));
    sha1Block(h, tail);
    if (total == 128)
        sha1Block(h, tail + 64);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = (uint8_t)(h[i] >> (24 - 8 * j));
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
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    hex[40] = 0;
    *text = hex;
    return 1;
}
