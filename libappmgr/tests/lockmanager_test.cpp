// The lock manager's cached answers: lock values and display names, dropped on channel messages.
#include "am_applockmanager.h"
#include "q3cache.h"
#include "qcopchannel.h"
#include "registry_fixture.h"
#include "wait.h"

#include <QDataStream>
#include <QDir>
#include <QSignalSpy>

namespace {
const QUuid APP("{c1e0df66-11ef-4b33-bddb-0cbd13827312}");
const QUuid OTHER("{0b6c1459-2fbe-4b2e-95c9-a4f93762fa11}");
}  // namespace

class LockManagerTest : public RegistryTest {
protected:
    void lockFile(const QByteArray &values) { writeReg(AM_RegistryManager::AppLockConfig, "[AppLockValue]\n" + values); }
};

TEST_F(LockManagerTest, LockValuesAreCachedUntilTheChannelSaysOtherwise)
{
    AM_AppLockManager lm;
    QSignalSpy changed(&lm, &AM_AppLockManager::appLockValueChanged);
    lockFile("{c1e0df66-11ef-4b33-bddb-0cbd13827312} = 3\n{0b6c1459-2fbe-4b2e-95c9-a4f93762fa11} = x\n");
    EXPECT_EQ(lm.getAppLockValue(APP), 3);
    EXPECT_EQ(lm.getAppLockValue(OTHER), 0);  // not a number: 0, cached
    lockFile("{c1e0df66-11ef-4b33-bddb-0cbd13827312} = 4\n{0b6c1459-2fbe-4b2e-95c9-a4f93762fa11} = 6\n");
    EXPECT_EQ(lm.getAppLockValue(APP), 3);
    EXPECT_EQ(lm.getAppLockValue(OTHER), 0);
    QCopChannel::send(QCString(AM_RegistryManager::channelName()), QCString("AppLockValueChanged()"));
    ASSERT_TRUE(changed.wait(SUITE_WAIT_MS));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(lm.getAppLockValue(APP), 4);
    EXPECT_EQ(lm.getAppLockValue(OTHER), 6);

    lockFile("");
    const QUuid none("{00000000-0000-0000-0000-0000000000ff}");
    EXPECT_EQ(lm.getAppLockValue(none), 0);  // absent: 0, asked again next time
    lockFile("{00000000-0000-0000-0000-0000000000ff} = 2\n");
    EXPECT_EQ(lm.getAppLockValue(none), 2);
}

TEST_F(LockManagerTest, AnUnreadableLockFileLocks)
{
    AM_AppLockManager lm;
    QDir().mkpath(AM_RegistryManager::getConfigFileName(AM_RegistryManager::AppLockConfig));
    EXPECT_NE(lm.getAppLockValue(APP), 0);
}

TEST_F(LockManagerTest, NamesFromRegistryFilesAndTheUsersNames)
{
    writeReg(AM_RegistryManager::SysRegistry,
             "[a1]\nAppID = {c1e0df66-11ef-4b33-bddb-0cbd13827312}\nName = Sys Camera\n"
             "[a2]\nAppID = {0b6c1459-2fbe-4b2e-95c9-a4f93762fa11}\nName = Calc\n"
             "[a3]\nAppID = {00000000-0000-0000-0000-000000000003}\n");
    writeReg(AM_RegistryManager::CardRegistry,
             "[c1]\nAppID = {c1e0df66-11ef-4b33-bddb-0cbd13827312}\nName = Card Camera\n"
             "[c2]\nAppID = {00000000-0000-0000-0000-000000000004}\nName = Card Only\n");
    writeReg(AM_RegistryManager::UserConfig, "[a2]\nName = \xc3\x84rger\n[a1]\nName = \n");
    AM_AppLockManager lm;
    QString n;
    lm.getAppName(APP, n);
    EXPECT_EQ(n, "Sys Camera");  // the factory file first; an empty user name does not count
    lm.getAppName(OTHER, n);
    EXPECT_EQ(n, QString::fromUtf8("\xc3\x84rger"));
    lm.getAppName(QUuid("{00000000-0000-0000-0000-000000000004}"), n);
    EXPECT_EQ(n, "Card Only");
    lm.getAppName(QUuid("{00000000-0000-0000-0000-000000000003}"), n);
    EXPECT_TRUE(n.isNull());  // found, without a name
    lm.getAppName(QUuid("{00000000-0000-0000-0000-000000000009}"), n);
    EXPECT_TRUE(n.isNull());

    // A rename: the cached name stays until the channel names the application.
    writeReg(AM_RegistryManager::UserConfig, "[a2]\nName = Sum\n");
    lm.getAppName(OTHER, n);
    EXPECT_EQ(n, QString::fromUtf8("\xc3\x84rger"));
    QSignalSpy renamed(&lm, &AM_AppLockManager::appNameChanged);
    QByteArray data;
    {
        QDataStream w(&data, QIODevice::WriteOnly);
        w << OTHER.toString();
    }
    QCopChannel::send(QCString(AM_RegistryManager::channelName()), QCString("AppNameChanged(QString)"), data);
    ASSERT_TRUE(renamed.wait(SUITE_WAIT_MS));
    EXPECT_EQ(renamed.at(0).at(0).toString(), OTHER.toString());
    lm.getAppName(OTHER, n);
    EXPECT_EQ(n, "Sum");

    QByteArray empty;
    {
        QDataStream w(&empty, QIODevice::WriteOnly);
        w << QString();
    }
    QCopChannel::send(QCString(AM_RegistryManager::channelName()), QCString("AppNameChanged(QString)"), empty);
    ASSERT_TRUE(renamed.wait(SUITE_WAIT_MS));
    EXPECT_EQ(renamed.at(1).at(0).toString(), QString());
}

TEST_F(LockManagerTest, SingleInstance)
{
    AM_AppLockManager *a = AM_AppLockManager::instance();
    EXPECT_EQ(a, AM_AppLockManager::instance());
    delete a;
    AM_AppLockManager *b = AM_AppLockManager::instance();
    EXPECT_TRUE(b);
    delete b;
}

TEST(Q3CacheTest, CostLimitDropsTheLeastRecentlyUsed)
{
    Q3Cache<int> c(100, 17, true, false);
    c.setAutoDelete(true);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(c.insert(QString::number(i), new int(i), 1));
    ASSERT_TRUE(c.find("0"));  // now the most recently used
    c.insert("100", new int(100), 1);
    EXPECT_EQ(c.count(), 100u);
    EXPECT_TRUE(c.find("0"));
    EXPECT_FALSE(c.find("1"));
    int *big = new int(1);
    EXPECT_FALSE(c.insert("big", big, 101));
    delete big;
    c.insert("0", new int(7), 1);  // replaces
    EXPECT_EQ(*c.find("0"), 7);
    EXPECT_TRUE(c.remove("0"));
    EXPECT_EQ(c.totalCost(), 99);
}
