// The fetch agent in this process, with the real stack under it and a real Kannel: the session's
// call goes to the network access point the connection database names from the phone's access
// settings. The packet-data point is asked for first; with none set, the dial-up point on the
// partner bearer serves; with neither, or when the lookup fails on both bearers, the request ends
// with a bearer error instead of a call.
#include "fastack.h"
#include "kannelgateway.h"

#include "accesssettings.h"
#include "datapath.h"
#include "sm_api.h"
#include "stackmsg.h"
#include "sandbox.h"
#include "sm_tables.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Kannel serving one page, with the phone's link script and (when given) its access settings in the
// test's sandbox; the stack stops after each test.
class KannelPage : public SandboxedTest {
protected:
    // False when Kannel cannot run here (the test is then skipped).
    bool serve(const char *title, uint32_t seed, const QByteArray &links, const char *settings)
    {
        if (!kannel.start())
            return false;
        page = std::string(title) + KannelGateway::makeBytes(2500, seed);
        kannel.put("page.txt", page);
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n" + links);
        if (settings)
            sandbox.writeFile("/usr/setup/nerel_access.ini", settings);
        return true;
    }
    void TearDown() override { FaStack_stop(); }
    KannelGateway kannel;
    std::string page;
};

struct NapCase {
    const char *name;
    const char *settings; // nullptr: the settings the phone ships with
    int16_t webSession;   // 0: the user's own, which has a gateway; else one without
    bool served;
};

class NetworkAccessPoint : public KannelPage, public ::testing::WithParamInterface<NapCase> {
protected:
    void SetUp() override
    {
        if (!serve("Access point page\n", 5, "", GetParam().settings))
            GTEST_SKIP() << kannel.skip();
    }
};

TEST_P(NetworkAccessPoint, TheCallGoesWhereTheSettingsSay)
{
    const NapCase &c = GetParam();
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    int16_t user = g_fa.userId;
    if (c.webSession) {
        user = FaStack_addUser("other", c.webSession);
        ASSERT_GE(user, 0);
    }
    ASSERT_TRUE(FaStack_getAs(user, 7, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_waitEnded(user, 7));
    FaOutcome o = FaStack_outcome(user, 7);
    if (c.served) {
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
        EXPECT_EQ(200, o.status);
        EXPECT_TRUE(o.body == page) << o.body.size();
    } else {
        // No access point: a bearer error, not the gateway error a call without one would end in.
        EXPECT_EQ(FA_REPLY_BEARER_ERR, o.replyType) << o.detail;
        EXPECT_EQ(255u, o.detail);
    }
}

const NapCase kCases[] = {
    {"Shipped", nullptr, 0, true},
    {"PacketPoint", "[packet]\napn=wap.example\n", 0, true},
    {"DialUpWhenNoPacketPoint", "[packet]\napn=\n[dialup1]\nnumber=5550100\n", 0, true},
    {"SecondDialUpEntry", "[dialup2]\nnumber=5550101\n", 0, true},
    {"NoAccessPoint", "[packet]\napn=\n", 0, false},
    {"WebSessionWithoutSettings", nullptr, 9, false},
};
INSTANTIATE_TEST_SUITE_P(Settings, NetworkAccessPoint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NapCase> &i) { return std::string(i.param.name); });
// A call the network does not connect gives way to the access point the connection database lists
// after it; when none is left the request ends as a bearer error with no bearer type. A packet-data
// point whose call fails has no next point of its kind, so the partner bearer's dial-up point
// serves. The call is made before the gateway is asked for: a request that needs a second call
// hears the bearer selected twice before it is connected and the gateway connected to.
struct CallCase {
    const char *name;
    const char *settings;
    const char *refused; // access points whose calls never come up
    bool served;
    int selections; // how often the user is told a bearer was selected
};

class FailedCall : public KannelPage, public ::testing::WithParamInterface<CallCase> {
protected:
    void SetUp() override
    {
        if (!serve("Next access point page\n", 3, QByteArray("[calls]\nrefused=") + GetParam().refused + "\n",
                   GetParam().settings))
            GTEST_SKIP() << kannel.skip();
    }
};

