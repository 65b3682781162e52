#pragma once
// Saving, deleting, moving and opening single messages for the views: on the phone alone for
// POP3 and AirSync accounts, through an IMAP command when an IMAP account has a usable link.
#include "emailprototypes.h"

#include <QObject>
#include <QString>

class MSGCTR_UI_View;
class QWidget;
class EMAIL_Folder;

class EMAIL_SaveMsgCmd : public QObject {
    Q_OBJECT
public:
    EMAIL_SaveMsgCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, const QString &file, int mode)
        : m_accountId(accountId), m_folderId(folderId), m_messageId(messageId), m_file(file), m_mode(mode)
    {
    }
    void setMessageClass(int c) { m_messageClass = c; }
    void start();

signals:
    void jobFinished(UINT32, UINT32);
    void jobFinished();
    void jobCanceled();

public slots:
    void slotJobFinished(UINT32 messageId);
    void slotJobCanceled();
    void slotTimeOut();

private:
    int storeSave(bool imap);
    void endSaved();

    UINT32 m_accountId, m_folderId, m_messageId;
    QString m_file;
    int m_mode;
    int m_messageClass = 0;
};

class EMAIL_DeleteMsgCmd : public QObject {
    Q_OBJECT
public:
    EMAIL_DeleteMsgCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, bool markDeleted)
        : m_accountId(accountId), m_folderId(folderId), m_messageId(messageId), m_mark(markDeleted)
    {
    }
    virtual void start();

signals:
    void jobFinished();
    void jobCanceled();

public slots:
    void slotJobFinished();
    void slotJobCanceled();
    void slotTimeOut();

private:
    UINT32 m_accountId, m_folderId, m_messageId;
    bool m_mark;
};

class EMAIL_MoveMsgCmd : public QObject {
    Q_OBJECT
public:
    EMAIL_MoveMsgCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId)
        : m_accountId(accountId), m_folderId(folderId), m_messageId(messageId)
    {
    }
    virtual void start();

signals:
    void jobFinished();
    void jobCanceled();

public slots:
    void slotJobFinished();
    void slotJobCanceled();
    void slotTimeOut();

private:
    UINT32 m_accountId, m_folderId, m_messageId;
    UINT32 m_targetId = 0;
};

class EMAIL_OpenMsgCmd : public QObject {
    Q_OBJECT
public:
    EMAIL_OpenMsgCmd(UINT32 accountId, UINT32 folderId, UINT32 messageId, QWidget *folderWidget,
                     MSGCTR_UI_View *view, bool refresh)
        : m_accountId(accountId), m_folderId(folderId), m_messageId(messageId), m_folderWidget(folderWidget),
          m_view(view), m_refresh(refresh)
    {
    }
    virtual void start();

signals:
    void jobFinished();
    void jobCanceled();

public slots:
    void slotDisplayMessage(UINT32 id);
    void slotJobFinished();
    void slotJobCancelled();

private:
    int openStored(UINT32 status);
    int openPlaceholder(const QString &text);
    int openAfterFetch();
    int openOffline();
    void refreshWidget();
    EMAIL_Folder *folder(int &error);

    UINT32 m_accountId, m_folderId, m_messageId;
    QWidget *m_folderWidget;
    MSGCTR_UI_View *m_view;
    bool m_refresh;
    bool m_bodyAsked = false;   // an AirSync message's whole body was asked for once
};

// Whether a data link is up and may be used for the account (may ask about another profile).
bool EMAIL_linkUsable(UINT32 accountId, UINT32 folderId);
