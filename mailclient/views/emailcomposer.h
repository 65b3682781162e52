#pragma once
// The composer: To, Cc, Bcc and Subject fields, the text and the attachments of a new message, a
// reply or a forward; "Send" assembles the message, stores it in the Outbox and sends it; the
// menu attaches files and saves into Drafts.
#include "emailmessageview.h"
#include "emailscreen.h"

#include <QList>

class EMAIL_Composer;
class EMAIL_MultiPart;
class QLabel;
class QPopupMenu;
class QPushButton;
class EMAIL_AttBtn;
class MMS_COMP_ToWidget;
class ZMultiLineEdit;
class ZScrollView;
class UTIL_PushButton;

class EMAIL_ComposerView : public EMAIL_MessageView {
    Q_OBJECT
public:
    EMAIL_ComposerView() { m_mode = 1; }
    ~EMAIL_ComposerView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    void setQuitOnClose(bool on) { m_quitOnClose = on; }
    bool quitOnClose() const { return m_quitOnClose; }
    // An edited answer to a meeting request: 1 accepted, 0 tentative, -1 declined.
    void setMeetingResponse(int response) { m_meetingResponse = response; }
    int meetingResponse() const { return m_meetingResponse; }
    // The class the composed message is stored with: 3 a meeting request, 5, 6 or 7 an answer
    // (accepted, tentative, declined), 0 any other mail.
    int getMessageClass();
    // An open composer is never dropped to make room on the view stack: its unsaved changes are
    // assembled (no job starts) and the reason asks the user to finish the message first.
    bool canBeDeletedNow(QString &reason) override;
    // Whether the stored message carries the deleted mark of an IMAP server.
    bool isMessageDeleted() const;
    // Deletes the stored message, or takes its deleted mark away when it has one; the command's
    // end reaches receiver's slotJobFinished() / slotJobCanceled(). False when it did not start.
    bool startDelete(QObject *receiver);
    // What the message answers: mode 0 new, 1 reply, 2 forward, and the message replied to or
    // forwarded (its folder and id).
    void setComposeSource(int mode, UINT32 folderId, UINT32 messageId);
    int composeMode() const { return m_composeMode; }
    UINT32 sourceFolderId() const { return m_sourceFolder; }
    UINT32 sourceMessageId() const { return m_sourceMessage; }
    // A forward with attachments lets the server attach the original's parts itself: writes the
    // smart-forward headers (the original's server UID, its folder and id, the length of body) into
    // the message. False when there is no UID to name (the caller removes the headers then).
    bool prepareSmartForward(const QString &body);

private:
    int m_meetingResponse = 2;   // none
    int m_composeMode = 0;
    UINT32 m_sourceFolder = 0;
    UINT32 m_sourceMessage = 0;
    EMAIL_Composer *m_widget = nullptr;
    bool m_quitOnClose = false;
};

