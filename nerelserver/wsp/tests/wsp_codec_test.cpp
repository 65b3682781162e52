// The WSP codec: primitives, tables, header blocks and PDUs, as tables of octets and texts, and
// encode-decode round trips.
#include "peerskip.h"
#include "wsp_codec.h"
#include "octets.h"

#include "sandbox.h"
#include "stackfeatures.h"
#include "udppeer.h"
#include "wap_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <time.h>
#include <vector>

namespace {
wsp_cursor cursor(const std::string &s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    return {p, p + s.size()};
}
} // namespace

TEST(WspPrimitives, UintvarWritesAndReads)
{
    struct {
        uint32_t v;
        const char *octets;
    } cases[] = {
        {0, "00"}, {127, "7F"}, {128, "81 00"}, {16384, "81 80 00"}, {0xFFFFFFFFu, "8F FF FF FF 7F"},
    };
    for (const auto &c : cases) {
        std::string out;
        ASSERT_EQ(WSP_CODEC_OK, wsp_put_uintvar(c.v, &out));
        EXPECT_EQ(c.octets, hex(out)) << c.v;
        wsp_cursor cur = cursor(out);
        uint32_t back = 1;
        EXPECT_EQ(WSP_CODEC_OK, wsp_get_uintvar(&cur, &back));
        EXPECT_EQ(c.v, back);
        EXPECT_EQ(cur.end, cur.p);
    }
}

TEST(WspPrimitives, MalformedUintvarsAreRefused)
{
    struct {
        std::string octets;
        int result;
    } cases[] = {
        {bin({0x80, 0x01}), WSP_CODEC_EFORMAT},                   // padded: refused though it reads 1
        {bin({0x81, 0x80, 0x80, 0x80, 0x80, 0x00}), WSP_CODEC_EFORMAT}, // six octets
        {bin({0x9F, 0xFF, 0xFF, 0xFF, 0x7F}), WSP_CODEC_EFORMAT}, // 33 bits
        {bin({0x81, 0x81}), WSP_CODEC_EFORMAT},                   // runs past the end
        {std::string(), WSP_CODEC_EINVAL},
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        uint32_t v = 0;
        EXPECT_EQ(c.result, wsp_get_uintvar(&cur, &v)) << hex(c.octets);
    }
}

TEST(WspPrimitives, LongIntegers)
{
    std::string out;
    wsp_put_long_int(256, &out);
    EXPECT_EQ("02 01 00", hex(out));
    struct {
        std::string octets;
        int result;
        uint32_t value;
    } cases[] = {
        {bin({0x02, 0x01, 0x00}), WSP_CODEC_OK, 256},
        {bin({0x04, 0xDE, 0xAD, 0xBE, 0xEF}), WSP_CODEC_OK, 0xDEADBEEF},
        {bin({0x05, 0x01, 0x02, 0x03, 0x04, 0x0A}), WSP_CODEC_EFORMAT, 0}, // longer than 32 bits
        {bin({0x03, 0x01}), WSP_CODEC_EFORMAT, 0},                         // fewer octets than said
        {bin({0x00}), WSP_CODEC_EFORMAT, 0},
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        uint32_t v = 0;
        EXPECT_EQ(c.result, wsp_get_long_int(&cur, &v)) << hex(c.octets);
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(c.value, v);
        }
    }
}

// The value writers into a buffer: what each form writes behind data already there, and what it
// refuses (a value that would pass the capacity, a character its form does not allow).
TEST(WspPrimitives, ValueWritersAppendTheirFormsAndKeepToTheCapacity)
{
    struct Case {
        const char *name;
        std::function<int(dbuff *)> write;
        bool ok;
        std::string bytes;
    };
    static const uint8_t ten[3] = {1, 2, 3};
    const std::string thirtyOne(31, 'x');
    dbuff small, large;
    dbuff_init(&small);
    small.buff_start = const_cast<uint8_t *>(ten);
    small.buff_length = small.data_length = 3;
    dbuff_init(&large);
    large.buff_start = reinterpret_cast<uint8_t *>(const_cast<char *>(thirtyOne.data()));
    large.buff_length = large.data_length = 31;
    const std::vector<Case> cases = {
        {"short 5", [](dbuff *o) { return wsp_put_short_int(5, o); }, true, "\x85"},
        {"short 128", [](dbuff *o) { return wsp_put_short_int(128, o); }, false, ""},
        {"long 0", [](dbuff *o) { return wsp_put_long_int(0, o); }, true, std::string("\x01\x00", 2)},
        {"long 0x1234", [](dbuff *o) { return wsp_put_long_int(0x1234, o); }, true, "\x02\x12\x34"},
        {"integer 127", [](dbuff *o) { return wsp_put_integer(127, o); }, true, "\xFF"},
        {"integer 128", [](dbuff *o) { return wsp_put_integer(128, o); }, true, "\x01\x80"},
        {"token", [](dbuff *o) { return wsp_put_token("gzip", o); }, true, std::string("gzip\0", 5)},
        {"token with a space", [](dbuff *o) { return wsp_put_token("a b", o); }, false, ""},
        {"token with a separator", [](dbuff *o) { return wsp_put_token("a=b", o); }, false, ""},
        {"text keeps a high first octet", [](dbuff *o) { return wsp_put_text("\xE4x", o); }, true,
         std::string("\xE4x\0", 3)},
        {"text string quotes it", [](dbuff *o) { return wsp_put_text_string("\xE4x", o); }, true,
         std::string("\x7F\xE4x\0", 4)},
        {"text string plain", [](dbuff *o) { return wsp_put_text_string("ab", o); }, true, std::string("ab\0", 3)},
        {"text with a control", [](dbuff *o) { return wsp_put_text("a\x01", o); }, false, ""},
        {"quoted", [](dbuff *o) { return wsp_put_quoted_string("\"hi\"", o); }, true, std::string("\"hi\0", 4)},
        {"quoted, no closing quote", [](dbuff *o) { return wsp_put_quoted_string("\"hi", o); }, true,
         std::string("\"hi\0", 4)},
        {"quoted without its quote", [](dbuff *o) { return wsp_put_quoted_string("hi", o); }, false, ""},
        {"quoted with an inner quote", [](dbuff *o) { return wsp_put_quoted_string("\"a\"b", o); }, false, ""},
        {"version 1.2", [](dbuff *o) { return wsp_put_version("1.2", o); }, true, "\x92"},
        {"version 1", [](dbuff *o) { return wsp_put_version("1", o); }, true, "\x9F"},
        {"version 1.0", [](dbuff *o) { return wsp_put_version("1.0", o); }, true, "\x9F"},
        {"version 10.1 as text", [](dbuff *o) { return wsp_put_version("10.1", o); }, true,
         std::string("10.1\0", 5)},
        {"value length, short", [&](dbuff *o) { return wsp_put_value_length(o, &small); }, true,
         std::string("\x03\x01\x02\x03", 4)},
        {"value length, 31 octets", [&](dbuff *o) { return wsp_put_value_length(o, &large); }, true,
         "\x1F\x1F" + thirtyOne},
        {"number 300", [](dbuff *o) { return wsp_put_number_text("300", o); }, true, "\x02\x01\x2C"},
        {"number in hexadecimal", [](dbuff *o) { return wsp_put_number_text("0x1F", o); }, true, "\x9F"},
        {"number with a letter", [](dbuff *o) { return wsp_put_number_text("12a", o); }, false, ""},
        {"number past 32 bits", [](dbuff *o) { return wsp_put_number_text("4294967296", o); }, false, ""},
        {"decimal 0xFFFFFFFF", [](dbuff *o) { return wsp_put_number_text("4294967295", o); }, false, ""},
        {"decimal below 0xFFFFFFFF", [](dbuff *o) { return wsp_put_number_text("4294967294", o); }, true,
         "\x04\xFF\xFF\xFF\xFE"},
        {"hexadecimal below 0xFFFFFFFF", [](dbuff *o) { return wsp_put_number_text("0xFFFFFFFE", o); }, true,
         "\x04\xFF\xFF\xFF\xFE"},
        {"hexadecimal 0xFFFFFFFF as raw octets", [](dbuff *o) { return wsp_put_number_text("0xffffffff", o); },
         true, "\x04\xFF\xFF\xFF\xFF"},
        {"hexadecimal, odd digits past 32 bits", [](dbuff *o) { return wsp_put_number_text("0x123456789", o); },
         true, "\x05\x01\x23\x45\x67\x89"},
        {"hexadecimal, even digits past 32 bits", [](dbuff *o) { return wsp_put_number_text("0X1ffffffff0", o); },
         true, "\x05\x1F\xFF\xFF\xFF\xF0"},
        {"hexadecimal, leading zeros, small", [](dbuff *o) { return wsp_put_number_text("0x0000000001", o); }, true,
         "\x81"},
        {"hexadecimal, 60 digits", [](dbuff *o) { return wsp_put_number_text(("0x" + std::string(60, 'f')).c_str(), o); },
         true, "\x1E" + std::string(30, '\xFF')},
        {"hexadecimal, 61 digits", [](dbuff *o) { return wsp_put_number_text(("0x1" + std::string(60, '0')).c_str(), o); },
         false, ""},
        {"hexadecimal without digits", [](dbuff *o) { return wsp_put_number_text("0x", o); }, false, ""},
        {"hexadecimal with a bad digit", [](dbuff *o) { return wsp_put_number_text("0x12g", o); }, false, ""},
        {"number empty", [](dbuff *o) { return wsp_put_number_text("", o); }, false, ""},
        {"q 0.5", [](dbuff *o) { return wsp_enc_param_value("0.5", 0, o, nullptr); }, true, "\x33"},
        {"q 0.500", [](dbuff *o) { return wsp_enc_param_value("0.500", 0, o, nullptr); }, true, "\x33"},
        {"q 0.123", [](dbuff *o) { return wsp_enc_param_value("0.123", 0, o, nullptr); }, true, "\x81\x5F"},
        {"q 0.005", [](dbuff *o) { return wsp_enc_param_value("0.005", 0, o, nullptr); }, true, "\x69"},
        {"q 2", [](dbuff *o) { return wsp_enc_param_value("2", 0, o, nullptr); }, false, ""},
        {"charset utf-8", [](dbuff *o) { return wsp_enc_param_value("UTF-8", 1, o, nullptr); }, true, "\xEA"},
        {"level 1.0", [](dbuff *o) { return wsp_enc_param_value("1.0", 2, o, nullptr); }, true, "\x9F"},
        {"max-age number", [](dbuff *o) { return wsp_enc_param_value("3600", 14, o, nullptr); }, true,
         "\x02\x0E\x10"},
        {"size not a number", [](dbuff *o) { return wsp_enc_param_value("big", 22, o, nullptr); }, false, ""},
        {"parameter level=1.0", [](dbuff *o) { return wsp_enc_parameter("level=1.0", o, 0, nullptr); }, true, "\x82\x9F"},
        {"parameter foo=bar", [](dbuff *o) { return wsp_enc_parameter(" foo= bar ", o, 3, nullptr); }, true,
         std::string("foo\0bar\0", 8)},
        {"parameter foo=12", [](dbuff *o) { return wsp_enc_parameter("foo=12", o, 3, nullptr); }, true,
         std::string("foo\0\x8C", 5)},
        {"parameter without a value", [](dbuff *o) { return wsp_enc_parameter("foo", o, 1, nullptr); }, true,
         std::string("foo\0\0", 5)},
        {"parameter of an unknown charset", [](dbuff *o) { return wsp_enc_parameter("charset=x-mine", o, 1, nullptr); },
         true, std::string("charset\0x-mine\0", 15)},
        {"parameter name with a space", [](dbuff *o) { return wsp_enc_parameter("a b=1", o, 1, nullptr); }, false, ""},
        {"content type text/html", [](dbuff *o) { return wsp_enc_content_type("text/html", o, "1.1"); }, true,
         "\x82"},
        {"content type in capitals", [](dbuff *o) { return wsp_enc_content_type("TEXT/HTML", o, "1.4"); }, true,
         "\x82"},
        {"content type with charset", [](dbuff *o) { return wsp_enc_content_type("text/html; charset=utf-8", o, "1.1"); },
         true, "\x03\x82\x81\xEA"},
        {"sic under 1.2", [](dbuff *o) { return wsp_enc_content_type("application/vnd.wap.sic", o, "1.2"); }, true,
         "\xAE"},
        {"sic under 1.1 as text", [](dbuff *o) { return wsp_enc_content_type("application/vnd.wap.sic", o, "1.1"); },
         true, std::string("application/vnd.wap.sic\0", 24)},
        {"no content type", [](dbuff *o) { return wsp_enc_content_type(nullptr, o, "1.3"); }, true,
         std::string(1, '\0')},
        {"content type with a bad parameter", [](dbuff *o) { return wsp_enc_content_type("text/html;q=7", o, "1.3"); },
         false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Room for exactly what the form should write, behind two octets already there.
        uint8_t block[64];
        memset(block, 0xEE, sizeof block);
        dbuff out;
        dbuff_init(&out);
        out.buff_start = block;
        out.data_offset = 1;
        out.data_length = 2;
        out.buff_length = (uint16_t)(3 + c.bytes.size());
        const int rc = c.write(&out);
        if (!c.ok) {
            EXPECT_EQ(WSP_CODEC_EFORMAT, rc);
            EXPECT_EQ(2, out.data_length);
            continue;
        }
        ASSERT_EQ(WSP_CODEC_OK, rc);
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<const char *>(block) + 3, out.data_length - 2));
        EXPECT_EQ(0xEE, block[0]) << "nothing before the data offset";
        // One octet less room refuses the whole value.
        out.data_length = 2;
        out.buff_length = (uint16_t)(2 + c.bytes.size());
        EXPECT_EQ(WSP_CODEC_EFORMAT, c.write(&out));
        EXPECT_EQ(2, out.data_length);
    }
    EXPECT_EQ(1, wsp_bit_length(0));
    EXPECT_EQ(1, wsp_bit_length(1));
    EXPECT_EQ(8, wsp_bit_length(0x80));
    EXPECT_EQ(32, wsp_bit_length(0xFFFFFFFFu));
    char mixed[] = "Text/HTML; Q=0.5";
    wsp_lowercase(mixed);
    EXPECT_STREQ("text/html; q=0.5", mixed);
}

