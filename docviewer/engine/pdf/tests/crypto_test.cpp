// The security handler: MD5 and RC4 against their published vectors, and files encrypted by
// qpdf opening to the same tree as qpdf's own decryption of them.
#include "pdf_crypto.h"
#include "pdf_fixture.h"
#include "testfiles.h"

#include <cstdio>
#include <cstring>

#include <QDir>

namespace {

// Checks the ciphers on their own first, then the handler built on them through whole documents.
// The cipher tests turn output bytes into lower-case hex text and compare that with known strings,
// each input going through in one call and in pieces, or split over two calls. The document tests
// open PDF bytes with the fixture's open and compare its return code. Where a file opens, its
// tree, text and links are also held against an unencrypted copy.
std::string hex(const uint8_t *b, size_t n)
{
    std::string s;
    // Two hex digits and the terminating NUL that snprintf writes.
    char buf[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, "%02x", b[i]);
        s += buf;
    }
    return s;
}

} // namespace

TEST(PdfCrypto, Md5MatchesTheRfcVectors)
{
    struct Case {
        std::string input;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) {
        uint8_t d[16];
        Md5_digest(c.input.data(), c.input.size(), d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.input;
        // The same digest when fed in pieces that straddle the 64-byte blocks.
        Md5Context ctx;
        Md5_init(&ctx);
        // Only the 80-byte input really crosses a block: its tenth piece covers bytes 63 to 69,
        // and the last piece is 3 bytes long. The empty input skips the loop, so Md5_final runs
        // straight after Md5_init.
        for (size_t i = 0; i < c.input.size(); i += 7)
            Md5_update(&ctx, c.input.data() + i, std::min<size_t>(7, c.input.size() - i));
        Md5_final(&ctx, d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.input;
    }
}

TEST(PdfCrypto, Rc4MatchesThePublishedVectors)
{
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case &c : cases) {
        Rc4State st;
        Rc4_init(reinterpret_cast<const uint8_t *>(c.key), strlen(c.key), &st);
        // The cipher works in place on this copy. Each plain text needs at least 3 characters,
        // since the second call takes size() - 3 bytes; "pedia" splits into 3 and 2.
        std::string data = c.plain;
        // Two calls continue one key stream.
        Rc4_crypt(reinterpret_cast<uint8_t *>(&data[0]), 3, &st);
        Rc4_crypt(reinterpret_cast<uint8_t *>(&data[3]), data.size() - 3, &st);
        EXPECT_EQ(hex(reinterpret_cast<const uint8_t *>(data.data()), data.size()), c.cipher) << c.key;
    }
}

// PDF_ERR_PASSWORD is the good outcome here: it shows that the dictionary was accepted and only
// the password check failed. The other codes mean the dictionary or the file's ID was refused
// earlier.
TEST_F(PdfTest, EncryptionDictionariesTheHandlerCannotTakeAreRefused)
{
    // Each dictionary differs from a well-formed one (which needs a password: its entries are
    // made up) in one entry.
    const std::string o = "<" + std::string(64, 'A') + ">", u = "<" + std::string(64, 'B') + ">";
    // O and U are 64 hex digits each, 32 bytes. They use different letters so that a search for O
    // cannot match U.
    const std::string good = "/Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O " + o + " /U " + u;
    auto with = [&](const std::string &from, const std::string &to) {
        std::string d = good;
        const size_t at = d.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return d.replace(at, from.size(), to);
    };
    // An empty id leaves the ID entry out of the trailer, while "[]" writes one with no strings.
    // Among the lengths, 44 is no whole number of bytes and 136 exceeds 128 bits.
    const struct {
        std::string dict;
        const char *id;
        int expected;
    } cases[] = {
        {good, "[<0123456789>]", PDF_ERR_PASSWORD},
        {with("/Length 128", "/Length 44"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/Length 128", "/Length 136"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/Length 128", ""), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/V 2", "/V 4"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/R 3", "/R 4"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/Filter /Standard", "/Filter /Other"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/Filter /Standard", ""), "[<01>]", PDF_ERR_NO_NAME},
        {with(o, "<" + std::string(62, 'A') + ">"), "[<01>]", PDF_ERR_ENCRYPTION},
        {with("/P -4", ""), "[<01>]", PDF_ERR_ENCRYPTION},
        {good, "", PDF_ERR_ENCRYPTION},
        {good, "[]", PDF_ERR_ENCRYPTION},
        {with("/V 2 /R 3 /Length 128", "/V 1 /R 2"), "[<01>]", PDF_ERR_PASSWORD}, // 40 bits, no Length
    };
    for (const auto &c : cases) {
        std::string bytes = PdfTest_pageBytesWith("BT /F1 12 Tf 72 700 Td (R) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                                  {"<< " + c.dict + " >>"});
        // The trailer comes after every offset, so it can grow.
        const size_t at = bytes.rfind("/Root 1 0 R");
        ASSERT_NE(at, std::string::npos);
        // "/Root 1 0 R" is 11 characters long, so the new entries land right behind it. Object 6
        // is the extra object passed to the page builder above.
        bytes.insert(at + 11, std::string(" /Encrypt 6 0 R") + (*c.id ? " /ID " : "") + c.id);
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open(bytes, &doc), c.expected) << c.dict << " ID " << c.id;
    }
}

