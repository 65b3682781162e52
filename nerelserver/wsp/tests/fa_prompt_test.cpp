// The fetch agent in this process, with the real stack under it, as a user that takes certificate
// prompts: a secure gateway (the WTLS relay in front of a real Kannel) whose certificate names
// another server is put to the user, and only the user's answer decides.
#include "fetchagent.h"
#include "kannelgateway.h"

#include "cdbsettings.h"
#include "datapath.h"
#include "dispatcher.h"
#include "napi.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "wait.h"
#include "zelq.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

namespace {
enum { kSecurePort = 9203, kGet = 0x40 };

// What the agent told the user, read by the test thread.
struct Seen {
    std::mutex lock;
    int16_t userId = -1;
    int prompts = 0;
    int promptType = -1;
    int16_t promptReq = -1;
    wapFA_CertPrompt prompt;
    int takePrompts = 1; // what the prompt callback returns
    int16_t replyReq = -1;
    int replyType = -1;
    uint16_t status = 0;
    std::string body;
    bool ended = false;
} g_seen;

int regReply(int result, int16_t userId)
{
    std::lock_guard<std::mutex> hold(g_seen.lock);
    g_seen.userId = result == 0 ? userId : -2;
    return 1;
}

int methReply(int16_t, int16_t req, int type, wapFA_MethReply *r)
{
    std::lock_guard<std::mutex> hold(g_seen.lock);
    g_seen.replyReq = req;
    g_seen.replyType = type;
    if (type == FA_REPLY_OK) {
        g_seen.status = r->status;
        if (r->body)
            g_seen.body.assign(reinterpret_cast<const char *>(r->body->buff_start + r->body->data_offset),
                               r->body->data_length);
        dbuff_release(r->body);
    }
    g_seen.ended = type != FA_REPLY_OK || !(r->flags & FA_MORE_DATA);
    return 1;
}

int contReply(int16_t, int16_t, dbuff *data, int more)
{
    std::lock_guard<std::mutex> hold(g_seen.lock);
    if (data && data->buff_start)
        g_seen.body.append(reinterpret_cast<const char *>(data->buff_start + data->data_offset), data->data_length);
    dbuff_release(data);
    g_seen.ended = !more;
    return 1;
}

int methPrompt(int16_t, int16_t req, int type, void *prompt)
{
    std::lock_guard<std::mutex> hold(g_seen.lock);
    ++g_seen.prompts;
    g_seen.promptType = type;
    g_seen.promptReq = req;
    if (prompt && type == FA_PROMPT_CERTIFICATE)
        memcpy(&g_seen.prompt, prompt, sizeof g_seen.prompt);
    return g_seen.takePrompts;
}

const wapFA_Callbacks kCallbacks = {regReply, methReply, contReply, methPrompt, nullptr, nullptr};

// Kannel, the WTLS relay with a certificate named "wap.example.com", and the stack with the agent.
struct World {
    TestSandbox sandbox;
    KannelGateway kannel;
    ServerProcess relay;
    std::string skip, page;
    pthread_t dispatcher;
    bool running = false;
};
World *g_world = nullptr;

class StackEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_world = new World;
        World &w = *g_world;
        if (system("python3 -c 'import cryptography' 2>/dev/null") != 0) {
            w.skip = "python3 with the cryptography module is not installed";
            return;
        }
        if (!w.kannel.start()) {
            w.skip = w.kannel.skip();
            return;
        }
        w.page = "Secure page\n" + KannelGateway::makeBytes(5000, 3);
        w.kannel.put("page.txt", w.page);
        std::string certs = w.sandbox.path("/wtls-certs").toStdString();
        QProcess make;
        make.start("python3", {WTLS_SERVER_PY, "certs", QString::fromStdString(certs)});
        ASSERT_TRUE(make.waitForFinished(120000));
        ASSERT_EQ(0, make.exitCode());
        QFile root(QString::fromStdString(certs + "/root.crt"));
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        w.sandbox.writeFile("/usr/setup/cert/wtls/root.crt", root.readAll());
        w.sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
        ASSERT_TRUE(w.relay.startUntilLine("python3",
                                           {WTLS_RELAY_PY, WTLS_SERVER_PY, certs, std::to_string(kSecurePort),
                                            std::to_string(KannelGateway::ConnectionPort)},
                                           "LISTEN"));

