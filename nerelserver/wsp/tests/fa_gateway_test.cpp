// How the session set-up takes what the connection database and the gateway answer: gateways the
// phone cannot speak to, Connects the gateway refuses, aborts or redirects. The fetch agent runs in
// this process with the real stack under it; the gateways are scripted ones on loopback.
#include "fastack.h"
#include "octets.h"
#include "scriptedgateway.h"

#include "sandbox.h"
#include "stackfeatures.h"
#include "wsp_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
const char *const kUrl = "http://origin.test/page";
// ConnectReply: server session 1, no capabilities, no headers. It names no header encoding, so
// a Connect asking for 1.3 or 1.4 is made once more with 1.2, which it takes.
const std::string kConnectReply = bin({WSP_PDU_CONNECTREPLY, 0x01, 0x00, 0x00});
const std::string kPage = bin({WSP_PDU_REPLY, 0x20, 0x01, 0x83}) + "fine";
// A Reply refusing the Connect with the given WSP status octet.
std::string refusal(uint8_t status)
{
    return bin({WSP_PDU_REPLY, status, 0x01, 0x83}) + "no";
}
ScriptedAnswer abortWith(uint8_t reason)
{
    return ScriptedAnswer{std::string(), reason};
}
ScriptedAnswer result(const std::string &pdu)
{
    return ScriptedAnswer{pdu, -1};
}
// A Redirect (permanent or not) to the given loopback ports, one address entry each with its port.
std::string redirect(bool permanent, std::vector<uint16_t> ports)
{
    std::string pdu = bin({WSP_PDU_REDIRECT, (uint8_t)(permanent ? 0x80 : 0x00)});
    for (uint16_t p : ports)
        pdu += bin({0x44, (uint8_t)(p >> 8), (uint8_t)p, 127, 0, 0, 1});
    return pdu;
}

