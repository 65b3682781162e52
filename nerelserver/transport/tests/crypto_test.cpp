// The stack's own primitives against independent implementations: digests and DES/3DES against
// OpenSSL, RC5 against libtomcrypt, RSA with keys OpenSSL made (what we encrypt OpenSSL decrypts,
// what OpenSSL signs we verify) and the big-number routines against OpenSSL's BIGNUM.
#include "crypto_primitives.h"
#include "rsa_testkey.h"
#include "tomcrypt_rc5.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <random>
#include <string>
#include <vector>

namespace {
typedef std::vector<uint8_t> Bytes;

// Takes the low byte of each generator output. The tests seed the generator with constants, so a
// failing input comes back on the next run.
Bytes randomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b)
        x = (uint8_t)rng();
    return b;
}

// Reads two digits at a time, so an odd last digit is dropped and an empty string gives an empty
// vector.
Bytes hex(const char *h)
{
    Bytes b;
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        b.push_back((uint8_t)std::stoi(std::string(h + i, 2), nullptr, 16));
    return b;
}

// The block borrows the vector's memory and copies nothing, so b must outlive it and must not be
// resized while it is in use. The length field has 16 bits, which limits b to 65535 bytes.
crypto_block piece(const Bytes &b) { return crypto_block{(uint16_t)b.size(), b.data()}; }

