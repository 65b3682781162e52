// The codec's decoders at their edges: the allocator's product, a header list that runs full,
// Long-integer media codes, integers wider than 32 bits, Profile-Warning; encoder vectors; and the
// PDUs the layer sends, read back by tshark from a capture the test writes itself.
#include "peerskip.h"
#include "wsp_codec.h"
#include "octets.h"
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
wsp_cursor cursor(const std::string &s)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
    return {p, p + s.size()};
}

int decode(const std::string &block, std::string *text)
{
    return wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), text);
}

// The header encoder under the 1.2 rows most vectors are written for, or the version a row names.
int encode(const char *text, std::string *block, const char *version = "1.2")
{
    return wsp_enc_hdr(text, block, version);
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

// A gateway (or anyone spoofing its datagrams) must not add header lines of its own: a value or
// name that carries CR, LF or NUL drops that one header; the rest of the reply stays.
TEST(WspHeaders, LineBreaksInDecodedTextDropTheHeaderOnly)
{
    const std::string inject = std::string("http://a/\r\nSet-Cookie: s=1", 26) + '\0';
    const std::string bare = std::string("x\ny", 3) + '\0';
    const std::string tail = std::string("X-Ok\0yes\0", 9);
    struct {
        const char *what;
        std::string block;
    } cases[] = {
        {"Location", bin({0x9C}) + inject},
        {"Content-Location", bin({0x8E}) + inject},
        {"Server", bin({0xA6}) + bare},
        {"Via", bin({0xAB}) + inject},
        {"Cache-Control", bin({0x88}) + bare},
        {"ETag", bin({0x93}) + std::string("\"e\r\n\"", 5) + '\0'},
        {"X-Wap-Application-Id", bin({0xAF}) + inject},
        {"an application header's value", std::string("X-Ab\0", 5) + inject},
        {"an application header's value with a bare CR", std::string("X-Ab\0", 5) + std::string("a\rb", 3) + '\0'},
        {"a long Location kept in pieces", bin({0x9C}) + std::string(1500, 'a') + "\r\nSet-Cookie: s=1" + '\0'},
        {"a value carried byte for byte", bin({0xAB, 0x03, 'a', '\n', 'b'})},
    };
    for (const auto &c : cases) {
        std::string text;
        EXPECT_EQ(WSP_CODEC_OK, decode(c.block + tail, &text)) << c.what;
        EXPECT_EQ("x-ok: yes\r\n", text) << c.what;
    }

    // A reply whose content type text carries a line break keeps its body and other headers.
    const std::string reply = bin({0x04, 0x20}) + bin({uint8_t(4 + tail.size())}) + "a\nb" + '\0' + tail + "body";
    wsp_Reply parsed;
    ASSERT_EQ(WSP_CODEC_OK,
              wsp_parse_reply(reinterpret_cast<const uint8_t *>(reply.data()), reply.size(), &parsed, 1));
    EXPECT_EQ("", parsed.content_type);
    EXPECT_EQ("x-ok: yes\r\n", parsed.headers);
    EXPECT_EQ("body", reply.substr(parsed.body_offset));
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

// Codes of the registered range that no row carries, and an empty general form, read as no type:
// the Reply or Push around them is still taken.
TEST(WspHeaders, UnknownRegisteredMediaCodesAndEmptyFormsReadAsNoType)
{
    struct {
        std::string octets;
        int result;
        const char *text;
        size_t used;
    } cases[] = {
        {bin({0xCC}), WSP_CODEC_OK, "", 1},
        {bin({0xD2, 0x99}), WSP_CODEC_OK, "", 1},
        {bin({0xC2}), WSP_CODEC_OK, "application/vnd.syncml.dm+wbxml", 1},
        {bin({0x00, 0x8D}), WSP_CODEC_OK, "", 1},
        {bin({0x1F, 0x00}), WSP_CODEC_OK, "", 2},
        {bin({0x01, 0xCC}), WSP_CODEC_OK, "", 2},
        {bin({0xD3}), WSP_CODEC_EFORMAT, "", 0},        // past the registered range
        {bin({0x02, 0xD3, 0x00}), WSP_CODEC_EFORMAT, "", 0},
    };
    for (const auto &c : cases) {
        wsp_cursor cur = cursor(c.octets);
        const uint8_t *start = cur.p;
        std::string text = "unchanged";
        ASSERT_EQ(c.result, wsp_dec_content_type(&cur, &text)) << hex(c.octets);
        if (c.result == WSP_CODEC_OK) {
            EXPECT_EQ(c.text, text) << hex(c.octets);
            EXPECT_EQ(c.used, (size_t)(cur.p - start)) << hex(c.octets);
        }
    }

    struct {
        std::string pdu;
        std::string headers, body;
    } replies[] = {
        {bin({0x04, 0x20, 0x01, 0xCC}) + "data", "", "data"},
        {bin({0x04, 0x20, 0x03, 0x00, 0x8D, 0x84}) + "data", "content-length: 4\r\n", "data"},
    };
    for (const auto &r : replies) {
        wsp_Reply reply;
        ASSERT_EQ(WSP_CODEC_OK, wsp_parse_reply(reinterpret_cast<const uint8_t *>(r.pdu.data()), r.pdu.size(), &reply))
            << hex(r.pdu);
        EXPECT_EQ(200, reply.status);
        EXPECT_EQ("", reply.content_type);
        EXPECT_EQ(r.headers, reply.headers);
        EXPECT_EQ(r.body, r.pdu.substr(reply.body_offset));
    }
    const std::string push = bin({0x06, 0x01, 0x00}) + "si";
    wsp_Reply pushed;
    ASSERT_EQ(WSP_CODEC_OK, wsp_parse_push(reinterpret_cast<const uint8_t *>(push.data()), push.size(), &pushed));
    EXPECT_EQ("si", push.substr(pushed.body_offset));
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
        const char *version = "1.2";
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
         "content-id: <part1>\r\n", "1.4"},
        {"Content-ID: part1", WSP_CODEC_EFORMAT, "", nullptr, "1.4"},
        {"Content-ID: <part1", WSP_CODEC_EFORMAT, "", nullptr, "1.4"},
        {"X-Wap-Security: close-subordinate", WSP_CODEC_OK, bin({0xC6, 0x80}), "x-wap-security: close-subordinate\r\n", "1.4"},
    };
    for (const auto &c : cases) {
        std::string block;
        ASSERT_EQ(c.result, encode(c.in, &block, c.version)) << c.in;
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

namespace {
std::mutex g_lock;
std::vector<std::string> g_told;
struct Heard {
    uint16_t status;
    std::string type, body;
};
std::vector<Heard> g_results;

int connectedInd(int16_t, const wsp_hdr_block *, const wsp_capabilities *)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("connected");
    return 0;
}
int disconnectInd(int16_t, uint16_t reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("disconnect " + std::to_string(reason));
    return 0;
}
int abortInd(int16_t, uint16_t slot, uint8_t reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("abort " + std::to_string(slot) + " " + std::to_string(reason));
    return 0;
}
int resultInd(int16_t, uint16_t, uint16_t status, const wsp_hdr_block *, const wsp_content *c, int)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Heard h = {status, c && c->content_type ? c->content_type : "", ""};
    if (c && c->body && c->body->buff_start)
        h.body.assign(reinterpret_cast<const char *>(c->body->buff_start + c->body->data_offset), c->body->data_length);
    g_results.push_back(h);
    return 0;
}

// The next fresh WTP Invoke the peer receives (retransmissions and other transactions passed over).
bool nextInvoke(UdpPeer &peer, std::string &invoke, const std::vector<std::string> &seenTids)
{
    std::string pdu;
    while (peer.recv(pdu, 30000))
        if (pdu.size() >= 4 && (((uint8_t)pdu[0] >> 3) & 0x0F) == 1 && !((uint8_t)pdu[0] & 0x01) &&
            std::find(seenTids.begin(), seenTids.end(), pdu.substr(1, 2)) == seenTids.end()) {
            invoke = pdu;
            return true;
        }
    return false;
}

// A WTP Result answering a transaction as its responder (the TID's top bit set).
std::string wtpResult(const std::string &invoke, const std::string &data)
{
    std::string r(1, '\x16');
    r += (char)((uint8_t)invoke[1] ^ 0x80);
    r += invoke[2];
    return r + data;
}

// One tshark output line per frame; fields separated by '|'.
std::vector<std::string> frames(const std::string &out)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos)
            nl = out.size();
        if (nl > at)
            lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