TEST_P(FailedCall, TheNextAccessPointIsCalled)
{
    const CallCase &c = GetParam();
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    ASSERT_TRUE(wapFA_set_userOptions(g_fa.userId, FA_OPTION_STATUS, 1));
    ASSERT_TRUE(FaStack_get(4, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 4));
    FaOutcome o = FaStack_outcome(g_fa.userId, 4);
    std::vector<int> told;
    for (int s : o.statuses)
        if (s <= FA_STATUS_CONNECTING)
            told.push_back(s);
    std::vector<int> expected(c.selections, FA_STATUS_BEARER_SELECTED);
    if (c.served) {
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
        EXPECT_TRUE(o.body == page) << o.body.size();
        expected.push_back(FA_STATUS_BEARER_CONNECTED);
        expected.push_back(FA_STATUS_CONNECTING);
    } else {
        EXPECT_EQ(FA_REPLY_BEARER_ERR, o.replyType) << o.detail;
        EXPECT_EQ(255u, o.detail);
    }
    EXPECT_EQ(expected, told);
}

const char kTwoDialUps[] = "[packet]\napn=\n[dialup1]\nnumber=5550100\n[dialup2]\nnumber=5550101\n";
const CallCase kCalls[] = {
    {"FirstDialUpRefused", kTwoDialUps, "5550100", true, 2},
    {"SecondDialUpRefusedOnly", kTwoDialUps, "5550101", true, 1},
    {"BothDialUpsRefused", kTwoDialUps, "5550100,5550101", false, 2},
    {"PacketPointRefused", "[packet]\napn=wap.example\n[dialup1]\nnumber=5550100\n", "wap.example", true, 2},
};
INSTANTIATE_TEST_SUITE_P(Network, FailedCall, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<CallCase> &i) { return std::string(i.param.name); });

// A phone whose primary bearer type the connection database holds no access point for: the lookup
// fails, and the call goes to the partner bearer's access point. A user that takes bearer prompts
// is asked first ({type given up, stage 1, type offered}): its callback returning 0 refuses at
// once, else its answer decides: 0 calls, 1 (end a call on another bearer first; none is up) calls,
// 2 asks for the offered bearer's partner (it has none) and 3 give up as a bearer error.
struct FallbackCase {
    const char *name;
    int promptValue1; // byte 1 equal to 1: the user takes bearer prompts
    int take;         // what the prompt callback returns
    int answer;       // the answer then given through wapFA_resp_methPrompt
    int prompts;
    int replyType;
};

class BearerFallback : public KannelPage, public ::testing::WithParamInterface<FallbackCase> {
protected:
    void SetUp() override
    {
        if (!serve("Fallback bearer page\n", 9, "", nullptr))
            GTEST_SKIP() << kannel.skip();
        ASSERT_TRUE(wapSM_get_configParams(&saved));
        sm_config c = saved;
        c.primary_bearer = 5; // of neither the dial-up nor the packet-data class
        c.partner_bearer = 11;
        ASSERT_TRUE(wapSM_set_configParams(&c));
        changed = true;
    }
    void TearDown() override
    {
        FaStack_stop();
        if (changed)
            wapSM_set_configParams(&saved);
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.takePrompts = 1;
        g_fa.prompts = 0;
    }
    sm_config saved;
    bool changed = false;
};

