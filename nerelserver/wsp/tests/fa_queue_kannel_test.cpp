// The fetch agent's request queue in this process, with the real stack under it and a real Kannel:
// requests issued together are handed to the session set-up one at a time and all served; a user's
// method entries limit how many it may have at once; a second user joins only on the same web
// session; a stopped request ends silently while the others go on; a request whose session is lost
// under it is handed over once more, and fails the second time.
#include "cdbsettings.h"
#include "fastack.h"
#include "connectreply.h"
#include "kannelgateway.h"
#include "sm_api.h"
#include "sm_tables.h"
#include "stackfeatures.h"
#include "wsp_codec.h"
#include "wsp_layer.h"
#include "wtp.h"

#include "sandbox.h"
#include "testfiles.h"
#include "wait.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {
struct World {
    TestSandbox sandbox;
    KannelGateway kannel;
    std::string skip;
    std::vector<std::string> pages;
};
World *g_world = nullptr;

class StackEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        World &w = *g_world;
        if (!w.kannel.start()) {
            w.skip = w.kannel.skip();
            return;
        }
        for (int i = 0; i < 6; ++i) {
            // Every page differs, and some take several result segments.
            w.pages.push_back("Page " + std::to_string(i) + "\n" +
                              KannelGateway::makeBytes(800 + (size_t)i * 1700, (uint32_t)(11 + i)));
            w.kannel.put("p" + std::to_string(i) + ".txt", w.pages.back());
        }
        w.sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        // Finished transactions are held far longer than any test takes: nothing may wait for them.
        FaStack_setResultWait(3600);
        ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
        FaStack_watchGateway([] { return g_world->kannel.alive(); });
    }
    void TearDown() override
    {
        FaStack_watchGateway(nullptr);
        FaStack_stop();
        delete g_world;
        g_world = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new StackEnv);

// A gateway box that died takes every later test with it unless it is started again; the stack's
// sessions at the old boxes are gone too, so the stack starts afresh. Empty string when all is up.
std::string reviveGateway()
{
    KannelGateway &k = g_world->kannel;
    if (k.alive())
        return std::string();
    if (!k.restart())
        return "the gateway could not be started again";
    FaStack_stop();
    return FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0);
}

class RequestQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_world->skip.empty())
            GTEST_SKIP() << g_world->skip;
        if (!g_world->kannel.alive()) {
            const std::string note = g_world->kannel.deathNote();
            ASSERT_EQ("", reviveGateway()) << "gateway died before the test: " << note;
        }
        user = g_fa.userId;
    }
    void TearDown() override
    {
        if (g_world->skip.empty() && !g_world->kannel.alive()) {
            ADD_FAILURE() << "gateway died during the test: " << g_world->kannel.deathNote();
            EXPECT_EQ("", reviveGateway());
        }
    }
    std::string url(int page) { return g_world->kannel.url("/p" + std::to_string(page) + ".txt"); }
    void expectPage(int16_t u, int16_t req, int page)
    {
        ASSERT_TRUE(FaStack_waitEnded(u, req)) << "request " << req;
        FaOutcome o = FaStack_outcome(u, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "request " << req << " detail " << o.detail;
        EXPECT_EQ(200, o.status) << "request " << req;
        EXPECT_TRUE(o.body == g_world->pages[(size_t)page]) << "request " << req << ": " << o.body.size() << " bytes";
    }
    int16_t user = -1;
};

// A wapbox that dies under a request is seen at once: the wait for the answer gives up rather than
// wait out its hour, and the gateway and stack started again serve the next request.
TEST_F(RequestQueue, AGatewayThatDiesIsSeenAtOnceAndStartedAgain)
{
    ASSERT_TRUE(FaStack_get(1590, url(0)));
    expectPage(user, 1590, 0);
    ASSERT_EQ(0, kill(g_world->kannel.wapboxPid(), SIGKILL));
    ASSERT_TRUE(waitUntil([] { return !g_world->kannel.alive(); }));
    EXPECT_NE(std::string::npos, g_world->kannel.deathNote().find("wapbox exited"));
    ASSERT_TRUE(FaStack_get(1591, url(1)));
    EXPECT_FALSE(FaStack_waitEnded(user, 1591, 3600 * 1000));
    ASSERT_EQ("", reviveGateway());
    user = g_fa.userId;
    ASSERT_TRUE(FaStack_get(1592, url(2)));
    expectPage(user, 1592, 2);
}

// The session's headers carry the phone's language (the stand-in's language table answers
// English); the origin sees it on a request made on that session.
TEST_F(RequestQueue, TheSessionCarriesThePhonesLanguage)
{
    ASSERT_TRUE(FaStack_get(1600, g_world->kannel.url("/headers")));
    ASSERT_TRUE(FaStack_waitEnded(user, 1600));
    FaOutcome o = FaStack_outcome(user, 1600);
    EXPECT_EQ(200, o.status);
    EXPECT_NE(std::string::npos, o.body.find("accept-language: en")) << o.body;
}

// The session manager answers for the session a page came on: its gateway (Kannel's connection
// port on 127.0.0.1) and that it is connection-oriented, for its user only; calls with arguments it
// cannot take are refused before anything is posted.
TEST_F(RequestQueue, TheSessionManagerAnswersForItsSessionAndRefusesBadCalls)
{
    ASSERT_TRUE(FaStack_get(1700, url(0)));
    expectPage(user, 1700, 0);
    int found = 0;
    int16_t handle = -1;
    sm_gwAddress gw;
    for (int16_t h = 0; h < 2000; ++h) {
        sm_gwAddress a;
        if (wapSM_get_gwAddress(h, &a) == 1) {
            ++found;
            handle = h;
            gw = a;
        }
    }
    ASSERT_EQ(1, found);
    EXPECT_EQ(1, gw.valid);
    EXPECT_EQ(KannelGateway::ConnectionPort, gw.port);
    ASSERT_EQ(4, gw.addr.addr_len);
    EXPECT_EQ(0, memcmp(gw.addr.addr_data, "\x7f\0\0\x01", 4));
    uint8_t co = 9;
    EXPECT_EQ(1, wapSM_is_connOriented(0, handle, &co));
    EXPECT_EQ(1, co);
    EXPECT_EQ(0, wapSM_is_connOriented(1, handle, &co)); // not that user's session
    EXPECT_EQ(0, wapSM_is_connOriented(0, (int16_t)(handle + 1), &co));
    EXPECT_EQ(0, wapSM_get_gwAddress(-1, &gw));
    EXPECT_EQ(0, wapSM_get_gwAddress(handle, nullptr));

    const char *u = "http://127.0.0.1/x";
    struct {
        int16_t user, req;
        int32_t type;
        const char *url;
    } establish[] = {
        {2, 1, SM_REQUEST_URL, u},  // at the configured user count
        {-1, 1, SM_REQUEST_URL, u}, // negative user
        {1, 1, SM_REQUEST_URL, u},  // a user that never registered
        {0, -1, SM_REQUEST_URL, u}, // negative request id
        {0, 1, SM_REQUEST_URL, nullptr},
        {0, 1, SM_REQUEST_GATEWAY, u},
        {0, 1, 3, u},
    };
    for (const auto &e : establish)
        EXPECT_EQ(0, wapSM_establishSession(e.user, e.req, e.type, e.url)) << e.user << " " << e.req << " " << e.type;
    const int32_t answer[2] = {1, 0};
    for (int32_t type : {1, 2, 7, -1})
        EXPECT_EQ(0, wapSM_resp_sessPrompt(0, 1, type, answer)) << type;
    EXPECT_EQ(0, wapSM_resp_sessPrompt(0, -1, 3, answer));
    EXPECT_EQ(0, wapSM_resp_sessPrompt(1, 1, 3, answer));
    EXPECT_EQ(0, wapSM_resp_sessPrompt(0, 1, 3, nullptr));
    EXPECT_EQ(0, wapSM_cancel(-1, 1));
    EXPECT_EQ(0, wapSM_cancel(0, -1));
    EXPECT_EQ(0, wapSM_halt(-1));
    EXPECT_EQ(0, wapSM_set_userOption(0, 2, answer));
    EXPECT_EQ(0, wapSM_set_userOption(0, 1, nullptr));
    // A cancel for a request the session manager does not hold changes nothing: the session serves
    // the next page.
    EXPECT_EQ(1, wapSM_cancel(0, 12345));
    ASSERT_TRUE(FaStack_get(1701, url(1)));
    expectPage(user, 1701, 1);
}

// What a second user of the session manager hears about its registration.
std::atomic<int> g_regStatus{-9}, g_regUser{-9}, g_regCalls{0};
std::atomic<int> g_regWsp{-9};
uint8_t recordRegistration(int32_t status, int16_t smUser, int16_t wspUser)
{
    g_regStatus = status;
    g_regUser = smUser;
    g_regWsp = wspUser;
    ++g_regCalls;
    return 1;
}
// A user that turns its registration down.
uint8_t refuseRegistration(int32_t status, int16_t smUser, int16_t wspUser)
{
    recordRegistration(status, smUser, wspUser);
    return 0;
}
// How many users the WSP layer has.
int wspUsersInUse()
{
    int n = 0;
    for (int16_t u = 0; u < WSP_USERS; ++u)
        n += wsp_user_at(u)->in_use ? 1 : 0;
    return n;
}
void ignoreSession(uint8_t, int16_t, int32_t, uint16_t, int32_t, const int32_t *, const wap_addr *, uint16_t, dbuff *,
                   uint8_t, int32_t)
{
}

bool registrationHeard(int calls)
{
    return waitUntil([calls] { return g_regCalls.load() >= calls; }, 60000);
}