        ASSERT_EQ(1, device_SockReader_startThread());
        NAPI_Reset();
        NAPI_Init(0);
        int link = NAPI_OpenLink("wap");
        ASSERT_GT(link, 0);
        nerel_installStackModules();
        ASSERT_EQ(1, wap_create_port("main_queue", "main_port"));
        ASSERT_EQ(0, pthread_create(&w.dispatcher, nullptr, device_main, nullptr));
        w.running = true;
        uint32_t id = 0;
        void *msg = nullptr;
        ASSERT_EQ(1, wap_recv_message("main_port", &id, &msg, 60));
        device_Delete_message(msg);
        ASSERT_EQ((uint32_t)BRW_INIT_OVER, id);
        device_set_callID(link);

        ASSERT_NE(0, wapFA_register("tamsa", &kCallbacks));
        ASSERT_TRUE(waitUntil([] {
            std::lock_guard<std::mutex> hold(g_seen.lock);
            return g_seen.userId != -1;
        }, 30000));
        int16_t user = g_seen.userId;
        ASSERT_GT(user, 0);
        ASSERT_NE(0, wapFA_set_userOptions(user, FA_OPTION_WEB_SESSION, user));
        ASSERT_NE(0, wapFA_set_userOptions(user, FA_OPTION_PROMPT, 0x00010100, 2));
        device_GatewayRecord gw;
        memset(&gw, 0, sizeof gw);
        const uint8_t loop[4] = {127, 0, 0, 1};
        memcpy(gw.primary, loop, 4);
        gw.primaryPort = kSecurePort;
        ASSERT_EQ(1, device_set_internetaccess_profile(user, &gw));
    }
    void TearDown() override
    {
        if (g_world->running) {
            wapFA_deregister("tamsa", g_seen.userId);
            device_Post_exit();
            pthread_join(g_world->dispatcher, nullptr);
            wap_delete_port("device_queue", "device_port");
            wap_delete_port("main_queue", "main_port");
        }
        delete g_world;
        g_world = nullptr;
    }
};
const auto *g_env = ::testing::AddGlobalTestEnvironment(new StackEnv);

class CertificatePrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_world->skip.empty())
            GTEST_SKIP() << g_world->skip;
        std::lock_guard<std::mutex> hold(g_seen.lock);
        g_seen.prompts = 0;
        g_seen.promptType = g_seen.promptReq = -1;
        g_seen.replyReq = -1;
        g_seen.replyType = -1;
        g_seen.status = 0;
        g_seen.body.clear();
        g_seen.ended = false;
        g_seen.takePrompts = 1;
    }
    bool get(int16_t req)
    {
        std::string u = g_world->kannel.url("/page.txt");
        dbuff url;
        dbuff_init(&url);
        url.buff_start = reinterpret_cast<uint8_t *>(&u[0]);
        url.buff_length = url.data_length = (uint16_t)(u.size() + 1);
        url.flags = DBUFF_CALLER_OWNED;
        dbuff groups[5];
        for (dbuff &d : groups)
            dbuff_init(&d);
        bool ok = form_IAheader("Accept: */*\n", &groups[0], &groups[1], &groups[2], &groups[3], &groups[4]) != 0;
        for (dbuff &d : groups)
            d.flags |= DBUFF_CALLER_OWNED; // the message carries its own copies
        ok = ok && wapFA_get_URL(g_seen.userId, req, kGet, &url, &groups[0], &groups[1], &groups[3], nullptr,
                                 &groups[4], nullptr, 0, 1) != 0;
        for (dbuff &d : groups) {
            d.flags &= (uint8_t)~DBUFF_CALLER_OWNED;
            dbuff_release(&d);
        }
        return ok;
    }
    bool prompted(int n)
    {
        return waitUntil([n] {
            std::lock_guard<std::mutex> hold(g_seen.lock);
            return g_seen.prompts >= n;
        }, 60000);
    }
    bool ended()
    {
        return waitUntil([] {
            std::lock_guard<std::mutex> hold(g_seen.lock);
            return g_seen.ended;
        }, 60000);
    }
    static void answer(int16_t req, uint32_t a)
    {
        uint32_t resp[2] = {a, 0};
        ASSERT_NE(0, wapFA_resp_methPrompt(g_seen.userId, req, FA_PROMPT_CERTIFICATE, resp));
    }
};

