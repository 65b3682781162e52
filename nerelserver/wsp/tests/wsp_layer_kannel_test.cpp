// The WSP layer on its own against a real gateway: with no fetch agent in between, the layer takes
// WTP's indications itself. Over the real bearer manager, WDP and WTP, a session connects to
// Kannel (bearerbox and wapbox in front of a Python origin), its methods fetch pages whose Replies
// come back through the layer's result indication to its user, and the session ends with a
// Disconnect.
#include "stackharness.h"
#include "wsp_codec.h"
#include "wsp_layer.h"

#include "connectreply.h"
#include "kannelgateway.h"
#include "sandbox.h"
#include "stackfeatures.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Gateway {
    KannelGateway kannel;
    std::string skip;
    std::string page, big;
};
Gateway *g_gw = nullptr;

class KannelEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_gw = new Gateway;
        g_gw->page = KannelGateway::makeBytes(2000, 3);
        g_gw->big = KannelGateway::makeBytes(40000, 5);
        if (!g_gw->kannel.start()) {
            g_gw->skip = g_gw->kannel.skip();
            return;
        }
        g_gw->kannel.put("page.txt", g_gw->page);
        g_gw->kannel.put("big.txt", g_gw->big);
    }
    void TearDown() override
    {
        delete g_gw;
        g_gw = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new KannelEnv);

// What the user heard, in order (the layer calls on the dispatcher thread).
std::mutex g_lock;
std::vector<std::string> g_told;
struct Result {
    int slot;
    uint16_t status;
    std::string type, body;
    int kind;
};
std::vector<Result> g_results;
wsp_capabilities g_granted;

void tell(const std::string &what)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back(what);
}
int onConnected(int16_t, const wsp_hdr_block *, const wsp_capabilities *caps)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_granted = *caps;
    g_told.push_back("connected");
    return 0;
}
int onDisconnect(int16_t, uint16_t reason)
{
    tell("disconnect " + std::to_string(reason));
    return 0;
}
int onConnectFailed(int16_t, uint16_t status, const wsp_hdr_block *, const wsp_content *)
{
    tell("connect-failed " + std::to_string(status));
    return 0;
}
int onAbort(int16_t, uint16_t slot, uint8_t reason)
{
    tell("abort " + std::to_string(slot) + " " + std::to_string(reason));
    return 0;
}
int onInvokeCnf(int16_t, uint16_t) { return 0; }
int onResult(int16_t, uint16_t slot, uint16_t status, const wsp_hdr_block *, const wsp_content *c, int kind)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Result r = {slot, status, c && c->content_type ? c->content_type : "", "", kind};
    if (c && c->body && c->body->buff_start)
        r.body.assign(reinterpret_cast<const char *>(c->body->buff_start + c->body->data_offset), c->body->data_length);
    g_results.push_back(r);
    g_told.push_back("result " + std::to_string(slot) + " kind " + std::to_string(kind));
    return 0;
}

class WspLayerOverKannel : public SandboxedTest {
protected:
    void SetUp() override
    {
        if (!g_gw->skip.empty())
            GTEST_SKIP() << g_gw->skip;
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        wtp_config cfg;
        wtp_get_configParams(&cfg);
        cfg.max_users = 2; // the harness's user and the layer's
        cfg.max_tcbs = 30;
        cfg.class2_wait = {1, 0};
        cfg.long_wait = {60, 0}; // a page slow to come on a loaded machine
        ASSERT_EQ("", stack.start(&cfg, 1));
        std::lock_guard<std::mutex> hold(g_lock);
        g_told.clear();
        g_results.clear();
    }
    void TearDown() override
    {
        if (!g_gw->skip.empty())
            return;
        stack.run([] {
            wsp_shutdown();
            device_Set_FlexNumber(0);
        });
        stack.run([this] { bm_deActivate_dataService(stack.bmUser, stack.dcb); });
        stack.stop();
    }
    bool heard(const std::string &what)
    {
        return waitUntil(
            [&] {
                std::lock_guard<std::mutex> hold(g_lock);
                for (const std::string &t : g_told)
                    if (t == what)
                        return true;
                return false;
            },
            90000);
    }
    WapStack stack;
};

