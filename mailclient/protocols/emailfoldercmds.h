#pragma once
// Adding, renaming and deleting an account's folders. On an IMAP account the server makes the
// change first and the local store follows once it succeeded; other accounts change only the local
// store. Each command is made with new, started once and deletes itself when it ends; the name is
// taken as given (the folder setup screen checks it).
#include "emailprototypes.h"

#include <QObject>
#include <QString>

class EMAIL_Account;
class EMAIL_Command;

class EMAIL_FolderCmdBase : public QObject {
    Q_OBJECT
public:
    void start();

signals:
    void jobFinished();
    void jobCanceled();

public slots:
    void slotJobFinished();
    void slotJobCanceled();

protected:
    explicit EMAIL_FolderCmdBase(UINT32 accountId) : m_accountId(accountId) {}
    virtual EMAIL_Command *makeIMAPCmd() = 0;
    // The change in the local store: 0, or the code; shown tells whether a box already said so.
    virtual int localStep(EMAIL_Account *account, bool &shown) = 0;
    UINT32 m_accountId;
};

class EMAIL_AddFolderCmd : public EMAIL_FolderCmdBase {
    Q_OBJECT
public:
    EMAIL_AddFolderCmd(UINT32 accountId, const QString &name) : EMAIL_FolderCmdBase(accountId), m_name(name) {}

protected:
    EMAIL_Command *makeIMAPCmd() override;
    int localStep(EMAIL_Account *account, bool &shown) override;

private:
    QString m_name;
};

class EMAIL_UpdateFolderCmd : public EMAIL_FolderCmdBase {
    Q_OBJECT
public:
    EMAIL_UpdateFolderCmd(UINT32 accountId, UINT32 folderId, const QString &name)
        : EMAIL_FolderCmdBase(accountId), m_folderId(folderId), m_name(name)
    {
    }

protected:
    EMAIL_Command *makeIMAPCmd() override;
    int localStep(EMAIL_Account *account, bool &shown) override;

private:
    UINT32 m_folderId;
    QString m_name;
};

class EMAIL_DeleteFolderCmd : public EMAIL_FolderCmdBase {
    Q_OBJECT
public:
    EMAIL_DeleteFolderCmd(UINT32 accountId, UINT32 folderId) : EMAIL_FolderCmdBase(accountId), m_folderId(folderId) {}

protected:
    EMAIL_Command *makeIMAPCmd() override;
    int localStep(EMAIL_Account *account, bool &shown) override;

private:
    UINT32 m_folderId;
};
