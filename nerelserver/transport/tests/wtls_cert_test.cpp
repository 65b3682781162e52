// The WTLS certificate store and the certificate checks, on certificates built here byte by byte:
// the folder scan, image headers, the root list's order, the issuer rule and single-certificate
// checks. Chains signed by real keys are verified end to end in wtls_stack_test.cpp.
#include "wtls_cert.h"
#include "wtls_keyexchange.h"

#include "sandbox.h"

#include <gtest/gtest.h>

namespace {
// These tests drive the certificate parser, the folder store, the root list and the chain check
// with certificates assembled in memory. textId makes a name, cert wraps two names into a
// certificate, and the tests write the result to the sandbox folder, put an image header before it
// or hand it straight to the parser. The store and the root list are shared by the whole process,
// so the fixture resets them around its tests. The signature is a dummy, so success is expected
// from parsing, listing and single-certificate checks but never from a chain.
std::string textId(const std::string &name)
{
    return std::string("\x01\x00\x6A", 3) + (char)name.size() + name;
}

// A certificate with a 128-byte modulus and a dummy signature.
std::string cert(const std::string &issuerId, const std::string &subjectId, uint32_t from = 0,
                 uint32_t until = 0xFFFFFFFF, int version = 1, int alg = 2, int param = 0)
{
    // Appends the fields in the order the parser reads them, with no separators, so moving one
    // line shifts every later field. Two names of "Root" take 8 bytes each and give 169 bytes in
    // all.
    std::string c;
    c += (char)version;
    c += (char)alg;
    c += issuerId;
    // Writes each time as four bytes, high byte first: 1000000 becomes 00 0F 42 40.
    for (uint32_t t : {from, until})
        for (int sh = 24; sh >= 0; sh -= 8)
            c += (char)(t >> sh);
    c += subjectId;
    c += (char)2;
    c += (char)param;
    c += std::string("\x00\x03\x01\x00\x01", 5);
    // The leading byte C5 has its top bit set, so the modulus really is 1024 bits long. The key
    // size checks depend on that.
    c += std::string("\x00\x80", 2) + std::string(128, '\xC5');
    // These last six bytes, a two-byte length and "sign", are the 6 that ParserRefusals subtracts
    // to find the signed part.
    c += std::string("\x00\x04sign", 6);
    return c;
}

class CertStoreTest : public SandboxedTest {
protected:
    // Makes the store look at this test's folder instead of keeping what an earlier test found.
    void SetUp() override { cm_rescan(); }
    void TearDown() override
    {
        // Both resets are needed: roots added by a test and the remembered folder contents would
        // otherwise reach the next one.
        cm_clear_rootList();
        cm_rescan();
    }
};
} // namespace

TEST_F(CertStoreTest, FolderScanKeepsCertificateNamesOfAtMostEighteenCharacters)
{
    const std::string c = cert(textId("Root"), textId("Root"));
    // The contents are identical, so the name alone decides. Two pass; the others fail on the
    // extension, the leading dot and a length of 30.
    for (const char *name : {"a.crt", "b.cer", "c.txt", ".hidden.crt", "a-name-far-too-long-for-it.crt"})
        sandbox.writeFile(QString("/usr/setup/cert/wtls/") + name, QByteArray(c.data(), (int)c.size()));
    EXPECT_EQ(2, CM_WTLSGetCertNumber());
    uint8_t image[CM_IMAGE_MAX];
    size_t len = 0;
    ASSERT_EQ(1, CM_WTLSGetCertificate(1, image, &len));
    // The image is the file with a 16-byte header put in front, here 16 + 169 = 185 bytes.
    EXPECT_EQ(16 + c.size(), len);
    EXPECT_EQ("RMTT01", std::string(reinterpret_cast<char *>(image), 6));
    // Numbers start at 1, so with two certificates 3 is already past the end.
    EXPECT_EQ(0, CM_WTLSGetCertificate(3, image, &len));
    EXPECT_EQ(0, CM_WTLSGetCertificate(7, image, &len));
}

TEST_F(CertStoreTest, SevenFilesYieldNoneOnTheFirstScan)
{
    const std::string c = cert(textId("Root"), textId("Root"));
    for (int i = 0; i < 7; ++i)
        sandbox.writeFile(QString("/usr/setup/cert/wtls/%1.crt").arg(i), QByteArray(c.data(), (int)c.size()));
    // The order of these two lines matters: the same call gives 0 and then 7, although no file
    // changes in between.
    EXPECT_EQ(0, CM_WTLSGetCertNumber());
    EXPECT_EQ(7, CM_WTLSGetCertNumber());
}