// What the writers refuse before writing (a version they do not know, a code with no typed form),
// what may still go untyped, a q of 1.0 that leaves its parameter out, and the text utilities:
// splitting and searching outside double-quoted runs, decimal digits written backwards and a
// Short-integer at a bare cursor.
TEST(WspPrimitives, TextUtilitiesAndRefusalsBeforeWriting)
{
    uint8_t block[16];
    dbuff out;
    dbuff_init(&out);
    out.buff_start = block;
    out.buff_length = sizeof block;
    EXPECT_EQ(WSP_CODEC_EVERSION, wsp_enc_content_type("text/html", &out, "2.0"));
    EXPECT_EQ(WSP_CODEC_EVERSION, wsp_enc_content_type("text/html", &out, nullptr));
    EXPECT_EQ(WSP_CODEC_EVERSION, wsp_enc_parameter("q=0.5", &out, 4, nullptr));
    EXPECT_EQ(WSP_CODEC_EVERSION, wsp_enc_parameter("q=0.5", &out, -1, nullptr));
    EXPECT_EQ(WSP_CODEC_EINVAL, wsp_enc_param_value("x", -1, &out, nullptr));
    EXPECT_EQ(WSP_CODEC_OK, wsp_enc_param_value("x", 4, &out, nullptr)) << "the empty row writes nothing";
    EXPECT_EQ(WSP_CODEC_OK, wsp_enc_param_value("x", 30, &out, nullptr)) << "no row 30: nothing written";
    int fallback = 0;
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_enc_param_value("x-mine", 1, &out, &fallback));
    EXPECT_EQ(1, fallback);
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_enc_param_value("0.x", 0, &out, &fallback));
    EXPECT_EQ(0, fallback);
    EXPECT_EQ(WSP_CODEC_OK, wsp_enc_param_value("1.0", 0, &out, &fallback));
    EXPECT_EQ(WSP_CODEC_OK, wsp_enc_parameter("q=1.000", &out, 0, nullptr));
    EXPECT_EQ(0, out.data_length) << "q=1.0 leaves the parameter out";

    struct SplitCase {
        const char *text, *sep;
        std::vector<std::string> tokens; // then none
    };
    const std::vector<SplitCase> splits = {
        {"a;\"b;c\";d", ";", {"a", "\"b;c\"", "d"}},
        {";a;b", ";", {"a", "b"}},
        {"a,,b", ",", {"a", "b"}},
        {"only", ";", {"only"}},
        {"", ";", {}},
        {"a;b", ";;", {}},
        {"a;\"b;c", ";", {"a"}},
    };
    for (const SplitCase &c : splits) {
        SCOPED_TRACE(c.text);
        std::string buf(c.text);
        char *cur = &buf[0];
        std::vector<std::string> got;
        for (char *t; (t = wsp_split(&cur, c.sep)) != nullptr;)
            got.push_back(t);
        EXPECT_EQ(c.tokens, got);
    }
    char *none = nullptr;
    EXPECT_EQ(nullptr, wsp_split(&none, ";"));
    EXPECT_EQ(nullptr, wsp_split(nullptr, ";"));

    const char *challenge = "Basic realm=\"a, realm=b\", Digest realm=\"c\"";
    const char *at = wsp_find_token(challenge, "realm");
    ASSERT_NE(nullptr, at);
    EXPECT_EQ(6, at - challenge);
    at = wsp_find_token(at + 1, "realm");
    ASSERT_NE(nullptr, at);
    EXPECT_STREQ("realm=\"c\"", at) << "the one inside quotes is passed over";
    EXPECT_EQ(nullptr, wsp_find_token("\"realm\"", "realm"));
    EXPECT_EQ(nullptr, wsp_find_token("abc", ""));

    for (uint32_t v : {0u, 7u, 10u, 4096u, 4294967295u}) {
        char digits[12];
        char *end = digits + sizeof digits - 1;
        *end = '\0';
        EXPECT_EQ(std::to_string(v), wsp_format_decimal(v, end));
    }

    uint8_t octets[2] = {0, 0}, *cur = octets;
    EXPECT_EQ(WSP_CODEC_OK, wsp_put_short_int_at(&cur, 0x22));
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_put_short_int_at(&cur, 200));
    EXPECT_EQ(octets + 1, cur);
    EXPECT_EQ(0xA2, octets[0]);
}

