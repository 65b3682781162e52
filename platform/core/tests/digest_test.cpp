// MD5 and SHA-1 against the published test vectors, whole and fed in two pieces at every cut.
#include "digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes the high half of each byte first and in lower case, to match the published strings: 0x5e
// gives "5e".
std::string hex(const uint8_t *d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += digits[d[i] >> 4], s += digits[d[i] & 15];
    return s;
}

TEST(PlatformDigest, PublishedVectors)
{
    // A million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its
    // own.
    const std::string million(1000000, 'a');
    const std::string numbers = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    struct {
        std::string in;
        const char *md5, *sha1;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {numbers, "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
        {million, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The lengths reach different padding cases: 56 bytes leave no room in their block for the
    // padding byte and the 8-byte length, so a second block follows, while the 80 digits fill one
    // block and 16 bytes of the next.
    for (const auto &c : cases) {
        uint8_t md5[16], sha1[20];
        Plat_md5(c.in.data(), c.in.size(), md5);
        Plat_sha1(c.in.data(), c.in.size(), sha1);
        EXPECT_EQ(c.md5, hex(md5, 16)) << c.in.size();
        EXPECT_EQ(c.sha1, hex(sha1, 20)) << c.in.size();
    }
}

TEST(PlatformDigest, PiecesAndTheClearedContext)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, and then some more, past two blocks of sixty-four";
    uint8_t md5[16], sha1[20];
    Plat_md5(text.data(), text.size(), md5);
    Plat_sha1(text.data(), text.size(), sha1);
    // Cuts 0 and text.size() leave one piece empty, and cut 64 ends the first piece exactly on a
    // block border.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        Plat_Md5 m;
        Plat_md5Begin(&m);
        Plat_md5Add(&m, text.data(), cut);
        // An empty piece with a null pointer must change nothing, even between the two halves.
        Plat_md5Add(&m, nullptr, 0);
        Plat_md5Add(&m, text.data() + cut, text.size() - cut);
        uint8_t d[16];
        Plat_md5End(&m, d);
        EXPECT_EQ(hex(md5, 16), hex(d, 16)) << cut;
        Plat_Sha1 s;
        Plat_sha1Begin(&s);
        Plat_sha1Add(&s, text.data(), cut);
        Plat_sha1Add(&s, text.data() + cut, text.size() - cut);
        uint8_t e[20];
        Plat_sha1End(&s, e);
        EXPECT_EQ(hex(sha1, 20), hex(e, 20)) << cut;
        // Ending a digest has to wipe its context. The OR is zero only if every word in it is, so
        // one check covers the four MD5 words and the first and last SHA-1 words.
        EXPECT_EQ(0u, m.state[0] | m.state[1] | m.state[2] | m.state[3] | s.state[0] | s.state[4]) << cut;
        EXPECT_EQ(0u, m.bits + s.bits) << cut;
    }
}

} // namespace
