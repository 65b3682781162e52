// Timers expire as messages on "device_port"; data paths carry real loopback traffic and the
// socket reader reports readable sockets once per arming.
#include "datapath.h"
#include "napi.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "stacktimer.h"
#include "zelq.h"

#include "sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {
struct Report {
    int fd, type;
};
std::mutex g_repLock;
std::vector<Report> g_reports;
std::vector<int> g_callStatus;

int recDataStatus(int fd, int type, uint16_t)
{
    std::lock_guard<std::mutex> g(g_repLock);
    g_reports.push_back({fd, type});
    return 1;
}
int recCallStatus(uint16_t, int status)
{
    g_callStatus.push_back(status);
    return 1;
}

class DeviceThreadTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        device_StackModules m;
        memset(&m, 0, sizeof m);
        m.bm_recv_dataStatus = recDataStatus;
        m.bm_recv_callStatus = recCallStatus;
        device_Set_stackModules(&m);
        g_reports.clear();
        g_callStatus.clear();
        device_DataPath_reset();
        ASSERT_EQ(1, wap_create_port("device_queue", "device_port"));
        ASSERT_EQ(1, device_Timer_start());
    }
    void TearDown() override
    {
        device_Timer_stop();
        wap_delete_port("device_queue", "device_port");
        device_Set_stackModules(nullptr);
    }
    // Next message on device_port within the seconds given, or 0.
    uint32_t next(int seconds, uint32_t *word = nullptr)
    {
        uint32_t id = 0;
        void *msg = nullptr;
        if (wap_recv_message("device_port", &id, &msg, seconds) != 1)
            return 0;
        if (word && wap_message_length(msg) >= 4)
            *word = *static_cast<uint32_t *>(msg);
        wap_free_message(msg);
        return id;
    }
};

TEST_F(DeviceThreadTest, TimersExpireAsMessagesAndStoppedOnesNever)
{
    device_Time ms300 = {300, 1};
    device_Time s1 = {1, 0};
    int a = -1, b = -1;
    ASSERT_EQ(1, device_Clk_startTimer(&ms300, 7, 8, &a)); // module 8: unknown, only logged
    ASSERT_EQ(1, device_Clk_startTimer(&s1, 9, 8, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(1, device_Clk_stopTimer(b));
    uint32_t slot = 99;
    ASSERT_EQ((uint32_t)ADAPT_TIMER_EXPIRED, next(4, &slot));
    EXPECT_EQ((uint32_t)a, slot);
    device_Timer_expired((int)slot);
    EXPECT_FALSE(device_Timer_slotInUse(a));
    EXPECT_EQ(0u, next(2)); // the stopped one never arrives
    EXPECT_EQ(0, device_Clk_stopTimer(5));
}

std::vector<std::pair<int, uint16_t>> g_faExpiries;
void recFaExpiry(int slot, uint16_t info)
{
    g_faExpiries.push_back({slot, info});
}

// A timer stopped while its expiry is already on its way: the expiry reaches neither the module
// that stopped it nor the module whose timer takes the slot next (which would fire at once).
TEST_F(DeviceThreadTest, AnExpiryOverTakenByItsStopFiresNothing)
{
    device_StackModules m;
    memset(&m, 0, sizeof m);
    m.fa_timeout = recFaExpiry;
    device_Set_stackModules(&m);
    for (bool slotTakenAgain : {false, true}) {
        SCOPED_TRACE(slotTakenAgain ? "slot taken again" : "slot left free");
        g_faExpiries.clear();
        device_Time ms300 = {300, 1}, min1 = {60, 0};
        int a = -1;
        ASSERT_EQ(1, device_Clk_startTimer(&ms300, 1, MOD_FA, &a));
        uint32_t id = 0;
        void *expiry = nullptr;
        ASSERT_EQ(1, wap_recv_message("device_port", &id, &expiry, 10));
        ASSERT_EQ((uint32_t)ADAPT_TIMER_EXPIRED, id);
        EXPECT_EQ(1, device_Clk_stopTimer(a));
        int b = -1;
        if (slotTakenAgain) {
            ASSERT_EQ(1, device_Clk_startTimer(&min1, 2, MOD_FA, &b));
            ASSERT_EQ(a, b); // the first free slot
        }
        device_Timer_expiryMessage(expiry);
        wap_free_message(expiry);
        EXPECT_TRUE(g_faExpiries.empty());
        EXPECT_EQ(slotTakenAgain, (bool)device_Timer_slotInUse(a));
        if (slotTakenAgain)
            device_Clk_stopTimer(b);
    }
    // A timer that runs out undisturbed still reaches its module, once.
    g_faExpiries.clear();
    device_Time ms300 = {300, 1};
    int c = -1;
    ASSERT_EQ(1, device_Clk_startTimer(&ms300, 3, MOD_FA, &c));
    uint32_t id = 0;
    void *expiry = nullptr;
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &expiry, 10));
    device_Timer_expiryMessage(expiry);
    device_Timer_expiryMessage(expiry); // the same expiry again: the slot is free by now
    wap_free_message(expiry);
    ASSERT_EQ(1u, g_faExpiries.size());
    EXPECT_EQ(c, g_faExpiries[0].first);
    EXPECT_EQ(3, g_faExpiries[0].second);
}