// One parameter by the rows its encoding version knows (1.1: 9, 1.2: 12, 1.3: 17, 1.4: 30, each
// searched from the highest down) and by the media type it belongs to: multipart/related owns the
// second "type" and start/start-info, the connectivity document owns sec and mac; each typed form
// by its code; a name no usable row has goes untyped.
TEST(WspParameters, RowsFollowTheVersionAndTheMediaType)
{
    const char *related = "multipart/related", *connectivity = "application/vnd.wap.connectivity-wbxml";
    struct Case {
        const char *text;
        int version; // index: 0 is 1.1
        const char *media;
        int rc;
        std::string bytes;
    } cases[] = {
        // "type": the number form, the multipart/related form from 1.2 on
        {"type=12", 0, nullptr, WSP_CODEC_OK, bin({0x83, 0x8C})},
        {"type=12", 1, "text/plain", WSP_CODEC_OK, bin({0x83, 0x8C})},
        {"type=text/html", 1, related, WSP_CODEC_OK, bin({0x89, 0x82})},
        {"type=Application/X-Mine", 1, related, WSP_CODEC_OK, lit("\x89" "Application/X-Mine\0")},
        {"type=text/html", 0, related, WSP_CODEC_EFORMAT, ""}, // 1.1 knows only the number form
        {"type=text/html", 1, nullptr, WSP_CODEC_EFORMAT, ""},
        // start and start-info: multipart/related only; text strings in 1.2, the 1.4 rows quote "<id>"
        {"start=<a1>", 1, related, WSP_CODEC_OK, lit("\x8A<a1>\0")},
        {"start=<a1>", 3, related, WSP_CODEC_OK, lit("\x99\"a1\0")},
        {"start=a1", 3, related, WSP_CODEC_OK, lit("\x99" "a1\0")},
        {"start-info=x", 1, related, WSP_CODEC_OK, lit("\x8Bx\0")},
        {"start-info=x", 3, related, WSP_CODEC_OK, lit("\x9Ax\0")},
        {"start=<a1>", 1, "text/html", WSP_CODEC_EFORMAT, ""},
        {"start=<a1>", 3, nullptr, WSP_CODEC_EFORMAT, ""},
        {"start=a1", 0, nullptr, WSP_CODEC_OK, lit("start\0a1\0")}, // no such row in 1.1
        // sec and mac: the connectivity document's, in 1.4
        {"sec=1", 3, connectivity, WSP_CODEC_OK, bin({0x91, 0x81})},
        {"sec=0x7F", 3, connectivity, WSP_CODEC_OK, bin({0x91, 0xFF})},
        {"sec=128", 3, connectivity, WSP_CODEC_EFORMAT, ""},
        {"mac=\"ab\"", 3, connectivity, WSP_CODEC_OK, lit("\x92\"ab\0")},
        {"mac=ab", 3, connectivity, WSP_CODEC_OK, lit("\x92" "ab\0")},
        {"sec=1", 3, "text/plain", WSP_CODEC_EFORMAT, ""},
        {"mac=ab", 3, nullptr, WSP_CODEC_EFORMAT, ""},
        {"sec=1", 2, nullptr, WSP_CODEC_OK, lit("sec\0\x81")}, // no such row in 1.3
        // the repeated names take the highest usable row
        {"name=foo", 0, nullptr, WSP_CODEC_OK, lit("\x85" "foo\0")},
        {"name=foo", 3, nullptr, WSP_CODEC_OK, lit("\x97" "foo\0")},
        {"name=\"my file\"", 3, nullptr, WSP_CODEC_OK, lit("\x97\"my file\0")},
        {"filename=a.txt", 3, nullptr, WSP_CODEC_OK, lit("\x98" "a.txt\0")},
        {"comment=hi", 2, nullptr, WSP_CODEC_OK, lit("\x8Chi\0")},
        {"comment=hi", 3, nullptr, WSP_CODEC_OK, lit("\x9Bhi\0")},
        {"path=/a", 2, nullptr, WSP_CODEC_OK, lit("\x8F/a\0")},
        {"path=x", 3, nullptr, WSP_CODEC_OK, lit("\x9Dx\0")},
        {"path=/a", 3, nullptr, WSP_CODEC_EFORMAT, ""}, // the 1.4 row's token has no "/"
        // the other typed forms
        {"differences=Accept", 0, nullptr, WSP_CODEC_OK, bin({0x87, 0x80})},
        {"differences=X-Mine", 0, nullptr, WSP_CODEC_OK, lit("\x87X-Mine\0")},
        {"padding=0x10", 0, nullptr, WSP_CODEC_OK, bin({0x88, 0x90})},
        {"padding=200", 0, nullptr, WSP_CODEC_EFORMAT, ""},
        {"padding=lots", 0, nullptr, WSP_CODEC_EFORMAT, ""},
        {"max-age=60", 2, nullptr, WSP_CODEC_OK, bin({0x8E, 0xBC})},
        {"max-age=60", 1, nullptr, WSP_CODEC_OK, lit("max-age\0\xBC")},
        {"secure", 2, nullptr, WSP_CODEC_OK, bin({0x90, 0x00})},
        {"secure=yes", 2, nullptr, WSP_CODEC_OK, bin({0x90, 0x00})},
        {"creation-date=Thu, 01 Jan 1970 00:00:10 GMT", 3, nullptr, WSP_CODEC_OK, bin({0x93, 0x01, 0x0A})},
        {"read-date=yesterday", 3, nullptr, WSP_CODEC_EFORMAT, ""},
        {"size=2048", 3, nullptr, WSP_CODEC_OK, bin({0x96, 0x02, 0x08, 0x00})},
        {"size=2048", 2, nullptr, WSP_CODEC_OK, lit("size\0\x02\x08\x00")},
        {"domain=example.org", 3, nullptr, WSP_CODEC_OK, lit("\x9C" "example.org\0")},
        // names: looked up without regard to case, kept as written when untyped; a blank before the
        // "=" stays in the name, blanks after it are skipped
        {"Charset=UTF-8", 0, nullptr, WSP_CODEC_OK, bin({0x81, 0xEA})},
        {"charset= utf-8", 0, nullptr, WSP_CODEC_OK, bin({0x81, 0xEA})},
        {"charset =utf-8", 0, nullptr, WSP_CODEC_EFORMAT, ""},
        {"Foo=Bar", 3, nullptr, WSP_CODEC_OK, lit("Foo\0Bar\0")},
        {"foo=\"a b\"", 3, nullptr, WSP_CODEC_OK, lit("foo\0\"a b\0")},
        {"foo=1.5", 3, nullptr, WSP_CODEC_OK, lit("foo\0" "1.5\0")},
        {"q", 0, nullptr, WSP_CODEC_OK, bin({0x80, 0x00})},
        {"=x", 3, nullptr, WSP_CODEC_EFORMAT, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " under index " + std::to_string(c.version) + " for " +
                     (c.media ? c.media : "no media type"));
        uint8_t block[64];
        dbuff out;
        dbuff_init(&out);
        out.buff_start = block;
        out.buff_length = sizeof block;
        ASSERT_EQ(c.rc, wsp_enc_parameter(c.text, &out, c.version, c.media));
        if (c.rc == WSP_CODEC_OK) {
            EXPECT_EQ(hex(c.bytes), hex(std::string(reinterpret_cast<const char *>(block), out.data_length)));
        }
    }
}

// A content type hands its media type to its parameters, and a parameter it cannot write fails
// the whole value; with parameters the value stays within its work buffer of 150 octets.
TEST(WspParameters, ContentTypesPassTheirMediaTypeOn)
{
    struct Case {
        std::string text;
        const char *version;
        int rc;
        std::string bytes;
    } cases[] = {
        {"multipart/related; type=text/html; start=<a1>", "1.2", WSP_CODEC_OK,
         lit("\x1Amultipart/related\0\x89\x82\x8A<a1>\0")},
        {"multipart/mixed; start=<a1>", "1.2", WSP_CODEC_EFORMAT, ""},
        {"multipart/mixed; type=7", "1.2", WSP_CODEC_OK, bin({0x03, 0x8C, 0x83, 0x87})},
        {"application/vnd.wap.connectivity-wbxml; sec=1; mac=ab", "1.4", WSP_CODEC_OK,
         lit("\x07\xB6\x91\x81\x92" "ab\0")},
        {"multipart/form-data; boundary=AaB03x", "1.2", WSP_CODEC_OK,
         lit("\x11\x8D" "boundary\0AaB03x\0")},
        {"text/plain; name=" + std::string(148, 'n'), "1.1", WSP_CODEC_EFORMAT, ""},
        {"text/plain; name=" + std::string(147, 'n'), "1.1", WSP_CODEC_OK,
         lit("\x1F\x81\x16\x83\x85") + std::string(147, 'n') + std::string(1, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " under " + c.version);
        uint8_t block[256];
        dbuff out;
        dbuff_init(&out);
        out.buff_start = block;
        out.buff_length = sizeof block;
        ASSERT_EQ(c.rc, wsp_enc_content_type(c.text.c_str(), &out, c.version));
        if (c.rc == WSP_CODEC_OK) {
            EXPECT_EQ(hex(c.bytes), hex(std::string(reinterpret_cast<const char *>(block), out.data_length)));
            wsp_cursor cur = {block, block + out.data_length};
            std::string back;
            ASSERT_EQ(WSP_CODEC_OK, wsp_dec_content_type(&cur, &back)) << "its own decoder reads it";
        }
    }
}

TEST(WspTables, StatusCodes)
{
    struct {
        uint8_t octet;
        int http;
    } cases[] = {{0x20, 200}, {0x26, 206}, {0x32, 302}, {0x37, 307}, {0x41, 401}, {0x44, 404},
                 {0x4D, 413}, {0x51, 417}, {0x60, 500}, {0x65, 505}, {0x70, 112}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.http, wsp_status_to_http(c.octet)) << (int)c.octet;
        uint8_t back = 0;
        if (c.http != 112) {
            EXPECT_EQ(WSP_CODEC_OK, wsp_status_from_http(c.http, &back));
            EXPECT_EQ(c.octet, back);
        }
    }
    uint8_t o;
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_status_from_http(299, &o));
}

TEST(WspTables, FieldNamesAndMediaTypes)
{
    EXPECT_STREQ("accept", wsp_field_name(0x00));
    EXPECT_STREQ("content-type", wsp_field_name(0x11));
    EXPECT_STREQ("profile_diff", wsp_field_name(0x36));
    EXPECT_STREQ("cache-control", wsp_field_name(0x47));
    EXPECT_EQ(nullptr, wsp_field_name(0x48));
    EXPECT_EQ(0x08, wsp_field_code("Cache-Control")); // a repeated name takes its first code
    EXPECT_EQ(-1, wsp_field_code("x-none"));
    EXPECT_STREQ("application/vnd.wap.hashed-certifiate", wsp_content_type_text(0x38));
    EXPECT_STREQ("application/vnd.phonecom.mmc-wbxml", wsp_content_type_text(0x20A));
    EXPECT_EQ(nullptr, wsp_content_type_text(0x53));
    EXPECT_EQ(0x02, wsp_content_type_code("TEXT/HTML"));
    EXPECT_EQ(0x30A, wsp_content_type_code("application/vnd.wap.emn+wbxml"));
}

TEST(WspHeaders, ContentTypeForms)
{
    struct {
        std::string octets;
        int result;
        const char *text;
    } cases[] = {
        {bin({0x83}), WSP_CODEC_OK, "text/plain"},
        {bin({0xC2}), WSP_CODEC_OK, "application/vnd.syncml.dm+wbxml"},
        {bin({0x03, 0xC2, 0x81, 0x83}), WSP_CODEC_OK, "application/vnd.syncml.dm+wbxml;charset=us-ascii"},
        // A Long-integer media code is looked up in the table, all five octets consumed.
        {bin({0x04, 0x02, 0x02, 0x0A, 0x00}), WSP_CODEC_OK, "application/vnd.phonecom.mmc-wbxml"},
        {bin({0x03, 0x02, 0x03, 0x04}), WSP_CODEC_OK, "text/vnd.wap.emn+xml"},
        {bin({0xD3}), WSP_CODEC_EFORMAT, ""},
        {std::string("text/x-own\0", 11), WSP_CODEC_OK, "text/x-own"},
        {bin({0x05, 0x83}), WSP_CODEC_EFORMAT, ""}, // length past the end
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        std::string text;
        ASSERT_EQ(c.result, wsp_dec_content_type(&cur, &text)) << hex(c.octets);
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(c.text, text) << hex(c.octets);
            EXPECT_EQ(cur.end, cur.p) << hex(c.octets);
        }
    }
}