// The fetch agent holds the first of the session manager's two user rows: a second user takes the
// other, a third is told there is none free (1), a push-handler user is told it can have no WSP user
// of its own (2); a freed row is taken again, and a user freed twice is refused the second time.
TEST_F(RequestQueue, TheSessionManagerTakesTwoUsers)
{
    static const sm_Callbacks cb = {recordRegistration, ignoreSession, nullptr, nullptr};
    static const sm_Callbacks noSession = {recordRegistration, nullptr, nullptr, nullptr};
    EXPECT_EQ(0, wapSM_register(2, &cb));
    EXPECT_EQ(0, wapSM_register(-1, &cb));
    EXPECT_EQ(0, wapSM_register(0, nullptr));
    EXPECT_EQ(0, wapSM_register(0, &noSession));

    int calls = g_regCalls;
    ASSERT_EQ(1, wapSM_register(0, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(0, g_regStatus.load());
    EXPECT_EQ(1, g_regUser.load());
    const int smWspUser = g_regWsp; // a fetch-agent user shares the session manager's WSP user
    EXPECT_GE(smWspUser, 0);
    EXPECT_EQ(1, wspUsersInUse());
    ASSERT_EQ(1, wapSM_register(0, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(1, g_regStatus.load());
    // A phone-type user finding no free row: status 1, and the WSP user it was given goes back.
    ASSERT_EQ(1, wapSM_register(1, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(1, g_regStatus.load());
    EXPECT_EQ(1, wspUsersInUse());

    EXPECT_EQ(1, wapSM_deregister(1));
    EXPECT_EQ(0, wapSM_deregister(1));
    EXPECT_EQ(0, wapSM_deregister(-1));
    ASSERT_EQ(1, wapSM_register(0, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(0, g_regStatus.load());
    EXPECT_EQ(1, g_regUser.load());
    EXPECT_EQ(1, wapSM_deregister(1));

    // A phone-type user gets a WSP user of its own, while one is free; its deregistration gives it
    // back. One that turns its registration down keeps neither row nor WSP user.
    ASSERT_EQ(1, wapSM_register(1, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(0, g_regStatus.load());
    EXPECT_EQ(1, g_regUser.load());
    EXPECT_GE(g_regWsp.load(), 0);
    EXPECT_NE(smWspUser, g_regWsp.load());
    EXPECT_EQ(2, wspUsersInUse());
    ASSERT_EQ(1, wapSM_register(1, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(2, g_regStatus.load()); // no WSP user left for it
    EXPECT_EQ(1, wapSM_deregister(1));
    EXPECT_EQ(1, wspUsersInUse());
    static const sm_Callbacks refusing = {refuseRegistration, ignoreSession, nullptr, nullptr};
    ASSERT_EQ(1, wapSM_register(1, &refusing));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(0, g_regStatus.load());
    ASSERT_TRUE(waitUntil([] { return wspUsersInUse() == 1; }));
    ASSERT_EQ(1, wapSM_register(0, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    EXPECT_EQ(0, g_regStatus.load());
    EXPECT_EQ(1, g_regUser.load()); // the refusing user's row was free again
    EXPECT_EQ(1, wapSM_deregister(1));

    // The agent's own row was never touched: its requests are served.
    ASSERT_TRUE(FaStack_get(1800, url(2)));
    expectPage(user, 1800, 2);
}

// What the second user hears about its session requests.
std::atomic<int> g_sessCalls{0}, g_sessReq{-9}, g_sessDone{-9}, g_sessType{-9}, g_sessCode{-9};
void recordSession(uint8_t done, int16_t req, int32_t, uint16_t, int32_t type, const int32_t *error, const wap_addr *,
                   uint16_t, dbuff *headers, uint8_t, int32_t)
{
    EXPECT_EQ(nullptr, headers);
    g_sessReq = req;
    g_sessDone = done;
    g_sessType = type;
    g_sessCode = error ? error[0] : -1;
    ++g_sessCalls;
}

// The session set-up serves the fetch agent's requests only. A request of another registered user
// is answered at once as failed; it neither holds back the agent's requests behind it nor, sharing
// a request id with one of them, takes that one's place.
TEST_F(RequestQueue, AnotherUsersSessionRequestIsAnsweredAndHoldsNothingBack)
{
    static const sm_Callbacks cb = {recordRegistration, recordSession, nullptr, nullptr};
    int calls = g_regCalls;
    ASSERT_EQ(1, wapSM_register(0, &cb));
    ASSERT_TRUE(registrationHeard(++calls));
    ASSERT_EQ(0, g_regStatus.load());
    int16_t other = (int16_t)g_regUser.load();
    ASSERT_EQ(1, other);

    for (int16_t req = 0; req < 40; ++req) {
        int before = g_sessCalls;
        ASSERT_EQ(1, wapSM_establishSession(other, req, SM_REQUEST_URL, url(0).c_str()));
        ASSERT_TRUE(waitUntil([before] { return g_sessCalls.load() > before; }, 60000)) << req;
        EXPECT_EQ(req, g_sessReq.load());
        EXPECT_EQ(0, g_sessDone.load());
        EXPECT_EQ(2, g_sessType.load());
        EXPECT_EQ(2, g_sessCode.load());
    }
    // Three of the other user's requests at once, then the agent's pages: all are served.
    for (int16_t req = 0; req < 3; ++req)
        ASSERT_EQ(1, wapSM_establishSession(other, req, SM_REQUEST_URL, url(0).c_str()));
    ASSERT_TRUE(FaStack_get(1810, url(1)));
    ASSERT_TRUE(FaStack_get(1811, url(2)));
    expectPage(user, 1810, 1);
    expectPage(user, 1811, 2);
    EXPECT_EQ(1, wapSM_deregister(other));
}

// Six requests issued before any session exists: the first is set up, the others wait in the queue
// and are handed over one by one on the session it brought up; each gets its own page whole.
TEST_F(RequestQueue, RequestsIssuedTogetherAreAllServedWhole)
{
    for (int16_t i = 0; i < 6; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(100 + i), url(i)));
    for (int16_t i = 0; i < 6; ++i)
        expectPage(user, (int16_t)(100 + i), i);
}

// With two method entries per user, a third request while two are open is refused with "no free
// entry" at once; the two are served, and once they have ended a new request is taken again.
TEST_F(RequestQueue, MethodEntriesLimitTheRequestsAUserHasAtOnce)
{
    uint8_t saved[3], limits[3];
    ASSERT_EQ(1, wapFA_get_ConfigParams(saved));
    EXPECT_EQ(10, saved[1]);
    memcpy(limits, saved, 3);
    limits[1] = 2;
    ASSERT_EQ(1, wapFA_set_configParams(limits));
    for (int16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(200 + i), url(i)));
    ASSERT_TRUE(FaStack_waitEnded(user, 202));
    FaOutcome third = FaStack_outcome(user, 202);
    EXPECT_EQ(FA_REPLY_INT_ERR, third.replyType);
    EXPECT_EQ(1u, third.detail);
    expectPage(user, 200, 0);
    expectPage(user, 201, 1);
    ASSERT_TRUE(FaStack_get(203, url(2)));
    expectPage(user, 203, 2);
    ASSERT_EQ(1, wapFA_set_configParams(saved));
}

// While the first user has a request in progress, a second user on another web session is refused
// as busy; on the same web session its request joins the queue and is served too.
TEST_F(RequestQueue, ASecondUserJoinsOnlyOnTheSameWebSession)
{
    int16_t other = FaStack_addUser("other", 5);
    ASSERT_GE(other, 0);
    EXPECT_NE(user, other);
    ASSERT_TRUE(FaStack_get(300, url(3)));
    ASSERT_TRUE(FaStack_getAs(other, 301, url(4)));
    ASSERT_TRUE(FaStack_waitEnded(other, 301));
    FaOutcome busy = FaStack_outcome(other, 301);
    EXPECT_EQ(FA_REPLY_INT_ERR, busy.replyType);
    EXPECT_EQ(3u, busy.detail);
    expectPage(user, 300, 3);

    ASSERT_TRUE(wapFA_set_userOptions(other, FA_OPTION_WEB_SESSION, user));
    ASSERT_TRUE(FaStack_get(302, url(5)));
    ASSERT_TRUE(FaStack_getAs(other, 303, url(1)));
    expectPage(user, 302, 5);
    expectPage(other, 303, 1);
    ASSERT_TRUE(wapFA_deregister("other", other));
}

// A request stopped while it waits in the queue ends without any reply; those around it are served.
TEST_F(RequestQueue, AStoppedRequestEndsSilentlyAndTheOthersGoOn)
{
    for (int16_t i = 0; i < 3; ++i)
        ASSERT_TRUE(FaStack_get((int16_t)(400 + i), url(i)));
    ASSERT_TRUE(wapFA_stop_URL(user, 401));
    expectPage(user, 400, 0);
    expectPage(user, 402, 2);
    FaOutcome stopped = FaStack_outcome(user, 401);
    EXPECT_EQ(-1, stopped.replyType);
    EXPECT_TRUE(stopped.body.empty());
    // Nothing is left in the queue: a new request is served as usual.
    ASSERT_TRUE(FaStack_get(403, url(3)));
    expectPage(user, 403, 3);
}

// The origin's slow page counts its callers; this waits until it has had n.
bool slowHits(int n, int timeoutMs = 60000)
{
    std::string file = g_world->kannel.folder() + "/www/slow.hits";
    return waitUntil([&] { return readFileBytes(QString::fromStdString(file)).count('\n') >= n; }, timeoutMs);
}

// The call drops while the method waits at the gateway: the session is gone, so the request goes to
// the session set-up once more and, on a new call and session, gets its page. When the new session
// is lost too, the request ends with a gateway error rather than being sent a third time.
TEST_F(RequestQueue, ARequestWhoseSessionIsLostIsSentOnceMore)
{
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_get(500, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    FaStack_dropCall();
    ASSERT_TRUE(FaStack_waitEnded(user, 500));
    FaOutcome o = FaStack_outcome(user, 500);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_EQ("slow page\n", o.body);
    EXPECT_TRUE(slowHits(2));

    ASSERT_TRUE(FaStack_get(501, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(3));
    FaStack_dropCall();
    ASSERT_TRUE(slowHits(4));
    FaStack_dropCall();
    ASSERT_TRUE(FaStack_waitEnded(user, 501));
    FaOutcome lost = FaStack_outcome(user, 501);
    EXPECT_EQ(FA_REPLY_GW_ERR, lost.replyType);
    EXPECT_EQ(1u, lost.detail);
    // The stack recovers: the next request is served on a new session.
    ASSERT_TRUE(FaStack_get(502, url(0)));
    expectPage(user, 502, 0);
}

// Halting the user ends its requests without a reply, those waiting at the gateway too, and the
// session with them; a request after the halt is served on a new session.
TEST_F(RequestQueue, HaltEndsEveryRequestOfTheUserSilently)
{
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_get(700, g_world->kannel.url("/slow")));
    ASSERT_TRUE(FaStack_get(701, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(2));
    ASSERT_TRUE(FaStack_get(702, url(4)));
    ASSERT_TRUE(wapFA_halt(user));
    // The slow page takes seconds: by the end of a later slow request, the halted ones would have
    // had their answers.
    ASSERT_TRUE(FaStack_get(703, g_world->kannel.url("/slow")));
    ASSERT_TRUE(FaStack_waitEnded(user, 703));
    FaOutcome after = FaStack_outcome(user, 703);
    EXPECT_EQ(FA_REPLY_OK, after.replyType);
    EXPECT_EQ("slow page\n", after.body);
    for (int16_t req : {700, 701})
        EXPECT_EQ(-1, FaStack_outcome(user, req).replyType) << req;
}

// A relay between the stack and Kannel's connection-oriented port that tells Kannel the phone asked
// for header encoding 1.2 when it asked for 1.4 (Kannel then answers 1.2), and keeps the Connects
// it passed on. With an abort reason it instead aborts the first Connect itself, as a gateway that
// turns it down, and passes the others on unchanged; told to keep the version, it passes every
// Connect on unchanged.
class VersionRelay {
public:
    explicit VersionRelay(uint8_t abortFirst = 0, bool keepVersion = false)
        : m_abortFirst(abortFirst), m_keepVersion(keepVersion) {}
    bool start()
    {
        // Both under the 1.4 table the Connect was written with, so that the two are the same size.
        std::string v14, v12;
        if (wsp_enc_hdr("Encoding-version: 1.4", &v14, "1.4") != WSP_CODEC_OK ||
            wsp_enc_hdr("Encoding-version: 1.2", &v12, "1.4") != WSP_CODEC_OK || v14.size() != v12.size())
            return false;
        m_from = v14;
        m_to = v12;
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            return false;
        port = ntohs(a.sin_port);
        if (!openUpstream())
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~VersionRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
        for (int fd : m_up)
            close(fd);
    }
    std::vector<std::string> connects()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_connects;
    }
    // Sends a WTP invoke to the phone as the gateway would (once the phone has sent something):
    // what the phone answers about that transaction is kept here instead of reaching Kannel. A
    // Disconnect naming the current session ends it here as at a gateway: nothing more the phone
    // sends about it reaches Kannel (see the comment on m_ended).
    bool invokeToPhone(uint16_t tid, const std::string &invoke)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_havePhone)
            return false;
        m_injected.push_back(tid);
        const std::string pdu = invokeData(invoke);
        if (pdu.size() > 1 && (uint8_t)pdu[0] == 0x05 && !m_sessionIds.empty()) {
            uint32_t id = 0;
            wsp_cursor c = {reinterpret_cast<const uint8_t *>(pdu.data()) + 1,
                            reinterpret_cast<const uint8_t *>(pdu.data()) + pdu.size()};
            if (wsp_get_uintvar(&c, &id) == WSP_CODEC_OK && id == m_sessionIds.back())
                m_ended = true;
        }
        return sendto(m_fd, invoke.data(), invoke.size(), 0, reinterpret_cast<sockaddr *>(&m_phone), sizeof m_phone) ==
               (ssize_t)invoke.size();
    }
    // The WSP Disconnects the phone sent (a WTP Invoke whose data is a Disconnect PDU, type 5).
    std::vector<std::string> disconnects()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_disconnects;
    }
    // The session ids of the ConnectReplies the gateway sent, in order.
    std::vector<uint32_t> sessionIds()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sessionIds;
    }
    std::vector<std::string> answersToInvokes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_answers;
    }
    // The WSP PDUs of the gateway's ConnectReplies as the phone got them, in order.
    std::vector<std::string> connectReplies()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_connectReplies;
    }
    // The WTP Aborts the phone sent.
    std::vector<std::string> abortsFromPhone()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_aborts;
    }
    // Rewrites what the gateway's single-segment Results carry before the phone gets them: edit gets
    // the WSP PDU and answers the one to send instead, or an empty string to pass it unchanged.
    void rewriteResults(std::function<std::string(const std::string &)> edit)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_edit = std::move(edit);
    }
    // Aborts the next `count` methods the phone invokes (a WSP Get or Post) in Kannel's place, with
    // the WTP abort type (0 the provider's, 1 the user's) and reason given; Kannel never sees them.
    void abortMethods(int count, uint8_t abortType, uint8_t reason)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_methodAborts = count;
        m_methodAbort = (uint8_t)(0x20 | abortType);
        m_methodAbortReason = reason;
    }
    // Every datagram the phone sent, and every one the gateway sent the phone, in order.
    std::vector<std::string> fromPhone()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_fromPhone;
    }
    std::vector<std::string> toPhone()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_toPhone;
    }
    // The transaction ids of the methods the phone invoked (a WSP Get or Post), in order.
    std::vector<uint16_t> methodTids()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_methodTids;
    }
    // Every datagram in the order the relay passed it on, each marked true when the phone sent it.
    std::vector<std::pair<bool, std::string>> timeline()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_timeline;
    }
    uint16_t port = 0;

private:
    // Each session the phone opens reaches Kannel from an address of its own, as a phone's sessions
    // on separate data services would. The relay ends sessions on the phone's side that Kannel
    // never ended (a Disconnect it makes up); had the next session come from the same address,
    // Kannel would take it for the old one while still fetching that one's pages, which its wapbox
    // does not survive.
    bool openUpstream()
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        m_up.push_back(fd);
        return true;
    }
    void run()
    {
        sockaddr_in kannel{};
        kannel.sin_family = AF_INET;
        kannel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        kannel.sin_port = htons(KannelGateway::ConnectionPort);
        while (!m_stop) {
            std::vector<pollfd> p(1, pollfd{m_fd, POLLIN, 0});
            for (int fd : m_up)
                p.push_back(pollfd{fd, POLLIN, 0});
            if (poll(p.data(), (nfds_t)p.size(), 50) <= 0)
                continue;
            size_t ready = 0;
            while (!(p[ready].revents & POLLIN) && ready + 1 < p.size())
                ++ready;
            char buf[70000];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(p[ready].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &n);
            if (got <= 0)
                continue;
            std::string d(buf, (size_t)got);
            if (ready > 0 && p[ready].fd != m_up.back())
                continue; // a session the phone has left: what Kannel still sends for it goes nowhere
            if (ready > 0) {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_ended)
                    continue; // the session is over here: the phone hears nothing more of it
                // A WTP Result (PDU type 2) carrying a ConnectReply (type 2): the session id the
                // gateway gave follows as a uintvar.
                std::string data = d.size() > 3 && ((uint8_t)d[0] >> 3 & 0x0F) == 2 ? invokeData(d, 3) : "";
                // A Result without transport information items: its PDU follows the 3-octet header.
                if (m_edit && data.size() > 1 && !((uint8_t)d[0] & 0x80)) {
                    std::string edited = m_edit(data);
                    if (!edited.empty()) {
                        d = d.substr(0, 3) + edited;
                        data = edited;
                    }
                }
                if (data.size() > 1 && (uint8_t)data[0] == 0x02) {
                    uint32_t id = 0;
                    wsp_cursor c = {reinterpret_cast<const uint8_t *>(data.data()) + 1,
                                    reinterpret_cast<const uint8_t *>(data.data()) + data.size()};
                    m_connectReplies.push_back(data);
                    if (wsp_get_uintvar(&c, &id) == WSP_CODEC_OK)
                        m_sessionIds.push_back(id);
                }
                if (m_havePhone) {
                    m_toPhone.push_back(d);
                    m_timeline.emplace_back(false, d);
                    sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&m_phone), sizeof m_phone);
                }
                continue;
            }
            const int type = d.size() >= 3 ? ((uint8_t)d[0] >> 3 & 0x0F) : -1;
            // A WTP Invoke (PDU type 1) carrying a WSP Connect (type 1, version 1.0), after the
            // transaction's header and any of its options.
            size_t connect = d.find(std::string("\x01\x10", 2), 4);
            const bool isConnect = type == 1 && connect != std::string::npos && connect <= 12;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_phone = from;
                m_havePhone = true;
                m_fromPhone.push_back(d);
                m_timeline.emplace_back(true, d);
                if (d.size() >= 4 && type == 4)
                    m_aborts.push_back(d);
                uint16_t tid = d.size() >= 3 ? (uint16_t)((((uint8_t)d[1] << 8) | (uint8_t)d[2]) & 0x7FFF) : 0;
                bool answer = false;
                for (uint16_t t : m_injected)
                    answer = answer || t == tid;
                if (answer) {
                    m_answers.push_back(d);
                    continue;
                }
                const uint32_t from16 = (uint32_t)ntohs(from.sin_port) << 16 | tid;
                if (m_abortedTids.count(from16)) {
                    if ((uint8_t)d[0] & 0x01)
                        continue; // a retransmission of a method aborted here
                    m_abortedTids.erase(from16); // the identifier taken again for a new transaction
                }
                const uint8_t wsp = type == 1 && !isConnect ? (uint8_t)invokeData(d)[0] : 0;
                if (wsp >= 0x40 && wsp <= 0x7F && !((uint8_t)d[0] & 0x01))
                    m_methodTids.push_back(tid);
                if (m_methodAborts > 0 && wsp >= 0x40 && wsp <= 0x7F && !((uint8_t)d[0] & 0x01)) {
                    --m_methodAborts;
                    m_abortedTids.insert(from16);
                    const uint16_t rtid = (uint16_t)(tid | 0x8000); // the responder's side
                    const char abort[] = {(char)m_methodAbort, (char)(rtid >> 8), (char)rtid, (char)m_methodAbortReason};
                    sendto(m_fd, abort, sizeof abort, 0, reinterpret_cast<sockaddr *>(&m_phone), sizeof m_phone);
                    continue;
                }
                // The phone's transactions go to the session they were started on (a first
                // invoke, its retransmission flag clear, starts one); what it still sends about a
                // session ended here stays here.
                const uint32_t key = (uint32_t)ntohs(from.sin_port) << 16 | tid;
                if (type == 1 && !isConnect && !((uint8_t)d[0] & 0x01) && !m_ended)
                    m_tidUp[key] = m_up.back();
                auto up = m_tidUp.find(key);
                const bool current = !m_ended && (up == m_tidUp.end() || up->second == m_up.back());
                if (!isConnect && !current)
                    continue;
            }
            if (((uint8_t)d[0] >> 3 & 0x0F) == 1 && (uint8_t)invokeData(d)[0] == 0x05) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_disconnects.push_back(d);
            }
            if (isConnect) {
                std::lock_guard<std::mutex> hold(m_lock);
                // A new Connect (not a retransmission of the last one) starts a new session.
                const std::string tid = d.substr(1, 2);
                if (!m_connects.empty() && m_connects.back().substr(1, 2) != tid && !openUpstream())
                    continue;
                m_ended = false;
                m_tidUp[(uint32_t)ntohs(from.sin_port) << 16 | (((uint8_t)d[1] << 8 | (uint8_t)d[2]) & 0x7FFF)] =
                    m_up.back();
                m_connects.push_back(d);
                if (m_abortFirst) {
                    if (m_connects.size() == 1) {
                        // A user Abort (PDU type 4, type 1) from the responder's side.
                        uint16_t tid = (uint16_t)((((uint8_t)d[1] << 8) | (uint8_t)d[2]) ^ 0x8000);
                        const char abort[] = {0x21, (char)(tid >> 8), (char)tid, (char)m_abortFirst};
                        sendto(m_fd, abort, sizeof abort, 0, reinterpret_cast<sockaddr *>(&m_phone), sizeof m_phone);
                        continue;
                    }
                } else if (!m_keepVersion) {
                    size_t at = d.find(m_from);
                    if (at != std::string::npos)
                        d.replace(at, m_from.size(), m_to);
                }
            }
            sendto(m_up.back(), d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&kannel), sizeof kannel);
        }
    }
    // What a WTP Invoke (or, with a 3-octet header, a Result) carries after its header and
    // transport information items ("\0" if nothing).
    static std::string invokeData(const std::string &d, size_t header = 4)
    {
        size_t at = header;
        bool more = d.size() > 0 && ((uint8_t)d[0] & 0x80);
        while (more && at < d.size()) {
            uint8_t tpi = (uint8_t)d[at];
            more = tpi & 0x80;
            if (tpi & 0x04)
                at += at + 1 < d.size() ? 2 + (uint8_t)d[at + 1] : d.size();
            else
                at += 1 + (tpi & 0x03);
        }
        return at < d.size() ? d.substr(at) : std::string(1, '\0');
    }
    uint8_t m_abortFirst;
    bool m_keepVersion;
    int m_fd = -1;
    std::vector<int> m_up; // one socket towards Kannel per session, the current one last
    std::string m_from, m_to;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_connects, m_disconnects;
    sockaddr_in m_phone{};
    bool m_havePhone = false;
    std::vector<uint16_t> m_injected;
    std::vector<std::string> m_answers;
    std::vector<uint32_t> m_sessionIds;
    std::vector<std::string> m_connectReplies, m_aborts;
    std::function<std::string(const std::string &)> m_edit;
    // The current session was ended by a Disconnect made up here. Kannel never heard of it and
    // may still be fetching a page for it; the phone, told the session is gone, aborts the
    // session's transactions (its methods with DISCONNECT), which can end the session at Kannel in
    // the middle of that fetch, and Kannel's wapbox does not survive a fetch outliving its session
    // (a freed lock in its cookie handling; about one Release run in three). So what the phone
    // sends on an ended session stays here, and Kannel gives its unanswered results up on its own.
    bool m_ended = false;
    std::map<uint32_t, int> m_tidUp; // by the phone's port and TID: the upstream its invoke went to
    int m_methodAborts = 0;
    uint8_t m_methodAbort = 0x21, m_methodAbortReason = 0;
    std::set<uint32_t> m_abortedTids; // by the phone's port and TID
    std::vector<std::string> m_fromPhone, m_toPhone;
    std::vector<std::pair<bool, std::string>> m_timeline;
    std::vector<uint16_t> m_methodTids;
};

// Points a web session's profile at a gateway on the loopback port (a relay in front of Kannel).
bool routeThrough(int16_t webSession, uint16_t port)
{
    device_GatewayRecord gw;
    memset(&gw, 0, sizeof gw);
    inet_pton(AF_INET, "127.0.0.1", gw.primary);
    gw.primaryPort = port;
    return device_set_internetaccess_profile(webSession, &gw) == 1;
}

// A user added for one test, halted and gone when the test ends, passed or not: its requests must
// not hold the session for the tests that follow.
struct AddedUser {
    AddedUser(const char *n, int16_t webSession) : name(n), id(FaStack_addUser(n, webSession)) {}
    ~AddedUser()
    {
        if (id >= 0) {
            wapFA_halt(id);
            wapFA_deregister(name, id);
        }
    }
    const char *name;
    int16_t id;
};

// A user that leaves (by name here) takes its requests with it: a reply it held back is not handed
// to the user that takes its entry next, even when that user lets delivery go on under the same
// request id; the new user's own requests are served. Before, the old request lived on and its reply
// reached the new user. With every entry in use, one more registration is refused with (1, -1).
TEST_F(RequestQueue, ALeavingUsersRequestsEndWithIt)
{
    ASSERT_TRUE(routeThrough(3, KannelGateway::ConnectionPort));
    const int16_t leaving = FaStack_addUser("departing", 3);
    ASSERT_GE(leaving, 0);
    ASSERT_TRUE(FaStack_getWith(leaving, 4300, url(5), "Accept: */*\n", FA_REQ_LONG_REPLY, 1));
    ASSERT_TRUE(fa_flowctrl_urlResponse(leaving, 4300, 1));
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<int> seen = FaStack_outcome(leaving, 4300).statuses;
        return std::find(seen.begin(), seen.end(), FA_STATUS_RESULT) != seen.end();
    }, 60000)) << "the result never came";
    ASSERT_TRUE(wapFA_deregister("departing", -1));

    AddedUser added("arriving", 3);
    const int16_t arriving = added.id;
    ASSERT_EQ(leaving, arriving) << "the entry left was not the first free one";
    ASSERT_TRUE(fa_flowctrl_urlResponse(arriving, 4300, 0));
    ASSERT_TRUE(FaStack_getAs(arriving, 4301, url(1)));
    expectPage(arriving, 4301, 1);
    FaOutcome old = FaStack_outcome(arriving, 4300);
    EXPECT_EQ(0, old.offers) << "the leaving user's reply reached the next user";
    EXPECT_FALSE(old.ended);

    std::vector<int16_t> full;
    int16_t refused = 0;
    for (int i = 0; i < 10 && refused == 0; ++i) {
        const std::string name = "full" + std::to_string(i);
        const int16_t u = FaStack_addUser(name.c_str(), 3);
        if (u < 0)
            refused = u;
        else
            full.push_back(u);
    }
    EXPECT_EQ(-1, refused) << "an eleventh user was taken";
    EXPECT_LE(full.size(), 8u) << "more users than the agent has entries"; // with the test's own two
    for (int16_t u : full)
        EXPECT_TRUE(wapFA_deregister(nullptr, u));
}

