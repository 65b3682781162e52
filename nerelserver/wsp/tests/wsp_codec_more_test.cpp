// The codec's decoders at their edges: the allocator's product, a header list that runs full,
// Long-integer media codes, integers wider than 32 bits, Profile-Warning; encoder vectors; and the
// PDUs the layer sends, read back by tshark from a capture the test writes itself.
#include "wsp_codec.h"
#include "wsp_layer.h"

#include "sandbox.h"
#include "stackfeatures.h"
#include "stackharness.h"
#include "udppeer.h"
#include "wait.h"
#include "wap_types.h"

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::string hex(const std::string &s)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
        out += ' ';
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

std::string bin(std::initializer_list<int> octets)
{
    std::string s;
    for (int o : octets)
        s.push_back((char)o);
    return s;
}

wsp_cursor cursor(const std::string &s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    return {p, p + s.size()};
}

int decode(const std::string &block, std::string *text)
{
    return wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), text);
}

// The header encoder under the 1.2 rows these vectors are written for: the version is passed where
// the encoder takes one.
template <typename... A> auto encodeAt(int, A... a) -> decltype(wsp_enc_hdr(a..., "1.2"))
{
    return wsp_enc_hdr(a..., "1.2");
}
template <typename... A> int encodeAt(long, A... a)
{
    return wsp_enc_hdr(a...);
}
int encode(const char *text, std::string *block)
{
    return encodeAt(0, text, block);
}

std::string httpDate(uint32_t seconds)
{
    time_t t = seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}
} // namespace

TEST(WspAlloc, ProductsThatWrapSixteenBitsAreRefused)
{
    struct {
        size_t count, size;
        bool granted;
    } cases[] = {
        {257, 256, false},   // 65792 would leave 256 in 16 bits
        {256, 257, false},
        {0x8001, 2, false},  // 65538 would leave 2
        {3, 0x5556, false},  // 65538 again, the other way round
        {1, 0xFFFF, true},
        {255, 257, true},    // 65535 exactly
    };
    for (const auto &c : cases) {
        void *p = wsp_alloc_checked(c.count, c.size);
        EXPECT_EQ(c.granted, p != nullptr) << c.count << " x " << c.size;
        if (p) {
            // The whole block is there and zeroed (the sanitizer sees any shortfall).
            const uint8_t *b = static_cast<const uint8_t *>(p);
            EXPECT_EQ(0, b[0]);
            EXPECT_EQ(0, b[c.count * c.size - 1]);
        }
        device_Mem_free(p);
    }
}

// The list holds 63 names. Once it is full a new well-known field is dropped and the block goes on
// (merges into names already there still work); a new application header ends the block with
// WSP_CODEC_EFULL and the lines taken so far, never silently short.
TEST(WspHeaders, AFullListDropsWellKnownFieldsAndStopsAtAnApplicationHeader)
{
    std::string full = bin({0x80, 0x82}); // accept: text/html
    for (int i = 1; i < 63; ++i) {
        const std::string name = "X-H" + std::to_string(i);
        full += name + '\0' + "v" + '\0';
    }
    auto linesWith = [](const std::string &accept, const std::string &h1) {
        std::string t = "accept: " + accept + "\r\n";
        for (int i = 1; i < 63; ++i)
            t += "x-h" + std::to_string(i) + ": " + (i == 1 ? h1 : "v") + "\r\n";
        return t;
    };
    struct {
        const char *what;
        std::string tail;
        int result;
        std::string text;
    } cases[] = {
        {"exactly full", "", WSP_CODEC_OK, linesWith("text/html", "v")},
        {"a new well-known field is dropped, the next merges", bin({0x8D, 0x81, 0x80, 0x9D}), WSP_CODEC_OK,
         linesWith("text/html,image/gif", "v")},
        {"an application header merges into its name", std::string("x-h1\0w\0", 7), WSP_CODEC_OK,
         linesWith("text/html", "v,w")},
        {"a new application header ends the block", std::string("X-Late\0z\0", 9) + bin({0x80, 0x9D}),
         WSP_CODEC_EFULL, linesWith("text/html", "v")},
    };
    for (const auto &c : cases) {
        std::string text;
        EXPECT_EQ(c.result, decode(full + c.tail, &text)) << c.what;
        EXPECT_EQ(c.text, text) << c.what;
    }
}

