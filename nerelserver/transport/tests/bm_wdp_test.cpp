// Bearer manager and WDP tables driven directly on the test thread: the bearer manager's posted
// requests are taken off "device_port" and handed to its handler, as the dispatcher would.
#include "bm.h"
#include "bm_internal.h"
#include "datapath.h"
#include "napi.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "wdp.h"
#include "zelq.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
struct Event {
    int kind; // 1 reg, 2 call, 3 data, 4 unblock
    int user, id, status;
};
std::vector<Event> g_events;
std::vector<int> g_cancelled;
int g_initStatus = -1;

int regCnf(int result, int16_t user, int16_t, void *) { g_events.push_back({1, user, result, 0}); return 1; }
int callInd(int16_t user, int16_t req, int status) { g_events.push_back({2, user, req, status}); return 1; }
int dataInd(int16_t user, int16_t dcb, int status) { g_events.push_back({3, user, dcb, status}); return 1; }
int zero16(int16_t, int16_t, uint16_t) { return 0; }
int unblockInd(int16_t user, int16_t dcb) { g_events.push_back({4, user, dcb, 0}); return 1; }
int initDone(uint8_t status) { g_initStatus = status; return 1; }
int recordCancel(uint16_t callId, int status)
{
    if (status == 0)
        g_cancelled.push_back(callId);
    return bm_recv_callStatus(callId, status);
}

const bm_cbacks kCb = {regCnf, callInd, dataInd, zero16, wdp_read_data, unblockInd};

class BearerTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(1, wap_create_port("device_queue", "device_port"));
        device_StackModules m;
        memset(&m, 0, sizeof m);
        bm_fill_stackModules(&m);
        m.bm_recv_callStatus = recordCancel;
        device_Set_stackModules(&m);
        device_DataPath_reset();
        g_events.clear();
        g_cancelled.clear();
        g_initStatus = -1;
    }
    void TearDown() override
    {
        bm_shutdown();
        pump();
        device_Set_stackModules(nullptr);
        wap_delete_port("device_queue", "device_port");
        NAPI_Reset();
    }
    // Hands every posted bearer-manager request to its handler.
    void pump()
    {
        uint32_t id;
        void *msg;
        while (wap_recv_message("device_port", &id, &msg, 0) == 1) {
            const device_MsgInfo *info = device_Msg_info(id);
            if (info && info->module == MOD_BM)
                bm_handle_message(id, msg);
            else
                device_Delete_message(msg);
        }
    }
    int16_t registerUser()
    {
        EXPECT_EQ(1, bm_register(&kCb));
        pump();
        return g_events.empty() || g_events.back().kind != 1 ? -1 : (int16_t)g_events.back().user;
    }
    void init()
    {
        ASSERT_EQ(1, bm_initialize(nullptr, initDone));
        pump();
        ASSERT_EQ(1, g_initStatus);
    }
    std::vector<int> callStatuses(int user)
    {
        std::vector<int> s;
        for (const Event &e : g_events)
            if (e.kind == 2 && e.user == user)
                s.push_back(e.status);
        return s;
    }
    wap_addr nap(uint8_t last)
    {
        wap_addr a;
        memset(&a, 0, sizeof a);
        a.bearer = 11;
        a.addr_len = 4;
        a.addr_data[0] = 10, a.addr_data[3] = last;
        return a;
    }
    // A user of the bearer manager with a call up and its first data service (0) active over it.
    void activeDataService(int16_t *user)
    {
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        NAPI_Init(0);
        int link = NAPI_OpenLink("wap");
        ASSERT_GT(link, 0);
        device_Set_dataLinkId(link);
        init();
        int16_t a = registerUser();
        wap_addr n = nap(1);
        bm_make_call(a, 0, &n, 0, 0);
        bm_open_dataService(a, 11);
        pump();
        bm_recv_callStatus(1, 1);
        bm_activate_datagramService(a, 0, 0, 11, 9201);
        *user = a;
    }
};

