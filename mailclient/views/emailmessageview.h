#pragma once
// The base of every single-message view (reader and composer): which message of which folder and
// account it shows, the parsed message, and saving a message into Drafts or the Outbox.
#include "calendar.h"
#include "emailprototypes.h"
#include "msgctrview.h"

#include <QStringList>

#include <functional>

class EMAIL_AS_SendCmd;
class EMAIL_MIME;

// Follows an AirSync send of account's message: the sent message, named by the id the sync
// manager reports, moves into Sent Items, and the lists follow the manager's change notices.
void EMAIL_followAirSyncSend(EMAIL_AS_SendCmd *cmd, UINT32 account);

// Called while the application's quit is being announced: the application does not end when the
// announcement returns; a save that outlives it ends the program itself.
void EMAIL_holdApplicationQuit();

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
    void setFolderId(UINT32 id) { m_folder = id; }
    // Whether the view edits a message already in the store.
    void setExistingMessage(bool on) { m_existing = on; }
    bool isExistingMessage() const { return m_existing; }
    EMAIL_MIME *message() const { return m_message; }
    // The stored message file, empty for a message not stored.
    QString messagePath() const;
    // The account's own address and display name.
    QString getSenderAddress() const;
    QString getSenderName() const;
    int getServerType() const;
    int mode() const { return m_mode; }
    // Reads the meeting of the message's calendar part: 0 and the meeting kind (0 no meeting,
    // 1 a request, 2 a reply, 3 a cancellation) with its event, or an errno value when the part
    // could not be written out to be read.
    int readMeeting();
    int meetingKind() const { return m_meetingKind; }
    const ZCalendarEvent &meetingEvent() const { return m_event; }
    // Stores the message file in the account's Outbox with its class and sends it; the send's end
    // (finished or cancelled) reaches receiver's slotJobFinished() / slotJobCanceled(). 0, or a
    // store code (shown to the user already).
    int sendMessageFile(QObject *receiver, const QString &file, int messageClass);
    // Stores the message file in the view's folder (Drafts) over the view's message (existing 1)
    // or as a new one, with its class (0: none). The save ends exactly once: stored(id, folder)
    // when it reached the store (an IMAP account's save kept on the phone alone included), then
    // ended(true); ended(false) when it stored nothing (cancelled, or no connection found). The
    // callbacks run only while context lives.
    void saveDraftFile(const QString &file, int existing, int messageClass, QObject *context,
                       const std::function<void(UINT32, UINT32)> &stored, const std::function<void(bool)> &ended);
    bool isSavingDraft() const { return m_savingDraft; }
    // Opens a file holding an attachment (its MIME type and subtype numbers) with what suits it: a
    // vCard in the address book, a vCalendar in the calendar or, for a to-do, the task list, a
    // picture in the image viewer when that is the application for its extension, anything else
    // (sound and video too) with the application registered for it. A copy made to be opened
    // (tempCopy) is removed once a viewer here is done, or two minutes after another program
    // was handed it.
    void openAttachmentFile(const QString &path, int type, int subtype, bool tempCopy, QWidget *parent);
    // A file the view's message refers to that goes away with the view.
    void addTempFile(const QString &path) { m_tempFiles.append(path); }
    const QStringList &tempFiles() const { return m_tempFiles; }

protected:
    int m_mode = 0;

private:
    UINT32 m_account = 0, m_folder = 0, m_messageId = 0;
    EMAIL_MIME *m_message = nullptr;
    QStringList m_tempFiles;
    ZCalendarEvent m_event;
    int m_meetingKind = 0;
    bool m_existing = false;
    bool m_savingDraft = false;
};
