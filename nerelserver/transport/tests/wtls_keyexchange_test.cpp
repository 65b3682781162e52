// The client side of the WTLS key exchange against the Python peer: a secret encrypted to the
// peer's RSA key is what the peer decrypts; a Diffie-Hellman exchange over a built-in group agrees
// with the peer's own arithmetic; hostile server values are refused.
#include "peerskip.h"
#include "hexbytes.h"
#include "wtls_keyexchange.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <vector>

// Checks the client's key exchange by having a separate Python program redo the arithmetic. Each
// request is one line of text with hex values and gets one line back; an empty result to the first
// request means the peer cannot run, and the test is skipped. The last test needs no peer, since
// it looks at the result codes alone.
std::vector<std::string> wtlsPeer(const std::vector<std::string> &requests); // wtls_record_test.cpp

namespace {
// The pointer belongs to the string, so it must not be used after the string changes or goes away.
const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// The built-in 512-bit group of the stack (parameter index 1).
const std::string kP = nerelUnhex("faf30c63d171e54a8131cd331d7c8d6c8aed41b0354e1a29d8dad03e2e67ff8e00053a07fd28a1ee6af199fd"
                               "70330ea8c4c602b86edfbf47fd1d7bfb6456bd57");
const std::string kG = nerelUnhex("e7734ebbcf50893c760181b2aa2db0acf2d5b6e775ee88bafc7aa5a6bb20a64eb9f54301141f90291b7b3751"
                               "3539450481c9f9cb2ba3e67b4580e2153fd22b80");
} // namespace

TEST(WtlsKeyExchange, RsaSecretIsWhatThePeerDecrypts)
{
    // The reply holds the exponent, the modulus and the private key, separated by spaces. The
    // private key is handed back unchanged in the decrypt request.
    std::vector<std::string> key = wtlsPeer({"0 rsagen 1024"});
    if (key.empty())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    std::istringstream k1(key[0]);
    std::string e, n, der;
    k1 >> e >> n >> der;
    std::string E = nerelUnhex(e), N = nerelUnhex(n);
    std::string body, pre;
    ASSERT_EQ(WTLS_KX_OK, wtls_rsa_keyExchange(WTLS_KX_RSA, u8(E), E.size(), u8(N), N.size(), &body, &pre));
    // Two length bytes and a 128-byte ciphertext, as long as the modulus.
    ASSERT_EQ(130u, body.size());
    EXPECT_EQ(128, ((uint8_t)body[0] << 8) | (uint8_t)body[1]);
    EXPECT_EQ(1, pre[0]); // the protocol version leads the secret
    // After the 20 secret bytes comes the server's public key, each part with its two-byte length.
    // The fixed 00 03 expects a three-byte exponent.
    EXPECT_EQ(std::string("\x00\x03", 2) + E + std::string("\x00\x80", 2) + N, pre.substr(20));
    std::vector<std::string> plain = wtlsPeer({"0 rsadec " + der + " " + nerelHex(body.substr(2))});
    ASSERT_EQ(1u, plain.size());
    // Just the first 20 bytes travel encrypted; the peer never receives the key appended to them.
    EXPECT_EQ(nerelHex(pre.substr(0, 20)), plain[0]);
    // A key of the wrong size for the suite is refused: 768 bits for RSA (1024), 1024 for RSA_768.
    std::string N2 = std::string(1, '\xC3') + std::string(94, '\x5A') + std::string(1, '\x01'); // 768 bits, odd
    EXPECT_EQ(WTLS_KX_EBAD, wtls_rsa_keyExchange(WTLS_KX_RSA, u8(E), E.size(), u8(N2), N2.size(), &body, &pre));
    EXPECT_EQ(WTLS_KX_EBAD, wtls_rsa_keyExchange(WTLS_KX_RSA_768, u8(E), E.size(), u8(N), N.size(), &body, &pre));
    // The same key passes under its own suite, which shows that the refusal above was about size
    // and not about a made-up modulus.
    EXPECT_EQ(WTLS_KX_OK, wtls_rsa_keyExchange(WTLS_KX_RSA_768, u8(E), E.size(), u8(N2), N2.size(), &body, &pre));
    EXPECT_EQ(WTLS_KX_EUNSUPPORTED, wtls_rsa_keyExchange(WTLS_KX_DH_ANON, u8(E), E.size(), u8(N), N.size(), &body, &pre));
}

TEST(WtlsKeyExchange, DiffieHellmanAgreesWithThePeer)
{
    // The client's private value stays inside the call, so agreement is proved from this side: the
    // peer sends g^y mod p, the client returns X and K, and X^y mod p must equal K.
    const std::string y = nerelUnhex("1234567890abcdef1234567890abcdef12345678"); // the peer's private value
    std::vector<std::string> pub = wtlsPeer({"0 modexp " + nerelHex(kG) + " " + nerelHex(y) + " " + nerelHex(kP)});
    if (pub.empty())
        SUITE_SKIP_MISSING_PEER("python3 with the cryptography module");
    std::string Y = nerelUnhex(pub[0]), X, K;
    ASSERT_EQ(WTLS_KX_OK, wtls_dh_keyExchange(u8(kP), kP.size(), u8(kG), kG.size(), u8(Y), Y.size(), &X, &K));
    std::vector<std::string> shared = wtlsPeer({"0 modexp " + nerelHex(X) + " " + nerelHex(y) + " " + nerelHex(kP)});
    ASSERT_EQ(1u, shared.size());
    EXPECT_EQ(shared[0], nerelHex(K));
}

TEST(WtlsKeyExchange, HostileDiffieHellmanValuesAreRefused)
{
    std::string pm1 = kP, pm2 = kP;
    // The last byte of p is 57 hex, so subtracting 1 or 2 needs no borrow from the byte before.
    pm1.back() = (char)(pm1.back() - 1);
    pm2.back() = (char)(pm2.back() - 2);
    const std::string one(1, '\x01'), zero(1, '\0'), two(1, '\x02');
    // With 0, 1 or p-1 as generator or public value the shared secret could take just a value or
    // two, whatever the private keys. Public p is out of range. The last row uses p-2 and 2, the
    // nearest values inside the limits, to show that the checks do not refuse too much.
    struct {
        const char *what;
        std::string g, y;
        int result;
    } cases[] = {
        {"generator 1", one, two, WTLS_KX_EBAD},
        {"generator 0", zero, two, WTLS_KX_EBAD},
        {"generator p-1", pm1, two, WTLS_KX_EBAD},
        {"public 1", kG, one, WTLS_KX_EBAD},
        {"public 0", kG, zero, WTLS_KX_EBAD},
        {"public p-1", kG, pm1, WTLS_KX_EBAD},
        {"public p", kG, kP, WTLS_KX_EBAD},
        {"generator p-2, public 2", pm2, two, WTLS_KX_OK},
    };
    for (const auto &c : cases) {
        std::string X, K;
        EXPECT_EQ(c.result, wtls_dh_keyExchange(u8(kP), kP.size(), u8(c.g), c.g.size(), u8(c.y), c.y.size(), &X, &K))
            << c.what;
    }
    std::string X, K;
    std::string even = kP;
    // Clearing the low bit turns 57 into 56 and makes the modulus even, so it cannot be a prime.
    // Generator and public value are acceptable ones here, which leaves the modulus as the reason
    // for refusal.
    even.back() = (char)(even.back() ^ 1);
    EXPECT_EQ(WTLS_KX_EBAD, wtls_dh_keyExchange(u8(even), even.size(), u8(kG), kG.size(), u8(two), 1, &X, &K));
}
