// The session manager's tables: ports, configuration checks, the two-entry request queue, the
// session rows' limits, the gateway cache and the users' option slots.
#include "sm_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {
wap_addr ipv4(uint8_t last)
{
    wap_addr a;
    memset(&a, 0, sizeof a);
    a.bearer = 11;
    a.addr_len = 4;
    a.addr_data[0] = 10;
    a.addr_data[3] = last;
    return a;
}

int promptCb(int16_t, int32_t, const void *) { return 1; }
void progressCb(int16_t, int32_t, const void *) {}

// Tables with the defaults, kind slots set as when a call comes up (2, 4, 3, 1, 6, 5) and two users.
struct Tables {
    std::unique_ptr<sm_tables> t{new sm_tables};
    Tables()
    {
        SmTab_init(t.get(), nullptr);
        SmTab_setKindSlots(t.get());
        SmTab_setBearerRows(t.get());
        for (int u = 0; u < SM_USERS; ++u)
            t->users[u].type = SM_USER_FA;
    }
    ~Tables() { SmTab_clear(t.get()); }
};
} // namespace

TEST(SmTables, GatewayPortsGiveTheConnectionKindAndItsLocalPort)
{
    sm_config c;
    SmTab_defaults(&c);
    const struct {
        uint16_t port;
        int32_t stack;
        uint16_t local;
    } cases[] = {{9200, CDB_STACK_CL, 2003}, {9202, CDB_STACK_CL_WTLS, 2002}, {9201, CDB_STACK_CO, 2000},
                 {9203, CDB_STACK_CO_WTLS, 2001}, {1080, CDB_STACK_HTTP, 2004}, {80, CDB_STACK_HTTP, 2004},
                 {443, CDB_STACK_HTTPS, 2005}, {8080, CDB_STACK_CO, 2000}};
    for (const auto &k : cases) {
        EXPECT_EQ(SmTab_stackTypeOfPort(&c, k.port), k.stack) << k.port;
        EXPECT_EQ(SmTab_localPort(k.stack), k.local) << k.port;
    }
    c.default_stack_type = CDB_STACK_CL;
    EXPECT_EQ(SmTab_stackTypeOfPort(&c, 8080), CDB_STACK_CL);
    EXPECT_EQ(SmTab_localPort(9), 2000);
    EXPECT_EQ(SmTab_partnerBearer(&c, 11), 10);
    EXPECT_EQ(SmTab_partnerBearer(&c, 10), SM_NO_BEARER);
}

TEST(SmTables, ConfigurationSetterTakesOnlyValuesWithinTheirLimits)
{
    EXPECT_EQ(wapSM_get_configParams(nullptr), 0);
    EXPECT_EQ(wapSM_set_configParams(nullptr), 0);
    sm_config keep;
    wapSM_get_configParams(&keep);

    sm_config c;
    SmTab_defaults(&c);
    c.method_mor = 11;  // too many: the stored 10 stays
    c.push_mor = 4;
    c.flag1 = 2;        // not a flag: stays 1
    c.primary_bearer = 10;
    c.user_count = 9;   // not the setter's: the stored count comes back
    c.session_factor = 0;
    memset(c.session_headers, 'a', SM_HEADER_MAX); // 1550 characters: too long
    c.session_headers[SM_HEADER_MAX] = '\0';
    ASSERT_EQ(wapSM_set_configParams(&c), 1);
    EXPECT_EQ(c.user_count, 2);
    EXPECT_EQ(c.session_factor, 3);
    sm_config got;
    ASSERT_EQ(wapSM_get_configParams(&got), 1);
    EXPECT_EQ(got.method_mor, 10);
    EXPECT_EQ(got.push_mor, 4);
    EXPECT_EQ(got.flag1, 1);
    EXPECT_EQ(got.primary_bearer, 10);
    EXPECT_STREQ(got.session_headers, "");

    std::string shorter(SM_HEADER_MAX - 1, 'b');
    memcpy(c.session_headers, shorter.c_str(), shorter.size() + 1);
    wapSM_set_configParams(&c);
    wapSM_get_configParams(&got);
    EXPECT_EQ(std::string(got.session_headers), shorter);
    wapSM_set_configParams(&keep);
}

