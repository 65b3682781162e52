// Records, text helpers, message ports and the posting builders.
#include "stackmsg.h"
#include "wap_types.h"
#include "zelq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string.h>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

TEST(StackRecords, AllocatorAndTextHelpers)
{
    void *big = device_Mem_calloc(300, 300); // 90,000 bytes, not truncated to 16 bits
    ASSERT_NE(nullptr, big);
    static_cast<uint8_t *>(big)[89999] = 1; // ASan proves the size
    device_Mem_free(big);
    device_Mem_free(nullptr);
    device_Mem_free(reinterpret_cast<void *>(199999)); // ignored, not a block
    int err = -1;
    void *p = device_Mem_alloc(10, &err);
    EXPECT_EQ(0, err);
    device_Mem_free(p);

    uint16_t u[8];
    device_Str_asciiToUcs2("abc", u);
    EXPECT_EQ(0x61, u[0]);
    EXPECT_EQ(0x63, u[2]);
    EXPECT_EQ(0, u[3]);
    uint16_t wide[] = {0x4E2D, 0x41, 0};
    char a[8];
    device_Str_ucs2ToAscii(wide, a);
    EXPECT_EQ(0x2D, (uint8_t)a[0]);
    EXPECT_STREQ("\x2D" "A", a);
    uint16_t five[] = {'a', 'b', 'c', 'd', 'e', 0};
    device_Str_ucs2ToAscii4(five, a);
    EXPECT_STREQ("abcd", a);
    uint16_t copy[8];
    EXPECT_EQ(copy, device_Str_ucs2Copy(copy, five));
    EXPECT_EQ('e', copy[4]);
    EXPECT_EQ(0, copy[5]);
}

TEST(StackRecords, StringUtilities)
{
    struct {
        const char *a, *b;
        size_t n; // 0: full compare
        int want;
    } cases[] = {
        {"HTTP", "http", 0, 1}, {"http", "https", 0, 0}, {"https", "http", 4, 1}, {"https", "http", 5, 0},
        {"ab", "AB", 10, 1},    {nullptr, "x", 0, 0},    {"a\xC4", "A\xE4", 0, 0},
    };
    for (const auto &c : cases) {
        int got = c.n ? device_Str_niequal(c.a, c.b, c.n) : device_Str_iequal(c.a, c.b);
        EXPECT_EQ(c.want, got) << (c.a ? c.a : "null") << " / " << c.b;
    }
    char buf[21];
    EXPECT_STREQ("0", device_Str_fromUint64(0, buf));
    EXPECT_STREQ("18446744073709551615", device_Str_fromUint64(UINT64_MAX, buf));
}

TEST(StackRecords, ReleaseRuleKeepsCallerOwnedBuffers)
{
    uint8_t mine[4];
    dbuff d;
    dbuff_init(&d);
    d.buff_start = mine;
    d.flags = DBUFF_CALLER_OWNED;
    dbuff_release(&d);
    EXPECT_EQ(mine, d.buff_start);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(4, 1));
    d.flags = 0;
    dbuff_release(&d);
    EXPECT_EQ(nullptr, d.buff_start);
}

class Ports : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, wap_create_port("device_queue", "device_port")); }
    void TearDown() override { wap_delete_port("device_queue", "device_port"); }
};

TEST_F(Ports, ReceiveTimeouts)
{
    uint32_t id;
    void *msg;
    EXPECT_EQ(0, wap_recv_message("device_port", &id, &msg, 0));
    auto t0 = Clock::now();
    EXPECT_EQ(0, wap_recv_message("device_port", &id, &msg, 1));
    auto waited = Clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(15000)) << "a one-second wait that never ends";

    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uint32_t v = 42;
        wap_post_message("device_port", 7, &v, sizeof v);
    });
    ASSERT_EQ(1, wap_recv_message("device_queue", &id, &msg, ZELQ_WAIT_FOREVER)); // queue name works too
    EXPECT_EQ(7u, id);
    EXPECT_EQ(42u, *static_cast<uint32_t *>(msg));
    EXPECT_EQ(4u, wap_message_length(msg));
    wap_free_message(msg);
    poster.join();
}