// When the stack stops, the gateway of the open session hears its Disconnect at once (before, the
// session stayed at the gateway until it timed out); the stack then starts again for the tests that
// follow.
TEST_F(RequestQueue, StoppingTheStackDisconnectsTheOpenSession)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(9, relay.port));
    int16_t other = FaStack_addUser("leaving", 9);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1900, url(3)));
    expectPage(other, 1900, 3);
    ASSERT_EQ(2u, relay.connects().size()); // the relay makes the Connect go twice
    EXPECT_TRUE(relay.disconnects().size() == 1u); // the first session, left for the second
    FaStack_stop();
    EXPECT_TRUE(waitUntil([&] { return relay.disconnects().size() == 2u; }, 30000));
    for (const std::string &d : relay.disconnects())
        EXPECT_EQ(0, (uint8_t)d[3] & 0x03) << "a Disconnect goes in a class 0 transaction";
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    user = g_fa.userId;
    ASSERT_TRUE(FaStack_get(1901, url(4)));
    expectPage(user, 1901, 4);
}

// The session and its call stay while any user is registered: a user leaving while others remain
// leaves the open session to them. Once the last user has left, the session manager ends the
// session (the gateway hears its Disconnect at once rather than keep it until it times out); a user
// that comes afterwards gets a new session.
TEST_F(RequestQueue, TheLastUserLeavingEndsTheSession)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(9, relay.port));
    const int16_t first = FaStack_addUser("first", 9), second = FaStack_addUser("second", 9);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(FaStack_getAs(first, 1920, url(1)));
    expectPage(first, 1920, 1);
    const size_t connects = relay.connects().size(), disconnects = relay.disconnects().size();

    ASSERT_TRUE(wapFA_deregister("first", first));
    ASSERT_TRUE(FaStack_getAs(second, 1921, url(2)));
    expectPage(second, 1921, 2);
    EXPECT_EQ(connects, relay.connects().size()) << "the session ended while users remained";
    EXPECT_EQ(disconnects, relay.disconnects().size());

    ASSERT_TRUE(wapFA_deregister("second", second));
    ASSERT_TRUE(wapFA_deregister("tamsa", user));
    EXPECT_TRUE(waitUntil([&] { return relay.disconnects().size() == disconnects + 1; }, 30000))
        << "the session outlived the last user";
    // The suite's own user comes back into the entry it left, with the same web session.
    ASSERT_EQ(user, FaStack_addUser("tamsa", user));

    AddedUser later("later", 9);
    ASSERT_GE(later.id, 0);
    ASSERT_TRUE(FaStack_getAs(later.id, 1922, url(3)));
    expectPage(later.id, 1922, 3);
    EXPECT_GT(relay.connects().size(), connects) << "a halted session served the next user";
}

// Stopping the stack while a page is still out ends the session's methods at the gateway as the
// user's request: one WTP Abort with USERREQ for each method's transaction, before the Disconnect,
// and the session's own transaction is ended here without one. Before, every transaction of the
// session, its own and the Disconnect's included, was aborted with reason 0 when its control
// blocks were given back after the Disconnect.
TEST_F(RequestQueue, StoppingTheStackAbortsTheMethodsStillOutBeforeTheDisconnect)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(9, relay.port));
    int16_t other = FaStack_addUser("stopping", 9);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1910, url(1)));
    expectPage(other, 1910, 1);
    const size_t disconnects = relay.disconnects().size();
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_getAs(other, 1911, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_FALSE(FaStack_outcome(other, 1911).ended) << "the slow page came before the stop";
    FaStack_stop();
    ASSERT_TRUE(waitUntil([&] { return relay.disconnects().size() > disconnects; }, 30000));
    // Two: the slow page's, and the first page's, whose finished transaction is still held here for
    // retransmissions of its result (the suite holds them for an hour).
    std::vector<std::string> aborts = relay.abortsFromPhone();
    ASSERT_EQ(2u, aborts.size()) << "each method once, and nothing else";
    for (const std::string &a : aborts)
        EXPECT_EQ(WSP_REASON_USERREQ, (uint8_t)a[3]);
    ASSERT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    user = g_fa.userId;
    ASSERT_TRUE(FaStack_get(1912, url(4)));
    expectPage(user, 1912, 4);
}

// What the push handler was given.
std::mutex g_pushLock;
std::vector<std::string> g_pushes;
void recordPush(const uint8_t *pdu, size_t length, const char *)
{
    std::lock_guard<std::mutex> hold(g_pushLock);
    g_pushes.emplace_back(reinterpret_cast<const char *>(pdu), length);
}
std::vector<std::string> pushesSeen()
{
    std::lock_guard<std::mutex> hold(g_pushLock);
    return g_pushes;
}

// The session asks for header encoding 1.4; a gateway that answers 1.2 is left and connected to
// again asking for 1.2, and the page is served on that session. The gateway's version is kept: the
// next session to it asks for 1.2 at once.
TEST_F(RequestQueue, AGatewayAnsweringAnOlderEncodingIsConnectedToAgainWithIt)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    std::string v14, v12;
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr("Encoding-version: 1.4", &v14, "1.4"));
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr("Encoding-version: 1.2", &v12, "1.2"));
    ASSERT_TRUE(routeThrough(7, relay.port));
    int16_t other = FaStack_addUser("relayed", 7);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 600, url(2)));
    expectPage(other, 600, 2);
    std::vector<std::string> c = relay.connects();
    ASSERT_EQ(2u, c.size());
    EXPECT_NE(std::string::npos, c[0].find(v14));
    EXPECT_NE(std::string::npos, c[1].find(v12));

    // Back to the first user's gateway, then through the relay again: the session kept aside serves
    // it, with no new Connect.
    ASSERT_TRUE(FaStack_get(601, url(1)));
    expectPage(user, 601, 1);
    ASSERT_TRUE(FaStack_getAs(other, 602, url(3)));
    expectPage(other, 602, 3);
    EXPECT_EQ(2u, relay.connects().size());
    // Once the sessions have ended (the halt of every user with requests), a new session to the
    // relay makes one Connect, asking 1.2.
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_halt(user));
    ASSERT_TRUE(FaStack_getAs(other, 603, url(4)));
    expectPage(other, 603, 4);
    c = relay.connects();
    ASSERT_EQ(3u, c.size());
    EXPECT_NE(std::string::npos, c[2].find(v12));
    EXPECT_EQ(std::string::npos, c[2].find(v14));
    ASSERT_TRUE(wapFA_deregister("relayed", other));
}

// A request's headers go under the codes of the header encoding its session agreed with the
// gateway (seen in the Get at a relay), and the origin sees every one through Kannel: on a 1.4
// session (what Kannel agrees to when asked) Cache-Control goes as 0x47, on a 1.2 one as 0x08.
// Accept-Charset and Accept-Encoding keep their first codes under both: Kannel reads neither 0x3B
// nor 0x3C, and would drop the field.
TEST_F(RequestQueue, TheOriginSeesTheHeadersWrittenForTheSessionsEncoding)
{
    const std::string headers = "Accept: */*\nAccept-Charset: utf-8, big5;q=0.5\nAccept-Encoding: deflate\n"
                                "Cache-Control: no-cache\nContent-Disposition: attachment; filename=Report.TXT\n";
    struct {
        bool keepVersion; // else the relay has Kannel answer 1.2
        std::string fields; // in the Get: Accept-Charset utf-8, Accept-Encoding deflate, Cache-Control no-cache
        std::vector<const char *> seen;
    } cases[] = {
        {true, std::string("\x81\xEA\x82\x82\xC7\x80"),
         {"encoding-version: 1.4\n", "cache-control: no-cache\n", "accept-charset: utf-8, big5; q=0.5\n",
          "accept-encoding: deflate\n", "content-disposition: attachment; filename=\"Report.TXT\"\n"}},
        {false, std::string("\x81\xEA\x82\x82\x88\x80"),
         {"encoding-version: 1.2\n", "cache-control: no-cache\n", "accept-charset: utf-8, big5; q=0.5\n",
          "accept-encoding: deflate\n", "content-disposition: attachment; filename=\"Report.TXT\"\n"}},
    };
    int16_t req = 1660;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keepVersion ? "1.4" : "1.2");
        VersionRelay relay(0, c.keepVersion);
        ASSERT_TRUE(relay.start());
        ASSERT_TRUE(routeThrough(7, relay.port));
        const int16_t who = FaStack_addUser("encoded", 7);
        ASSERT_GE(who, 0);
        ASSERT_TRUE(FaStack_getWith(who, ++req, g_world->kannel.url("/headers"), headers));
        ASSERT_TRUE(FaStack_waitEnded(who, req));
        const FaOutcome o = FaStack_outcome(who, req);
        EXPECT_EQ(200, o.status);
        for (const char *line : c.seen)
            EXPECT_NE(std::string::npos, o.body.find(line)) << line << " in\n" << o.body;
        std::string get;
        for (const std::string &d : relay.fromPhone())
            if (d.find("/headers") != std::string::npos)
                get = d;
        for (size_t at = 0; at < c.fields.size(); at += 2)
            EXPECT_NE(std::string::npos, get.find(c.fields.substr(at, 2))) << at / 2;
        ASSERT_TRUE(wapFA_deregister("encoded", who));
    }
}

// Requests one after another through one session, many more than the session has transactions:
// each is served whole, and on the same session. WTP holds every finished transaction for longer
// than the test takes, so the agent must start each method on a transaction that only waits out an
// acknowledged result; otherwise the request after the eighth would wait until the idle call was
// dropped and a new session connected. (The relay makes the first session's Connect go twice.)
TEST_F(RequestQueue, SequentialRequestsReuseTransactionsWaitingOutTheirResults)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("steady", 3);
    ASSERT_GE(other, 0);
    for (int16_t i = 0; i < 24 && !HasFailure(); ++i) {
        int16_t req = (int16_t)(1000 + i);
        ASSERT_TRUE(FaStack_getAs(other, req, url(i % 6)));
        expectPage(other, req, i % 6);
    }
    EXPECT_EQ(2u, relay.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("steady", other));
}

// A 40 KB binary object, many result segments, comes back whole several times in a row on the one
// session. Served as application/octet-stream it comes back whole too, but untyped: Kannel names
// that type by the well-known code 0x5A, which it files under encoding 1.2, although the session
// asked for 1.4, whose codes end at 0x3F. The reply is kept without a type rather than refused (it
// used to fail as a format fault, internal error 3, and the browser got no object at all).
TEST_F(RequestQueue, ALargeBinaryObjectComesBackWholeEvenWhenKannelGivesItsTypeAnUnknownCode)
{
    std::string object = KannelGateway::makeBytes(40 * 1024, 5, true);
    ASSERT_TRUE(g_world->kannel.put("object.gif", object));
    ASSERT_TRUE(g_world->kannel.put("object.bin", object));
    for (int16_t i = 0; i < 3 && !HasFailure(); ++i) {
        int16_t req = (int16_t)(1100 + i);
        ASSERT_TRUE(FaStack_get(req, g_world->kannel.url("/object.gif")));
        ASSERT_TRUE(FaStack_waitEnded(user, req)) << "request " << req;
        FaOutcome o = FaStack_outcome(user, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "request " << req << " detail " << o.detail;
        EXPECT_EQ(200, o.status) << "request " << req;
        EXPECT_TRUE(o.body == object) << "request " << req << ": " << o.body.size() << " bytes";
    }
    ASSERT_TRUE(FaStack_get(1103, g_world->kannel.url("/object.bin")));
    ASSERT_TRUE(FaStack_waitEnded(user, 1103));
    FaOutcome o = FaStack_outcome(user, 1103);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
    EXPECT_EQ(200, o.status);
    EXPECT_TRUE(o.body == object) << o.body.size() << " bytes";
    // The session is still good for the next request.
    ASSERT_TRUE(FaStack_get(1104, g_world->kannel.url("/object.gif")));
    ASSERT_TRUE(FaStack_waitEnded(user, 1104));
    EXPECT_TRUE(FaStack_outcome(user, 1104).body == object);
}

// An open session serves a later request of its web session only while the web session still
// names its gateway: once the profile names another, the session is kept aside and the request
// goes through a session with the new gateway. (Each relay makes a first session's Connect go
// twice.)
TEST_F(RequestQueue, AnOpenSessionGivesWayOnceItsWebSessionNamesAnotherGateway)
{
    VersionRelay first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(routeThrough(3, first.port));
    int16_t other = FaStack_addUser("moved", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1100, url(1)));
    expectPage(other, 1100, 1);
    ASSERT_TRUE(FaStack_getAs(other, 1101, url(2)));
    expectPage(other, 1101, 2);
    EXPECT_EQ(2u, first.connects().size()) << "the open session serves the second request";

    ASSERT_TRUE(routeThrough(3, second.port));
    ASSERT_TRUE(FaStack_getAs(other, 1102, url(3)));
    expectPage(other, 1102, 3);
    EXPECT_EQ(2u, first.connects().size());
    EXPECT_EQ(2u, second.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("moved", other));
}

// A request of another web session is served on the open session when the call suits it and its
// web session prefers the same gateway: the session is not left and set up again. Once that web
// session names another gateway, its request goes there on a new session, and the first session is
// kept aside, still connected: the first web session's next request takes it up again, with no
// new Connect and no Disconnect on either gateway.
TEST_F(RequestQueue, AnOpenSessionServesAnotherWebSessionPreferringItsGateway)
{
    VersionRelay first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(routeThrough(3, first.port));
    ASSERT_TRUE(routeThrough(9, first.port));
    AddedUser a("shares3", 3), b("shares9", 9);
    ASSERT_GE(a.id, 0);
    ASSERT_GE(b.id, 0);
    ASSERT_TRUE(FaStack_getAs(a.id, 1930, url(1)));
    expectPage(a.id, 1930, 1);
    const size_t connects = first.connects().size(), disconnects = first.disconnects().size();
    ASSERT_TRUE(FaStack_getAs(b.id, 1931, url(2)));
    expectPage(b.id, 1931, 2);
    EXPECT_EQ(connects, first.connects().size()) << "the session was set up again for the same gateway";
    EXPECT_EQ(disconnects, first.disconnects().size());

    ASSERT_TRUE(routeThrough(9, second.port));
    ASSERT_TRUE(FaStack_getAs(b.id, 1932, url(3)));
    expectPage(b.id, 1932, 3);
    const size_t secondConnects = second.connects().size(), secondDisconnects = second.disconnects().size();
    EXPECT_GT(secondConnects, 0u);
    ASSERT_TRUE(FaStack_getAs(a.id, 1933, url(4)));
    expectPage(a.id, 1933, 4);
    EXPECT_EQ(connects, first.connects().size()) << "the first session was not taken up again";
    // And back once more: the second session was kept aside in turn.
    ASSERT_TRUE(FaStack_getAs(b.id, 1934, url(5)));
    expectPage(b.id, 1934, 5);
    EXPECT_EQ(secondConnects, second.connects().size()) << "the second session was not taken up again";
    EXPECT_EQ(disconnects, first.disconnects().size()) << "a session kept aside was disconnected";
    EXPECT_EQ(secondDisconnects, second.disconnects().size()) << "a session kept aside was disconnected";
}

// The handle of the session manager's connection-oriented session to the gateway on this port, -1
// none.
int16_t sessionTo(uint16_t port)
{
    for (int16_t h = 0; h < 0x7FFF; ++h) {
        sm_gwAddress a;
        if (wapSM_get_gwAddress(h, &a) == 1 && a.port == port)
            return h;
    }
    return -1;
}

// Asks for a page whose reply the user's flow control holds back before it comes, and waits until
// its method is out: the reply keeps the session it runs on in use until it is let go.
bool holdReply(int16_t user, int16_t req, const std::string &url)
{
    if (!FaStack_getWith(user, req, url, "Accept: */*\n", FA_REQ_LONG_REPLY, 1) ||
        !fa_flowctrl_urlResponse(user, req, 1))
        return false;
    return waitUntil([&] {
        const std::vector<int> seen = FaStack_outcome(user, req).statuses;
        return std::find(seen.begin(), seen.end(), FA_STATUS_METHOD_SENT) != seen.end();
    }, 60000);
}

// A class 0 WTP Invoke (group and message end) carrying a Disconnect PDU for a session id.
std::string disconnectInvoke(uint16_t tid, uint32_t session)
{
    std::string pdu(1, '\x05');
    wsp_put_uintvar(session, &pdu);
    return std::string(1, '\x0E') + (char)(tid >> 8) + (char)tid + '\0' + pdu;
}

// A session kept aside ends when its gateway disconnects it: the next request for that gateway
// connects anew. A halt ends the sessions kept aside too, and each gateway hears its Disconnect.
TEST_F(RequestQueue, ASessionKeptAsideEndsWithItsGatewaysDisconnectOrAHalt)
{
    VersionRelay first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(routeThrough(3, first.port));
    AddedUser a("aside", 3);
    ASSERT_GE(a.id, 0);
    ASSERT_TRUE(FaStack_getAs(a.id, 1940, url(1)));
    expectPage(a.id, 1940, 1);
    ASSERT_TRUE(routeThrough(3, second.port));
    ASSERT_TRUE(FaStack_getAs(a.id, 1941, url(2)));
    expectPage(a.id, 1941, 2);
    const int16_t kept = sessionTo(first.port);
    ASSERT_GE(kept, 0) << "the first session was not kept";
    ASSERT_GE(sessionTo(second.port), 0);

    const size_t connects = first.connects().size();
    ASSERT_FALSE(first.sessionIds().empty());
    ASSERT_TRUE(first.invokeToPhone(0x0140, disconnectInvoke(0x0140, first.sessionIds().back())));
    ASSERT_TRUE(waitUntil([&] { return sessionTo(first.port) < 0; })) << "the kept session outlived its gateway";
    ASSERT_TRUE(routeThrough(3, first.port));
    ASSERT_TRUE(FaStack_getAs(a.id, 1942, url(3)));
    expectPage(a.id, 1942, 3);
    EXPECT_GT(first.connects().size(), connects);

    // Now the second gateway's session is the one kept aside: a halt ends it with a Disconnect,
    // and the open one with it.
    ASSERT_GE(sessionTo(second.port), 0);
    const size_t disconnects = second.disconnects().size();
    ASSERT_TRUE(wapFA_halt(a.id));
    ASSERT_TRUE(waitUntil([&] { return second.disconnects().size() == disconnects + 1; }));
    EXPECT_TRUE(waitUntil([&] { return sessionTo(second.port) < 0 && sessionTo(first.port) < 0; }));
}

