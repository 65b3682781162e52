// The header encoders from Content-Language to X-Wap-Tod: each field's forms and refusals as a
// table of header text and octets, every block read back by the codec's own decoder where the
// field has one.
#include "wsp_codec.h"
#include "octets.h"

#include "stackfeatures.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The one place the tests write a block: every row below goes through the block writer, which
// picks the field code by the name, for encoding version 1.3 (the first with every field these rows
// write, and the parameter rows they expect).
int encodeBlock(const char *text, std::string *block)
{
    return wsp_enc_hdr(text, block, "1.3");
}

// The field octet Content-Disposition goes under.
const int kDisposition = 0xAE;

struct Case {
    const char *in;
    int rc;
    std::string octets;
    const char *decoded; // null: the decoder has no reader for the field
};

void check(const Case &c)
{
    SCOPED_TRACE(c.in);
    std::string block, text;
    ASSERT_EQ(c.rc, encodeBlock(c.in, &block));
    if (c.rc != WSP_CODEC_OK)
        return;
    EXPECT_EQ(hex(c.octets), hex(block));
    if (!c.decoded)
        return;
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text));
    EXPECT_EQ(c.decoded, text);
}
} // namespace

// Lists of texts, names and codes: each element its own field, looked up in the field's table or
// written as the text or token; a value the field's form refuses fails the block.
TEST(WspEncoders, ListsWriteAFieldPerElement)
{
    const Case cases[] = {
        {"Content-Language: en, Finnish", WSP_CODEC_OK, bin({0x8C, 0x99, 0x8C, 0x9F}),
         "content-language: english,finnish\r\n"},
        {"Content-Language: en-GB", WSP_CODEC_OK, lit("\x8C" "en-gb\0"), "content-language: en-gb\r\n"},
        {"Content-Language: en gb", WSP_CODEC_EFORMAT, "", nullptr},
        {"Content-Language:", WSP_CODEC_EFORMAT, "", nullptr},
        // Entity tags and texts keep their case and their quotes.
        {"If-Match: \"xyzzy\", \"R2D2\"", WSP_CODEC_OK, lit("\x98\"xyzzy\"\0\x98\"R2D2\"\0"),
         "if-match: \"xyzzy\",\"R2D2\"\r\n"},
        {"If-None-Match: *", WSP_CODEC_OK, lit("\x99*\0"), "if-none-match: *\r\n"},
        {"If-None-Match: *, \"a\"", WSP_CODEC_EFORMAT, "", nullptr}, // "*" first stands alone
        {"If-Match: \"a\", *", WSP_CODEC_OK, lit("\x98\"a\"\0\x98*\0"),
         "if-match: \"a\"\r\nif-match: *\r\n"},
        {"Via: 1.0 fred, 1.1 Example.com", WSP_CODEC_OK, lit("\xAB" "1.0 fred\0\xAB" "1.1 Example.com\0"),
         "via: 1.0 fred,1.1 Example.com\r\n"},
        {"Upgrade: HTTP/2.0", WSP_CODEC_OK, lit("\xA8HTTP/2.0\0"), "upgrade: HTTP/2.0\r\n"},
        {"Via:", WSP_CODEC_EFORMAT, "", nullptr},
        {"Vary: Accept-Language, X-Foo", WSP_CODEC_OK, lit("\xAA\x83\xAAx-foo\0"), "vary: accept-language,x-foo\r\n"},
        {"Vary: *", WSP_CODEC_OK, lit("\xAA*\0"), "vary: *\r\n"},
        {"Trailer: Expires, X-Sum", WSP_CODEC_OK, lit("\xBA\x94\xBAx-sum\0"), "trailer: expires,x-sum\r\n"},
        {"Trailer: Content-Length", WSP_CODEC_EFORMAT, "", nullptr}, // the body's framing is no trailer
        {"Trailer: x, transfer-encoding", WSP_CODEC_EFORMAT, "", nullptr},
        {"Trailer: trailer", WSP_CODEC_EFORMAT, "", nullptr},
        {"Pragma: no-cache, X-Bar", WSP_CODEC_OK, lit("\x9F\x80\x9F\x07x-bar\0\0"), "pragma: no-cache,x-bar\r\n"},
        {"Pragma: x-foo=Bar", WSP_CODEC_OK, lit("\x9F\x0Ax-foo\0bar\0"), "pragma: x-foo=bar\r\n"},
        {"Pragma: level=1", WSP_CODEC_OK, bin({0x9F, 0x02, 0x82, 0x9F}), "pragma: level=1\r\n"}, // a typed parameter
        {"Pragma: a=b c", WSP_CODEC_EFORMAT, "", nullptr},
        // Application ids: the table's code, else the id itself; "*" takes every application.
        {"X-Wap-Application-Id: x-wap-application:push.sia", WSP_CODEC_OK, bin({0xAF, 0x81}),
         "x-wap-application-id: x-wap-application:push.sia\r\n"},
        {"X-Wap-Application-Id: X-Wap-Application:Foo.UA", WSP_CODEC_OK, lit("\xAFx-wap-application:foo.ua\0"),
         "x-wap-application-id: x-wap-application:foo.ua\r\n"},
        {"X-Wap-Application-Id:", WSP_CODEC_OK, "", ""},
        {"X-Wap-Application-Id: x-wap-application:wml.ua, x-wap-application:wta.ua", WSP_CODEC_EFORMAT, "", nullptr},
        {"Accept-Application: x-wap-application:wml.ua, *, x-wap-application:wta.ua", WSP_CODEC_OK,
         bin({0xB2, 0x82, 0xB2, 0x80}), "accept-application: x-wap-application:wml.ua,*\r\n"},
        {"Accept-Application:", WSP_CODEC_EFORMAT, "", nullptr},
    };
    for (const Case &c : cases)
        check(c);
}