Bytes evpDigest(const EVP_MD *md, const Bytes &data)
{
    // The buffer starts at the largest digest size and is cut to the length EVP_Digest reports, 16
    // bytes for MD5 and 20 for SHA-1.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

// Feeds data in pieces whose sizes come from the generator, so blocks are split everywhere.
template <typename Ctx, typename Update>
void feed(Ctx *ctx, const Bytes &data, std::mt19937 &rng, Update update)
{
    size_t off = 0;
    while (off < data.size()) {
        // The size runs from 0 to 69, so empty pieces occur as well as pieces longer than a
        // 64-byte block. The min keeps the last piece inside the data.
        size_t n = std::min<size_t>(data.size() - off, rng() % 70);
        crypto_block p = {(uint16_t)n, data.data() + off};
        // A failed assertion returns from feed only. The calling test goes on and then fails at
        // its digest comparison too.
        ASSERT_EQ(1, update(ctx, &p));
        off += n;
    }
}

TEST(CryptoDigests, Md5AndSha1MatchOpenSslOverEveryBlockBoundary)
{
    std::mt19937 rng(7);
    uint8_t out[20];
    md5_ctx m;
    sha1_ctx s;
    // The published digests of the empty input.
    ASSERT_EQ(1, md5_init(&m));
    ASSERT_EQ(1, md5_final(&m, out));
    EXPECT_EQ(hex("d41d8cd98f00b204e9800998ecf8427e"), Bytes(out, out + 16));
    ASSERT_EQ(1, sha1_init(&s));
    ASSERT_EQ(1, sha1_final(&s, out));
    EXPECT_EQ(hex("da39a3ee5e6b4b0d3255bfef95601890afd80709"), Bytes(out, out + 20));
    // Both digests append a 0x80 byte and an 8-byte length. 55 bytes is therefore the most that
    // fits one 64-byte block with its padding (55 + 1 + 8 = 64), and 56 needs a second block; 119
    // and 120 are the same edge one block later.
    for (size_t len : {1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4097}) {
        Bytes data = randomBytes(rng, len);
        md5_init(&m);
        feed(&m, data, rng, md5_update);
        md5_final(&m, out);
        EXPECT_EQ(evpDigest(EVP_md5(), data), Bytes(out, out + 16)) << len;
        sha1_init(&s);
        feed(&s, data, rng, sha1_update);
        sha1_final(&s, out);
        EXPECT_EQ(evpDigest(EVP_sha1(), data), Bytes(out, out + 20)) << len;
        // The final step clears the context.
        EXPECT_EQ(Bytes(sizeof s, 0), Bytes(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof s));
    }
    // A piece that claims 4 bytes but has a null pointer must be refused with 0.
    crypto_block bad = {4, nullptr};
    md5_init(&m);
    EXPECT_EQ(0, md5_update(&m, &bad));
}

// Byte i of the whole input is XORed into byte i % 5 of the result, and the position carries over
// between updates. For 01..07 the sixth and seventh bytes wrap round: 01^06 = 07 and 02^07 = 05,
// then 03 04 05 stay as they are.
TEST(CryptoDigests, XorFoldAcrossPieces)
{
    struct Case {
        const char *data;
        std::vector<size_t> cuts; // piece sizes
        const char *fold;
    } cases[] = {
        {"01020304050607", {7}, "0705030405"},
        {"01020304050607", {1, 1, 1, 1, 1, 1, 1}, "0705030405"},
        {"01020304050607", {4, 3}, "0705030405"},
        {"", {}, "0000000000"},
        {"0102030405", {5}, "0102030405"},
        {"01020304050102030405", {3, 4, 3}, "0000000000"},
        {"ff", {1}, "ff00000000"},
        {"0102030405060708090a0b", {2, 0, 9}, "0c050b0d0f"},
    };
    for (const Case &c : cases) {
        Bytes data = hex(c.data);
        xor40_ctx x;
        ASSERT_EQ(1, xor40_init(&x));
        size_t off = 0;
        // The cuts of a case must add up to its data length, since they alone decide how much is
        // fed. The empty case makes no update at all, and the cut of 0 in the last case must leave
        // the position where it was.
        for (size_t n : c.cuts) {
            crypto_block p = {(uint16_t)n, data.data() + off};
            ASSERT_EQ(1, xor40_update(&x, &p));
            off += n;
        }
        uint8_t out[5];
        ASSERT_EQ(1, xor40_final(&x, out));
        EXPECT_EQ(hex(c.fold), Bytes(out, out + 5)) << c.data;
    }
}

// Triple DES with three keys through OpenSSL; single DES is triple DES with three equal keys.
Bytes opensslDes3(const Bytes &key24, const Bytes &iv, const Bytes &data, bool encrypt)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size());
    int n = 0;
    // EXPECT is used because ASSERT contains a bare return, which does not compile in a function
    // that returns a value.
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key24.data(), iv.data(), encrypt ? 1 : 0));
    // With padding off, the update call puts out every whole block itself, so the output is as
    // long as the input and no final call is needed. The data must be a multiple of 8 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, data.data(), (int)data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST(CryptoCiphers, DesAndTripleDesMatchOpenSsl)
{
    // The classic worked example of DES.
    des_schedule ks;
    des_key_schedule(hex("133457799BBCDFF1").data(), &ks);
    Bytes block = hex("0123456789ABCDEF");
    des_encrypt_block(&ks, block.data());
    EXPECT_EQ(hex("85E813540F0AB405"), block);
    des_decrypt_block(&ks, block.data());
    EXPECT_EQ(hex("0123456789ABCDEF"), block);

    std::mt19937 rng(11);
    for (size_t len : {8, 16, 64, 1024}) {
        Bytes key = randomBytes(rng, 24), iv = randomBytes(rng, 8), data = randomBytes(rng, len);
        des3_cbc_ctx c3;
        memcpy(c3.key, key.data(), 24);
        memcpy(c3.iv, iv.data(), 8);
        c3.direction = 1;
        // The ciphers work in place, so each run gets its own copy and data stays available for
        // comparison.
        Bytes mine = data;
        ASSERT_EQ(1, des3_cbc(mine.data(), mine.size(), &c3));
        EXPECT_EQ(opensslDes3(key, iv, data, true), mine) << len;
        // The context's IV moved on to the last cipher block.
        EXPECT_EQ(Bytes(mine.end() - 8, mine.end()), Bytes(c3.iv, c3.iv + 8));
        // Encryption moved the IV on, so the first one has to be restored before decrypting;
        // otherwise the first block would come out wrong.
        memcpy(c3.iv, iv.data(), 8);
        c3.direction = 0;
        ASSERT_EQ(1, des3_cbc(mine.data(), mine.size(), &c3));
        EXPECT_EQ(data, mine);

        des_cbc_ctx c1;
        memcpy(c1.key, key.data(), 8);
        memcpy(c1.iv, iv.data(), 8);
        c1.direction = 1;
        mine = data;
        ASSERT_EQ(1, des_cbc(mine.data(), mine.size(), &c1));
        // The same 8 bytes three times over make the 24-byte key. In encrypt-decrypt-encrypt the
        // middle step then undoes the first, which leaves one single DES encryption.
        Bytes same(key.begin(), key.begin() + 8);
        same.insert(same.end(), key.begin(), key.begin() + 8);
        same.insert(same.end(), key.begin(), key.begin() + 8);
        EXPECT_EQ(opensslDes3(same, iv, data, true), mine) << len;
        // Two calls chain as one: the second starts from the IV the first left.
        if (len >= 16) {
            Bytes halves = data;
            memcpy(c1.iv, iv.data(), 8);
            ASSERT_EQ(1, des_cbc(halves.data(), 8, &c1));
            ASSERT_EQ(1, des_cbc(halves.data() + 8, halves.size() - 8, &c1));
            EXPECT_EQ(mine, halves);
        }
    }
    // Parity bits are ignored.
    Bytes k1 = hex("133457799BBCDFF1"), k2 = hex("133457799BBCDFF1");
    // The parity bit is the lowest bit of each key byte, so 13 becomes 12 and 34 becomes 35 while
    // the 56 bits DES uses stay equal.
    for (uint8_t &b : k2)
        b ^= 1;
    des_schedule a, b;
    des_key_schedule(k1.data(), &a);
    des_key_schedule(k2.data(), &b);
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
}

