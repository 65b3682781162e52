/* WTLS record protection and key schedule. */
#include "wtls_record.h"

#include "crypto_primitives.h"

#include <openssl/crypto.h>

#include <string.h>

namespace {
// Turns content into protected records and back, and derives the keys for both. After
// wtls_init_state, sending goes through wtls_frame_record, which has the content MACed, padded and
// encrypted. On receipt, wtls_split_records cuts up a datagram and wtls_receive_record takes each
// record through the replay check, decryption and the MAC before the window moves. Both directions
// share one state but have separate key blocks, laid out as MAC secret, cipher key and IV, and
// recomputed when the sequence number enters another refresh range. The keys come from a PRF built
// on HMAC, which the handshake uses too.
struct MacRow {
    uint8_t secret, size;
};
// Indexed by MAC id: the bytes of secret taken from the key block, then the bytes of MAC sent. A
// shortened MAC such as {20, 5} still uses the full secret, and only the finished digest is cut.
const MacRow kMacs[8] = {{0, 0}, {20, 5}, {20, 10}, {20, 20}, {0, 5}, {16, 5}, {16, 10}, {16, 16}};

int hashOf(uint8_t mac) { return mac <= WTLS_MAC_SHA_XOR_40 ? 1 : 0; }
size_t hashSize(int hash) { return hash ? 20 : 16; }
uint8_t macSecret(uint8_t mac) { return mac < 8 ? kMacs[mac].secret : 0; }
uint8_t macSize(uint8_t mac) { return mac < 8 ? kMacs[mac].size : 0; }
bool supported(uint8_t bulk) { return bulk <= WTLS_BULK_3DES_CBC_EDE; }
uint8_t keyMaterial(uint8_t bulk)
{
    // Key bytes taken from the key block. For the export suites these are only the secret from
    // which cbc derives the final key.
    static const uint8_t kBytes[WTLS_BULK_3DES_CBC_EDE + 1] = {0, 5, 7, 16, 5, 8, 24};
    return supported(bulk) ? kBytes[bulk] : 0;
}
uint8_t ivSize(uint8_t bulk) { return bulk == WTLS_BULK_NULL || !supported(bulk) ? 0 : 8; }

// The sequence number and the whole type byte are covered, so a record moved to another number or
// given other flags fails its MAC. The length is that of the content alone, without MAC and
// padding.
std::string macInput(uint16_t seq, uint8_t typeByte, const uint8_t *content, size_t len)
{
    std::string in;
    in.push_back((char)(seq >> 8));
    in.push_back((char)seq);
    in.push_back((char)typeByte);
    in.push_back((char)(len >> 8));
    in.push_back((char)len);
    in.append(reinterpret_cast<const char *>(content), len);
    return in;
}

/* The MAC of a record, mac_size bytes (empty for SHA_0). */
std::string recordMac(const wtls_conn_state *st, const uint8_t *block, uint16_t seq, uint8_t typeByte,
                      const uint8_t *content, size_t len)
{
    std::string in = macInput(seq, typeByte, content, len);
    uint8_t out[20];
    if (st->mac == WTLS_MAC_SHA_XOR_40) {
        wtls_xor_mac(out, reinterpret_cast<const uint8_t *>(in.data()), in.size());
    } else if (st->mac != WTLS_MAC_SHA_0) {
        int hash = hashOf(st->mac);
        wtls_hmac(out, sizeof out, block, macSecret(st->mac), reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                  hash);
    }
    return std::string(reinterpret_cast<const char *>(out), macSize(st->mac));
}

/* CBC in place with the key and IV of a key block; the IV mixed with the sequence number. The
 * client encrypts with its own write keys and decrypts with the server's. */
bool cbc(const wtls_conn_state *st, const uint8_t *block, uint16_t seq, bool encrypt, std::string *data)
{
    if (st->bulk == WTLS_BULK_NULL)
        return true;
    if (data->empty() || data->size() % 8)
        return false;
    const uint8_t *key = block + macSecret(st->mac);
    uint8_t iv[8], finalKey[16];
    // The IV lies right behind the key material. It is copied before mixing because the block
    // serves every record of its refresh range.
    memcpy(iv, key + keyMaterial(st->bulk), 8);
    wtls_mix_iv(iv, 8, seq);
    size_t exportLen = wtls_get_exportKeyLength(st->bulk);
    if (exportLen) {
        uint8_t seed[32];
        memcpy(seed, st->client_random, 16);
        memcpy(seed + 16, st->server_random, 16);
        if (wtls_prf(finalKey, exportLen, key, keyMaterial(st->bulk), encrypt ? "client write key" : "server write key",
                     seed, sizeof seed, hashOf(st->mac)) != WTLS_OK)
            return false;
        key = finalKey;
    }
    uint8_t *p = reinterpret_cast<uint8_t *>(&(*data)[0]);
    uint8_t direction = encrypt ? 1 : 0;
    int rc;
    if (st->bulk == WTLS_BULK_3DES_CBC_EDE) {
        des3_cbc_ctx c;
        memcpy(c.iv, iv, 8);
        memcpy(c.key, key, 24);
        c.direction = direction;
        rc = des3_cbc(p, data->size(), &c);
        OPENSSL_cleanse(&c, sizeof c);
    } else if (st->bulk == WTLS_BULK_DES_CBC || st->bulk == WTLS_BULK_DES_CBC_40) {
        des_cbc_ctx c;
        memcpy(c.iv, iv, 8);
        memcpy(c.key, key, 8);
        c.direction = direction;
        rc = des_cbc(p, data->size(), &c);
        OPENSSL_cleanse(&c, sizeof c);
    } else {
        /* RC5 always takes 16 key bytes: the final key of the export suites, the key of RC5_CBC. */
        rc5_cbc_ctx c;
        memcpy(c.iv, iv, 8);
        memcpy(c.key, key, 16);
        c.direction = direction;
        rc = rc5_cbc(p, data->size(), &c, st->bulk != WTLS_BULK_RC5_CBC);
        OPENSSL_cleanse(&c, sizeof c);
    }
    OPENSSL_cleanse(finalKey, sizeof finalKey);
    return rc == CRYPTO_CIPHER_OK;
}

// Makes the key block of one direction fit seq. The range start is seq rounded down to a multiple
// of 2^refresh_exp: with exponent 3, seq 21 gives 16. Only one block is kept per direction, so a
// late record from before a boundary has the older block computed again.
int ensureBlock(wtls_conn_state *st, uint16_t seq, int direction)
{
    uint32_t range = 1u << st->refresh_exp;
    uint16_t point = (uint16_t)((seq / range) * range);
    int32_t &have = direction ? st->read_block_seq : st->write_block_seq;
    if (have == point)
        return WTLS_OK;
    int r = wtls_compute_keyBlock(st, point, direction);
    if (r == WTLS_OK)
        have = point;
    return r;
}
} // namespace