TEST_F(WspLayerOverKannel, ASessionConnectsFetchesAndDisconnects)
{
    static const wsp_cb_connection conn = {nullptr, onDisconnect, onConnected, nullptr, onConnectFailed};
    static const wsp_cb_method meth = {onAbort, onInvokeCnf, onResult};
    int16_t session = -1;
    int rc = 0;
    stack.run([&] {
        // Segmentation and reassembly: the 40 KB page comes in WTP segments, and the session
        // proposes SDUs large enough for it.
        device_Set_FlexNumber(1u << 0);
        if (wsp_initialize(nullptr) != WSP_OK ||
            wsp_register(&conn, &meth, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        session = (int16_t)wsp_create_session(0, &ep, 0);
        if (session < 0)
            return;
        wsp_capabilities asked;
        wsp_default_capabilities(&asked);
        asked.client_sdu = asked.server_sdu = 100000;
        asked.method_mor = 2;
        const wap_addr gw = loopbackAddr(11);
        rc = wsp_connect(session, &gw, KannelGateway::ConnectionPort, nullptr, &asked, 1);
    });
    ASSERT_GE(session, 0);
    ASSERT_EQ(WSP_OK, rc);
    ASSERT_TRUE(heard("connected")) << (g_gw->kannel.alive() ? "" : g_gw->kannel.deathNote());
    const wsp_session *s = wsp_session_at(session);
    int32_t state = -1;
    uint16_t slotCount = 0;
    stack.run([&] {
        state = s->state;
        slotCount = s->slot_count;
    });
    EXPECT_EQ(WSP_S_CONNECTED, state);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        EXPECT_GE(g_granted.method_mor, 1);
        EXPECT_LE(g_granted.method_mor, 2);
        EXPECT_EQ(g_granted.method_mor + g_granted.push_mor + 2, slotCount) << "own, methods, pushes, class 0";
    }

    // Pages one after the other: each Reply reaches the user whole, who acknowledges it.
    struct Case {
        const char *path;
        uint16_t status;
        const std::string *body;
    } cases[] = {
        {"/page.txt", 200, &g_gw->page},
        {"/big.txt", 200, &g_gw->big},
        {"/missing.txt", 404, nullptr},
        {"/page.txt", 200, &g_gw->page},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = g_gw->kannel.url(c.path);
        size_t before = 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            before = g_results.size();
        }
        int slot = -1;
        stack.run([&] {
            static const uint8_t acceptAll[] = {0x80, 0x80}; // Accept: */*
            static const wsp_hdr_block accept = {2, acceptAll};
            const wsp_method_req get = {WSP_PDU_GET, url.c_str(), &accept, nullptr};
            slot = wsp_invoke_method(session, &get, 0, 0xFFFF, 0);
        });
        ASSERT_GE(slot, 1);
        // A large page comes in parts (kinds 2, 3 and the last 4), each answered by the user's
        // result response before the next is sent; a small one whole (kind 1).
        Result whole = {-1, 0, "", "", 0};
        for (bool last = false; !last;) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    std::lock_guard<std::mutex> hold(g_lock);
                    return g_results.size() > before;
                },
                90000))
                << (g_gw->kannel.alive() ? "" : g_gw->kannel.deathNote());
            Result r;
            {
                std::lock_guard<std::mutex> hold(g_lock);
                r = g_results[before++];
            }
            EXPECT_EQ(slot, r.slot);
            if (whole.slot < 0)
                whole = r;
            else
                whole.body += r.body;
            last = r.kind == 1 || r.kind == 4;
            stack.run([&] { rc = wsp_ack_methodResult(session, (uint16_t)slot, nullptr); });
            EXPECT_EQ(WSP_OK, rc);
        }
        EXPECT_EQ(c.status, whole.status);
        if (c.body) {
            EXPECT_EQ("text/plain", whole.type);
            EXPECT_TRUE(whole.body == *c.body) << "got " << whole.body.size() << " bytes of " << c.body->size();
        }
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const std::string &t : g_told)
            EXPECT_EQ(std::string::npos, t.find("abort")) << t;
    }

    // The user ends the session: the Disconnect goes out and the session is null again.
    stack.run([&] { rc = wsp_disconnect(session, WSP_REASON_USERREQ); });
    EXPECT_EQ(WSP_OK, rc);
    EXPECT_TRUE(heard("disconnect 234"));
    stack.run([&] {
        state = s->state;
        slotCount = s->slot_count;
    });
    EXPECT_EQ(WSP_S_NULL, state);
    EXPECT_EQ(2, slotCount);
    EXPECT_TRUE(g_gw->kannel.alive()) << g_gw->kannel.deathNote();
}

struct UnitResult {
    uint8_t tid;
    uint16_t status;
    std::string body;
};
std::vector<UnitResult> g_unitResults;
int onUnitResult(int16_t, uint8_t tid, uint16_t status, const wsp_hdr_block *, const wsp_content *c)
{
    std::lock_guard<std::mutex> hold(g_lock);
    UnitResult r = {tid, status, ""};
    if (c && c->body && c->body->buff_start)
        r.body.assign(reinterpret_cast<const char *>(c->body->buff_start + c->body->data_offset), c->body->data_length);
    g_unitResults.push_back(r);
    return 0;
}

