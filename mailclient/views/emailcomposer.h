#pragma once
// The composer: To, Cc, Bcc and Subject fields, the text and the attachments of a new message, a
// reply or a forward; "Send" assembles the message, stores it in the Outbox and sends it; the
// menu attaches files and saves into Drafts.
#include "emailmessageview.h"
#include "emailscreen.h"

#include <QList>

class EMAIL_Composer;
class EMAIL_MultiPart;
class QLineEdit;
class QPopupMenu;
class UTIL_ListBox;
class ZMultiLineEdit;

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
    // The class the composed message is stored with: 3 a meeting request, 5, 6 or 7 an answer
    // (accepted, tentative, declined), 0 any other mail.
    int getMessageClass();

private:
    int m_meetingResponse = 2;   // none
    EMAIL_Composer *m_widget = nullptr;
    bool m_quitOnClose = false;
};

class EMAIL_Composer : public EMAIL_Screen {
    Q_OBJECT
public:
    enum { MaxMessageSize = 1048576 };
    explicit EMAIL_Composer(EMAIL_ComposerView *view, QWidget *parent = nullptr);
    ~EMAIL_Composer() override;
    // Attaches a file (copied into the message); false after telling the user why not.
    bool addAttachment(const QString &path);
    int attachmentCount() const { return m_parts.size(); }
    // Builds the message of the fields into file path; 0, or an errno value.
    int assemble(const QString &path);
    // Whether the fields changed since they were filled or last stored.
    bool isModified() const;

public slots:
    void slotSend();
    void slotSaveToDrafts();
    void slotJobFinished();
    void slotJobCanceled();
    void slotEmailQuit();

private slots:
    void slotMenuChosen(int id);
    void slotBack();
    // The Priority submenu's High (8197), Normal (8198) and Low (8199): X-Priority 1, 3 or 5.
    void selectPriority(int id);
    // The menu's "Insert signature": the account's signature after a blank line at the text's end.
    void insertSignature();

private:
    int assembleToTemp(QString &path);
    int partsSize() const;
    void close(bool quit);
    // Fields read-only, then back to the previous view (or out of the program).
    void closeComposer();
    // The account's signature, with the body field's line ends; empty without one.
    QString signature() const;
    QString snapshot() const;
    EMAIL_ComposerView *m_view;
    QLineEdit *m_to, *m_cc, *m_bcc, *m_subject;
    ZMultiLineEdit *m_body;
    UTIL_ListBox *m_atts;
    QList<EMAIL_MultiPart *> m_parts;   // owned
    QString m_loaded;                   // the fields as last stored
    bool m_sent = false;
    bool m_busy = false;
    bool m_closing = false;      // Back is being handled or the composer is going
    bool m_quitAfterJob = false;
    QPopupMenu *m_priorityMenu = nullptr;
    int m_priority = 3;          // X-Priority: 1, 3 or 5
    int m_loadedPriority = 3;    // as last stored
};
