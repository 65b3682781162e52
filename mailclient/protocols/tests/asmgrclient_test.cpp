// The sync-manager client against the stand-in library copied into the sandbox's library folder:
// a missing library, a refused initialisation, a library without the request entry points, the
// answers' mapping, the reports' dispatch and the deferred unload (held while a client lives).
#include "asmanager.h"
#include "emailasmgrclient.h"
#include "sandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The stand-in's scripting entry points, reached through the same loaded library as the client's.
struct StandIn {
    void *h = nullptr;
    explicit StandIn(const QString &path) { h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW); }
    ~StandIn()
    {
        if (h)
            dlclose(h);
    }
    template <typename F> F fn(const char *name) const { return reinterpret_cast<F>(dlsym(h, name)); }
    QStringList calls() const { return fn<QStringList (*)()>("AS_StandIn_takeCalls")(); }
    void setAnswer(int a) const { fn<void (*)(int)>("AS_StandIn_setAnswer")(a); }
    void setInit(int r) const { fn<void (*)(int)>("AS_StandIn_setInitResult")(r); }
    void report(int t, int a, int b, int c) const { fn<void (*)(int, int, int, int)>("AS_StandIn_report")(t, a, b, c); }
};

class AsMgrClientTest : public SandboxedTest {
protected:
    QString install(const char *built)
    {
        const QString to = AS_MGR_IPC_Client::libraryPath();
        sandbox.writeFile("/usr/lib/.keep", QByteArray());
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(built), to));
        return to;
    }
    // Runs the event loop until the deferred unload of every destroyed client is done.
    static void waitForUnload()
    {
        QDeadlineTimer deadline(30000);
        while (DLCloseHandle::instance()->handle() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    void TearDown() override { waitForUnload(); }
};

TEST_F(AsMgrClientTest, MissingLibraryAnswersNotConnected)
{
    AS_MGR_IPC_Client c;
    EXPECT_FALSE(c.isConnected());
    int connected = 0;
    QObject::connect(&c, &AS_MGR_IPC_Client::connected, [&] { ++connected; });
    c.connectToLocalFile();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(c.sendAndReceive(), 4);
    EXPECT_EQ(c.sendMessage(1), 4);
    EXPECT_EQ(c.receiveFolder(2), 4);
    EXPECT_EQ(c.fetchBody(1, 2), 4);
    EXPECT_EQ(c.getAttachment(1, 2, "a.txt"), 4);
    EXPECT_EQ(c.cancelSyncSession(), 4);
    EXPECT_EQ(c.quitSyncApp(), 0);
}

TEST_F(AsMgrClientTest, RequestsAnswersAndReports)
{
    StandIn s(install(ASMANAGER_LIB));
    ASSERT_TRUE(s.h);
    s.calls();
    {
        AS_MGR_IPC_Client c;
        ASSERT_TRUE(c.isConnected());
        EXPECT_EQ(s.calls(), (QStringList{"AS_InitSync 3 \"\"", "AS_GetInstance"}));
        // The library's answer becomes the request's status.
        const int map[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 9}, {4, 3}, {5, 9}, {6, 0}};
        for (const auto &m : map) {
            s.setAnswer(m[0]);
            EXPECT_EQ(c.sendAndReceive(), m[1]) << m[0];
            EXPECT_EQ(c.getAttachment(7, 3, "r\xc3\xa9sum\xc3\xa9.pdf"), m[1]) << m[0];
        }
        s.calls();
        s.setAnswer(0);
        EXPECT_EQ(c.sendMessage(11), 0);
        EXPECT_EQ(c.receiveFolder(4), 0);
        EXPECT_EQ(c.fetchBody(12, 4), 0);
        EXPECT_EQ(c.getAttachment(12, 4, "notes.txt"), 0);
        s.setAnswer(4);
        EXPECT_EQ(c.cancelSyncSession(), 0);
        EXPECT_EQ(s.calls(), (QStringList{"AS_IpcSendMail 11", "AS_IpcSyncFolder 4", "AS_IpcFetch 12 4",
                                          "AS_IpcGetAttachment 12 4 notes.txt", "AS_IpcCancelSync"}));

        QStringList got;
        QObject::connect(&c, &AS_MGR_IPC_Client::progressUpdated, [&](int k, UINT32 d, UINT32 t) {
            got << QStringLiteral("progress %1 %2 %3").arg(k).arg(d).arg(t);
        });
        QObject::connect(&c, &AS_MGR_IPC_Client::syncStarted, [&] { got << "started"; });
        QObject::connect(&c, &AS_MGR_IPC_Client::syncResult, [&](int r) { got << QStringLiteral("result %1").arg(r); });
        QObject::connect(&c, &AS_MGR_IPC_Client::sentMailLUID, [&](UINT32 l) { got << QStringLiteral("luid %1").arg(l); });
        QObject::connect(&c, &AS_MGR_IPC_Client::emailRefreshFolder, [&] { got << "folder"; });
        QObject::connect(&c, &AS_MGR_IPC_Client::emailRefreshMessage, [&] { got << "message"; });
        const struct {
            int type, a, b, c;
            const char *emitted;
        } reports[] = {
            {1, 2, 3, 10, "progress 2 3 10"}, {2, 0, 0, 0, "started"},    {6, 0, 0, 0, "result 6"},
            {7, 5, 0, 0, "message|result 7"}, {3, 5, 9, 0, "folder|result 3"}, {15, 0, 1, 0, "folder|result 15"},
            {10, 0, 0, 0, "result 10"},       {12, 0, 77, 0, "luid 77"},   {0, 1, 1, 1, ""},
            {11, 1, 1, 1, ""},                {13, 1, 1, 1, ""},           {14, 1, 1, 1, ""},
            {16, 1, 1, 1, ""},
        };
        for (const auto &r : reports) {
            got.clear();
            s.report(r.type, r.a, r.b, r.c);
            EXPECT_EQ(got.join("|").toStdString(), r.emitted) << r.type;
        }
        // A second client while the first lives: the first one's end does not de-initialise.
        auto *second = new AS_MGR_IPC_Client;
        EXPECT_TRUE(second->isConnected());
        s.calls();
        delete second;
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(s.calls().contains("AS_DeInitSync"));
        s.setAnswer(0);
        EXPECT_EQ(c.sendAndReceive(), 0);
    }
    waitForUnload();
    EXPECT_TRUE(s.calls().contains("AS_DeInitSync"));
}