TEST_F(CertStoreTest, ImagesAndRootListOrder)
{
    const std::string body = cert(textId("Root"), textId("Root"));
    struct {
        std::string header;
        int result;
    } images[] = {
        {"RMTT01xxxxxxxxxx", CM_ERROR_SUCCESS}, {"OMTT01xxxxxxxxxx", CM_ERROR_SKIPPED},
        {"XMTT01xxxxxxxxxx", CM_ERROR_INVALID}, {"RMTTg1xxxxxxxxxx", CM_ERROR_INVALID},
        {"RMTT02xxxxxxxxxx", CM_ERROR_INVALID}, {"RQTT01xxxxxxxxxx", CM_ERROR_INVALID},
    };
    // Each failing header differs from the accepted first one in a single character, so a wrong
    // result points to that position.
    for (const auto &i : images) {
        std::string img = i.header + body;
        cm_FileInfo f;
        EXPECT_EQ(i.result, cm_util_parse_file(1, reinterpret_cast<const uint8_t *>(img.data()), img.size(), &f))
            << i.header;
    }
    cm_FileInfo f;
    // Fifteen bytes, one short of a full header, count as a bad argument and not as an invalid
    // image.
    EXPECT_EQ(CM_ERROR_PARAM, cm_util_parse_file(1, reinterpret_cast<const uint8_t *>("RMTT01xxxxxxxxx"), 15, &f));

    // Ranks 3, 0, 1, 3 are listed 1, the second 3, the first 3, 0.
    cm_init_rootList();
    // The id is the index plus one, so ids 1 to 4 have ranks 3, 0, 1 and 3. Rank 0 goes last and
    // the newer of two equal ranks goes first, which gives 3, 4, 1, 2.
    const char ranks[] = {'3', '0', '1', '3'};
    for (int i = 0; i < 4; ++i) {
        std::string img = std::string("RMTT") + ranks[i] + "1xxxxxxxxxx" + body;
        ASSERT_EQ(CM_ERROR_SUCCESS,
                  cm_add_certificate((uint8_t)(i + 1), reinterpret_cast<const uint8_t *>(img.data()), img.size()));
    }
    std::vector<int> ids;
    for (const cm_RootNode &n : cm_get_list())
        ids.push_back(n.id);
    EXPECT_EQ((std::vector<int>{3, 4, 1, 2}), ids);
    // The image itself is valid; it is refused because id 2 is taken, and the list must keep its
    // four entries.
    std::string again = "RMTT11xxxxxxxxxx" + body;
    EXPECT_EQ(CM_ERROR_PARAM, cm_add_certificate(2, reinterpret_cast<const uint8_t *>(again.data()), again.size()));
    EXPECT_EQ(4u, cm_get_list().size());
}

TEST(WtlsCertificates, ParserRefusals)
{
    // An X.509 name is reported as an unknown CA, apart from malformed data. The literal
    // "\x02\x03" "abc" is split because a hex escape would otherwise swallow the letters a, b and
    // c. The cut at 40 bytes falls inside the modulus, which starts at offset 29.
    struct {
        const char *name;
        std::string data;
        int result;
    } cases[] = {
        {"text names", cert(textId("Issuer"), textId("Subject")), WTLS_CERT_OK},
        {"binary and key-hash names", cert(std::string("\x02\x03" "abc", 5), std::string(1, '\xFE') + std::string(20, 'h')),
         WTLS_CERT_OK},
        {"X.509 issuer", cert(std::string("\xFF\x01x", 3), textId("S")), WTLS_UNKNOWN_CA},
        {"X.509 subject", cert(textId("I"), std::string("\xFF\x01x", 3)), WTLS_UNKNOWN_CA},
        {"parameter index 1", cert(textId("I"), textId("S"), 0, 0xFFFFFFFF, 1, 2, 1), WTLS_PARSE_FAIL},
        {"cut short", cert(textId("I"), textId("S")).substr(0, 40), WTLS_PARSE_FAIL},
        {"two bytes", std::string("\x01\x02", 2), WTLS_PARSE_FAIL},
    };
    for (const auto &c : cases) {
        wtls_Certificate out;
        size_t used = 0;
        EXPECT_EQ(c.result, get_WTLScert(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size(), &used, &out))
            << c.name;
        if (c.result == WTLS_CERT_OK) {
            EXPECT_EQ(c.data.size(), used) << c.name;
            // For the names Issuer and Subject the certificate has 174 bytes, so 168 are covered
            // by the signature.
            EXPECT_EQ(c.data.size() - 6, out.tbs.size()) << c.name; // up to the signature's length
        }
    }
}