// The session manager holds few sessions (the layer three connection-oriented ones, one user's at
// most three): a new gateway's session takes the room of the session kept aside longest, which its
// gateway hears as a Disconnect; the others are still taken up again without a Connect.
TEST_F(RequestQueue, TheSessionKeptAsideLongestGivesWayToANewGateway)
{
    VersionRelay relays[4];
    for (VersionRelay &r : relays)
        ASSERT_TRUE(r.start());
    AddedUser a("rooms", 3);
    ASSERT_GE(a.id, 0);
    int16_t req = 1950;
    auto fetchThrough = [&](VersionRelay &r) {
        if (!routeThrough(3, r.port))
            return false;
        ++req;
        if (!FaStack_getAs(a.id, req, url(req % 6)))
            return false;
        expectPage(a.id, req, req % 6);
        return true;
    };
    // The sessions of earlier tests are ended first: the suite's own user keeps none open.
    ASSERT_TRUE(wapFA_halt(user));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(fetchThrough(relays[i])) << i;
    std::vector<size_t> connects;
    for (VersionRelay &r : relays)
        connects.push_back(r.connects().size());
    const size_t firstDisconnects = relays[0].disconnects().size();
    ASSERT_TRUE(fetchThrough(relays[3]));
    EXPECT_TRUE(waitUntil([&] { return relays[0].disconnects().size() == firstDisconnects + 1; }))
        << "the oldest session kept aside was not ended";
    EXPECT_LT(sessionTo(relays[0].port), 0);
    // The second relay's session is still kept: taken up without a Connect. The first's went.
    ASSERT_TRUE(fetchThrough(relays[1]));
    EXPECT_EQ(connects[1], relays[1].connects().size());
    ASSERT_TRUE(fetchThrough(relays[0]));
    EXPECT_GT(relays[0].connects().size(), connects[0]);
}

// The sessions in use are never given up for a new gateway: with three connection-oriented
// sessions each holding a reply the user holds back, a request for a fourth gateway fails as the
// session manager's refusal {1}. Once one of them has delivered its reply and is idle, it gives way
// and the fourth gateway serves; the other held replies still come whole.
TEST_F(RequestQueue, SessionsInUseAreNotGivenUpForANewGateway)
{
    VersionRelay relays[4];
    for (VersionRelay &r : relays)
        ASSERT_TRUE(r.start());
    AddedUser a("busy", 3);
    ASSERT_GE(a.id, 0);
    ASSERT_TRUE(wapFA_halt(user)); // the sessions of earlier tests end
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int16_t req = (int16_t)(1960 + i);
        ASSERT_TRUE(routeThrough(3, relays[i].port));
        ASSERT_TRUE(holdReply(a.id, req, url(i)));
    }
    ASSERT_TRUE(routeThrough(3, relays[3].port));
    ASSERT_TRUE(FaStack_getAs(a.id, 1963, url(3)));
    ASSERT_TRUE(FaStack_waitEnded(a.id, 1963));
    const FaOutcome refused = FaStack_outcome(a.id, 1963);
    EXPECT_EQ(FA_REPLY_INT_ERR, refused.replyType);
    EXPECT_EQ(1u, refused.detail);
    EXPECT_TRUE(relays[3].connects().empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(sessionTo(relays[i].port), 0) << i;

    ASSERT_TRUE(fa_flowctrl_urlResponse(a.id, 1960, 0));
    expectPage(a.id, 1960, 0);
    ASSERT_TRUE(FaStack_getAs(a.id, 1964, url(4)));
    expectPage(a.id, 1964, 4);
    EXPECT_LT(sessionTo(relays[0].port), 0) << "the idle session did not give way";
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(fa_flowctrl_urlResponse(a.id, (int16_t)(1960 + i), 0));
        expectPage(a.id, (int16_t)(1960 + i), i);
    }
}

// A request for the web session's new gateway while another still waits on the open session: the
// open session is kept aside with that request still running on it, and the new request goes
// through the new gateway. The waiting request gets its reply from the old gateway, whole and sent
// once. (Before, the new request waited until the old session's last reply had come.)
TEST_F(RequestQueue, ASessionStillInUseIsKeptAsideWhileTheNewGatewayServes)
{
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    VersionRelay first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(routeThrough(3, first.port));
    AddedUser other("switching", 3);
    ASSERT_GE(other.id, 0);
    ASSERT_TRUE(FaStack_getAs(other.id, 1400, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));

    ASSERT_TRUE(routeThrough(3, second.port));
    ASSERT_TRUE(FaStack_getAs(other.id, 1401, url(4)));
    expectPage(other.id, 1401, 4);
    ASSERT_TRUE(FaStack_waitEnded(other.id, 1400));
    FaOutcome slow = FaStack_outcome(other.id, 1400);
    EXPECT_EQ(FA_REPLY_OK, slow.replyType);
    EXPECT_EQ("slow page\n", slow.body);
    EXPECT_FALSE(slowHits(2, 0)) << "the waiting request was sent again";
    // Each relay saw one session (its Connect sent twice, as the relay makes Kannel answer 1.2).
    EXPECT_EQ(2u, first.connects().size());
    EXPECT_EQ(2u, second.connects().size());
}

// A reply the user holds back keeps its request on the session for as long as the user likes: a
// request for the web session's new gateway meanwhile is served through the new gateway, while the
// session kept aside still holds the reply; released, the reply comes whole, acknowledged on the
// kept session, which a later request for the old gateway takes up again without a new Connect.
// (Before, the new request waited for the old session's users to let it close, and failed when
// they refused.)
TEST_F(RequestQueue, AReplyHeldBackOnASessionKeptAsideStillComesWhole)
{
    VersionRelay first, second;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(routeThrough(3, first.port));
    AddedUser other("holding", 3);
    ASSERT_GE(other.id, 0);
    ASSERT_TRUE(holdReply(other.id, 1450, url(2)));
    const size_t firstConnects = first.connects().size();

    ASSERT_TRUE(routeThrough(3, second.port));
    ASSERT_TRUE(FaStack_getAs(other.id, 1451, url(3)));
    expectPage(other.id, 1451, 3);
    EXPECT_FALSE(FaStack_outcome(other.id, 1450).ended) << "a held reply ended by itself";
    EXPECT_GE(sessionTo(first.port), 0) << "the session holding the reply was not kept";

    ASSERT_TRUE(fa_flowctrl_urlResponse(other.id, 1450, 0));
    expectPage(other.id, 1450, 2);
    ASSERT_TRUE(routeThrough(3, first.port));
    ASSERT_TRUE(FaStack_getAs(other.id, 1452, url(4)));
    expectPage(other.id, 1452, 4);
    EXPECT_EQ(firstConnects, first.connects().size()) << "the kept session was not taken up again";
}

// A user that asked for status codes (option 0) is told how its requests progress: a request that
// needs a new call hears the bearer selected and connected and the gateway being connected to, then
// the method sent and its result; one on the open session only the last three. The browser's user
// ("WYVO2.0") is told when the call is lost, even while no request runs, and the next request then
// makes a new call. A halt ends the session and the call it ran on: the next request makes a new
// call too. A user that did not ask is told nothing.
TEST_F(RequestQueue, StatusCodesTellHowARequestProgressesAndALostCallIsToldTheBrowser)
{
    int16_t browser = FaStack_addUser("WYVO2.0", 0);
    ASSERT_GE(browser, 0);
    ASSERT_TRUE(wapFA_set_userOptions(browser, FA_OPTION_STATUS, 1));
    ASSERT_TRUE(FaStack_getAs(browser, 1500, url(1)));
    expectPage(browser, 1500, 1);

    FaStack_dropCall();
    ASSERT_TRUE(waitUntil([&] { return !FaStack_outcome(browser, 0).statuses.empty(); }));
    EXPECT_EQ(std::vector<int>{FA_STATUS_BEARER_LOST}, FaStack_outcome(browser, 0).statuses);

    ASSERT_TRUE(FaStack_getAs(browser, 1501, url(2)));
    expectPage(browser, 1501, 2);
    const std::vector<int> newCall = {FA_STATUS_BEARER_SELECTED, FA_STATUS_BEARER_CONNECTED, FA_STATUS_CONNECTING,
                                      FA_STATUS_METHOD_SENDING,  FA_STATUS_METHOD_SENT,      FA_STATUS_RESULT};
    EXPECT_EQ(newCall, FaStack_outcome(browser, 1501).statuses);
    ASSERT_TRUE(FaStack_getAs(browser, 1502, url(3)));
    expectPage(browser, 1502, 3);
    const std::vector<int> openSession = {FA_STATUS_METHOD_SENDING, FA_STATUS_METHOD_SENT, FA_STATUS_RESULT};
    EXPECT_EQ(openSession, FaStack_outcome(browser, 1502).statuses);

    ASSERT_TRUE(wapFA_halt(browser)); // nobody else has requests: the session ends, and its call
    ASSERT_TRUE(FaStack_getAs(browser, 1504, url(5)));
    expectPage(browser, 1504, 5);
    EXPECT_EQ(newCall, FaStack_outcome(browser, 1504).statuses);

    ASSERT_TRUE(FaStack_get(1503, url(4)));
    expectPage(user, 1503, 4);
    EXPECT_TRUE(FaStack_outcome(user, 1503).statuses.empty());
    ASSERT_TRUE(wapFA_deregister("WYVO2.0", browser));
}

// The gateway pushes inside the open session. A ConfirmedPush (class 1) reaches the push handler in
// the connectionless form (an identifier octet, then a Push) and is acknowledged; a Push (class 0)
// reaches it too and is not answered; with no handler a ConfirmedPush is aborted (0xEA), and so is
// a class 1 invoke that is no push (0xE0).
// A WTP datagram's PDU type and transaction id (without the direction bit); whether it is sent again.
int wtpType(const std::string &d) { return d.empty() ? -1 : ((uint8_t)d[0] >> 3) & 0x0F; }
uint16_t wtpTid(const std::string &d) { return d.size() >= 3 ? (uint16_t)((((uint8_t)d[1] << 8) | (uint8_t)d[2]) & 0x7FFF) : 0; }
bool wtpResent(const std::string &d) { return !d.empty() && ((uint8_t)d[0] & 0x01); }

// A ConnectReply granting the push and confirmed push options (a Protocol Options capability of
// 0xC0 in place of any the gateway sent), as Kannel, which grants neither, does not; other PDUs
// pass unchanged (an empty answer).
std::string grantPushes(const std::string &pdu) { return connectReplyWithOptions(pdu, 0xC0); }

// A Push PDU: type, headers length, content type application/vnd.wap.sic, then the body.
const std::string kPushBody("\x02\x05\x6A\x00\x45\xC6\x0C\x03news\x00\x01\x01", 16);
std::string pushPdu(char type) { return std::string(1, type) + std::string("\x01\xAE", 2) + kPushBody; }
// A WTP Invoke (group and message end) with its transaction id and class.
std::string invokePdu(uint16_t tid, char tcl, const std::string &pdu)
{
    return std::string(1, '\x0E') + (char)(tid >> 8) + (char)tid + tcl + pdu;
}
// The phone's answer to a transaction the relay started, once it came (empty when none did).
std::string answerTo(VersionRelay &relay, uint16_t tid)
{
    std::string found;
    waitUntil([&] {
        for (const std::string &d : relay.answersToInvokes())
            if (d.size() >= 3 && (uint8_t)d[1] == (uint8_t)((tid >> 8) | 0x80) && (uint8_t)d[2] == (uint8_t)tid)
                found = d;
        return !found.empty();
    });
    return found;
}

// On a session whose gateway granted no push (Kannel grants none), the layer takes no push: a
// ConfirmedPush is aborted as a protocol error and a Push is dropped; neither reaches the handler,
// and the session goes on serving. Before, the agent took pushes whatever the session had agreed.
TEST_F(RequestQueue, ASessionGrantedNoPushTakesNone)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("unpushed", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1210, url(0)));
    expectPage(other, 1210, 0);
    const size_t before = pushesSeen().size();
    wapFA_set_pushHandler(recordPush);
    ASSERT_TRUE(relay.invokeToPhone(0x0127, invokePdu(0x0127, 1, pushPdu(0x07))));
    const std::string refused = answerTo(relay, 0x0127);
    ASSERT_EQ(4u, refused.size());
    EXPECT_EQ(4, wtpType(refused));
    EXPECT_EQ(WSP_REASON_PROTOERR, (uint8_t)refused[3]);
    ASSERT_TRUE(relay.invokeToPhone(0x0128, invokePdu(0x0128, 0, pushPdu(0x06))));
    ASSERT_TRUE(FaStack_getAs(other, 1211, url(1)));
    expectPage(other, 1211, 1);
    EXPECT_EQ(before, pushesSeen().size());
    wapFA_set_pushHandler(nullptr);
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("unpushed", other));
}

// On a session granted pushes (the relay adds them to Kannel's ConnectReply), the layer reads the
// gateway's pushes and the agent hands each to the push handler as the gateway sent it.
TEST_F(RequestQueue, PushesInsideTheSessionReachTheHandlerAndConfirmedOnesAreAcknowledged)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    relay.rewriteResults(grantPushes);
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("pushed", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1200, url(0)));
    expectPage(other, 1200, 0);

    const std::string &body = kPushBody;
    auto invoke = invokePdu;
    auto answerTo = [&](uint16_t tid) { return ::answerTo(relay, tid); };
    auto pduType = wtpType;

    wapFA_set_pushHandler(recordPush);
    ASSERT_TRUE(relay.invokeToPhone(0x0123, invoke(0x0123, 1, pushPdu(0x07))));
    std::string ack = answerTo(0x0123);
    EXPECT_EQ(3, pduType(ack)) << "a confirmed push is acknowledged";
    ASSERT_TRUE(relay.invokeToPhone(0x0124, invoke(0x0124, 0, pushPdu(0x06))));
    ASSERT_TRUE(waitUntil([] { return pushesSeen().size() >= 2; }));
    for (const std::string &p : pushesSeen()) {
        EXPECT_EQ(std::string("\x00\x06\x01\xAE", 4) + body, p);
        wsp_Reply push;
        ASSERT_EQ(WSP_CODEC_OK, wsp_parse_push(reinterpret_cast<const uint8_t *>(p.data()) + 1, p.size() - 1, &push));
        EXPECT_EQ("application/vnd.wap.sic", push.content_type);
    }

    wapFA_set_pushHandler(nullptr);
    ASSERT_TRUE(relay.invokeToPhone(0x0125, invoke(0x0125, 1, pushPdu(0x07))));
    std::string refused = answerTo(0x0125);
    EXPECT_EQ(4, pduType(refused));
    EXPECT_EQ(std::string(1, '\xEA'), refused.substr(3, 1));
    ASSERT_TRUE(relay.invokeToPhone(0x0126, invoke(0x0126, 1, std::string("\x40\x00", 2))));
    std::string notPush = answerTo(0x0126);
    EXPECT_EQ(4, pduType(notPush));
    EXPECT_EQ(std::string(1, '\xE0'), notPush.substr(3, 1));
    EXPECT_EQ(2u, pushesSeen().size());
    // The session still serves requests.
    ASSERT_TRUE(FaStack_getAs(other, 1201, url(1)));
    expectPage(other, 1201, 1);
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("pushed", other));
}

// A Connect the gateway aborts for its protocol is sent again asking for the next older header
// encoding; one aborted for its segmentation is sent again with the same encoding and the
// configured SDUs (2000 octets) in place of the 357000 that segmentation carries. The page is
// served on the session that follows.
struct AbortCase {
    uint8_t reason;
    const char *version; // asked by the second Connect
    bool smallSdu;
};
class ConnectAborted : public RequestQueue, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(ConnectAborted, TheConnectIsSentAgainAsTheReasonAsks)
{
    const AbortCase &c = GetParam();
    VersionRelay relay(c.reason);
    ASSERT_TRUE(relay.start());
    std::string asked, small, big;
    ASSERT_EQ(WSP_CODEC_OK, wsp_enc_hdr((std::string("Encoding-version: ") + c.version).c_str(), &asked, c.version));
    // Capabilities: client then server SDU size, each a uintvar after its identifier and length.
    wsp_put_uintvar(2000, &small);
    wsp_put_uintvar(357000, &big);
    // The connection database keeps a few web sessions only: every case uses the same one, and ends
    // its session when done.
    const int16_t web = 9;
    static int16_t req = 800;
    ++req;
    ASSERT_TRUE(routeThrough(web, relay.port));
    int16_t other = FaStack_addUser("aborted", web);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, req, url(0)));
    expectPage(other, req, 0);
    std::vector<std::string> conns = relay.connects();
    ASSERT_EQ(2u, conns.size());
    EXPECT_NE(std::string::npos, conns[0].find(big));
    EXPECT_NE(std::string::npos, conns[1].find(asked));
    EXPECT_EQ(c.smallSdu, conns[1].find(small) != std::string::npos);
    EXPECT_EQ(!c.smallSdu, conns[1].find(big) != std::string::npos);
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("aborted", other));
}
INSTANTIATE_TEST_SUITE_P(Reasons, ConnectAborted,
                         ::testing::Values(AbortCase{0xE0, "1.3", false}, AbortCase{0xE5, "1.3", false},
                                           AbortCase{0xFE, "1.4", true}, AbortCase{0xDF, "1.4", true}));

// The capabilities a captured Connect (a WTP Invoke) proposed, read over the protocol's defaults.
bool proposedIn(const std::string &invoke, wsp_capabilities *caps)
{
    size_t at = invoke.find(std::string("\x01\x10", 2), 4);
    if (at == std::string::npos)
        return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(invoke.data());
    wsp_cursor c = {p + at + 2, p + invoke.size()};
    uint32_t capLen = 0, hdrLen = 0;
    if (wsp_get_uintvar(&c, &capLen) != WSP_CODEC_OK || wsp_get_uintvar(&c, &hdrLen) != WSP_CODEC_OK ||
        capLen > (size_t)(c.end - c.p))
        return false;
    wsp_default_capabilities(caps);
    return wsp_dec_capabilities(c.p, capLen, caps) == WSP_CODEC_OK;
}

// A session's slots once connected: its own, then the methods, the pushes and one class-0 slot.
void expectLayout(const wsp_session &rec, int methods, int pushes)
{
    ASSERT_EQ(methods + pushes + 2, rec.slot_count);
    EXPECT_EQ(WSP_SLOT_SESSION, rec.slot_list[0].kind);
    for (int i = 1; i <= methods; ++i)
        EXPECT_EQ(WSP_SLOT_METHOD, rec.slot_list[i].kind) << i;
    for (int i = methods + 1; i <= methods + pushes; ++i)
        EXPECT_EQ(WSP_SLOT_PUSH, rec.slot_list[i].kind) << i;
    EXPECT_EQ(WSP_SLOT_CLASS0, rec.slot_list[methods + pushes + 1].kind);
    for (int i = rec.slot_count; i < WSP_SLOTS; ++i) {
        EXPECT_EQ(-1, rec.tcbs[i]) << i;
        EXPECT_EQ(WSP_SLOT_FREE, rec.slot_list[i].kind) << i;
    }
}

