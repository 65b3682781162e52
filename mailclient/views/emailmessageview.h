#pragma once
// The base of every single-message view (reader and composer): which message of which folder and
// account it shows, the parsed message, and saving a message into Drafts or the Outbox.
#include "emailprototypes.h"
#include "msgctrview.h"

#include <QStringList>

class EMAIL_MIME;

class EMAIL_MessageView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_MessageView() = default;
    explicit EMAIL_MessageView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
    ~EMAIL_MessageView() override;
    // Takes ownership of message (may be null).
    void setMessage(UINT32 account, UINT32 folder, UINT32 messageId, EMAIL_MIME *message);
    UINT32 accountId() const { return m_account; }
    UINT32 folderId() const { return m_folder; }
    UINT32 messageId() const { return m_messageId; }
    void setMessageId(UINT32 id) { m_messageId = id; }
    EMAIL_MIME *message() const { return m_message; }
    // The stored message file, empty for a message not stored.
    QString messagePath() const;
    // The account's own address.
    QString getSenderAddress() const;
    int getServerType() const;
    int mode() const { return m_mode; }
    // A file the view's message refers to that goes away with the view.
    void addTempFile(const QString &path) { m_tempFiles.append(path); }
    const QStringList &tempFiles() const { return m_tempFiles; }

protected:
    int m_mode = 0;

private:
    UINT32 m_account = 0, m_folder = 0, m_messageId = 0;
    EMAIL_MIME *m_message = nullptr;
    QStringList m_tempFiles;
};
