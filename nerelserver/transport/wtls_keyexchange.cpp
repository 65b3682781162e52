/* WTLS key exchange, client side, over the stack's own RSA, big numbers and random bytes. */
#include "wtls_keyexchange.h"

#include "crypto_primitives.h"

#include <openssl/crypto.h>

#include <string.h>

namespace {
crypto_block piece(const uint8_t *p, size_t n) { return crypto_block{(uint16_t)n, p}; }

/* A number of len words, right-aligned, from bytes (no more than 2 len of them). */
void toWords(uint16_t *w, size_t len, const uint8_t *bytes, size_t n)
{
    uint8_t padded[2 * CRYPTO_BN_MAX_WORDS] = {0};
    memcpy(padded + 2 * len - n, bytes, n);
    bn_from_bytes(w, padded, 2 * len);
    OPENSSL_cleanse(padded, sizeof padded);
}

/* base^x mod p as pLen bytes. */
bool power(const uint16_t *base, const uint8_t *x, size_t xLen, const uint16_t *p, size_t words, size_t pLen,
           std::string *out)
{
    uint16_t r[CRYPTO_BN_MAX_WORDS];
    uint8_t bytes[2 * CRYPTO_BN_MAX_WORDS];
    bool ok = bn_mod_exp(base, x, xLen, p, words, r) == CRYPTO_OK;
    if (ok) {
        bn_to_bytes(bytes, r, 2 * words);
        out->assign(reinterpret_cast<const char *>(bytes) + 2 * words - pLen, pLen);
    }
    OPENSSL_cleanse(r, sizeof r);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return ok;
}
} // namespace

int wtls_make_preMasterSecret(uint8_t secret[20])
{
    if (!secret)
        return WTLS_KX_EUNSUPPORTED;
    secret[0] = 1;
    return random_bytes(secret + 1, 19) == 0 ? WTLS_KX_OK : WTLS_KX_EUNSUPPORTED;
}

int wtls_check_rsaKeySize(int suite, size_t len)
{
    switch (suite) {
    case WTLS_KX_RSA_ANON_512: case WTLS_KX_RSA_512: return len == 64;
    case WTLS_KX_RSA_ANON_768: case WTLS_KX_RSA_768: return len == 96;
    case WTLS_KX_RSA_ANON: case WTLS_KX_RSA: return len == 128;
    default: return 0;
    }
}

int wtls_check_dhPrimeSize(int suite, size_t len)
{
    switch (suite) {
    case WTLS_KX_DH_ANON: return len == 128;
    case WTLS_KX_DH_ANON_512: return len == 64;
    case WTLS_KX_DH_ANON_768: return len == 96;
    default: return 0;
    }
}

int wtls_rsa_keyExchange(int suite, const uint8_t *e, size_t eLen, const uint8_t *n, size_t nLen,
                         std::string *body, std::string *preMaster)
{
    if (!body || !preMaster || suite < WTLS_KX_RSA_ANON || suite > WTLS_KX_RSA_768)
        return WTLS_KX_EUNSUPPORTED;
    /* A key of the wrong size for the suite, or no key at all, is refused. */
    if (!e || !n || eLen == 0 || eLen > 0xFFFF || !wtls_check_rsaKeySize(suite, nLen) || (n[0] & 0x80) == 0)
        return WTLS_KX_EBAD;
    uint8_t secret[20];
    if (wtls_make_preMasterSecret(secret) != WTLS_KX_OK)
        return WTLS_KX_EUNSUPPORTED;
    int result = WTLS_KX_EBAD;
    std::string out(nLen, '\0');
    crypto_block data = piece(secret, sizeof secret), mod = piece(n, nLen), exp = piece(e, eLen);
    if (rsa_public_encrypt(&data, &mod, &exp, reinterpret_cast<uint8_t *>(&out[0]), 2) == CRYPTO_OK) {
        body->clear();
        body->push_back((char)(nLen >> 8));
        body->push_back((char)nLen);
        *body += out;
        preMaster->assign(reinterpret_cast<const char *>(secret), sizeof secret);
        preMaster->push_back((char)(eLen >> 8));
        preMaster->push_back((char)eLen);
        preMaster->append(reinterpret_cast<const char *>(e), eLen);
        preMaster->push_back((char)(nLen >> 8));
        preMaster->push_back((char)nLen);
        preMaster->append(reinterpret_cast<const char *>(n), nLen);
        result = WTLS_KX_OK;
    }
    OPENSSL_cleanse(secret, sizeof secret);
    return result;
}

int wtls_dh_keyExchange(const uint8_t *p, size_t pLen, const uint8_t *g, size_t gLen, const uint8_t *y,
                        size_t yLen, std::string *publicValue, std::string *shared)
{
    if (!publicValue || !shared || !p || !g || !y || pLen < 8 || pLen > 2 * CRYPTO_BN_MAX_WORDS || gLen > pLen ||
        yLen > pLen || !(p[pLen - 1] & 1))
        return WTLS_KX_EBAD;
    size_t words = (pLen + 1) / 2;
    uint16_t bp[CRYPTO_BN_MAX_WORDS], bg[CRYPTO_BN_MAX_WORDS], by[CRYPTO_BN_MAX_WORDS], one[1] = {1};
    uint16_t pm1[CRYPTO_BN_MAX_WORDS], pm2[CRYPTO_BN_MAX_WORDS], xw[CRYPTO_BN_MAX_WORDS];
    toWords(bp, words, p, pLen);
    toWords(bg, words, g, gLen);
    toWords(by, words, y, yLen);
    if (bn_sub(bp, words, one, 1, pm1, words) != CRYPTO_OK || bn_sub(pm1, words, one, 1, pm2, words) != CRYPTO_OK)
        return WTLS_KX_EBAD;
    /* A generator of 0, 1 or p-1 and a public value of 0, 1, p-1 or beyond would force the shared
     * value into a tiny set that anyone can guess: refused. */
    if (!bn_greater(bg, words, one, 1) || bn_greater(bg, words, pm2, words) || !bn_greater(by, words, one, 1) ||
        bn_not_less(by, words, pm1, words))
        return WTLS_KX_EBAD;
    /* The private value x in 1 .. p-2: eight more random bytes than p has, reduced, plus one, so
     * the reduction's bias is negligible. */
    uint8_t raw[2 * CRYPTO_BN_MAX_WORDS + 8], x[2 * CRYPTO_BN_MAX_WORDS];
    uint16_t rw[CRYPTO_BN_MAX_WORDS + 4];
    size_t rawLen = 2 * words + 8;
    int result = WTLS_KX_EBAD;
    if (random_bytes(raw, rawLen) == 0) {
        bn_from_bytes(rw, raw, rawLen);
        if (bn_mod(rw, rawLen / 2, pm2, words, xw, words) == CRYPTO_OK &&
            bn_add(xw, words, one, 1, xw, words) == CRYPTO_OK) {
            bn_to_bytes(x, xw, 2 * words);
            if (power(bg, x, 2 * words, bp, words, pLen, publicValue) &&
                power(by, x, 2 * words, bp, words, pLen, shared))
                result = WTLS_KX_OK;
        }
    }
    OPENSSL_cleanse(raw, sizeof raw);
    OPENSSL_cleanse(x, sizeof x);
    OPENSSL_cleanse(rw, sizeof rw);
    OPENSSL_cleanse(xw, sizeof xw);
    return result;
}