TEST_F(Ports, UnknownNamesAndDoubleFree)
{
    uint8_t data[8] = {1};
    EXPECT_EQ(-1, wap_post_message("p/AFW_PORT_NAME", 1, data, 8)); // no such port in this program
    EXPECT_EQ(-1, wap_post_message("nobody", 1, data, 8));
    EXPECT_EQ(-1, wap_recv_message("nobody", nullptr, nullptr, 0));
    EXPECT_EQ(-1, wap_create_port("device_queue", "other_port")); // queue name taken

    void *m = wap_alloc_message(5, 4);
    int err = 0;
    zelq_free_message(m, &err);
    EXPECT_EQ(ZELQ_OK, err);
    zelq_free_message(m, &err);
    EXPECT_EQ(ZELQ_UNKNOWN, err);
    int notAMessage[8] = {0};
    zelq_free_message(notAMessage + 4, &err);
    EXPECT_EQ(ZELQ_UNKNOWN, err);
}

TEST(PortsRuntime, AfwPortGetsTrailerAndSecondPortIsRefused)
{
    ASSERT_EQ(1, wap_create_port("afw_queue", "p/AFW_PORT_NAME"));
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(1, wap_post_message("p/AFW_PORT_NAME", 9, data, 8));
    void *msg;
    ASSERT_EQ(1, wap_recv_message("afw_queue", nullptr, &msg, 0));
    ASSERT_EQ(12u, wap_message_length(msg));
    EXPECT_EQ(0xFF, static_cast<uint8_t *>(msg)[11]);
    wap_free_message(msg);
    int err = 0;
    zelq_handle q = zelq_find_name("afw_queue", 0, &err);
    EXPECT_EQ(0u, zelq_create_port(q, &err)); // a queue has one port
    wap_delete_port("afw_queue", "p/AFW_PORT_NAME");
    zelq_find_name("afw_queue", 0, &err);
    EXPECT_EQ(ZELQ_NOTFOUND, err);
    zelq_find_name("late_name", 1, &err);
    EXPECT_EQ(ZELQ_TIMEDOUT, err);
}