TEST(WspHeaders, BlocksDecodeToTextLines)
{
    // Date: a day the test computes itself, never a written weekday.
    const uint32_t when = 784111777; // 1994-11-06 08:49:37 GMT
    time_t t = when;
    struct tm tm;
    gmtime_r(&t, &tm);
    char expected[64];
    strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    std::string date = bin({0x92});
    wsp_put_long_int(when, &date);
    struct {
        std::string octets;
        int result;
        std::string text;
    } cases[] = {
        {bin({0x8D, 0x81, 0x8D, 0x02, 0x9C, 0x40}), WSP_CODEC_OK,
         "content-length: 1\r\ncontent-length: 40000\r\n"},
        {std::string("\x9C" "http://a/b\0", 12), WSP_CODEC_OK, "location: http://a/b\r\n"},
        {std::string("X-Own\0v 1\0", 10), WSP_CODEC_OK, "x-own: v 1\r\n"},
        {bin({0x88, 0x80}), WSP_CODEC_OK, "cache-control: no-cache\r\n"},
        {date, WSP_CODEC_OK, std::string("date: ") + expected + "\r\n"},
        {std::string("\xC1" "abc", 4), WSP_CODEC_EFORMAT, ""}, // set-cookie text without its NUL
        {bin({0x8D, 0x1F, 0x8F, 0xFF}), WSP_CODEC_EFORMAT, ""}, // length beyond the block
        // The content type travels in the PDU, and codes beyond the table name nothing: both skipped.
        {bin({0x91, 0x83, 0xC8, 0x80, 0x85, 0x83}), WSP_CODEC_OK, "age: 3\r\n"},
        {bin({0x88, 0x80, 0x7F}), WSP_CODEC_EFORMAT, ""}, // a shift delimiter without its page
        {bin({0x00, 0x88, 0x80}), WSP_CODEC_EINVAL, ""},   // octet 0 starts no header
    };
    for (const auto &c : cases) {
        std::string text;
        ASSERT_EQ(c.result, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(c.octets.data()), c.octets.size(), &text))
            << hex(c.octets);
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(c.text, text);
        }
    }
}

TEST(WspHeaders, EncodeRoundTripsAndRefusesNonNumbers)
{
    struct {
        const char *in;
        int result;
        const char *decoded;
    } cases[] = {
        {"Accept: text/plain\r\n", WSP_CODEC_OK, "accept: text/plain\r\n"},
        {"Content-Length: 300\nUser-Agent: Phone/1.0\n", WSP_CODEC_OK,
         "content-length: 300\r\nuser-agent: Phone/1.0\r\n"},
        {"Range: bytes=0-1280\n", WSP_CODEC_OK, "range: bytes =0-1280\r\n"},
        {"Range: bytes = 0-1280\n", WSP_CODEC_OK, "range: bytes =0-1280\r\n"}, // blanks around "="
        {"Content-Length: 12a\n", WSP_CODEC_EFORMAT, nullptr}, // never written as 0
        {"Content-Length:\n", WSP_CODEC_EFORMAT, nullptr},
        {"Max-Forwards: 99999999999\n", WSP_CODEC_EFORMAT, nullptr},
        {"no colon here\n", WSP_CODEC_EFORMAT, nullptr},
    };
    for (const auto &c : cases) {
        std::string block, text;
        ASSERT_EQ(c.result, wsp_enc_hdr(c.in, &block, "1.2")) << c.in;
        if (!c.decoded)
            continue;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text));
        EXPECT_EQ(c.decoded, text);
    }
}

TEST(WspPdus, BuildersWriteTheirFields)
{
    std::string pdu;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_get(WSP_PDU_GET, "http://a/", std::string(), &pdu));
    EXPECT_EQ("40 09 68 74 74 70 3A 2F 2F 61 2F", hex(pdu));
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_disconnect(300, &pdu));
    EXPECT_EQ("05 82 2C", hex(pdu));
    // A Post without content type but with headers carries one 0 octet counted in HeadersLen.
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_post(WSP_PDU_POST, "u", std::string(), "1.2", bin({0x8D, 0x82}), "ab", &pdu));
    EXPECT_EQ("60 01 03 75 00 8D 82 61 62", hex(pdu));
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_post(WSP_PDU_POST, "u", "application/x-www-form-urlencoded", "1.2", "", "", &pdu));
    EXPECT_EQ("60 01 01 75 92", hex(pdu));
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_connect(1400, 0, std::string(), &pdu));
    EXPECT_EQ("01 10 04 00 03 80 8A 78", hex(pdu));
    EXPECT_EQ(WSP_CODEC_EINVAL, wsp_build_get(WSP_PDU_POST, "u", "", &pdu));
}

// A Post's content type is written for the gateway's encoding version: the media types a form or
// an upload names (text/plain, the form types, the multipart ones) keep their one octet under
// every version; parameters give the general form; the version decides whether a later media
// type has its code; no version, a bad one, a type that does not encode or one longer than 143
// octets fail the Post. The gateway's side reads the content type back as it was meant.
TEST(WspPdus, PostContentTypeIsWrittenForTheGatewaysVersion)
{
    struct Case {
        std::string type;
        const char *version;
        int rc;
        std::string encoded; // the content type's octets in the PDU
        std::string decoded; // what a decoder reads from them
    } cases[] = {
        {"text/plain", "1.1", WSP_CODEC_OK, bin({0x83}), "text/plain"},
        {"Text/Plain", "1.4", WSP_CODEC_OK, bin({0x83}), "text/plain"},
        {"application/x-www-form-urlencoded", "1.1", WSP_CODEC_OK, bin({0x92}), "application/x-www-form-urlencoded"},
        {"application/x-www-form-urlencoded", "1.4", WSP_CODEC_OK, bin({0x92}), "application/x-www-form-urlencoded"},
        {"multipart/form-data", "1.2", WSP_CODEC_OK, bin({0x8D}), "multipart/form-data"},
        {"multipart/mixed", "1.3", WSP_CODEC_OK, bin({0x8C}), "multipart/mixed"},
        {"application/vnd.wap.multipart.form-data", "1.1", WSP_CODEC_OK, bin({0xA4}),
         "application/vnd.wap.multipart.form-data"},
        {"multipart/form-data; boundary=AaB03x", "1.2", WSP_CODEC_OK, lit("\x11\x8D" "boundary\0AaB03x\0"),
         "multipart/form-data;boundary=AaB03x"},
        {"text/plain; charset=utf-8", "1.1", WSP_CODEC_OK, bin({0x03, 0x83, 0x81, 0xEA}), "text/plain;charset=utf-8"},
        {"application/vnd.wap.sic", "1.1", WSP_CODEC_OK, lit("application/vnd.wap.sic\0"), "application/vnd.wap.sic"},
        {"application/vnd.wap.sic", "1.2", WSP_CODEC_OK, bin({0xAE}), "application/vnd.wap.sic"},
        {"x-nerel/odd", "1.3", WSP_CODEC_OK, lit("x-nerel/odd\0"), "x-nerel/odd"},
        {"", "1.2", WSP_CODEC_OK, bin({0x00}), ""},
        {"text/plain; name=" + std::string(137, 'n'), "1.1", WSP_CODEC_OK,
         lit("\x1F\x81\x0C\x83\x85") + std::string(137, 'n') + std::string(1, '\0'),
         "text/plain;name=" + std::string(137, 'n')},
        {"text/plain; name=" + std::string(138, 'n'), "1.1", WSP_CODEC_EFORMAT, "", ""},
        {"text/\x01plain", "1.2", WSP_CODEC_EFORMAT, "", ""},
        {"text/plain; q=7", "1.2", WSP_CODEC_EFORMAT, "", ""},
        {"text/plain", "2.0", WSP_CODEC_EVERSION, "", ""},
        {"text/plain", nullptr, WSP_CODEC_EVERSION, "", ""},
    };
    const std::string headers = bin({0x80, 0x94}), body = "a=1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type + " under " + (c.version ? c.version : "no version"));
        std::string pdu = "left alone";
        ASSERT_EQ(c.rc, wsp_build_post(WSP_PDU_POST, "u", c.type, c.version, headers, body, &pdu));
        if (c.rc != WSP_CODEC_OK) {
            EXPECT_EQ("left alone", pdu);
            continue;
        }
        std::string lengths;
        wsp_put_uintvar((uint32_t)(c.encoded.size() + headers.size()), &lengths);
        EXPECT_EQ(hex("\x60\x01" + lengths + "u" + c.encoded + headers + body), hex(pdu));
        if (c.decoded.empty())
            continue;
        const size_t at = 2 + lengths.size() + 1;
        const std::string field = pdu.substr(at, c.encoded.size());
        wsp_cursor cur = cursor(field);
        std::string back;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_content_type(&cur, &back));
        EXPECT_EQ(c.decoded, back);
        EXPECT_EQ(cur.end, cur.p);
    }
}

TEST(WspPdus, ConnectReplyAndReplyParse)
{
    wsp_ConnectReply cr;
    std::string ok = bin({0x02, 0x81, 0x01, 0x04, 0x00, 0x03, 0x80, 0x8A, 0x78});
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_connect_reply(reinterpret_cast<const uint8_t *>(ok.data()), ok.size(), &cr));
    EXPECT_EQ(129u, cr.session);
    EXPECT_EQ(1400u, cr.client_sdu);
    // Lengths that do not add up to the rest of the PDU are refused.
    for (const std::string &bad : {bin({0x02, 0x01, 0x05, 0x00, 0x03}), bin({0x02, 0x01, 0x00, 0x00, 0x99}),
                                   bin({0x02, 0x01, 0x02, 0x00, 0x05, 0x80}), bin({0x04})}) {
        EXPECT_NE(WSP_CODEC_OK, wsp_parse_connect_reply(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), &cr))
            << hex(bad);
    }
    wsp_Reply r;
    std::string reply = bin({0x04, 0x44, 0x03, 0x83, 0x8D, 0x82}) + "ab";
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_reply(reinterpret_cast<const uint8_t *>(reply.data()), reply.size(), &r));
    EXPECT_EQ(404, r.status);
    EXPECT_EQ("text/plain", r.content_type);
    EXPECT_EQ("content-length: 2\r\n", r.headers);
    EXPECT_EQ("ab", reply.substr(r.body_offset));
    std::string hugeHeaders = bin({0x04, 0x20, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x83});
    EXPECT_EQ(WSP_CODEC_EFORMAT,
              wsp_parse_reply(reinterpret_cast<const uint8_t *>(hugeHeaders.data()), hugeHeaders.size(), &r));
}

TEST(WspAlloc, ProductsAreCheckedBeforeTheSixteenBitAllocator)
{
    EXPECT_EQ(nullptr, wsp_alloc_checked(256, 256)); // 65536 wraps to 0 in 16 bits
    EXPECT_EQ(nullptr, wsp_alloc_checked(0x10001, 1));
    EXPECT_EQ(nullptr, wsp_alloc_checked(0, 4));
    void *p = wsp_alloc_checked(255, 257); // 65535 fits
    EXPECT_NE(nullptr, p);
    device_Mem_free(p);
}

