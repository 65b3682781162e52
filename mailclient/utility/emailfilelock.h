#pragma once
// Marks on accounts, folders and messages that keep the mail client and the sync application off
// each other's work, counted per process kind in one shared settings file. The file lives in a
// folder private to this user; each lock object holds an exclusive file lock for its lifetime,
// so the read-change-write of one process never interleaves with the other's.
#include "zconfig.h"

#include <QString>

// "/tmp/vpe-<uid>": the folder only this user can enter, for the runtime files other users must not
// plant or read (the lock file, the new-mail notice file). Empty when it cannot be made safe.
QString EMAIL_privateRuntimeDir();

enum EMAIL_PROC_TYPE { EMAIL_PROC_EMAIL = 0, EMAIL_PROC_AIRSYNC = 1 };

class EMAIL_FileLockGuard {
protected:
    EMAIL_FileLockGuard();
    ~EMAIL_FileLockGuard();
    int m_guardFd = -1;
};

class EMAIL_FileLock : private EMAIL_FileLockGuard, public ZConfig {
public:
    explicit EMAIL_FileLock(bool create = false);
    ~EMAIL_FileLock() override;

    // The lock file: "vpelockfile" in the private runtime folder of this user.
    static QString lockFilePath();

    int lockAccount(EMAIL_PROC_TYPE t, unsigned id) { return lockID(getProgName(t), "account", id); }
    int lockFolder(EMAIL_PROC_TYPE t, unsigned id) { return lockID(getProgName(t), "folder", id); }
    int lockMessage(EMAIL_PROC_TYPE t, unsigned id) { return lockID(getProgName(t), "message", id); }
    int unlockAccount(EMAIL_PROC_TYPE t, unsigned id) { return unlockID(getProgName(t), "account", id); }
    int unlockFolder(EMAIL_PROC_TYPE t, unsigned id) { return unlockID(getProgName(t), "folder", id); }
    int unlockMessage(EMAIL_PROC_TYPE t, unsigned id) { return unlockID(getProgName(t), "message", id); }
    int unlockAllAccount(EMAIL_PROC_TYPE t) { return unlockAllID(getProgName(t), "account"); }
    int unlockAllMessages(EMAIL_PROC_TYPE t) { return unlockAllID(getProgName(t), "message"); }
    bool isAccountLocked(EMAIL_PROC_TYPE t, unsigned id) { return checkContains(getProgName(t), "account", id); }
    bool isFolderLocked(EMAIL_PROC_TYPE t, unsigned id) { return checkContains(getProgName(t), "folder", id); }
    bool isMessageLocked(EMAIL_PROC_TYPE t, unsigned id) { return checkContains(getProgName(t), "message", id); }
    int lockedAccountNumber(EMAIL_PROC_TYPE t) { return lockedNumber(getProgName(t), "account"); }

    int lockID(const QString &prog, const QString &kind, unsigned id);
    int unlockID(const QString &prog, const QString &kind, unsigned id);
    int unlockAllID(const QString &prog, const QString &kind);
    bool checkContains(const QString &prog, const QString &kind, unsigned id);
    int lockedNumber(const QString &prog, const QString &kind);
    static QString getProgName(int type) { return type == EMAIL_PROC_AIRSYNC ? "Airsync" : "Email"; }
};