// Connectionless methods on Kannel's port 9200, through the layer alone: each Get goes out as one
// datagram with its transaction id in front on a socket connected to the gateway, the Replies come
// back through the layer's receive callback matched by that id, two at once included, and every id
// is given back.
TEST_F(WspLayerOverKannel, ConnectionlessMethodsAreAnsweredByTheirIds)
{
    static const wsp_cb_connectionless clCb = {onUnitResult, nullptr};
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_unitResults.clear();
    }
    int16_t cl = -1;
    int sock = -1;
    stack.run([&] {
        if (wsp_initialize(nullptr) != WSP_OK ||
            wsp_register(nullptr, nullptr, nullptr, nullptr, nullptr, &clCb, nullptr) != 0)
            return;
        // The data service hands what arrives to the first socket on it: the harness's, for WTP,
        // goes, so that the connectionless socket hears the gateway.
        wdp_close(stack.wdpSock);
        int wdpUser = -1;
        wsp_get_handles(&wdpUser, nullptr);
        sock = wdp_socket(wdpUser, stack.dcb, stack.bmUser);
        wap_addr local = loopbackAddr(11);
        const wap_addr gw = loopbackAddr(11);
        if (sock < 0 || wdp_bind(sock, &local, nullptr, WDP_BIND_BM) != 0 ||
            wdp_connect(sock, &gw, KannelGateway::ConnectionlessPort) != 0)
            return;
        const wsp_endpoint ep = {2, (int16_t)sock};
        cl = (int16_t)wsp_open_clSession(0, &ep, 4);
    });
    ASSERT_GE(sock, 0);
    ASSERT_GE(cl, 0);
    static const uint8_t acceptAll[] = {0x80, 0x80};
    static const wsp_hdr_block accept = {2, acceptAll};
    const std::string page = g_gw->kannel.url("/page.txt"), missing = g_gw->kannel.url("/missing.txt");
    int rc = 0;
    stack.run([&] {
        const wsp_method_req a = {WSP_PDU_GET, page.c_str(), &accept, nullptr};
        const wsp_method_req b = {WSP_PDU_GET, missing.c_str(), &accept, nullptr};
        rc = wsp_invoke_unitMethod(cl, 0x31, nullptr, 0, &a);
        if (rc == WSP_CODEC_OK)
            rc = wsp_invoke_unitMethod(cl, 0x32, nullptr, 0, &b);
    });
    ASSERT_EQ(WSP_CODEC_OK, rc);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> hold(g_lock);
            return g_unitResults.size() >= 2;
        },
        90000))
        << (g_gw->kannel.alive() ? "" : g_gw->kannel.deathNote());
    std::lock_guard<std::mutex> hold(g_lock);
    for (const UnitResult &r : g_unitResults) {
        if (r.tid == 0x31) {
            EXPECT_EQ(200, r.status);
            EXPECT_TRUE(r.body == g_gw->page) << "got " << r.body.size() << " bytes";
        } else {
            EXPECT_EQ(0x32, r.tid);
            EXPECT_EQ(404, r.status);
        }
    }
    EXPECT_NE(g_unitResults[0].tid, g_unitResults[1].tid);
    uint16_t outstanding = 99;
    stack.run([&] {
        outstanding = wsp_cl_session_at(cl)->outstanding;
        wdp_close(sock);
    });
    EXPECT_EQ(0, outstanding);
}

// A relay on the loopback in front of Kannel's connection-oriented port. Kannel grants no session
// resume, so the relay adds it to Kannel's ConnectReply (a Protocol Options capability of 0x20 in
// place of any Kannel sent) and plays that part of the gateway itself: a Suspend stays here, and a
// Resume naming the session is answered with a Reply of 200, whose acknowledgement stays here too.
// Kannel sees one session throughout, and everything else goes through.
class ResumeRelay {
public:
    bool start()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        m_up = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_fd < 0 || m_up < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0 ||
            bind(m_up, reinterpret_cast<const sockaddr *>(&kLoopbackAny), sizeof kLoopbackAny) != 0)
            return false;
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~ResumeRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_fd, m_up})
            if (fd >= 0)
                close(fd);
    }
    // The WSP PDUs of the Suspends and Resumes the phone sent, and how many Resumes were answered.
    std::vector<std::string> suspends()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_suspends;
    }
    std::vector<std::string> resumes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_resumes;
    }
    uint16_t port = 0;

