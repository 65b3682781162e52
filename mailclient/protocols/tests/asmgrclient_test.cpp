// The sync-manager client against the stand-in library copied into the sandbox's library folder:
// a missing library, a refused initialisation, a library without the request entry points, the
// answers' mapping, the reports' dispatch and the deferred unload (held while a client lives).
#include "asmanager.h"
#include "am_servicelog.h"
#include "emailascmds.h"
#include "emailasmgrclient.h"
#include "qcopchannel.h"
#include "uiscript.h"
#include "utilprogressdialog.h"
#include "sandbox.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The stand-in's scripting entry points, reached through the same loaded library as the client's.
struct StandIn {
    void *h = nullptr;
    // Opening the path the client opens shares one loaded library and its state. This extra handle
    // also keeps the library mapped after the client closes its own, so the recorded calls can
    // still be read then.
    explicit StandIn(const QString &path) { h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW); }
    ~StandIn()
    {
        if (h)
            dlclose(h);
    }
    // The cast checks nothing: F has to match the signature of the exported function.
    template <typename F> F fn(const char *name) const { return reinterpret_cast<F>(dlsym(h, name)); }
    // Returns the recorded calls and empties the record, so tests also call it just to drop
    // earlier entries before an exact comparison.
    QStringList calls() const { return fn<QStringList (*)()>("AS_StandIn_takeCalls")(); }
    void setAnswer(int a) const { fn<void (*)(int)>("AS_StandIn_setAnswer")(a); }
    void setInit(int r) const { fn<void (*)(int)>("AS_StandIn_setInitResult")(r); }
    void report(int t, int a, int b, int c) const { fn<void (*)(int, int, int, int)>("AS_StandIn_report")(t, a, b, c); }
};

// A test that skips install() finds no library at the client's path, which the tests for a missing
// library rely on.
class AsMgrClientTest : public SandboxedTest {
protected:
    QString install(const char *built)
    {
        const QString to = AS_MGR_IPC_Client::libraryPath();
        sandbox.writeFile("/usr/lib/.keep", QByteArray());
        // QFile::copy does not overwrite, so a library left by an earlier install in the same test
        // has to go first.
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(QString::fromUtf8(built), to));
        return to;
    }
    // Runs the event loop until the deferred unload of every destroyed client is done.
    static void waitForUnload()
    {
        waitUntil([] { return !DLCloseHandle::instance()->handle(); });
    }
    // The handle sits in a shared instance; waiting here keeps one test's library from reaching
    // the next.
    void TearDown() override { waitForUnload(); }
};