TEST(CryptoCiphers, RefusesPartialBlocksAndBadDirections)
{
    uint8_t data[16] = {0};
    // Zeroed contexts have direction 0, which is valid, so the -1 results below can only come from
    // the lengths.
    des_cbc_ctx d = {};
    des3_cbc_ctx t = {};
    rc5_cbc_ctx r = {};
    EXPECT_EQ(-1, des_cbc(data, 12, &d));
    EXPECT_EQ(-1, des3_cbc(data, 7, &t));
    EXPECT_EQ(-1, rc5_cbc(data, 15, &r, 0));
    d.direction = t.direction = r.direction = 2;
    // 16 bytes is a whole number of blocks, so -3 here is about the direction 2, which is neither
    // encrypt (1) nor decrypt (0).
    EXPECT_EQ(-3, des_cbc(data, 16, &d));
    EXPECT_EQ(-3, des3_cbc(data, 16, &t));
    EXPECT_EQ(-3, rc5_cbc(data, 16, &r, 1));
    EXPECT_EQ(Bytes(16, 0), Bytes(data, data + 16)); // nothing touched
    // Zero bytes is a valid length: there is no block to process and the call still succeeds.
    d.direction = 1;
    EXPECT_EQ(1, des_cbc(data, 0, &d));
}

TEST(CryptoCiphers, Rc5MatchesLibtomcryptAndThePublishedVectors)
{
    // RC5-32/12/16 from the cipher's description: each ciphertext is the next plaintext.
    uint32_t S[2 * RC5_MAX_ROUNDS + 2];
    Bytes block = hex("0000000000000000");
    rc5_key_schedule(Bytes(16, 0).data(), 12, S);
    rc5_encrypt_block(S, 12, block.data());
    EXPECT_EQ(hex("21A5DBEE154B8F6D"), block);
    // The block still holds the first ciphertext, which serves as the plaintext under the second
    // key.
    rc5_key_schedule(hex("915F4619BE41B2516355A50110A9CE91").data(), 12, S);
    rc5_encrypt_block(S, 12, block.data());
    EXPECT_EQ(hex("F7C013AC5B2B8952"), block);

    std::mt19937 rng(5);
    for (int rounds : {12, 16}) {
        for (int i = 0; i < 20; ++i) {
            Bytes key = randomBytes(rng, 16), pt = randomBytes(rng, 8), ct(8), back(8);
            ASSERT_TRUE(tomcrypt_rc5_ecb(key.data(), rounds, pt.data(), ct.data(), true));
            // The schedule depends on the round count as well as the key, so it is rebuilt for
            // each pair and must be used with the same count in both directions.
            rc5_key_schedule(key.data(), rounds, S);
            Bytes mine = pt;
            rc5_encrypt_block(S, rounds, mine.data());
            EXPECT_EQ(ct, mine) << rounds;
            rc5_decrypt_block(S, rounds, mine.data());
            EXPECT_EQ(pt, mine);
        }
    }
    // CBC against libtomcrypt's; 12 and 16 rounds differ.
    Bytes key = randomBytes(rng, 16), iv = randomBytes(rng, 8), data = randomBytes(rng, 40);
    std::vector<Bytes> ciphertexts;
    // The flag selects the round count: 1 means 12 rounds and 0 means 16.
    for (int exportable : {1, 0}) {
        Bytes expect = data;
        ASSERT_TRUE(tomcrypt_rc5_cbc_encrypt(key.data(), exportable ? 12 : 16, iv.data(), expect.data(), expect.size()));
        rc5_cbc_ctx c;
        memcpy(c.key, key.data(), 16);
        memcpy(c.iv, iv.data(), 8);
        c.direction = 1;
        Bytes mine = data;
        ASSERT_EQ(1, rc5_cbc(mine.data(), mine.size(), &c, exportable));
        EXPECT_EQ(expect, mine) << exportable;
        ciphertexts.push_back(mine);
        memcpy(c.iv, iv.data(), 8);
        c.direction = 0;
        ASSERT_EQ(1, rc5_cbc(mine.data(), mine.size(), &c, exportable));
        EXPECT_EQ(data, mine);
    }
    // Key, IV and data were the same in both passes, so the difference comes from the flag alone.
    EXPECT_NE(ciphertexts[0], ciphertexts[1]);
}

