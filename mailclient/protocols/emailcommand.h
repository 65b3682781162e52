#pragma once
// Commands: every user-level mail operation is an object the view creates, connects and starts
// with exec(); it owns itself from then on and deletes itself when it ends. Network commands
// first open or reuse the data link, then follow one protocol job's progress reports.
#include "emailprototypes.h"

#include <QObject>
#include <QString>

class EMAIL_Folder;
class UTIL_ProgressDialog;

struct EMAIL_STRUCT_PROGRESS_DATA_T {
    QString text;
    qint32 total = 0; // -1: the job has finished
    qint32 current = 0;
    quint16 code = 0;
};

class EMAIL_Command : public QObject {
    Q_OBJECT
public:
    EMAIL_Command(UINT32 accountId, UINT32 folderId);
    ~EMAIL_Command() override;

    void exec() { start(); }
    int getFolder(EMAIL_Folder *&folder);
    UINT32 accountId() const { return m_accountId; }
    UINT32 folderId() const { return m_folderId; }
    UTIL_ProgressDialog *progressDialog() const { return m_dialog; }

signals:
    void suicidesignal();
    void jobFinished();
    void jobCanceled();

public slots:
    void slotCancelled();
    virtual void slotProgressDialogCancelled();

protected:
    virtual void start() {}

    UINT32 m_accountId;
    UINT32 m_folderId;
    UTIL_ProgressDialog *m_dialog = nullptr;
};

class EMAIL_NetworkCmd : public EMAIL_Command {
    Q_OBJECT
public:
    EMAIL_NetworkCmd(UINT32 accountId, UINT32 folderId, bool background);

    bool openLink();
    // For work on a mailbox not stored yet (a password check while it is being set up): the link
    // is opened on this profile, or on one the user picks when it is empty, instead of a stored
    // account's.
    void useProfile(const QString &profile)
    {
        m_unsaved = true;
        m_profile = profile;
    }
    bool isLinkUsable(UINT32 accountId);
    void attachJob(QObject *job);
    bool isBackground() const { return m_background; }

public slots:
    virtual void slotDataCallConnected();
    void slotProgress(EMAIL_STRUCT_PROGRESS_DATA_T &data);
    void slotProgressDialogCancelled() override;
    void slotConnectionBroken();
    void slotLinkFailed(bool silent);

protected:
    virtual void onJobDone() {}
    virtual void stopJob() {}
    virtual bool continuesAfterCancel() { return false; }
    virtual void resumeAfterCancel() {}
    void detachJob();

    bool m_linkReady = false;
    QObject *m_job = nullptr;
    int m_progressDepth = 0;
    bool m_background;
    bool m_unsaved = false;
    QString m_profile;
};
