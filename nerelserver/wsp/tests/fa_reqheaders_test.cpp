// The headers of the requests a gateway receives. The device's user-agent profile on a
// connectionless request: with the stack's profile feature on, the Get carries the Profile field
// with the URL of the profile file, and a Profile-Diff naming the request's language where it
// differs from the device's; with the feature off it carries neither (the gateway is the test's
// own, at the connectionless port of another loopback address). On a connection-oriented session
// the request leaves out what the session's Connect already carried (Kannel behind a relay that
// keeps what the phone sent).
#include "fastack.h"
#include "kannelgateway.h"

#include "cdb.h"
#include "stackfeatures.h"
#include "stackfile.h"
#include "sandbox.h"
#include "wait.h"
#include "wsp_codec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
const char *const kGatewayHost = "127.0.0.3";
const uint16_t kConnectionlessPort = 9200;
const char *const kProfileUrl = "http://uaprof.example/phone.xml";

// Answers every unit Get with a 200 text/plain "hello" under the Get's transaction identifier, and
// keeps the Gets' header blocks. Replies queued with answerNext go first, one a Get.
class UnitGateway {
public:
    // The Reply's status octet and its header octets after the content type (text/plain); no body.
    void answerNext(uint8_t status, const std::string &headers = std::string())
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_script.push_back(std::string(1, (char)status) + (char)(1 + headers.size()) + '\x83' + headers);
    }
    bool start()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kConnectionlessPort);
        inet_pton(AF_INET, kGatewayHost, &a.sin_addr);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        struct timeval tv = {0, 100000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~UnitGateway()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    std::vector<std::string> headerBlocks()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_headers;
    }

private:
    void run()
    {
        while (!m_stop) {
            uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n < 3 || buf[1] != WSP_PDU_GET)
                continue;
            wsp_cursor c = {buf + 2, buf + n};
            uint32_t uriLength = 0;
            if (wsp_get_uintvar(&c, &uriLength) != WSP_CODEC_OK || (size_t)(c.end - c.p) < uriLength)
                continue;
            // Reply: 200, headers of one octet (text/plain), the body.
            std::string reply = std::string(1, (char)buf[0]) + std::string("\x04\x20\x01\x83", 4) + "hello";
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_headers.emplace_back(reinterpret_cast<const char *>(c.p) + uriLength,
                                       (size_t)(c.end - c.p) - uriLength);
                if (!m_script.empty()) {
                    reply = std::string(1, (char)buf[0]) + '\x04' + m_script.front();
                    m_script.erase(m_script.begin());
                }
            }
            sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fl);
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_headers;
    std::vector<std::string> m_script;
    std::thread m_thread;
};

class RequestProfile : public SandboxedTest {
protected:
    void SetUp() override
    {
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        std::ofstream(device_File_root() + "/uaprof_url.txt") << kProfileUrl << "\n";
        ASSERT_TRUE(gateway.start()) << "the connectionless port of " << kGatewayHost << " is taken";
        ASSERT_EQ("", FaStack_start(20, 0, 0, kGatewayHost, kConnectionlessPort, nullptr, 0));
        // The agent posts the program's feature word as it starts; the test's own word follows it.
        ASSERT_TRUE(waitUntil([] { return device_Feature_SAR() == 1; }, 30000));
    }
    void TearDown() override
    {
        FaStack_stop();
        device_Set_FlexNumber(FLEX_SERVER_WORD);
    }
    UnitGateway gateway;
};
} // namespace