TEST_F(BearerTest, ConfigurationLimits)
{
    struct Case {
        bm_config cfg;
        int status;
    } cases[] = {
        {{3, 2, 24, 0}, 0}, {{2, 3, 24, 0}, 0}, {{2, 2, 25, 0}, 0}, {{1, 1, 4, 0}, 1}, {{2, 2, 24, 0}, 1},
    };
    for (const Case &c : cases) {
        g_initStatus = -1;
        ASSERT_EQ(1, bm_initialize(&c.cfg, initDone));
        pump();
        EXPECT_EQ(c.status, g_initStatus) << (int)c.cfg.num_users << " " << (int)c.cfg.num_socks;
        bm_shutdown();
    }
    bm_config got;
    ASSERT_EQ(1, bm_get_configParams(&got)); // before initialisation: the defaults
    EXPECT_EQ(2, got.num_users);
    EXPECT_EQ(24, got.num_socks);
    init();
    bm_config mine = {9, 9, 99, 0};
    bm_set_configParams(&mine); // lowered to the active counts
    EXPECT_EQ(2, mine.num_users);
    EXPECT_EQ(2, mine.num_bearers);
    EXPECT_EQ(24, mine.num_socks);
    EXPECT_EQ(0, bm_initialize(nullptr, nullptr));
}

TEST_F(BearerTest, RegistrationRefusesNullEntriesAndAThirdUser)
{
    init();
    bm_cbacks partial = kCb;
    partial.unblock_ind = nullptr;
    EXPECT_EQ(0, bm_register(&partial));
    EXPECT_EQ(0, registerUser());
    EXPECT_EQ(1, registerUser());
    ASSERT_EQ(1, bm_register(&kCb));
    pump();
    EXPECT_EQ(1, g_events.back().id); // refused
    EXPECT_EQ(-1, g_events.back().user);
}

TEST_F(BearerTest, UsersOfOneNapShareOneCallCancelledWithTheLastRequest)
{
    init();
    int16_t a = registerUser(), b = registerUser();
    wap_addr n = nap(1);
    ASSERT_EQ(BM_POSTED, bm_make_call(a, 5, &n, 0, 0));
    pump();
    EXPECT_EQ(std::vector<int>({BM_CALL_SETUP}), callStatuses(a));
    bm_recv_callStatus(1, 1); // the platform reports the call up
    EXPECT_EQ(std::vector<int>({BM_CALL_SETUP, BM_CALL_CONNECTED}), callStatuses(a));
    ASSERT_EQ(BM_POSTED, bm_make_call(b, 7, &n, 0, 0));
    pump();
    EXPECT_EQ(std::vector<int>({BM_CALL_CONNECTED}), callStatuses(b)); // connected at once
    bm_clear_callReq(a, 5);
    EXPECT_TRUE(g_cancelled.empty());
    bm_clear_callReq(b, 7);
    EXPECT_EQ(std::vector<int>({1}), g_cancelled);
    // A refused request: negative ids and unaccepted bearer types.
    wap_addr bad = n;
    bad.bearer = 4;
    EXPECT_EQ(0, bm_make_call(a, 1, &bad, 0, 0));
    EXPECT_EQ(0, bm_make_call(-1, 1, &n, 0, 0));
    EXPECT_EQ(0, bm_make_call(a, -2, &n, 0, 0));
}

TEST_F(BearerTest, CallDropReleasesEveryRequestAndUnknownCallsChangeNothing)
{
    init();
    int16_t a = registerUser(), b = registerUser();
    wap_addr n = nap(2);
    bm_make_call(a, 1, &n, 0, 0);
    bm_make_call(b, 2, &n, 0, 0);
    pump();
    g_events.clear();
    bm_recv_callStatus(77, 0); // unknown call id
    EXPECT_TRUE(g_events.empty());
    bm_recv_callStatus(1, 0);
    EXPECT_EQ(std::vector<int>({BM_CALL_CLEARED}), callStatuses(a));
    EXPECT_EQ(std::vector<int>({BM_CALL_CLEARED}), callStatuses(b));
    // The freed call block takes a new call.
    g_events.clear();
    bm_make_call(a, 3, &n, 0, 0);
    pump();
    EXPECT_EQ(std::vector<int>({BM_CALL_SETUP}), callStatuses(a));
}