// The handle of the agent's open session (the agent is the session manager's first user); -1 none.
// (The connection database files a gateway on a port of no WAP service under HTTP, so the relay's
// session is not among the connection-oriented ones wapSM_get_gwAddress answers for.)
int16_t openSessionHandle()
{
    for (int16_t h = 0; h < 0x7FFF; ++h) {
        uint8_t co = 0;
        if (wapSM_is_connOriented(0, h, &co) == 1)
            return h;
    }
    return -1;
}

// The gateway ends the session with a Disconnect naming it: the phone takes the session as gone
// (before, every Disconnect from the gateway was passed over, and the phone went on sending on a
// session the gateway had ended). The next request is served on a new session; a request still
// waiting at the gateway when the session ends is handed to the session set-up once more and gets
// its page on a new session. A Disconnect naming another session changes nothing.
TEST_F(RequestQueue, TheGatewaysDisconnectEndsTheSession)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("ended", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 1300, url(0)));
    expectPage(other, 1300, 0);
    ASSERT_FALSE(relay.sessionIds().empty());
    int16_t handle = openSessionHandle();
    ASSERT_GE(handle, 0);

    size_t connects = relay.connects().size();
    ASSERT_TRUE(relay.invokeToPhone(0x0130, disconnectInvoke(0x0130, relay.sessionIds().back() + 1)));
    ASSERT_TRUE(FaStack_getAs(other, 1301, url(1)));
    expectPage(other, 1301, 1);
    EXPECT_EQ(connects, relay.connects().size());
    EXPECT_EQ(handle, openSessionHandle());

    ASSERT_TRUE(relay.invokeToPhone(0x0131, disconnectInvoke(0x0131, relay.sessionIds().back())));
    ASSERT_TRUE(waitUntil([&] { return openSessionHandle() != handle; }));
    ASSERT_TRUE(FaStack_getAs(other, 1302, url(2)));
    expectPage(other, 1302, 2);
    EXPECT_GT(relay.connects().size(), connects);

    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_getAs(other, 1303, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    connects = relay.connects().size();
    ASSERT_TRUE(relay.invokeToPhone(0x0132, disconnectInvoke(0x0132, relay.sessionIds().back())));
    ASSERT_TRUE(FaStack_waitEnded(other, 1303));
    FaOutcome o = FaStack_outcome(other, 1303);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << o.detail;
    EXPECT_EQ("slow page\n", o.body);
    EXPECT_TRUE(slowHits(2));
    EXPECT_GT(relay.connects().size(), connects);
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("ended", other));
}

// The open session is a record of the WSP layer: the session manager's WSP user (with the agent's
// callbacks joined to it) owns it, it is connected, and its slots are control blocks WTP holds for
// it; the gateway's Disconnect frees the record and the next page takes one again.
TEST_F(RequestQueue, TheOpenSessionIsARecordOfTheWspLayer)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("layered", 3);
    ASSERT_GE(other, 0);
    // The layer's sessions in use.
    auto inUse = [] {
        std::vector<const wsp_session *> v;
        for (int16_t s = 0; s < WSP_SESSIONS; ++s)
            if (wsp_session_at(s)->user != WSP_FREE)
                v.push_back(wsp_session_at(s));
        return v;
    };
    auto disconnect = [](uint16_t tid, uint32_t session) {
        std::string pdu(1, '\x05');
        wsp_put_uintvar(session, &pdu);
        return std::string(1, '\x0E') + (char)(tid >> 8) + (char)tid + '\0' + pdu;
    };
    for (int16_t round = 0; round < 2; ++round) {
        ASSERT_TRUE(FaStack_getAs(other, (int16_t)(2600 + round), url(round)));
        expectPage(other, (int16_t)(2600 + round), round);
        ASSERT_TRUE(waitUntil([&] { return inUse().size() == 1 && inUse()[0]->state == WSP_S_CONNECTED; }))
            << "round " << round;
        const wsp_session *rec = inUse()[0];
        const wsp_user *owner = wsp_user_at(rec->user);
        ASSERT_NE(nullptr, owner);
        EXPECT_TRUE(owner->in_use);
        EXPECT_NE(nullptr, owner->conn.disconnect_ind);
        // The Connect proposed the agent's sizes, the six methods and two confirmed pushes the
        // layer allows; the slots follow what Kannel granted, read over that proposal.
        std::vector<std::string> connects = relay.connects(), replies = relay.connectReplies();
        ASSERT_FALSE(connects.empty());
        ASSERT_FALSE(replies.empty());
        wsp_capabilities proposed;
        ASSERT_TRUE(proposedIn(connects.back(), &proposed));
        EXPECT_EQ(357000u, proposed.client_sdu);
        EXPECT_EQ(357000u, proposed.server_sdu);
        EXPECT_EQ(6, proposed.method_mor);
        EXPECT_EQ(2, proposed.push_mor);
        EXPECT_EQ(WSP_OPT_CONFIRMED_PUSH | WSP_OPT_PUSH, proposed.options);
        wsp_ConnectReply granted;
        ASSERT_EQ(WSP_CODEC_OK, wsp_parse_connect_reply(reinterpret_cast<const uint8_t *>(replies.back().data()),
                                                        replies.back().size(), &proposed, &granted));
        wsp_free_capabilityLists(&granted.caps);
        wsp_capabilities held;
        ASSERT_EQ(WSP_OK, wsp_get_sessionCapabilities(&held, (int16_t)(rec - wsp_session_at(0))));
        EXPECT_EQ(granted.caps.client_sdu, held.client_sdu);
        EXPECT_EQ(granted.caps.method_mor, held.method_mor);
        EXPECT_EQ(granted.caps.push_mor, held.push_mor);
        EXPECT_EQ(granted.caps.options, held.options);
        expectLayout(*rec, held.method_mor, held.push_mor);
        for (int i = 0; i < rec->slot_count; ++i)
            EXPECT_NE(WTP_FREE, wtp_get_tcbState(rec->tcbs[i])) << i;
        int16_t handle = openSessionHandle();
        const uint16_t tid = (uint16_t)(0x0170 + round);
        ASSERT_TRUE(relay.invokeToPhone(tid, disconnect(tid, relay.sessionIds().back())));
        ASSERT_TRUE(waitUntil([&] { return openSessionHandle() != handle && inUse().empty(); })) << "round " << round;
    }
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("layered", other));
}

// A request handed to the session set-up just as the gateway's Disconnect arrives is served on a
// new session. Before, the open session could still be given to it in the moment between the
// Disconnect and the session's release (the set-up's check of the preferred gateway answering in
// between): the request then waited for ever on a session that no longer existed. The moment is
// short, so the request and the Disconnect are sent together a number of times. Each round opens
// new sessions, so the rounds also show that a session gives its transport back (before, each
// session's datagram socket kept its local port taken, and after some thirty sessions in one
// process every new session failed).
TEST_F(RequestQueue, ARequestMeetingTheGatewaysDisconnectIsServedOnANewSession)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("racing", 3);
    ASSERT_GE(other, 0);
    auto disconnect = [](uint16_t tid, uint32_t session) {
        std::string pdu(1, '\x05');
        wsp_put_uintvar(session, &pdu);
        return std::string(1, '\x0E') + (char)(tid >> 8) + (char)tid + '\0' + pdu;
    };
    for (int16_t round = 0; round < 20; ++round) {
        const int16_t up = (int16_t)(2400 + 2 * round), racing = (int16_t)(up + 1);
        ASSERT_TRUE(FaStack_getAs(other, up, url(round % 3)));
        expectPage(other, up, round % 3);
        ASSERT_FALSE(relay.sessionIds().empty());
        const uint16_t tid = (uint16_t)(0x0140 + round);
        ASSERT_TRUE(FaStack_getAs(other, racing, url((round + 1) % 3)));
        ASSERT_TRUE(relay.invokeToPhone(tid, disconnect(tid, relay.sessionIds().back())));
        ASSERT_TRUE(FaStack_waitEnded(other, racing, 60000)) << "round " << round;
        FaOutcome o = FaStack_outcome(other, racing);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "round " << round << " detail " << o.detail;
        EXPECT_TRUE(o.body == g_world->pages[(size_t)((round + 1) % 3)]) << "round " << round;
    }
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("racing", other));
}

// A ConnectReply taken apart: the session id as sent, the capabilities and the headers.
struct ReplyParts {
    std::string id, caps, headers;
};
bool splitConnectReply(const std::string &pdu, ReplyParts *out)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pdu.data());
    wsp_cursor c = {p + 1, p + pdu.size()};
    uint32_t id = 0, capLen = 0, hdrLen = 0;
    if (pdu.empty() || p[0] != 0x02 || wsp_get_uintvar(&c, &id) != WSP_CODEC_OK)
        return false;
    out->id = pdu.substr(1, (size_t)(c.p - p - 1));
    if (wsp_get_uintvar(&c, &capLen) != WSP_CODEC_OK || wsp_get_uintvar(&c, &hdrLen) != WSP_CODEC_OK ||
        (size_t)(c.end - c.p) != (size_t)capLen + hdrLen)
        return false;
    size_t at = (size_t)(c.p - p);
    out->caps = pdu.substr(at, capLen);
    out->headers = pdu.substr(at + capLen);
    return true;
}

// What the gateway's ConnectReply is turned into, and whether the phone takes it.
struct ReplyCase {
    const char *name;
    std::string caps;   // the capabilities sent instead of the gateway's
    std::string id;     // the session id sent instead of the gateway's (empty: the gateway's)
    int capLenOff;      // added to the capabilities' length
    bool taken;
};
void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }

class ConnectReplyCheck : public RequestQueue, public ::testing::WithParamInterface<ReplyCase> {};

// The phone proposes 357000-octet SDUs (segmentation is on), six methods, two pushes and the two push options. A
// ConnectReply granting more than that, an option or a code page not proposed, a capability
// without its value, a malformed session id or lengths that do not add up is refused: the
// Connect's transaction is aborted with PROTOERR (0xE0), the request fails with a gateway error,
// and the next request, answered as the gateway sent it, is served. A reply granting one method,
// no pushes and the push option alone is taken: the session runs its requests one at a time in
// three slots (its own, the method, the class-0 one), with confirmed push cleared.
TEST_P(ConnectReplyCheck, TheGatewayMayGrantNoMoreThanWasProposed)
{
    const ReplyCase &c = GetParam();
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("checked", 3);
    ASSERT_GE(other, 0);
    std::atomic<int> rewritten{0};
    relay.rewriteResults([&](const std::string &pdu) {
        ReplyParts parts;
        if ((!c.taken && rewritten > 0) || !splitConnectReply(pdu, &parts))
            return std::string();
        ++rewritten;
        std::string out(1, '\x02');
        out += c.id.empty() ? parts.id : c.id;
        wsp_put_uintvar((uint32_t)((int)c.caps.size() + c.capLenOff), &out);
        wsp_put_uintvar((uint32_t)parts.headers.size(), &out);
        return out + c.caps + parts.headers;
    });
    static int16_t req = 3000;
    req = (int16_t)(req + 4);
    if (c.taken) {
        for (int16_t i = 0; i < 3; ++i)
            ASSERT_TRUE(FaStack_getAs(other, (int16_t)(req + i), url(i)));
        for (int16_t i = 0; i < 3; ++i)
            expectPage(other, (int16_t)(req + i), i);
        const wsp_session *rec = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (int16_t s = 0; s < WSP_SESSIONS; ++s)
                if (wsp_session_at(s)->user != WSP_FREE && wsp_session_at(s)->state == WSP_S_CONNECTED)
                    rec = wsp_session_at(s);
            return rec != nullptr;
        }));
        expectLayout(*rec, 1, 0);
        EXPECT_EQ(WSP_OPT_PUSH, rec->caps.options);
        EXPECT_TRUE(relay.abortsFromPhone().empty());
    } else {
        ASSERT_TRUE(FaStack_getAs(other, req, url(0)));
        ASSERT_TRUE(FaStack_waitEnded(other, req));
        FaOutcome o = FaStack_outcome(other, req);
        EXPECT_EQ(FA_REPLY_GW_ERR, o.replyType);
        EXPECT_EQ(1, rewritten.load());
        ASSERT_TRUE(waitUntil([&] { return !relay.abortsFromPhone().empty(); }));
        std::vector<std::string> aborts = relay.abortsFromPhone();
        ASSERT_EQ(1u, aborts.size());
        EXPECT_EQ(0x21, (uint8_t)aborts[0][0]) << "a user abort";
        EXPECT_EQ(0xE0, (uint8_t)aborts[0][3]);
        ASSERT_TRUE(FaStack_getAs(other, (int16_t)(req + 1), url(1)));
        expectPage(other, (int16_t)(req + 1), 1);
    }
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("checked", other));
}
INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectReplyCheck,
    ::testing::Values(ReplyCase{"MoreMethodsThanProposed", std::string("\x02\x83\x07", 3), "", 0, false},
                      ReplyCase{"ServerSduOfZero", std::string("\x02\x81\x00", 3), "", 0, false},
                      ReplyCase{"ClientSduAboveTheProposal", std::string("\x04\x80\x98\xB5\x00", 5), "", 0, false},
                      ReplyCase{"SessionResumeNotProposed", std::string("\x02\x82\x60", 3), "", 0, false},
                      ReplyCase{"CodePagesNotProposed", std::string("\x02\x86\x01", 3), "", 0, false},
                      ReplyCase{"MethodMorWithoutValue", std::string("\x01\x83", 2), "", 0, false},
                      ReplyCase{"PaddedSessionId", std::string(), std::string("\x80\x01", 2), 0, false},
                      ReplyCase{"LengthsNotAddingUp", std::string("\x02\x83\x01", 3), "", 1, false},
                      ReplyCase{"OneMethodNoPushes", std::string("\x02\x83\x01\x02\x84\x00\x02\x82\x40", 9), "",
                                0, true}),
    [](const ::testing::TestParamInfo<ReplyCase> &i) { return std::string(i.param.name); });

// A ConnectReply on a method's transaction answers no Connect: the phone aborts that transaction
// with PROTOERR and the request fails as aborted, while the session goes on serving (no new
// Connect). Before, every answer to a method was acknowledged and a PDU that was no Reply failed
// the request as an internal error.
TEST_F(RequestQueue, AConnectReplyToAMethodAbortsItsTransactionOnly)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("wronged", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 3100, url(0)));
    expectPage(other, 3100, 0);
    const size_t connects = relay.connects().size();
    std::atomic<int> rewritten{0};
    relay.rewriteResults([&](const std::string &pdu) {
        if ((uint8_t)pdu[0] != 0x04 || rewritten > 0)
            return std::string();
        ++rewritten;
        return std::string("\x02\x01\x00\x00", 4);
    });
    ASSERT_TRUE(FaStack_getAs(other, 3101, url(1)));
    ASSERT_TRUE(FaStack_waitEnded(other, 3101));
    FaOutcome o = FaStack_outcome(other, 3101);
    EXPECT_EQ(FA_REPLY_ABRT_ERR, o.replyType);
    EXPECT_EQ(0xE0u, o.detail);
    EXPECT_EQ(1, rewritten.load());
    ASSERT_TRUE(waitUntil([&] { return !relay.abortsFromPhone().empty(); }));
    std::vector<std::string> aborts = relay.abortsFromPhone();
    ASSERT_EQ(1u, aborts.size());
    EXPECT_EQ(0xE0, (uint8_t)aborts[0][3]);
    ASSERT_TRUE(FaStack_getAs(other, 3102, url(2)));
    expectPage(other, 3102, 2);
    EXPECT_EQ(connects, relay.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("wronged", other));
}

// How the gateway aborts a method, and what the request then gets.
struct MethodAbortCase {
    const char *name;
    uint8_t abortType; // WTP: 0 the provider's, 1 the user's
    uint8_t reason;
    int times;         // methods aborted in a row
    int replyType;
    uint32_t statusOrDetail; // the status of a reply, else the error's detail
};
void PrintTo(const MethodAbortCase &c, std::ostream *os) { *os << c.name; }

class MethodAborted : public RequestQueue, public ::testing::WithParamInterface<MethodAbortCase> {};

// A result too large for the phone (the session's MRUEXCEEDED, or the transport's message too
// large, 9) reads as status 413 without a body; before, it failed as an abort. A session lost under
// the method (DISCONNECT) the first time sends it again on a new session, and the page comes; lost
// the second time, the request fails as aborted with DISCONNECT. Any other reason fails it as
// aborted with that reason. The next request is served either way.
TEST_P(MethodAborted, TheReasonDecidesWhatTheRequestGets)
{
    const MethodAbortCase &c = GetParam();
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("aborted", 3);
    ASSERT_GE(other, 0);
    static int16_t req = 3500;
    req = (int16_t)(req + 2);
    relay.abortMethods(c.times, c.abortType, c.reason);
    ASSERT_TRUE(FaStack_getAs(other, req, url(1)));
    ASSERT_TRUE(FaStack_waitEnded(other, req, 60000));
    FaOutcome o = FaStack_outcome(other, req);
    EXPECT_EQ(c.replyType, o.replyType) << "detail " << o.detail << " status " << o.status;
    if (c.replyType == FA_REPLY_OK) {
        EXPECT_EQ(c.statusOrDetail, o.status);
        if (c.statusOrDetail == 200)
            EXPECT_TRUE(o.body == g_world->pages[1]) << o.body.size() << " bytes";
        else
            EXPECT_EQ("", o.body);
    } else {
        EXPECT_EQ(c.statusOrDetail, o.detail);
    }
    ASSERT_TRUE(FaStack_getAs(other, (int16_t)(req + 1), url(2)));
    expectPage(other, (int16_t)(req + 1), 2);
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("aborted", other));
}
INSTANTIATE_TEST_SUITE_P(
    Reasons, MethodAborted,
    ::testing::Values(MethodAbortCase{"TooLargeForTheSession", 1, 0xE6, 1, FA_REPLY_OK, 413},
                      MethodAbortCase{"TooLargeForTheTransport", 0, 9, 1, FA_REPLY_OK, 413},
                      MethodAbortCase{"SessionLostOnce", 1, 0xE1, 1, FA_REPLY_OK, 200},
                      MethodAbortCase{"SessionLostTwice", 1, 0xE1, 2, FA_REPLY_ABRT_ERR, 0xE1},
                      MethodAbortCase{"RefusedByThePeer", 1, 0xE8, 1, FA_REPLY_ABRT_ERR, 0xE8}),
    [](const ::testing::TestParamInfo<MethodAbortCase> &i) { return std::string(i.param.name); });

