// The client's handshake messages: what the ClientHello offers by default and on request, and the
// ServerHello checked against that offer.
#include "wtls_handshake.h"
#include "wtls_keyexchange.h"
#include "wtls_record.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {
// The fields of a ClientHello, read back by the test itself.
struct Hello {
    // Kept in the order sent, because the server answers with a position in this list.
    std::vector<uint8_t> kx;
    // Filled from entries with identifier type 2; entries without an identity add nothing, so this
    // can be shorter than kx.
    std::vector<std::string> ids;
    std::vector<std::string> roots;
    // Bulk cipher first, MAC second.
    std::vector<std::pair<int, int>> suites;
};

// Walks the message by its own length fields: a 3-byte header, version, 16 random bytes, session
// id, key exchanges, trusted roots, suites and the closing settings. With an empty session id the
// key exchange list starts at offset 21, with "sid" at 24.
Hello readHello(const std::string &m)
{
    Hello h;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(m.data());
    EXPECT_EQ(WTLS_HS_CLIENT_HELLO, p[0]);
    EXPECT_EQ(m.size() - 3, (size_t)(p[1] << 8 | p[2]));
    size_t pos = 3 + 1 + 16;
    pos += 1 + p[pos];
    // The end is worked out before pos moves past the two length bytes, hence the extra 2. The
    // root list below does the same.
    size_t idsEnd = pos + 2 + (p[pos] << 8 | p[pos + 1]);
    for (pos += 2; pos < idsEnd;) {
        h.kx.push_back(p[pos]);
        uint8_t type = p[pos + 2];
        if (type == 2) {
            h.ids.push_back(m.substr(pos + 4, p[pos + 3]));
            pos += 4 + p[pos + 3];
        } else {
            // An entry without an identity is three bytes long; one with an identity adds a length
            // byte and the data.
            pos += 3;
        }
    }
    size_t trEnd = pos + 2 + (p[pos] << 8 | p[pos + 1]);
    for (pos += 2; pos < trEnd;) {
        // Six bytes come before each root name, the last of them its length.
        h.roots.push_back(m.substr(pos + 6, p[pos + 5]));
        pos += 6 + p[pos + 5];
    }
    // The length counts bytes and each suite takes two.
    size_t n = p[pos++] / 2;
    for (size_t i = 0; i < n; ++i, pos += 2)
        h.suites.push_back({p[pos], p[pos + 1]});
    // One compression method, 0, then sequence number mode 2 and key refresh 15. Comparing the
    // whole remainder also catches extra bytes at the end.
    EXPECT_EQ(std::string("\x01\x00\x02\x0F", 4), m.substr(pos));
    return h;
}

// Fixed so that the message is repeatable; readHello skips over it and no test looks at its value.
const uint8_t kRandom[16] = {0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
} // namespace

TEST(WtlsHandshake, DefaultOfferAuthenticatesAndIsStrong)
{
    wtls_Offer offer;
    wtls_default_offer(0, {"Phone Root CA"}, "350000000000001", &offer);
    std::string m;
    ASSERT_EQ(WTLS_HS_OK, wtls_build_clientHello(offer, kRandom, std::string(), &m));
    Hello h = readHello(m);
    // The order is part of the check: ServerHelloMustChooseFromTheOffer relies on RSA being third.
    EXPECT_EQ((std::vector<uint8_t>{WTLS_KX_RSA_768, WTLS_KX_RSA_512, WTLS_KX_RSA}), h.kx);
    EXPECT_TRUE(h.ids.empty()); // the IMEI stays at home unless asked for
    EXPECT_EQ(std::vector<std::string>{"Phone Root CA"}, h.roots);
    for (const auto &s : h.suites) {
        EXPECT_NE(WTLS_BULK_NULL, s.first);
        EXPECT_NE(WTLS_MAC_SHA_40, s.second);
        EXPECT_NE(WTLS_MAC_SHA_XOR_40, s.second);
    }
    for (uint8_t kx : h.kx)
        EXPECT_TRUE(wtls_is_authenticated(kx));
}

TEST(WtlsHandshake, AnonymousWeakAndIdentityOnlyWhenConfigured)
{
    wtls_Offer offer;
    wtls_default_offer(WTLS_CFG_ALLOW_ANONYMOUS | WTLS_CFG_ALLOW_WEAK | WTLS_CFG_SEND_CLIENT_ID, {}, "IMEI1", &offer);
    std::string m;
    ASSERT_EQ(WTLS_HS_OK, wtls_build_clientHello(offer, kRandom, "sid", &m));
    Hello h = readHello(m);
    // The three authenticated exchanges plus six anonymous ones.
    ASSERT_EQ(9u, h.kx.size());
    EXPECT_EQ((std::vector<uint8_t>{WTLS_KX_RSA_768, WTLS_KX_RSA_512, WTLS_KX_RSA}),
              std::vector<uint8_t>(h.kx.begin(), h.kx.begin() + 3)); // authenticated ones still first
    EXPECT_FALSE(wtls_is_authenticated(h.kx.back()));
    // The identity is repeated in every key exchange entry, so nine exchanges carry nine copies.
    EXPECT_EQ(9u, h.ids.size());
    EXPECT_EQ("IMEI1", h.ids[0]);
    bool nullOffered = false;
    for (const auto &s : h.suites)
        nullOffered = nullOffered || s.first == WTLS_BULK_NULL;
    EXPECT_TRUE(nullOffered);
}

