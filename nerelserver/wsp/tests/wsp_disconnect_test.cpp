// A session's Disconnect request through the session machine with the layer's own actions, over
// the real bearer manager, WDP and WTP, to a UDP peer on loopback in the gateway's place: the
// Disconnect goes out in a class-0 transaction naming the session, the method still out is
// aborted and its user told, the user hears the disconnect, and the session is back to its first
// two slots with its other control blocks given back.
#include "stackharness.h"
#include "udppeer.h"
#include "wsp_codec.h"
#include "wsp_layer.h"
#include "stackmodules.h"

#include "sandbox.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;
std::vector<std::string> g_told; // what the user heard, in order

int disconnectInd(int16_t session, uint16_t reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("disconnect " + std::to_string(session) + " " + std::to_string(reason));
    return 0;
}
int abortInd(int16_t session, uint16_t slot, uint8_t reason)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("abort " + std::to_string(session) + "/" + std::to_string(slot) + " " + std::to_string(reason));
    return 0;
}

int suspendInd(uint8_t reason, int16_t session)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("suspend " + std::to_string(session) + " " + std::to_string(reason));
    return 0;
}

// The user data of a WTP Invoke: after the header and any transport information items.
std::string invokeData(const std::string &invoke)
{
    size_t at = 4;
    for (bool more = !invoke.empty() && ((uint8_t)invoke[0] & 0x80) != 0; more && at < invoke.size();) {
        const uint8_t tpi = (uint8_t)invoke[at];
        more = (tpi & 0x80) != 0;
        at += (tpi & 0x04) ? 2u + (at + 1 < invoke.size() ? (uint8_t)invoke[at + 1] : 0u) : 1u + (tpi & 0x03);
    }
    return invoke.substr(std::min(at, invoke.size()));
}

class WspDisconnect : public SandboxedTest {
protected:
    void SetUp() override
    {
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        wtp_config cfg;
        wtp_get_configParams(&cfg);
        cfg.max_users = 2; // the harness's user and the layer's
        cfg.max_tcbs = 30;
        cfg.class2_wait = {1, 0}; // a completed transaction is done with soon
        ASSERT_EQ("", stack.start(&cfg, 1));
        ASSERT_TRUE(peer.ok());
        g_told.clear();
    }
    void TearDown() override
    {
        stack.run([] { wsp_shutdown(); });
        stack.run([this] { bm_deActivate_dataService(stack.bmUser, stack.dcb); });
        stack.stop();
    }
    WapStack stack;
    UdpPeer peer;
};