// A WSP Reply with the status octet, text/plain and the encoded header text given, and the body.
std::string replyPdu(uint8_t statusOctet, const char *headerText, const std::string &body)
{
    std::string headers("\x83", 1);
    std::string encoded;
    if (headerText && wsp_enc_hdr(headerText, &encoded, "1.2") != WSP_CODEC_OK)
        return std::string();
    headers += encoded;
    std::string pdu;
    pdu += '\x04';
    pdu += (char)statusOctet;
    wsp_put_uintvar((uint32_t)headers.size(), &pdu);
    return pdu + headers + body;
}

uint8_t statusOctet(int status)
{
    uint8_t octet = 0;
    return wsp_status_from_http(status, &octet) == WSP_CODEC_OK ? octet : (uint8_t)status;
}

struct StatusCase {
    const char *what;
    const char *path;        // asked of the origin through Kannel
    const char *headers;     // the request's headers (null: "Accept: */*")
    std::string reply;       // non-empty: the Reply the gateway sends instead of Kannel's
    int replyType;
    uint32_t statusOrDetail; // the status delivered, else the error's detail
    uint32_t replyDetail;    // a delivered reply's detail
    const char *range;       // a delivered reply's Content-Range, or null
};

// The status of a result decides whether the user gets it. Statuses a browser shows are delivered
// (a 206 with its entity length as the detail and its range made whole, as WSP carries no last
// position); a challenge or refusal without the header that answers it (401, 405, 407) and an interim
// status (100, 101) fail as an internal error {2}; a 204 or 205 with content, a 206 without, and a
// status outside HTTP's list fail as a gateway error {1}. The session serves the next row either way.
// Kannel itself sends no interim status, no content with 204 or 205, and no status outside its table,
// and the requests for its own 204 and empty 206 end as INT_ERR {3} (the agent before this table did
// the same): a relay sends those rows' Replies in its place.
TEST_F(RequestQueue, TheStatusOfAResultDecidesWhatTheUserGets)
{
    const std::string ten = "0123456789";
    const StatusCase cases[] = {
        {"401 with a challenge", "/auth", nullptr, "", FA_REPLY_OK, 401, 0, nullptr},
        {"401 without", "/status/401", nullptr, "", FA_REPLY_INT_ERR, 2, 0, nullptr},
        {"405 with Allow", "/status/405?header=Allow:GET", nullptr, "", FA_REPLY_OK, 405, 0, nullptr},
        {"405 without", "/status/405", nullptr, "", FA_REPLY_INT_ERR, 2, 0, nullptr},
        {"407 without", "/status/407", nullptr, "", FA_REPLY_INT_ERR, 2, 0, nullptr},
        {"402", "/status/402", nullptr, "", FA_REPLY_GW_ERR, 1, 0, nullptr},
        {"206 of a range", "/p1.txt", "Accept: */*\nRange: bytes=100-199\n", "", FA_REPLY_OK, 206,
         (uint32_t)g_world->pages[1].size(), "bytes 100-199/"},
        {"100", "/p0.txt", nullptr, replyPdu(statusOctet(100), nullptr, ""), FA_REPLY_INT_ERR, 2, 0, nullptr},
        {"101", "/p0.txt", nullptr, replyPdu(statusOctet(101), nullptr, ""), FA_REPLY_INT_ERR, 2, 0, nullptr},
        {"204 with content", "/p0.txt", nullptr, replyPdu(statusOctet(204), nullptr, ten), FA_REPLY_GW_ERR, 1, 0,
         nullptr},
        {"205 with content", "/p0.txt", nullptr, replyPdu(statusOctet(205), nullptr, ten), FA_REPLY_GW_ERR, 1, 0,
         nullptr},
        {"204 without content", "/p0.txt", nullptr, replyPdu(statusOctet(204), nullptr, ""), FA_REPLY_OK, 204, 0,
         nullptr},
        {"206 with nothing", "/p0.txt", nullptr, replyPdu(statusOctet(206), "Content-Range: bytes 0-0/10", ""),
         FA_REPLY_GW_ERR, 1, 0, nullptr},
        {"status 7", "/p0.txt", nullptr, replyPdu(0x07, nullptr, ""), FA_REPLY_GW_ERR, 1, 0, nullptr},
        {"206 from the relay", "/p0.txt", nullptr,
         replyPdu(statusOctet(206), "Content-Range: bytes 20-29/5000", ten), FA_REPLY_OK, 206, 5000,
         "bytes 20-29/5000"},
    };
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    AddedUser added("statuses", 3);
    const int16_t other = added.id;
    ASSERT_GE(other, 0);
    int16_t req = 4000;
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reply = c.reply;
        relay.rewriteResults([reply](const std::string &pdu) {
            return !reply.empty() && !pdu.empty() && pdu[0] == '\x04' ? reply : std::string();
        });
        ++req;
        ASSERT_TRUE(FaStack_getWith(other, req, g_world->kannel.url(c.path), c.headers ? c.headers : "Accept: */*\n"));
        ASSERT_TRUE(FaStack_waitEnded(other, req, 60000));
        FaOutcome o = FaStack_outcome(other, req);
        EXPECT_EQ(c.replyType, o.replyType) << "status " << o.status << " detail " << o.detail;
        if (c.replyType == FA_REPLY_OK) {
            EXPECT_EQ(c.statusOrDetail, o.status);
            EXPECT_EQ(c.replyDetail, o.detail);
        } else {
            EXPECT_EQ(c.statusOrDetail, o.detail);
        }
        if (c.range) {
            EXPECT_NE(std::string::npos, o.headers.find(c.range)) << o.headers;
        }
        if (c.replyType != FA_REPLY_OK) {
            // The session serves the next request after a failed one.
            relay.rewriteResults(nullptr);
            ASSERT_TRUE(FaStack_getAs(other, ++req, url(2)));
            expectPage(other, req, 2);
        }
    }
    relay.rewriteResults(nullptr);
    ASSERT_TRUE(FaStack_getAs(other, ++req, url(2)));
    expectPage(other, req, 2);
    EXPECT_EQ(2u, relay.connects().size()) << "one session served every row";
}

// A session granted one method at a time. While that method waits at the gateway (a slow page), the
// next request finds no room on the session: the credit query marks the session and the request
// waits for the method's answer, which tells the session manager that there is room again (session
// status 1); it is then served on the same session, without a new Connect, and the mark is gone.
TEST_F(RequestQueue, ARequestWaitsForRoomOnASessionWhoseMethodsAreAllOutstanding)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    relay.rewriteResults([](const std::string &pdu) {
        ReplyParts parts;
        if (!splitConnectReply(pdu, &parts))
            return std::string();
        const std::string caps("\x02\x83\x01\x02\x84\x00", 6);
        std::string out(1, '\x02');
        out += parts.id;
        wsp_put_uintvar((uint32_t)caps.size(), &out);
        wsp_put_uintvar((uint32_t)parts.headers.size(), &out);
        return out + caps + parts.headers;
    });
    int16_t other = FaStack_addUser("crowded", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 3200, url(0)));
    expectPage(other, 3200, 0);
    const wsp_session *rec = nullptr;
    for (int16_t s = 0; s < WSP_SESSIONS; ++s)
        if (wsp_session_at(s)->user != WSP_FREE && wsp_session_at(s)->state == WSP_S_CONNECTED)
            rec = wsp_session_at(s);
    ASSERT_NE(nullptr, rec);
    ASSERT_EQ(1, rec->caps.method_mor);
    const size_t connects = relay.connects().size();

    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_getAs(other, 3201, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_TRUE(FaStack_getAs(other, 3202, url(1)));
    ASSERT_TRUE(waitUntil([&] { return (rec->flow_flags & 1) != 0; })) << "no credit query found the session full";
    EXPECT_FALSE(FaStack_outcome(other, 3201).ended);
    expectPage(other, 3202, 1);
    FaOutcome slow = FaStack_outcome(other, 3201);
    EXPECT_TRUE(slow.ended);
    EXPECT_EQ("slow page\n", slow.body);
    EXPECT_EQ(0, rec->flow_flags & 1);
    EXPECT_EQ(connects, relay.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("crowded", other));
}

// The gateway's ConnectReply with its capabilities replaced by the given ones (its session id and
// headers kept); any other result unchanged.
std::function<std::string(const std::string &)> grant(const std::string &caps)
{
    return [caps](const std::string &pdu) {
        ReplyParts parts;
        if (!splitConnectReply(pdu, &parts))
            return std::string();
        std::string out(1, '\x02');
        out += parts.id;
        wsp_put_uintvar((uint32_t)caps.size(), &out);
        wsp_put_uintvar((uint32_t)parts.headers.size(), &out);
        return out + caps + parts.headers;
    };
}

// The agent's open session in the layer, once connected; null when there is none.
const wsp_session *connectedSession()
{
    const wsp_session *rec = nullptr;
    waitUntil([&] {
        for (int16_t s = 0; s < WSP_SESSIONS; ++s)
            if (wsp_session_at(s)->user != WSP_FREE && wsp_session_at(s)->state == WSP_S_CONNECTED)
                rec = wsp_session_at(s);
        return rec != nullptr;
    });
    return rec;
}

// The request's flags shape its reply: a body over 15360 bytes that came whole is dropped with
// status 701 unless the user said it takes long bodies; a user that asked for no body gets the status
// alone; the status option has the request's progress told to a user that did not ask for it
// otherwise; and on a session with a large client SDU the agent adds no Range. Kannel sends a long
// page in several result parts, so a relay sends the long whole result in its place.
TEST_F(RequestQueue, RequestFlagsAndTheStatusOptionShapeTheReply)
{
    const std::string longBody = KannelGateway::makeBytes(16000, 77);
    const std::string longReply = replyPdu(statusOctet(200), nullptr, longBody);
    const uint16_t kLong = FA_REQ_LONG_REPLY, kNoBody = FA_REQ_NO_BODY, kRange = FA_REQ_LONG_REPLY | FA_REQ_FIRST_RANGE;
    const struct {
        const char *what, *path;
        uint16_t flags;
        int statusOption;
        uint16_t status;
        const std::string *body; // null: none
        std::vector<int> statuses;
        std::string reply;       // non-empty: the Reply the gateway sends instead of Kannel's
    } rows[] = {
        {"long body, not taken", "/p0.txt", 0, 0, 701, nullptr, {}, longReply},
        {"long body, taken", "/p0.txt", kLong, 0, 200, &longBody, {}, longReply},
        {"no body", "/p1.txt", kNoBody | kLong, 0, 200, nullptr, {}, ""},
        {"no body, too long", "/p0.txt", kNoBody, 0, 701, nullptr, {}, longReply},
        {"short body", "/p1.txt", 0, 0, 200, &g_world->pages[1], {}, ""},
        {"status option", "/p2.txt", kLong, 1, 200, &g_world->pages[2],
         {FA_STATUS_METHOD_SENDING, FA_STATUS_METHOD_SENT, FA_STATUS_RESULT}, ""},
    };
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    AddedUser added("flagged", 3);
    const int16_t other = added.id;
    ASSERT_GE(other, 0);
    int16_t req = 4100;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string reply = row.reply;
        relay.rewriteResults([reply](const std::string &pdu) {
            return !reply.empty() && !pdu.empty() && pdu[0] == '\x04' ? reply : std::string();
        });
        ASSERT_TRUE(FaStack_getWith(other, ++req, g_world->kannel.url(row.path), "Accept: */*\n", row.flags,
                                    row.statusOption));
        ASSERT_TRUE(FaStack_waitEnded(other, req, 60000));
        FaOutcome o = FaStack_outcome(other, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
        EXPECT_EQ(row.status, o.status);
        EXPECT_TRUE(o.body == (row.body ? *row.body : std::string())) << o.body.size() << " bytes";
        if (!row.body) {
            EXPECT_EQ(0, o.flags & FA_MORE_DATA);
        }
        if (row.body && !row.reply.empty()) {
            // The relay's result is one complete Reply: it reaches the user in one reply.
            EXPECT_EQ(1, o.offers) << "a complete result went in pieces";
            EXPECT_EQ(0, o.flags & FA_MORE_DATA);
        }
        EXPECT_EQ(row.statuses, o.statuses);
    }
    // A session whose client SDU is large gets no Range from the agent.
    relay.rewriteResults(nullptr);
    ASSERT_TRUE(FaStack_getWith(other, ++req, g_world->kannel.url("/headers"), "Accept: */*\n", kRange));
    ASSERT_TRUE(FaStack_waitEnded(other, req, 60000));
    EXPECT_EQ(std::string::npos, FaStack_outcome(other, req).body.find("range:")) << FaStack_outcome(other, req).body;
}

// On a session whose client SDU is at most 2000 octets, a GET whose user takes long replies and lets
// the agent range them (flags 0x480) asks for its first 1281 bytes: the origin sees Kannel's
// "range: bytes = 0-1280". Not without flag 0x80, nor when the request names its own range.
TEST_F(RequestQueue, ASmallFirstRangeIsAskedOnASessionWithSmallSdus)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    std::string sdu("\x80", 1);
    wsp_put_uintvar(2000, &sdu);
    std::string caps(1, (char)sdu.size());
    relay.rewriteResults(grant(caps + sdu));
    ASSERT_TRUE(routeThrough(3, relay.port));
    AddedUser added("ranging", 3);
    const int16_t other = added.id;
    ASSERT_GE(other, 0);
    const uint16_t kLong = FA_REQ_LONG_REPLY, kRange = FA_REQ_LONG_REPLY | FA_REQ_FIRST_RANGE;
    const struct {
        uint16_t flags;
        const char *headers;
        const char *range; // the Range the origin saw, or null for none
    } rows[] = {
        {kRange, "Accept: */*\n", "range: bytes = 0-1280"},
        {kLong, "Accept: */*\n", nullptr},
        {kRange, "Accept: */*\nRange: bytes=5-9\n", "range: bytes = 5-9"},
    };
    int16_t req = 4200;
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.flags) + " " + row.headers);
        ASSERT_TRUE(FaStack_getWith(other, ++req, g_world->kannel.url("/headers"), row.headers, row.flags));
        ASSERT_TRUE(FaStack_waitEnded(other, req, 60000));
        FaOutcome o = FaStack_outcome(other, req);
        ASSERT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
        EXPECT_EQ(200, o.status);
        if (row.range) {
            EXPECT_NE(std::string::npos, o.body.find(std::string(row.range) + "\n")) << o.body;
        } else {
            EXPECT_EQ(std::string::npos, o.body.find("range:")) << o.body;
        }
    }
    const wsp_session *rec = connectedSession();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(2000u, rec->caps.client_sdu);
}

// A method the phone gives up while it waits at the gateway (its request stopped) no longer counts
// against the session's outstanding methods: on a session granted one method the next request is
// served there at once. Before, the stopped method still counted, the credit query found no room,
// and the next request waited for ever for an answer nothing was going to give. The gateway hears
// the method aborted as the peer's request (PEERREQ, 0xE8), not as a protocol error.
TEST_F(RequestQueue, AStoppedMethodGivesItsRoomOnTheSessionBack)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    relay.rewriteResults(grant(std::string("\x02\x83\x01\x02\x84\x00", 6)));
    int16_t other = FaStack_addUser("stopping", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 3300, url(0)));
    expectPage(other, 3300, 0);
    const wsp_session *rec = connectedSession();
    ASSERT_NE(nullptr, rec);
    ASSERT_EQ(1, rec->caps.method_mor);
    const size_t connects = relay.connects().size();

    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_getAs(other, 3301, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_TRUE(wapFA_stop_URL(other, 3301));
    ASSERT_TRUE(waitUntil([&] { return !relay.abortsFromPhone().empty(); }));
    {
        const std::vector<std::string> aborts = relay.abortsFromPhone();
        ASSERT_EQ(1u, aborts.size());
        EXPECT_EQ(0x21, (uint8_t)aborts[0][0]) << "a user abort";
        EXPECT_EQ(WSP_REASON_PEERREQ, (uint8_t)aborts[0][3]);
    }
    ASSERT_TRUE(FaStack_getAs(other, 3302, url(1)));
    ASSERT_TRUE(FaStack_waitEnded(other, 3302, 60000)) << "the next request waited for room on the session";
    FaOutcome o = FaStack_outcome(other, 3302);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
    EXPECT_TRUE(o.body == g_world->pages[1]);
    EXPECT_FALSE(FaStack_outcome(other, 3301).ended) << "a stopped request ends silently";
    EXPECT_EQ(connects, relay.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("stopping", other));
}

// A gateway may grant no methods at all (method MOR 0): the session then has no method slot, and
// requests on it fail instead of waiting for one, the first (the one the session was set up for)
// as its method cannot be sent, the next at the credit query (a session with no methods has none
// to report room after). Before, both waited for ever.
TEST_F(RequestQueue, RequestsOnASessionGrantedNoMethodsFail)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    relay.rewriteResults(grant(std::string("\x02\x83\x00", 3)));
    int16_t other = FaStack_addUser("granted0", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(FaStack_getAs(other, 3400, url(0)));
    ASSERT_TRUE(FaStack_waitEnded(other, 3400, 60000)) << "the request waited for a method slot";
    EXPECT_EQ(FA_REPLY_INT_ERR, FaStack_outcome(other, 3400).replyType);
    const wsp_session *rec = connectedSession();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(0, rec->caps.method_mor);
    expectLayout(*rec, 0, rec->caps.push_mor);
    const size_t connects = relay.connects().size();

    ASSERT_TRUE(FaStack_getAs(other, 3401, url(1)));
    ASSERT_TRUE(FaStack_waitEnded(other, 3401, 60000)) << "the request waited for room on the session";
    FaOutcome o = FaStack_outcome(other, 3401);
    EXPECT_EQ(FA_REPLY_GW_ERR, o.replyType);
    EXPECT_EQ(2u, o.detail);
    EXPECT_EQ(connects, relay.connects().size());
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("granted0", other));
}