private:
    static const sockaddr_in kLoopbackAny;
    // The WSP PDU a WTP Invoke (4-octet header) or Result (3) carries after any TPIs.
    static std::string payload(const std::string &d, size_t header)
    {
        size_t at = header;
        bool more = !d.empty() && ((uint8_t)d[0] & 0x80);
        while (more && at < d.size()) {
            const uint8_t tpi = (uint8_t)d[at];
            more = tpi & 0x80;
            at += (tpi & 0x04) ? (at + 1 < d.size() ? 2 + (uint8_t)d[at + 1] : d.size()) : 1 + (tpi & 0x03);
        }
        return at < d.size() ? d.substr(at) : std::string();
    }
    // Kannel's ConnectReply with session resume granted; empty when the PDU is none.
    static std::string grantResume(const std::string &pdu) { return connectReplyWithOptions(pdu, 0x20); }
    void run()
    {
        sockaddr_in kannel{};
        kannel.sin_family = AF_INET;
        kannel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        kannel.sin_port = htons(KannelGateway::ConnectionPort);
        sockaddr_in phone{};
        bool havePhone = false;
        std::vector<uint16_t> answered; // the Resume transactions answered here
        while (!m_stop) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_up, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            const bool fromPhone = p[0].revents & POLLIN;
            char buf[70000];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = recvfrom(fromPhone ? m_fd : m_up, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got < 3)
                continue;
            std::string d(buf, (size_t)got);
            const int type = ((uint8_t)d[0] >> 3) & 0x0F;
            if (!fromPhone) {
                if (type == 2 && !((uint8_t)d[0] & 0x80)) {
                    const std::string edited = grantResume(payload(d, 3));
                    if (!edited.empty())
                        d = d.substr(0, 3) + edited;
                }
                if (havePhone)
                    sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&phone), sizeof phone);
                continue;
            }
            phone = from;
            havePhone = true;
            const uint16_t tid = (uint16_t)((((uint8_t)d[1] << 8) | (uint8_t)d[2]) & 0x7FFF);
            if (type != 1) {
                bool ours = false;
                for (uint16_t t : answered)
                    ours = ours || t == tid;
                if (!ours) // an Ack or Abort about a transaction of Kannel's
                    sendto(m_up, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&kannel), sizeof kannel);
                continue;
            }
            const std::string pdu = payload(d, 4);
            const uint8_t wsp = pdu.empty() ? 0 : (uint8_t)pdu[0];
            if (wsp == WSP_PDU_SUSPEND || wsp == WSP_PDU_RESUME) {
                std::lock_guard<std::mutex> hold(m_lock);
                if (!((uint8_t)d[0] & 0x01))
                    (wsp == WSP_PDU_SUSPEND ? m_suspends : m_resumes).push_back(pdu);
                if (wsp == WSP_PDU_RESUME) {
                    answered.push_back(tid);
                    // A WTP Result from the responder's side: a Reply of 200, text/plain, no body.
                    const uint16_t rtid = (uint16_t)(tid | 0x8000);
                    const std::string result = std::string(1, '\x16') + (char)(rtid >> 8) + (char)rtid +
                                               std::string("\x04\x20\x01\x83", 4);
                    sendto(m_fd, result.data(), result.size(), 0, reinterpret_cast<sockaddr *>(&phone), sizeof phone);
                }
                continue;
            }
            sendto(m_up, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&kannel), sizeof kannel);
        }
    }
    int m_fd = -1, m_up = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_suspends, m_resumes;
};
const sockaddr_in ResumeRelay::kLoopbackAny = [] {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}();

int onSuspended(uint8_t reason, int16_t)
{
    tell("suspended " + std::to_string(reason));
    return 0;
}
int onResumed(int16_t)
{
    tell("resumed");
    return 0;
}
int onResumeFailed(int16_t, uint16_t status, const wsp_hdr_block *, const wsp_content *)
{
    tell("resume-failed " + std::to_string(status));
    return 0;
}