TEST_F(AsMgrClientTest, MissingLibraryAnswersNotConnected)
{
    AS_MGR_IPC_Client c;
    EXPECT_FALSE(c.isConnected());
    int connected = 0;
    QObject::connect(&c, &AS_MGR_IPC_Client::connected, [&] { ++connected; });
    // The signal comes although nothing was loaded: it marks the end of the attempt, and
    // isConnected() tells whether it worked.
    c.connectToLocalFile();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(c.sendAndReceive(), 4);
    EXPECT_EQ(c.sendMessage(1), 4);
    EXPECT_EQ(c.receiveFolder(2), 4);
    EXPECT_EQ(c.fetchBody(1, 2), 4);
    EXPECT_EQ(c.getAttachment(1, 2, "a.txt"), 4);
    EXPECT_EQ(c.cancelSyncSession(), 4);
    // Unlike the requests, which answer 4 without a library, quitting gives 0.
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
        // Each pair is the library's answer and the expected status: answer 4 becomes 3, answers 3
        // and 5 become 9, and the rest become 0.
        for (const auto &m : map) {
            s.setAnswer(m[0]);
            EXPECT_EQ(c.sendAndReceive(), m[1]) << m[0];
            EXPECT_EQ(c.getAttachment(7, 3, "r\xc3\xa9sum\xc3\xa9.pdf"), m[1]) << m[0];
        }
        // Drops the two requests recorded for each of the seven answers, so the list compared
        // below starts empty.
        s.calls();
        s.setAnswer(0);
        EXPECT_EQ(c.sendMessage(11), 0);
        EXPECT_EQ(c.receiveFolder(4), 0);
        EXPECT_EQ(c.fetchBody(12, 4), 0);
        EXPECT_EQ(c.getAttachment(12, 4, "notes.txt"), 0);
        // A request would turn answer 4 into status 3; cancelling still returns 0, so the
        // library's answer does not count there.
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
        // For a result, a nonzero b refreshes the folder, otherwise a nonzero a refreshes the
        // message: {3, 5, 9, 0} has both and gives only "folder". Type 12 carries the id in b, and
        // the rows with an empty text must emit nothing.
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
            // The joined text also fixes the order: a refresh comes before the result. It is read
            // right after report(), so the signals must arrive within that call.
            EXPECT_EQ(got.join("|").toStdString(), r.emitted) << r.type;
        }
        // A second client while the first lives: the first one's end does not de-initialise.
        auto *second = new AS_MGR_IPC_Client;
        EXPECT_TRUE(second->isConnected());
        s.calls();
        delete second;
        // That something does not happen cannot be waited for, so the event loop runs for 300 ms
        // to give a wrong unload time to show.
        QDeadlineTimer settle(300);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(s.calls().contains("AS_DeInitSync"));
        s.setAnswer(0);
        EXPECT_EQ(c.sendAndReceive(), 0);
    }
    // The last client ended with the block above, so only now may the library be de-initialised.
    waitForUnload();
    EXPECT_TRUE(s.calls().contains("AS_DeInitSync"));
}