TEST_F(WspDisconnect, TheDisconnectGoesOutAndEndsTheSessionAndItsMethods)
{
    static const wsp_cb_connection conn = {nullptr, disconnectInd, nullptr, nullptr, nullptr};
    static const wsp_cb_method meth = {abortInd, nullptr, nullptr};
    int16_t session = -1;
    int rc = 0;
    const uint16_t peerPort = (uint16_t)peer.port();
    stack.run([&] {
        if (wsp_initialize(nullptr) != WSP_OK || wsp_register(&conn, &meth, nullptr, nullptr, nullptr, nullptr,
                                                              nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        session = (int16_t)wsp_create_session(0, &ep, 0);
        if (session < 0)
            return;
        // A connected session as the ConnectReply leaves it: the gateway on the peer's port.
        wsp_capabilities proposal;
        const wsp_session *s = wsp_session_at(session);
        wap_addr gw = loopbackAddr(11);
        rc = wsp_session_prepareConnect(session, nullptr, &proposal);
        for (int i = 0; i < 2 && rc == WSP_OK; ++i)
            rc = wtp_set_tcbRemoteAddr(s->tcbs[i], &gw, peerPort) == WTP_OK ? WSP_OK : WSP_ERR_FAIL;
        if (rc == WSP_OK)
            rc = wsp_session_confirmConnect(session, 0x1234, s->tcbs[0]);
        // A method out in slot 1, waiting for its result.
        std::string get;
        if (rc == WSP_OK && wsp_build_get(WSP_PDU_GET, "http://example.invalid/", std::string(), &get) == WSP_CODEC_OK) {
            dbuff d;
            dbuff_init(&d);
            d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked(get.size() + 1, 1));
            memcpy(d.buff_start, get.data(), get.size());
            d.buff_length = (uint16_t)(get.size() + 1);
            d.data_length = (uint16_t)get.size();
            rc = wtp_invoke(s->tcbs[1], 2, 1, &d, 1, 0) == WTP_OK ? WSP_OK : WSP_ERR_FAIL;
        } else {
            rc = WSP_ERR_FAIL;
        }
        if (rc == WSP_OK)
            wsp_session_setMethodState(session, s->tcbs[1], WSP_M_WAITING);
    });
    ASSERT_GE(session, 0);
    ASSERT_EQ(WSP_OK, rc);
    const wsp_session *s = wsp_session_at(session);
    ASSERT_EQ(WSP_S_CONNECTED, s->state);
    ASSERT_EQ(WSP_SLOT_CLASS0, s->slot_list[s->slot_count - 1].kind);
    const int slotsBefore = s->slot_count;
    ASSERT_GT(slotsBefore, 2);
    int free = 0, freeBefore = 0;
    auto freeTcbs = [&] {
        int n = 0;
        for (int16_t i = 0; i < 30; ++i)
            n += wtp_get_tcbState(i) == WTP_FREE;
        return n;
    };
    stack.run([&] { freeBefore = freeTcbs(); });

    std::string pdu;
    ASSERT_TRUE(peer.recv(pdu, 30000)) << "the method's invoke never came";
    ASSERT_GE(pdu.size(), 3u);
    const std::string methodTid = pdu.substr(1, 2);

    stack.run([&] { rc = wsp_disconnect(session, WSP_REASON_USERREQ); });
    EXPECT_EQ(WSP_OK, rc);
    // The method's transaction is aborted (a WTP Abort, type 4, for its TID), then the Disconnect
    // goes in a WTP Invoke (type 1) of class 0 whose user data names the session.
    std::string abort, invoke;
    for (int i = 0; i < 2 && peer.recv(pdu, 30000);) {
        const int type = ((uint8_t)pdu[0] >> 3) & 0x0F;
        if (type == 4 && abort.empty())
            abort = pdu, ++i;
        else if (type == 1 && invoke.empty() && pdu.substr(1, 2) != methodTid)
            invoke = pdu, ++i;
    }
    ASSERT_GE(abort.size(), 4u) << "the method was not aborted at the gateway";
    EXPECT_EQ(methodTid, abort.substr(1, 2));
    EXPECT_EQ(WSP_REASON_USERREQ, (uint8_t)abort[3]);
    ASSERT_GE(invoke.size(), 4u) << "no Disconnect reached the gateway";
    EXPECT_EQ(0, (uint8_t)invoke[3] & 0x03);
    std::string disconnect;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_disconnect(0x1234, &disconnect));
    // The user data follows the header and any transport information items (WTP adds an option).
    size_t at = 4;
    for (bool more = ((uint8_t)invoke[0] & 0x80) != 0; more && at < invoke.size();) {
        const uint8_t tpi = (uint8_t)invoke[at];
        more = (tpi & 0x80) != 0;
        at += (tpi & 0x04) ? 2u + (at + 1 < invoke.size() ? (uint8_t)invoke[at + 1] : 0u) : 1u + (tpi & 0x03);
    }
    EXPECT_EQ(disconnect, invoke.substr(std::min(at, invoke.size())));

    stack.run([&] { free = freeTcbs(); });
    EXPECT_EQ(WSP_S_NULL, s->state);
    EXPECT_EQ(2, s->slot_count);
    EXPECT_EQ(WSP_SLOT_SESSION, s->slot_list[0].kind);
    EXPECT_EQ(WSP_SLOT_METHOD, s->slot_list[1].kind);
    EXPECT_EQ(WSP_M_NULL, s->slot_list[1].state);
    EXPECT_EQ(0, s->methods_out);
    EXPECT_EQ(freeBefore + slotsBefore - 2, free) << "control blocks beyond the first two given back";
    std::lock_guard<std::mutex> hold(g_lock);
    const std::string sid = std::to_string(session);
    EXPECT_EQ((std::vector<std::string>{"abort " + sid + "/1 234", "disconnect " + sid + " 234"}), g_told);

    // A null session takes no Disconnect.
    stack.run([&] { rc = wsp_disconnect(session, WSP_REASON_USERREQ); });
    EXPECT_EQ(WSP_ERR_STATE, rc);
}

