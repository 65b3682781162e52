/* WTLS key exchange, client side. Big numbers, RSA padding and random bytes come from the system's
 * crypto library. */
#include "wtls_keyexchange.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <string.h>

namespace {
struct Bn {
    BIGNUM *b = nullptr;
    Bn() : b(BN_new()) {}
    Bn(const uint8_t *p, size_t n) : b(BN_bin2bn(p, (int)n, nullptr)) {}
    ~Bn() { BN_clear_free(b); }
    Bn(const Bn &) = delete;
    Bn &operator=(const Bn &) = delete;
};

std::string padded(const BIGNUM *v, size_t len)
{
    std::string out(len, '\0');
    if (BN_bn2binpad(v, reinterpret_cast<unsigned char *>(&out[0]), (int)len) < 0)
        out.clear();
    return out;
}
} // namespace

int wtls_make_preMasterSecret(uint8_t secret[20])
{
    if (!secret)
        return WTLS_KX_EUNSUPPORTED;
    secret[0] = 1;
    return RAND_bytes(secret + 1, 19) == 1 ? WTLS_KX_OK : WTLS_KX_EUNSUPPORTED;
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
    OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
    Bn bn(n, nLen), be(e, eLen);
    OSSL_PARAM *params = nullptr;
    EVP_PKEY_CTX *fctx = nullptr, *ectx = nullptr;
    EVP_PKEY *key = nullptr;
    std::string out(nLen, '\0');
    size_t outLen = out.size();
    if (bld && bn.b && be.b && !BN_is_zero(be.b) && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn.b) &&
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be.b) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
        (fctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(fctx) == 1 &&
        EVP_PKEY_fromdata(fctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1 &&
        (ectx = EVP_PKEY_CTX_new(key, nullptr)) && EVP_PKEY_encrypt_init(ectx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ectx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_encrypt(ectx, reinterpret_cast<unsigned char *>(&out[0]), &outLen, secret, sizeof secret) == 1) {
        out.resize(outLen);
        body->clear();
        body->push_back((char)(outLen >> 8));
        body->push_back((char)outLen);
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
    EVP_PKEY_CTX_free(ectx);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(fctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    OPENSSL_cleanse(secret, sizeof secret);
    return result;
}

int wtls_dh_keyExchange(const uint8_t *p, size_t pLen, const uint8_t *g, size_t gLen, const uint8_t *y,
                        size_t yLen, std::string *publicValue, std::string *shared)
{
    if (!publicValue || !shared || !p || !g || !y || pLen < 8 || pLen > 512 || gLen > pLen || yLen > pLen)
        return WTLS_KX_EBAD;
    Bn bp(p, pLen), bg(g, gLen), by(y, yLen), pm1, pm2, x, X, K;
    BN_CTX *ctx = BN_CTX_new();
    int result = WTLS_KX_EBAD;
    if (ctx && bp.b && bg.b && by.b && pm1.b && pm2.b && x.b && X.b && K.b && BN_is_odd(bp.b) &&
        BN_copy(pm1.b, bp.b) && BN_sub_word(pm1.b, 1) && BN_copy(pm2.b, bp.b) && BN_sub_word(pm2.b, 2)) {
        /* A generator of 0, 1 or p-1 and a public value of 0, 1, p-1 or beyond would force the shared
         * value into a tiny set that anyone can guess: refused. */
        bool ok = BN_cmp(bg.b, BN_value_one()) > 0 && BN_cmp(bg.b, pm2.b) <= 0 && BN_cmp(by.b, BN_value_one()) > 0 &&
                  BN_cmp(by.b, pm1.b) < 0;
        if (ok && BN_priv_rand_range(x.b, pm2.b) == 1 && BN_add_word(x.b, 1) &&
            BN_mod_exp(X.b, bg.b, x.b, bp.b, ctx) == 1 && BN_mod_exp(K.b, by.b, x.b, bp.b, ctx) == 1) {
            *publicValue = padded(X.b, pLen);
            *shared = padded(K.b, pLen);
            if (!publicValue->empty() && !shared->empty())
                result = WTLS_KX_OK;
        }
    }
    BN_CTX_free(ctx);
    return result;
}