// The session manager's call-clear flag, as the bearer manager reads it: read once per clear of a
// request's call and put back to 1.
int g_clearFlag = 1;
int g_clearFlagReads = 0;
int clearFlag()
{
    ++g_clearFlagReads;
    int v = g_clearFlag;
    g_clearFlag = 1;
    return v;
}

// A request's call cleared while the session manager's flag is 1 ends at once and its user hears
// nothing more; while it is 0 (the user gave the call up for another bearer) the request stays on
// the call until the network reports the call released, and its user then hears that it is gone.
// Releasing with negative ids only puts the flag back.
TEST_F(BearerTest, TheSessionManagersFlagDecidesWhetherAClearIsFinal)
{
    device_StackModules m = *device_Get_stackModules();
    m.sm_get_callClearFlag = clearFlag;
    device_Set_stackModules(&m);
    g_clearFlag = 1;
    g_clearFlagReads = 0;
    init();
    int16_t a = registerUser();
    wap_addr n = nap(3);
    for (int flag : {1, 0}) {
        const int16_t req = (int16_t)(4 + flag);
        ASSERT_EQ(BM_POSTED, bm_make_call(a, req, &n, 0, 0));
        pump();
        bm_recv_callStatus(1, 1);
        g_events.clear();
        g_cancelled.clear();
        g_clearFlag = flag;
        bm_release_call(a, req);
        pump();
        EXPECT_EQ(std::vector<int>({1}), g_cancelled) << flag;
        EXPECT_EQ(flag ? std::vector<int>() : std::vector<int>({BM_CALL_CLEARED}), callStatuses(a)) << flag;
        EXPECT_EQ(1, g_clearFlag);
    }
    EXPECT_EQ(2, g_clearFlagReads);
    g_clearFlag = 0;
    bm_release_call(-1, 0);
    EXPECT_EQ(1, g_clearFlag);
    // Either way the call block is free for the next call.
    g_events.clear();
    ASSERT_EQ(BM_POSTED, bm_make_call(a, 9, &n, 0, 0));
    pump();
    EXPECT_EQ(std::vector<int>({BM_CALL_SETUP}), callStatuses(a));
}

TEST_F(BearerTest, DataServicesOpenUpToTheLimitAndDeregistrationFreesThem)
{
    bm_config cfg = {2, 2, 3, 0};
    ASSERT_EQ(1, bm_initialize(&cfg, initDone));
    pump();
    int16_t a = registerUser();
    EXPECT_EQ(0, bm_open_dataService(a, 4)); // not a WDP bearer type
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(1, bm_open_dataService(a, 11));
    pump();
    std::vector<std::pair<int, int>> opened;
    for (const Event &e : g_events)
        if (e.kind == 3)
            opened.emplace_back(e.id, e.status);
    std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 0}, {-1, BM_DS_FAILED}};
    EXPECT_EQ(want, opened);
    // Data for an unknown data handle is not read; deregistering frees the DCBs for the next user.
    EXPECT_EQ(0, bm_recv_dataStatus(12345, DATA_WAITING, 100));
    EXPECT_EQ(1, bm_deRegister(a));
    int16_t b = registerUser();
    g_events.clear();
    bm_open_dataService(b, 11);
    pump();
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(0, g_events.back().id);
}

// What a WDP user was handed: the datagram and its sender's port.
std::vector<std::pair<std::string, uint16_t>> g_datagrams;
int recordDatagram(const wap_endpoint *, const wap_addr *, uint16_t port, dbuff *d)
{
    g_datagrams.emplace_back(std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset),
                                         d->data_length),
                             port);
    dbuff_release(d);
    return 1;
}

// A UDP socket of the test on the loopback, bound to any port or to the one given.
int loopbackSocket(uint16_t port, uint16_t *bound = nullptr)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    if (bound)
        *bound = ntohs(a.sin_port);
    return fd;
}

