// "Send/Rec." on an AirSync account goes to the sync manager (the stand-in in the sandbox's library
// folder) with the account's Sent Items folder; the screen is refreshed when the job ends.
#include "asmanager.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailascmds.h"
#include "emailmainscreen.h"
#include "kelvodb.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "wait.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class Refreshes : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void slotRefreshFolderList() { ++count; }
};

class AirSyncViewsTest : public MailViewTest {
protected:
    void TearDown() override
    {
        MailViewTest::TearDown();
        waitUntil([] { return !DLCloseHandle::instance()->handle(); });
    }
};

TEST_F(AirSyncViewsTest, SendReceiveGoesToTheSyncManager)
{
    sandbox.writeFile("/usr/lib/.keep", QByteArray());
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(ASMANAGER_LIB), AS_MGR_IPC_Client::libraryPath()));
    void *lib = dlopen(QFile::encodeName(AS_MGR_IPC_Client::libraryPath()).constData(), RTLD_NOW);
    ASSERT_TRUE(lib);
    auto calls = reinterpret_cast<QStringList (*)()>(dlsym(lib, "AS_StandIn_takeCalls"));
    auto report = reinterpret_cast<void (*)(int, int, int, int)>(dlsym(lib, "AS_StandIn_report"));
    calls();

    const u32 account = addAccount("Exchange", EMAIL_SERVER_AIRSYNC);

    QCopChannel brix("BRIXSYNC");
    EMAIL_MainScreenView view;
    Refreshes screen;
    ASSERT_EQ(0, view.startSendReceive(account, &screen));
    EXPECT_TRUE(calls().contains("AS_IpcSendReceive"));
    report(6, 0, 1, 0);
    EXPECT_EQ(screen.count, 2);   // the folder refresh and the end
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitUntil([] { return !DLCloseHandle::instance()->handle(); });
    dlclose(lib);
}

} // namespace

#include "airsyncviews_test.moc"