size_t wtls_get_exportKeyLength(uint8_t bulk)
{
    return bulk == WTLS_BULK_RC5_CBC_40 || bulk == WTLS_BULK_RC5_CBC_56 ? 16 : bulk == WTLS_BULK_DES_CBC_40 ? 8 : 0;
}

namespace {
/* One running digest of either kind; pieces of any length are fed in 16-bit slices. */
struct Digest {
    int sha;
    md5_ctx md5;
    sha1_ctx sha1;
    explicit Digest(int hash) : sha(hash)
    {
        if (sha)
            sha1_init(&sha1);
        else
            md5_init(&md5);
    }
    // A crypto_block has a 16-bit length, so 100000 bytes go in as 65535 and then 34465. Zero
    // bytes add nothing.
    void add(const uint8_t *data, size_t len)
    {
        while (len > 0) {
            crypto_block b = {(uint16_t)(len < 0xFFFF ? len : 0xFFFF), data};
            if (sha)
                sha1_update(&sha1, &b);
            else
                md5_update(&md5, &b);
            data += b.length;
            len -= b.length;
        }
    }
    void end(uint8_t *out)
    {
        if (sha)
            sha1_final(&sha1, out);
        else
            md5_final(&md5, out);
    }
};
} // namespace

int wtls_digest(int hash, const uint8_t *data, size_t len, uint8_t *out)
{
    if ((hash != 0 && hash != 1) || !out || (!data && len))
        return WTLS_EINTERNAL;
    Digest d(hash);
    d.add(data, len);
    d.end(out);
    return WTLS_OK;
}