bool portFree(uint16_t port)
{
    int fd = loopbackSocket(port);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// An opened data service of the SMS bearer listens on a WDP port with no call at all (WDP's bind
// option 4): a datagram to that port reaches the socket's user, past the SMS bearer's leading
// octet. It cannot be made to listen twice; deactivated, or closed while listening, its port is
// free again.
TEST_F(BearerTest, AListeningDataServiceTakesDatagramsWithoutACall)
{
    init();
    int16_t a = registerUser();
    ASSERT_EQ(1, bm_open_dataService(a, 3));
    ASSERT_EQ(1, bm_open_dataService(a, 3));
    pump();
    wdp_initialize();
    g_datagrams.clear();
    const int wdpUser = wdp_register(recordDatagram, 0, 0);
    ASSERT_GE(wdpUser, 0);
    uint16_t port = 0;
    int probe = loopbackSocket(0, &port);
    ASSERT_GE(probe, 0);
    close(probe);

    wap_addr sms;
    memset(&sms, 0, sizeof sms);
    sms.bearer = 3;
    for (int16_t dcb : {0, 1}) {
        SCOPED_TRACE(dcb);
        const int sock = wdp_socket(wdpUser, dcb, a);
        uint16_t p = port;
        ASSERT_EQ(0, wdp_bind(sock, &sms, &p, WDP_BIND_LISTEN));
        EXPECT_FALSE(portFree(port));
        EXPECT_EQ(0, bm_listen_dataService(a, dcb, &sms, port)) << "already listening";

        uint16_t from = 0;
        int peer = loopbackSocket(0, &from);
        ASSERT_GE(peer, 0);
        sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string datagram("\x00push", 5);
        ASSERT_EQ((ssize_t)datagram.size(),
                  sendto(peer, datagram.data(), datagram.size(), 0, (sockaddr *)&to, sizeof to));
        close(peer);
        pollfd pf = {bmcb.dcbs[dcb].handle, POLLIN, 0};
        ASSERT_EQ(1, poll(&pf, 1, 30000));
        g_datagrams.clear();
        EXPECT_EQ(1, bm_recv_dataStatus(bmcb.dcbs[dcb].handle, DATA_WAITING, 2000));
        ASSERT_EQ(1u, g_datagrams.size());
        EXPECT_EQ("push", g_datagrams[0].first);
        EXPECT_EQ(from, g_datagrams[0].second);

        if (dcb == 0)
            EXPECT_EQ(1, bm_deActivate_dataService(a, dcb));
        else
            EXPECT_EQ(1, bm_close_dataService(a, dcb));
        EXPECT_TRUE(portFree(port));
        wdp_close(sock);
    }
}

TEST_F(BearerTest, SendAndReceiveRefusals)
{
    init();
    int16_t a = registerUser();
    bm_open_dataService(a, 11);
    pump();
    uint8_t bytes[4] = {1, 2, 3, 4};
    dbuff d;
    dbuff_init(&d);
    d.buff_start = bytes;
    d.buff_length = 4;
    d.flags = DBUFF_CALLER_OWNED;
    wap_addr dst = nap(1);
    EXPECT_EQ(BM_FAIL, bm_send_dataService(a, 0, &d)); // zero length
    d.data_length = 4;
    EXPECT_EQ(BM_FAIL, bm_send_dataService(a, 0, &d)); // not established
    EXPECT_EQ(BM_FAIL, bm_sendTo_dataService(a, 0, &d, &dst, 9201));
    EXPECT_EQ(bytes, d.buff_start); // a caller-owned buffer stays the caller's
    EXPECT_EQ(BM_FAIL, bm_recv_dataService(a, 0, &d, 10)); // receive into a non-empty buffer
    EXPECT_EQ(BM_FAIL, bm_send_dataService(a, 30, &d));
    EXPECT_EQ(BM_FAIL, bm_send_dataService(-1, 0, &d));
    dbuff owned;
    dbuff_init(&owned);
    owned.buff_start = static_cast<uint8_t *>(device_Mem_calloc(8, 1));
    owned.buff_length = owned.data_length = 8;
    EXPECT_EQ(BM_FAIL, bm_send_dataService(a, 0, &owned)); // the stack-owned buffer is freed
    EXPECT_EQ(nullptr, owned.buff_start);
}

TEST_F(BearerTest, BlockedSendWaitsForTheUnblockNotice)
{
    int16_t a = -1;
    ASSERT_NO_FATAL_FAILURE(activeDataService(&a));
    int fd = device_DataPath_currentSocket();
    ASSERT_GE(fd, 0);
    bm_blockDataService(&fd);
    uint8_t bytes[3] = {7, 8, 9};
    dbuff d;
    dbuff_init(&d);
    d.buff_start = bytes;
    d.buff_length = d.data_length = 3;
    d.flags = DBUFF_CALLER_OWNED;
    g_events.clear();
    EXPECT_EQ(BM_DONE, bm_send_dataService(a, 0, &d)); // refused while blocked: the caller keeps it
    bm_unblockDataService(&fd);
    ASSERT_EQ(1u, g_events.size());
    EXPECT_EQ(4, g_events[0].kind);
    EXPECT_EQ(1, bm_halt_dataService(a));
    EXPECT_EQ(-1, device_DataPath_currentSocket());
    EXPECT_EQ(1, bm_close_dataService(a, 0));
    EXPECT_EQ(0, bm_close_dataService(a, 0));
}

// Sessions to several gateways share the call's data service, and so its one local port: each
// socket's datagrams go to its own peer, and each datagram that comes back reaches the socket that
// talks to its sender: the one connected to it, else the unconnected one that last sent to it. A
// sender no socket talks to reaches the first socket on the data service. Before, every datagram
// went to the first socket, and a connected socket sent to whichever peer was connected last.
std::vector<std::pair<std::string, uint16_t>> g_byHandle; // payload, receiving socket
int recordByHandle(const wap_endpoint *ep, const wap_addr *, uint16_t, dbuff *d)
{
    g_byHandle.emplace_back(std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset),
                                        d->data_length),
                            ep ? ep->handle : 0xFFFF);
    dbuff_release(d);
    return 1;
}