// The user is asked with the certificate and the gateway's name; refusing fails the request with a
// gateway error; the next request asks again, and accepting brings the page whole; the session then
// serves a further request without asking.
TEST_F(CertificatePrompt, TheUsersAnswerDecides)
{
    ASSERT_TRUE(get(1));
    ASSERT_TRUE(prompted(1));
    {
        std::lock_guard<std::mutex> hold(g_seen.lock);
        EXPECT_EQ(FA_PROMPT_CERTIFICATE, g_seen.promptType);
        EXPECT_EQ(1, g_seen.promptReq);
        EXPECT_EQ(FA_CERT_NAME, g_seen.prompt.status);
        EXPECT_EQ(1, g_seen.prompt.cert_present);
        EXPECT_EQ("wap.example.comExample LtdFI", std::string(g_seen.prompt.subject, g_seen.prompt.subject_len));
        EXPECT_STREQ("127.0.0.1", g_seen.prompt.gateway);
        EXPECT_FALSE(g_seen.ended); // nothing goes on until the user answers
    }
    answer(1, 1);
    ASSERT_TRUE(ended());
    {
        std::lock_guard<std::mutex> hold(g_seen.lock);
        EXPECT_EQ(1, g_seen.replyReq);
        EXPECT_EQ(FA_REPLY_GW_ERR, g_seen.replyType);
        g_seen.ended = false;
    }

    // A request stopped while its user is being asked: the session is given up, not left waiting,
    // and no answer comes for the stopped request.
    ASSERT_TRUE(get(2));
    ASSERT_TRUE(prompted(2));
    ASSERT_NE(0, wapFA_stop_URL(g_seen.userId, 2));

    ASSERT_TRUE(get(3));
    ASSERT_TRUE(prompted(3));
    {
        std::lock_guard<std::mutex> hold(g_seen.lock);
        EXPECT_EQ(3, g_seen.promptReq);
        EXPECT_EQ(1, g_seen.replyReq); // nothing came for request 2
    }
    answer(3, 0);
    ASSERT_TRUE(ended());
    {
        std::lock_guard<std::mutex> hold(g_seen.lock);
        EXPECT_EQ(3, g_seen.replyReq);
        EXPECT_EQ(FA_REPLY_OK, g_seen.replyType);
        EXPECT_EQ(200, g_seen.status);
        EXPECT_TRUE(g_seen.body == g_world->page) << g_seen.body.size();
        g_seen.ended = false;
        g_seen.body.clear();
    }

    ASSERT_TRUE(get(4));
    ASSERT_TRUE(ended());
    std::lock_guard<std::mutex> hold(g_seen.lock);
    EXPECT_EQ(4, g_seen.replyReq);
    EXPECT_EQ(FA_REPLY_OK, g_seen.replyType);
    EXPECT_TRUE(g_seen.body == g_world->page);
    EXPECT_EQ(3, g_seen.prompts);
}

// Answers the agent cannot take are refused at the call: a certificate answer above 1, a prompt
// type nobody asks, no answer words.
TEST_F(CertificatePrompt, BadAnswersAreRefused)
{
    uint32_t two[2] = {2, 0}, one[2] = {1, 0};
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_seen.userId, 1, FA_PROMPT_CERTIFICATE, two));
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_seen.userId, 1, 3, one));
    EXPECT_EQ(0, wapFA_resp_methPrompt(g_seen.userId, 1, FA_PROMPT_CERTIFICATE, nullptr));
}
} // namespace