class EMAIL_Composer : public EMAIL_Screen {
    Q_OBJECT
public:
    enum { MaxMessageSize = 1048576 };
    // Menu ids.
    enum {
        MenuShowCc = 8195, MenuShowBcc = 8196, MenuContact = 8200, MenuEvent = 8201, MenuTask = 8202,
        MenuOtherFiles = 8204, MenuDeleteAtts = 8205, MenuSaveDraft = 8206, MenuDelete = 8207,
        MenuInsertSignature = 8208
    };
    explicit EMAIL_Composer(EMAIL_ComposerView *view, QWidget *parent = nullptr);
    ~EMAIL_Composer() override;
    // Attaches a file: the message refers to a private copy that goes with the view; false after
    // telling the user why not.
    bool addAttachment(const QString &path);
    int attachmentCount() const { return m_parts.size(); }
    // Builds the message of the fields into file path; 0, or an errno value.
    int assemble(const QString &path);
    // Whether the fields changed since they were filled or last stored.
    bool isModified() const;
    // Assembles the unsaved changes into a message file of the temporary folder and starts no job.
    void assembleIfModified();
    // After a save stored the message: a POP3 or AirSync account's stored message gains "Delete".
    void addDeleteMenuItem();
    // The soft keys: left Menu, middle Send, right Back.
    UTIL_PushButton *leftKey() const { return m_menuKey; }
    UTIL_PushButton *middleKey() const { return m_sendKey; }
    UTIL_PushButton *rightKey() const { return m_backKey; }

signals:
    // Opens (open 1) or closes (0) a vertical gap of size's height below w: the rows below move.
    void needLayout(QWidget *w, QSize size, QPoint at, int open);

public slots:
    void send();
    void saveDraft();
    void slotJobFinished();
    void slotJobCanceled();
    // The program is quitting or the phone shutting down: unsaved text goes to Drafts first.
    void saveToDraftAndQuit();

protected:
    // Up and Down reaching the form itself do nothing (no focus or scroll move of the default
    // handling); the fields handle them before that.
    void keyPressEvent(QKeyEvent *e) override;

private slots:
    // The Menu key: the menu, its items enabled for the form as it stands, above the key.
    void popupMenu();
    void slotMenuChosen(int id);
    void back();
    // The To, Cc and Bcc buttons: the contacts chosen in the address book go into their entry.
    void selectAddress();
    // "Show Cc" and "Show Bcc": the row appears below the one above it, or goes.
    void showCcBcc(int id);
    // The Attachments submenu: a contact, an event, a task or a file.
    void insertAtt(int id);
    // Takes out every attachment added on the phone (forwarded ones stay).
    void deleteAtts();
    // An attachment button: a click opens the attachment; its menu opens, saves or takes it out.
    void openAtt();
    void slotAttOperation(UINT32 operation, QString path);
    // The file picker's "Open": pictures in the image viewer when it is the one for their kind,
    // anything else through the launcher.
    void slotOpenApp(const QString &path);
    // The stored message is deleted or undeleted; the composer closes when the command ends.
    void deleteMessage();
    // Send is possible exactly while some address entry holds text.
    void toggleSendBtn();
    // The Priority submenu's High (8197), Normal (8198) and Low (8199): X-Priority 1, 3 or 5.
    void selectPriority(int id);
    // The menu's "Insert signature": the account's signature after a blank line at the text's end.
    void insertSignature();

private:
    int assembleToTemp(QString &path);
    // The name an attachment shows: its own, its file's, or "attachment<number>" with the
    // extension of its kind.
    static QString attachmentName(const EMAIL_MultiPart &part, int number);
    // The button of a part (local: attached on the phone, so it can be taken out again), placed
    // below the last one; with relayout the rows below it move down.
    void insertAttBtn(const EMAIL_MultiPart &part, bool local, bool relayout);
    // Places the rows of the form: To, the answered Subject, Cc and Bcc when shown, Subject, a
    // line, an answer's place and time, and the text.
    void buildFields(bool answer, bool showCc, bool showBcc);
    void removeAttachment(int i);
    void openAttachment(int i);
    // Writes part i's content into path; 0 or an errno value.
    int writePart(int i, const QString &path, QIODevice::OpenMode extra);
    // Assembles the fields and starts their save to Drafts; false (the user told why) when the
    // message could not be assembled.
    bool startDraftSave();
    // The answer's text and calendar parts with the typed comment: 0, or -1.
    int buildMeetingAnswerParts(const QString &comment, EMAIL_MultiPart &text, EMAIL_MultiPart &calendar);
    int partsSize() const;
    // Appends a part (its size counted against the limit); false after the size warning.
    bool addPart(EMAIL_MultiPart *part, const QString &name, bool local);
    // 0 Continue, 1 Cancel for entries without "@"; 0 when there are none.
    int confirmInvalidAddresses();
    void updateMenu();
    void close(bool quit);
    // Fields read-only, then back to the previous view (or out of the program).
    void closeComposer();
    // The account's signature, with the body field's line ends; empty without one.
    QString signature() const;
    QString snapshot() const;
    EMAIL_ComposerView *m_view;
    MMS_COMP_ToWidget *m_to, *m_cc, *m_bcc;   // recipient entries
    ZMultiLineEdit *m_subject;
    QLabel *m_subjectLabel;
    QPushButton *m_toBtn, *m_ccBtn, *m_bccBtn;
    ZMultiLineEdit *m_body;
    ZScrollView *m_scroll;
    UTIL_PushButton *m_backKey, *m_sendKey, *m_menuKey;
    int m_rowWidth = 0;                 // every row's width, however late it is placed
    int m_rowHeight = 0;                // the To entry's line height; attachment rows are 6 more apart
    QList<EMAIL_AttBtn *> m_attBtns;    // one per part, in order, below the text
    QList<EMAIL_MultiPart *> m_parts;   // owned
    int m_attEdits = 0;                 // attachments added or taken out so far
    QList<bool> m_localParts;           // per part: attached on the phone (not forwarded)
    QString m_loaded;                   // the fields as last stored
    bool m_sent = false;
    bool m_busy = false;
    bool m_meetingAnswer = false;   // an answer to a meeting request: the body is its comment
    bool m_closing = false;      // Back is being handled or the composer is going
    bool m_quitAfterJob = false;
    bool m_saveAgainBeforeQuit = false;   // the quit came while a save ran: changes since go too
    bool m_closeAfterJob = false;   // the running delete closes the composer when it ends
    QPopupMenu *m_priorityMenu = nullptr;
    QPopupMenu *m_ccBccMenu = nullptr;
    QPopupMenu *m_attMenu = nullptr;
    int m_priority = 3;          // X-Priority: 1, 3 or 5
    int m_loadedPriority = 3;    // as last stored
};
