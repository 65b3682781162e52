// User-agent profile headers: the profile URL file, the profile difference of a session, and the
// WBXML document octet for octet.
#include "hexbytes.h"
#include "uaprof.h"
#include "wsp_codec.h"

#include "sandbox.h"
#include "shellcommand.h"
#include "stackfile.h"
#include "wap_types.h"

#include <QFile>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdio.h>
#include <stdlib.h>

namespace {
// 0x03 is the WBXML token for an inline string, which runs to a NUL, so "de" becomes 03 64 65 00.
// The NUL is added by count because appending a "\0" literal would add nothing.
std::string inl(const std::string &s) { return std::string(1, '\x03') + s + std::string(1, '\0'); }
} // namespace

TEST(UaProf, ProfileUrlsAreNormalisedAndOtherSchemesRefused)
{
    struct {
        const char *text;
        int ok;
        const char *url;
    } cases[] = {
        {"http://UAProf.Example/Phone.xml\n", 1, "http://UAProf.Example/Phone.xml"}, // case kept
        {"uaprof.example/p.xml", 1, "http://uaprof.example/p.xml"},
        {"https://uaprof.example/p.xml", 0, nullptr},
        {"ftp://uaprof.example/p.xml", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        std::string url;
        EXPECT_EQ(c.ok, UAP_normalise_url(c.text, &url)) << c.text;
        // Refused rows hold a null URL, which must not be compared with a std::string.
        if (c.ok) {
            EXPECT_EQ(c.url, url);
        }
    }
    std::string url;
    EXPECT_EQ(0, UAP_normalise_url(std::string(94, 'a'), &url)); // "http://" would pass 100 characters
    // The limit counts the scheme that gets added: 7 + 93 is exactly 100 characters and passes, 7
    // + 94 is 101 and fails.
    EXPECT_EQ(1, UAP_normalise_url(std::string(93, 'a'), &url));
}

TEST(UaProf, LanguageCollectionIsWrittenAsASequence)
{
    uap_Record rec;
    // Slot 0 is the language, the same order as values() uses further down. The other slots stay
    // empty and leave nothing in the document.
    rec.values[0] = "de,en";
    std::string doc = UAP_wbxml_diff(rec);
    // Literals that contain a NUL are given their length. Without the 7 this first one would stop
    // after three octets.
    std::string prologue = std::string("\x03\x01\x03\x00\xC5\x10\x87", 7) + inl("www") + "\x8E" +
                           inl("1999/02/22-rdf-syntax-ns#") + std::string("\x0F\x87", 2) + inl("www") + "\x8E" +
                           inl("tech/profiles/UAPROF/ccppschema-20021113#") + std::string("\xC6\x05", 2) +
                           inl("KELVO-Profile") + std::string(1, '\0');
    // The comma of "de,en" does not travel: each language is an inline string of its own, with 01
    // 4A between them. The literal that starts with a NUL would be empty without its length.
    std::string body = std::string("\x4C\xC6\x05", 3) + inl("SoftwarePlatform") + std::string("\x8B\x05\x07", 3) +
                       std::string("\x00\x04\x55\x00\x01\x49\x4A", 7) + inl("de") + "\x01\x4A" + inl("en") +
                       std::string("\x01\x01\x01\x01\x01\x01\x01", 7);
    EXPECT_EQ(nerelHex(prologue + body), nerelHex(doc));
    // A record without values gives no document at all, not a bare prologue. The request tests
    // below rely on this to express "no difference".
    EXPECT_EQ("", UAP_wbxml_diff(uap_Record()));
}

class UaProfSession : public SandboxedTest {};

TEST_F(UaProfSession, OnlyValuesThatDifferFromTheDefaultsTravel)
{
    ASSERT_EQ(1, UAP_initialize());
    UAP_set_clientName("WYVO2.0");
    std::string url, diff;
    // This failure must not stick: once the file exists, the same call succeeds below without
    // another UAP_initialize.
    EXPECT_EQ(0, UAP_build_session_headers(nullptr, &url, &diff)); // no profile URL file
    sandbox.writeFile("uaprof_url.txt", "uaprof.example/Phone.xml\n");
    UAP_set_bearer(0x0B);
    ASSERT_EQ(1, UAP_build_session_headers(nullptr, &url, &diff));
    // The file names no scheme, so the line shows the normalised URL. The newline belongs to the
    // result and callers have to expect it.
    EXPECT_EQ("http://uaprof.example/Phone.xml\n", url);
    EXPECT_EQ("", diff); // GPRS and the browser are what the profile says already
    // The bearer is state kept between calls and takes effect at the next build, so it has to be
    // set before the call that should see it.
    UAP_set_bearer(0x0A);
    ASSERT_EQ(1, UAP_build_session_headers(nullptr, &url, &diff));
    EXPECT_NE(std::string::npos, diff.find("GSM_CSD_IPV4"));
    // No language was passed, so the component that would hold it is left out whole and not sent
    // empty.
    EXPECT_EQ(std::string::npos, diff.find("SoftwarePlatform"));
    ASSERT_EQ(1, UAP_build_session_headers("Accept-Language: de,en\r\n", &url, &diff));
    EXPECT_NE(std::string::npos, diff.find(inl("de") + "\x01\x4A" + inl("en")));
    // The two fields as a Connect carries them.
    std::string block;
    wsp_add_profile_headers(url, diff, &block);
    ASSERT_GT(block.size(), 4u);
    EXPECT_EQ('\xB5', block[0]);
    EXPECT_EQ(std::string("http://uaprof.example/Phone.xml"), block.substr(1, 31));
    // One octet for the field, 31 for the URL and one more put the second field at 1 + 31 + 1 =
    // 33. The newline at the end of url therefore does not reach the block as an extra octet.
    EXPECT_EQ('\xB6', block[33]);
}

// A request's profile headers against the defaults (mode 0) and against the session (mode 1). The
// session has been built with the browser on GPRS and the language "de,en".
class UaProfRequest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(1, UAP_initialize());
        UAP_set_clientName("WYVO2.0");
        UAP_set_bearer(0x0B);
        sandbox.writeFile("uaprof_url.txt", "uaprof.example/Phone.xml\n");
        std::string url, diff;
        // The two results are thrown away. The call is made for the session record it leaves
        // behind, which mode 1 compares with, and it needs the URL file, client name and bearer
        // set above.
        ASSERT_EQ(1, UAP_build_session_headers("Accept-Language: de,en\r\n", &url, &diff));
    }
    // The feature files are read from the stack's own file root.
    static void writeStackFile(const char *name, const QByteArray &data)
    {
        // Truncating matters because one test writes the same file twice, the second time with
        // shorter text; the old tail would otherwise stay. A failed ASSERT here leaves only this
        // helper, and the calling test goes on.
        QFile f(QString::fromStdString(device_File_root() + "/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(data.size(), f.write(data));
    }
    // Arguments come in slot order. A null becomes an empty slot, meaning that this value does not
    // differ and is not sent.
    static uap_Record values(const char *language, const char *agent, const char *bearer, const char *size)
    {
        uap_Record r;
        const char *v[UAP_SLOTS] = {language, agent, bearer, size};
        for (int i = 0; i < UAP_SLOTS; ++i)
            r.values[i] = v[i] ? v[i] : "";
        return r;
    }
};

TEST_F(UaProfRequest, OnlyWhatDiffersFromTheComparedRecordTravels)
{
    const uint32_t fLang = UAP_REQ_LANGUAGE, fSize = UAP_REQ_MMS_SIZE, fHdr = UAP_REQ_ACCEPT_LANGUAGE;
    const char *const deflt = "http://uaprof.example/Phone.xml\n";
    // The value is 198 characters, more than its slot takes. The string has a name because the
    // table below keeps its c_str(), which must stay valid through the loop.
    const std::string tooLong = "Accept-Language: " + std::string(198, 'x');
    struct {
        const char *what;
        int mode;
        uint32_t flags;
        // The values string has one line for each profile flag set, language before size. With
        // both flags "fr\r\n300000\n" gives fr and 300000; with the size flag alone "300000" is
        // the size, and the language can come from the header.
        const char *values, *url, *headers;
        int ok;
        const char *urlLine;
        uap_Record diff; // no slot: no Profile-Diff
    } cases[] = {
        {"mode 0 without request information: the default URL alone", 0, 0, "", "", nullptr, 1, deflt, {}},
        {"mode 0, the default language", 0, fHdr, "", "", "Accept-Language: en\r\n", 1, deflt, {}},
        {"mode 0, the request's language", 0, fHdr, "", "", "Accept: */*\r\nAccept-Language: de,en\r\n", 1, deflt,
         values("de,en", nullptr, nullptr, nullptr)},
        {"mode 0, the last accept-language line wins", 0, fHdr, "", "", "accept-language: fr\naccept-language: en\n",
         1, deflt, {}},
        {"mode 0, an accept-language line without its flag is not read", 0, 0, "", "", "Accept-Language: fr\r\n", 1,
         deflt, {}},
        {"mode 0, the request's URL is normalised", 0, 0, "", "other.example/p.xml\nignored", nullptr, 1,
         "http://other.example/p.xml\n", {}},
        {"mode 0, another scheme is refused", 0, 0, "", "https://other.example/p.xml", nullptr, 0, "", {}},
        {"mode 0, profile values", 0, fLang | fSize, "fr\r\n300000\n", "other.example/p.xml", nullptr, 1,
         "http://other.example/p.xml\n", values("fr", nullptr, nullptr, "300000")},
        {"mode 0, a profile value equal to the default is dropped", 0, fLang | fSize, "en\n100000", "", nullptr, 1,
         deflt, {}},
        {"mode 0, the header's language fills the profile's", 0, fSize | fHdr, "300000", "",
         "Accept-Language: fr\r\n", 1, deflt, values("fr", nullptr, nullptr, "300000")},
        {"mode 0, both languages agree", 0, fLang | fHdr, "fr", "", "Accept-Language: fr\r\n", 1, deflt,
         values("fr", nullptr, nullptr, nullptr)},
        {"mode 0, both languages differ", 0, fLang | fHdr, "fr", "", "Accept-Language: de\r\n", 0, "", {}},
        {"mode 0, a flagged value missing", 0, fLang | fSize, "fr\n", "", nullptr, 0, "", {}},
        {"mode 0, a value longer than its slot", 0, fHdr, "", "", tooLong.c_str(), 0, "", {}},
        {"mode 1, the session's language", 1, fHdr, "", "", "Accept-Language: de,en\r\n", 1, "", {}},
        {"mode 1, no request information", 1, 0, "", "", nullptr, 1, "", {}},
        {"mode 1, another language", 1, fHdr, "", "", "Accept-Language: fr\r\n", 1, "",
         values("fr", nullptr, nullptr, nullptr)},
        {"mode 1, the session's URL is not repeated", 1, fSize, "300000", "http://uaprof.example/Phone.xml", nullptr,
         1, "", values(nullptr, nullptr, nullptr, "300000")},
        {"mode 1, another URL", 1, 0, "", "other.example/p.xml", nullptr, 1, "http://other.example/p.xml\n", {}},
        {"mode 1, both languages differ", 1, fLang | fHdr, "fr", "", "Accept-Language: de\r\n", 0, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uap_RequestProfile p{c.flags, c.values, c.url};
        // Both outputs start with old text, so a row expecting "" also proves that they are
        // cleared, even when the call fails.
        uap_HeaderOutput out{"stale", "stale"};
        EXPECT_EQ(c.ok, UAP_build_request_headers(c.mode, &p, c.headers, &out, nullptr));
        EXPECT_EQ(c.urlLine, out.url);
        // The expected octets come from the same encoder, so this checks which values were chosen.
        // Their encoding is pinned by LanguageCollectionIsWrittenAsASequence.
        EXPECT_EQ(nerelHex(UAP_wbxml_diff(c.diff)), nerelHex(out.diff));
    }
}

TEST_F(UaProfRequest, TheClientAndBearerAreComparedToo)
{
    uap_HeaderOutput out;
    UAP_set_bearer(0x0A);
    // Request information and headers may both be null: the client and the bearer are still
    // compared.
    ASSERT_EQ(1, UAP_build_request_headers(0, nullptr, nullptr, &out, nullptr));
    EXPECT_EQ(nerelHex(UAP_wbxml_diff(values(nullptr, nullptr, "GSM_CSD_IPV4", nullptr))), nerelHex(out.diff));
    ASSERT_EQ(1, UAP_build_request_headers(1, nullptr, nullptr, &out, nullptr)); // the session had GPRS
    EXPECT_EQ(nerelHex(UAP_wbxml_diff(values(nullptr, nullptr, "GSM_CSD_IPV4", nullptr))), nerelHex(out.diff));

    // The MMS client: its agent and the platform's size limit (feature 96).
    UAP_set_bearer(0x0B);
    UAP_set_clientName("ZAV");
    // The limit is the third line, 300000. It travels because it differs from the default of
    // 100000.
    writeStackFile("dl_db_feature_value.txt", "DL_DB_FEATURE_ID_MMS_SIZE_LIMIT\n0\n300000\n");
    ASSERT_EQ(1, UAP_build_request_headers(0, nullptr, nullptr, &out, nullptr));
    EXPECT_EQ(nerelHex(UAP_wbxml_diff(values(nullptr, "MmsCharacteristics", nullptr, "300000"))), nerelHex(out.diff));
    std::string url, diff;
    // Builds the session again as the MMS client. Without this, mode 1 would still compare with
    // the browser's session from SetUp and send agent and size.
    ASSERT_EQ(1, UAP_build_session_headers(nullptr, &url, &diff));
    ASSERT_EQ(1, UAP_build_request_headers(1, nullptr, nullptr, &out, nullptr));
    EXPECT_EQ("", out.diff); // the session said it already
    // A limit of 0 counts as no limit given, so only the agent is left in the difference. The new
    // file takes effect without another UAP_initialize.
    writeStackFile("dl_db_feature_value.txt", "DL_DB_FEATURE_ID_MMS_SIZE_LIMIT\n0\n0\n");
    ASSERT_EQ(1, UAP_build_request_headers(0, nullptr, nullptr, &out, nullptr));
    EXPECT_EQ(nerelHex(UAP_wbxml_diff(values(nullptr, "MmsCharacteristics", nullptr, nullptr))), nerelHex(out.diff));
}

TEST_F(UaProfRequest, FailsWithoutAnOutputOrAProfileUrl)
{
    // At least one output is needed. Either alone will do: other tests here pass only the record
    // or only the text.
    EXPECT_EQ(0, UAP_build_request_headers(0, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, UAP_initialize()); // the default record reads its URL again on the next build
    QFile::remove(sandbox.path("uaprof_url.txt"));
    uap_HeaderOutput out;
    // On failure the text is emptied, so a caller cannot send what an earlier request left there.
    std::string text = "stale";
    EXPECT_EQ(0, UAP_build_request_headers(0, nullptr, nullptr, &out, &text));
    EXPECT_EQ("", text);
}

namespace {
std::string md5Base64(const std::string &text)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr));
    unsigned char b64[64] = {};
    // The 16 octets of an MD5 digest become 24 characters, and EVP_EncodeBlock adds a NUL. The
    // buffer would be too small for a digest of 48 octets, which needs 64 characters and the NUL.
    EVP_EncodeBlock(b64, md, (int)n);
    return reinterpret_cast<char *>(b64);
}

} // namespace