TEST(WspHeaders, WellKnownFieldsDecodeByFamily)
{
    std::string md5 = bin({0x8F, 0x10});
    md5 += std::string(16, '\0');
    std::string md5Text;
    for (int i = 0; i < 16; ++i)
        md5Text += "0X0";
    struct {
        std::string octets;
        std::string text;
    } cases[] = {
        {bin({0x80, 0x82, 0x80, 0x9D}), "accept: text/html,image/gif\r\n"},
        {bin({0x81, 0x80}), ""}, // charset number 0 is no row
        {bin({0x81, 0x03, 0x02, 0x07, 0xEA}), "accept-charset: big5\r\n"},
        {bin({0x81, 0x02, 0xEA, 0x33}), "accept-charset: utf-8;q=0.50\r\n"},
        {bin({0x8C, 0x99}), "content-language: english\r\n"},
        {bin({0xA3, 0x03, 0x80, 0x00, 0x02, 0xA3, 0x02, 0x80, 0x05}), "range: bytes =0-2,5-\r\n"},
        {md5, "content-md5: " + md5Text + "\r\n"},
        {bin({0x88, 0x80}), "cache-control: no-cache\r\n"},
        {bin({0x88, 0x04, 0x82, 0x02, 0x0E, 0x10}), "cache-control: max-age=3600\r\n"},
        {bin({0x88, 0x82}), ""}, // bare max-age is dropped
        {bin({0xC1, 0x08, 0x9F, 'a', 0, 'b', 0, 0x8F, '/', 0}), "set-cookie: a=b;Version=1;path=/\r\n"},
        {bin({0xC1, 0x05, 0x90, 'a', 0, 'b', 0}), "set-cookie: a=b;Version=1.0\r\n"},
        {bin({0x92, 0x01, 0x00}), "date: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
        {bin({0xC6, 0x80}), "x-wap-security: close-subordinate\r\n"},
        {bin({0xC6, 0x81}), ""},
        {bin({0x84, 0x81, 0x84, 0x80}), "accept-ranges: bytes\r\n"}, // "none" never joins another value
        {bin({0x90, 0x04, 0x83, 0x74, 0x89, 0x52}), "content-range: bytes 500- /1234\r\n"},
        {bin({0xAD, 0x06, 0x80, 'r', 'e', 'a', 'l', 0}), "www-authenticate: basic realm = \"real\"\r\n"},
        {bin({0x87, 0x05, 0x80, 'u', 0, 'p', 0}), "authorization: basic u : p\r\n"},
        {bin({0xAE, 0x08, 0x81, 0x86, 'a', '.', 't', 'x', 't', 0}), "content-disposition: attachment;filename=a.txt\r\n"},
        {bin({0x86, 0xC5}), "allow: 69\r\n"},
        // A malformed value the block can measure is left out; the next field still decodes.
        {bin({0x8D, 'a', 0, 0x9C, 'h', 0}), "location: h\r\n"},
    };
    for (const auto &c : cases) {
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(c.octets.data()), c.octets.size(), &text))
            << hex(c.octets);
        EXPECT_EQ(c.text, text) << hex(c.octets);
    }
}

TEST(WspHeaders, LongLocationIsKeptInPieces)
{
    std::string url = "http://h/" + std::string(1991, 'x');
    std::string block = "\x9C" + url + std::string(1, '\0');
    std::string text;
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text));
    EXPECT_EQ("location: " + url.substr(0, 1024) + "\r\nlocation: " + url.substr(1024) + "\r\n", text);
}

TEST(WspHeaders, WellKnownFieldsEncodeToTheirForms)
{
    struct {
        const char *in;
        int result;
        std::string octets;
        const char *version = "1.2";
    } cases[] = {
        {"Accept-Charset: utf-8, big5;q=0.5", WSP_CODEC_OK, bin({0x81, 0xEA, 0x81, 0x04, 0x02, 0x07, 0xEA, 0x33})},
        {"Accept-Language: *", WSP_CODEC_OK, bin({0x83, 0x80})},
        {"Accept-Charset: utf-8;level=1", WSP_CODEC_EFORMAT, ""},
        {"Accept-Charset:", WSP_CODEC_EFORMAT, ""},
        {"Accept-Encoding:", WSP_CODEC_OK, ""},
        {"Cache-Control: max-age", WSP_CODEC_EFORMAT, ""},
        {"Cache-Control: no-cache=\"set-cookie,foo\"", WSP_CODEC_OK,
         bin({0x88, 0x06, 0x80, 0xC1, 'f', 'o', 'o', 0})},
        {"Public: GET, PUT", WSP_CODEC_OK, bin({0xA2, 0xC0, 0xA2, 0xE1})},
        {"Allow: 0x48", WSP_CODEC_OK, bin({0x86, 0xC8})},
        {"Allow: 200", WSP_CODEC_EFORMAT, ""},
        {"Accept-Ranges: none, bytes", WSP_CODEC_EFORMAT, ""},
        {"Accept-Ranges: bytes, none", WSP_CODEC_OK, bin({0x84, 0x81, 0x84, 0x80})},
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT", WSP_CODEC_OK, bin({0x92, 0x04, 0x2E, 0xBC, 0x98, 0xA1})},
        {"Date: Sunday, 06-Nov-94 08:49:37 GMT", WSP_CODEC_OK, bin({0x92, 0x04, 0x2E, 0xBC, 0x98, 0xA1})},
        {"Date: Sun Nov 6 08:49:37 1994", WSP_CODEC_OK, bin({0x92, 0x04, 0x2E, 0xBC, 0x98, 0xA1})},
        {"Date: Sun, 06 Nov 1969 08:49:37 GMT", WSP_CODEC_EFORMAT, ""},
        {"Content-Range: bytes 500-999/1234", WSP_CODEC_OK, bin({0x90, 0x04, 0x83, 0x74, 0x89, 0x52})},
        {"Range: bytes=0-499, -500", WSP_CODEC_OK,
         bin({0xA3, 0x04, 0x80, 0x00, 0x83, 0x73, 0xA3, 0x03, 0x81, 0x83, 0x74})},
        {"Content-ID: <part1>", WSP_CODEC_OK, lit("\xC0\"<part1>\0"), "1.3"},
        {"Content-ID: part1", WSP_CODEC_EFORMAT, "", "1.3"},
        {"X-Wap-Security: close-subordinate;x", WSP_CODEC_OK, bin({0xC6, 0x80}), "1.4"},
        {"X-Wap-Security: open", WSP_CODEC_EFORMAT, "", "1.4"},
        {"Accept: text/html;q=0.5", WSP_CODEC_OK, bin({0x80, 0x03, 0x82, 0x80, 0x33})},
        {"Authorization: Basic u:p", WSP_CODEC_OK, bin({0x87, 0x05, 0x80, 'u', 0, 'p', 0})},
    };
    for (const auto &c : cases) {
        std::string block;
        ASSERT_EQ(c.result, wsp_enc_hdr(c.in, &block, c.version)) << c.in;
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(hex(c.octets), hex(block)) << c.in;
        }
    }
}