TEST(SmTables, TheQueueHoldsTwoRequestsAndServesTheHeadFirst)
{
    Tables tb;
    sm_tables *t = tb.t.get();
    EXPECT_EQ(SmQueue_head(t), nullptr);
    ASSERT_EQ(SmQueue_append(t, 0, 7, "http://a/"), 1);
    ASSERT_EQ(SmQueue_append(t, 1, 8, "http://b/"), 1);
    EXPECT_EQ(SmQueue_append(t, 0, 9, "http://c/"), 0); // a third is refused
    ASSERT_NE(SmQueue_head(t), nullptr);
    EXPECT_EQ(SmQueue_head(t)->req, 7);
    EXPECT_STREQ(SmQueue_head(t)->url, "http://a/");

    // Removing a request that is not at the head leaves the head served.
    EXPECT_EQ(SmQueue_remove(t, 1, 8), 1);
    EXPECT_EQ(SmQueue_head(t)->req, 7);
    EXPECT_EQ(SmQueue_remove(t, 1, 8), 0);
    // Removing the head makes its successor the head; the freed entry takes the next request.
    ASSERT_EQ(SmQueue_append(t, 1, 10, "http://d/"), 1);
    EXPECT_EQ(SmQueue_remove(t, 0, 7), 1);
    EXPECT_EQ(SmQueue_head(t)->req, 10);
    ASSERT_EQ(SmQueue_append(t, 0, 11, "http://e/"), 1);
    EXPECT_EQ(SmQueue_removeUser(t, 1), 1);
    EXPECT_EQ(SmQueue_head(t)->req, 11);
    EXPECT_EQ(SmQueue_removeUser(t, 0), 1);
    EXPECT_EQ(SmQueue_head(t), nullptr);
}

