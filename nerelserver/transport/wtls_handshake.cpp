/* WTLS handshake messages of the client. */
#include "wtls_handshake.h"

#include "wtls_keyexchange.h"
#include "wtls_record.h"

#include <string.h>

// Builds the client's hello, checks the server's reply and derives the secrets that follow. An
// offer is filled from the configuration, written into the ClientHello and used again to check the
// ServerHello, which names the key exchange only by its position in that offer, so both steps need
// the same unchanged offer. The pre-master secret and the two randoms then give the master secret
// through wtls_prf, and the master secret gives the Finished bytes of either side. Nothing is
// remembered between calls.
void wtls_default_offer(uint32_t flags, const std::vector<std::string> &roots, const std::string &clientId,
                        wtls_Offer *offer)
{
    if (!offer)
        return;
    // Assignment replaces whatever the offer held, while the optional groups are appended after
    // it. The order is the one sent, and the server answers with a 1-based index into it.
    offer->key_exchanges = {WTLS_KX_RSA_768, WTLS_KX_RSA_512, WTLS_KX_RSA};
    if (flags & WTLS_CFG_ALLOW_ANONYMOUS)
        offer->key_exchanges.insert(offer->key_exchanges.end(),
                                    {WTLS_KX_DH_ANON_768, WTLS_KX_DH_ANON_512, WTLS_KX_DH_ANON, WTLS_KX_RSA_ANON_768,
                                     WTLS_KX_RSA_ANON_512, WTLS_KX_RSA_ANON});
    /* RC5 with its full 128-bit key first, then triple DES for gateways without RC5. */
    offer->suites = {{WTLS_BULK_RC5_CBC, WTLS_MAC_SHA}, {WTLS_BULK_RC5_CBC, WTLS_MAC_SHA_80},
                     {WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA}, {WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA_80}};
    if (flags & WTLS_CFG_ALLOW_WEAK) {
        /* The 40-bit MAC, 40- and 56-bit keys and no encryption at all: only on request. */
        offer->suites.insert(offer->suites.end(), {{WTLS_BULK_RC5_CBC, WTLS_MAC_SHA_40},
                                                   {WTLS_BULK_RC5_CBC_56, WTLS_MAC_SHA},
                                                   {WTLS_BULK_NULL, WTLS_MAC_SHA_80},
                                                   {WTLS_BULK_RC5_CBC_40, WTLS_MAC_SHA},
                                                   {WTLS_BULK_RC5_CBC_40, WTLS_MAC_SHA_80},
                                                   {WTLS_BULK_DES_CBC, WTLS_MAC_SHA},
                                                   {WTLS_BULK_DES_CBC, WTLS_MAC_SHA_40}});
    }
    offer->trusted_roots = roots;
    offer->client_id = (flags & WTLS_CFG_SEND_CLIENT_ID) ? clientId : std::string();
}

int wtls_is_authenticated(uint8_t kx)
{
    return kx == WTLS_KX_RSA || kx == WTLS_KX_RSA_512 || kx == WTLS_KX_RSA_768;
}

int wtls_build_clientHello(const wtls_Offer &offer, const uint8_t random[16], const std::string &sessionId,
                           std::string *message)
{
    // The limits keep each length within its one-byte field: 127 suites take 2 x 127 = 254 bytes,
    // one more would need 256.
    if (!random || !message || sessionId.size() > 255 || offer.key_exchanges.empty() || offer.suites.empty() ||
        offer.suites.size() > 127 || offer.client_id.size() > 255)
        return WTLS_HS_EFORMAT;
    std::string b;
    b.push_back(1); /* client_version */
    b.append(reinterpret_cast<const char *>(random), 16);
    b.push_back((char)sessionId.size());
    b += sessionId;
    std::string ids;
    for (uint8_t kx : offer.key_exchanges) {
        ids.push_back((char)kx);
        ids.push_back(0); /* parameter index */
        // The identity is repeated in every key exchange entry. Three exchanges take 3 x 3 = 9
        // bytes without one, and 3 x (4 + 15) = 57 bytes with an identity of 15 bytes.
        if (offer.client_id.empty()) {
            ids.push_back(0); /* identifier: null */
        } else {
            ids.push_back(2); /* binary */
            ids.push_back((char)offer.client_id.size());
            ids += offer.client_id;
        }
    }
    std::string trusted;
    for (const std::string &root : offer.trusted_roots) {
        if (root.empty() || root.size() > 255)
            return WTLS_HS_EFORMAT;
        /* A trusted authority named by its text name: null key exchange, type 1 (text), UTF-8. */
        trusted.push_back(0);
        trusted.push_back(0);
        trusted.push_back(1);
        trusted.push_back(0);
        trusted.push_back(106);
        trusted.push_back((char)root.size());
        trusted += root;
    }
    if (ids.size() > 0xFFFF || trusted.size() > 0xFFFF)
        return WTLS_HS_EFORMAT;
    b.push_back((char)(ids.size() >> 8));
    b.push_back((char)ids.size());
    b += ids;
    b.push_back((char)(trusted.size() >> 8));
    b.push_back((char)trusted.size());
    b += trusted;
    b.push_back((char)(2 * offer.suites.size()));
    for (const wtls_CipherSuite &s : offer.suites) {
        b.push_back((char)s.bulk);
        b.push_back((char)s.mac);
    }
    // The explicit length of 2 is needed because the second byte is zero, at which a plain literal
    // would end.
    b += std::string("\x01\x00", 2); /* compression: null only */
    b.push_back(2);                   /* explicit sequence numbers */
    b.push_back(15);                  /* key refresh */
    if (b.size() > 0xFFFF)
        return WTLS_HS_EFORMAT;
    // The output is touched only after the last check, so a refused offer leaves the caller's
    // message as it was.
    message->clear();
    message->push_back(WTLS_HS_CLIENT_HELLO);
    message->push_back((char)(b.size() >> 8));
    message->push_back((char)b.size());
    *message += b;
    return WTLS_HS_OK;
}

