#pragma once
// The reader: one stored message as a page of header rows, the body (cut with "Read more..." when
// it is very long), one button per attachment and a size line; Reply, Reply to all, Forward, saving
// and opening attachments, deleting.
#include "emaillistattsdlg.h"
#include "emailmessageview.h"
#include "emailpop3client.h"
#include "emailscreen.h"

#include <QList>

class EMAIL_Reader;
class EMAIL_MultiPart;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class EMAIL_DeleteMsgCmd;

class EMAIL_ReaderView : public EMAIL_MessageView {
    Q_OBJECT
public:
    EMAIL_ReaderView() { m_mode = 2; }
    explicit EMAIL_ReaderView(MSGCTR_UI_View *parent) : EMAIL_MessageView(parent) { m_mode = 2; }
    ~EMAIL_ReaderView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    // Up (Qt::Key_Up) or Down (Qt::Key_Down): opens the previous or next message of the folder in
    // a new reader, which then takes this one's place; at either end nothing happens.
    void openNeighbour(int key);
    // Deletes the message, or takes the deleted mark off a message that carries it (IMAP keeps
    // deleted messages listed until the folder is purged). The command, started, or null.
    EMAIL_DeleteMsgCmd *startDelete();
    // Moves the message into a folder the user picks; the reader leaves once it moved.
    void startMove();
    // The message's folder is the account's Trash.
    bool isInTrash() const;
    // The message carries the deleted mark in its folder.
    bool isMarkedDeleted() const;
    // Fetches the listed parts of the message from the server into the stored message, then
    // opens it again with them.
    void startAttachmentDownload(const QValueList<EMAIL_STRUCT_POP3_FETCH_T> &parts);
    // The server's UID of the message (else the one of the message it forwards); empty when none.
    void getMessageUID(QString &uid) const;
    // An attached message opened from another message: no store row behind it, so nothing to
    // delete, move or step through.
    void setEmbedded(bool on) { m_embedded = on; }
    bool isEmbedded() const { return m_embedded; }

    // The meeting buttons: takes a cancelled meeting out of the calendar, then deletes the message.
    void removeMeetingRequest();
    // Accept (0), Tentative (1) or Decline (2) a meeting request: keeps it in the calendar with
    // that answer, tells the alarm server, deletes the request and sends, skips or opens the
    // answer mail as the user chooses in the "Respond" dialog.
    void respondMeetingRequest(int answer);
    // The answer mail to the request (From us, to its organizer's mail, an iCalendar reply); 0 or -1.
    int buildMeetingResponse(EMAIL_MIME &message, int answer);

public slots:
    // After a download: the message opens again (a new reader takes this one's place), or the
    // user is told it is gone.
    void slotReloadContent();
    void slotOpenJobFinished();
    void slotOpenJobCancelled();
    void slotRemoveMeetingRequest();

private:
    void stopNavigating();
    void leave();
    int m_answer = 0;     // 0 accept, 1 tentative, 2 decline
    int m_response = 1;   // the calendar's value of the answer: 1, 0, -1
    int m_choice = 0;     // what the "Respond" dialog chose
    EMAIL_Reader *m_widget = nullptr;
    bool m_embedded = false;
};

class EMAIL_Reader : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_Reader(EMAIL_ReaderView *view, QWidget *parent = nullptr);
    ~EMAIL_Reader() override;
    int attachmentCount() const { return m_parts.size(); }
    // The attachments not downloaded yet (as the "Download" dialog lists them) and their bytes.
    const QList<EMAIL_STRUCT_ATT_INFO_T> &pendingAtts() const { return m_pending; }
    UINT32 pendingSize() const { return m_pendingSize; }
    QString attachmentName(int i) const;
    // Saves attachment i as path (created new, never over an existing file); 0 or an errno value.
    int saveAttachment(int i, const QString &path);
    // The reply, reply-to-all and forward messages of this one (new, owned by the caller). A reply
    // to the sender alone has an empty text unless quoted (the menu's "Reply with original").
    EMAIL_MIME *makeReply(bool all, bool quoted = false) const;
    EMAIL_MIME *makeForward() const;
    QString quoteOriginal() const;
    // "Save address": the sender's address goes to the phone book's new-contact form.
    void saveAddress();
    // The route address of a From text ("Name <a@b>" gives a@b); the whole text without one.
    static QString addressOf(const QString &from);
    // Up or Down was pressed and the neighbour is being opened: further presses wait.
    bool navigating = false;

public slots:
    // The delete command ended: the screen leaves.
    void slotJobFinished();
    void slotJobCanceled();
    // "Download attachment(s)": the chosen attachments not downloaded yet are fetched.
    void downloadAtts();

private slots:
    void clickedMeetingRequestBtns();
    void slotMenuChosen(int id);
    void slotReply();
    // An attachment button: a downloaded attachment opens, another is downloaded after asking.
    void openAtt();
    void slotAttOperation(UINT32 operation, QString path);
    void slotReadMoreClicked();

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    bool stepKey(int key);
    void build();
    // Decodes subject and body again in a charset the user picks.
    void selectEncoding();
    void addRow(QVBoxLayout *l, const char *id, const char *caption, const QString &value);
    // The meeting's required and optional attendees.
    void addAttendees(QVBoxLayout *l);
    // The meeting's place and time into l, its answer buttons into answers.
    void addMeeting(QVBoxLayout *l, QVBoxLayout *answers, QWidget *page);
    static QFrame *separator(QWidget *page);
    // number: the part's index in the message (the body is 0), which names it when it has no name.
    void collectParts(const EMAIL_MultiPart &part, int number);
    // kind: 1 reply, 2 forward (handed to the composer with the message read).
    void openComposer(EMAIL_MIME *m, int kind);
    void saveWithDialog(int i);
    void saveToPath(int i, const QString &path);
    void openAttachment(int i);
    EMAIL_ReaderView *m_view;
    QPlainTextEdit *m_body = nullptr;
    QString m_bodyText;   // the part of the body shown
    QString m_fullBody;
    int m_shownLength = 0;
    bool m_bodyCut = false;
    int m_headerLines = 0;   // the lines of the header rows
    QString m_from, m_to, m_cc, m_subject;
    bool m_hasSubject = false;
    int m_charset = 0;   // 0: as the message declares
    // For an attachment still on the server: asks whether to download it and does so; false for
    // one that is here.
    bool askDownload(int i);
    // A download request for pending attachment i of this message.
    EMAIL_STRUCT_POP3_FETCH_T fetchRequest(int i) const;
    QList<EMAIL_MultiPart *> m_parts;   // owned copies of the attachments
    QList<int> m_partNumbers;           // each one's index in the message; -1 for the whole message
    QList<EMAIL_STRUCT_ATT_INFO_T> m_pending;
    QList<int> m_pendingIndex;   // the attachment index of each pending entry
    UINT32 m_pendingSize = 0;
};
