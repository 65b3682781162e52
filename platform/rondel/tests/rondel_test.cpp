// The IPC library against its own test client: framing, refusals, peers, replies from any thread;
// header lists and the utilities the stack server leans on.
#include "kelvolink.h"
#include "napi.h"
#include "rondelclientconnection.h"
#include "rondelheaderlist.h"
#include "rondelserver.h"
#include "rondeltestclient.h"
#include "rondelutil.h"

#include "sandbox.h"
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class EchoRequest : public RondelClientConnection::UrlRequest {
public:
    std::string body;
    int cancels = 0, suspends = 0, resumes = 0;
    void PostBodyData(const char *d, int n) override { body.append(d, (size_t)n); }
    void Cancel() override { ++cancels; }
    void Suspend() override { ++suspends; }
    void Resume() override { ++resumes; }
};

class TestConn;
std::set<TestConn *> g_conns;
int g_pushAppsAlive = 0;

// Registers any id but "busy" (refused with 10); counts the applications alive.
class TestPushApp : public RondelClientConnection::PushApp {
public:
    explicit TestPushApp(RondelClientConnection *c) : m_conn(c) { ++g_pushAppsAlive; }
    ~TestPushApp() override { --g_pushAppsAlive; }
    int Register(const char *id) override
    {
        if (std::string(id) == "busy")
            return 10;
        m_conn->SendPushAppStatusCode(this, 0);
        m_conn->SendPushMessageReceived(this, "X-Wap-Application-Id: x\n", "body", 4, "+123", "");
        return 0;
    }
    void Release() override { delete this; }

private:
    RondelClientConnection *m_conn;
};

class TestConn : public RondelClientConnectionListener, public RondelClientConnection {
public:
    explicit TestConn(int *alive) : RondelClientConnection(this), m_alive(alive)
    {
        ++*m_alive;
        g_conns.insert(this);
    }
    ~TestConn() override
    {
        g_conns.erase(this);
        delete m_rn;
        delete m_wn;
        for (auto *r : requests)
            delete r;
        --*m_alive;
    }
    void ConnectionReady() override {}
    void LostConnection() override { delete this; }
    void WatchSocket(int fd, bool r, bool w) override
    {
        if (beforeWatch)
            beforeWatch(w);
        // Replies may be queued from any thread; notifiers change only on the thread that owns them,
        // as the real server does by posting a message to its loop (with queuedWatch, every change
        // goes that way, in the order asked, as in that server).
        if (queuedWatch || QThread::currentThread() != qApp->thread()) {
            QMetaObject::invokeMethod(&m_context, [this, fd, r, w] { applyWatch(fd, r, w); }, Qt::QueuedConnection);
            return;
        }
        applyWatch(fd, r, w);
    }
    void applyWatch(int fd, bool r, bool w)
    {
        if (!m_rn) {
            m_rn = new QSocketNotifier(fd, QSocketNotifier::Read);
            QObject::connect(m_rn, &QSocketNotifier::activated, [this] { ReadReady(); });
            m_wn = new QSocketNotifier(fd, QSocketNotifier::Write);
            QObject::connect(m_wn, &QSocketNotifier::activated, [this] { WriteReady(); });
        }
        m_rn->setEnabled(r);
        m_wn->setEnabled(w);
    }
    void SetProxy(const char *a, uint16_t p, bool) override { proxy = std::string(a) + ":" + std::to_string(p); }
    void SetNetworkLinkNames(const char *names, uint32_t) override
    {
        for (const char *n = names; *n; n += strlen(n) + 1)
            linkNames.push_back(n);
    }
    void SetPushWhitelist(int, const char *) override {}
    int SetSessionHeaders(const char *h) override { sessionHeaders = h; return 0; }
    void SetIntegerParameter(int, int) override {}
    UrlRequest *CreateUrlRequest(const char *url, uint8_t, const char *, const char *, uint32_t, int *result) override
    {
        if (std::string(url).find("refuse") != std::string::npos) {
            *result = 127;
            return nullptr;
        }
        auto *r = new EchoRequest;
        requests.push_back(r);
        *result = 0;
        if (onCreate)
            onCreate(r);
        return r;
    }
    // Runs while the request is being created, as a stack that answers at once.
    std::function<void(EchoRequest *)> onCreate;
    bool queuedWatch = false;
    // Runs first in every watch change, on the thread that asks for it.
    std::function<void(bool write)> beforeWatch;
    PushApp *CreatePushApplication() override { return pushApps ? new TestPushApp(this) : nullptr; }
    void DeliverPush(const char *pdu, size_t n, const char *sender) override
    {
        delivered.emplace_back(std::string(pdu, n), sender);
    }
    bool pushApps = true;
    std::vector<std::pair<std::string, std::string>> delivered;
    int GetWtlsCertificates(RondelCertEntry **list, int *count) override
    {
        *list = static_cast<RondelCertEntry *>(calloc(1, sizeof(RondelCertEntry)));
        (*list)[0].subject = strdup("CN=root");
        (*list)[0].issuer = strdup("CN=root");
        (*list)[0].extra = strdup("");
        *count = 1;
        return 0;
    }