TEST_P(BearerFallback, ThePartnerBearerServesUnlessTheUserRefuses)
{
    const FallbackCase &c = GetParam();
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.takePrompts = c.take;
        g_fa.prompts = 0;
    }
    ASSERT_EQ("", FaStack_start(20, c.promptValue1, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    ASSERT_TRUE(FaStack_get(3, kannel.url("/page.txt")));
    if (c.prompts && c.take) {
        ASSERT_TRUE(FaStack_prompted(1));
        const uint32_t answer[2] = {(uint32_t)c.answer, 0};
        ASSERT_TRUE(wapFA_resp_methPrompt(g_fa.userId, 3, FA_PROMPT_BEARER, answer));
    }
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 3));
    FaOutcome o = FaStack_outcome(g_fa.userId, 3);
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(c.prompts, g_fa.prompts);
    if (c.prompts) {
        EXPECT_EQ(FA_PROMPT_BEARER, g_fa.promptType);
        EXPECT_EQ(3, g_fa.promptReq);
        EXPECT_EQ(5, g_fa.bearerPrompt[0]);
        EXPECT_EQ(1, g_fa.bearerPrompt[1]);
        EXPECT_EQ(11, g_fa.bearerPrompt[2]);
    }
    EXPECT_EQ(c.replyType, o.replyType) << o.detail;
    if (c.replyType == FA_REPLY_OK)
        EXPECT_TRUE(o.body == page) << o.body.size();
    else if (c.replyType == FA_REPLY_INT_ERR)
        EXPECT_EQ(2u, o.detail);
    else
        EXPECT_EQ(255u, o.detail);
}

const FallbackCase kFallbacks[] = {
    {"NoBearerPrompts", 0, 1, 0, 0, FA_REPLY_OK},
    {"AnswerCall", 0x100, 1, 0, 1, FA_REPLY_OK},
    {"AnswerEndOtherCall", 0x100, 1, 1, 1, FA_REPLY_OK},
    {"AnswerPartnerWithoutOne", 0x100, 1, 2, 1, FA_REPLY_BEARER_ERR},
    {"AnswerGiveUp", 0x100, 1, 3, 1, FA_REPLY_BEARER_ERR},
    {"RefusedByTheCallback", 0x100, 0, 0, 1, FA_REPLY_INT_ERR},
};
INSTANTIATE_TEST_SUITE_P(Users, BearerFallback, ::testing::ValuesIn(kFallbacks),
                         [](const ::testing::TestParamInfo<FallbackCase> &i) { return std::string(i.param.name); });