// Single values: numbers, versions, digests and dates, each one field; a second element, an empty
// value or a number out of the field's range fails.
TEST(WspEncoders, SingleValuesKeepToTheirRange)
{
    // The digest of the empty text, as the decoder shows it: a group of one digit where the next
    // group follows at once (0X0 then 0XB2).
    const std::string md5 = bin({0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04, 0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8,
                                 0x42, 0x7E});
    const char *md5Text = "0XD40X1D0X8C0XD90X8F0X00XB20X40XE90X800X90X980XEC0XF80X420X7E";
    const std::string md5Line = std::string("Content-MD5: ") + md5Text;
    const std::string md5Lower = "Content-MD5: 0xd40x1d0x8c0xd90x8f0x000xb20x040xe90x800x090x980xec0xf80x420x7e";
    const std::string md5Short = std::string("Content-MD5: ") + std::string(md5Text).substr(0, 57); // 15 groups
    const std::string md5Long = md5Line + "0X1";
    const std::string md5Wide = "Content-MD5: 0x123" + std::string(md5Text).substr(4);
    const Case cases[] = {
        {md5Line.c_str(), WSP_CODEC_OK, bin({0x8F, 0x10}) + md5, nullptr},
        {md5Lower.c_str(), WSP_CODEC_OK, bin({0x8F, 0x10}) + md5, nullptr},
        {md5Short.c_str(), WSP_CODEC_EFORMAT, "", nullptr},
        {md5Long.c_str(), WSP_CODEC_EFORMAT, "", nullptr},
        {md5Wide.c_str(), WSP_CODEC_EFORMAT, "", nullptr}, // three digits: no octet
        {"Bearer-Indication: 2", WSP_CODEC_OK, bin({0xB3, 0x82}), "bearer-indication: 2\r\n"},
        {"Bearer-Indication: 300", WSP_CODEC_OK, bin({0xB3, 0x02, 0x01, 0x2C}), "bearer-indication: 300\r\n"},
        {"Bearer-Indication: 1, 2", WSP_CODEC_EFORMAT, "", nullptr},
        {"Bearer-Indication:", WSP_CODEC_EFORMAT, "", nullptr},
        {"Bearer-Indication: two", WSP_CODEC_EFORMAT, "", nullptr},
        {"Push-Flag: 7", WSP_CODEC_OK, bin({0xB4, 0x87}), "push-flag: 7\r\n"},
        {"Push-Flag: 8", WSP_CODEC_EFORMAT, "", nullptr},
        {"Push-Flag: 1, 2", WSP_CODEC_EFORMAT, "", nullptr},
        {"Push-Flag:", WSP_CODEC_EFORMAT, "", nullptr},
        {"Encoding-Version: 1.3", WSP_CODEC_OK, bin({0xC3, 0x93}), "encoding-version: 1.3\r\n"},
        {"Encoding-Version: 2", WSP_CODEC_OK, bin({0xC3, 0xAF}), "encoding-version: 2\r\n"},
        {"Encoding-Version: 16 1.4", WSP_CODEC_OK, bin({0xC3, 0x02, 0x90, 0x94}), "encoding-version: 16 1.4\r\n"},
        {"Encoding-Version: 1.10", WSP_CODEC_OK, lit("\xC3" "1.10\0"), "encoding-version: 1.10\r\n"},
        {"Encoding-Version: 200 1.2", WSP_CODEC_EFORMAT, "", nullptr},
        {"Encoding-Version:", WSP_CODEC_EFORMAT, "", nullptr},
        {"X-Wap-Tod: Thu, 01 Jan 1970 00:00:00 GMT", WSP_CODEC_OK, bin({0xBF, 0x01, 0x00}),
         "x-wap-tod: Thu, 01 Jan 1970 00:00:00 GMT\r\n"},
        {"X-Wap-Tod: soon", WSP_CODEC_EFORMAT, "", nullptr},
        // If-Range: a date when it starts with a day's name, else an entity tag as written.
        {"If-Range: Sun, 06 Nov 1994 08:49:37 GMT", WSP_CODEC_OK, bin({0x9A, 0x04, 0x2E, 0xBC, 0x98, 0xA1}),
         "if-range: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
        {"If-Range: \"Tag-1\"", WSP_CODEC_OK, lit("\x9A\"Tag-1\"\0"), "if-range: \"Tag-1\"\r\n"},
        {"If-Range: Saturday", WSP_CODEC_EFORMAT, "", nullptr},
        {"If-Range:", WSP_CODEC_EFORMAT, "", nullptr},
        // Retry-After: a date or delta seconds.
        {"Retry-After: 120", WSP_CODEC_OK, bin({0xA5, 0x02, 0x81, 0xF8}), "retry-after: 120\r\n"},
        {"Retry-After: 3600", WSP_CODEC_OK, bin({0xA5, 0x04, 0x81, 0x02, 0x0E, 0x10}), "retry-after: 3600\r\n"},
        {"Retry-After: Fri, 31 Dec 1999 23:59:59 GMT", WSP_CODEC_OK,
         bin({0xA5, 0x06, 0x80, 0x04, 0x38, 0x6D, 0x43, 0x7F}), "retry-after: Fri, 31 Dec 1999 23:59:59 GMT\r\n"},
        {"Retry-After: soon", WSP_CODEC_EFORMAT, "", nullptr},
        {"Retry-After: 1e3", WSP_CODEC_EFORMAT, "", nullptr},
        {"Retry-After:", WSP_CODEC_EFORMAT, "", nullptr},
    };
    device_Set_FlexNumber(0);
    for (const Case &c : cases)
        check(c);
    // With the stack's feature for gateways that cannot read it, Encoding-Version goes as text.
    device_Set_FlexNumber(1u << 2);
    check({"Encoding-Version: 1.3", WSP_CODEC_OK, lit("Encoding-Version\0" "1.3\0"), "encoding-version: 1.3\r\n"});
    device_Set_FlexNumber(0);
    // The decoder's text of a digest is read back to the same octets.
    std::string block, text;
    ASSERT_EQ(WSP_CODEC_OK, encodeBlock(md5Line.c_str(), &block));
    ASSERT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text));
    EXPECT_EQ("content-md5: " + std::string(md5Text) + "\r\n", text);
}