TEST(WspHeaders, LongIntegerMediaCodesNameTheirRowOrTheTypeSentThatWay)
{
    struct {
        std::string octets;
        const char *text;
    } cases[] = {
        {bin({0x02, 0x01, 0x42}), "application/vnd.syncml.dm+wbxml"},
        {bin({0x02, 0x01, 0x7F}), "application/x-agps"},
        {bin({0x03, 0x02, 0x02, 0x01}), "application/vnd.uplanet.cacheop-wbxml"},
        {bin({0x03, 0x02, 0x02, 0x0A}), "application/vnd.phonecom.mmc-wbxml"},
        {bin({0x05, 0x02, 0x03, 0x0A, 0x81, 0xEA}), "application/vnd.wap.emn+wbxml;charset=utf-8"},
        // Codes no row carries.
        {bin({0x03, 0x02, 0x02, 0x0C}), "application/vnd.phonecom.mmc-wbxml"},
        {bin({0x04, 0x03, 0x01, 0x00, 0x00}), "application/vnd.phonecom.mmc-wbxml"},
        // The numbered rows travel as Short-integers; in the long form they are no row.
        {bin({0x02, 0x01, 0x03}), "application/vnd.phonecom.mmc-wbxml"},
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_content_type(&cur, &text)) << hex(c.octets);
        EXPECT_EQ(c.text, text) << hex(c.octets);
        EXPECT_EQ(cur.end, cur.p) << hex(c.octets);
    }
}

TEST(WspPrimitives, IntegerTextsShowWideValuesInHexadecimal)
{
    // The longest a Short-length allows: 30 octets, 60 digits.
    static const char digits[] = "0123456789ABCDEF";
    std::string thirty = bin({0x1E}), thirtyText = "0X";
    for (int i = 0; i < 30; ++i) {
        thirty.push_back((char)(0xF0 + i % 16));
        thirtyText += 'F';
        thirtyText += digits[i % 16];
    }
    struct {
        std::string octets;
        int result;
        const char *text;
        size_t used;
    } cases[] = {
        {bin({0x85}), WSP_CODEC_OK, "5", 1},
        {bin({0xFF, 0x00}), WSP_CODEC_OK, "127", 1},
        {bin({0x00}), WSP_CODEC_OK, "0", 1},
        {bin({0x02, 0x01, 0x00}), WSP_CODEC_OK, "256", 3},
        {bin({0x04, 0xFF, 0xFF, 0xFF, 0xFF}), WSP_CODEC_OK, "4294967295", 5},
        {bin({0x05, 0x01, 0x02, 0x03, 0x04, 0x0A}), WSP_CODEC_OK, "0X010203040A", 6},
        {bin({0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x99}), WSP_CODEC_OK, "0X000000000001", 7},
        {thirty, WSP_CODEC_OK, thirtyText.c_str(), 31},
        {bin({0x05, 0x01, 0x02, 0x03, 0x04}), WSP_CODEC_EFORMAT, "", 0}, // an octet short
        {bin({0x1F, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05}), WSP_CODEC_EFORMAT, "", 0},
        {std::string("12\0", 3), WSP_CODEC_EFORMAT, "", 0},
        {bin({0x22, 0x00}), WSP_CODEC_EFORMAT, "", 0},
        {std::string(), WSP_CODEC_EFORMAT, "", 0},
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        const uint8_t *start = cur.p;
        std::string text;
        ASSERT_EQ(c.result, wsp_get_integer_text(&cur, &text)) << hex(c.octets);
        EXPECT_EQ(c.used, (size_t)(cur.p - start)) << hex(c.octets);
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(c.text, text) << hex(c.octets);
        }
    }

    // The typed parameters that carry such a number: type, size and max-age.
    struct {
        std::string octets;
        const char *text;
    } params[] = {
        {bin({0x08, 0x83, 0x96, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A}), "text/plain;size=0X010203040A"},
        {bin({0x04, 0x83, 0x96, 0x01, 0x10}), "text/plain;size=16"},
        {bin({0x08, 0x83, 0x83, 0x05, 0x00, 0x00, 0x00, 0x00, 0x07}), "text/plain;type=0X0000000007"},
        {bin({0x03, 0x83, 0x83, 0x87}), "text/plain;type=7"},
    };
    for (const auto &p : params) {
        wsp_cursor cur = cursor(p.octets);
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_content_type(&cur, &text)) << hex(p.octets);
        EXPECT_EQ(p.text, text) << hex(p.octets);
    }
    std::string cookie =
        bin({0xC1, 0x0F, 0x9F, 'a', 0, 'b', 0, 0x8E, 0x05, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x8F, '/', 0});
    std::string text;
    ASSERT_EQ(WSP_CODEC_OK, decode(cookie, &text));
    EXPECT_EQ("set-cookie: a=b;Version=1;max-age=0X010203040A;path=/\r\n", text);
}