TEST(SmTables, SessionRowsAndTheConnectionOrientedLimitPerUser)
{
    Tables tb;
    sm_tables *t = tb.t.get();
    EXPECT_EQ(SmTab_sessionRows(t), 5);
    const int kCo = SmTab_findKindSlot(t, CDB_STACK_CO), kCl = SmTab_findKindSlot(t, CDB_STACK_CL),
              kHttp = SmTab_findKindSlot(t, CDB_STACK_HTTP);
    EXPECT_EQ(SmTab_findKindSlot(t, 42), 0xFFFF);
    EXPECT_EQ(SmTab_findKindSlot(t, CDB_STACK_CO_WTLS), 3);
    EXPECT_EQ(SmTab_findBearer(t, 10), 1);
    EXPECT_EQ(SmTab_findBearer(t, 243), 2);
    EXPECT_EQ(SmTab_findBearer(t, 7), -1);

    wap_addr gw = ipv4(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_GE(SmSession_take(t, 0, 0, (int16_t)kCo, &gw, 9201, "http://x/y"), 0) << i;
    EXPECT_EQ(SmSession_countConnOriented(t, 0), 3);
    // A fourth connection-oriented session and a connectionless one are refused; HTTP is not counted.
    EXPECT_EQ(SmSession_take(t, 0, 0, (int16_t)kCo, &gw, 9201, "http://x/"), -1);
    EXPECT_EQ(SmSession_take(t, 0, 0, (int16_t)kCl, &gw, 9200, "http://x/"), -1);
    int http = SmSession_take(t, 0, 0, (int16_t)kHttp, &gw, 80, "http://x/");
    EXPECT_EQ(http, 3);
    // The other user may still have one; then the table (five rows) is full.
    EXPECT_EQ(SmSession_take(t, 1, 1, (int16_t)kCo, &gw, 9201, "http://x/"), 4);
    EXPECT_EQ(SmSession_take(t, 1, 1, (int16_t)kCo, &gw, 9201, "http://x/"), -1);

    int16_t on[SM_SESSIONS];
    EXPECT_EQ(SmSession_listOnBearer(t, 0, on), 4);
    EXPECT_EQ(on[3], 3);
    EXPECT_STREQ(t->sessions[0].url_prefix, "http://x");
    // Releasing keeps the kind slot and gateway row, frees the row for the next session.
    SmSession_release(t, 1);
    EXPECT_EQ(t->sessions[1].kind_slot, kCo);
    EXPECT_EQ(t->sessions[1].gw_row, 0);
    EXPECT_EQ(t->sessions[1].url_prefix, nullptr);
    EXPECT_EQ(SmSession_findFree(t), 1);
    EXPECT_EQ(SmSession_countConnOriented(t, 0), 2);

    // One user configured: (3 + 2) x 0 rows, so no session at all.
    t->config.user_count = 1;
    EXPECT_EQ(SmSession_findFree(t), -1);
}

TEST(SmTables, TheGatewayCacheKeepsWhatAGatewayTookAndReplacesAnUnusedRow)
{
    Tables tb;
    sm_tables *t = tb.t.get();
    const int kCo = SmTab_findKindSlot(t, CDB_STACK_CO);
    for (uint8_t g = 1; g <= 5; ++g) {
        wap_addr a = ipv4(g);
        EXPECT_EQ(SmGateway_insert(t, &a, 9201), g - 1);
    }
    // The same address keeps its row and what it learnt.
    wap_addr second = ipv4(2);
    t->gateways[1].step = 2;
    t->gateways[1].sar = 2;
    EXPECT_EQ(SmGateway_insert(t, &second, 9201), 1);
    EXPECT_EQ(t->gateways[1].step, 2);
    // Another bearer, or another port on the same host, is another gateway.
    wap_addr csd = ipv4(2);
    csd.bearer = 10;
    // Sessions on the first two rows: a sixth address replaces the third, with step 4.
    wap_addr first = ipv4(1);
    ASSERT_EQ(SmSession_take(t, 0, 0, (int16_t)kCo, &first, 9201, "u"), 0);
    ASSERT_EQ(SmSession_take(t, 0, 0, (int16_t)kCo, &second, 9201, "u"), 1);
    t->gateways[2].step = 1;
    t->gateways[2].sar = 2;
    EXPECT_EQ(SmGateway_insert(t, &csd, 9201), 2);
    EXPECT_EQ(t->gateways[2].step, 4);
    EXPECT_EQ(t->gateways[2].sar, 1); // the old gateway's refusal of segmentation goes with it
    EXPECT_EQ(t->gateways[2].addr.bearer, 10u);
    // The same host on another port: the first unused row again (the one just taken).
    EXPECT_EQ(SmGateway_insert(t, &second, 9202), 2);
    EXPECT_EQ(t->gateways[2].port, 9202);
    EXPECT_EQ(SmGateway_insert(t, &second, 9201), 1);
    // Every row referred to by a session in use: none can be taken.
    for (int16_t i = 2; i < SM_SESSIONS; ++i) {
        t->sessions[i].flags = SM_SESS_IN_USE;
        t->sessions[i].gw_row = i;
    }
    wap_addr seventh = ipv4(7);
    EXPECT_EQ(SmGateway_insert(t, &seventh, 9201), -1);
}

TEST(SmTables, OptionSlotsNeedTheirCallbacksAndAThirdKindStoresNothing)
{
    Tables tb;
    sm_tables *t = tb.t.get();
    EXPECT_EQ(SmUser_setOption(t, 0, SM_OPT_PROMPT, 0, 0), 0); // no prompt callback
    t->users[0].prompt = promptCb;
    EXPECT_EQ(SmUser_setOption(t, 0, SM_OPT_PROGRESS, 0, 0), 0); // no progress callback
    uint8_t bytes[4] = {0, 1, 1, 0};
    int32_t v1;
    memcpy(&v1, bytes, 4);
    ASSERT_EQ(SmUser_setOption(t, 0, SM_OPT_PROMPT, v1, 2), 1);
    EXPECT_EQ(SmUser_promptByte(t, 0, 1), 1);
    EXPECT_EQ(SmUser_promptByte(t, 0, 3), 0);
    EXPECT_EQ(SmUser_promptByte(t, 1, 1), 0); // the other user has none
    t->users[0].progress = progressCb;
    ASSERT_EQ(SmUser_setOption(t, 0, SM_OPT_PROGRESS, 0, 0), 1);
    EXPECT_EQ(SmUser_findOption(t, 0, SM_OPT_PROGRESS), 1);
    EXPECT_EQ(SmUser_setOption(t, 0, 7, 1, 1), 1); // both slots taken: success, nothing stored
    EXPECT_EQ(SmUser_findOption(t, 0, 7), -1);
    EXPECT_EQ(SmUser_findOption(t, 2, SM_OPT_PROMPT), -1);
    t->users[1].type = SM_USER_FREE;
    EXPECT_EQ(SmUser_findOption(t, 1, SM_OPTION_FREE), -1);
}

TEST(SmTables, UrlPrefixEndsBeforeThePathAndIsBounded)
{
    const struct {
        std::string url, prefix;
    } cases[] = {{"http://host:8080/a/b", "http://host:8080"},
                 {"http://host", "http://host"},
                 {"host/a", "host/a"},
                 {"", ""},
                 {"http://" + std::string(300, 'h') + "/x", "http://" + std::string(248, 'h')}};
    for (const auto &k : cases) {
        char *p = SmTab_urlPrefix(k.url.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p), k.prefix) << k.url;
        free(p);
    }
}