// Values with their own inner structure: Warning, Content-Disposition, the challenges, Expect and TE.
TEST(WspEncoders, CompositeValuesGoBehindTheirLength)
{
    const std::string d(1, (char)kDisposition);
    const Case cases[] = {
        {"Warning: 10 proxy \"stale\"", WSP_CODEC_OK, lit("\xAC\x0F\x8Aproxy\0\"stale\"\0"),
         "warning: 10 proxy \"stale\"\r\n"},
        {"Warning: 99, 14 Gw \"a, b\"", WSP_CODEC_OK, lit("\xAC\xE3\xAC\x0B\x8EGw\0\"a, b\"\0"),
         "warning: 99,14 Gw \"a, b\"\r\n"},
        {"Warning: 110 proxy \"stale\"", WSP_CODEC_EFORMAT, "", nullptr}, // the code is two characters
        {"Warning: 10 proxy", WSP_CODEC_EFORMAT, "", nullptr},           // an agent needs its text
        {"Warning: 10 proxy \"stale\" \"Sun, 06 Nov 1994 08:49:37 GMT\"", WSP_CODEC_EFORMAT, "", nullptr},
        {"Warning: 1a proxy \"x\"", WSP_CODEC_EFORMAT, "", nullptr},
        {"Content-Disposition: Attachment; filename=Report.TXT", WSP_CODEC_OK,
         d + lit("\x0D\x81\x86Report.TXT\0"), "content-disposition: attachment;filename=Report.TXT\r\n"},
        {"Content-Disposition: x-custom", WSP_CODEC_OK, d + lit("\x09x-custom\0"), "content-disposition: x-custom\r\n"},
        {"Content-Disposition: attachment; start=<a>", WSP_CODEC_EFORMAT, "", nullptr}, // multipart/related's only
        {"Content-Disposition:", WSP_CODEC_EFORMAT, "", nullptr},
        // Proxy-Authenticate: one challenge, the scheme always a token, the realm first.
        {"Proxy-Authenticate: Digest realm=\"Wap Gate\", Nonce=Ab1", WSP_CODEC_OK,
         lit("\xA0\x1A" "Digest\0Wap Gate\0nonce\0ab1\0"), "proxy-authenticate: Digest realm = \"Wap Gate\",nonce=ab1\r\n"},
        {"Proxy-Authenticate: basic realm=\"x\"", WSP_CODEC_OK, lit("\xA0\x08" "basic\0x\0"),
         "proxy-authenticate: basic realm = \"x\"\r\n"},
        {"Proxy-Authenticate: Basic nonce=1", WSP_CODEC_EFORMAT, "", nullptr},
        {"Proxy-Authenticate: Basic realm=x", WSP_CODEC_EFORMAT, "", nullptr},
        {"Proxy-Authenticate: Basic", WSP_CODEC_EFORMAT, "", nullptr},
        // WWW-Authenticate: one field per challenge; a bare "basic" one is the short form.
        {"WWW-Authenticate: basic realm=\"Wap\"", WSP_CODEC_OK, lit("\xAD\x05\x80Wap\0"),
         "www-authenticate: basic realm = \"Wap\"\r\n"},
        {"WWW-Authenticate: Basic realm=\"a, b\", Digest realm=\"c\", nonce=xy", WSP_CODEC_OK,
         lit("\xAD\x0B" "Basic\0a, b\0\xAD\x12" "Digest\0c\0nonce\0xy\0"),
         "www-authenticate: Basic realm = \"a, b\"\r\nwww-authenticate: Digest realm = \"c\",nonce=xy\r\n"},
        {"WWW-Authenticate: basic realm=\"a\", charset=utf-8", WSP_CODEC_OK, lit("\xAD\x0A" "basic\0a\0\x81\xEA"),
         "www-authenticate: basic realm = \"a\",charset=utf-8\r\n"},
        {"WWW-Authenticate: Basic realm=\"a\" Digest realm=\"b\"", WSP_CODEC_EFORMAT, "", nullptr},
        {"WWW-Authenticate: Digest nonce=1", WSP_CODEC_EFORMAT, "", nullptr},
        // Expect and TE: no reader on this side, the octets say it all.
        {"Expect: 100-Continue", WSP_CODEC_OK, bin({0xB8, 0x80}), nullptr},
        {"Expect: Foo=\"Bar\";Baz=Q", WSP_CODEC_OK, lit("\xB8\x0F" "Foo\0\"Bar\0Baz\0Q\0"), nullptr},
        {"Expect: bare;x", WSP_CODEC_OK, lit("\xB8\x09" "bare\0\0x\0\0"), nullptr},
        {"Expect: a b=c", WSP_CODEC_EFORMAT, "", nullptr},
        {"Expect:", WSP_CODEC_EFORMAT, "", nullptr},
        {"TE: trailers, deflate;q=0.5", WSP_CODEC_OK, bin({0xB9, 0x81, 0xB9, 0x03, 0x86, 0x80, 0x33}), nullptr},
        {"TE: X-Zip;q=1.0", WSP_CODEC_OK, lit("\xB9\x06x-zip\0"), nullptr}, // q=1 goes unsaid
        {"TE: chunked;q", WSP_CODEC_OK, bin({0xB9, 0x02, 0x82, 0x00}), nullptr},
        {"TE: gzip;level=1", WSP_CODEC_EFORMAT, "", nullptr},
        {"TE: gzip;q=2", WSP_CODEC_EFORMAT, "", nullptr},
        {"TE:", WSP_CODEC_OK, "", nullptr},
    };
    for (const Case &c : cases)
        check(c);
}