TEST_F(BearerTest, SocketsSharingADataServiceEachTalkToTheirOwnPeer)
{
    int16_t a = -1;
    ASSERT_NO_FATAL_FAILURE(activeDataService(&a));
    const int fd = device_DataPath_currentSocket();
    ASSERT_GE(fd, 0);
    sockaddr_in ours;
    socklen_t ourLen = sizeof ours;
    ASSERT_EQ(0, getsockname(fd, (sockaddr *)&ours, &ourLen));

    wdp_initialize();
    g_byHandle.clear();
    const int wdpUser = wdp_register(recordByHandle, 0, 0);
    ASSERT_GE(wdpUser, 0);
    // Four peers: one the unconnected socket sends to, two the connected sockets talk to, a stranger.
    uint16_t port[4];
    int peer[4];
    for (int i = 0; i < 4; ++i) {
        peer[i] = loopbackSocket(0, &port[i]);
        ASSERT_GE(peer[i], 0);
    }
    wap_addr loop;
    memset(&loop, 0, sizeof loop);
    loop.bearer = 11;
    loop.addr_len = 4;
    loop.addr_data[0] = 127, loop.addr_data[3] = 1;
    wap_addr local = loop;
    local.addr_len = 0;
    int sock[3];
    for (int &s : sock) {
        s = wdp_socket(wdpUser, 0, a);
        ASSERT_GE(s, 0);
        ASSERT_EQ(0, wdp_bind(s, &local, nullptr, WDP_BIND_BM));
    }
    ASSERT_EQ(0, wdp_connect(sock[1], &loop, port[1]));
    ASSERT_EQ(0, wdp_connect(sock[2], &loop, port[2])); // the data service's own peer is now port[2]

    auto send = [&](int s, const std::string &text, bool connected) {
        dbuff d;
        dbuff_init(&d);
        d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(text.size(), 1));
        memcpy(d.buff_start, text.data(), text.size());
        d.buff_length = d.data_length = (uint16_t)text.size();
        return connected ? wdp_send(s, &d) : wdp_sendto(s, &d, &loop, port[0]);
    };
    auto received = [&](int i) {
        pollfd pf = {peer[i], POLLIN, 0};
        if (poll(&pf, 1, 30000) != 1)
            return std::string("(nothing)");
        char buf[64];
        ssize_t got = recv(peer[i], buf, sizeof buf, 0);
        return got < 0 ? std::string("(error)") : std::string(buf, (size_t)got);
    };
    ASSERT_EQ(0, send(sock[0], "to zero", false));
    ASSERT_EQ(0, send(sock[1], "to one", true));
    ASSERT_EQ(0, send(sock[2], "to two", true));
    EXPECT_EQ("to zero", received(0));
    EXPECT_EQ("to one", received(1)) << "a connected socket sent to the data service's last peer";
    EXPECT_EQ("to two", received(2));

    struct Case {
        int from;
        uint16_t socket;
    } cases[] = {{2, (uint16_t)sock[2]}, {1, (uint16_t)sock[1]}, {0, (uint16_t)sock[0]}, {3, (uint16_t)sock[0]}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from);
        const std::string text = "from " + std::to_string(c.from);
        ASSERT_EQ((ssize_t)text.size(), sendto(peer[c.from], text.data(), text.size(), 0, (sockaddr *)&ours, ourLen));
        pollfd pf = {fd, POLLIN, 0};
        ASSERT_EQ(1, poll(&pf, 1, 30000));
        g_byHandle.clear();
        EXPECT_EQ(1, bm_recv_dataStatus(fd, DATA_WAITING, 2000));
        ASSERT_EQ(1u, g_byHandle.size());
        EXPECT_EQ(text, g_byHandle[0].first);
        EXPECT_EQ(c.socket, g_byHandle[0].second);
    }
    for (int s : sock)
        wdp_close(s);
    for (int p : peer)
        close(p);
    EXPECT_EQ(1, bm_halt_dataService(a));
}