TEST_F(PdfTest, FilesEncryptedByQpdfOpenAsTheirDecryption)
{
    // A page with a string in a dictionary (a link target) and text in a Flate stream, so that
    // both strings and streams pass through the key.
    const std::string plain = PdfFixtures_dir() + "/links.pdf";
    // The arguments are qpdf's user password, owner password and key length, in that order. They
    // reach a shell, so '' stands for an empty password.
    struct Case {
        const char *name;
        const char *args;  /* qpdf's encryption arguments */
        int expected;
    } cases[] = {
        {"r2 40-bit, empty user password", "'' owner 40", 0},
        {"r3 128-bit, empty user password", "'' owner 128 --use-aes=n", 0},
        {"r3 128-bit, both passwords empty (the owner check succeeds)", "'' '' 128 --use-aes=n", 0},
        {"r3 a user password is needed", "user owner 128 --use-aes=n", PDF_ERR_PASSWORD},
        {"v4 AES is refused", "'' owner 128 --use-aes=y", PDF_ERR_ENCRYPTION},
    };
    const QString dir = sandbox.path("/crypt");
    QDir().mkpath(dir);
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string enc = dir.toStdString() + "/enc" + std::to_string(i) + ".pdf";
        // The increment sits here so that both names of a case share one number and a case that
        // stops early still moves on to the next.
        const std::string dec = dir.toStdString() + "/dec" + std::to_string(i++) + ".pdf";
        int rc = 0;
        // qpdf refuses to write RC4 without --allow-weak-crypto. Object streams would bring a
        // cross-reference stream, which the reader rejects with PDF_ERR_SYNTAX.
        PdfTest_run("qpdf --allow-weak-crypto --object-streams=disable --encrypt " + std::string(c.args) + " -- " +
                        plain + " " + enc + " 2>&1",
                    &rc);
        ASSERT_EQ(rc, 0);
        Edr_Doc *doc = nullptr;
        EXPECT_EQ(open(readFileString(enc), &doc), c.expected);
        if (c.expected)
            continue;
        // No password is given because each case that gets this far has an empty user password.
        PdfTest_run("qpdf --decrypt --object-streams=disable " + enc + " " + dec + " 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        Edr_Doc *plainDoc = nullptr;
        ASSERT_EQ(open(readFileString(dec), &plainDoc), 0);
        EXPECT_EQ(dump(doc), dump(plainDoc));
        EXPECT_EQ(allText(doc), u"Hello, PDF");
        EXPECT_EQ(links(doc), links(plainDoc));
        // Two empty lists would also compare equal, so this proves that a link was really read.
        EXPECT_FALSE(links(doc).empty());
    }
}