TEST_F(Ports, OrderAcrossThreadsAndDeleteWakesWaiter)
{
    for (uint32_t i = 0; i < 50; ++i)
        wap_post_message("device_port", 100 + i, nullptr, 0);
    for (uint32_t i = 0; i < 50; ++i) {
        uint32_t id;
        void *msg;
        ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
        EXPECT_EQ(100 + i, id);
        wap_free_message(msg);
    }
    ASSERT_EQ(1, wap_create_port("doomed_queue", "doomed_port"));
    std::atomic<int> result{-2};
    std::thread waiter([&] {
        int err = 0;
        zelq_handle q = zelq_find_name("doomed_queue", 0, &err);
        result = zelq_receive(q, ZELQ_WAIT_FOREVER, &err) ? 1 : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wap_post_message("doomed_port", 1, nullptr, 0); // consumed by the waiter
    waiter.join();
    EXPECT_EQ(1, result.load());
    std::thread waiter2([&] {
        int err = 0;
        zelq_handle q = zelq_find_name("doomed_queue", 0, &err);
        void *m = zelq_receive(q, ZELQ_WAIT_FOREVER, &err);
        result = m ? 1 : 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wap_delete_port("doomed_queue", "doomed_port");
    waiter2.join();
    EXPECT_EQ(0, result.load());
}

TEST_F(Ports, BuildersCopyWhatTheCallerOwns)
{
    uint8_t data[64] = {0};
    for (int module : {0, 5, 6, 8, 13, 15})
        EXPECT_EQ(0, device_Post_message(FA_STOP_URL, module, data)) << module;
    EXPECT_EQ(0, device_Post_message(FA_STOP_URL, MOD_SM, data)); // not the SM builder's id
    uint32_t mode = 3;
    EXPECT_EQ(0, device_Post_message(SM_ESTABLISH_SESSION, MOD_SM, &mode));
    uint8_t sess[116] = {1};
    EXPECT_EQ(1, device_Post_message(SM_ESTABLISH_SESSION, MOD_SM, sess));

    uint8_t *callerBytes = static_cast<uint8_t *>(malloc(16));
    memcpy(callerBytes, "http://a/b\0....", 16);
    FA_UrlReq req;
    memset(&req, 0, sizeof req);
    req.req_id = 5;
    req.bufs[FA_URL_BUF_URL].buff_start = callerBytes;
    req.bufs[FA_URL_BUF_URL].buff_length = 16;
    req.bufs[FA_URL_BUF_URL].data_length = 11;
    req.bufs[FA_URL_BUF_URL].flags = DBUFF_CALLER_OWNED;
    ASSERT_EQ(1, device_Post_message(FA_GET_URL, MOD_FA, &req));
    free(callerBytes); // the message carries its own copy

    uint32_t id;
    void *msg;
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0)); // the session request
    EXPECT_EQ((uint32_t)SM_ESTABLISH_SESSION, id);
    wap_free_message(msg);
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
    EXPECT_EQ((uint32_t)FA_GET_URL, id);
    auto *got = static_cast<FA_UrlReq *>(msg);
    EXPECT_EQ(5, got->req_id);
    EXPECT_EQ(0, got->bufs[FA_URL_BUF_URL].flags);
    EXPECT_STREQ("http://a/b", reinterpret_cast<char *>(got->bufs[FA_URL_BUF_URL].buff_start));
    dbuff_release(&got->bufs[FA_URL_BUF_URL]);
    wap_free_message(msg);

    ASSERT_EQ(1, device_Post_message(ADAPT_SET_SESSHDRS, MOD_ADAPT, "User-Agent: x"));
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
    EXPECT_EQ(14u, wap_message_length(msg));
    wap_free_message(msg);
}

// A session request for a URL carries its own copy of the whole text, however long, so the caller's
// text may go at once; a gateway request carries its block as posted.
TEST_F(Ports, ASessionRequestCarriesItsWholeUrl)
{
    std::string url = "http://127.0.0.1/" + std::string(600, 'q');
    char *callers = strdup(url.c_str());
    SM_EstablishReq req;
    memset(&req, 0, sizeof req);
    req.type = 1;
    req.user = 1;
    req.req = 42;
    req.url = callers;
    ASSERT_EQ(1, device_Post_message(SM_ESTABLISH_SESSION, MOD_SM, &req));
    memset(callers, 'x', url.size());
    free(callers);
    memset(&req, 0, sizeof req);
    req.type = 2;
    req.gateway[0] = 0xAB;
    req.gateway[SM_GATEWAY_BLOCK - 1] = 0xCD;
    ASSERT_EQ(1, device_Post_message(SM_ESTABLISH_SESSION, MOD_SM, &req));

    uint32_t id;
    void *msg;
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
    auto *got = static_cast<SM_EstablishReq *>(msg);
    EXPECT_EQ(1, got->type);
    EXPECT_EQ(1, got->user);
    EXPECT_EQ(42, got->req);
    EXPECT_EQ(url, std::string(got->url));
    wap_free_message(msg);
    ASSERT_EQ(1, wap_recv_message("device_port", &id, &msg, 0));
    got = static_cast<SM_EstablishReq *>(msg);
    EXPECT_EQ(2, got->type);
    EXPECT_EQ(0xAB, got->gateway[0]);
    EXPECT_EQ(0xCD, got->gateway[SM_GATEWAY_BLOCK - 1]);
    wap_free_message(msg);
}
} // namespace