// ---- WDP ----
int recvCount = 0;
int countRecv(const wap_endpoint *, const wap_addr *, uint16_t, dbuff *d)
{
    ++recvCount;
    dbuff_release(d);
    return 0;
}

class WdpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wdp_initialize();
        user = wdp_register(countRecv, 0, 0);
        ASSERT_EQ(0, user);
    }
    int user = -1;
    wap_addr addr(uint32_t bearer)
    {
        wap_addr a;
        memset(&a, 0, sizeof a);
        a.bearer = bearer;
        a.addr_len = 4;
        a.addr_data[0] = 127, a.addr_data[3] = 1;
        return a;
    }
};

TEST_F(WdpTest, SocketTableAndPorts)
{
    int socks[32];
    for (int &s : socks)
        s = wdp_socket(user, 3, 0);
    EXPECT_EQ(31, socks[31]);
    EXPECT_EQ(WDP_ERR_SOCKET, wdp_socket(user, 3, 0));
    EXPECT_EQ(WDP_ERR_SOCKET, wdp_socket(-1, 3, 0));
    EXPECT_EQ(0, wdp_close(7));
    EXPECT_EQ(0, wdp_close(7)); // already free
    EXPECT_EQ(WDP_ERR_CLOSE, wdp_close(32));
    EXPECT_EQ(7, wdp_socket(user, 4, 0)); // reused, fields reset
    uint16_t port = 0;
    uint32_t bearer = 0;
    wdp_get_SocketParm(7, &port, &bearer, nullptr);
    EXPECT_EQ(0, port);
    EXPECT_EQ(255u, bearer);

    wap_addr gprs = addr(11), csd = addr(10), bad = addr(4);
    EXPECT_EQ(0, wdp_bind(5, &gprs, nullptr, 0));
    wdp_get_SocketParm(5, &port, nullptr, nullptr);
    EXPECT_EQ(2005, port);
    uint16_t p = 4000;
    EXPECT_EQ(0, wdp_bind(1, &gprs, &p, 0));
    EXPECT_EQ(WDP_ERR_BIND, wdp_bind(2, &gprs, &p, 0)); // same user, port and bearer
    EXPECT_EQ(0, wdp_bind(3, &csd, &p, 0));             // another bearer may share it
    EXPECT_EQ(WDP_ERR_BIND, wdp_bind(4, &bad, nullptr, 0));
    EXPECT_EQ(WDP_ERR_BIND, wdp_bind(1, &gprs, nullptr, 0)); // already bound
    EXPECT_EQ(1, wdp_is_bound(1));
    EXPECT_EQ(0, wdp_is_bound(2));
}