// A session that negotiated session resume is suspended at its user's request: the Suspend naming
// the session goes out in a class-0 transaction, the method still out is aborted with SUSPEND,
// the user hears the suspension; when no resume comes within the suspend timeout the session ends
// with DISCONNECT and its user is told. A session without session resume is not suspended.
TEST_F(WspDisconnect, ASuspendedSessionEndsWhenItsSuspendTimerRunsOut)
{
    static const wsp_cb_connection conn = {nullptr, disconnectInd, nullptr, nullptr, nullptr};
    static const wsp_cb_method meth = {abortInd, nullptr, nullptr};
    static const wsp_cb_suspend susp = {suspendInd, nullptr, nullptr};
    int16_t resumable = -1, plain = -1;
    int rc = 0;
    const uint16_t peerPort = (uint16_t)peer.port();
    stack.run([&] {
        // The timer service hands the layer its expiries.
        device_StackModules m = *device_Get_stackModules();
        m.wsp_timeout = wsp_timeout;
        device_Set_stackModules(&m);
        wsp_config cfg = {4096, 4096, 0xF0, 6, 2, 1, 2, 3, 3}; // a suspend timeout of one second
        if (wsp_initialize(&cfg) != WSP_OK ||
            wsp_register(&conn, &meth, nullptr, nullptr, &susp, nullptr, nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        for (int16_t *session : {&resumable, &plain}) {
            *session = (int16_t)wsp_create_session(0, &ep, 0);
            if (*session < 0)
                return;
            wsp_capabilities asked, proposal;
            wsp_default_capabilities(&asked);
            asked.options = session == &resumable ? WSP_OPT_RESUME : 0;
            const wsp_session *s = wsp_session_at(*session);
            wap_addr gw = loopbackAddr(11);
            rc = wsp_session_prepareConnect(*session, &asked, &proposal);
            for (int i = 0; i < 2 && rc == WSP_OK; ++i)
                rc = wtp_set_tcbRemoteAddr(s->tcbs[i], &gw, peerPort) == WTP_OK ? WSP_OK : WSP_ERR_FAIL;
            if (rc == WSP_OK)
                rc = wsp_session_confirmConnect(*session, (uint16_t)(0x1234 + *session), s->tcbs[0]);
            if (rc != WSP_OK)
                return;
        }
        // A method out on the resumable session, waiting for its result.
        std::string get;
        const wsp_session *s = wsp_session_at(resumable);
        if (wsp_build_get(WSP_PDU_GET, "http://example.invalid/", std::string(), &get) == WSP_CODEC_OK) {
            dbuff d;
            dbuff_init(&d);
            d.buff_start = static_cast<uint8_t *>(wsp_alloc_checked(get.size() + 1, 1));
            memcpy(d.buff_start, get.data(), get.size());
            d.buff_length = (uint16_t)(get.size() + 1);
            d.data_length = (uint16_t)get.size();
            rc = wtp_invoke(s->tcbs[1], 2, 1, &d, 1, 0) == WTP_OK ? WSP_OK : WSP_ERR_FAIL;
        } else {
            rc = WSP_ERR_FAIL;
        }
        if (rc == WSP_OK)
            wsp_session_setMethodState(resumable, s->tcbs[1], WSP_M_WAITING);
    });
    ASSERT_GE(resumable, 0);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(WSP_OK, rc);
    std::string pdu;
    ASSERT_TRUE(peer.recv(pdu, 30000)) << "the method's invoke never came";

    stack.run([&] { rc = wsp_suspend(plain); });
    EXPECT_EQ(WSP_ERR_STATE, rc) << "no session resume negotiated";
    stack.run([&] { rc = wsp_suspend(resumable); });
    EXPECT_EQ(WSP_OK, rc);
    const wsp_session *s = wsp_session_at(resumable);
    std::string suspendPdu;
    ASSERT_EQ(WSP_CODEC_OK, wsp_build_suspend(0x1234 + resumable, &suspendPdu));
    std::string invoke;
    while (invoke.empty() && peer.recv(pdu, 30000))
        if ((((uint8_t)pdu[0] >> 3) & 0x0F) == 1)
            invoke = pdu;
    ASSERT_GE(invoke.size(), 4u) << "no Suspend reached the gateway";
    EXPECT_EQ(0, (uint8_t)invoke[3] & 0x03) << "class 0";
    EXPECT_EQ(suspendPdu, invokeData(invoke));
    const std::string sid = std::to_string(resumable);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        EXPECT_EQ((std::vector<std::string>{"abort " + sid + "/1 226", "suspend " + sid + " 234"}), g_told);
    }
    // Nothing resumes it: the timer ends it.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> hold(g_lock);
        return g_told.size() == 3;
    }));
    int32_t state = -1, timer = 0;
    stack.run([&] {
        state = s->state;
        timer = s->suspend_timer;
    });
    EXPECT_EQ(WSP_S_NULL, state);
    EXPECT_EQ(-1, timer);
    std::lock_guard<std::mutex> hold(g_lock);
    EXPECT_EQ("disconnect " + sid + " 225", g_told.back());
}