TEST_F(RequestProfile, TheGatewayGetsTheProfileOnlyWithTheFeatureOn)
{
    const std::string profileField = std::string("\xB5") + kProfileUrl + std::string(1, '\0');
    const struct {
        const char *what;
        bool feature;
        const char *headers;
        bool profile, languageDiff;
    } cases[] = {
        {"feature on, the device's language", true, "Accept: */*\n", true, false},
        {"feature on, another language", true, "Accept: */*\nAccept-Language: de\n", true, true},
        {"feature off", false, "Accept: */*\nAccept-Language: de\n", false, false},
    };
    int16_t req = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        device_Set_FlexNumber(c.feature ? (FLEX_SERVER_WORD | 2u) : (uint32_t)FLEX_SERVER_WORD);
        const size_t before = gateway.headerBlocks().size();
        ASSERT_TRUE(FaStack_getWith(g_fa.userId, ++req, "http://origin.example/page", c.headers));
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req, 60000));
        EXPECT_EQ(200, FaStack_outcome(g_fa.userId, req).status);
        const std::vector<std::string> blocks = gateway.headerBlocks();
        ASSERT_EQ(before + 1, blocks.size());
        const std::string &h = blocks.back();
        const size_t at = h.find(profileField);
        EXPECT_EQ(c.profile, at != std::string::npos);
        // The difference names the request's language as a sequence item ("rdf:li" holding "de").
        const size_t diffAt = at == std::string::npos ? at : h.find('\xB6', at + profileField.size());
        const std::string item = std::string("\x4A\x03" "de", 4) + std::string(1, '\0');
        EXPECT_EQ(c.languageDiff, diffAt != std::string::npos && h.find(item, diffAt) != std::string::npos);
        if (!c.profile) {
            EXPECT_EQ(std::string::npos, h.find('\xB5'));
        }
    }
}

// A 400 to a connectionless Get that carried the profile has it sent again: at encoding 1.2 without
// the profile only, above it one encoding older and without the profile unless the gateway's
// Profile-Warning 100 said it took it. The user gets the answer to the last Get.
TEST_F(RequestProfile, A400SendsTheRequestAgainWithoutTheProfileUnlessTheGatewayTookIt)
{
    device_Set_FlexNumber(FLEX_SERVER_WORD | 2u);
    const std::string profileField = std::string("\xB5") + kProfileUrl + std::string(1, '\0');
    const std::string accepted("\xB7\x90", 2); // Profile-Warning: 100
    const std::string other("\xB7\x92", 2);    // Profile-Warning: 102
    const uint8_t bad = 0x40;                   // 400
    // The gateway's encoding goes down from 1.4 as the rows go: each row starts where the last left it.
    const struct {
        const char *what;
        std::vector<std::string> answers; // the 400s before the 200, each a Profile-Warning or none
        std::vector<bool> profile;        // whether each Get carried the profile
        std::vector<const char *> encoding;
    } rows[] = {
        {"at 1.4, warning 102: 1.3 without the profile", {other}, {true, false}, {"1.4", "1.3"}},
        {"at 1.3, warning 100: 1.2 with the profile", {accepted}, {true, true}, {"1.4", "1.2"}},
        {"at 1.2, warning 100: the profile goes first, then 1.1 without it", {accepted, accepted},
         {true, false, false}, {"1.4", "1.4", "1.1"}},
    };
    int16_t req = 300;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string &warning : row.answers)
            gateway.answerNext(bad, warning);
        const size_t before = gateway.headerBlocks().size();
        ASSERT_TRUE(FaStack_getWith(g_fa.userId, ++req, "http://origin.example/page", "Accept: */*\n"));
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req, 60000));
        const FaOutcome o = FaStack_outcome(g_fa.userId, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
        EXPECT_EQ(200, o.status);
        EXPECT_EQ("hello", o.body);
        const std::vector<std::string> blocks = gateway.headerBlocks();
        ASSERT_EQ(before + row.profile.size(), blocks.size());
        for (size_t i = 0; i < row.profile.size(); ++i) {
            const std::string &h = blocks[before + i];
            EXPECT_EQ(row.profile[i], h.find(profileField) != std::string::npos) << "Get " << i;
            if (!row.profile[i]) {
                EXPECT_EQ(std::string::npos, h.find('\xB6')) << "Get " << i << " kept the Profile-Diff";
            }
            std::string text;
            const size_t end = row.profile[i] ? h.find(profileField) : h.size();
            wsp_dec_hdr(reinterpret_cast<const uint8_t *>(h.data()), end, &text, 4);
            EXPECT_NE(std::string::npos, text.find(std::string(row.encoding[i]))) << "Get " << i << ": " << text;
        }
    }
}