TEST(WtlsHandshake, ServerHelloMustChooseFromTheOffer)
{
    wtls_Offer offer;
    wtls_default_offer(0, {}, std::string(), &offer);
    // Builds the body without the 3-byte message header: version, 16 random bytes, a two-byte
    // session id and six single-byte choices, 26 bytes in all. "\x02" "ab" is split so that the
    // hex escape does not take in the letters.
    auto hello = [](int version, int keyId, int bulk, int mac, int compression, int seqMode, int refresh) {
        std::string b(1, (char)version);
        b += std::string(16, '\x07');
        b += std::string("\x02" "ab", 3);
        for (int v : {keyId, bulk, mac, compression, seqMode, refresh})
            b.push_back((char)v);
        return b;
    };
    // Key ids count from 1, so 3 picks RSA and 4 is past the three offered. Alert 70 goes with the
    // version, 47 with a choice outside the offer and 50 with a wrong length. The cut at 20 bytes
    // ends right after the session id, and refresh 16 is one above the 15 offered.
    struct {
        const char *what;
        std::string body;
        int result, alert;
    } cases[] = {
        {"good", hello(1, 3, WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA, 0, 2, 3), WTLS_HS_OK, -1},
        {"version 2", hello(2, 1, 6, 3, 0, 2, 3), WTLS_HS_EFORMAT, 70},
        {"key id beyond the offer", hello(1, 4, 6, 3, 0, 2, 3), WTLS_HS_EFORMAT, 47},
        {"key id 0", hello(1, 0, 6, 3, 0, 2, 3), WTLS_HS_EFORMAT, 47},
        {"NULL suite not offered", hello(1, 1, WTLS_BULK_NULL, WTLS_MAC_SHA, 0, 2, 3), WTLS_HS_EFORMAT, 47},
        {"compression", hello(1, 1, 6, 3, 1, 2, 3), WTLS_HS_EFORMAT, 47},
        {"implicit sequence numbers", hello(1, 1, 6, 3, 0, 1, 3), WTLS_HS_EFORMAT, 47},
        {"refresh 16", hello(1, 1, 6, 3, 0, 2, 16), WTLS_HS_EFORMAT, 47},
        {"cut short", hello(1, 1, 6, 3, 0, 2, 3).substr(0, 20), WTLS_HS_EFORMAT, 50},
        {"trailing byte", hello(1, 1, 6, 3, 0, 2, 3) + "x", WTLS_HS_EFORMAT, 50},
    };
    for (const auto &c : cases) {
        wtls_ServerHello sh;
        // Starts at 0, so the -1 expected for the good row proves that the parser sets the alert
        // on success too.
        int alert = 0;
        EXPECT_EQ(c.result, wtls_parse_serverHello(reinterpret_cast<const uint8_t *>(c.body.data()), c.body.size(),
                                                   offer, &sh, &alert))
            << c.what;
        EXPECT_EQ(c.alert, alert) << c.what;
        if (c.result == WTLS_HS_OK) {
            EXPECT_EQ(WTLS_KX_RSA, sh.key_exchange);
            EXPECT_EQ("ab", sh.session_id);
            EXPECT_EQ(3, sh.key_refresh);
        }
    }
}

TEST(WtlsHandshake, FinishedDependsOnSideAndDigest)
{
    // The two randoms differ in their first byte and are zero after it.
    uint8_t master[20], cr[16] = {1}, sr[16] = {2};
    ASSERT_EQ(WTLS_HS_OK, wtls_compute_masterSecret(std::string(20, '\x01'), cr, sr, 1, master));
    uint8_t a[12], b[12], c[12];
    // The three calls share one master secret; b changes just the side and c just the digest, so
    // each comparison below tests one input.
    ASSERT_EQ(WTLS_HS_OK, wtls_finished(master, true, std::string(20, 'd'), 1, a));
    ASSERT_EQ(WTLS_HS_OK, wtls_finished(master, false, std::string(20, 'd'), 1, b));
    ASSERT_EQ(WTLS_HS_OK, wtls_finished(master, true, std::string(20, 'e'), 1, c));
    EXPECT_NE(0, memcmp(a, b, 12));
    EXPECT_NE(0, memcmp(a, c, 12));
}