int connectedInd(int16_t session, const wsp_hdr_block *, const wsp_capabilities *caps)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("connected " + std::to_string(session) + " options " + std::to_string(caps->options));
    return 0;
}
int resumedInd(int16_t session)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("resumed " + std::to_string(session));
    return 0;
}
int resumeFailedInd(int16_t session, uint16_t status, const wsp_hdr_block *, const wsp_content *)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_told.push_back("resume-failed " + std::to_string(session) + " " + std::to_string(status));
    return 0;
}

// A WTP Result answering the peer's view of a transaction (the TID's top bit flipped).
std::string wtpResult(const std::string &invoke, const std::string &data)
{
    std::string r(1, '\x16');
    r += (char)((uint8_t)invoke[1] ^ 0x80);
    r += invoke[2];
    return r + data;
}

// The next WTP Invoke the gateway receives (retransmissions of an earlier one passed over).
bool nextInvoke(UdpPeer &peer, std::string &invoke, const std::string &notTid = std::string())
{
    std::string pdu;
    while (peer.recv(pdu, 30000))
        if (pdu.size() >= 4 && (((uint8_t)pdu[0] >> 3) & 0x0F) == 1 && !((uint8_t)pdu[0] & 0x01) &&
            pdu.substr(1, 2) != notTid) {
            invoke = pdu;
            return true;
        }
    return false;
}