    std::string proxy, sessionHeaders;
    std::vector<std::string> linkNames;
    std::vector<EchoRequest *> requests;

private:
    int *m_alive;
    QSocketNotifier *m_rn = nullptr, *m_wn = nullptr;
    QObject m_context; // watch changes still queued die with the connection
};

class TestServer : public RondelServer {
public:
    ~TestServer() override
    {
        while (!g_conns.empty())
            delete *g_conns.begin();
    }
    int alive = 0;
    TestConn *last = nullptr;

protected:
    RondelClientConnection *NewConnection() override { return last = new TestConn(&alive); }
};

class RondelTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        name = sandbox.path("/tmp/rondel-test").toStdString();
        fd = server.Initialize(name.c_str());
        ASSERT_GE(fd, 0);
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] { server.ReadReady(); });
    }
    void TearDown() override
    {
        delete notifier;
        Rondel_setAllowedPeerUid(-1);
    }
    // Runs the event loop until the client has a frame.
    RondelEvent next(RondelTestClient &c, int ms = SUITE_WAIT_MS)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            RondelEvent e = c.Next(5);
            if (e.type != 0)
                return e;
        }
        return RondelEvent();
    }
    std::string name;
    int fd = -1;
    TestServer server;
    QSocketNotifier *notifier = nullptr;
};

