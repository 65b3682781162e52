#pragma once
/* The client side of the WTLS key exchange: the pre-master secret for RSA suites (encrypted to the
 * server's key with PKCS #1 v1.5 block type 2) and the Diffie-Hellman shared value, with the
 * server's values checked before any use. */
#include <stddef.h>
#include <stdint.h>

#include <string>

enum {
    WTLS_KX_OK = 1, WTLS_KX_EBAD = -1, WTLS_KX_EUNSUPPORTED = -19,
    /* key-exchange suites */
    WTLS_KX_DH_ANON = 2, WTLS_KX_DH_ANON_512 = 3, WTLS_KX_DH_ANON_768 = 4,
    WTLS_KX_RSA_ANON = 5, WTLS_KX_RSA_ANON_512 = 6, WTLS_KX_RSA_ANON_768 = 7,
    WTLS_KX_RSA = 8, WTLS_KX_RSA_512 = 9, WTLS_KX_RSA_768 = 10
};

/* Byte 0 the protocol version 1, bytes 1-19 from the system's strong random source. */
int wtls_make_preMasterSecret(uint8_t secret[20]);
/* 1 when the modulus has the size the suite requires (64, 96 or 128 bytes). */
int wtls_check_rsaKeySize(int suite, size_t modulusLen);
int wtls_check_dhPrimeSize(int suite, size_t primeLen);
/* RSA suites: a fresh secret encrypted to (e, n); *body is the ClientKeyExchange body (16-bit length
 * and the encrypted secret); *preMaster is the secret followed by the server's key as received
 * (exponent length, exponent, modulus length, modulus), from which the master secret is made. */
int wtls_rsa_keyExchange(int suite, const uint8_t *e, size_t eLen, const uint8_t *n, size_t nLen,
                         std::string *body, std::string *preMaster);
/* Diffie-Hellman suites: the server's group (p, g) and public value Y are refused unless
 * 2 <= g <= p-2 and 1 < Y < p-1; then a private x, *publicValue = g^x mod p and *shared = Y^x mod p
 * (as many bytes as p). */
int wtls_dh_keyExchange(const uint8_t *p, size_t pLen, const uint8_t *g, size_t gLen, const uint8_t *y,
                        size_t yLen, std::string *publicValue, std::string *shared);
