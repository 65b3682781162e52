#pragma once
/* WTLS handshake messages of the client: the offer (key exchanges, cipher suites, trusted roots),
 * the ClientHello, the ServerHello checked against the offer, the master secret and the Finished
 * verify data. */
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    WTLS_HS_OK = 1, WTLS_HS_EFORMAT = -1,
    WTLS_HS_CLIENT_HELLO = 1, WTLS_HS_SERVER_HELLO = 2, WTLS_HS_FINISHED = 20,
    /* configuration flags */
    WTLS_CFG_SEND_CLIENT_ID = 0x01,   /* offer the client identity (the IMEI) in the hello: off unless set */
    WTLS_CFG_ALLOW_ANONYMOUS = 0x02,  /* also offer key exchanges without a server certificate */
    WTLS_CFG_ALLOW_WEAK = 0x04        /* also offer NULL encryption and 40-bit ciphers */
};

typedef struct {
    uint8_t bulk, mac;
} wtls_CipherSuite;

/* What the client offers. Authenticated RSA key exchanges come first (768, 512, 1024-bit keys); the
 * anonymous ones only when the configuration allows them, and then after those. */
typedef struct {
    std::vector<uint8_t> key_exchanges;
    std::vector<wtls_CipherSuite> suites;
    std::vector<std::string> trusted_roots; /* names of the trusted root certificates */
    std::string client_id;                  /* empty: none offered */
} wtls_Offer;

void wtls_default_offer(uint32_t flags, const std::vector<std::string> &roots, const std::string &clientId,
                        wtls_Offer *offer);
/* 1 when the key exchange proves who the server is (a server certificate is required). */
int wtls_is_authenticated(uint8_t keyExchange);

/* The ClientHello handshake message (type, length, body); the 16-byte client random is taken as given. */
int wtls_build_clientHello(const wtls_Offer &offer, const uint8_t random[16], const std::string &sessionId,
                           std::string *message);

typedef struct {
    uint8_t random[16];
    std::string session_id;
    uint8_t key_exchange; /* the suite the server chose from the offer */
    wtls_CipherSuite suite;
    uint8_t key_refresh;
} wtls_ServerHello;
/* A ServerHello body checked against the offer; on failure *alert is the alert to send (50
 * decode_error, 70 protocol_version, 47 illegal_parameter). */
int wtls_parse_serverHello(const uint8_t *body, size_t len, const wtls_Offer &offer, wtls_ServerHello *out,
                           int *alert);

/* master = PRF(pre-master, "master secret", client random + server random), 20 bytes. */
int wtls_compute_masterSecret(const std::string &preMaster, const uint8_t clientRandom[16],
                              const uint8_t serverRandom[16], int hash, uint8_t master[20]);
/* The 12 bytes of a Finished: PRF(master, "client finished" or "server finished", digest of the
 * handshake messages). */
int wtls_finished(const uint8_t master[20], bool client, const std::string &handshakeDigest, int hash,
                  uint8_t out[12]);