int wtls_hmac(uint8_t *out, size_t outSize, const uint8_t *key, size_t keyLen, const uint8_t *data, size_t len,
              int hash)
{
    if (hash != 0 && hash != 1)
        return WTLS_EDECRYPT_CIPHER;
    if (!out || outSize < hashSize(hash) || (!key && keyLen) || (!data && len))
        return WTLS_EINTERNAL;
    /* RFC 2104: a key longer than the digest's 64-byte block is hashed first. */
    uint8_t k[64] = {0}, pad[64], inner[20];
    // A shorter key is filled up by the zeros k starts with. An empty key, as in the export IV
    // derivation, leaves all 64 bytes zero.
    if (keyLen > sizeof k)
        wtls_digest(hash, key, keyLen, k);
    else if (keyLen)
        memcpy(k, key, keyLen);
    for (size_t i = 0; i < 64; ++i)
        pad[i] = k[i] ^ 0x36;
    Digest in(hash);
    in.add(pad, 64);
    in.add(data, len);
    in.end(inner);
    for (size_t i = 0; i < 64; ++i)
        pad[i] = k[i] ^ 0x5C;
    Digest outer(hash);
    outer.add(pad, 64);
    outer.add(inner, hashSize(hash));
    // The result is written only after data was hashed in full, so out and data may be the same
    // buffer, as when wtls_prf steps a in place.
    outer.end(out);
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(inner, sizeof inner);
    return WTLS_OK;
}

// Stretches a secret to len bytes. With the secret as key, a starts as the HMAC of label and seed;
// each round outputs the HMAC of a, label and seed, then replaces a by its own HMAC. For 52 bytes
// with SHA, three rounds give 20, 20 and 12 bytes, the last one cut.
int wtls_prf(uint8_t *out, size_t len, const uint8_t *secret, size_t secretLen, const char *label,
             const uint8_t *seed, size_t seedLen, int hash)
{
    if (hash != 0 && hash != 1)
        return WTLS_EDECRYPT_CIPHER;
    std::string ls = std::string(label ? label : "") + std::string(reinterpret_cast<const char *>(seed), seedLen);
    const uint8_t *lsp = reinterpret_cast<const uint8_t *>(ls.data());
    size_t hs = hashSize(hash);
    uint8_t a[20], block[20];
    int r = wtls_hmac(a, sizeof a, secret, secretLen, lsp, ls.size(), hash);
    size_t done = 0;
    while (r == WTLS_OK && done < len) {
        std::string in(reinterpret_cast<const char *>(a), hs);
        in += ls;
        r = wtls_hmac(block, sizeof block, secret, secretLen, reinterpret_cast<const uint8_t *>(in.data()), in.size(),
                      hash);
        if (r != WTLS_OK)
            break;
        size_t take = len - done < hs ? len - done : hs;
        memcpy(out + done, block, take);
        done += take;
        if (done < len)
            r = wtls_hmac(a, sizeof a, secret, secretLen, a, hs, hash);
    }
    OPENSSL_cleanse(block, sizeof block);
    return r;
}

void wtls_init_state(wtls_conn_state *st, uint8_t bulk, uint8_t mac, const uint8_t master[20],
                     const uint8_t clientRandom[16], const uint8_t serverRandom[16])
{
    memset(st, 0, sizeof *st);
    st->bulk = bulk;
    st->mac = mac;
    memcpy(st->master, master, 20);
    memcpy(st->client_random, clientRandom, 16);
    memcpy(st->server_random, serverRandom, 16);
    st->refresh_exp = 15;
    // No range start is negative, so -1 makes the first protected record of each direction compute
    // its key block.
    st->read_block_seq = st->write_block_seq = -1;
}