TEST_F(RondelTest, SocketLivesInAPrivateFolder)
{
    std::string path = Rondel_socketPath(name);
    struct stat st;
    ASSERT_EQ(0, stat(path.substr(0, path.rfind('/')).c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(std::string::npos, path.find("/tmp/rondel-test/"));
}

TEST_F(RondelTest, RequestsRoundTripAndRepliesComeFromAnyThread)
{
    RondelTestClient c;
    ASSERT_TRUE(c.Connect(name));
    ASSERT_TRUE(c.SetProxy("10.0.0.1", 9201, false));
    ASSERT_TRUE(c.SetLinkNames({"wap", "gprs"}, 30));
    ASSERT_TRUE(c.CreateRequest(7, "http://a/", 0x60, "X: 1", "text/plain", 3));
    RondelEvent e = next(c);
    ASSERT_EQ(RONDEL_CREATE_RESULT, e.type);
    EXPECT_EQ(7u, e.tag);
    EXPECT_EQ(0, e.result);
    ASSERT_TRUE(server.last);
    EXPECT_EQ("10.0.0.1:9201", server.last->proxy);
    EXPECT_EQ((std::vector<std::string>{"wap", "gprs"}), server.last->linkNames);
    ASSERT_TRUE(c.PostBody(7, "abc"));
    ASSERT_TRUE(c.Suspend(7));
    ASSERT_TRUE(c.Resume(7));
    ASSERT_TRUE(c.Cancel(7));
    ASSERT_TRUE(waitUntil([&] { return server.last->requests.at(0)->cancels > 0; }));
    EchoRequest *r = server.last->requests.at(0);
    EXPECT_EQ("abc", r->body);
    EXPECT_EQ(1, r->suspends);
    EXPECT_EQ(1, r->resumes);
    EXPECT_EQ(1, r->cancels);

    std::string big(300000, 'z'); // larger than the socket buffer: written as the peer reads
    std::thread t([&] {
        server.last->SendRequestResponse(r, 200, "Content-Type: text/plain\r\n", 26, false);
        server.last->SendReceivedData(r, big.data(), (int)big.size());
        server.last->SendLoadingComplete(r);
    });
    RondelTestClient::Reply reply;
    waitUntil([&] {
        RondelTestClient::Reply part = c.Collect(7, 20);
        reply.body += part.body;
        reply.responses += part.responses;
        reply.complete = part.complete;
        if (part.status)
            reply.status = part.status;
        return reply.complete;
    }, SUITE_WAIT_MS, 0);
    t.join();
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ(big.size(), reply.body.size());

    ASSERT_TRUE(c.CreateRequest(8, "http://refuse/", 0x40, ""));
    e = next(c);
    EXPECT_EQ(RONDEL_CREATE_RESULT, e.type);
    EXPECT_EQ(127, e.result);
    ASSERT_TRUE(c.GetWtlsCerts());
    e = next(c);
    ASSERT_EQ(RONDEL_WTLS_CERTS, e.type);
    EXPECT_EQ((std::vector<std::string>{"CN=root", "CN=root", ""}), e.certTexts);
}

// A stack that answers on its own thread while the request is still being created: the replies
// held until the tag is known and those that follow it leave in the order they were made, after
// the creation result.
TEST_F(RondelTest, RepliesRacingTheRequestsCreationKeepTheirOrder)
{
    RondelTestClient c;
    ASSERT_TRUE(c.Connect(name));
    ASSERT_TRUE(waitUntil([&] { return server.last != nullptr; }));
    TestConn *conn = server.last;
    const int kPieces = 100;
    std::string expected;
    for (int i = 0; i < kPieces; ++i)
        expected += std::to_string(i) + ",";
    std::thread stack;
    std::atomic<bool> held{false};
    conn->onCreate = [&](EchoRequest *r) {
        held = false;
        stack = std::thread([conn, r, &held] {
            conn->SendRequestResponse(r, 200, "", 0, false);
            for (int i = 0; i < kPieces; ++i) {
                const std::string piece = std::to_string(i) + ",";
                conn->SendReceivedData(r, piece.data(), (int)piece.size());
                held = true;
            }
            conn->SendLoadingComplete(r);
        });
        while (!held)
            std::this_thread::yield();
    };
    for (uint32_t tag = 1; tag <= 20; ++tag) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(c.CreateRequest(tag, "http://a/", 0x40, ""));
        std::vector<int> order; // frame types as they came
        std::string body;
        bool sameTag = true;
        ASSERT_TRUE(waitUntil([&] {
            RondelEvent e = c.Next(5);
            if (e.type > 0) {
                order.push_back(e.type);
                sameTag = sameTag && e.tag == tag;
                body += e.data;
            }
            return e.type == RONDEL_COMPLETE || e.type < 0;
        }, SUITE_WAIT_MS, 0));
        stack.join();
        EXPECT_TRUE(sameTag);
        ASSERT_GE(order.size(), 3u);
        EXPECT_EQ(RONDEL_CREATE_RESULT, order[0]);
        EXPECT_EQ(RONDEL_RESPONSE, order[1]);
        EXPECT_EQ(RONDEL_COMPLETE, order.back());
        EXPECT_EQ(expected, body);
    }
}

// The write watch ends up as the buffer needs it when one thread's flush empties the buffer just
// as another queues more than the socket takes: nothing is left queued with no one watching.
TEST_F(RondelTest, WriteWatchFollowsTheBufferWhenRepliesComeFromTwoThreads)
{
    RondelTestClient c;
    ASSERT_TRUE(c.Connect(name));
    ASSERT_TRUE(c.CreateRequest(1, "http://a/", 0x40, ""));
    ASSERT_EQ(RONDEL_CREATE_RESULT, next(c).type);
    TestConn *conn = server.last;
    EchoRequest *r = conn->requests.at(0);
    conn->queuedWatch = true;
    // A small socket buffer, so that each block below is only partly written at first.
    const int sendBuffer = 65536;
    ASSERT_EQ(0, setsockopt(conn->Socket(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer));
    const std::string first(300000, 'a'), second(1000000, 'b');
    std::thread stack;
    std::atomic<bool> started{false}, done{false};
    conn->beforeWatch = [&](bool write) {
        if (write || stack.joinable())
            return;
        // The server thread has just emptied the buffer and turns the watch off: the stack
        // queues more now.
        stack = std::thread([&] {
            started = true;
            conn->SendReceivedData(r, second.data(), (int)second.size());
            conn->SendLoadingComplete(r);
            done = true;
        });
        // No Qt events here: the connection may be inside its write lock.
        while (!started)
            std::this_thread::yield();
        // While the watch is being switched the stack must wait; were it let through, its switch
        // could come first and be undone by this one.
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    conn->SendReceivedData(r, first.data(), (int)first.size());
    RondelTestClient::Reply reply;
    waitUntil([&] {
        RondelTestClient::Reply part = c.Collect(1, 20);
        reply.body += part.body;
        reply.complete = part.complete;
        return reply.complete;
    }, SUITE_WAIT_MS, 0);
    if (stack.joinable())
        stack.join();
    conn->beforeWatch = nullptr;
    EXPECT_TRUE(reply.complete);
    EXPECT_EQ(first.size() + second.size(), reply.body.size());
    EXPECT_TRUE(first + second == reply.body);
}

TEST_F(RondelTest, MalformedFramesAreRefusedWithoutHarmingOthers)
{
    RondelTestClient good, bad;
    ASSERT_TRUE(good.Connect(name));
    ASSERT_TRUE(bad.Connect(name));
    spin(50);
    struct {
        std::string bytes;
        int reason;
    } cases[] = {
        {RondelWriter(99).u32(1).frame(), RONDEL_REFUSE_UNKNOWN_TYPE},
        {RondelWriter(RONDEL_SET_INT_PARAM).u8(1).frame(), RONDEL_REFUSE_MALFORMED},         // short body
        {RondelWriter(RONDEL_SET_INT_PARAM).u32(1).i32(2).u8(0).frame(), RONDEL_REFUSE_MALFORMED}, // trailing
        {RondelWriter(RONDEL_SET_SESSION_HEADERS).u32(1000).frame(), RONDEL_REFUSE_MALFORMED}, // string overruns
        {RondelWriter(RONDEL_CANCEL).u32(555).frame(), RONDEL_REFUSE_UNKNOWN_TAG},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(bad.SendRaw(c.bytes));
        RondelEvent e = next(bad);
        EXPECT_EQ(RONDEL_REFUSED, e.type);
        EXPECT_EQ(c.reason, e.reason);
    }
    // An oversized length cannot be framed any more: refused, then the connection is closed.
    ASSERT_TRUE(bad.SendRaw(std::string("\xff\xff\xff\x7f\x05", 5)));
    EXPECT_EQ(RONDEL_REFUSED, next(bad).type);
    EXPECT_EQ(-1, next(bad).type);
    EXPECT_EQ(1, server.alive);

    ASSERT_TRUE(good.CreateRequest(1, "http://ok/", 0x40, ""));
    RondelEvent e = next(good);
    EXPECT_EQ(RONDEL_CREATE_RESULT, e.type);
    EXPECT_EQ(0, e.result);
}

TEST_F(RondelTest, OnlyPeersOfTheSameUserAreServed)
{
    Rondel_setAllowedPeerUid(123456); // as if we ran as someone else
    RondelTestClient c;
    ASSERT_TRUE(c.Connect(name));
    EXPECT_EQ(-1, next(c, 1000).type); // closed at once
    EXPECT_EQ(1, server.RejectedPeers());
    EXPECT_EQ(0, server.alive);
}

TEST(RondelHeaderListTest, SetGetFindAndParameters)
{
    RondelHeaderList l;
    l.Set("Accept: text/html; q=0.9\r\nuser-agent: A\nbroken line\nX-Y:  z \r\n");
    EXPECT_EQ(3u, l.Count());
    ASSERT_TRUE(l.Find("USER-AGENT"));
    EXPECT_EQ("A", l.Find("User-Agent")->Value());
    EXPECT_EQ(1, l.Find("accept")->RemoveAllParameters());
    EXPECT_EQ("Accept: text/html\r\nuser-agent: A\r\nX-Y: z\r\n", l.Get());
    RondelHeaderList other;
    other.Set("Accept: */*\r\nNew: 1\r\n");
    l.Set(other, false, true); // only names not present yet
    EXPECT_EQ(1, l.CountOf("accept"));
    EXPECT_TRUE(l.Find("new"));
    l.Add("accept", "a");
    EXPECT_EQ(2, l.RemoveAll("ACCEPT"));
    l.Clear();
    EXPECT_TRUE(l.Empty());
}

TEST(RondelUtil, ListsLoopTrapAndText)
{
    struct Item : Link {
        int v;
        explicit Item(int x) : v(x) {}
    };
    Head h;
    Item a(1), b(2), c(3);
    a.Into(&h), b.Into(&h), c.Into(&h);
    a.Into(&h); // to the tail
    std::vector<int> order;
    for (Link *l = h.First(); l; l = l->Suc())
        order.push_back(static_cast<Item *>(l)->v);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), order);
    b.Out();
    EXPECT_EQ(2, h.Cardinal());
    h.Clear();
    EXPECT_TRUE(h.Empty());

    struct Cb : RondelMessageLoopCallback {
        std::vector<int> ids;
        void HandleMessage(int id, void *, int, int) override { ids.push_back(id); }
    } cb;
    RondelMessageLoop loop;
    loop.SetCallback(&cb);
    int target = 0;
    std::thread t([&] { loop.PostMessage(1, nullptr, 0, 0); });
    t.join();
    loop.PostMessage(2, &target, 0, 0);
    loop.PostMessage(3, nullptr, 0, 0);
    loop.RemoveMessages(&target);
    loop.DispatchAll();
    EXPECT_EQ((std::vector<int>{1, 3}), cb.ids);
    spin(20); // queued drains find nothing left

    CleanupCatcher cc;
    int code = 0;
    EXPECT_TRUE(cc.Trap([] { LEAVE(-5); }, &code));
    EXPECT_EQ(-5, code);
    EXPECT_FALSE(cc.Trap([] {}, &code));
    EXPECT_STREQ("Bar", stristr("fooBar", "bAR"));
    EXPECT_EQ(nullptr, stristr("foo", "x"));
    EXPECT_EQ("wäp", Rondel_Utf16ToUtf8(Rondel_Utf8ToUtf16("wäp")));
}

class LinkListener : public KelvoNetworkLinkListener {
public:
    std::vector<bool> results;
    int downs = 0;
    void NetworkLinkResult(bool ok) override { results.push_back(ok); }
    void NetworkLinkDown() override { ++downs; }
};

TEST(KelvoLinkManager, ScriptedLinksReportTheirOutcome)
{
    TestSandbox sb;
    sb.writeFile("/usr/setup/napi_links.ini",
                 "[now]\nresult=up\n[later]\nresult=delayed\n[bad]\nresult=fail\n[never]\nresult=refuse\n");
    NAPI_Reset();
    {
        KelvoNetworkLinkManager mgr;
        LinkListener l;
        mgr.BringUp("now", &l);
        EXPECT_EQ(KelvoNetworkLinkManager::LINK_UP, mgr.State("now"));
        EXPECT_GT(mgr.GetNetworkLinkId("now"), 0);
        mgr.BringUp("never", &l);
        EXPECT_EQ(KelvoNetworkLinkManager::LINK_FAILED, mgr.State("never"));
        mgr.BringUp("later", &l);
        mgr.BringUp("bad", &l);
        EXPECT_EQ(KelvoNetworkLinkManager::LINK_COMING_UP, mgr.State("later"));
        EXPECT_EQ(-1, mgr.GetNetworkLinkId("later"));
        ASSERT_TRUE(waitUntil([&] { return l.results.size() >= 2; }));
        spin(50);
        EXPECT_EQ((std::vector<bool>{true, false}), l.results); // no second report for "now"
        EXPECT_EQ(KelvoNetworkLinkManager::LINK_UP, mgr.State("later"));
        mgr.LinkWentDown("later");
        EXPECT_EQ(1, l.downs);
        mgr.Release(&l);
        EXPECT_EQ(-1, mgr.GetNetworkLinkId("now"));
    }
    NAPI_Reset();
}
// Push applications by the browser's numbers: registered, refused, released, and released with the
// connection; pushes handed over by the stack reach the listener.
TEST_F(RondelTest, PushApplicationsAndDeliveredPushes)
{
    RondelTestClient c;
    ASSERT_TRUE(c.Connect(name));
    ASSERT_TRUE(c.RegisterPushApp(1, "x"));
    RondelEvent e = next(c);
    ASSERT_EQ(RONDEL_PUSH_APP_STATUS, e.type);
    EXPECT_EQ(1u, e.tag);
    EXPECT_EQ(0, e.result);
    e = next(c);
    ASSERT_EQ(RONDEL_PUSH_RECEIVED, e.type);
    EXPECT_EQ(1u, e.tag);
    EXPECT_EQ("X-Wap-Application-Id: x\n", e.headers);
    EXPECT_EQ("body", e.data);
    EXPECT_EQ("+123", e.serviceCentre);
    EXPECT_EQ("", e.originator);

    struct {
        bool (RondelTestClient::*send)(uint32_t, const std::string &);
        uint32_t app;
        const char *id;
        int type, result, reason;
    } cases[] = {
        // a number in use is refused, the application behind it stays
        {&RondelTestClient::RegisterPushApp, 1, "y", RONDEL_REFUSED, 0, RONDEL_REFUSE_MALFORMED},
        // the application's own refusal goes back with its code, and the number is free again
        {&RondelTestClient::RegisterPushApp, 2, "busy", RONDEL_PUSH_APP_STATUS, 10, 0},
    };
    for (const auto &k : cases) {
        ASSERT_TRUE((c.*k.send)(k.app, k.id));
        e = next(c);
        EXPECT_EQ(k.type, e.type) << k.id;
        EXPECT_EQ(k.result, e.result) << k.id;
        EXPECT_EQ(k.reason, e.reason) << k.id;
    }
    EXPECT_EQ(1, g_pushAppsAlive);
    ASSERT_TRUE(c.ReleasePushApp(1));
    ASSERT_TRUE(c.ReleasePushApp(1));
    e = next(c);
    EXPECT_EQ(RONDEL_REFUSED, e.type);
    EXPECT_EQ(RONDEL_REFUSE_UNKNOWN_TAG, e.reason);
    EXPECT_EQ(0, g_pushAppsAlive);

    // A server that takes no push applications answers 14.
    server.last->pushApps = false;
    ASSERT_TRUE(c.RegisterPushApp(3, "x"));
    e = next(c);
    EXPECT_EQ(RONDEL_PUSH_APP_STATUS, e.type);
    EXPECT_EQ(14, e.result);
    server.last->pushApps = true;

    ASSERT_TRUE(c.DeliverPush(std::string("\x01\x06\x01\xAE", 4), "127.0.0.1:9200"));
    ASSERT_TRUE(c.RegisterPushApp(4, "x"));
    ASSERT_EQ(RONDEL_PUSH_APP_STATUS, next(c).type); // frames are handled in order: the push came first
    ASSERT_EQ(1u, server.last->delivered.size());
    EXPECT_EQ(std::string("\x01\x06\x01\xAE", 4), server.last->delivered[0].first);
    EXPECT_EQ("127.0.0.1:9200", server.last->delivered[0].second);

    // The connection's end releases what it still holds.
    EXPECT_EQ(1, g_pushAppsAlive);
    c.Close();
    EXPECT_TRUE(waitUntil([] {
        QCoreApplication::processEvents();
        return g_pushAppsAlive == 0;
    }));
}

} // namespace
