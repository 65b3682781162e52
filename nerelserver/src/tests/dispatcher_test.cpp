// The dispatcher brings modules up in order, hands messages to their modules, fails cleanly and
// shuts down on ADAPT_EXIT_MESG.
#include "dispatcher.h"
#include "stackfeatures.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "zelq.h"

#include <gtest/gtest.h>

#include <mutex>
#include <pthread.h>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

namespace {
std::mutex g_lock;
std::vector<std::string> g_calls;
bool g_failSm = false;
std::vector<uint32_t> g_faIds;
std::vector<std::pair<uint32_t, bool>> g_smIds; // id, and whether data came with it

void rec(const char *what)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_calls.push_back(what);
}

int bmInit(const void *, device_InitDone done) { rec("bm"); return done(1); }
int cdbInit(device_InitDone done) { rec("cdb"); return done(1); }
int wdpInit() { rec("wdp"); return 1; }
int certLoad() { rec("cert"); return 1; }
int wtlsInit() { rec("wtls"); return 1; }
int wtpInit() { rec("wtp"); return 1; }
int wspInit() { rec("wsp"); return 32767; }
int smInit(uint32_t, device_InitDone done) { rec("sm"); return done(g_failSm ? 0 : 1); }
int faInit(const void *, device_InitDone done) { rec("fa"); return done(1); }
int uapInit() { rec("uap"); return 1; }
void bmDown() { rec("~bm"); }
void cdbDown() { rec("~cdb"); }
void wtlsDown() { rec("~wtls"); }
void wtpDown() { rec("~wtp"); }
void wspDown() { rec("~wsp"); }
void smDown() { rec("~sm"); }
void faDown() { rec("~fa"); }
void certDown() { rec("~cert"); }
void handleFa(uint32_t id, void *msg)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_faIds.push_back(id);
    }
    device_Delete_message(msg);
}

void handleSm(uint32_t id, void *msg)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_smIds.emplace_back(id, msg != nullptr);
    }
    device_Delete_message(msg);
}

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_faIds.clear();
        g_smIds.clear();
        g_failSm = false;
        device_StackModules m;
        memset(&m, 0, sizeof m);
        m.bm_initialize = bmInit, m.cdb_initialize = cdbInit, m.wdp_initialize = wdpInit;
        m.certlist_load = certLoad, m.wtls_initialize = wtlsInit, m.wtp_initialize = wtpInit;
        m.wsp_initialize = wspInit, m.sm_initialize = smInit, m.fa_initialize = faInit;
        m.uap_initialize = uapInit;
        m.bm_shutdown = bmDown, m.cdb_shutdown = cdbDown, m.wtls_shutdown = wtlsDown, m.wtp_shutdown = wtpDown;
        m.wsp_shutdown = wspDown, m.sm_shutdown = smDown, m.fa_shutdown = faDown, m.certlist_release = certDown;
        m.handle_fa = handleFa;
        m.handle_sm = handleSm;
        device_Set_stackModules(&m);
        ASSERT_EQ(1, wap_create_port("main_queue", "main_port"));
    }
    void TearDown() override
    {
        wap_delete_port("main_queue", "main_port");
        device_Set_stackModules(nullptr);
    }
    uint32_t waitMain()
    {
        uint32_t id = 0;
        void *msg = nullptr;
        if (wap_recv_message("main_port", &id, &msg, 10) != 1)
            return 0;
        wap_free_message(msg);
        return id;
    }
    std::string calls()
    {
        std::lock_guard<std::mutex> g(g_lock);
        std::string s;
        for (auto &c : g_calls)
            s += c + " ";
        return s;
    }
};

TEST_F(Dispatcher, StartsInOrderDispatchesAndShutsDown)
{
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, nullptr, device_main, nullptr));
    ASSERT_EQ((uint32_t)BRW_INIT_OVER, waitMain());
    EXPECT_EQ("bm cdb wdp cert wtls wtp wsp sm fa uap ", calls());

    // Unknown ids and dropped ids are freed and the loop goes on; known ones reach their module.
    EXPECT_EQ(1, wap_post_message("device_port", 4242, nullptr, 0));
    uint8_t two[2] = {0};
    EXPECT_EQ(1, device_Post_message(FA_USER_RESETCACHE, MOD_FA, two)); // queued, not dispatched
    uint8_t four[4] = {0};
    EXPECT_EQ(1, device_Post_message(FA_STOP_URL, MOD_FA, four));
    // The session manager's scheduler runs without the message, which the dispatcher frees first.
    uint8_t one[1] = {0};
    EXPECT_EQ(1, device_Post_message(SM_PROCESS_REQUEST, MOD_SM, one));
    EXPECT_EQ(1, device_Post_FlexNumber(61));
    g_calls.clear();
    ASSERT_EQ(1, device_Post_exit());
    pthread_join(t, nullptr);
    EXPECT_EQ("~fa ~sm ~wsp ~wtp ~wtls ~cert ~cdb ~bm ", calls());
    ASSERT_EQ(1u, g_faIds.size());
    EXPECT_EQ((uint32_t)FA_STOP_URL, g_faIds[0]);
    ASSERT_EQ(1u, g_smIds.size());
    EXPECT_EQ((uint32_t)SM_PROCESS_REQUEST, g_smIds[0].first);
    EXPECT_FALSE(g_smIds[0].second);
    EXPECT_EQ(1, device_Feature_SAR());
    EXPECT_EQ(-1, wap_post_message("device_port", 1, nullptr, 0)); // the port is gone
    EXPECT_EQ(-1, wap_post_message("timer_port", 1, nullptr, 0));   // and the timer thread with it
}

TEST_F(Dispatcher, FailingModuleEndsTheThreadAndTellsMainPort)
{
    g_failSm = true;
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, nullptr, device_main, nullptr));
    EXPECT_EQ((uint32_t)BRW_INIT_FAILED, waitMain());
    pthread_join(t, nullptr);
    EXPECT_EQ("bm cdb wdp cert wtls wtp wsp sm ~bm ~cdb ~wsp ~wtp ~wtls ", calls());
    EXPECT_EQ(-1, wap_post_message("device_port", 1, nullptr, 0));
}

TEST_F(Dispatcher, EmptyModuleTableStillComesUp)
{
    device_Set_stackModules(nullptr);
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, nullptr, device_main, nullptr));
    EXPECT_EQ((uint32_t)BRW_INIT_OVER, waitMain());
    device_Post_exit();
    pthread_join(t, nullptr);
}
} // namespace