TEST_F(DeviceThreadTest, OnlyFiveTimersAtOnce)
{
    device_Time t = {60, 0};
    int started[5];
    for (int &s : started)
        ASSERT_EQ(1, device_Clk_startTimer(&t, 0, 2, &s));
    int sixth = -1;
    EXPECT_EQ(0, device_Clk_startTimer(&t, 0, 2, &sixth));
    for (int s : started)
        device_Clk_stopTimer(s);
}

TEST(StackClock, TimeStampAndLocalTime)
{
    device_Date d;
    memset(&d, 0, sizeof d);
    d.hour = 9, d.minute = 3, d.second = 7, d.day = 5, d.month = 1, d.year = 2005, d.weekday = 0;
    char text[64] = "X:";
    ASSERT_EQ(1, device_Clk_formatTimeStamp(&d, text, 2));
    EXPECT_STREQ("X:Sun, 05 Jan 2005 09:03:07 ", text);
    d.month = 13;
    EXPECT_EQ(0, device_Clk_formatTimeStamp(&d, text, 0));
    device_Time ms = {1000, 1}, s = {1, 0};
    device_Date a, b;
    device_Clk_getLocalTime(&ms, &a);
    device_Clk_getLocalTime(&s, &b);
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    device_Time back;
    ASSERT_EQ(1, device_Clk_makeTime(&b, &back));
    EXPECT_EQ(1, back.value);
}

TEST(StackDataPath, HostOfUrl)
{
    struct {
        const char *url, *host;
    } cases[] = {
        {"http://user:pw@gw.example:9201/x", "gw.example"},
        {"http://gw.example/x@y", "gw.example"},
        {"gw.example:80", "gw.example"},
        {"http://10.0.0.1", "10.0.0.1"},
        {"http://@:80", nullptr},
    };
    for (const auto &c : cases) {
        char host[64];
        int ok = device_hostOfUrl(c.url, host, sizeof host);
        EXPECT_EQ(c.host != nullptr, ok == 1) << c.url;
        if (c.host && ok) {
            EXPECT_STREQ(c.host, host);
        }
    }
}