int wtls_parse_serverHello(const uint8_t *body, size_t len, const wtls_Offer &offer, wtls_ServerHello *out,
                           int *alert)
{
    if (!alert || !out || (!body && len))
        return WTLS_HS_EFORMAT;
    *alert = 50;
    size_t pos = 0;
    // Version, random and the session id length make 18 bytes, so the reads up to that length byte
    // stay inside the body.
    if (len < 18)
        return WTLS_HS_EFORMAT;
    if (body[0] != 1) {
        *alert = 70;
        return WTLS_HS_EFORMAT;
    }
    // Fields of out are filled before they are checked, so its contents count only when WTLS_HS_OK
    // is returned.
    memcpy(out->random, body + 1, 16);
    pos = 17;
    size_t sidLen = body[pos++];
    // Six one-byte fields follow the session id. An 8-byte id needs 18 + 8 + 6 = 32 bytes, and the
    // later test of pos against len refuses anything longer.
    if (len - pos < sidLen + 6)
        return WTLS_HS_EFORMAT;
    out->session_id.assign(reinterpret_cast<const char *>(body + pos), sidLen);
    pos += sidLen;
    uint8_t keyId = body[pos++];
    out->suite.bulk = body[pos++];
    out->suite.mac = body[pos++];
    uint8_t compression = body[pos++], seqMode = body[pos++];
    out->key_refresh = body[pos++];
    if (pos != len)
        return WTLS_HS_EFORMAT;
    *alert = 47;
    /* The server must choose from what was offered: a key exchange or a suite the client left out
     * (an anonymous or a weak one) is refused, never taken. */
    if (keyId < 1 || keyId > offer.key_exchanges.size() || compression != 0 || seqMode != 2 || out->key_refresh > 15)
        return WTLS_HS_EFORMAT;
    // Ids count from 1: with the default list, id 2 is WTLS_KX_RSA_512.
    out->key_exchange = offer.key_exchanges[keyId - 1];
    bool offered = false;
    // Cipher and MAC must match as a pair. A cipher from one offered suite with the MAC of another
    // is refused unless that pair was offered too.
    for (const wtls_CipherSuite &s : offer.suites)
        offered = offered || (s.bulk == out->suite.bulk && s.mac == out->suite.mac);
    if (!offered)
        return WTLS_HS_EFORMAT;
    *alert = -1;
    return WTLS_HS_OK;
}

int wtls_compute_masterSecret(const std::string &preMaster, const uint8_t clientRandom[16],
                              const uint8_t serverRandom[16], int hash, uint8_t master[20])
{
    uint8_t seed[32];
    // The client random comes first here, whereas the key block seed in wtls_compute_keyBlock
    // starts with the server's. Swapping them would give a secret the server does not share.
    memcpy(seed, clientRandom, 16);
    memcpy(seed + 16, serverRandom, 16);
    return wtls_prf(master, 20, reinterpret_cast<const uint8_t *>(preMaster.data()), preMaster.size(),
                    "master secret", seed, sizeof seed, hash) == WTLS_OK
               ? WTLS_HS_OK
               : WTLS_HS_EFORMAT;
}

int wtls_finished(const uint8_t master[20], bool client, const std::string &digest, int hash, uint8_t out[12])
{
    return wtls_prf(out, 12, master, 20, client ? "client finished" : "server finished",
                    reinterpret_cast<const uint8_t *>(digest.data()), digest.size(), hash) == WTLS_OK
               ? WTLS_HS_OK
               : WTLS_HS_EFORMAT;
}