TEST_F(AsMgrClientTest, RefusedInitialisationAndMissingEntryPoints)
{
    {
        StandIn s(install(ASMANAGER_LIB));
        s.setInit(7);
        s.calls();
        {
            AS_MGR_IPC_Client c;
            EXPECT_FALSE(c.isConnected());
            EXPECT_EQ(s.calls(), QStringList{"AS_InitSync 3 \"\""});
            EXPECT_EQ(c.sendAndReceive(), 4);
            EXPECT_EQ(c.cancelSyncSession(), 4);
            EXPECT_TRUE(s.calls().isEmpty());
        }
        s.setInit(0);
        waitForUnload();
    }
    StandIn s(install(ASMANAGER_PARTIAL_LIB));
    ASSERT_TRUE(s.h);
    {
        AS_MGR_IPC_Client c;
        ASSERT_TRUE(c.isConnected());
        EXPECT_EQ(c.sendAndReceive(), 9);
        EXPECT_EQ(c.sendMessage(1), 9);
        EXPECT_EQ(c.receiveFolder(1), 9);
        EXPECT_EQ(c.fetchBody(1, 1), 9);
        EXPECT_EQ(c.getAttachment(1, 1, "x"), 9);
        EXPECT_EQ(c.cancelSyncSession(), 0);
    }
    waitForUnload();
    EXPECT_EQ(DLCloseHandle::instance()->handle(), nullptr);
}

} // namespace