class GatewayAnswers : public SandboxedTest {
protected:
    void SetUp() override { sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n"); }
    void TearDown() override { FaStack_stop(); }
    // Starts the stack with the gateways given (port 0: none) and fetches the URL as request req.
    FaOutcome fetch(int16_t req, const char *url = kUrl)
    {
        EXPECT_TRUE(FaStack_get(req, url));
        EXPECT_TRUE(FaStack_waitEnded(g_fa.userId, req));
        return FaStack_outcome(g_fa.userId, req);
    }
};

// A gateway on an HTTP proxy's port wants HTTP, which the phone does not speak: the request fails
// at once rather than wait for a WSP answer that never comes. With a URL no gateway can take, the
// connection database refuses it, which the user hears as a 400.
TEST_F(GatewayAnswers, HttpProxyPortsAndUnusableUrlsEndTheRequestAtOnce)
{
    struct Case {
        uint16_t port;
        const char *url;
        int replyType;
        uint32_t detail;
        uint16_t status;
    } cases[] = {
        {80, "http://origin.test/page", FA_REPLY_INT_ERR, 2, 0},
        {1080, "http://origin.test/page", FA_REPLY_INT_ERR, 2, 0},
        {443, "https://origin.test/page", FA_REPLY_INT_ERR, 2, 0},
        {80, "origin.test/page", FA_REPLY_OK, 0, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + c.url);
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", c.port, nullptr, 0));
        FaOutcome o = fetch(1, c.url);
        EXPECT_EQ(c.replyType, o.replyType);
        if (c.replyType == FA_REPLY_OK) {
            EXPECT_EQ(c.status, o.status);
        } else {
            EXPECT_EQ(c.detail, o.detail);
        }
        FaStack_stop();
    }
}

// A Connect refused for its encoding (aborts 0xE0, 0xE5; Replies 400, 500) is made again with an
// older header encoding, down to 1.2; past that the request fails as a gateway error {2}.
TEST_F(GatewayAnswers, RefusedConnectsAreMadeAgainWithAnOlderEncoding)
{
    struct Case {
        const char *what;
        std::vector<ScriptedAnswer> answers;
        int connects;
        int replyType;
    } cases[] = {
        // 1.4 refused, 1.3 answered without a version, 1.2 taken.
        {"abort 0xE0", {abortWith(0xE0), result(kConnectReply)}, 3, FA_REPLY_OK},
        {"Reply 400", {result(refusal(0x40)), result(kConnectReply)}, 3, FA_REPLY_OK},
        {"Reply 500", {result(refusal(0x60)), result(kConnectReply)}, 3, FA_REPLY_OK},
        {"Reply 400 always", {result(refusal(0x40))}, 3, FA_REPLY_GW_ERR},
        {"Reply 500 always", {result(refusal(0x60))}, 3, FA_REPLY_GW_ERR},
        // Another status is no question of encoding: the session fails at once.
        {"Reply 403", {result(refusal(0x43))}, 1, FA_REPLY_GW_ERR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGateway gw(c.answers, kPage);
        ASSERT_NE(0, gw.port());
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", gw.port(), nullptr, 0));
        FaOutcome o = fetch(1);
        EXPECT_EQ(c.replyType, o.replyType) << o.detail;
        if (c.replyType == FA_REPLY_OK) {
            EXPECT_EQ(200, o.status);
            EXPECT_EQ("fine", o.body);
        } else if (c.connects == 3) {
            EXPECT_EQ(2u, o.detail);
        }
        EXPECT_EQ(c.connects, gw.connects());
        FaStack_stop();
    }
}
// Any other abort of the Connect gives way to the next gateway the connection database lists, in
// turn until it has none left; then the request fails.
TEST_F(GatewayAnswers, OtherAbortsGiveWayToTheNextGatewayUntilNoneIsLeft)
{
    struct Case {
        const char *what;
        ScriptedAnswer secondary;
        int replyType;
    } cases[] = {
        {"the secondary serves", result(kConnectReply), FA_REPLY_OK},
        {"the secondary aborts too", abortWith(0xE4), FA_REPLY_GW_ERR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGateway primary({abortWith(0xE4)}, kPage), secondary({c.secondary}, kPage);
        ASSERT_NE(0, primary.port());
        ASSERT_NE(0, secondary.port());
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", primary.port(), "127.0.0.1", secondary.port()));
        FaOutcome o = fetch(1);
        EXPECT_EQ(c.replyType, o.replyType) << o.detail;
        if (c.replyType == FA_REPLY_OK) {
            EXPECT_EQ("fine", o.body);
        } else {
            EXPECT_EQ(1, secondary.connects());
        }
        EXPECT_EQ(1, primary.connects());
        EXPECT_GE(secondary.connects(), 1);
        FaStack_stop();
    }
}

// A Redirect naming no gateway the phone can reach (none at all, or only an IPv6 one) fails the
// request as a failure {2}, without a Connect anywhere else.
TEST_F(GatewayAnswers, ARedirectToNoUsableGatewayFailsTheRequest)
{
    std::string ipv6Only = bin({WSP_PDU_REDIRECT, 0x00, 0x90, 0x01});
    ipv6Only += std::string(15, '\0') + "\x01";
    for (const std::string &pdu : {redirect(false, {}), ipv6Only}) {
        SCOPED_TRACE(pdu.size());
        ScriptedGateway gw({result(pdu)}, kPage);
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", gw.port(), nullptr, 0));
        FaOutcome o = fetch(1);
        EXPECT_EQ(FA_REPLY_INT_ERR, o.replyType);
        EXPECT_EQ(2u, o.detail);
        EXPECT_EQ(1, gw.connects());
        FaStack_stop();
    }
}

// A Redirect sends the session to the gateway it names. A permanent one moves the gateway for
// good: the next session goes straight there; after a temporary one it goes to the first again.
TEST_F(GatewayAnswers, APermanentRedirectMovesTheGatewayForLaterSessions)
{
    for (bool permanent : {true, false}) {
        SCOPED_TRACE(permanent ? "permanent" : "temporary");
        ScriptedGateway to({result(kConnectReply)}, kPage);
        ScriptedGateway from({result(redirect(permanent, {to.port()}))}, kPage);
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", from.port(), nullptr, 0));
        FaOutcome first = fetch(1);
        EXPECT_EQ(FA_REPLY_OK, first.replyType) << first.detail;
        EXPECT_EQ("fine", first.body);
        // The call drops: the next request sets a new session up.
        FaStack_dropCall();
        FaOutcome second = fetch(2);
        EXPECT_EQ(FA_REPLY_OK, second.replyType) << second.detail;
        EXPECT_EQ("fine", second.body);
        EXPECT_EQ(permanent ? 1 : 2, from.connects());
        EXPECT_GE(to.connects(), 2);
        FaStack_stop();
    }
}
// The device profile goes with the first Connect of a session; a Connect made again for the same
// session (here: the gateway named no header encoding) carries it only when the gateway's answer
// said it took the profile (Profile-Warning 100).
TEST_F(GatewayAnswers, TheProfileGoesAgainOnlyWhereTheGatewayTookIt)
{
    const std::string profileUrl = "http://uaprof.example/phone.xml";
    sandbox.writeFile("uaprof_url.txt", QByteArray::fromStdString(profileUrl));
    struct Case {
        const char *what;
        std::string headers;
        bool again;
    } cases[] = {
        {"Profile-Warning 100", bin({0xB7, 0x90}), true},
        {"Profile-Warning 101", bin({0xB7, 0x91}), false},
        {"no Profile-Warning", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply =
            bin({WSP_PDU_CONNECTREPLY, 0x01, 0x00, (uint8_t)c.headers.size()}) + c.headers;
        ScriptedGateway gw({result(reply), result(kConnectReply)}, kPage);
        ASSERT_EQ("", FaStack_start(5, 0, 0, "127.0.0.1", gw.port(), nullptr, 0));
        device_Set_FlexNumber((1u << 2) | (1u << 1)); // encoding version as text, profiles on
        FaOutcome o = fetch(1);
        device_Set_FlexNumber(1u << 2);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
        const std::vector<std::string> connects = gw.connectPdus();
        ASSERT_GE(connects.size(), 2u);
        EXPECT_NE(std::string::npos, connects[0].find(profileUrl));
        EXPECT_EQ(c.again, connects[1].find(profileUrl) != std::string::npos);
        FaStack_stop();
    }
}
} // namespace