TEST_F(DeviceThreadTest, DatagramPathOnTheDataLink)
{
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    NAPI_Reset();
    device_ActivateParams p;
    memset(&p, 0, sizeof p);
    int fd = -1;
    EXPECT_EQ(0, device_Activate_dataPath(nullptr, &fd, &p, 1)); // no data link held yet
    int link = NAPI_OpenLink("wap");
    device_Set_dataLinkId(link);
    ASSERT_EQ(1, device_Activate_dataPath(nullptr, &fd, &p, 1));
    EXPECT_TRUE(device_DataPath_activationPending());
    device_DataPath_reportPending();
    EXPECT_TRUE(device_DataPath_isActive(fd));
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(DATA_ESTABLISHED, g_reports[0].type);

    // A gateway on loopback answers; the reader announces it, the read takes the first byte apart.
    int gw = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(gw, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    socklen_t len = sizeof sa;
    getsockname(gw, reinterpret_cast<sockaddr *>(&sa), &len);
    device_SockReader_startThread();

    uint8_t payload[] = "abcde";
    dbuff d;
    dbuff_init(&d);
    d.buff_start = payload;
    d.buff_length = 5;
    d.data_length = 5;
    d.flags = DBUFF_CALLER_OWNED;
    wap_addr dst;
    memset(&dst, 0, sizeof dst);
    dst.addr_len = 4;
    memcpy(dst.addr_data, &sa.sin_addr, 4);
    ASSERT_EQ(1, device_SendTo_dataPath(fd, &d, &dst, ntohs(sa.sin_port)));
    EXPECT_EQ(payload, d.buff_start); // caller-owned buffer stays
    struct sockaddr_in from;
    socklen_t fl = sizeof from;
    char got[8] = {0};
    ASSERT_EQ(5, recvfrom(gw, got, sizeof got, 0, reinterpret_cast<sockaddr *>(&from), &fl));
    ASSERT_EQ(5, sendto(gw, "\x07wxyz", 5, 0, reinterpret_cast<sockaddr *>(&from), fl));

    uint32_t word = 0;
    ASSERT_EQ((uint32_t)ADAPT_DATA_READ, next(3, &word));
    EXPECT_EQ((uint32_t)fd, word);
    dbuff in;
    wap_addr src;
    memset(&src, 0, sizeof src);
    src.bearer = 3;
    uint8_t first = 0;
    uint16_t port = 0;
    ASSERT_EQ(1, device_RecvFrom_dataPath(fd, &in, &first, DEVICE_READ_CHUNK, &src, &port));
    EXPECT_EQ(7, first);
    EXPECT_EQ(4, in.data_length);
    EXPECT_EQ(0, memcmp(in.buff_start + in.data_offset, "wxyz", 4));
    EXPECT_EQ(ntohs(sa.sin_port), port);
    EXPECT_EQ(4, src.addr_len);
    dbuff_release(&in);

    // The reader's word gone stale (its datagram taken already): the read comes back at once with
    // nothing instead of holding the stack's thread until something comes, and the path still reads
    // the next datagram.
    auto stale = std::async(std::launch::async, [&] {
        dbuff none;
        return device_RecvFrom_dataPath(fd, &none, &first, DEVICE_READ_CHUNK, &src, &port);
    });
    if (stale.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        sendto(gw, "\x07w", 2, 0, reinterpret_cast<sockaddr *>(&from), fl); // lets the read end
        stale.wait();
        FAIL() << "a read with nothing to read waited for a datagram";
    }
    EXPECT_EQ(0, stale.get());
    dbuff_init(&in);
    ASSERT_EQ(5, sendto(gw, "\x07next", 5, 0, reinterpret_cast<sockaddr *>(&from), fl));
    while (next(3, &word) == (uint32_t)ADAPT_DATA_READ &&
           device_RecvFrom_dataPath(fd, &in, &first, DEVICE_READ_CHUNK, &src, &port) == 0) {
        // a readiness the stale read's re-arm brought before the datagram came reads nothing
    }
    ASSERT_NE(nullptr, in.buff_start) << "the next datagram was not read";
    EXPECT_EQ(0, memcmp(in.buff_start + in.data_offset, "next", 4));
    dbuff_release(&in);

    // Closing a watched socket behind the reader's back is reported once as invalid, as soon as the
    // reader next rebuilds its set (any change of the watched sockets makes it do so).
    int other = socket(AF_INET, SOCK_DGRAM, 0); // made first, so it cannot take over fd's number
    close(fd);
    device_SockReader_watch(other, device_SockReader_onReadable);
    uint32_t id;
    while ((id = next(3, &word)) == ADAPT_DATA_READ) {
        // a readiness seen in the very moment of the close may come first
    }
    ASSERT_EQ((uint32_t)ADAPT_SOCKET_INVALID, id);
    EXPECT_EQ((uint32_t)fd, word);
    EXPECT_EQ(0u, next(1));
    device_SockReader_unwatch(other);
    close(other);
    close(gw);
    NAPI_Reset();
}

TEST_F(DeviceThreadTest, StreamPathReportsPeerCloseOnce)
{
    int lst = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(lst, reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    listen(lst, 1);
    socklen_t len = sizeof sa;
    getsockname(lst, reinterpret_cast<sockaddr *>(&sa), &len);

    device_ActivateParams p;
    memset(&p, 0, sizeof p);
    p.gateway.addr_len = 4;
    memcpy(p.gateway.addr_data, &sa.sin_addr, 4);
    p.port = ntohs(sa.sin_port);
    int fd = -1;
    ASSERT_EQ(1, device_Activate_dataPath(nullptr, &fd, &p, 0));
    device_DataPath_reportPending();
    int peer = accept(lst, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    uint8_t *heap = static_cast<uint8_t *>(device_Mem_calloc(8, 1));
    memcpy(heap, "GET", 3);
    dbuff d;
    dbuff_init(&d);
    d.buff_start = heap;
    d.buff_length = 8;
    d.data_length = 3;
    uint32_t sent = 0;
    ASSERT_EQ(1, device_Send_dataPath(fd, &d, &sent));
    EXPECT_EQ(3u, sent);
    EXPECT_EQ(nullptr, d.buff_start); // a stack-owned buffer is consumed
    char got[4] = {0};
    EXPECT_EQ(3, recv(peer, got, 3, 0));

    close(peer);
    dbuff in;
    ASSERT_EQ(1, device_Recv_dataPath(fd, &in, 100));
    EXPECT_EQ(0, in.data_length);
    dbuff_release(&in);
    ASSERT_EQ(2u, g_reports.size());
    EXPECT_EQ(DATA_PEER_CLOSED, g_reports[1].type);
    EXPECT_FALSE(device_DataPath_isActive(fd));
    ASSERT_EQ(1, device_Recv_dataPath(fd, &in, 100));
    dbuff_release(&in);
    EXPECT_EQ(2u, g_reports.size()); // reported once
    device_DeActivate_dataPath(fd);
    close(lst);

    // A strict dotted quad only: "127.1" is not taken for an address.
    p.url = "http://127.1:80/";
    p.url_length = (uint16_t)strlen(p.url);
    EXPECT_EQ(0, device_Activate_dataPath(nullptr, &fd, &p, 0));
}

TEST_F(DeviceThreadTest, IdleWatchdogClearsACallAfterTwoQuietPeriods)
{
    uint16_t call = 0;
    ASSERT_EQ(1, device_Make_call(nullptr, &call));
    device_DataPath_reportPending();
    ASSERT_EQ(1u, g_callStatus.size());
    EXPECT_EQ(1, g_callStatus[0]);
    adapt_session_timeout(0, call); // first quiet period
    EXPECT_EQ(1, device_DataPath_sessionTimeoutCounter());
    adapt_session_timeout(0, call); // second: the call is cleared
    ASSERT_EQ(2u, g_callStatus.size());
    EXPECT_EQ(0, g_callStatus[1]);
    // A new call starts counting afresh instead of dying after one quiet period.
    ASSERT_EQ(1, device_Make_call(nullptr, &call));
    EXPECT_EQ(0, device_DataPath_sessionTimeoutCounter());
    adapt_session_timeout(0, call);
    EXPECT_EQ(2u, g_callStatus.size()); // not cleared after one quiet period
    device_Cancel_call(call);
}

// A call made again while the last one's watchdog runs (the call's end reported without a cancel,
// as a new data link id does) keeps one watchdog: none is left restarting itself in a timer slot
// that the transactions' timers need, and a cancel leaves none running.
TEST_F(DeviceThreadTest, ACallMadeAgainKeepsOneWatchdog)
{
    auto timersInUse = [] {
        int n = 0;
        for (int s = 0; s < DEVICE_TIMER_SLOTS; ++s)
            n += device_Timer_slotInUse(s);
        return n;
    };
    uint16_t call = 0;
    ASSERT_EQ(1, device_Make_call(nullptr, &call));
    ASSERT_EQ(1, timersInUse());
    for (int again = 0; again < DEVICE_TIMER_SLOTS; ++again) {
        ASSERT_EQ(1, device_Make_call(nullptr, &call));
        EXPECT_EQ(1, timersInUse()) << again;
    }
    device_Cancel_call(call);
    EXPECT_EQ(0, timersInUse());
}
} // namespace