int wtls_compute_keyBlock(wtls_conn_state *st, uint16_t seq, int direction)
{
    if (!st || !supported(st->bulk) || st->mac > 7)
        return WTLS_EINTERNAL;
    // Triple DES with a 20-byte MAC secret needs 20 + 24 + 8 = 52 bytes. With no cipher and no MAC
    // secret there is nothing to derive.
    size_t size = (size_t)macSecret(st->mac) + keyMaterial(st->bulk) + ivSize(st->bulk);
    if (size == 0)
        return WTLS_OK;
    uint8_t seed[34];
    // The range start is part of the seed, so each refresh range gets other keys from the same
    // master secret.
    seed[0] = (uint8_t)(seq >> 8);
    seed[1] = (uint8_t)seq;
    memcpy(seed + 2, st->server_random, 16);
    memcpy(seed + 18, st->client_random, 16);
    uint8_t *block = direction ? st->read_block : st->write_block;
    int r = wtls_prf(block, size, st->master, 20, direction ? "server expansion" : "client expansion", seed,
                     sizeof seed, hashOf(st->mac));
    if (r == WTLS_OK && wtls_get_exportKeyLength(st->bulk)) {
        /* Export suites take their IV from public values only. */
        memcpy(seed + 2, st->client_random, 16);
        memcpy(seed + 18, st->server_random, 16);
        r = wtls_prf(block + macSecret(st->mac) + keyMaterial(st->bulk), ivSize(st->bulk), nullptr, 0,
                     direction ? "server write IV" : "client write IV", seed, sizeof seed, hashOf(st->mac));
    }
    if (r != WTLS_OK)
        OPENSSL_cleanse(block, WTLS_KEY_BLOCK_MAX);
    return r;
}

// Each byte pair is XORed with the big-endian sequence number: 0x0102 changes even bytes by 01 and
// odd bytes by 02. Records under one key block thus start from different IVs.
void wtls_mix_iv(uint8_t *iv, size_t len, uint16_t seq)
{
    for (size_t i = 0; i + 1 < len; i += 2) {
        iv[i] ^= (uint8_t)(seq >> 8);
        iv[i + 1] ^= (uint8_t)seq;
    }
}

void wtls_xor_mac(uint8_t out[5], const uint8_t *data, size_t len)
{
    xor40_ctx x;
    xor40_init(&x);
    while (len > 0) {
        crypto_block b = {(uint16_t)(len < 0xFFFF ? len : 0xFFFF), data};
        xor40_update(&x, &b);
        data += b.length;
        len -= b.length;
    }
    xor40_final(&x, out);
}

// Reads the window without changing it. The distance from window_base is taken modulo 65536, so it
// survives a wrap: base 65530 and seq 2 give 8. Distances from 0x8000 up lie behind the base: base
// 10 and seq 9 give 65535, too old.
int wtls_check_replay(uint16_t seq, const wtls_conn_state *st)
{
    uint16_t d = (uint16_t)(seq - st->window_base);
    if (d & 0x8000)
        return WTLS_EOLD;
    if (d >= 32)
        return WTLS_OK;
    return (st->window >> d) & 1 ? WTLS_EREPEATED : WTLS_OK;
}