class WspOnTheWire : public SandboxedTest {
protected:
    void SetUp() override
    {
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        wtp_config cfg;
        wtp_get_configParams(&cfg);
        cfg.max_users = 2; // the harness's user and the layer's
        cfg.max_tcbs = 30;
        cfg.class2_wait = {1, 0};
        ASSERT_EQ("", stack.start(&cfg, 1));
        ASSERT_TRUE(peer.ok());
        std::lock_guard<std::mutex> hold(g_lock);
        g_told.clear();
        g_results.clear();
    }
    void TearDown() override
    {
        stack.run([] { wsp_shutdown(); });
        stack.run([this] { bm_deActivate_dataService(stack.bmUser, stack.dcb); });
        stack.stop();
    }
    bool told(const std::string &what)
    {
        return waitUntil([&] {
            std::lock_guard<std::mutex> hold(g_lock);
            return std::find(g_told.begin(), g_told.end(), what) != g_told.end();
        });
    }
    bool results(size_t n)
    {
        return waitUntil([&] {
            std::lock_guard<std::mutex> hold(g_lock);
            return g_results.size() >= n;
        });
    }
    WapStack stack;
    UdpPeer peer; // the gateway, on a port of its own (never Kannel's)
};
} // namespace

// A session connects to a UDP peer in the gateway's place and sends a Get and a Post; each PDU the
// layer sent, and the peer's answers, are written to a capture that tshark reads as WTP on the
// peer's port: it finds every WSP PDU whole, with the fields and headers the stack put in.
TEST_F(WspOnTheWire, TsharkReadsTheConnectGetAndPostTheLayerSends)
{
    if (access("/usr/bin/tshark", X_OK) != 0)
        SUITE_SKIP_MISSING_PEER("tshark");
    static const wsp_cb_connection conn = {nullptr, disconnectInd, connectedInd, nullptr, nullptr};
    static const wsp_cb_method meth = {abortInd, nullptr, resultInd};
    const std::string pcapPath = sandbox.path("/wsp.pcap").toStdString();
    PcapWriter pcap(pcapPath);
    const uint16_t gwPort = (uint16_t)peer.port();
    const wap_addr gw = loopbackAddr(11);

    std::string connectHeaders, getHeaders;
    ASSERT_EQ(WSP_CODEC_OK, encode("Accept: text/vnd.wap.wml\r\nAccept-Charset: utf-8\r\n"
                                   "User-Agent: Nerel-Test/1.0\r\n",
                                   &connectHeaders));
    ASSERT_EQ(WSP_CODEC_OK, encode("Accept: image/png\r\nReferer: http://origin.example/start\r\n", &getHeaders));
    const wsp_hdr_block connectBlock = {(uint16_t)connectHeaders.size(),
                                        reinterpret_cast<const uint8_t *>(connectHeaders.data())};
    const wsp_hdr_block getBlock = {(uint16_t)getHeaders.size(), reinterpret_cast<const uint8_t *>(getHeaders.data())};

    int16_t session = -1;
    int rc = 0;
    stack.run([&] {
        if (wsp_initialize(nullptr) != WSP_OK || wsp_register(&conn, &meth, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        session = (int16_t)wsp_create_session(0, &ep, 0);
        if (session < 0)
            return;
        wsp_capabilities asked;
        wsp_default_capabilities(&asked);
        asked.client_sdu = 3000;
        rc = wsp_connect(session, &gw, gwPort, &connectBlock, &asked, 0);
    });
    ASSERT_GE(session, 0);
    ASSERT_EQ(WSP_OK, rc);

    std::vector<std::string> tids;
    std::string connect;
    ASSERT_TRUE(nextInvoke(peer, connect, tids)) << "no Connect";
    tids.push_back(connect.substr(1, 2));
    const uint16_t stackPort = (uint16_t)peer.lastFrom();
    pcap.write(stackPort, gwPort, connect);
    // Session 0x21, a method MOR of 1 and no headers.
    const std::string connectReply = bin({0x02, 0x21, 0x03, 0x00, 0x02, 0x83, 0x01});
    pcap.write(gwPort, stackPort, wtpResult(connect, connectReply));
    peer.reply(wtpResult(connect, connectReply));
    ASSERT_TRUE(told("connected"));

    struct Method {
        wsp_method_req req;
        std::string reply;
    };
    dbuff body;
    dbuff_init(&body);
    static char form[] = "name=nerel&x=1";
    body.flags = DBUFF_CALLER_OWNED;
    body.buff_start = reinterpret_cast<uint8_t *>(form);
    body.buff_length = body.data_length = (uint16_t)strlen(form);
    const wsp_content content = {"application/x-www-form-urlencoded", &body};
    const Method methods[] = {
        {{WSP_PDU_GET, "http://origin.example/deck.wml", &getBlock, nullptr},
         bin({0x04, 0x20, 0x01, 0x88}) + "<wml/>"},
        {{WSP_PDU_POST, "http://origin.example/form", nullptr, &content},
         bin({0x04, 0x20, 0x01, 0x83}) + "thanks"},
    };
    for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
        const Method &m = methods[i];
        int slot = -1;
        stack.run([&] { slot = wsp_invoke_method(session, &m.req, 0, 0xFFFF, 0); });
        ASSERT_GE(slot, 1) << m.req.uri;
        std::string invoke;
        ASSERT_TRUE(nextInvoke(peer, invoke, tids)) << m.req.uri;
        tids.push_back(invoke.substr(1, 2));
        pcap.write(stackPort, gwPort, invoke);
        pcap.write(gwPort, stackPort, wtpResult(invoke, m.reply));
        peer.reply(wtpResult(invoke, m.reply));
        ASSERT_TRUE(results(i + 1)) << m.req.uri;
        stack.run([&] { rc = wsp_ack_methodResult(session, (uint16_t)slot, nullptr); });
        EXPECT_EQ(WSP_OK, rc);
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ASSERT_EQ(2u, g_results.size());
        EXPECT_EQ(200, g_results[0].status);
        EXPECT_EQ("text/vnd.wap.wml", g_results[0].type);
        EXPECT_EQ("<wml/>", g_results[0].body);
        EXPECT_EQ("thanks", g_results[1].body);
        for (const std::string &t : g_told)
            EXPECT_EQ(std::string::npos, t.find("abort")) << t;
    }

    const std::string decodeAs = "udp.port==" + std::to_string(gwPort) + ",wtp";
    const std::string fields = tsharkDecode(
        pcapPath, {"-d", decodeAs, "-T", "fields", "-E", "separator=|", "-E", "occurrence=a", "-E", "aggregator=;",
                   "-e", "wsp.pdu_type", "-e", "wsp.version.major", "-e", "wsp.capability.client_sdu_size",
                   "-e", "wsp.header.accept", "-e", "wsp.header.accept_charset", "-e", "wsp.header.user_agent",
                   "-e", "wsp.uri", "-e", "wsp.header.referer", "-e", "wsp.header.content_type",
                   "-e", "urlencoded-form.key", "-e", "urlencoded-form.value", "-e", "wsp.server.session_id",
                   "-e", "wsp.reply.status"});
    const std::vector<std::string> got = frames(fields);
    // Per frame: type|major|client SDU|accept|charset|agent|URI|referer|content type|form keys|form
    // values|server session|status.
    const std::vector<std::string> want = {
        "0x01|1|3000|text/vnd.wap.wml|UTF-8|Nerel-Test/1.0|||||||",
        "0x02|||||||||||33|",
        "0x40|||image/png|||http://origin.example/deck.wml|http://origin.example/start|||||",
        "0x04||||||||text/vnd.wap.wml||||0x20",
        "0x60||||||http://origin.example/form||application/x-www-form-urlencoded|name;x|nerel;1||",
        "0x04||||||||text/plain||||0x20",
    };
    EXPECT_EQ(want, got) << fields;
    // Nothing in the capture is malformed or flagged as an error by tshark's own dissectors.
    const std::string faults = tsharkDecode(pcapPath, {"-d", decodeAs, "-Y", "_ws.malformed || _ws.expert.severity >= error"});
    EXPECT_EQ("", faults);
}
