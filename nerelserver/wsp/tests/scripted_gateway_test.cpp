// Bad input from a gateway: the test acts as the WAP gateway on a free loopback port and answers
// the nerelserver program's Connect and methods with PDUs it chooses. Whatever comes, the browser
// gets an answer (an error where the PDU cannot be read) and the program goes on serving.
#include "accesssettings.h"
#include "nerellogs.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "scriptedgateway.h"
#include "serverprocess.h"
#include "wait.h"
#include "wsp_codec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace {
std::string bytes(std::initializer_list<uint8_t> b)
{
    return std::string(b.begin(), b.end());
}

// ConnectReply: server session 1, no capabilities, no headers.
const std::string kConnectReply = bytes({WSP_PDU_CONNECTREPLY, 0x01, 0x00, 0x00});

class NerelWithScriptedGateway : public SandboxedTest {
protected:
    void SetUp() override
    {
        logPath = sandbox.path("/nerel.log").toStdString();
        NerelTest_keepLogs(sandbox, logPath);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(NerelTest_shipAccessSettings());
        ASSERT_TRUE(server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING"));
        ASSERT_TRUE(client.Connect(sandbox.path("/tmp/rondel-nerel").toStdString()));
        ASSERT_TRUE(client.SetLinkNames({"wap"}, 0));
    }
    void TearDown() override
    {
        unsetenv("RONDEL_LOG_FILE");
        if (HasFailure())
            NerelTest_printLogTails(sandbox, logPath);
    }
    RondelTestClient::Reply fetchFrom(const ScriptedGateway &gw, uint32_t tag)
    {
        EXPECT_TRUE(client.SetProxy("127.0.0.1", gw.port(), false));
        EXPECT_TRUE(client.CreateRequest(tag, "http://origin.test/page", 0x40, "Accept: */*\r\n"));
        return client.Collect(tag, 120000, true);
    }
    std::string logPath;
    ServerProcess server;
    RondelTestClient client;
};

TEST_F(NerelWithScriptedGateway, MalformedAnswersGiveTheBrowserAnErrorAndNoCrash)
{
    // A multipart body whose part count claims four thousand million parts.
    const std::string hugeParts = bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x02, 0x01, 0x83, 'x'});
    struct Case {
        const char *what;
        std::string connectReply, methodReply;
        bool reachesMethod;   // the session opened, so the Get went out
        std::string passedOn; // the body the browser gets as it came; empty: an error instead
    } cases[] = {
        {"ConnectReply with nothing after its type", bytes({WSP_PDU_CONNECTREPLY}), "", false, ""},
        {"ConnectReply whose capabilities run past its end", bytes({WSP_PDU_CONNECTREPLY, 0x01, 0x05, 0x00, 0x02}),
         "", false, ""},
        {"ConnectReply whose lengths are huge", bytes({WSP_PDU_CONNECTREPLY, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}),
         "", false, ""},
        {"unknown PDU type answering the Connect", bytes({0x7E, 0x01, 0x00, 0x00}), "", false, ""},
        {"unknown PDU type answering the Get", kConnectReply, bytes({0x33, 0x20, 0x01, 0x83, 'x'}), true, ""},
        {"Reply whose headers run past its end", kConnectReply,
         bytes({WSP_PDU_REPLY, 0x20, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x83}), true, ""},
        {"multipart Reply with a huge part count", kConnectReply,
         bytes({WSP_PDU_REPLY, 0x20, 0x01, 0xA3}) + hugeParts, true, hugeParts},
        // Kannel types application/octet-stream so under encoding 1.4; the body is still good.
        {"Reply typed with a media code the phone has no name for", kConnectReply,
         bytes({WSP_PDU_REPLY, 0x20, 0x01, 0xDA, 0x01, 0x02, 0x03}), true, bytes({0x01, 0x02, 0x03})},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGateway gw(c.connectReply, c.methodReply);
        ASSERT_NE(0, gw.port());
        RondelTestClient::Reply r = fetchFrom(gw, tag++);
        EXPECT_GE(gw.connects(), 1);
        EXPECT_EQ(c.reachesMethod, gw.methods() >= 1);
        if (!c.passedOn.empty()) {
            EXPECT_TRUE(r.complete);
            EXPECT_EQ(200, r.status);
            EXPECT_EQ(c.passedOn, r.body);
        } else {
            EXPECT_NE(0, r.error) << "status " << r.status << ", " << r.body.size() << " octets";
            EXPECT_EQ(0, r.responses);
        }
        ASSERT_TRUE(server.running()) << "the program ended";
    }
    // And it still fetches from a gateway that answers well.
    ScriptedGateway good(kConnectReply, bytes({WSP_PDU_REPLY, 0x20, 0x01, 0x83}) + "fine");
    RondelTestClient::Reply r = fetchFrom(good, tag);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("fine", r.body);
}
// The program reads a gateway's Reply in the encoding its session settled on: a gateway naming none
// in its ConnectReply is connected again with 1.2, one naming 1.3 (the Connect asked 1.4) with 1.3,
// one naming 1.4 stays there. The browser gets the Reply's fields that version has; the later ones
// are passed over and what follows them still arrives.
TEST_F(NerelWithScriptedGateway, RepliesAreReadInTheEncodingTheSessionSettledOn)
{
    // Bearer-Indication (1.2), Content-ID (1.3), X-Wap-Security (1.4), an application header.
    const std::string headers = bytes({0x83, 0xB3, 0x81, 0xC0, '"', 'a', 0, 0xC6, 0x80, 'X', '-', 'A', 0, 'b', 0});
    const std::string reply = bytes({WSP_PDU_REPLY, 0x20, (uint8_t)headers.size()}) + headers + "ok";
    struct Case {
        const char *what;
        std::string connectReply;
        bool contentId, security;
    } cases[] = {
        {"no encoding named", kConnectReply, false, false},
        {"1.3 named", bytes({WSP_PDU_CONNECTREPLY, 0x01, 0x00, 0x02, 0xC3, 0x93}), true, false},
        {"1.4 named", bytes({WSP_PDU_CONNECTREPLY, 0x01, 0x00, 0x02, 0xC3, 0x94}), true, true},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGateway gw(c.connectReply, reply);
        ASSERT_NE(0, gw.port());
        RondelTestClient::Reply r = fetchFrom(gw, tag++);
        ASSERT_TRUE(r.complete) << "error " << r.error;
        EXPECT_EQ(200, r.status);
        EXPECT_EQ("ok", r.body);
        std::string lowered = r.headers;
        for (char &ch : lowered)
            ch = (char)tolower((unsigned char)ch);
        EXPECT_NE(std::string::npos, lowered.find("bearer-indication: 1")) << r.headers;
        EXPECT_EQ(c.contentId, lowered.find("content-id: a") != std::string::npos) << r.headers;
        EXPECT_EQ(c.security, lowered.find("x-wap-security: close-subordinate") != std::string::npos) << r.headers;
        EXPECT_NE(std::string::npos, lowered.find("x-a: b")) << r.headers;
    }
}

} // namespace