namespace {
// A relay at the connection-oriented port of another loopback address in front of Kannel's, keeping
// every datagram the phone sent.
class RecordingRelay {
public:
    bool start()
    {
        m_down = socket(AF_INET, SOCK_DGRAM, 0);
        m_up = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{}, k{};
        a.sin_family = k.sin_family = AF_INET;
        a.sin_port = k.sin_port = htons(KannelGateway::ConnectionPort);
        inet_pton(AF_INET, kGatewayHost, &a.sin_addr);
        k.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_down < 0 || m_up < 0 || bind(m_down, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            connect(m_up, reinterpret_cast<sockaddr *>(&k), sizeof k) != 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~RecordingRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_down, m_up})
            if (fd >= 0)
                close(fd);
    }
    // The header texts of the Gets the phone invoked, decoded, in order.
    std::vector<std::string> getHeaders()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> out;
        for (const std::string &d : m_fromPhone) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(d.data());
            const size_t n = d.size();
            if (n < 5 || ((b[0] >> 3) & 0x0F) != 1)
                continue; // not a WTP Invoke
            size_t at = 4; // past the invoke's header and its transport information items
            for (bool more = b[0] & 0x80; more && at < n;) {
                more = b[at] & 0x80;
                at += (b[at] & 0x04) ? (at + 1 < n ? 2 + b[at + 1] : n) : 1 + (b[at] & 0x03);
            }
            if (at >= n || b[at] != WSP_PDU_GET)
                continue;
            wsp_cursor c = {b + at + 1, b + n};
            uint32_t uriLength = 0;
            if (wsp_get_uintvar(&c, &uriLength) != WSP_CODEC_OK || (size_t)(c.end - c.p) < uriLength)
                continue;
            std::string text;
            wsp_dec_hdr(c.p + uriLength, (size_t)(c.end - c.p) - uriLength, &text);
            out.push_back(text);
        }
        return out;
    }

private:
    void run()
    {
        sockaddr_in phone{};
        socklen_t pl = 0;
        char buf[65536];
        while (!m_stop) {
            pollfd p[2] = {{m_down, POLLIN, 0}, {m_up, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                pl = sizeof phone;
                const ssize_t n = recvfrom(m_down, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&phone), &pl);
                if (n > 0) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_fromPhone.emplace_back(buf, (size_t)n);
                    send(m_up, buf, (size_t)n, 0);
                }
            }
            if ((p[1].revents & POLLIN) && pl) {
                const ssize_t n = recv(m_up, buf, sizeof buf, 0);
                if (n > 0)
                    sendto(m_down, buf, (size_t)n, 0, reinterpret_cast<sockaddr *>(&phone), pl);
            }
        }
    }
    int m_down = -1, m_up = -1;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_fromPhone;
    std::thread m_thread;
};

class SessionHeaders : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!kannel.start())
            GTEST_SKIP() << kannel.skip();
        ASSERT_TRUE(kannel.put("page.txt", "a page\n"));
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(relay.start());
        ASSERT_EQ("", FaStack_start(20, 0, 0, kGatewayHost, KannelGateway::ConnectionPort, nullptr, 0));
    }
    void TearDown() override { FaStack_stop(); }
    KannelGateway kannel;
    RecordingRelay relay;
};
} // namespace

TEST_F(SessionHeaders, ARequestLeavesOutWhatItsSessionCarries)
{
    // The session's Connect carries the phone's language line; Kannel applies it to every method.
    char language[24] = "";
    ASSERT_EQ(1, device_Get_acceptLanguage(language, sizeof language));
    const struct {
        const char *what;
        std::string headers;
        bool languageSent;
    } cases[] = {
        {"the session's own language", std::string("Accept: */*\nX-Mine: 1\n") + language + "\n", false},
        {"another language", "Accept: */*\nX-Mine: 1\nAccept-Language: de\n", true},
    };
    int16_t req = 200;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = relay.getHeaders().size();
        ASSERT_TRUE(FaStack_getWith(g_fa.userId, ++req, kannel.url("/page.txt"), c.headers));
        ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, req, 60000));
        const FaOutcome o = FaStack_outcome(g_fa.userId, req);
        EXPECT_EQ(200, o.status);
        EXPECT_EQ("a page\n", o.body);
        const std::vector<std::string> gets = relay.getHeaders();
        ASSERT_EQ(before + 1, gets.size());
        EXPECT_NE(std::string::npos, gets.back().find("x-mine: 1")) << gets.back();
        EXPECT_EQ(c.languageSent, gets.back().find("accept-language") != std::string::npos) << gets.back();
    }
}