// A request stopped while its user is still asked about the bearer ends the set-up: a late answer
// to that prompt changes nothing, and the next request is set up (and asked about) afresh.
class BearerPromptStopped : public BearerFallback {};
TEST_F(BearerPromptStopped, TheNextRequestIsSetUpAfresh)
{
    ASSERT_EQ("", FaStack_start(20, 0x100, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    ASSERT_TRUE(FaStack_get(3, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_prompted(1));
    ASSERT_TRUE(wapFA_stop_URL(g_fa.userId, 3));
    const uint32_t answer[2] = {0, 0};
    ASSERT_TRUE(wapFA_resp_methPrompt(g_fa.userId, 3, FA_PROMPT_BEARER, answer));
    ASSERT_TRUE(FaStack_get(4, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_prompted(2));
    ASSERT_TRUE(wapFA_resp_methPrompt(g_fa.userId, 4, FA_PROMPT_BEARER, answer));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 4));
    FaOutcome o = FaStack_outcome(g_fa.userId, 4);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_TRUE(o.body == page) << o.body.size();
    std::lock_guard<std::mutex> hold(g_fa.lock);
    EXPECT_EQ(2, g_fa.prompts);
    EXPECT_EQ(4, g_fa.promptReq);
}
// A call that comes up late, for a set-up halted while the call was being made, is up on the
// packet bearer while the next request is offered a fallback to the packet bearer (the phone's
// first bearer has no access point). Answered 1 (end the call up on the other bearer first), the
// call up is released without being final: the bearer manager keeps it until the network reports
// it released, and that report makes the new call, on which the page is served.
class LateCall : public BearerFallback {};
TEST_F(LateCall, TheCallUpIsReleasedBeforeTheFallbackCallIsMade)
{
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n[calls]\nheld=internet\n");
    ASSERT_EQ("", FaStack_start(20, 0x100, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    EXPECT_EQ(1, wapSM_get_callClearFlag()); // a clear is final unless the user gave a call up
    const uint32_t call[2] = {0, 0}, endOtherFirst[2] = {1, 0};
    ASSERT_TRUE(FaStack_get(3, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_prompted(1));
    ASSERT_TRUE(wapFA_resp_methPrompt(g_fa.userId, 3, FA_PROMPT_BEARER, call));
    ASSERT_TRUE(waitUntil([] { return device_DataPath_callPending() != 0; }));
    ASSERT_TRUE(wapFA_halt(g_fa.userId));

    ASSERT_TRUE(FaStack_get(4, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_prompted(2));
    // The network answers the held call: it comes up (the dispatcher is woken to see it).
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    uint8_t unused[4] = {0};
    ASSERT_TRUE(device_Post_message(SM_PROCESS_REQUEST, MOD_SM, unused));
    ASSERT_TRUE(waitUntil([] { return device_DataPath_callPending() == 0; }));

    ASSERT_TRUE(wapFA_resp_methPrompt(g_fa.userId, 4, FA_PROMPT_BEARER, endOtherFirst));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 4));
    FaOutcome o = FaStack_outcome(g_fa.userId, 4);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_TRUE(o.body == page) << o.body.size();
    EXPECT_EQ(-1, FaStack_outcome(g_fa.userId, 3).replyType); // halted: never answered
}

// A request stopped while its session is being set up gets no answer, and the request after it,
// for another page, gets its own page (a set-up under way goes on for it; what the stopped request
// was told stays with that request): stopped at once, once the bearer is selected, once the call
// is up, and once the gateway is being connected to. A third request is served on the session.
struct StopCase {
    const char *name;
    int stopAfterStatus; // -1: at once
};

class StopDuringSetUp : public KannelPage, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        if (!serve("First page\n", 11, "", nullptr))
            GTEST_SKIP() << kannel.skip();
        second = "Second page\n" + KannelGateway::makeBytes(1800, 12);
        kannel.put("second.txt", second);
    }
    std::string second;
};

TEST_P(StopDuringSetUp, TheNextRequestGetsItsOwnPage)
{
    const StopCase &c = GetParam();
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    ASSERT_TRUE(wapFA_set_userOptions(g_fa.userId, FA_OPTION_STATUS, 1));
    ASSERT_TRUE(FaStack_get(3, kannel.url("/page.txt")));
    if (c.stopAfterStatus >= 0) {
        ASSERT_TRUE(waitUntil([&] {
            std::vector<int> s = FaStack_outcome(g_fa.userId, 3).statuses;
            return std::find(s.begin(), s.end(), c.stopAfterStatus) != s.end();
        }));
    }
    ASSERT_TRUE(wapFA_stop_URL(g_fa.userId, 3));
    ASSERT_TRUE(FaStack_get(4, kannel.url("/second.txt")));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 4));
    FaOutcome o = FaStack_outcome(g_fa.userId, 4);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_EQ(200, o.status);
    EXPECT_TRUE(o.body == second) << o.body.substr(0, 20);
    // A third request on the same session: the stopped one still hears nothing.
    ASSERT_TRUE(FaStack_get(5, kannel.url("/page.txt")));
    ASSERT_TRUE(FaStack_waitEnded(g_fa.userId, 5));
    EXPECT_TRUE(FaStack_outcome(g_fa.userId, 5).body == page);
    FaOutcome stopped = FaStack_outcome(g_fa.userId, 3);
    EXPECT_FALSE(stopped.ended);
    EXPECT_EQ(-1, stopped.replyType);
    EXPECT_TRUE(stopped.body.empty());
}

const StopCase kStops[] = {
    {"AtOnce", -1},
    {"BearerSelected", FA_STATUS_BEARER_SELECTED},
    {"BearerConnected", FA_STATUS_BEARER_CONNECTED},
    {"Connecting", FA_STATUS_CONNECTING},
};
INSTANTIATE_TEST_SUITE_P(Points, StopDuringSetUp, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase> &i) { return std::string(i.param.name); });
} // namespace
