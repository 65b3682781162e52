#include "emailfilelock.h"
#include "emailstrerror.h"
#include "kelvodb.h"
#include "sandbox.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LockTest : public SandboxedTest {};

TEST_F(LockTest, NestedLocksAndTheIdList)
{
    {
        EMAIL_FileLock l;
        EXPECT_EQ(0, l.lockAccount(EMAIL_PROC_EMAIL, 5));
        EXPECT_EQ(0, l.lockAccount(EMAIL_PROC_EMAIL, 5));
        EXPECT_EQ(0, l.lockAccount(EMAIL_PROC_EMAIL, 7));
    }
    {
        EMAIL_FileLock l;
        EXPECT_EQ(QStringList({"5", "7"}), l.readListEntry("account", "ID", ','));
        EXPECT_EQ(2, l.readNumEntry("account_5", "Email", -1));
        EXPECT_EQ(200, l.lockAccount(EMAIL_PROC_AIRSYNC, 5));
        EXPECT_FALSE(l.isAccountLocked(EMAIL_PROC_AIRSYNC, 5));
        EXPECT_EQ(0, l.unlockAccount(EMAIL_PROC_EMAIL, 5));
        EXPECT_TRUE(l.isAccountLocked(EMAIL_PROC_EMAIL, 5));
        EXPECT_EQ(0, l.unlockAccount(EMAIL_PROC_EMAIL, 5));
        EXPECT_FALSE(l.groupExists("account_5"));
        EXPECT_EQ(QStringList({"7"}), l.readListEntry("account", "ID", ','));
        EXPECT_EQ(0, l.unlockAccount(EMAIL_PROC_EMAIL, 99));
        EXPECT_EQ(0, l.lockAccount(EMAIL_PROC_AIRSYNC, 8));
        EXPECT_EQ(1, l.lockedAccountNumber(EMAIL_PROC_EMAIL));
        EXPECT_EQ(0, l.unlockAllAccount(EMAIL_PROC_EMAIL));
        EXPECT_EQ(QStringList({"8"}), l.readListEntry("account", "ID", ','));
        EXPECT_EQ(1, l.lockedAccountNumber(EMAIL_PROC_AIRSYNC));
    }
    EXPECT_EQ("Email", EMAIL_FileLock::getProgName(5));
    // The lock file sits in a folder only this user can enter.
    struct stat st;
    QString dir = EMAIL_FileLock::lockFilePath().section('/', 0, -2);
    ASSERT_EQ(0, stat(QFile::encodeName(dir).constData(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_TRUE(dir.startsWith(sandbox.root()));
}

TEST_F(LockTest, TwoProcessesLoseNoLock)
{
    const int rounds = 60;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int i = 0; i < rounds; ++i) {
            EMAIL_FileLock l;
            l.lockMessage(EMAIL_PROC_AIRSYNC, 1000 + i);
        }
        _exit(0);
    }
    for (int i = 0; i < rounds; ++i) {
        EMAIL_FileLock l;
        l.lockMessage(EMAIL_PROC_EMAIL, i);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    {
        EMAIL_FileLock l;
        EXPECT_EQ(2 * rounds, l.readListEntry("message", "ID", ',').size());
        EXPECT_EQ(rounds, l.lockedNumber("Email", "message"));
        EXPECT_EQ(rounds, l.lockedNumber("Airsync", "message"));
    }   // a lock object holds the file for its whole life

    // The sync process is kept off what the mail client holds.
    pid = fork();
    if (pid == 0) {
        EMAIL_FileLock other;
        _exit(other.lockMessage(EMAIL_PROC_AIRSYNC, 3) == 200 ? 0 : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ErrorTexts, Tables)
{
    EXPECT_EQ("This account has been removed or deleted", EMAIL_StrError::getDBErrorString(1, 0));
    EXPECT_EQ("This folder has been removed or deleted", EMAIL_StrError::getDBErrorString(1, 1));
    EXPECT_EQ("This message has been removed or deleted", EMAIL_StrError::getDBErrorString(1, 5));
    DB_SetLastSystemError(ENOSPC);
    EXPECT_EQ("Memory is full.", EMAIL_StrError::getDBErrorString(7, 0));
    DB_SetLastSystemError(EACCES);
    EXPECT_EQ("Application Error.", EMAIL_StrError::getDBErrorString(7, 0));
    EXPECT_EQ("Database error", EMAIL_StrError::getDBErrorString(3002, 0));
    EXPECT_EQ("", EMAIL_StrError::getSocketErrorCodeString(3));
    errno = ECONNRESET;
    EXPECT_EQ("The server close connection", EMAIL_StrError::getSMTPErrorCodeString(4));
    errno = ETIMEDOUT;
    EXPECT_EQ("Network error", EMAIL_StrError::getSMTPErrorCodeString(4));
    EXPECT_EQ("Sending failed", EMAIL_StrError::getSMTPErrorCodeString(0));
    EXPECT_EQ("Email SSL error!", EMAIL_StrError::getSSLErrorCodeString(8));
    EXPECT_EQ("The certificate is invalid!", EMAIL_StrError::getSSLErrorCodeString(10));
    // A box on the offscreen platform comes back without anyone to press its key.
    EMAIL_StrError::showDBErrorDialog(201, 0);
}

} // namespace