// Bit n of window stands for window_base + n, and the base is the lowest number still awaited.
void wtls_update_replayWindow(uint16_t seq, wtls_conn_state *st)
{
    uint16_t d = (uint16_t)(seq - st->window_base);
    if (d & 0x8000)
        return;
    if (d >= 32) {
        // Slides just far enough for seq to take bit 31: base 10 and seq 50 give d = 40, shift 9
        // and base 19, and 19 + 31 = 50. Numbers that fall below the new base count as old even if
        // they never arrived.
        uint16_t shift = (uint16_t)(d - 31);
        st->window = shift >= 32 ? 0 : st->window >> shift;
        st->window_base = (uint16_t)(st->window_base + shift);
        d = 31;
    }
    st->window |= 1u << d;
    // Drops the run already received: base 10 with bits 0 to 2 set becomes base 13. Bit 0 is
    // therefore clear on return.
    while (st->window & 1) {
        st->window >>= 1;
        ++st->window_base;
    }
}

// Adds the MAC, then the padding, then encrypts, all under write_seq. The number is not advanced
// here, since wtls_frame_record still has to put it in the header.
int wtls_encrypt_record(wtls_conn_state *st, uint8_t typeByte, const std::string &content, std::string *fragment)
{
    if (!st || !fragment || content.size() > 0xFFF0)
        return WTLS_EINTERNAL;
    if (!supported(st->bulk))
        return WTLS_EENCRYPT_CIPHER;
    int r = ensureBlock(st, st->write_seq, 0);
    if (r != WTLS_OK)
        return r;
    std::string f = content + recordMac(st, st->write_block, st->write_seq, typeByte,
                                        reinterpret_cast<const uint8_t *>(content.data()), content.size());
    if (st->bulk != WTLS_BULK_NULL) {
        // The last byte counts the padding bytes before it, and all carry that value. With 25
        // bytes of content and MAC, rem is 2 and pad 6, so seven bytes of 6 make 32; 31 bytes get
        // a single 0.
        size_t rem = (f.size() + 1) % 8;
        size_t pad = rem ? 8 - rem : 0;
        f.append(pad + 1, (char)pad);
    }
    if (!cbc(st, st->write_block, st->write_seq, true, &f))
        return WTLS_EENCRYPT_CIPHER;
    *fragment = f;
    return WTLS_OK;
}

int wtls_decrypt_andVerify(wtls_conn_state *st, uint16_t seq, uint8_t typeByte, const std::string &fragment,
                           std::string *content)
{
    if (!st || !content)
        return WTLS_EINTERNAL;
    if (!supported(st->bulk))
        return WTLS_EDECRYPT_CIPHER;
    int r = ensureBlock(st, seq, 1);
    if (r != WTLS_OK)
        return r;
    std::string f = fragment;
    size_t ms = macSize(st->mac);
    bool block = st->bulk != WTLS_BULK_NULL;
    if (f.size() < ms + (block ? 1 : 0) || !cbc(st, st->read_block, seq, false, &f))
        return WTLS_EDECRYPT;
    /* Padding is judged without leaving early: every candidate byte is looked at, and a bad pad
     * only marks the record, whose MAC is then computed all the same over the whole content. */
    unsigned bad = 0;
    size_t pad = 0;
    if (block) {
        pad = (uint8_t)f.back();
        size_t room = f.size() - ms - 1;
        bad |= pad >= room ? 1u : 0u;
        size_t limit = room < 255 ? room : 255;
        for (size_t i = 1; i <= limit; ++i) {
            unsigned inPad = i <= pad ? 1u : 0u;
            bad |= inPad & ((uint8_t)f[f.size() - 1 - i] != pad ? 1u : 0u);
        }
        // A bad pad can be larger than the record, and zeroing it keeps len from wrapping below
        // zero.
        if (bad)
            pad = 0;
    }
    size_t len = f.size() - ms - (block ? 1 : 0) - pad;
    std::string mac = recordMac(st, st->read_block, seq, typeByte, reinterpret_cast<const uint8_t *>(f.data()), len);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. Bad padding and a wrong MAC
    // share one result, so the peer cannot tell which of them failed.
    bad |= CRYPTO_memcmp(mac.data(), f.data() + len, ms) != 0 ? 1u : 0u;
    if (bad)
        return WTLS_EBADMAC;
    content->assign(f, 0, len);
    return WTLS_OK;
}