// A session granted session resume fetches a page from Kannel, is suspended (the Suspend names the
// session), resumed (the Resume names it and carries the session's SDU sizes; its Reply of 200
// connects the session again and the user hears so), and fetches the page again on the same
// session id at Kannel. Kannel itself grants no resume: the relay in front of it does that part.
TEST_F(WspLayerOverKannel, ASessionIsSuspendedAndResumedBetweenTwoPages)
{
    static const wsp_cb_connection conn = {nullptr, onDisconnect, onConnected, nullptr, onConnectFailed};
    static const wsp_cb_method meth = {onAbort, onInvokeCnf, onResult};
    static const wsp_cb_suspend susp = {onSuspended, onResumed, onResumeFailed};
    ResumeRelay relay;
    ASSERT_TRUE(relay.start());
    // Small enough for the SDU the session proposes without segmentation.
    const std::string small = KannelGateway::makeBytes(600, 7);
    ASSERT_TRUE(g_gw->kannel.put("small.txt", small));
    int16_t session = -1;
    int rc = 0;
    const wap_addr gw = loopbackAddr(11);
    stack.run([&] {
        if (wsp_initialize(nullptr) != WSP_OK || wsp_register(&conn, &meth, nullptr, nullptr, &susp, nullptr, nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        session = (int16_t)wsp_create_session(0, &ep, 0);
        if (session < 0)
            return;
        wsp_capabilities asked;
        wsp_default_capabilities(&asked);
        asked.options = WSP_OPT_RESUME;
        rc = wsp_connect(session, &gw, relay.port, nullptr, &asked, 0);
    });
    ASSERT_GE(session, 0);
    ASSERT_EQ(WSP_OK, rc);
    ASSERT_TRUE(heard("connected")) << (g_gw->kannel.alive() ? "" : g_gw->kannel.deathNote());
    {
        std::lock_guard<std::mutex> hold(g_lock);
        ASSERT_EQ(WSP_OPT_RESUME, g_granted.options & WSP_OPT_RESUME);
    }
    const wsp_session *s = wsp_session_at(session);
    auto resumable = [&] {
        return waitUntil([&] {
            int possible = 0;
            stack.run([&] { possible = s->resume_possible; });
            return possible == 1;
        });
    };
    // One Get and its Reply, acknowledged: whole, 200, the page.
    auto fetch = [&] {
        size_t before = 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            before = g_results.size();
        }
        const std::string url = g_gw->kannel.url("/small.txt");
        int slot = -1;
        stack.run([&] {
            static const uint8_t acceptAll[] = {0x80, 0x80};
            static const wsp_hdr_block accept = {2, acceptAll};
            const wsp_method_req get = {WSP_PDU_GET, url.c_str(), &accept, nullptr};
            slot = wsp_invoke_method(session, &get, 0, 0xFFFF, 0);
        });
        ASSERT_GE(slot, 1);
        ASSERT_TRUE(waitUntil(
            [&] {
                std::lock_guard<std::mutex> hold(g_lock);
                return g_results.size() > before;
            },
            90000))
            << (g_gw->kannel.alive() ? "" : g_gw->kannel.deathNote());
        Result r;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            r = g_results[before];
        }
        EXPECT_EQ(1, r.kind);
        EXPECT_EQ(200, r.status);
        EXPECT_TRUE(r.body == small) << r.body.size() << " bytes";
        stack.run([&] { rc = wsp_ack_methodResult(session, (uint16_t)slot, nullptr); });
        EXPECT_EQ(WSP_OK, rc);
    };
    fetch();
    ASSERT_TRUE(resumable()) << "the Connect's transaction never completed";
    uint32_t serverId = 0;
    stack.run([&] { serverId = s->server_session; });

    stack.run([&] { rc = wsp_suspend(session); });
    ASSERT_EQ(WSP_OK, rc);
    ASSERT_TRUE(heard("suspended 234"));
    ASSERT_TRUE(waitUntil([&] { return relay.suspends().size() == 1; }));
    std::string suspendPdu;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_suspend(serverId, &suspendPdu));
    EXPECT_EQ(suspendPdu, relay.suspends()[0]);

    stack.run([&] { rc = wsp_resume(session, nullptr, 0, &gw, relay.port, nullptr); });
    ASSERT_EQ(WSP_OK, rc);
    ASSERT_TRUE(heard("resumed"));
    ASSERT_EQ(1u, relay.resumes().size());
    std::string resumePdu;
    int32_t state = -1;
    stack.run([&] {
        wsp_build_resume(serverId, s->caps.client_sdu, s->caps.server_sdu, std::string(), &resumePdu);
        state = s->state;
    });
    EXPECT_EQ(resumePdu, relay.resumes()[0]);
    EXPECT_EQ(WSP_S_CONNECTED, state);
    fetch();
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (const std::string &t : g_told)
            EXPECT_EQ(std::string::npos, t.find("abort")) << t;
    }
    stack.run([&] { rc = wsp_disconnect(session, WSP_REASON_USERREQ); });
    EXPECT_EQ(WSP_OK, rc);
    EXPECT_TRUE(heard("disconnect 234"));
    EXPECT_TRUE(g_gw->kannel.alive()) << g_gw->kannel.deathNote();
}
} // namespace
