// User-agent profile headers: the profile URL file, the profile difference of a session, and the
// WBXML document octet for octet.
#include "hexbytes.h"
#include "uaprof.h"
#include "wsp_codec.h"

#include "sandbox.h"
#include "wap_types.h"

#include <gtest/gtest.h>

namespace {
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
        if (c.ok) {
            EXPECT_EQ(c.url, url);
        }
    }
    std::string url;
    EXPECT_EQ(0, UAP_normalise_url(std::string(94, 'a'), &url)); // "http://" would pass 100 characters
    EXPECT_EQ(1, UAP_normalise_url(std::string(93, 'a'), &url));
}

TEST(UaProf, LanguageCollectionIsWrittenAsASequence)
{
    uap_Record rec;
    rec.values[0] = "de,en";
    std::string doc = UAP_wbxml_diff(rec);
    std::string prologue = std::string("\x03\x01\x03\x00\xC5\x10\x87", 7) + inl("www") + "\x8E" +
                           inl("1999/02/22-rdf-syntax-ns#") + std::string("\x0F\x87", 2) + inl("www") + "\x8E" +
                           inl("tech/profiles/UAPROF/ccppschema-20021113#") + std::string("\xC6\x05", 2) +
                           inl("KELVO-Profile") + std::string(1, '\0');
    std::string body = std::string("\x4C\xC6\x05", 3) + inl("SoftwarePlatform") + std::string("\x8B\x05\x07", 3) +
                       std::string("\x00\x04\x55\x00\x01\x49\x4A", 7) + inl("de") + "\x01\x4A" + inl("en") +
                       std::string("\x01\x01\x01\x01\x01\x01\x01", 7);
    EXPECT_EQ(nerelHex(prologue + body), nerelHex(doc));
    EXPECT_EQ("", UAP_wbxml_diff(uap_Record()));
}

class UaProfSession : public SandboxedTest {};

TEST_F(UaProfSession, OnlyValuesThatDifferFromTheDefaultsTravel)
{
    ASSERT_EQ(1, UAP_initialize());
    UAP_set_clientName("WYVO2.0");
    std::string url, diff;
    EXPECT_EQ(0, UAP_build_session_headers(nullptr, &url, &diff)); // no profile URL file
    sandbox.writeFile("uaprof_url.txt", "uaprof.example/Phone.xml\n");
    UAP_set_bearer(0x0B);
    ASSERT_EQ(1, UAP_build_session_headers(nullptr, &url, &diff));
    EXPECT_EQ("http://uaprof.example/Phone.xml\n", url);
    EXPECT_EQ("", diff); // GPRS and the browser are what the profile says already
    UAP_set_bearer(0x0A);
    ASSERT_EQ(1, UAP_build_session_headers(nullptr, &url, &diff));
    EXPECT_NE(std::string::npos, diff.find("GSM_CSD_IPV4"));
    EXPECT_EQ(std::string::npos, diff.find("SoftwarePlatform"));
    ASSERT_EQ(1, UAP_build_session_headers("Accept-Language: de,en\r\n", &url, &diff));
    EXPECT_NE(std::string::npos, diff.find(inl("de") + "\x01\x4A" + inl("en")));
    // The two fields as a Connect carries them.
    std::string block;
    wsp_add_profile_headers(url, diff, &block);
    ASSERT_GT(block.size(), 4u);
    EXPECT_EQ('\xB5', block[0]);
    EXPECT_EQ(std::string("http://uaprof.example/Phone.xml"), block.substr(1, 31));
    EXPECT_EQ('\xB6', block[33]);
}