// The text form: the profile line carries the digest of the difference that follows it, and the
// difference is an RDF document an XML parser takes.
TEST_F(UaProfRequest, TextFormNamesItsDifferenceByDigest)
{
    struct {
        const char *what;
        int mode;
        const char *language;
        // local-name() matches elements whatever their prefix, so xmllint needs no namespace set
        // up. The second row reads the value back as written, which works only if its markup was
        // escaped.
        const char *xpath, *expect;
    } cases[] = {
        {"a sequence of two languages", 0, "de,en", "count(//*[local-name()='Seq']/*[local-name()='li'])", "2"},
        {"markup in a value stays text", 1, "<b>&\"", "string(//*[local-name()='li'])", "<b>&\""},
    };
    const bool haveXmllint = system("command -v xmllint >/dev/null 2>&1") == 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uap_RequestProfile p{UAP_REQ_ACCEPT_LANGUAGE, "", ""};
        std::string headers = std::string("Accept-Language: ") + c.language + "\r\n", text;
        uap_HeaderOutput bin;
        ASSERT_EQ(1, UAP_build_request_headers(c.mode, &p, headers.c_str(), &bin, &text));
        EXPECT_NE("", bin.diff); // each output record gets its own form

        size_t nl = text.find('\n');
        ASSERT_NE(std::string::npos, nl);
        // The first newline ends the profile line, and all that follows is the difference.
        std::string line = text.substr(0, nl + 1), diff = text.substr(nl + 1);
        // Mode 1 leaves out the session's URL, but the difference still names the profile it changes.
        EXPECT_EQ("x-wap-profile:\"http://uaprof.example/Phone.xml\",\"1-" + md5Base64(diff) + "\"\n", line);
        const std::string head = "x-wap-profile-diff:1;";
        ASSERT_EQ(head, diff.substr(0, head.size()));
        ASSERT_EQ('\n', diff.back());
        EXPECT_NE(std::string::npos, diff.find("<prf:component><rdf:Description ID =\"SoftwarePlatform\">"));
        if (!haveXmllint)
            continue;
        // The field name is cut off first, because only what follows it is XML.
        QString file = sandbox.writeFile("diff.xml", QByteArray::fromStdString(diff.substr(head.size())));
        // The XPath stands in double quotes because it contains single ones. If xmllint rejects
        // the document, the output does not match and the case fails.
        std::string got = shellOutput("xmllint --xpath \"" + std::string(c.xpath) + "\" '" + file.toStdString() + "'");
        while (!got.empty() && got.back() == '\n')
            got.pop_back();
        EXPECT_EQ(c.expect, got);
    }
    // Skipping comes last so that the digest and layout checks run even without xmllint. A failure
    // among them still fails the test.
    if (!haveXmllint)
        GTEST_SKIP() << "xmllint is not installed; the XML was not parsed";
}

TEST_F(UaProfRequest, TextFormWithoutADifferenceIsTheProfileLineAlone)
{
    uap_RequestProfile p{0, "", "other.example/p.xml"};
    std::string text;
    // Without a difference there is no digest either, so the line ends after the quoted URL.
    ASSERT_EQ(1, UAP_build_request_headers(0, &p, nullptr, nullptr, &text));
    EXPECT_EQ("x-wap-profile:\"http://other.example/p.xml\"\n", text);
    // Nothing to send is a success with empty text, unlike a missing profile URL, which returns 0.
    ASSERT_EQ(1, UAP_build_request_headers(1, nullptr, nullptr, nullptr, &text));
    EXPECT_EQ("", text); // nothing differs from the session
}