// Cookies with their version go in the binary form: the version, then per cookie its length and
// its name, value, path and domain. Lists without a leading version, or with a port, go as text.
TEST(WspEncoders, CookiesCarryTheirVersionAndAttributes)
{
    const Case cases[] = {
        {"Cookie: $Version=\"1\"; a=b; $Domain=example", WSP_CODEC_OK, lit("\xC2\x0F\x9F\x0D" "a\0b\0\0example\0"),
         nullptr},
        {"Cookie: $Version=1; sid=Ab; $Path=/w; $Domain=.x.org, lang=fi", WSP_CODEC_OK,
         lit("\xC2\x1C\x9F\x11sid\0Ab\0/w\0.x.org\0\x08lang\0fi\0"), nullptr},
        {"Cookie: $Version=1; a=b; c=d; $Path=/", WSP_CODEC_OK, lit("\xC2\x0D\x9F\x04" "a\0b\0\x06" "c\0d\0/\0"), nullptr},
        {"Cookie: $Version=0; a=b", WSP_CODEC_OK, lit("\xC2\x06\x8F\x04" "a\0b\0"), nullptr},
        {"Cookie: sid=1", WSP_CODEC_OK, lit("Cookie\0sid=1\0"), "cookie: sid=1\r\n"},
        {"Cookie: $Version=1; a=b; $Port=\"80\"", WSP_CODEC_OK, lit("Cookie\0$Version=1; a=b; $Port=\"80\"\0"),
         "cookie: $Version=1; a=b; $Port=\"80\"\r\n"},
        {"Cookie: a=b; c=d; $Version=1", WSP_CODEC_OK, lit("Cookie\0a=b; c=d; $Version=1\0"),
         "cookie: a=b; c=d; $Version=1\r\n"},
        {"Cookie: $Version=1, $Path=/", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=1; a=b, $Path=/", WSP_CODEC_EFORMAT, "", nullptr}, // a "," ends the cookie
        {"Cookie: $Version=1; a=b; $Path=/; $Path=/x", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=1; a=", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=1; =b", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=1; a", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=1", WSP_CODEC_EFORMAT, "", nullptr},
        {"Cookie: $Version=; a=b", WSP_CODEC_EFORMAT, "", nullptr},
    };
    for (const Case &c : cases)
        check(c);
}

// A Content-Type line among a request's headers has no place in the header block: the content
// type travels in the PDU's own field, so the block writer refuses it under every version, in any
// case of its name, and writes nothing of the block rather than leave the type out silently.
TEST(WspEncoders, ContentTypeAmongTheHeadersIsRefused)
{
    const struct {
        const char *in, *version;
    } cases[] = {
        {"Content-Type: text/plain", "1.1"},
        {"content-type: text/plain; charset=utf-8", "1.2"},
        {"Accept: */*\r\nCONTENT-TYPE: application/vnd.wap.mms-message", "1.4"},
        {"Content-Type: application/x-mine\r\nAccept: */*", "1.3"},
    };
    device_Set_FlexNumber(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " under " + c.version);
        std::string block;
        EXPECT_EQ(WSP_CODEC_EFORMAT, wsp_enc_hdr(c.in, &block, c.version));
    }
    std::string block;
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr("Accept: */*\r\nContent-Length: 3", &block, "1.4"));
    EXPECT_FALSE(block.empty());
}