TEST(WtlsCertificates, SingleCertificateChecksAndIssuerRule)
{
    // Drops the parser's result and passes no place for the used length, so a row whose data did
    // not parse would show up only as a wrong validation result.
    auto parse = [](const std::string &d) {
        wtls_Certificate c;
        get_WTLScert(reinterpret_cast<const uint8_t *>(d.data()), d.size(), nullptr, &c);
        return c;
    };
    // A fixed clock puts the rows one second outside the validity period: one ends at 999999,
    // another starts at 1000001. Both give the same code.
    const uint32_t now = 1000000;
    struct {
        const char *name;
        std::string data;
        int suite, result;
    } cases[] = {
        {"good", cert(textId("I"), textId("S"), 0, 2000000), WTLS_KX_RSA, WTLS_CERT_OK},
        {"1024-bit key under RSA_512", cert(textId("I"), textId("S")), WTLS_KX_RSA_512, WTLS_PARSE_FAIL},
        {"expired", cert(textId("I"), textId("S"), 0, now - 1), WTLS_KX_RSA, WTLS_CERT_EXPIRED},
        {"not yet valid", cert(textId("I"), textId("S"), now + 1), WTLS_KX_RSA, WTLS_CERT_EXPIRED},
        {"ecdsa signature", cert(textId("I"), textId("S"), 0, 0xFFFFFFFF, 1, 1), WTLS_KX_RSA, WTLS_CERT_BAD_ALGORITHM},
        {"version 2", cert(textId("I"), textId("S"), 0, 0xFFFFFFFF, 2), WTLS_KX_RSA, WTLS_CERT_BAD_VERSION},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, wtls_validate_certificate(parse(c.data), c.suite, now)) << c.name;

    // The 13 bytes before "T=ca" equal the start of the 21-byte parent name. The same 17-byte name
    // as parent is refused, so plain equality is not enough for such a name.
    wtls_Identifier child = {1, 106, "Example CA;ABT=ca"}; // 17 bytes ending in "T=ca"
    wtls_Identifier parent = {1, 106, "Example CA;ABcdefghij"};
    parent.name.resize(21);
    EXPECT_TRUE(wtls_issuer_matches(child, parent));
    EXPECT_FALSE(wtls_issuer_matches(child, wtls_Identifier{1, 106, "Example CA;ABT=ca"}));
    EXPECT_FALSE(wtls_issuer_matches(wtls_Identifier{2, 0, "abc"}, wtls_Identifier{2, 0, "abcd"}));
    EXPECT_TRUE(wtls_issuer_matches(wtls_Identifier{2, 0, "abc"}, wtls_Identifier{2, 0, "abc"}));
    // Type 255 does not match even when both sides are identical.
    EXPECT_FALSE(wtls_issuer_matches(wtls_Identifier{255, 0, "x"}, wtls_Identifier{255, 0, "x"}));

    // A chain whose entry is not a WTLS certificate, and one whose top has no trusted root.
    const std::string entry = cert(textId("Nobody"), textId("S"), 0, 2000000);
    // The byte before the certificate tells its format: 1 is taken as WTLS, 2 is not.
    std::string notWtls = "\x02" + entry, chain = "\x01" + entry;
    wtls_Certificate server;
    int expired = 0;
    EXPECT_EQ(WTLS_CERT_NOT_WTLS, wtls_verify_chain(reinterpret_cast<const uint8_t *>(notWtls.data()), notWtls.size(),
                                                    WTLS_KX_RSA, now, &server, &expired));
    cm_init_rootList();
    EXPECT_EQ(WTLS_UNKNOWN_CA, wtls_verify_chain(reinterpret_cast<const uint8_t *>(chain.data()), chain.size(),
                                                 WTLS_KX_RSA, now, &server, &expired));
    cm_clear_rootList();
}
