#pragma once
// An RSA key OpenSSL makes for the primitives' tests and benchmark: its modulus and exponent as
// big-endian bytes, and its private operations with PKCS #1 v1.5 blocks.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <stdint.h>
#include <vector>

struct RsaTestKey {
    typedef std::vector<uint8_t> Bytes;
    EVP_PKEY *pkey = nullptr;
    Bytes n, e;
    explicit RsaTestKey(int bits)
    {
        pkey = EVP_RSA_gen((unsigned)bits);
        BIGNUM *bn = nullptr, *be = nullptr;
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &bn);
        EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &be);
        n.resize(BN_num_bytes(bn));
        e.resize(BN_num_bytes(be));
        BN_bn2bin(bn, n.data());
        BN_bn2bin(be, e.data());
        BN_free(bn);
        BN_free(be);
    }
    ~RsaTestKey() { EVP_PKEY_free(pkey); }
    RsaTestKey(const RsaTestKey &) = delete;
    RsaTestKey &operator=(const RsaTestKey &) = delete;
    // Decryption (type 2 blocks) or a raw signature (type 1); empty on failure.
    Bytes privateOp(const Bytes &in, bool decrypt)
    {
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(pkey, nullptr);
        Bytes out(n.size());
        size_t len = out.size();
        bool ok = (decrypt ? EVP_PKEY_decrypt_init(c) : EVP_PKEY_sign_init(c)) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) == 1 &&
                  (decrypt ? EVP_PKEY_decrypt(c, out.data(), &len, in.data(), in.size())
                           : EVP_PKEY_sign(c, out.data(), &len, in.data(), in.size())) == 1;
        EVP_PKEY_CTX_free(c);
        out.resize(ok ? len : 0);
        return out;
    }
};