// A header goes under the newest field code the session's encoding version has: names that later
// versions repeat (Content-Range, Cache-Control) move to their new codes, fields a version lacks go
// as text, and the parameters a field carries use only the parameter rows of that version. The
// later Accept-Charset, Accept-Encoding and Content-Disposition codes, which gateways do not read,
// are never chosen. A version the table lacks leaves only Accept, which then fails. Each block
// reads back at the same version.
TEST(WspHeaders, EachVersionWritesTheNewestCodeItHas)
{
    struct Case {
        const char *in;
        const char *version;
        int rc;
        std::string octets;
        const char *decoded;
    } cases[] = {
        {"Content-Range: bytes 500-999/1234", "1.1", WSP_CODEC_OK, bin({0x90, 0x04, 0x83, 0x74, 0x89, 0x52}),
         "content-range: bytes 500- /1234\r\n"},
        {"Content-Range: bytes 500-999/1234", "1.2", WSP_CODEC_OK, bin({0x90, 0x04, 0x83, 0x74, 0x89, 0x52}),
         "content-range: bytes 500- /1234\r\n"},
        {"Content-Range: bytes 500-999/1234", "1.3", WSP_CODEC_OK, bin({0xBE, 0x04, 0x83, 0x74, 0x89, 0x52}),
         "content-range: bytes 500- /1234\r\n"},
        {"Content-Range: bytes 500-999/1234", "1.4", WSP_CODEC_OK, bin({0xBE, 0x04, 0x83, 0x74, 0x89, 0x52}),
         "content-range: bytes 500- /1234\r\n"},
        {"Content-Range: bytes 500-999/1234", "2.0", WSP_CODEC_OK, lit("Content-Range\0bytes 500-999/1234\0"),
         "content-range: bytes 500-999/1234\r\n"},
        {"Content-Range: bytes 0-9/*", "1.2", WSP_CODEC_EFORMAT, "", nullptr}, // an unknown length is 1.3's
        {"Content-Range: bytes 0-9/*", "1.3", WSP_CODEC_OK, bin({0xBE, 0x02, 0x00, 0x80}),
         "content-range: bytes 0- /*\r\n"},
        {"Cache-Control: no-cache", "1.1", WSP_CODEC_OK, bin({0x88, 0x80}), "cache-control: no-cache\r\n"},
        {"Cache-Control: no-cache", "1.2", WSP_CODEC_OK, bin({0x88, 0x80}), "cache-control: no-cache\r\n"},
        {"Cache-Control: no-cache", "1.3", WSP_CODEC_OK, bin({0xBD, 0x80}), "cache-control: no-cache\r\n"},
        {"Cache-Control: no-cache", "1.4", WSP_CODEC_OK, bin({0xC7, 0x80}), "cache-control: no-cache\r\n"},
        {"Cache-Control: no-cache", nullptr, WSP_CODEC_OK, lit("Cache-Control\0no-cache\0"),
         "cache-control: no-cache\r\n"},
        // s-maxage is a directive of the later codes only: before them it is a token with a number.
        {"Cache-Control: s-maxage=30", "1.2", WSP_CODEC_OK, lit("\x88\x0As-maxage\0\x9E"),
         "cache-control: s-maxage=30\r\n"},
        {"Cache-Control: s-maxage=30", "1.3", WSP_CODEC_OK, bin({0xBD, 0x02, 0x8B, 0x9E}),
         "cache-control: s-maxage=30\r\n"},
        {"Cache-Control: s-maxage=30", "1.4", WSP_CODEC_OK, bin({0xC7, 0x02, 0x8B, 0x9E}),
         "cache-control: s-maxage=30\r\n"},
        {"Accept-Charset: utf-8", "1.2", WSP_CODEC_OK, bin({0x81, 0xEA}), "accept-charset: utf-8\r\n"},
        {"Accept-Charset: utf-8", "1.3", WSP_CODEC_OK, bin({0x81, 0xEA}), "accept-charset: utf-8\r\n"},
        {"Accept-Charset: utf-8, big5;q=0.5", "1.4", WSP_CODEC_OK,
         bin({0x81, 0xEA, 0x81, 0x04, 0x02, 0x07, 0xEA, 0x33}), "accept-charset: utf-8,big5;q=0.50\r\n"},
        {"Accept-Encoding: gzip", "1.1", WSP_CODEC_OK, bin({0x82, 0x80}), "accept-encoding: gzip\r\n"},
        {"Accept-Encoding: gzip", "1.2", WSP_CODEC_OK, bin({0x82, 0x80}), "accept-encoding: gzip\r\n"},
        {"Accept-Encoding: gzip, *", "1.3", WSP_CODEC_OK, lit("\x82\x80\x82*\0"), "accept-encoding: gzip,*\r\n"},
        {"Accept-Encoding: deflate;q=0.5", "1.4", WSP_CODEC_EFORMAT, "", nullptr}, // no parameters under 0x02
        {"Content-Disposition: attachment; filename=Report.TXT", "1.1", WSP_CODEC_OK,
         lit("\xAE\x0D\x81\x86Report.TXT\0"), "content-disposition: attachment;filename=Report.TXT\r\n"},
        {"Content-Disposition: attachment; filename=Report.TXT", "1.3", WSP_CODEC_OK,
         lit("\xAE\x0D\x81\x86Report.TXT\0"), "content-disposition: attachment;filename=Report.TXT\r\n"},
        {"Content-Disposition: attachment; filename=Report.TXT", "1.4", WSP_CODEC_OK,
         lit("\xAE\x0D\x81\x98Report.TXT\0"), "content-disposition: attachment;filename=Report.TXT\r\n"},
        // The size parameter has a row in 1.4 only: before, it is a name with a number.
        {"Content-Disposition: inline; size=5", "1.3", WSP_CODEC_OK, lit("\xAE\x07\x82size\0\x85"),
         "content-disposition: inline;size=5\r\n"},
        {"Content-Disposition: inline; size=5", "1.4", WSP_CODEC_OK, bin({0xAE, 0x03, 0x82, 0x96, 0x85}),
         "content-disposition: inline;size=5\r\n"},
        {"Content-Disposition: form-data; name=\"a b\"", "1.4", WSP_CODEC_OK, lit("\xAE\x07\x80\x97\"a b\0"),
         "content-disposition: form-data;name=\"a b\r\n"},
        {"Encoding-Version: 1.3", "1.2", WSP_CODEC_OK, lit("Encoding-Version\0" "1.3\0"), "encoding-version: 1.3\r\n"},
        {"Encoding-Version: 1.3", "1.3", WSP_CODEC_OK, bin({0xC3, 0x93}), "encoding-version: 1.3\r\n"},
        {"Encoding-Version: 16 1.4", "1.4", WSP_CODEC_OK, bin({0xC3, 0x02, 0x90, 0x94}),
         "encoding-version: 16 1.4\r\n"},
        {"Encoding-Version:", "1.4", WSP_CODEC_EFORMAT, "", nullptr},
        {"Content-ID: <a>", "1.2", WSP_CODEC_OK, lit("Content-ID\0<a>\0"), "content-id: <a>\r\n"},
        {"Content-ID: <a>", "1.3", WSP_CODEC_OK, lit("\xC0\"<a>\0"), "content-id: <a>\r\n"},
        {"X-Wap-Security: close-subordinate", "1.3", WSP_CODEC_OK, lit("X-Wap-Security\0close-subordinate\0"),
         "x-wap-security: close-subordinate\r\n"},
        {"X-Wap-Security: close-subordinate", "1.4", WSP_CODEC_OK, bin({0xC6, 0x80}),
         "x-wap-security: close-subordinate\r\n"},
        {"X-Wap-Tod: Thu, 01 Jan 1970 00:00:00 GMT", "1.4", WSP_CODEC_OK, bin({0xBF, 0x01, 0x00}),
         "x-wap-tod: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
        // Parameters of an authorization scheme: "path" has a row from 1.3 on, and a second in 1.4.
        {"Authorization: Digest path=x", "1.2", WSP_CODEC_OK, lit("\x87\x0E" "digest\0path\0x\0"),
         "authorization: digest path=x\r\n"},
        {"Authorization: Digest path=x", "1.3", WSP_CODEC_OK, lit("\x87\x0A" "digest\0\x8Fx\0"),
         "authorization: digest path=x\r\n"},
        {"Authorization: Digest path=x", "1.4", WSP_CODEC_OK, lit("\x87\x0A" "digest\0\x9Dx\0"),
         "authorization: digest path=x\r\n"},
        // Accept's media types follow the version too; under no known version Accept cannot be written.
        {"Accept: application/vnd.wap.sic", "1.1", WSP_CODEC_OK, lit("\x80" "application/vnd.wap.sic\0"),
         "accept: application/vnd.wap.sic\r\n"},
        {"Accept: application/vnd.wap.sic", "1.2", WSP_CODEC_OK, bin({0x80, 0xAE}),
         "accept: application/vnd.wap.sic\r\n"},
        {"Accept: text/plain", "2.0", WSP_CODEC_EVERSION, "", nullptr},
        {"Accept: text/plain", nullptr, WSP_CODEC_EVERSION, "", nullptr},
        {"User-Agent: Phone", "", WSP_CODEC_OK, lit("User-Agent\0Phone\0"), "user-agent: Phone\r\n"},
    };
    const int versionOf[] = {1, 2, 3, 4};
    device_Set_FlexNumber(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " under " + (c.version ? c.version : "no version"));
        std::string block, text;
        ASSERT_EQ(c.rc, wsp_enc_hdr(c.in, &block, c.version));
        if (c.rc != WSP_CODEC_OK)
            continue;
        EXPECT_EQ(hex(c.octets), hex(block));
        int version = 0;
        for (int v : versionOf)
            if (c.version && strlen(c.version) == 3 && c.version[0] == '1' && c.version[2] - '0' == v)
                version = v;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text,
                                            version));
        EXPECT_EQ(c.decoded, text);
    }
    // With the stack's feature, Encoding-Version goes as text whatever the version.
    device_Set_FlexNumber(1u << 2);
    std::string block;
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr("Encoding-Version: 1.4", &block, "1.4"));
    EXPECT_EQ(hex(lit("Encoding-Version\0" "1.4\0")), hex(block));
    device_Set_FlexNumber(0);
}

// tshark, reading a connectionless Get that carries the block as a gateway would, names each field
// by the code the version chose and reads its value back.
TEST(WspHeaders, TsharkReadsTheBlockOfEachVersion)
{
    TestSandbox sandbox;
    const std::string pcap = sandbox.path("/headers.pcap").toStdString();
    const char *text = "Accept-Charset: utf-8, big5;q=0.5\nAccept-Encoding: deflate\nCache-Control: no-cache\n"
                       "Content-Disposition: attachment; filename=Report.TXT\nContent-Range: bytes 500-999/1234\n";
    const char *versions[] = {"1.1", "1.2", "1.3", "1.4"};
    device_Set_FlexNumber(0);
    {
        PcapWriter writer(pcap);
        for (const char *v : versions) {
            std::string block, pdu;
            ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr(text, &block, v));
            ASSERT_EQ(WSP_CODEC_OK, wsp_build_get(WSP_PDU_GET, "http://h/", block, &pdu));
            writer.write(40000, 9200, std::string(1, '\x01') + pdu);
        }
    }
    const std::string decoded =
        tsharkDecode(pcap, {"-T", "fields", "-E", "aggregator=|", "-e", "wsp.header.name_value", "-e",
                            "wsp.header.accept_charset", "-e", "wsp.header.accept_encoding", "-e",
                            "wsp.header.cache_control", "-e", "wsp.header.content_disposition", "-e",
                            "wsp.header.content_range"});
    if (decoded.empty())
        SUITE_SKIP_MISSING_PEER("tshark") << ": the blocks were not read";
    // One line per version: the field codes in order, then the values tshark read.
    const std::string values = "\tUTF-8|Big5\tdeflate\tno-cache\tattachment\tfirst-byte-pos=500\n";
    EXPECT_EQ("1|1|2|8|46|16" + values +      // 1.1
                  "1|1|2|8|46|16" + values +  // 1.2
                  "1|1|2|61|46|62" + values + // 1.3: 0x3D, 0x3E
                  "1|1|2|71|46|62" + values,  // 1.4: 0x47
              decoded);
}