// A closed socket gives its local port back: a stack that opens, binds and closes a socket for
// every session keeps getting a port (before, every port stayed marked taken, and the 33rd bind of
// socket 0 failed, so every later session failed). A port still held by another socket, here one
// of another bearer on the same port, stays taken until that one is closed too.
TEST_F(WdpTest, AClosedSocketsPortIsFreeAgain)
{
    wap_addr gprs = addr(11), csd = addr(10);
    for (int round = 0; round < 100; ++round) {
        int s = wdp_socket(user, 0, 0);
        ASSERT_EQ(0, s) << "round " << round;
        ASSERT_EQ(0, wdp_bind(s, &gprs, nullptr, 0)) << "round " << round;
        uint16_t port = 0;
        wdp_get_SocketParm(s, &port, nullptr, nullptr);
        EXPECT_EQ(2000, port) << "round " << round;
        ASSERT_EQ(0, wdp_close(s));
    }

    int a = wdp_socket(user, 0, 0), b = wdp_socket(user, 0, 0);
    ASSERT_EQ(0, wdp_bind(a, &gprs, nullptr, 0));
    uint16_t shared = 2000;
    ASSERT_EQ(0, wdp_bind(b, &csd, &shared, 0));
    ASSERT_EQ(0, wdp_close(a));
    int c = wdp_socket(user, 0, 0);
    ASSERT_EQ(a, c);
    ASSERT_EQ(0, wdp_bind(c, &gprs, nullptr, 0));
    uint16_t port = 0;
    wdp_get_SocketParm(c, &port, nullptr, nullptr);
    EXPECT_EQ(2001, port); // 2000 is still b's
    ASSERT_EQ(0, wdp_close(b));
    ASSERT_EQ(0, wdp_close(c));
    int d = wdp_socket(user, 0, 0);
    ASSERT_EQ(0, wdp_bind(d, &gprs, nullptr, 0));
    wdp_get_SocketParm(d, &port, nullptr, nullptr);
    EXPECT_EQ(2000, port);
}

TEST_F(WdpTest, SendsWithoutARouteFailAndFreeOnlyStackBuffers)
{
    int s = wdp_socket(user, 0, 0);
    wap_addr a = addr(11);
    wdp_bind(s, &a, nullptr, 0);
    struct Case {
        bool callerOwned;
        bool connected;
        int want;
    } cases[] = {{false, false, WDP_ERR_SEND}, {true, false, WDP_ERR_SEND}, {false, true, WDP_ERR_SEND}};
    for (const Case &c : cases) {
        if (c.connected) {
            ASSERT_EQ(0, wdp_connect(s, &a, 9201));
        }
        uint8_t mine[3] = {1, 2, 3};
        dbuff d;
        dbuff_init(&d);
        if (c.callerOwned) {
            d.buff_start = mine;
            d.flags = DBUFF_CALLER_OWNED;
        } else {
            d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(3, 1));
        }
        d.buff_length = d.data_length = 3;
        EXPECT_EQ(c.want, wdp_send(s, &d)); // no adapter and no bearer manager route
        EXPECT_EQ(c.callerOwned ? mine : nullptr, d.buff_start);
    }
    dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(3, 1));
    d.buff_length = d.data_length = 3;
    EXPECT_EQ(WDP_ERR_SENDTO, wdp_sendto(s, &d, &a, 9201)); // connected sockets only send
    EXPECT_EQ(nullptr, d.buff_start);
    EXPECT_EQ(0, wdp_read_data(0, 99, 100)); // no socket holds that data handle
    EXPECT_EQ(WDP_ERR_CONNECT, wdp_connect(s, &a, 9201)); // already connected
    EXPECT_EQ(WDP_ERR_DEREGISTER, wdp_deregister(16));
    EXPECT_EQ(-1, wdp_register(nullptr, 0, 0));
}
} // namespace