int wtls_frame_record(wtls_conn_state *st, int contentType, const std::string &content, bool protect,
                      bool withLength, std::string *out)
{
    if (!st || !out || contentType < 1 || contentType > 4)
        return WTLS_EINTERNAL;
    // The type byte is completed before encryption because all its flags enter the MAC, which the
    // receiver computes over the byte it got.
    uint8_t type = (uint8_t)(contentType | WTLS_REC_SEQ | (withLength ? WTLS_REC_LENGTH : 0) |
                             (protect ? WTLS_REC_CIPHER : 0));
    std::string fragment = content;
    if (protect) {
        int r = wtls_encrypt_record(st, type, content, &fragment);
        if (r != WTLS_OK)
            return r;
    }
    if (fragment.size() > 0xFFFF)
        return WTLS_EINTERNAL;
    // Records are appended, so several can share a datagram. Only the last may go without a
    // length, since wtls_split_records takes everything after such a header as its fragment.
    out->push_back((char)type);
    out->push_back((char)(st->write_seq >> 8));
    out->push_back((char)st->write_seq);
    if (withLength) {
        out->push_back((char)(fragment.size() >> 8));
        out->push_back((char)fragment.size());
    }
    *out += fragment;
    // Plain records use up a number too. A failed call does not, so the next record carries it.
    ++st->write_seq;
    return WTLS_OK;
}

int wtls_split_records(const uint8_t *data, size_t len, std::vector<wtls_Record> *out, int *alert)
{
    if (!out || !alert || (!data && len))
        return WTLS_EINTERNAL;
    out->clear();
    *alert = -1;
    size_t pos = 0;
    bool lastHadLength = true;
    while (pos < len && lastHadLength) {
        uint8_t type = data[pos];
        if (!(type & WTLS_REC_SEQ)) {
            *alert = 10; /* unexpected_message */
            return WTLS_EINTERNAL;
        }
        if (len - pos < 3) {
            *alert = 50;
            return WTLS_EINTERNAL;
        }
        uint16_t seq = (uint16_t)(data[pos + 1] << 8 | data[pos + 2]);
        if (seq == 65535) {
            *alert = 0; /* connection_close_notify */
            return WTLS_EINTERNAL;
        }
        pos += 3;
        size_t flen = len - pos;
        lastHadLength = (type & WTLS_REC_LENGTH) != 0;
        if (lastHadLength) {
            // The first test makes sure both length bytes exist before the second reads them, and
            // keeps len - pos - 2 from wrapping.
            if (len - pos < 2 || (size_t)(data[pos] << 8 | data[pos + 1]) > len - pos - 2) {
                *alert = 50; /* decode_error */
                return WTLS_EINTERNAL;
            }
            flen = (size_t)(data[pos] << 8 | data[pos + 1]);
            pos += 2;
        }
        wtls_Record r;
        r.type_byte = type;
        r.seq = seq;
        r.fragment.assign(reinterpret_cast<const char *>(data + pos), flen);
        out->push_back(r);
        pos += flen;
    }
    return WTLS_OK;
}

int wtls_receive_record(wtls_conn_state *st, const wtls_Record &rec, std::string *content, int *alert)
{
    if (!st || !content || !alert)
        return WTLS_EINTERNAL;
    *alert = 0;
    int r = wtls_check_replay(rec.seq, st);
    if (r != WTLS_OK)
        return r; /* skipped silently */
    if (rec.type_byte & WTLS_REC_CIPHER) {
        r = wtls_decrypt_andVerify(st, rec.seq, rec.type_byte, rec.fragment, content);
        if (r != WTLS_OK) {
            *alert = r == WTLS_EBADMAC ? 20 : 21;
            return r;
        }
    } else {
        *content = rec.fragment;
    }
    // For a protected record this waits until the MAC is verified. Otherwise a damaged record
    // could mark its number as seen or push the window ahead, and the genuine one would then be
    // dropped.
    wtls_update_replayWindow(rec.seq, st);
    return WTLS_OK;
}