// ---- big numbers and RSA ----

typedef RsaTestKey Key;

// The result has no leading zero bytes, and a result of zero is an empty vector. Callers that need
// a fixed width must pad it themselves.
Bytes bnModExp(const Bytes &base, const Bytes &exp, const Bytes &mod)
{
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *b = BN_bin2bn(base.data(), (int)base.size(), nullptr), *e = BN_bin2bn(exp.data(), (int)exp.size(), nullptr),
           *m = BN_bin2bn(mod.data(), (int)mod.size(), nullptr), *r = BN_new();
    BN_mod_exp(r, b, e, m, ctx);
    Bytes out(BN_num_bytes(r));
    BN_bn2bin(r, out.data());
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

TEST(CryptoRsa, EncryptionOpenSslDecryptsAndSignaturesOpenSslMakes)
{
    for (int bits : {512, 768, 1024}) {
        Key key(bits);
        crypto_block n = piece(key.n), e = piece(key.e);
        std::mt19937 rng((unsigned)bits);
        Bytes secret = randomBytes(rng, 20), out(key.n.size());
        crypto_block s = piece(secret);
        // Type 2 comes last on purpose of the check below: out must then hold a type 2 encryption
        // to compare with again.
        for (int type : {0, 2}) {
            ASSERT_EQ(0, rsa_public_encrypt(&s, &n, &e, out.data(), type)) << bits;
            EXPECT_EQ(secret, key.privateOp(out, true)) << bits << " type " << type;
        }
        // Two encryptions of the same data differ: the padding is random.
        Bytes again(out.size());
        rsa_public_encrypt(&s, &n, &e, again.data(), 2);
        EXPECT_NE(out, again);

        Bytes digest = randomBytes(rng, 20), got(20);
        Bytes sig = key.privateOp(digest, false);
        ASSERT_EQ(key.n.size(), sig.size());
        crypto_block sp = piece(sig);
        // The caller states the data length it expects, here 20, and the block type, 1 for
        // signatures.
        ASSERT_EQ(0, rsa_public_decrypt(&sp, &n, &e, got.data(), got.size(), 1));
        EXPECT_EQ(digest, got);
        // Another length of data, a flipped bit and the wrong block type are bad blocks.
        EXPECT_EQ(-2, rsa_public_decrypt(&sp, &n, &e, got.data(), 19, 1));
        EXPECT_EQ(-2, rsa_public_decrypt(&sp, &n, &e, got.data(), 20, 2));
        // One changed bit in the signature changes the whole recovered block, so its padding no
        // longer has the expected form.
        sig[sig.size() / 2] ^= 0x10;
        sp = piece(sig);
        EXPECT_EQ(-2, rsa_public_decrypt(&sp, &n, &e, got.data(), 20, 1));
        // A signature longer than the modulus.
        Bytes longer(key.n.size() + 1, 1);
        sp = piece(longer);
        // The length check has its own code, -1, apart from the -2 of a block that decrypts to bad
        // padding.
        EXPECT_EQ(-1, rsa_public_decrypt(&sp, &n, &e, got.data(), 20, 1));
    }
}

TEST(CryptoRsa, OutputKeepsItsLeadingZeroBytes)
{
    // 20 bytes under a 64-byte modulus until a result begins with a zero byte (about one in 256).
    Key key(512);
    crypto_block n = piece(key.n), e = piece(key.e);
    Bytes secret(20, 0x5A), out(64);
    crypto_block s = piece(secret);
    bool seen = false;
    for (int i = 0; i < 20000 && !seen; ++i) {
        // Type 2 draws new random padding on each call, so the same secret gives a new ciphertext
        // every time. At odds of about one in 256, 20000 tries practically cannot miss.
        ASSERT_EQ(0, rsa_public_encrypt(&s, &n, &e, out.data(), 2));
        seen = out[0] == 0;
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(secret, key.privateOp(out, true));
    // The raw operation writes the same number without its leading zeros.
    Bytes raw(64);
    size_t rawLen = 0;
    crypto_block o = piece(out);
    Bytes three = {3};
    crypto_block three_ = piece(three);
    ASSERT_EQ(0, rsa_public_raw(&o, &n, &three_, raw.data(), &rawLen));
    // bnModExp also drops leading zeros, so value and length can be compared directly with what
    // rawLen reports.
    Bytes expect = bnModExp(out, three, key.n);
    EXPECT_EQ(expect, Bytes(raw.begin(), raw.begin() + rawLen));
}

TEST(CryptoRsa, PaddingLimitsAndModulusLimits)
{
    Bytes block(64, 0xAA);
    // The block needs 11 bytes besides the data: a zero, the type, at least 8 padding bytes and a
    // zero separator. In 64 bytes that leaves room for 53, so 54 is refused.
    EXPECT_EQ(-2, pkcs1_pad(block.data(), 64, 54, 1)); // 10 padding bytes would remain
    ASSERT_EQ(0, pkcs1_pad(block.data(), 64, 53, 1));
    EXPECT_EQ(0, block[0]);
    EXPECT_EQ(1, block[1]);
    EXPECT_EQ(Bytes(8, 0xFF), Bytes(block.begin() + 2, block.begin() + 10));
    EXPECT_EQ(0, block[10]);
    // The data sits at the end of the block, from 64 - 53 = 11 on, and padding leaves it
    // untouched.
    EXPECT_EQ(0xAA, block[11]);
    EXPECT_EQ(0, pkcs1_check(block.data(), 64, 1, 53));
    ASSERT_EQ(0, pkcs1_pad(block.data(), 64, 20, 2));
    // With 20 data bytes the separator is at index 43, so the padding covers 2 to 42. It must hold
    // no zero, because the first zero marks its end.
    for (int i = 2; i < 43; ++i)
        EXPECT_NE(0, block[i]);
    EXPECT_EQ(0, pkcs1_check(block.data(), 64, 2, 20));
    EXPECT_EQ(-2, pkcs1_check(block.data(), 64, 2, 21));
    // This zero ends the padding after 3 bytes, at indexes 2 to 4, which is below the minimum of 8
    // and also gives the wrong data length.
    block[5] = 0;
    EXPECT_EQ(-2, pkcs1_check(block.data(), 64, 2, 20));

    Key key(512);
    crypto_block n = piece(key.n), e = piece(key.e);
    // One byte more than the 53 that fit a 64-byte modulus.
    Bytes data(54, 1), out(64);
    crypto_block d = piece(data);
    EXPECT_EQ(-2, rsa_public_encrypt(&d, &n, &e, out.data(), 2));
    // A modulus above 1024 bits, an even one and a zero one are refused.
    Bytes big(129, 0xFF), even = key.n, zero(64, 0);
    even.back() &= 0xFE;
    // 20 bytes would fit, so the refusals below are due to the modulus and not to the data.
    Bytes small(20, 1);
    crypto_block sm = piece(small);
    for (const Bytes *m : {&big, &even, &zero}) {
        crypto_block mp = piece(*m);
        EXPECT_EQ(-3, rsa_public_encrypt(&sm, &mp, &e, out.data(), 2));
    }
    // A base longer than the modulus.
    Bytes longer(65, 1);
    crypto_block lp = piece(longer);
    size_t len = 0;
    Bytes raw(128);
    EXPECT_EQ(-1, rsa_public_raw(&lp, &n, &e, raw.data(), &len));
}

TEST(CryptoBignum, ModularPowersMatchOpenSsl)
{
    std::mt19937 rng(3);
    struct Case {
        size_t modBytes, baseBytes, expBytes;
        int firstExp; // -1 random
    } cases[] = {
        {128, 128, 128, -1}, {128, 5, 3, -1}, {127, 100, 1, 15}, {64, 64, 1, 3},  {64, 64, 1, 0},
        {96, 95, 2, -1},     {3, 2, 1, 16},   {1, 1, 4, -1},     {128, 1, 1, 1}, {33, 33, 17, -1},
    };
    for (const Case &c : cases) {
        Bytes m = randomBytes(rng, c.modBytes), base, exp = randomBytes(rng, c.expBytes);
        // The set top bit gives the modulus its full length and, with the cleared top bit of an
        // equally long base, keeps the base below it. The set low bit makes it odd, as bn_mod_exp
        // refuses even moduli.
        m[0] |= 0x80;
        m.back() |= 1;
        base = randomBytes(rng, c.baseBytes);
        if (c.baseBytes == c.modBytes)
            base[0] &= 0x7F; // below the modulus
        if (c.firstExp >= 0)
            exp[0] = (uint8_t)c.firstExp;
        // 64 words hold 128 bytes, the largest modulus in the table.
        uint16_t mw[64], bw[64] = {0}, rw[64];
        size_t n = bn_from_bytes(mw, m.data(), m.size());
        // The base is passed without a length of its own and has to fill the n words of the
        // modulus, so it gets leading zeros: 27 of them for 100 bytes under 127.
        Bytes padded(m.size() - base.size(), 0);
        padded.insert(padded.end(), base.begin(), base.end());
        bn_from_bytes(bw, padded.data(), padded.size());
        ASSERT_EQ(0, bn_mod_exp(bw, exp.data(), exp.size(), mw, n, rw));
        Bytes got(m.size());
        bn_to_bytes(got.data(), rw, got.size());
        Bytes expect = bnModExp(base, exp, m);
        // Puts back the leading zeros that bnModExp dropped, since got always has the modulus
        // length.
        expect.insert(expect.begin(), got.size() - expect.size(), 0);
        EXPECT_EQ(expect, got) << c.modBytes << "/" << c.expBytes;
    }
    // Leading zero exponent bytes are skipped; no exponent at all gives 1.
    uint16_t m[2] = {0x1234, 0x5679}, b[2] = {0x0001, 0x0002}, r[2];
    ASSERT_EQ(0, bn_mod_exp(b, nullptr, 0, m, 2, r));
    // Words are stored most significant first, so the number 1 is {0, 1}.
    EXPECT_EQ(0, r[0]);
    EXPECT_EQ(1, r[1]);
    uint8_t zeros[3] = {0, 0, 0};
    ASSERT_EQ(0, bn_mod_exp(b, zeros, 3, m, 2, r));
    EXPECT_EQ(1, r[1]);
    uint16_t evenMod[2] = {0x1234, 0x5678};
    // The modulus is checked even when the exponent is zero and the power would need no
    // multiplication.
    EXPECT_EQ(-3, bn_mod_exp(b, zeros, 3, evenMod, 2, r));
}

TEST(CryptoBignum, WordArithmetic)
{
    // An odd byte count puts the first byte alone in the first word.
    uint8_t bytes[3] = {0x01, 0x02, 0x03};
    uint16_t w[2];
    ASSERT_EQ(2u, bn_from_bytes(w, bytes, 3));
    EXPECT_EQ(0x0001, w[0]);
    EXPECT_EQ(0x0203, w[1]);
    uint8_t back[3];
    // Writing 3 bytes from 2 words leaves out the empty upper half of the first word.
    bn_to_bytes(back, w, 3);
    EXPECT_EQ(0, memcmp(bytes, back, 3));

    uint16_t a[3] = {0, 0xFFFF, 0xFFFF}, b[1] = {1}, out[3];
    // 0xFFFFFFFF + 1 = 0x100000000: the carry runs through both low words into the leading zero
    // word.
    ASSERT_EQ(0, bn_add(a, 3, b, 1, out, 3));
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(0, out[1]);
    // Starting at a + 1 drops that spare word, so the 33-bit sum has no room.
    EXPECT_EQ(-2, bn_add(a + 1, 2, b, 1, out, 2)); // the carry does not fit
    ASSERT_EQ(0, bn_sub(b, 1, a, 3, out, 3));      // larger minus smaller
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0xFFFF, out[1]);
    EXPECT_EQ(0xFFFE, out[2]);
    // 0xFFFFFFFF * 0x10 = 0xFFFFFFFF0, which takes three words: 000F FFFF FFF0.
    ASSERT_EQ(0, bn_mul_word(a, 3, 0x10, out, 3));
    EXPECT_EQ(0x000F, out[0]);
    EXPECT_EQ(0xFFFF, out[1]);
    EXPECT_EQ(0xFFF0, out[2]);
    EXPECT_EQ(-2, bn_mul_word(a, 3, 0x10, out, 2));
    EXPECT_TRUE(bn_greater(a, 3, b, 1));
    EXPECT_FALSE(bn_greater(b, 1, a + 2, 1));
    EXPECT_TRUE(bn_not_less(b, 1, b, 1));
    uint16_t padded[3] = {0, 0, 1};
    EXPECT_FALSE(bn_greater(padded, 3, b, 1)); // leading zero words do not count

    uint16_t zero[2] = {0, 0}, m[1] = {7};
    EXPECT_EQ(-3, bn_mod(a, 3, zero, 2, out, 2));
    // The remainder can be as long as the modulus, so a one-word output is refused.
    EXPECT_EQ(-2, bn_mod(a, 3, a, 3, out, 1));
    ASSERT_EQ(0, bn_mod(a, 3, m, 1, out, 1));
    EXPECT_EQ(0xFFFFFFFFu % 7, out[0]);

    for (uint32_t m0 : {1u, 3u, 0x1235u, 0xFFFFu, 0x8001u}) {
        // The inverse is negated: for m0 = 3 it is 0x5555, as 3 * 0x5555 = 0xFFFF. The cast keeps
        // the low 16 bits of the product.
        uint16_t k = bn_mont_inverse((uint16_t)m0);
        EXPECT_EQ(0xFFFFu, (uint16_t)(m0 * k)) << m0; // m0 * k = -1 mod 2^16
    }
    // An even number has no inverse modulo 2^16, so this only pins the value returned for one.
    EXPECT_EQ(0xFFFC, bn_mont_inverse(0x1234));
}
} // namespace