// A session connects to the peer in the gateway's place with session resume, is suspended and
// resumed: the Connect goes out and the ConnectReply granting session resume connects it; once
// its own transaction has completed it may be resumed: the Resume naming the session goes out on
// that transaction and a Reply of 200 connects it again with its user told and the suspend timer
// stopped; resumed again and answered 404, the session ends with the Reply's status told.
TEST_F(WspDisconnect, ASuspendedSessionIsResumedAndAResumeRefusedEndsIt)
{
    static const wsp_cb_connection conn = {nullptr, disconnectInd, connectedInd, nullptr, nullptr};
    static const wsp_cb_method meth = {abortInd, nullptr, nullptr};
    static const wsp_cb_suspend susp = {suspendInd, resumedInd, resumeFailedInd};
    int16_t session = -1;
    int rc = 0;
    const uint16_t peerPort = (uint16_t)peer.port();
    const wap_addr gw = loopbackAddr(11);
    stack.run([&] {
        if (wsp_initialize(nullptr) != WSP_OK ||
            wsp_register(&conn, &meth, nullptr, nullptr, &susp, nullptr, nullptr) != 0)
            return;
        const wsp_endpoint ep = {0, (int16_t)stack.wdpSock};
        session = (int16_t)wsp_create_session(0, &ep, 0);
        if (session < 0)
            return;
        wsp_capabilities asked;
        wsp_default_capabilities(&asked);
        asked.options = WSP_OPT_RESUME;
        rc = wsp_connect(session, &gw, peerPort, nullptr, &asked, 0);
    });
    ASSERT_GE(session, 0);
    ASSERT_EQ(WSP_OK, rc);
    const std::string sid = std::to_string(session);
    std::string connect;
    ASSERT_TRUE(nextInvoke(peer, connect)) << "no Connect";
    ASSERT_GE(connect.size(), 6u);
    EXPECT_EQ(std::string("\x01\x10", 2), invokeData(connect).substr(0, 2)) << "a Connect of version 1.0";
    // The ConnectReply: a session id wider than 16 bits (a five-octet uintvar), one method, session
    // resume. The Suspend and Resume must name all of it.
    const uint32_t serverId = 0x8A5B3C2D;
    std::string idOctets;
    ASSERT_EQ(WSP_CODEC_OK, wsp_put_uintvar(serverId, &idOctets));
    ASSERT_EQ(5u, idOctets.size());
    const std::string caps = std::string("\x02\x83\x01\x02\x82\x20", 6);
    std::string reply = std::string(1, '\x02') + idOctets + (char)caps.size() + '\0' + caps;
    peer.reply(wtpResult(connect, reply));
    const wsp_session *s = wsp_session_at(session);
    auto told = [&](const std::string &what) {
        return waitUntil([&] {
            std::lock_guard<std::mutex> hold(g_lock);
            return std::find(g_told.begin(), g_told.end(), what) != g_told.end();
        });
    };
    ASSERT_TRUE(told("connected " + sid + " options 32"));
    auto resumable = [&] {
        return waitUntil([&] {
            int possible = 0;
            stack.run([&] { possible = s->resume_possible; });
            return possible == 1;
        });
    };
    ASSERT_TRUE(resumable()) << "the Connect's transaction never completed";

    for (int round = 0; round < 2; ++round) {
        stack.run([&] { rc = wsp_suspend(session); });
        ASSERT_EQ(WSP_OK, rc);
        ASSERT_TRUE(told("suspend " + sid + " 234"));
        std::string suspend, suspendPdu;
        ASSERT_TRUE(nextInvoke(peer, suspend)) << "no Suspend";
        ASSERT_EQ(WSP_CODEC_OK, wsp_build_suspend(serverId, &suspendPdu));
        EXPECT_EQ(suspendPdu, invokeData(suspend));
        stack.run([&] { rc = wsp_resume(session, nullptr, 0, &gw, peerPort, nullptr); });
        ASSERT_EQ(WSP_OK, rc) << "round " << round;
        std::string resume;
        ASSERT_TRUE(nextInvoke(peer, resume)) << "no Resume";
        std::string expected;
        int32_t state = -1, timer = 0;
        stack.run([&] {
            wsp_build_resume(serverId, s->caps.client_sdu, s->caps.server_sdu, std::string(), &expected);
            state = s->state;
        });
        EXPECT_EQ(expected, invokeData(resume));
        EXPECT_EQ(WSP_S_RESUMING, state);
        // 200 (0x20) the first time, 404 (0x44) the second; text/plain, no body.
        peer.reply(wtpResult(resume, std::string(1, '\x04') + (round ? '\x44' : '\x20') + std::string("\x01\x83", 2)));
        if (round == 0) {
            ASSERT_TRUE(told("resumed " + sid));
            stack.run([&] {
                state = s->state;
                timer = s->suspend_timer;
            });
            EXPECT_EQ(WSP_S_CONNECTED, state);
            EXPECT_EQ(-1, timer);
            ASSERT_TRUE(resumable()) << "the Resume's transaction never completed";
            {
                std::lock_guard<std::mutex> hold(g_lock);
                g_told.clear();
            }
        } else {
            ASSERT_TRUE(told("resume-failed " + sid + " 404"));
            stack.run([&] { state = s->state; });
            EXPECT_EQ(WSP_S_NULL, state);
        }
    }
    stack.run([&] { rc = wsp_resume(session, nullptr, 0, &gw, peerPort, nullptr); });
    EXPECT_EQ(WSP_ERR_STATE, rc) << "a null session is not resumed";
}
} // namespace
