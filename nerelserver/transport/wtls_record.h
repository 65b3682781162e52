#pragma once
/* WTLS record protection: the WTLS pseudo-random function, per-epoch key blocks with key refresh,
 * the per-record IV, MACs, the replay window, and records framed, protected, parsed and verified.
 * Hashes and ciphers are the stack's own (crypto_primitives.h). */
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
    WTLS_OK = 1, WTLS_EBADMAC = -2, WTLS_EOLD = -3, WTLS_EDECRYPT = -4, WTLS_EREPEATED = -5,
    WTLS_EENCRYPT_CIPHER = -10, WTLS_EDECRYPT_CIPHER = -13, WTLS_EINTERNAL = -19,
    /* content types */
    WTLS_CHANGE_CIPHER_SPEC = 1, WTLS_ALERT = 2, WTLS_HANDSHAKE = 3, WTLS_APPLICATION_DATA = 4,
    /* record type bits */
    WTLS_REC_LENGTH = 0x80, WTLS_REC_SEQ = 0x40, WTLS_REC_CIPHER = 0x20,
    /* bulk ciphers and MACs the layer protects records with */
    WTLS_BULK_NULL = 0, WTLS_BULK_RC5_CBC_40 = 1, WTLS_BULK_RC5_CBC_56 = 2, WTLS_BULK_RC5_CBC = 3,
    WTLS_BULK_DES_CBC_40 = 4, WTLS_BULK_DES_CBC = 5, WTLS_BULK_3DES_CBC_EDE = 6,
    WTLS_MAC_SHA_0 = 0, WTLS_MAC_SHA_40 = 1, WTLS_MAC_SHA_80 = 2, WTLS_MAC_SHA = 3, WTLS_MAC_SHA_XOR_40 = 4,
    WTLS_MAC_MD5_40 = 5, WTLS_MAC_MD5_80 = 6, WTLS_MAC_MD5 = 7,
    WTLS_KEY_BLOCK_MAX = 64
};

/* One cipher-spec epoch of a connection, both directions. */
typedef struct {
    uint8_t bulk, mac;
    uint8_t master[20];
    uint8_t client_random[16], server_random[16];
    uint8_t refresh_exp;               /* key refresh every 2^exp records */
    uint16_t write_seq;                /* number of the next record sent */
    uint16_t window_base;              /* lowest number not yet received */
    uint32_t window;                   /* bit i: base + i received */
    int32_t read_block_seq, write_block_seq; /* refresh point of the key blocks held, -1 none */
    uint8_t read_block[WTLS_KEY_BLOCK_MAX], write_block[WTLS_KEY_BLOCK_MAX];
} wtls_conn_state;

/* SHA-1 (hash 1) or MD5 (hash 0) of data; output of the hash's size. */
int wtls_digest(int hash, const uint8_t *data, size_t len, uint8_t *out);
/* The final key length of an export suite's cipher (16 for 40- and 56-bit RC5, 8 for 40-bit
 * DES), 0 for the others. */
size_t wtls_get_exportKeyLength(uint8_t bulk);
/* HMAC over data with SHA-1 (hash 1) or MD5 (hash 0); output of the hash's size. */
int wtls_hmac(uint8_t *out, size_t outSize, const uint8_t *key, size_t keyLen, const uint8_t *data, size_t len,
              int hash);
/* P_hash(secret, label + seed) with the one hash given. */
int wtls_prf(uint8_t *out, size_t len, const uint8_t *secret, size_t secretLen, const char *label,
             const uint8_t *seed, size_t seedLen, int hash);
/* A fresh state: no keys derived yet, refresh exponent 15. */
void wtls_init_state(wtls_conn_state *st, uint8_t bulk, uint8_t mac, const uint8_t master[20],
                     const uint8_t clientRandom[16], const uint8_t serverRandom[16]);
/* Key block of a refresh point: direction 1 read ("server expansion"), 0 write ("client expansion"). */
int wtls_compute_keyBlock(wtls_conn_state *st, uint16_t seq, int direction);
void wtls_mix_iv(uint8_t *iv, size_t len, uint16_t seq);
void wtls_xor_mac(uint8_t out[5], const uint8_t *data, size_t len);
int wtls_check_replay(uint16_t seq, const wtls_conn_state *st);
void wtls_update_replayWindow(uint16_t seq, wtls_conn_state *st);

/* Protects one record's content with the write state under the given record type byte and the
 * state's write sequence number: content, MAC, padding, encrypted. */
int wtls_encrypt_record(wtls_conn_state *st, uint8_t typeByte, const std::string &content, std::string *fragment);
/* Decrypts and verifies one protected fragment with the read state. A bad MAC and bad padding are
 * one failure (WTLS_EBADMAC), the MAC always computed and compared in constant time, so that
 * neither the answer nor its timing says which. */
int wtls_decrypt_andVerify(wtls_conn_state *st, uint16_t seq, uint8_t typeByte, const std::string &fragment,
                           std::string *content);

/* A framed record: header (type byte, sequence number, length when asked) and fragment, numbered
 * with the write sequence number, protected when protect is set (keys refreshed at each range). */
int wtls_frame_record(wtls_conn_state *st, int contentType, const std::string &content, bool protect,
                      bool withLength, std::string *out);

typedef struct {
    uint8_t type_byte;
    uint16_t seq;
    std::string fragment;
} wtls_Record;
/* The records of one datagram. The alert a failure calls for comes back in *alert: 10 a record
 * without a sequence number, 0 the number 65535, 50 a length beyond the datagram. */
int wtls_split_records(const uint8_t *data, size_t len, std::vector<wtls_Record> *out, int *alert);
/* Receives one record with the read state: replay check, key refresh, decryption and MAC. The
 * alert to send on failure (20 bad_record_mac, 21 decryption_failed) or 0 when the record is
 * skipped silently (old or repeated). */
int wtls_receive_record(wtls_conn_state *st, const wtls_Record &rec, std::string *content, int *alert);