TEST_F(AsMgrClientTest, RefusedInitialisationAndMissingEntryPoints)
{
    {
        // The outer block closes this handle before the second install puts another library at the
        // same path.
        StandIn s(install(ASMANAGER_LIB));
        s.setInit(7);
        s.calls();
        {
            AS_MGR_IPC_Client c;
            EXPECT_FALSE(c.isConnected());
            EXPECT_EQ(s.calls(), QStringList{"AS_InitSync 3 \"\""});
            EXPECT_EQ(c.sendAndReceive(), 4);
            EXPECT_EQ(c.cancelSyncSession(), 4);
            // The record was emptied by the comparison above, so this proves that neither request
            // reached the library after the refused initialisation.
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
        // The library loads and initialises but lacks the request functions, which gives 9 instead
        // of the 4 for not connected.
        EXPECT_EQ(c.sendAndReceive(), 9);
        EXPECT_EQ(c.sendMessage(1), 9);
        EXPECT_EQ(c.receiveFolder(1), 9);
        EXPECT_EQ(c.fetchBody(1, 1), 9);
        EXPECT_EQ(c.getAttachment(1, 1, "x"), 9);
        EXPECT_EQ(c.cancelSyncSession(), 0);
    }
    waitForUnload();
    // waitForUnload() ignores whether its wait succeeded, so the result is checked here.
    EXPECT_EQ(DLCloseHandle::instance()->handle(), nullptr);
}



class AsCmdTest : public AsMgrClientTest {
protected:
    void SetUp() override
    {
        AM_ServiceLog::clear();
        // The timeout is static and one test lowers it to 200, so it is set again before each
        // test.
        EMAIL_ASCmd::setSyncAppTimeout(60000);
    }
    void TearDown() override
    {
        // Runs pending deleteLater() calls first: a command still alive could hold a client, and
        // the base class would then wait for an unload that cannot come.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AsMgrClientTest::TearDown();
    }
    struct Ends {
        int finished = 0, canceled = 0, folder = 0, message = 0;
        QPointer<EMAIL_ASCmd> cmd;
        // The slots capture this, so an Ends must stay in place until its command is gone. The
        // QPointer turns null at that moment, which is how tests see the deletion.
        explicit Ends(EMAIL_ASCmd *c) : cmd(c)
        {
            QObject::connect(c, &EMAIL_ASCmd::jobFinished, [this] { ++finished; });
            QObject::connect(c, &EMAIL_ASCmd::jobCanceled, [this] { ++canceled; });
            QObject::connect(c, &EMAIL_ASCmd::emailRefreshFolder, [this] { ++folder; });
            QObject::connect(c, &EMAIL_ASCmd::emailRefreshMessage, [this] { ++message; });
        }
        QString label() const { return cmd && cmd->progressDialog() ? cmd->progressDialog()->labelText() : "(none)"; }
    };
};

TEST_F(AsCmdTest, RunningSyncAppGetsTheRequestAtOnce)
{
    StandIn s(install(ASMANAGER_LIB));
    // A registered BRIXSYNC channel makes the command take the sync application as running, so
    // start() sends the request without launching anything.
    QCopChannel brix("BRIXSYNC");
    s.calls();
    // The command takes the folder before the message, while the library call below lists message
    // 12 before folder 4.
    auto *cmd = new EMAIL_AS_GetAttCmd(4, 12, "plan.pdf");
    Ends e(cmd);
    cmd->start();
    EXPECT_EQ(s.calls(), (QStringList{"AS_InitSync 3 \"\"", "AS_GetInstance", "AS_IpcGetAttachment 12 4 plan.pdf"}));
    EXPECT_TRUE(AM_ServiceLog::entries().isEmpty());
    EXPECT_EQ(e.label(), "Connecting to server");
    EXPECT_TRUE(cmd->progressDialog()->isVisible());
    const struct {
        int type, a, b, c;
        const char *label;
    } steps[] = {
        {2, 0, 0, 0, "has been connected"},
        {1, 2, 3, 10, "Synchronizing emails 3/10"},
        {1, 2, 4, 0, "Synchronizing emails 3/10"},   // no total: the label stays
        {1, 1107, 0, 0, "Get attachments"},
        {1, 1110, 0, 0, "Get carrier list if necessary"},
        {1, 77, 0, 0, ""},
        {7, 0, 0, 0, "Sync failed"},
        {5, 0, 0, 0, "Sync failed"},
        {10, 0, 0, 0, "The host can not be found"},
        {15, 0, 0, 0, "sync process aborted"},
    };
    for (const auto &st : steps) {
        s.report(st.type, st.a, st.b, st.c);
        EXPECT_EQ(e.label().toStdString(), st.label) << st.type << " " << st.a;
    }
    // Still 3 from the 3/10 report: the later 4 came without a total and was not applied.
    EXPECT_EQ(cmd->progressDialog()->progress(), 3);
    // The failure reports only changed the label; the command stays open for the user to cancel.
    EXPECT_EQ(e.finished + e.canceled, 0);
    s.report(6, 0, 1, 0);
    EXPECT_EQ(e.folder, 1);
    EXPECT_EQ(e.finished, 1);
    EXPECT_TRUE(waitUntil([&] { return e.cmd.isNull(); }));
    EXPECT_EQ(e.canceled, 0);
}

// Two requests made before the sync application runs: both wait on the one channel and both go
// out when it announces itself; a later message changes nothing.
TEST_F(AsCmdTest, WaitingCommandsShareTheChannel)
{
    StandIn s(install(ASMANAGER_LIB));
    s.calls();
    auto *first = new EMAIL_AS_RcvFolderCmd(7);
    auto *second = new EMAIL_AS_FetchBodyCmd(7, 30);
    Ends a(first), b(second);
    first->start();
    second->start();
    EXPECT_TRUE(QCopChannel::isRegistered("email_as"));
    const QString launch = QStringLiteral("launchApp {067a149d-00b4-4ba3-b839-11ab2dbd88c0} true");
    EXPECT_EQ(AM_ServiceLog::entries(), (QStringList{launch, launch}));
    // Before the application announces itself not even the library's initialisation is called, and
    // no dialog exists.
    EXPECT_TRUE(s.calls().isEmpty());
    EXPECT_FALSE(first->progressDialog());
    ASSERT_TRUE(QCopChannel::send("email_as", "ready()"));
    ASSERT_TRUE(waitUntil([&] { return a.label() == "Connecting to server" && b.label() == "Connecting to server"; }));
    QStringList calls = s.calls();
    EXPECT_TRUE(calls.contains("AS_IpcSyncFolder 7"));
    EXPECT_TRUE(calls.contains("AS_IpcFetch 30 7"));
    ASSERT_TRUE(QCopChannel::send("email_as", "ready()"));
    QCoreApplication::processEvents();
    // Searches for the prefix shared by the request calls, so other library calls would not fail
    // the test.
    EXPECT_FALSE(s.calls().join(",").contains("AS_Ipc"));
    // The user cancels one: the sync manager is asked to cancel, the other goes on.
    first->progressDialog()->cancel();
    ASSERT_TRUE(waitUntil([&] { return a.cmd.isNull(); }));
    EXPECT_EQ(a.canceled, 1);
    EXPECT_EQ(s.calls(), QStringList{"AS_IpcCancelSync"});
    // The first command is gone, so this result reaches only the second; a = 5 asks for a message
    // refresh.
    s.report(6, 5, 0, 0);
    EXPECT_EQ(b.message, 1);
    EXPECT_EQ(b.finished, 1);
    EXPECT_TRUE(waitUntil([&] { return b.cmd.isNull(); }));
    // The shared channel goes away once no command needs it.
    EXPECT_TRUE(waitUntil([] { return !QCopChannel::isRegistered("email_as"); }));
}

// A sync application that never answers, or a sync manager that cannot be loaded: the user is
// told and the cancel ends the command.
TEST_F(AsCmdTest, UnreachableSyncManagerIsShown)
{
    EMAIL_ASCmd::setSyncAppTimeout(200);
    auto *silent = new EMAIL_AS_SendCmd(3, true);
    Ends a(silent);
    silent->start();
    ASSERT_TRUE(waitUntil([&] { return a.label() == "Can not reach AirSync Manager"; }));
    // The timeout struck before any client was created.
    EXPECT_FALSE(silent->client());
    silent->progressDialog()->cancel();
    ASSERT_TRUE(waitUntil([&] { return a.cmd.isNull(); }));
    EXPECT_EQ(a.canceled, 1);

    // Now the application counts as running but no library is installed, so the failure shows
    // directly after start(), without a timeout.
    QCopChannel brix("BRIXSYNC");
    auto *noLib = new EMAIL_AS_SendRcvCmd(5, false);
    Ends b(noLib);
    noLib->start();
    EXPECT_EQ(b.label(), "Can not reach AirSync Manager");
    noLib->progressDialog()->cancel();
    ASSERT_TRUE(waitUntil([&] { return b.cmd.isNull(); }));
    EXPECT_EQ(b.canceled, 1);
    EXPECT_EQ(b.finished, 0);
}

TEST_F(AsCmdTest, SentMessageIdOnlyWhenAsked)
{
    StandIn s(install(ASMANAGER_LIB));
    QCopChannel brix("BRIXSYNC");
    for (bool emitLuid : {false, true}) {
        auto *cmd = new EMAIL_AS_SendCmd(9, emitLuid);
        QList<UINT32> luids;
        QObject::connect(cmd, &EMAIL_AS_SendCmd::sentMailLUID, [&](UINT32 l) { luids << l; });
        Ends e(cmd);
        s.calls();
        cmd->start();
        EXPECT_TRUE(s.calls().contains("AS_IpcSendMail 9"));
        // The id is reported in both rounds; only the command created with true may pass it on.
        s.report(12, 0, 4711, 0);
        s.report(6, 0, 0, 0);
        EXPECT_EQ(luids, emitLuid ? QList<UINT32>{4711} : QList<UINT32>{});
        // Waits for the deletion because the slots refer to luids and e, which end with this
        // round.
        EXPECT_TRUE(waitUntil([&] { return e.cmd.isNull(); }));
    }
}

} // namespace