// Headers in code pages: the default page as the version writes it, an extension page behind its
// shift with its own field codes, and a return to the default page by its short-cut octet only
// when headers follow. Pages the block cannot name are refused and nothing is appended.
TEST(WspHeaders, PagesAreWrittenBehindTheirShifts)
{
    const wsp_page_field fields[] = {{"X-Colour", 0x05}, {"X-Size", 0x10}};
    const wsp_page_field wide[] = {{"X-Wide", 0x80}};
    struct Case {
        const char *what;
        std::vector<wsp_hdr_page> pages;
        int rc;
        std::string octets;
    } cases[] = {
        {"none", {}, WSP_CODEC_OK, ""},
        {"default only", {{1, nullptr, 0, "Cache-Control: no-cache"}}, WSP_CODEC_OK, bin({0xC7, 0x80})},
        {"a short-cut page between default ones",
         {{1, nullptr, 0, "Cache-Control: no-cache"}, {16, fields, 2, "x-colour: red\nX-Shape: round"},
          {1, nullptr, 0, "Content-Length: 5"}},
         WSP_CODEC_OK, lit("\xC7\x80\x10\x85red\0X-Shape\0round\0\x01\x8D\x85")},
        {"a page above 31 after the delimiter", {{40, fields, 2, "X-Size: 3"}}, WSP_CODEC_OK,
         lit("\x7F\x28\x90" "3\0")},
        {"a default page with nothing after another page",
         {{16, fields, 2, "X-Size: 3"}, {1, nullptr, 0, ""}}, WSP_CODEC_OK, lit("\x10\x90" "3\0")},
        {"an extension page with no headers", {{127, fields, 0, nullptr}}, WSP_CODEC_OK, lit("\x7F\x7F")},
        {"a default page with a field table", {{1, fields, 2, "X-Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"page 15", {{15, fields, 2, "X-Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"page 128", {{128, fields, 2, "X-Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"page 2", {{2, fields, 2, "X-Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"an extension page without a table", {{16, nullptr, 0, "X-Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"a code that is no short integer", {{16, wide, 1, "X-Wide: 1"}}, WSP_CODEC_EFORMAT, ""},
        {"a name that is no token", {{16, fields, 2, "X Size: 3"}}, WSP_CODEC_EFORMAT, ""},
        {"a default header that fails after a good page",
         {{16, fields, 2, "X-Size: 3"}, {1, nullptr, 0, "Content-Length: lots"}}, WSP_CODEC_EFORMAT, ""},
    };
    device_Set_FlexNumber(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string block = "kept";
        ASSERT_EQ(c.rc, wsp_enc_hdr_pages(c.pages.data(), c.pages.size(), &block, "1.4"));
        EXPECT_EQ(hex("kept" + c.octets), hex(block));
    }
}

// A block decodes only the well-known codes its session's version has: later ones are skipped
// and the block goes on; a version number outside 1 to 4 decodes no well-known field at all.
TEST(WspHeaders, DecodingKeepsToTheSessionsVersion)
{
    const std::string block = bin({0xC7, 0x81, 0x88, 0x80, 0xC0, '"', 'a', 0}) + lit("X-Mine\0yes\0");
    struct {
        int version;
        const char *text;
    } cases[] = {
        {1, "cache-control: no-cache\r\nx-mine: yes\r\n"},
        {2, "cache-control: no-cache\r\nx-mine: yes\r\n"},
        {3, "cache-control: no-cache\r\ncontent-id: a\r\nx-mine: yes\r\n"},
        {4, "cache-control: no-store,no-cache\r\ncontent-id: a\r\nx-mine: yes\r\n"},
        {0, "x-mine: yes\r\n"},
        {5, "x-mine: yes\r\n"},
    };
    for (const auto &c : cases) {
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK,
                  wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text, c.version));
        EXPECT_EQ(c.text, text) << c.version;
    }
}

// Code pages in a block read by hand-written octets: a shift (a short-cut octet 1 to 31, or the
// delimiter 127 and the page) passes over every header up to the shift back to page 1, whatever
// their form, unless the reader knows the page: then its fields come back under their names and its
// application headers are read, the page's unknown fields passed over. A page the reader's table
// lacks ends the block; so does a header on any page whose value cannot be measured.
TEST(WspHeaders, ShiftsPassOverThePagesTheReaderDoesNotKnow)
{
    const wsp_page_field fields[] = {{"X-Colour", 0x05}, {"X-Size", 0x10}};
    const wsp_dec_page known[] = {{16, fields, 2}, {40, fields, 1}};
    // Page 16 by its short-cut: a field of its table, one it lacks (with a value in the general
    // form), an application header; back by the short-cut; then page 40 behind the delimiter.
    const std::string pages = lit("\x88\x80" "\x10\x85red\0\x91\x02\x81\x82" "X-Shape\0round\0" "\x01\x8D\x85"
                                  "\x7F\x28\x85" "blue\0\x90" "3\0" "\x7F\x01" "X-Mine\0yes\0");
    struct Case {
        const char *what;
        std::string octets;
        const wsp_dec_page *table;
        int rc;
        const char *text;
    } cases[] = {
        {"pages nobody described", pages, nullptr, WSP_CODEC_OK,
         "cache-control: no-cache\r\ncontent-length: 5\r\nx-mine: yes\r\n"},
        {"pages the reader knows", pages, known, WSP_CODEC_OK,
         "cache-control: no-cache\r\nx-colour: red,blue\r\nx-shape: round\r\ncontent-length: 5\r\nx-mine: yes\r\n"},
        // A code on another page is that page's, never the default page's field of that number.
        {"a default page's code on page 16", bin({0x10, 0x8D, 0x85, 0x01, 0x85, 0x83}), nullptr, WSP_CODEC_OK,
         "age: 3\r\n"},
        {"a shift to page 1 changes nothing", lit("\x7F\x01\x01\x85\x83"), nullptr, WSP_CODEC_OK, "age: 3\r\n"},
        {"a shift that ends the block", bin({0x85, 0x83, 0x1F}), nullptr, WSP_CODEC_OK, "age: 3\r\n"},
        {"a page's field kept byte for byte", bin({0x10, 0x85, 0x83, 0x90, 0x01, 0x0A}), known, WSP_CODEC_OK,
         "x-colour: \x83\r\n"},
        {"a page the table lacks", lit("\x85\x83\x11\x85red\0"), known, WSP_CODEC_EINVAL, ""},
        {"a delimiter without its page", bin({0x85, 0x83, 0x10, 0x7F}), nullptr, WSP_CODEC_EFORMAT, ""},
        {"a value on page 16 running past the block", bin({0x85, 0x83, 0x10, 0x85, 0x05, 0x01}), nullptr,
         WSP_CODEC_EFORMAT, ""},
        {"an application header on page 16 without its NUL", lit("\x10X-Shape\0round"), nullptr, WSP_CODEC_EFORMAT,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        ASSERT_EQ(c.rc, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(c.octets.data()), c.octets.size(), &text,
                                    WSP_ENC_NEWEST, c.table, 2));
        EXPECT_EQ(c.text, text);
    }
    // What the block writer puts on its pages reads back through the same table.
    const wsp_hdr_page written[] = {{1, nullptr, 0, "Age: 3"}, {16, fields, 2, "X-Size: 4\nX-Shape: round"},
                                    {1, nullptr, 0, "Content-Length: 5"}};
    std::string block, text;
    device_Set_FlexNumber(0);
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr_pages(written, 3, &block, "1.4"));
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text, 4, known, 2));
    EXPECT_EQ("age: 3\r\nx-size: 4\r\nx-shape: round\r\ncontent-length: 5\r\n", text);
}

// An application header's value in a binary form is measured and kept byte for byte, so the
// headers after it are read as they were sent; one holding a line break or a NUL, which the text
// lines cannot carry, is left out.
TEST(WspHeaders, ApplicationHeadersKeepBinaryValues)
{
    struct {
        const char *what;
        std::string octets;
        const char *text;
    } cases[] = {
        {"a short integer", lit("X-N\0\x85" "X-T\0t\0"), "x-n: \x85\r\nx-t: t\r\n"},
        {"a general form", lit("X-G\0\x03\x01\x02\x03" "X-T\0t\0"), "x-g: \x03\x01\x02\x03\r\nx-t: t\r\n"},
        {"an empty text", lit("X-E\0\0" "X-T\0t\0"), "x-e: \r\nx-t: t\r\n"},
        {"a quoted text", lit("X-Q\0\"a b\0"), "x-q: \"a b\r\n"},
        {"a line break inside", lit("X-G\0\x02\x0D\x0A" "X-T\0t\0"), "x-t: t\r\n"},
        {"a NUL inside", lit("X-G\0\x02\x41\x00" "X-T\0t\0"), "x-t: t\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(c.octets.data()), c.octets.size(), &text));
        EXPECT_EQ(c.text, text);
    }
}

TEST(WspHeaders, ProfileFieldsAreAppended)
{
    std::string block = bin({0x80, 0x82});
    std::string diff(300, 'd');
    wsp_add_profile_headers("http://uaprof.example/Phone.xml\n", diff, &block);
    std::string expect = bin({0x80, 0x82, 0xB5}) + "http://uaprof.example/Phone.xml" + std::string(1, '\0') +
                         bin({0xB6, 0x1F, 0x82, 0x2C}) + diff;
    EXPECT_EQ(hex(expect), hex(block));
}

TEST(WspMultipart, PartsDecodeAndLiesAreRefused)
{
    // Two parts: text/plain "hi" with a header, and an image/gif of three octets.
    std::string body = bin({0x02, 0x03, 0x02, 0x83, 0x8D, 0x82}) + "hi" + bin({0x01, 0x03, 0x9D}) + "GIF";
    std::vector<wsp_Part> parts;
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_multipart(reinterpret_cast<const uint8_t *>(body.data()), body.size(), &parts));
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ("text/plain", parts[0].content_type);
    EXPECT_EQ("content-length: 2\r\n", parts[0].headers);
    EXPECT_EQ("hi", parts[0].data);
    EXPECT_EQ("image/gif", parts[1].content_type);
    EXPECT_EQ("GIF", parts[1].data);
    const std::string lies[] = {
        bin({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x01, 0x83, 'x'}), // a huge count
        bin({0x01, 0x05, 0x01, 0x83}),                               // header longer than the body
        bin({0x01, 0x01, 0x01, 0x83, 'x', 'y'}),                     // bytes after the last part
    };
    for (const std::string &l : lies)
        EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_dec_multipart(reinterpret_cast<const uint8_t *>(l.data()), l.size(), &parts))
            << hex(l);
}

TEST(WspPdus, SuspendResumeAndRedirect)
{
    std::string pdu;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_suspend(0x81, &pdu));
    EXPECT_EQ("08 81 01", hex(pdu));
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_resume(5, 0, 0, bin({0x80, 0x82}), &pdu));
    EXPECT_EQ("09 05 00 80 82", hex(pdu));
    std::string redirect = bin({0x03, 0x80, 0xC4, 0x00, 0x23, 0xF1, 127, 0, 0, 1, 0x04, 10, 0, 0, 2});
    wsp_Redirect r;
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_redirect(reinterpret_cast<const uint8_t *>(redirect.data()), redirect.size(), &r));
    EXPECT_TRUE(r.permanent);
    ASSERT_EQ(2u, r.addresses.size());
    EXPECT_EQ("127.0.0.1", r.addresses[0].first);
    EXPECT_EQ(9201, r.addresses[0].second);
    EXPECT_EQ("10.0.0.2", r.addresses[1].first);
    std::string cut = redirect.substr(0, 8);
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_parse_redirect(reinterpret_cast<const uint8_t *>(cut.data()), cut.size(), &r));
}

// A Redirect names at most ten gateways; one naming none this stack can reach (here an IPv6 one,
// or none at all) is still a Redirect, with an empty list.
TEST(WspPdus, RedirectAddressLists)
{
    auto withEntries = [](size_t n) {
        std::string pdu = bin({0x03, 0x00});
        for (size_t i = 0; i < n; ++i)
            pdu += bin({0x04, 10, 0, 0, (uint8_t)(i + 1)});
        return pdu;
    };
    wsp_Redirect r;
    std::string ten = withEntries(10), eleven = withEntries(11);
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_redirect(reinterpret_cast<const uint8_t *>(ten.data()), ten.size(), &r));
    EXPECT_EQ(10u, r.addresses.size());
    EXPECT_EQ("10.0.0.10", r.addresses[9].first);
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_parse_redirect(reinterpret_cast<const uint8_t *>(eleven.data()), eleven.size(), &r));
    for (const std::string &pdu : {bin({0x03, 0x80}), bin({0x03, 0x00, 0x90, 0x01}) + std::string(16, '\x01')}) {
        ASSERT_EQ(WSP_CODEC_OK, wsp_parse_redirect(reinterpret_cast<const uint8_t *>(pdu.data()), pdu.size(), &r));
        EXPECT_TRUE(r.addresses.empty());
    }
}