// Every call gives its data services back when it ends. The bearer manager keeps a data service
// past its call until it is closed; before, the agent never closed them, so once the process had
// made and ended as many calls as the bearer manager has data services, every later session failed
// with a bearer error (and every later test in the process with it). Each round here makes a call
// for a page and ends it by halting the user, more rounds than there are data services. A data
// service given back has its socket closed: the process holds no more descriptors after the last
// round than after the first.
TEST_F(RequestQueue, EndedCallsGiveTheirDataServicesBack)
{
    int16_t other = FaStack_addUser("calls", 3);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(routeThrough(3, KannelGateway::ConnectionPort));
    auto openDescriptors = [] { return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); };
    int afterFirst = 0;
    for (int16_t round = 0; round < 30; ++round) {
        if (round == 1)
            afterFirst = openDescriptors();
        const int16_t req = (int16_t)(3500 + round);
        ASSERT_TRUE(FaStack_getAs(other, req, url(round % 3)));
        ASSERT_TRUE(FaStack_waitEnded(other, req)) << "round " << round;
        FaOutcome o = FaStack_outcome(other, req);
        ASSERT_EQ(FA_REPLY_OK, o.replyType) << "round " << round << " detail " << o.detail;
        ASSERT_TRUE(wapFA_halt(other));
    }
    // A few descriptors of other threads may come and go; one per call would be 29 more.
    EXPECT_LE(openDescriptors(), afterFirst + 5);
    ASSERT_TRUE(wapFA_deregister("calls", other));
}

// The stack started again with the session manager's connectionless parameter set, every session
// going to the given address and port, WTP retransmitting at the given interval; the parameter and
// the stack are put back when the object goes.
struct ConnectionlessCapacity {
    ConnectionlessCapacity(uint8_t capacity, uint16_t port, const char *host = "127.0.0.1", int retrySeconds = 20)
    {
        sm_config c;
        wapSM_get_configParams(&c);
        was = c.cl_param;
        c.cl_param = capacity;
        wapSM_set_configParams(&c);
        FaStack_stop();
        started = FaStack_start(retrySeconds, 0, 0, host, port, nullptr, 0);
    }
    ~ConnectionlessCapacity()
    {
        sm_config c;
        wapSM_get_configParams(&c);
        c.cl_param = was;
        wapSM_set_configParams(&c);
        FaStack_stop();
        EXPECT_EQ("", FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0));
    }
    uint8_t was = 10;
    std::string started;
};

// A connectionless session takes as many methods at once as the session manager's connectionless
// parameter allows (here one). While a slow page is outstanding, the next request finds no room:
// the credit query marks the session full and the request waits until the slow page's reply gives
// its identifier back, which tells the session manager there is room; it is then served on the
// same session. Before, a connectionless session always had room, and its identifiers were kept
// nowhere. A stopped request's identifier is given back.
TEST_F(RequestQueue, AConnectionlessRequestWaitsForRoomAmongTheSessionsIdentifiers)
{
    ConnectionlessCapacity one(1, KannelGateway::ConnectionlessPort);
    ASSERT_EQ("", one.started);
    user = g_fa.userId;
    ASSERT_TRUE(FaStack_get(3600, url(0)));
    expectPage(user, 3600, 0);
    const wsp_cl_session *rec = nullptr;
    for (int16_t s = 0; s < WSP_CL_SESSIONS; ++s)
        if (wsp_cl_session_at(s)->user != WSP_FREE)
            rec = wsp_cl_session_at(s);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(1, rec->capacity);
    EXPECT_EQ(0, rec->outstanding);

    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_get(3601, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_TRUE(FaStack_get(3602, url(1)));
    ASSERT_TRUE(waitUntil([&] { return (rec->flags & 1) != 0; })) << "no credit query found the session full";
    EXPECT_FALSE(FaStack_outcome(user, 3601).ended);
    expectPage(user, 3602, 1);
    FaOutcome slow = FaStack_outcome(user, 3601);
    EXPECT_TRUE(slow.ended);
    EXPECT_EQ("slow page\n", slow.body);
    EXPECT_EQ(0, rec->flags & 1);
    EXPECT_NE(WSP_FREE, rec->user) << "the session was left";

    // A request stopped while its method is out gives its identifier back: the next request is
    // served although the stopped one's reply is never taken.
    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_get(3603, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_TRUE(wapFA_stop_URL(user, 3603));
    ASSERT_TRUE(waitUntil([&] { return rec->outstanding == 0; }));
    ASSERT_TRUE(FaStack_get(3604, url(2)));
    expectPage(user, 3604, 2);
    EXPECT_FALSE(FaStack_outcome(user, 3603).ended) << "a stopped request ends silently";
}

// A connectionless session is kept aside like a connection-oriented one: a unit method still out
// on it when its web session's profile names another gateway gets its Reply there, on the kept
// session's socket, and once the profile names the connectionless gateway again the next request
// takes the kept session up again (no other connectionless session is opened).
TEST_F(RequestQueue, AConnectionlessSessionKeptAsideStillTakesItsReplies)
{
    auto clSessions = [] {
        std::vector<int16_t> open;
        for (int16_t s = 0; s < WSP_CL_SESSIONS; ++s)
            if (wsp_cl_session_at(s)->user != WSP_FREE)
                open.push_back(s);
        return open;
    };
    const std::vector<int16_t> before = clSessions(); // the push listener's
    ASSERT_TRUE(routeThrough(3, KannelGateway::ConnectionlessPort));
    AddedUser a("unitkept", 3);
    ASSERT_GE(a.id, 0);
    ASSERT_TRUE(FaStack_getAs(a.id, 3650, url(0)));
    expectPage(a.id, 3650, 0);
    const std::vector<int16_t> withSession = clSessions();
    ASSERT_EQ(before.size() + 1, withSession.size()) << "the page did not go connectionless";

    QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/slow.hits"));
    ASSERT_TRUE(FaStack_getAs(a.id, 3651, g_world->kannel.url("/slow")));
    ASSERT_TRUE(slowHits(1));
    ASSERT_TRUE(routeThrough(3, KannelGateway::ConnectionPort));
    ASSERT_TRUE(FaStack_getAs(a.id, 3652, url(1)));
    expectPage(a.id, 3652, 1);
    ASSERT_TRUE(FaStack_waitEnded(a.id, 3651));
    const FaOutcome slow = FaStack_outcome(a.id, 3651);
    EXPECT_EQ(FA_REPLY_OK, slow.replyType) << slow.detail;
    EXPECT_EQ("slow page\n", slow.body);
    EXPECT_FALSE(slowHits(2, 0)) << "the unit method was sent again";

    ASSERT_TRUE(routeThrough(3, KannelGateway::ConnectionlessPort));
    ASSERT_TRUE(FaStack_getAs(a.id, 3653, url(2)));
    expectPage(a.id, 3653, 2);
    EXPECT_EQ(withSession, clSessions()) << "the kept connectionless session was not taken up again";
}

// The Encoding-Version values the origin's chosen-status page was asked with, in order ("-" none).
std::vector<std::string> statusHits()
{
    std::vector<std::string> hits;
    for (const QByteArray &line : readFileBytes(QString::fromStdString(g_world->kannel.folder() + "/www/status.hits")).split('\n'))
        if (!line.isEmpty())
            hits.push_back(line.toStdString());
    return hits;
}

// A connectionless gateway that answers 400 to a request naming its own Encoding-version is asked
// again with the next older version, its line saying so, down to 1.1; only then is the 400
// delivered. The gateway's version stays lowered: a later request is not asked again. A request
// naming no version gets its 400 at once. Before, every 400 was delivered as it came.
TEST_F(RequestQueue, AConnectionless400IsAskedAgainWithOlderEncodings)
{
    ConnectionlessCapacity cl(2, KannelGateway::ConnectionlessPort);
    ASSERT_EQ("", cl.started);
    user = g_fa.userId;
    const std::string url = g_world->kannel.url("/status/400");
    const std::string versioned = "Accept: */*\nEncoding-version: 1.4\n";
    const struct {
        const char *headers;
        std::vector<std::string> asked; // what the origin saw, one a call
    } rows[] = {
        // A request naming no encoding goes with 1.4, lowered as one naming it would be.
        {"Accept: */*\n", {"1.4", "1.3", "1.2", "1.1"}},
        {versioned.c_str(), {"1.4"}}, // the gateway's step is 1 already: nothing to lower
        {"Accept: */*\n", {"1.4"}},
        {"Accept: */*\nEncoding-version: 1.2\n", {"1.2"}}, // its own line is not replaced
    };
    int16_t req = 3650;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.headers);
        QFile::remove(QString::fromStdString(g_world->kannel.folder() + "/www/status.hits"));
        ASSERT_TRUE(FaStack_getWith(user, ++req, url, row.headers));
        ASSERT_TRUE(FaStack_waitEnded(user, req, 60000));
        FaOutcome o = FaStack_outcome(user, req);
        EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
        EXPECT_EQ(400, o.status);
        EXPECT_EQ(row.asked, statusHits());
    }
}

// A gateway in front of Kannel's connectionless port that loses the Replies to requests whose URL
// holds "lost" (Kannel answers them; the relay drops the answer). It listens on another loopback
// address at the connectionless port, so the phone's settings take it for a connectionless gateway.
class LossyClRelay {
public:
    bool start()
    {
        m_down = bound("127.0.0.2", KannelGateway::ConnectionlessPort);
        m_up = bound("127.0.0.1", 0);
        if (m_down < 0 || m_up < 0)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~LossyClRelay()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_down, m_up})
            if (fd >= 0)
                close(fd);
    }
    int dropped() const { return m_dropped; }
    // The Replies dropped so far are sent on to the phone after all, late.
    void sendDroppedLate() { m_sendLate = true; }
    int sentLate() const { return m_sentLate; }

private:
    static int bound(const char *host, uint16_t port)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, host, &a.sin_addr);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    void run()
    {
        sockaddr_in kannel{}, phone{};
        kannel.sin_family = AF_INET;
        kannel.sin_port = htons(KannelGateway::ConnectionlessPort);
        kannel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<uint8_t> lostIds;
        std::vector<std::vector<char>> held;
        char buf[65536];
        while (!m_stop) {
            if (m_sendLate) {
                for (const auto &d : held)
                    sendto(m_down, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&phone), sizeof phone);
                m_sentLate += (int)held.size();
                held.clear();
            }
            pollfd p[2] = {{m_down, POLLIN, 0}, {m_up, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                socklen_t n = sizeof phone;
                ssize_t len = recvfrom(m_down, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&phone), &n);
                if (len > 0) {
                    if (std::string(buf, (size_t)len).find("lost") != std::string::npos)
                        lostIds.push_back((uint8_t)buf[0]);
                    sendto(m_up, buf, (size_t)len, 0, reinterpret_cast<sockaddr *>(&kannel), sizeof kannel);
                }
            }
            if (p[1].revents & POLLIN) {
                ssize_t len = recv(m_up, buf, sizeof buf, 0);
                if (len <= 0)
                    continue;
                auto lost = std::find(lostIds.begin(), lostIds.end(), (uint8_t)buf[0]);
                if (lost != lostIds.end()) {
                    lostIds.erase(lost);
                    held.emplace_back(buf, buf + len);
                    ++m_dropped;
                    continue;
                }
                sendto(m_down, buf, (size_t)len, 0, reinterpret_cast<sockaddr *>(&phone), sizeof phone);
            }
        }
    }
    int m_down = -1, m_up = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0};
    std::atomic<bool> m_sendLate{false};
    std::atomic<int> m_sentLate{0};
    std::thread m_thread;
};

// A connectionless request whose Reply the gateway loses ends, once WTP would have given up a method
// that heard nothing (six retransmission intervals, here one second each), with the abort for no
// response, and its identifier is given back: the request waiting behind it for room on the session
// is then served on the same session, and a later Reply for the lost one would find nobody. Before,
// the lost request waited until it was stopped, and with it every request behind it.
TEST_F(RequestQueue, AConnectionlessRequestWhoseReplyIsLostEndsAndFreesItsRoom)
{
    LossyClRelay relay;
    ASSERT_TRUE(relay.start());
    ConnectionlessCapacity one(1, KannelGateway::ConnectionlessPort, "127.0.0.2", 1);
    ASSERT_EQ("", one.started);
    user = g_fa.userId;
    g_world->kannel.put("lost.txt", "never seen\n");
    ASSERT_TRUE(FaStack_get(3700, url(0)));
    expectPage(user, 3700, 0);

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(FaStack_get(3701, g_world->kannel.url("/lost.txt")));
    ASSERT_TRUE(waitUntil([&] { return relay.dropped() == 1; }, 60000)) << "Kannel never answered";
    ASSERT_TRUE(FaStack_get(3702, url(1)));
    ASSERT_TRUE(FaStack_waitEnded(user, 3701, 120000)) << "the lost request never ended";
    const auto waited = std::chrono::steady_clock::now() - sent;
    FaOutcome lost = FaStack_outcome(user, 3701);
    EXPECT_EQ(FA_REPLY_ABRT_ERR, lost.replyType);
    EXPECT_EQ((uint32_t)WTP_AR_NORESPONSE, lost.detail);
    EXPECT_GE(waited, std::chrono::seconds(5)) << "given up before WTP would have";
    expectPage(user, 3702, 1);
    EXPECT_EQ(1, relay.dropped());
    const wsp_cl_session *rec = nullptr;
    for (int16_t s = 0; s < WSP_CL_SESSIONS; ++s)
        if (wsp_cl_session_at(s)->user != WSP_FREE)
            rec = wsp_cl_session_at(s);
    ASSERT_NE(nullptr, rec) << "the session was left";
    EXPECT_EQ(0, rec->outstanding);
}

// Lost Replies sent at different times each end at their own limit: the one timer, run to the first
// deadline, is started again for the next request still out. (Three seconds apart, so the first
// expiry finds the second not yet due.)
TEST_F(RequestQueue, LostConnectionlessRepliesEachEndAtTheirOwnLimit)
{
    LossyClRelay relay;
    ASSERT_TRUE(relay.start());
    ConnectionlessCapacity two(2, KannelGateway::ConnectionlessPort, "127.0.0.2", 1);
    ASSERT_EQ("", two.started);
    user = g_fa.userId;
    g_world->kannel.put("lost.txt", "never seen\n");
    ASSERT_TRUE(FaStack_get(3710, g_world->kannel.url("/lost.txt")));
    ASSERT_TRUE(waitUntil([&] { return relay.dropped() == 1; }, 60000));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - first >= std::chrono::seconds(3); }));
    ASSERT_TRUE(FaStack_get(3711, g_world->kannel.url("/lost.txt?again")));
    ASSERT_TRUE(waitUntil([&] { return relay.dropped() == 2; }, 60000));
    ASSERT_TRUE(FaStack_waitEnded(user, 3710, 120000));
    EXPECT_FALSE(FaStack_outcome(user, 3711).ended) << "the second ended with the first";
    // Its limit is six seconds; by a minute the idle session would have been closed under it.
    ASSERT_TRUE(FaStack_waitEnded(user, 3711, 30000)) << "the second lost request did not end at its limit";
    for (int16_t req : {3710, 3711}) {
        FaOutcome o = FaStack_outcome(user, req);
        EXPECT_EQ(FA_REPLY_ABRT_ERR, o.replyType) << req;
        EXPECT_EQ((uint32_t)WTP_AR_NORESPONSE, o.detail) << req;
    }
    ASSERT_TRUE(FaStack_get(3712, url(2)));
    expectPage(user, 3712, 2);
}
// The Reply of a request given up for lost arrives after all, once the request has ended: the
// request stays ended with the no-response abort (it is not answered a second time), its
// identifier is not given back twice, and the session goes on serving.
TEST_F(RequestQueue, AReplyArrivingAfterItsRequestWasGivenUpFindsNobody)
{
    LossyClRelay relay;
    ASSERT_TRUE(relay.start());
    ConnectionlessCapacity one(1, KannelGateway::ConnectionlessPort, "127.0.0.2", 1);
    ASSERT_EQ("", one.started);
    user = g_fa.userId;
    g_world->kannel.put("lost.txt", "seen too late\n");
    ASSERT_TRUE(FaStack_get(3720, g_world->kannel.url("/lost.txt")));
    ASSERT_TRUE(waitUntil([&] { return relay.dropped() == 1; }, 60000)) << "Kannel never answered";
    ASSERT_TRUE(FaStack_waitEnded(user, 3720, 120000)) << "the lost request never ended";
    relay.sendDroppedLate();
    ASSERT_TRUE(waitUntil([&] { return relay.sentLate() == 1; }, 60000));
    ASSERT_TRUE(FaStack_get(3721, url(3)));
    expectPage(user, 3721, 3);
    FaOutcome late = FaStack_outcome(user, 3720);
    EXPECT_EQ(FA_REPLY_ABRT_ERR, late.replyType);
    EXPECT_EQ((uint32_t)WTP_AR_NORESPONSE, late.detail);
    EXPECT_EQ(std::string::npos, late.body.find("seen too late"));
    ASSERT_TRUE(FaStack_get(3722, url(4)));
    expectPage(user, 3722, 4);
    const wsp_cl_session *rec = nullptr;
    for (int16_t s = 0; s < WSP_CL_SESSIONS; ++s)
        if (wsp_cl_session_at(s)->user != WSP_FREE)
            rec = wsp_cl_session_at(s);
    ASSERT_NE(nullptr, rec) << "the session was left";
    EXPECT_EQ(0, rec->outstanding);
}


// How many datagrams of a WTP PDU type about the transaction the list holds (resent ones only, or all).
size_t countWtp(const std::vector<std::string> &list, int type, uint16_t tid, bool resentOnly = false)
{
    return (size_t)std::count_if(list.begin(), list.end(), [&](const std::string &d) {
        return wtpType(d) == type && wtpTid(d) == tid && (!resentOnly || wtpResent(d));
    });
}

// What passed about the transaction, for a failure's message.
std::string describe(VersionRelay &relay, uint16_t tid)
{
    std::string text;
    for (const auto &dir : {std::make_pair("phone", relay.fromPhone()), std::make_pair("gateway", relay.toPhone())})
        for (const std::string &d : dir.second)
            if (wtpTid(d) == tid)
                text += std::string("\n  ") + dir.first + " type " + std::to_string(wtpType(d)) +
                        (wtpResent(d) ? " resent" : "") + " octets " + std::to_string(d.size()) +
                        (d.size() > 3 ? " psn/4th " + std::to_string((uint8_t)d[3]) : "");
    return text;
}

struct AnswerCase {
    const char *name;
    int page;
    std::vector<int> answers; // the user's answers to the reply's first pieces
    bool blockFirst;          // the user's flow control holds delivery back before the reply comes
};
class UserAnswers : public RequestQueue, public ::testing::WithParamInterface<AnswerCase> {};