TEST(WspHeaders, ProfileWarningsDecodeWithTheirTargetAndDate)
{
    const uint32_t when = 1200000000;
    std::string dated = bin({0x04});
    dated += (char)(when >> 24);
    dated += (char)(when >> 16);
    dated += (char)(when >> 8);
    dated += (char)when;
    const std::string target = std::string("http://uap.example/p.xml") + '\0'; // 31 octets with a date
    const std::string shortTarget = std::string("http://u.ex/p") + '\0';
    // The value's length in a Short-length, or behind the length quote when over 30.
    auto general = [](int code, const std::string &rest) {
        const size_t len = 1 + rest.size();
        return (len <= 30 ? bin({0xB7, (int)len}) : bin({0xB7, 0x1F, (int)len})) + (char)code + rest;
    };
    struct {
        std::string octets;
        std::string text;
    } cases[] = {
        {bin({0xB7, 0x90}), "profile-warning: 100\r\n"},
        {bin({0xC4, 0xA3}), "profile-warning: 203\r\n"},              // the 1.4 code of the field
        {bin({0xB7, 0x90, 0xC4, 0xA1}), "profile-warning: 100\r\nprofile-warning: 201\r\n"},
        {general(0x92, target + dated), "profile-warning: 102  http://uap.example/p.xml " + httpDate(when) + "\r\n"},
        {general(0xA0, shortTarget + dated), "profile-warning: 200  http://u.ex/p " + httpDate(when) + "\r\n"},
        {bin({0xB7, 0x93}), ""},                                      // no such code
        {bin({0xB7, 0x80}), ""},
        {general(0x93, target + dated), ""},
        {general(0x90, target), ""},                                  // no date
        {general(0x90, dated), ""},                                   // no target
        {general(0x90, target + bin({0x85})), ""},                    // a date is a Long-integer
        // A dropped warning leaves the fields around it.
        {bin({0xB7, 0x93, 0x8D, 0x85}), "content-length: 5\r\n"},
    };
    for (const auto &c : cases) {
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK, decode(c.octets, &text)) << hex(c.octets);
        EXPECT_EQ(c.text, text) << hex(c.octets);
    }
}

// Header vectors whose encoders exist, each read back by the decoder where there is one.
TEST(WspHeaders, EncoderVectorsAndTheirReadingBack)
{
    const std::string date = bin({0x92, 0x04, 0x2E, 0xBC, 0x98, 0xA1});
    struct {
        const char *in;
        int result;
        std::string octets;
        const char *back; // null: not read back
    } cases[] = {
        {"Date: Sunday, 06-Nov-1994 08:49:37 GMT", WSP_CODEC_OK, date, nullptr},
        {"Date: Sunday, 06-Nov-94 08:49:37 GMT", WSP_CODEC_OK, date, nullptr},
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT", WSP_CODEC_OK, date, "date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
        // Under the first versions s-maxage is no well-known directive: a token with its number.
        {"Cache-Control: s-maxage=10", WSP_CODEC_OK, bin({0x88, 0x0A, 's', '-', 'm', 'a', 'x', 'a', 'g', 'e', 0, 0x8A}),
         "cache-control: s-maxage=10\r\n"},
        {"Cache-Control: max-age", WSP_CODEC_EFORMAT, "", nullptr},
        {"Accept-Charset: utf-8, big5;q=0.5", WSP_CODEC_OK, bin({0x81, 0xEA, 0x81, 0x04, 0x02, 0x07, 0xEA, 0x33}),
         "accept-charset: utf-8,big5;q=0.50\r\n"},
        {"Accept-Language: *", WSP_CODEC_OK, bin({0x83, 0x80}), nullptr},
        {"Content-Range: bytes 500-999/1234", WSP_CODEC_OK, bin({0x90, 0x04, 0x83, 0x74, 0x89, 0x52}),
         "content-range: bytes 500- /1234\r\n"},
        {"Range: bytes=0-499, -500", WSP_CODEC_OK,
         bin({0xA3, 0x04, 0x80, 0x00, 0x83, 0x73, 0xA3, 0x03, 0x81, 0x83, 0x74}), "range: bytes =0-499,-500\r\n"},
        {"Public: GET, PUT", WSP_CODEC_OK, bin({0xA2, 0xC0, 0xA2, 0xE1}), "public: GET,PUT\r\n"},
        {"Accept-Ranges: bytes, none", WSP_CODEC_OK, bin({0x84, 0x81, 0x84, 0x80}), nullptr},
        {"Content-ID: <part1>", WSP_CODEC_OK, bin({0xC0, '"', '<', 'p', 'a', 'r', 't', '1', '>', 0}),
         "content-id: <part1>\r\n"},
        {"Content-ID: part1", WSP_CODEC_EFORMAT, "", nullptr},
        {"Content-ID: <part1", WSP_CODEC_EFORMAT, "", nullptr},
        {"X-Wap-Security: close-subordinate", WSP_CODEC_OK, bin({0xC6, 0x80}), "x-wap-security: close-subordinate\r\n"},
    };
    for (const auto &c : cases) {
        std::string block;
        ASSERT_EQ(c.result, encode(c.in, &block)) << c.in;
        if (c.result != WSP_CODEC_OK)
            continue;
        EXPECT_EQ(hex(c.octets), hex(block)) << c.in;
        if (c.back) {
            std::string text;
            ASSERT_EQ(WSP_CODEC_OK, decode(block, &text)) << c.in;
            EXPECT_EQ(c.back, text) << c.in;
        }
    }
}