// Capabilities as a server sends them, decoded over a session's values (SDUs 4096, method MOR 6,
// push MOR 2, options 0x40): what the server does not mention keeps its value, a capability 0 to 4
// without a value is its own error, and the confirmed-push option is taken only where the phone
// offers it.
struct CapCase {
    std::string field;
    bool confirmedPush; // the phone's feature
    int rc;
    uint32_t clientSdu, serverSdu;
    int methodMor, pushMor, options;
};

TEST(WspCapabilities, DecodedOverTheSessionsValues)
{
    const CapCase cases[] = {
        {bin({0x02, 0x83, 0x05}), false, WSP_CODEC_OK, 4096, 4096, 5, 2, 0x40},
        {bin({0x03, 0x80, 0x8A, 0x78, 0x02, 0x84, 0x00}), false, WSP_CODEC_OK, 1400, 4096, 6, 0, 0x40},
        {bin({0x02, 0x82, 0xF0}), false, WSP_CODEC_OK, 4096, 4096, 6, 2, 0x70},
        {bin({0x02, 0x82, 0xF0}), true, WSP_CODEC_OK, 4096, 4096, 6, 2, 0xF0},
        {bin({0x03, 0x82, 0x0F, 0xFF}), true, WSP_CODEC_OK, 4096, 4096, 6, 2, 0x00},
        {bin({0x02, 0x81, 0x00}), false, WSP_CODEC_OK, 4096, 0, 6, 2, 0x40},
        {bin({0x02, 0x9F, 0x01, 0x02, 0x83, 0x01}), false, WSP_CODEC_OK, 4096, 4096, 1, 2, 0x40}, // unknown: skipped
        {bin({0x01, 0x83}), false, WSP_CODEC_ECAPABILITY, 0, 0, 0, 0, 0},
        {bin({0x01, 0x80}), false, WSP_CODEC_ECAPABILITY, 0, 0, 0, 0, 0},
        {bin({0x03, 0x83, 0x05, 0x06}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0},
        {bin({0x03, 0x80, 0x80, 0x01}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0},      // padded uintvar
        {bin({0x04, 0x80, 0x8A, 0x78, 0x00}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0}, // not filling the value
        {bin({0x02, 0x03, 0x05}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0},            // identifier no short integer
        {bin({0x00}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0},
        {bin({0x05, 0x83, 0x05}), false, WSP_CODEC_EFORMAT, 0, 0, 0, 0, 0},            // runs past the field
    };
    for (const CapCase &c : cases) {
        device_Set_FlexNumber(c.confirmedPush ? FLEX_SERVER_WORD : 0);
        wsp_capabilities caps = {4096, 4096, 6, 2, 0x40, nullptr, nullptr, nullptr};
        int rc = wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(c.field.data()), c.field.size(), &caps);
        EXPECT_EQ(c.rc, rc) << hex(c.field);
        if (rc != WSP_CODEC_OK || c.rc != WSP_CODEC_OK)
            continue;
        EXPECT_EQ(c.clientSdu, caps.client_sdu) << hex(c.field);
        EXPECT_EQ(c.serverSdu, caps.server_sdu) << hex(c.field);
        EXPECT_EQ(c.methodMor, caps.method_mor) << hex(c.field);
        EXPECT_EQ(c.pushMor, caps.push_mor) << hex(c.field);
        EXPECT_EQ(c.options, caps.options) << hex(c.field);
        wsp_free_capabilityLists(&caps);
    }
    device_Set_FlexNumber(0);
}

// The lists: extended methods and code pages come back as the octets the server sent; aliases are
// parsed (bearer and port when flagged), ten at most; a failure after a list was made frees it.
TEST(WspCapabilities, ListsAreKeptAsSentAndBounded)
{
    std::string field = bin({0x03, 0x85, 0x50, 0x51, 0x02, 0x86, 0x02, 0x09, 0x87, 0xC4, 0x00, 0x23, 0xF1, 127, 0,
                             0, 1, 0x04, 0x87, 0x02, 10, 0});
    wsp_capabilities caps;
    wsp_default_capabilities(&caps);
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(field.data()), field.size(), &caps));
    ASSERT_NE(nullptr, caps.ext_methods);
    EXPECT_EQ("50 51", hex(std::string(reinterpret_cast<char *>(caps.ext_methods->codes), caps.ext_methods->count)));
    ASSERT_NE(nullptr, caps.code_pages);
    EXPECT_EQ(1, caps.code_pages->count);
    // The second aliases capability replaces the first.
    ASSERT_NE(nullptr, caps.aliases);
    ASSERT_EQ(1, caps.aliases->count);
    EXPECT_EQ(255u, caps.aliases->entries[0].bearer);
    EXPECT_EQ(0, caps.aliases->entries[0].port_present);
    EXPECT_EQ(2, caps.aliases->entries[0].addr_len);
    // An empty value drops a list.
    std::string drop = bin({0x01, 0x85});
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(drop.data()), drop.size(), &caps));
    EXPECT_EQ(nullptr, caps.ext_methods);
    wsp_free_capabilityLists(&caps);

    std::string ten(1, (char)0x87), eleven;
    for (int i = 0; i < 10; ++i)
        ten += bin({0x01, i});
    std::string tenField = std::string(1, (char)ten.size()) + ten;
    eleven = ten + bin({0x01, 10});
    std::string elevenField = std::string(1, (char)eleven.size()) + eleven;
    wsp_default_capabilities(&caps);
    ASSERT_EQ(WSP_CODEC_OK,
              wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(tenField.data()), tenField.size(), &caps));
    EXPECT_EQ(10, caps.aliases->count);
    wsp_free_capabilityLists(&caps);
    // Code pages first, then eleven aliases: the whole field fails and nothing is left behind.
    std::string failing = bin({0x02, 0x86, 0x02}) + elevenField;
    EXPECT_EQ(WSP_CODEC_EFORMAT,
              wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(failing.data()), failing.size(), &caps));
    EXPECT_EQ(nullptr, caps.code_pages);
    EXPECT_EQ(nullptr, caps.aliases);
    std::string pastValue = bin({0x03, 0x87, 0x05, 0x01});
    EXPECT_EQ(WSP_CODEC_EFORMAT,
              wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(pastValue.data()), pastValue.size(), &caps));
}

// A Connect's capabilities: each that differs from the protocol default, in the order SDUs,
// options, MORs, aliases, extended methods, code pages; defaults alone make an empty field.
TEST(WspCapabilities, ConnectCarriesWhatDiffersFromTheDefaults)
{
    wsp_capabilities caps;
    wsp_default_capabilities(&caps);
    std::string pdu;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_connect(&caps, std::string(), &pdu));
    EXPECT_EQ("01 10 00 00", hex(pdu));

    caps.client_sdu = 200000;
    caps.options = 0xC0;
    caps.method_mor = 6;
    caps.push_mor = 2;
    uint8_t codes[2] = {0x50, 0x70};
    char a[] = "Sync", b[] = "Put-x";
    char *names[2] = {a, b};
    wsp_code_list methods = {2, codes, names};
    wsp_alias alias = {3, 4, {127, 0, 0, 1}, 1, 9201};
    wsp_alias_list aliases = {1, &alias};
    caps.ext_methods = &methods;
    caps.aliases = &aliases;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_connect(&caps, bin({0x80, 0x82}), &pdu));
    EXPECT_EQ("01 10 27 02 "
              "04 80 8C 9A 40 02 82 C0 02 83 06 02 84 02 "
              "09 87 C4 03 23 F1 7F 00 00 01 "
              "0E 85 50 53 79 6E 63 00 70 50 75 74 2D 78 00 "
              "80 82",
              hex(pdu));
    // Decoded over the defaults, the numbers come back; the method list as its octets.
    wsp_capabilities back;
    wsp_default_capabilities(&back);
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_capabilities(reinterpret_cast<const uint8_t *>(pdu.data()) + 4, 0x27, &back));
    EXPECT_EQ(200000u, back.client_sdu);
    EXPECT_EQ(1400u, back.server_sdu);
    EXPECT_EQ(6, back.method_mor);
    EXPECT_EQ(2, back.push_mor);
    ASSERT_NE(nullptr, back.aliases);
    EXPECT_EQ(9201, back.aliases->entries[0].port);
    EXPECT_EQ(3u, back.aliases->entries[0].bearer);
    ASSERT_NE(nullptr, back.ext_methods);
    EXPECT_EQ(13, back.ext_methods->count);
    wsp_free_capabilityLists(&back);

    // A name that is no token, or a list without names, cannot be sent.
    char bad[] = "a b";
    names[1] = bad;
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_build_connect(&caps, std::string(), &pdu));
    wsp_code_list unnamed = {1, codes, nullptr};
    caps.ext_methods = &unnamed;
    EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_build_connect(&caps, std::string(), &pdu));
}

// A ConnectReply is read over the session's current values: a reply naming only its SDUs leaves the
// outstanding requests and options the session had; its lists are the caller's.
TEST(WspCapabilities, ConnectReplyKeepsWhatTheServerDoesNotMention)
{
    const wsp_capabilities current = {200000, 200000, 6, 2, 0xC0, nullptr, nullptr, nullptr};
    std::string reply = bin({0x02, 0x81, 0x01, 0x09, 0x00, 0x04, 0x80, 0x8C, 0x9A, 0x40, 0x03, 0x86, 0x01, 0x02});
    wsp_ConnectReply cr;
    ASSERT_EQ(WSP_CODEC_OK,
              wsp_parse_connect_reply(reinterpret_cast<const uint8_t *>(reply.data()), reply.size(), &current, &cr));
    EXPECT_EQ(129u, cr.session);
    EXPECT_EQ(200000u, cr.caps.client_sdu);
    EXPECT_EQ(200000u, cr.caps.server_sdu);
    EXPECT_EQ(6, cr.caps.method_mor);
    EXPECT_EQ(2, cr.caps.push_mor);
    EXPECT_EQ(0xC0, cr.caps.options);
    ASSERT_NE(nullptr, cr.caps.code_pages);
    EXPECT_EQ(2, cr.caps.code_pages->count);
    wsp_free_capabilityLists(&cr.caps);
    // A capability the decoder refuses refuses the reply.
    std::string empty = bin({0x02, 0x01, 0x02, 0x00, 0x01, 0x84});
    EXPECT_EQ(WSP_CODEC_ECAPABILITY,
              wsp_parse_connect_reply(reinterpret_cast<const uint8_t *>(empty.data()), empty.size(), &current, &cr));
}