// The user's answer to a piece of the reply decides what the gateway hears. Held (1), or held back
// by flow control before it came: the result is not acknowledged, so the gateway sends it again,
// and nothing more is offered, until the user's flow control lets delivery go on; the page then
// comes whole (the held piece offered again) and only then is the result acknowledged. Taken with
// what follows held back (2): what the user took is acknowledged at once, nothing more is offered
// until delivery goes on, and the page then comes whole. Given up (0): the
// method is aborted at the gateway, the user hears nothing more of the request, and the session
// serves the next one. Before, every result was acknowledged as it came and the answers were not
// read.
TEST_P(UserAnswers, TheResultIsAcknowledgedOnlyOnceTheUserHasTakenIt)
{
    const AnswerCase &c = GetParam();
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    int16_t other = FaStack_addUser("answering", 3);
    ASSERT_GE(other, 0);
    static int16_t first = 3800;
    first = (int16_t)(first + 3);
    ASSERT_TRUE(FaStack_getAs(other, first, url(4)));
    expectPage(other, first, 4);
    const int16_t req = (int16_t)(first + 1);
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.answers[{other, req}] = c.answers;
    }
    const size_t methods = relay.methodTids().size();
    ASSERT_TRUE(FaStack_getAs(other, req, url(c.page)));
    if (c.blockFirst)
        ASSERT_TRUE(fa_flowctrl_urlResponse(other, req, 1));
    else
        ASSERT_TRUE(waitUntil([&] { return FaStack_outcome(other, req).offers >= 1; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return relay.methodTids().size() > methods; }, 60000));
    const uint16_t tid = relay.methodTids()[methods];
    if (!c.answers.empty() && c.answers[0] == 0) {
        ASSERT_TRUE(waitUntil([&] { return countWtp(relay.fromPhone(), 4, tid) > 0; }, 30000))
            << "the method was not aborted at the gateway";
        ASSERT_TRUE(FaStack_getAs(other, (int16_t)(req + 1), url(2)));
        expectPage(other, (int16_t)(req + 1), 2);
        FaOutcome o = FaStack_outcome(other, req);
        EXPECT_EQ(1, o.offers);
        EXPECT_EQ(-1, o.replyType) << "the user was answered after giving the request up";
    } else if (c.answers == std::vector<int>{2}) {
        ASSERT_TRUE(waitUntil([&] { return countWtp(relay.fromPhone(), 3, tid) > 0; }, 30000))
            << "the result taken was not acknowledged" << describe(relay, tid);
        EXPECT_EQ(1, FaStack_outcome(other, req).offers) << "pieces were offered while delivery was held back";
        ASSERT_TRUE(fa_flowctrl_urlResponse(other, req, 0));
        expectPage(other, req, c.page);
    } else {
        // The gateway gives a result no acknowledgement comes for again after its own interval.
        ASSERT_TRUE(waitUntil([&] { return countWtp(relay.toPhone(), 2, tid, true) + countWtp(relay.toPhone(), 6, tid, true) > 0; },
                              90000))
            << "the result was acknowledged before the user took it" << describe(relay, tid);
        EXPECT_EQ(0u, countWtp(relay.fromPhone(), 3, tid));
        FaOutcome held = FaStack_outcome(other, req);
        EXPECT_EQ(c.blockFirst ? 0 : 1, held.offers) << "pieces were offered while delivery was held back";
        EXPECT_FALSE(held.ended);
        ASSERT_TRUE(fa_flowctrl_urlResponse(other, req, 0));
        expectPage(other, req, c.page);
        EXPECT_TRUE(waitUntil([&] { return countWtp(relay.fromPhone(), 3, tid) > 0; }, 30000))
            << "the result taken was never acknowledged";
    }
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("answering", other));
}
INSTANTIATE_TEST_SUITE_P(
    Answers, UserAnswers,
    ::testing::Values(AnswerCase{"HeldThenTaken", 0, {1}, false}, AnswerCase{"TakenWithTheRestHeldBack", 5, {2}, false},
                      AnswerCase{"BlockedBeforeItCame", 3, {}, true}, AnswerCase{"GivenUp", 1, {0}, false}),
    [](const ::testing::TestParamInfo<AnswerCase> &i) { return std::string(i.param.name); });
} // namespace

namespace {
// A body part as the user hands it over (the caller keeps the buffer).
int sendPart(int16_t user, int16_t req, std::string part, bool more)
{
    dbuff d;
    dbuff_init(&d);
    d.buff_start = reinterpret_cast<uint8_t *>(&part[0]);
    d.buff_length = d.data_length = (uint16_t)part.size();
    d.flags = DBUFF_CALLER_OWNED;
    return fa_continue_urlRequest(user, req, &d, more ? 1 : 0);
}

// Whether the gateway had acknowledged the last segment the phone sent in the transaction.
bool lastSegmentAcknowledged(VersionRelay &relay, uint16_t tid)
{
    int sent = -1, acked = -1;
    for (const auto &t : relay.timeline()) {
        const std::string &d = t.second;
        if (d.size() < 3 || wtpTid(d) != tid)
            continue;
        if (t.first && wtpType(d) == 1)
            sent = std::max(sent, 0);
        else if (t.first && wtpType(d) == 5 && d.size() > 3)
            sent = std::max(sent, (int)(uint8_t)d[3]);
        else if (!t.first && wtpType(d) == 3 && d.size() >= 5 && ((uint8_t)d[0] & 0x80) && (uint8_t)d[3] == 0x19)
            acked = std::max(acked, (int)(uint8_t)d[4]);
    }
    return sent >= 0 && acked >= sent;
}

// What the user's calls answered, by the case they stand for.
struct PartLog {
    std::mutex lock;
    std::map<std::string, int> answers;
    std::vector<bool> confirmedBeforeUnblock;
    void note(const std::string &what, int answer)
    {
        std::lock_guard<std::mutex> hold(lock);
        answers[what] = answer;
    }
};

// A POST whose body comes in three parts over a connection-oriented session: the first goes with
// the method, each further one in the method's own transaction once the gateway has confirmed the
// part before it (the user hears it may send only then), and the origin gets the body whole. What
// fa_continue_urlRequest answers: 2 for a part taken with more to follow, 1 (the part not taken:
// sent again after the word to go on) while the last part waits for its confirmation or while the
// request has yet to be taken up by the agent, 4 for the last part, 0 for a request it does not know,
// a bad user or no buffer, and 0 for a part over 10240 octets, which ends the request without a
// reply. Before, every part was collected and the body sent whole at the end, every part before the
// last answered 1, and the user was told to go on as soon as the agent had the part.
TEST_F(RequestQueue, ABodyInPartsGoesPartByPartEachAfterTheGatewayConfirmedTheOneBefore)
{
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    const int16_t other = FaStack_addUser("posting", 3);
    ASSERT_GE(other, 0);
    const std::string body = KannelGateway::makeBytes(9000, 77);
    const std::string second = KannelGateway::makeBytes(500, 78);
    const int16_t req = 4100, late = 4101;
    PartLog log;
    size_t sent = 3000;
    const size_t methods = relay.methodTids().size();
    auto onUnblock = [&](int16_t u, int16_t r) {
        // On the dispatcher thread: nothing the agent does can come in between these calls.
        if (u != other)
            return;
        if (r == late) {
            log.note("part over 10240 octets", sendPart(u, r, std::string(10241, 'x'), true));
            return;
        }
        if (r != req || sent >= body.size())
            return;
        const std::vector<uint16_t> tids = relay.methodTids();
        {
            std::lock_guard<std::mutex> hold(log.lock);
            log.confirmedBeforeUnblock.push_back(tids.size() > methods &&
                                                 lastSegmentAcknowledged(relay, tids[methods]));
        }
        if (sent == 3000) {
            log.note("after the unblock", sendPart(u, r, body.substr(3000, 3000), true));
            sent = 6000;
            log.note("while the part before waits for its confirmation", sendPart(u, r, body.substr(6000), false));
            log.note("unknown request", sendPart(u, 4999, "x", true));
            log.note("bad user", sendPart(-1, r, "x", true));
            dbuff none;
            dbuff_init(&none);
            log.note("no buffer", fa_continue_urlRequest(u, r, &none, 1));
            // A second request with its body in parts, issued here: the agent cannot have taken
            // it up yet.
            if (FaStack_post(u, late, g_world->kannel.url("/echo.txt"), second, true))
                log.note("while the request is pending", sendPart(u, late, second, true));
        } else {
            log.note("last part", sendPart(u, r, body.substr(6000), false));
            sent = body.size();
        }
    };
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.onUnblock = onUnblock;
    }
    struct HookOff {
        ~HookOff()
        {
            std::lock_guard<std::mutex> hold(g_fa.lock);
            g_fa.onUnblock = nullptr;
        }
    } hookOff;
    ASSERT_TRUE(FaStack_post(other, req, g_world->kannel.url("/echo.txt"), body.substr(0, 3000), true));
    ASSERT_TRUE(FaStack_waitEnded(other, req));
    FaOutcome o = FaStack_outcome(other, req);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
    EXPECT_EQ(200, o.status);
    EXPECT_TRUE(o.body == body) << o.body.size() << " octets came back";
    // The late request heard it may send once its first part was confirmed, and its oversized part
    // ended it silently: its method aborted at the gateway, nothing more taken for it.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> hold(log.lock);
        return log.answers.count("part over 10240 octets") != 0;
    }, 60000));
    EXPECT_TRUE(waitUntil([&] { return sendPart(other, late, "x", true) == 0; }, 60000));
    EXPECT_EQ(-1, FaStack_outcome(other, late).replyType) << "a request ended for its part's size was answered";

    std::lock_guard<std::mutex> hold(log.lock);
    const std::map<std::string, int> expected = {
        {"after the unblock", 2}, {"while the part before waits for its confirmation", 1}, {"last part", 4},
        {"unknown request", 0}, {"bad user", 0}, {"no buffer", 0}, {"while the request is pending", 1},
        {"part over 10240 octets", 0}};
    for (const auto &e : expected) {
        auto it = log.answers.find(e.first);
        ASSERT_NE(log.answers.end(), it) << e.first << ": never asked";
        EXPECT_EQ(e.second, it->second) << e.first;
    }
    EXPECT_EQ(std::vector<bool>({true, true}), log.confirmedBeforeUnblock)
        << "the user was told to send the next part before the gateway had the one before";
    ASSERT_TRUE(wapFA_halt(other));
    ASSERT_TRUE(wapFA_deregister("posting", other));
}

// Connectionless, nothing confirms a part: the agent collects the parts, the user may send the next
// at once, and the body goes whole with the method once the last is in. Flow control does not hold
// a connectionless reply back: a request the user blocked still gets it. Before, a blocked
// connectionless request was never delivered.
TEST_F(RequestQueue, AConnectionlessRequestTakesItsBodyWholeAndIgnoresFlowControl)
{
    ConnectionlessCapacity cl(10, KannelGateway::ConnectionlessPort);
    ASSERT_EQ("", cl.started);
    user = g_fa.userId;
    const std::string body = KannelGateway::makeBytes(3000, 79);
    const int16_t req = 4200;
    PartLog log;
    {
        std::lock_guard<std::mutex> hold(g_fa.lock);
        g_fa.onUnblock = [&](int16_t u, int16_t r) {
            if (r == req)
                log.note("second part", sendPart(u, r, body.substr(1500), false));
        };
    }
    struct HookOff {
        ~HookOff()
        {
            std::lock_guard<std::mutex> hold(g_fa.lock);
            g_fa.onUnblock = nullptr;
        }
    } hookOff;
    ASSERT_TRUE(FaStack_post(user, req, g_world->kannel.url("/echo.txt"), body.substr(0, 1500), true));
    ASSERT_TRUE(FaStack_waitEnded(user, req));
    FaOutcome o = FaStack_outcome(user, req);
    EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
    EXPECT_TRUE(o.body == body) << o.body.size() << " octets came back";
    {
        std::lock_guard<std::mutex> hold(log.lock);
        EXPECT_EQ(4, log.answers["second part"]);
    }

    ASSERT_TRUE(FaStack_get(4201, url(1)));
    ASSERT_TRUE(fa_flowctrl_urlResponse(user, 4201, 1));
    expectPage(user, 4201, 1);
}

// Without segmentation and reassembly the Connect offers the configured SDUs (2000 octets), not the
// 357000 that segmentation carries; a page that fits them is served.
TEST_F(RequestQueue, WithoutSegmentationTheConfiguredSdusAreOffered)
{
    struct SegmentationOff {
        SegmentationOff() { device_Set_FlexNumber(FLEX_SERVER_WORD & ~1u); }
        ~SegmentationOff() { device_Set_FlexNumber(FLEX_SERVER_WORD); } // as the agent's start posts it
    } off;
    VersionRelay relay;
    ASSERT_TRUE(relay.start());
    ASSERT_TRUE(routeThrough(3, relay.port));
    AddedUser added("plain", 3);
    ASSERT_GE(added.id, 0);
    ASSERT_TRUE(FaStack_getAs(added.id, 5000, url(0)));
    expectPage(added.id, 5000, 0);
    ASSERT_FALSE(relay.connects().empty());
    wsp_capabilities proposed;
    ASSERT_TRUE(proposedIn(relay.connects().back(), &proposed));
    EXPECT_EQ(2000u, proposed.client_sdu);
    EXPECT_EQ(2000u, proposed.server_sdu);
}

// A body goes only where the session can carry it: a POST announcing a Content-Length above the
// session's client SDU, or whose Content-Type encodes to more than the 143 octets the PDU's field
// holds, is not sent and fails with "failure" (INT_ERR 2, not "busy"); the next one that fits is
// served on the same session.
TEST_F(RequestQueue, APostTheSessionCannotCarryFails)
{
    ASSERT_TRUE(FaStack_get(5100, url(0)));
    expectPage(user, 5100, 0);
    const wsp_session *rec = connectedSession();
    ASSERT_NE(nullptr, rec);
    const uint32_t sdu = rec->caps.client_sdu;
    const std::string echo = g_world->kannel.url("/echo.txt");
    const struct {
        const char *name;
        std::string headers;
        bool served;
    } rows[] = {
        {"announced length within the SDU", "Content-Type: text/plain\nContent-Length: 5\n", true},
        {"announced length above the SDU",
         "Content-Type: text/plain\nContent-Length: " + std::to_string(sdu + 1) + "\n", false},
        {"type of about 110 octets", "Content-Type: text/plain; x-note=" + std::string(100, 'a') + "\n", true},
        {"type of about 150 octets", "Content-Type: text/plain; x-note=" + std::string(140, 'a') + "\n", false},
    };
    int16_t req = 5100;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(FaStack_postWith(user, ++req, echo, "Accept: */*\n" + row.headers, "hello"));
        ASSERT_TRUE(FaStack_waitEnded(user, req, 60000));
        const FaOutcome o = FaStack_outcome(user, req);
        if (row.served) {
            EXPECT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
            EXPECT_EQ("hello", o.body) << o.status << " " << o.headers;
        } else {
            EXPECT_EQ(FA_REPLY_INT_ERR, o.replyType);
            EXPECT_EQ(2u, o.detail);
        }
    }
}

// A Location longer than the decoder's 1024-character pieces reaches the user as one line, whole.
TEST_F(RequestQueue, ALongLocationReachesTheUserWhole)
{
    const std::string target = "http://127.0.0.1/" + KannelGateway::makeBytes(1500, 23) + ".txt";
    ASSERT_TRUE(FaStack_getWith(user, 5200, g_world->kannel.url("/status/302?header=Location:" + target),
                                "Accept: */*\n"));
    ASSERT_TRUE(FaStack_waitEnded(user, 5200, 60000));
    const FaOutcome o = FaStack_outcome(user, 5200);
    ASSERT_EQ(FA_REPLY_OK, o.replyType) << "detail " << o.detail;
    EXPECT_EQ(302, o.status);
    size_t count = 0;
    for (size_t at = o.headers.find("location:"); at != std::string::npos; at = o.headers.find("location:", at + 1))
        ++count;
    EXPECT_EQ(1u, count) << o.headers;
    EXPECT_NE(std::string::npos, o.headers.find("location: " + target + "\r\n")) << o.headers;
}

// Registration: a user without a name takes the empty name; a callback record is taken with the
// registration, method and prompt callbacks set (the other three may be missing) and refused at
// the call when any of those three, or the record itself, is missing.
std::atomic<int> g_ownRegistered{-2};
int ownRegReply(int result, int16_t id)
{
    g_ownRegistered = result == 0 ? id : -1;
    return 1;
}
int ownMethReply(int16_t, int16_t, int, wapFA_MethReply *) { return 4; }
int ownPrompt(int16_t, int16_t, int, void *) { return 0; }
int ownCont(int16_t, int16_t, dbuff *, int) { return 4; }

TEST_F(RequestQueue, RegistrationNeedsTheMandatoryCallbacksOnly)
{
    const wapFA_Callbacks full = {ownRegReply, ownMethReply, ownCont, ownPrompt, nullptr, nullptr};
    const wapFA_Callbacks mandatory = {ownRegReply, ownMethReply, nullptr, ownPrompt, nullptr, nullptr};
    const wapFA_Callbacks noReg = {nullptr, ownMethReply, ownCont, ownPrompt, nullptr, nullptr};
    const wapFA_Callbacks noMeth = {ownRegReply, nullptr, ownCont, ownPrompt, nullptr, nullptr};
    const wapFA_Callbacks noPrompt = {ownRegReply, ownMethReply, ownCont, nullptr, nullptr, nullptr};
    const struct {
        const char *row;
        const char *name;
        const wapFA_Callbacks *cb;
        bool taken;
    } rows[] = {
        {"named, optional ones too", "own", &full, true},
        {"named, mandatory only", "own", &mandatory, true},
        {"no name", nullptr, &mandatory, true},
        {"empty name", "", &full, true},
        {"name of ten characters", "ownownownx", &full, false},
        {"no record", "own", nullptr, false},
        {"no registration answer", "own", &noReg, false},
        {"no method reply", "own", &noMeth, false},
        {"no prompt", "own", &noPrompt, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        g_ownRegistered = -2;
        ASSERT_EQ(r.taken ? 1 : 0, wapFA_register(r.name, r.cb));
        if (!r.taken)
            continue;
        ASSERT_TRUE(waitUntil([] { return g_ownRegistered != -2; }, 30000));
        const int16_t id = (int16_t)g_ownRegistered.load();
        ASSERT_GE(id, 0);
        ASSERT_TRUE(wapFA_deregister(nullptr, id));
    }
    // A nameless user is served like any other.
    const int16_t nameless = FaStack_addUser(nullptr, user);
    ASSERT_GE(nameless, 0);
    ASSERT_TRUE(FaStack_getAs(nameless, 5300, url(2)));
    expectPage(nameless, 5300, 2);
    ASSERT_TRUE(wapFA_deregister(nullptr, nameless));
}
} // namespace
