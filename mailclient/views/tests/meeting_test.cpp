// Answering a meeting request in the reader: the request shows its place, time and attendees with
// Accept, Tentative and Decline; an answer keeps the meeting in the calendar store with that
// answer, tells the alarm server, deletes the request, and sends, skips or opens the answer mail
// as chosen in the "Respond" dialog. The answer's calendar part is read back with Python's
// icalendar. A cancellation offers only "Remove from Calendar"; the organizer is not asked.
#include "calendar.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emailmeeting.h"
#include "emailmimemsg.h"
#include "emailreader.h"
#include "kelvodb.h"
#include "shellcommand.h"
#include "qcopchannel.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "wait.h"
#include "zmultilineedit.h"

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QByteArray meetingMail(const char *method, const char *organizer)
{
    // The first literal is wrapped in a QByteArray because two plain char pointers cannot be
    // added; every + after it then works on a QByteArray.
    return QByteArray("From: Boss <boss@example.org>\r\nTo: me@example.org\r\nSubject: Team meeting\r\n"
                      "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n\r\nTeam meeting in room 1.\r\n--b\r\n"
                      "Content-Type: text/calendar; charset=utf-8; method=") + method +
           "\r\n\r\nBEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:" + QByteArray(method).toUpper() +
           "\r\nBEGIN:VEVENT\r\nUID:team-42@example.org\r\nDTSTAMP:20261214T090000Z\r\n"
           "DTSTART:20261216T100000Z\r\nDTEND:20261216T110000Z\r\nSUMMARY:Team meeting\r\n"
           "LOCATION:Room 1\r\nDESCRIPTION:Plans for next year.\r\nORGANIZER;CN=Boss:mailto:" + organizer +
           "\r\nATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;CN=Me:mailto:me@example.org\r\n"
           "ATTENDEE;ROLE=OPT-PARTICIPANT:mailto:carol@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n--b--\r\n";
}

// Puts one meeting mail into a POP3 account's Inbox, shows it in a reader and records what the
// alarm server is told. open() has to run before inInbox(), since it fills m_id, and a second
// open() makes inInbox() speak of the newer mail.
class MeetingTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
        m_alarms = new QCopChannel(QCString("KELVO/Alarmserver"));
        // The connection has no context object, so it lasts as long as the channel does. The
        // handler writes into this fixture, so the channel must not outlive it.
        QObject::connect(m_alarms, &QCopChannel::received, [this](const QCString &msg, const QByteArray &data) {
            QDataStream in(data);
            QDateTime when;
            QCString kind, text;
            qint32 n = -1;
            in >> when >> kind >> text >> n;
            // One line per message: name, kind, text in brackets, number, and 1 or 0 for a valid
            // time. An alarm of kind "calendar" with empty text and number 0 ends in "calendar []
            // 0 1". The time itself is not recorded, only whether it is valid.
            m_alarmLines << QString("%1 %2 [%3] %4 %5").arg(QString::fromLatin1(msg), QString::fromLatin1(kind),
                                                           QString::fromLatin1(text)).arg(n).arg(when.isValid());
        });
    }
    void TearDown() override
    {
        // The channel goes first, so no message can reach the handler while the base fixture is
        // being taken down.
        delete m_alarms;
        MailViewTest::TearDown();
    }
    EMAIL_Folder *folder(int type) { return folderOf(m_account, u16(type)); }

    // The message stored in the Inbox and shown in a reader on the view stack.
    EMAIL_Reader *open(const QByteArray &bytes)
    {
        // The mail is stored first and then read back from the store, so the reader works on the
        // Inbox copy and not on request.eml. Failures here are EXPECT because gtest's ASSERT
        // macros need a function returning void; callers check the returned pointer instead, which
        // is null when the widget is not an EMAIL_Reader.
        const QString file = sandbox.writeFile("/tmp/request.eml", bytes);
        EXPECT_EQ(0, folder(EMAIL_FOLDER_INBOX)->addMessageFromFile(file, m_id, 3));
        m_view = new EMAIL_ReaderView();
        // This first call passes no parsed mail; it only tells the view which message is meant, so
        // that messagePath() can name the stored file. The second call hands over the parts parsed
        // from that file, and only then does the view go onto the stack.
        m_view->setMessage(m_account, folder(EMAIL_FOLDER_INBOX)->getFolderID(), m_id, nullptr);
        // The reader reads parts from the stored file, as after opening it from a list.
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(m_view->messagePath()));
        m_view->setMessage(m_account, folder(EMAIL_FOLDER_INBOX)->getFolderID(), m_id, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(m_view);
        return qobject_cast<EMAIL_Reader *>(m_view->getMyWidget());
    }
    // A message counts as gone in either of two states: it is no longer in the folder's index, or
    // it is still listed but carries the deleted flag. The folder is looked up here directly
    // because folder() is not const.
    bool inInbox() const
    {
        u32 index = 0;
        EMAIL_Folder *inbox = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account)->getFolderByType(EMAIL_FOLDER_INBOX);
        return inbox->getMessageIndex(m_id, index) && !(inbox->getMessageStatus(m_id) & EMAIL_STATUS_DELETED);
    }
    // Collects the text of labels at any depth below the widget, hidden ones included, since
    // findChildren does not look at visibility.
    static QStringList labels(QWidget *w)
    {
        QStringList out;
        for (QLabel *l : w->findChildren<QLabel *>())
            out << l->text();
        return out;
    }
    // Names of the buttons that exist below the widget, shown or not. Unnamed ones are left out,
    // and the list is sorted so that a comparison does not depend on the order in which the
    // buttons were created.
    static QStringList buttons(QWidget *w)
    {
        QStringList out;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (!b->objectName().isEmpty())
                out << b->objectName();
        out.sort();
        return out;
    }

    // m_id is written by open() and names the request most recently stored.
    u32 m_account = 0, m_id = 0;
    EMAIL_ReaderView *m_view = nullptr;
    QCopChannel *m_alarms = nullptr;
    QStringList m_alarmLines;
};

// The three answers map to fixed values, spread over the tests here: accept gives own status 1 and
// mail class 5, tentative 0 and 6, decline -1 and 7. With DontSend there is no mail, so only the
// own status is checked.
TEST_F(MeetingTest, AcceptWithoutSendingKeepsMeetingAndDeletesRequest)
{
    EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
    ASSERT_NE(reader, nullptr);
    reader->resize(240, 320);
    reader->show();
    const QStringList shown = labels(reader);
    // Each text must occur in exactly one label, so a row shown twice fails as well as a missing
    // one. The last text is DTSTART 20261216T100000Z and DTEND 20261216T110000Z written out in
    // UTC.
    for (const char *text : {"Subject: Team meeting", "Location: Room 1", "Required: me@example.org",
                             "Optional: carol@example.org", "2026-12-16 10:00 UTC - 2026-12-16 11:00 UTC"})
        EXPECT_EQ(1, shown.filter(text).size()) << text << " in " << shown.join(" | ").toStdString();
    // The calendar part is no attachment: the parts of an alternative never are.
    EXPECT_EQ(0, reader->attachmentCount());
    EXPECT_TRUE(buttons(reader).contains("accept"));
    EXPECT_TRUE(buttons(reader).contains("tentative"));
    EXPECT_TRUE(buttons(reader).contains("decline"));
    EXPECT_FALSE(buttons(reader).contains("remove"));
    auto *accept = reader->findChild<QPushButton *>("accept");
    auto *decline = reader->findChild<QPushButton *>("decline");
    // The buttons have no meaningful position or width until the layout has run, so the geometry
    // checks wait for it.
    ASSERT_TRUE(waitUntil([&] { return accept->isVisible() && accept->width() > 0; }));
    // One row of equal buttons.
    EXPECT_EQ(accept->y(), decline->y());
    // One pixel of difference is allowed because a row need not divide evenly by three: 230
    // pixels, for example, split into 77, 77 and 76.
    EXPECT_NEAR(accept->width(), decline->width(), 1);
    QImage shot = reader->grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, "reader-meeting-request").isEmpty());

    // The dialog's answer has to be queued before the click, because the dialog is already over
    // when click() returns; the next check reads it from the shown list.
    UiScript::push(EMAIL_MeetingResponseDlg::DontSend);
    accept->click();
    EXPECT_TRUE(UiScript::shown().filter("Respond").size() == 1) << UiScript::shown().join(" | ").toStdString();
    // Deleting the request and telling the alarm server may both finish after the click, so both
    // are awaited before the calendar is read.
    ASSERT_TRUE(waitUntil([&] { return !inInbox() && !m_alarmLines.isEmpty(); }));
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent("team-42@example.org", stored));
    EXPECT_EQ(1, stored.ownStatus());
    EXPECT_EQ("Team meeting", stored.summary());
    // Comparing the whole list also proves that the alarm server was told once, not several times.
    EXPECT_EQ(QStringList{"addAlarm(QDateTime,QCString,QCString,int) calendar [] 0 1"}, m_alarmLines);
    // Nothing was sent: the Outbox stays empty.
    u32 any = 0;
    EXPECT_FALSE(folder(EMAIL_FOLDER_OUTBOX)->getMessageIDAt(0, any));
}

// The calendar keeps the meeting but cannot keep the answer (its answer book is broken): the
// failure is shown, and the answer still goes on: alarm, the request deleted, the reply sent.
TEST_F(MeetingTest, AnswerGoesOnWhenTheCalendarKeepsTheMeetingButNotTheAnswer)
{
    // An ordinary empty file is placed at ".answers" before the answer is given. The store folder
    // around it stays usable, so the event can be written while the answer to it cannot. mkpath
    // comes first because opening a file does not create its folder.
    QFile book(CAL_ENG_Manager::storeDir() + "/.answers");
    ASSERT_TRUE(QDir().mkpath(CAL_ENG_Manager::storeDir()));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.close();
    EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
    ASSERT_NE(reader, nullptr);
    UiScript::push(EMAIL_MeetingResponseDlg::SendNow);
    reader->findChild<QPushButton *>("accept")->click();
    EXPECT_EQ(1, UiScript::shown().filter("Create meeting request respond failed!").size())
        << UiScript::shown().join(" | ").toStdString();
    EMAIL_Folder *outbox = folder(EMAIL_FOLDER_OUTBOX);
    u32 sent = 0;
    // The Outbox list is refreshed on each pass so that a reply stored in the meantime is seen.
    // The wait ends only when the reply, the deletion and the alarm have all happened, which shows
    // that the failed answer stopped none of them.
    ASSERT_TRUE(waitUntil([&] {
        outbox->refreshMessageList();
        return outbox->getMessageIDAt(0, sent) && !inInbox() && !m_alarmLines.isEmpty();
    }));
    int messageClass = -1;
    ASSERT_EQ(0, EMAIL_DB_getMessageClass(sent, messageClass));
    EXPECT_EQ(5, messageClass);
    EXPECT_EQ(QStringList{"addAlarm(QDateTime,QCString,QCString,int) calendar [] 0 1"}, m_alarmLines);
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent("team-42@example.org", stored));
    EXPECT_EQ("Team meeting", stored.summary());
    // -2 is what ownStatus() gives when no answer is on record, distinct from declined (-1),
    // tentative (0) and accepted (1). The meeting itself is found and keeps its summary.
    EXPECT_EQ(-2, stored.ownStatus());
}

// Follows a declined request through to the stored reply file, which is then read by a parser
// independent of the mail client's own code.
TEST_F(MeetingTest, DeclineSendNowQueuesReplyReadableByIcalendar)
{
    EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
    ASSERT_NE(reader, nullptr);
    UiScript::push(EMAIL_MeetingResponseDlg::SendNow);
    reader->findChild<QPushButton *>("decline")->click();
    EMAIL_Folder *outbox = folder(EMAIL_FOLDER_OUTBOX);
    u32 sent = 0;
    ASSERT_TRUE(waitUntil([&] { outbox->refreshMessageList(); return outbox->getMessageIDAt(0, sent) && !inInbox(); }));
    int messageClass = -1;
    ASSERT_EQ(0, EMAIL_DB_getMessageClass(sent, messageClass));
    EXPECT_EQ(7, messageClass);
    QString dir;
    ASSERT_EQ(0, outbox->getMessagePath(sent, dir));
    // A stored message is a file named after its id, inside the folder that getMessagePath()
    // returns.
    const QString file = dir + "/" + QString::number(sent) + ".eml";
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent("team-42@example.org", stored));
    EXPECT_EQ(-1, stored.ownStatus());

    // The script also checks the number of attendees without saying so: icalendar gives a list
    // when there are several, and a list has no params, so the script would fail with a non-zero
    // status. The reply must therefore name only the one who answers, not carol as well.
    const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
        "import sys, email, icalendar\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "print(m['Subject'], '|', m['To'], '|', m['From'], '|', m.get_content_type())\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == 'text/calendar':\n"
        "        print(p.get_param('method'))\n"
        "        c = icalendar.Calendar.from_ical(p.get_payload(decode=True))\n"
        "        e = c.walk('VEVENT')[0]\n"
        "        print(c['METHOD'], e['UID'], e['ATTENDEE'].params['PARTSTAT'], str(e['ATTENDEE']), e['SUMMARY'])\n",
        file}, 60000);
    ASSERT_TRUE(py.finished);
    ASSERT_EQ(0, py.status) << py.err.constData();
    // The method appears in lower case as the MIME parameter and in upper case inside the calendar
    // object. The UID is that of the request, and the summary carries the same "Declined :" prefix
    // as the mail's subject.
    EXPECT_EQ("Declined :Team meeting | Boss <boss@example.org> | me@example.org | multipart/alternative\n"
              "reply\nREPLY team-42@example.org DECLINED mailto:me@example.org Declined :Team meeting\n",
              QString::fromUtf8(py.out));
}

TEST_F(MeetingTest, TentativeEditFirstOpensComposerOnTheAnswer)
{
    EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
    ASSERT_NE(reader, nullptr);
    UiScript::push(EMAIL_MeetingResponseDlg::EditFirst);
    reader->findChild<QPushButton *>("tentative")->click();
    EMAIL_ComposerView *composer = nullptr;
    // The cast gives null while the reader is still on top of the stack, so the loop goes on until
    // a composer has replaced it and the request has left the Inbox.
    ASSERT_TRUE(waitUntil([&] {
        composer = qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
        return composer && !inInbox();
    }));
    ASSERT_NE(composer->message(), nullptr);
    EXPECT_EQ("Tentative :Team meeting", composer->message()->getSubject(0));
    // The composer keeps the request's folder, but its message id is 0: the answer is a new mail
    // and not an edit of a stored one.
    EXPECT_EQ(composer->folderId(), folder(EMAIL_FOLDER_INBOX)->getFolderID());
    EXPECT_EQ(0u, composer->messageId());
    // Sent from the composer, the answer is filed as tentative.
    EXPECT_EQ(6, composer->getMessageClass());
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent("team-42@example.org", stored));
    EXPECT_EQ(0, stored.ownStatus());

    // The answer's form shows what it answers read-only: a "To:" label in place of the address
    // button, the subject right below To, then the meeting's place and time.
    QWidget *form = composer->getMyWidget();
    // isVisible() is true only when the parents are shown too, and positions are settled only
    // after layout, so the form is sized, shown and given a round of events before anything is
    // checked.
    form->resize(240, 320);
    form->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->findChild<QPushButton *>("toBtn")->isVisible());
    auto *toLabel = form->findChild<QLabel *>("toLabel");
    ASSERT_NE(toLabel, nullptr);
    EXPECT_TRUE(toLabel->isVisible());
    auto *to = form->findChild<ZMultiLineEdit *>("to");
    auto *subject = form->findChild<ZMultiLineEdit *>("subject");
    auto *location = form->findChild<ZMultiLineEdit *>("location");
    auto *when = form->findChild<ZMultiLineEdit *>("when");
    ASSERT_TRUE(to && subject && location && when);
    EXPECT_TRUE(to->isReadOnly());
    EXPECT_TRUE(subject->isReadOnly());
    EXPECT_TRUE(location->isReadOnly());
    EXPECT_TRUE(when->isReadOnly());
    EXPECT_EQ("Tentative :Team meeting", subject->text());
    EXPECT_EQ("Room 1", location->text());
    EXPECT_FALSE(when->text().isEmpty());
    // Positions are mapped into the form's coordinates, so the order from top to bottom can be
    // compared even for widgets with different parents.
    const auto top = [form](QWidget *w) { return w->mapTo(form, QPoint(0, 0)).y(); };
    EXPECT_LT(top(to), top(subject));
    EXPECT_LT(top(subject), top(location));
    EXPECT_LT(top(location), top(when));
    EXPECT_LT(top(when), top(form->findChild<QWidget *>("body")));
    EXPECT_FALSE(saveScreenshot(form, "composer-meeting-answer").isEmpty());

    // The rows stand one below the other; the time row is five pixels wider than the others and
    // a second line closes the meeting's rows. Cc and Bcc, asked for, come below the subject.
    const auto bottom = [](QWidget *w) { return w->y() + w->height(); };
    auto *line = form->findChild<QWidget *>("separator");
    auto *line2 = form->findChild<QWidget *>("separator2");
    auto *body = form->findChild<QWidget *>("body");
    ASSERT_TRUE(line && line2 && body);
    EXPECT_EQ(subject->y(), bottom(to) + 6);
    EXPECT_EQ(line->y(), bottom(subject) + 6);
    EXPECT_EQ(location->y(), bottom(line) + 6);
    EXPECT_EQ(when->y(), bottom(location) + 6);
    EXPECT_EQ(when->width(), to->width() + 5);
    EXPECT_EQ(line2->y(), bottom(when) + 6);
    EXPECT_EQ(body->y(), bottom(line2) + 6);
    auto *c = qobject_cast<EMAIL_Composer *>(form);
    ASSERT_NE(c, nullptr);
    // Bcc is switched on before Cc, yet Cc must end up above Bcc: the order of the rows is fixed
    // and does not follow the order in which they were asked for.
    for (int id : {int(EMAIL_Composer::MenuShowBcc), int(EMAIL_Composer::MenuShowCc)}) {
        UiScript::push(id);
        c->menu()->exec(QPoint());
    }
    auto *cc = form->findChild<QWidget *>("cc");
    auto *bcc = form->findChild<QWidget *>("bcc");
    ASSERT_TRUE(cc->isVisible() && bcc->isVisible());
    EXPECT_EQ(cc->y(), bottom(subject) + 6);
    EXPECT_EQ(bcc->y(), bottom(cc) + 6);
    // The first line now follows Bcc instead of the subject, and the meeting's rows move down with
    // it while keeping their distances.
    EXPECT_EQ(line->y(), bottom(bcc) + 6);
    EXPECT_EQ(location->y(), bottom(line) + 6);
    EXPECT_EQ(body->y(), bottom(line2) + 6);
}

// An answer edited first: its body is the answer's comment (empty at first, not the text part),
// and the composed mail carries the typed comment in the calendar reply the organizer's calendar
// reads, with the answer given, beside a text part that shows it. Opened again from the stored
// file, the composer shows the comment and answers as before.
TEST_F(MeetingTest, EditedAnswerCarriesTheTypedComment)
{
    EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
    ASSERT_NE(reader, nullptr);
    UiScript::push(EMAIL_MeetingResponseDlg::EditFirst);
    reader->findChild<QPushButton *>("tentative")->click();
    EMAIL_ComposerView *view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
        return view && !inInbox();
    }));
    auto *composer = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(composer, nullptr);
    auto *body = composer->findChild<ZMultiLineEdit *>("body");
    ASSERT_NE(body, nullptr);
    // The request's text part reads "Team meeting in room 1."; none of it may turn up as the
    // comment.
    EXPECT_EQ("", body->text().trimmed().toStdString());
    body->setText("Running late, start without me.");
    const QString path = sandbox.root() + "/answer.eml";
    // Writes the composed mail to a file without sending it, so the result can be read by Python
    // and opened again below.
    ASSERT_EQ(0, composer->assemble(path));

    // A missing COMMENT raises a KeyError, so the output then lacks its last line and the
    // comparison fails; the error text is printed along with it.
    const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
        "import sys, email, icalendar\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "print(m.get_content_type(), '|', m['Subject'], '|', m['To'])\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == 'text/plain':\n"
        "        print('text:', 'Running late, start without me.' in p.get_payload(decode=True).decode())\n"
        "    if p.get_content_type() == 'text/calendar':\n"
        "        c = icalendar.Calendar.from_ical(p.get_payload(decode=True))\n"
        "        e = c.walk('VEVENT')[0]\n"
        "        print(c['METHOD'], e['UID'], e['COMMENT'], e['ATTENDEE'].params['PARTSTAT'], str(e['ATTENDEE']))\n",
        path}, 60000);
    ASSERT_TRUE(py.finished);
    EXPECT_EQ("multipart/alternative | Tentative :Team meeting | Boss <boss@example.org>\n"
              "text: True\n"
              "REPLY team-42@example.org Running late, start without me. TENTATIVE mailto:me@example.org\n",
              py.out.toStdString())
        << py.err.toStdString();

    auto *stored = new EMAIL_MIME();
    ASSERT_EQ(0, stored->parse(path));
    auto *again = new EMAIL_ComposerView();
    // Message id 0 with a parsed mail: the composer has nothing but the file's contents to recover
    // the comment and the answer from.
    again->setMessage(m_account, folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, stored);
    MSGCTR_UI_ViewMngrFn_GoToView(again);
    auto *reopened = qobject_cast<EMAIL_Composer *>(again->getMyWidget());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ("Running late, start without me.", reopened->findChild<ZMultiLineEdit *>("body")->text().toStdString());
    const QString second = sandbox.root() + "/answer-again.eml";
    // Assembling once more shows that the reopened composer still knows it holds a tentative
    // answer, beyond merely displaying the comment.
    ASSERT_EQ(0, reopened->assemble(second));
    QFile f(second);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("PARTSTAT=TENTATIVE")) << bytes.toStdString();
    // The search text stops before the comma because calendar text writes a comma as "\,"; the
    // full sentence would not match the raw bytes.
    EXPECT_TRUE(bytes.contains("COMMENT:Running late")) << bytes.toStdString();
}

// A comment with the characters the calendar text must escape (separators, a backslash, line
// breaks) and non-ASCII text long enough to be folded reaches the organizer's calendar exactly as
// typed, in a message whose parts all parse without defects and whose lines all keep the mail
// line limit (a comment typed as one line longer than 998 octets too), and comes back unchanged
// when the stored answer is opened again.
TEST_F(MeetingTest, AnswerCommentKeepsSeparatorsLineBreaksAndNonAsciiText)
{
    // Holds a semicolon, commas, a backslash and two line breaks. Its last line alone takes more
    // than 75 octets in UTF-8, so it has to be folded, and a fold must not damage a character made
    // of several octets.
    const QString escaped = QString::fromUtf8(
        "Zürich; room 4, floor 2\nBring the C:\\slides – 会议 on the 3rd, please;\n"
        "Grüße aus Köln, ÄÖÜ äöü ß 日本語のテキスト, wiederholt: ÄÖÜ äöü ß 日本語のテキスト");
    QString oneLong;
    // The length is measured in UTF-8 octets because the mail line limit counts octets; the
    // QString's own length would be smaller, as ü and ß take two octets and 会 takes three.
    while (oneLong.toUtf8().size() <= 1500)
        oneLong += QString::fromUtf8("Ein sehr langer Satz ohne Umbruch, größer als jede Zeile; 会议=ok ");
    // Each repeated sentence ends in a space; this gives the comment a visible last word, so a
    // cut-off tail would show in the comparison.
    oneLong += QStringLiteral("end");
    const struct {
        const char *name;
        QString comment;
    } cases[] = {{"escaped", escaped}, {"one line over 998 octets", oneLong}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString comment = c.comment;
        // Each pass stores a fresh request with the same UID, and m_id moves on to it, so the wait
        // below concerns this pass's mail.
        EMAIL_Reader *reader = open(meetingMail("request", "boss@example.org"));
        ASSERT_NE(reader, nullptr);
        UiScript::push(EMAIL_MeetingResponseDlg::EditFirst);
        reader->findChild<QPushButton *>("accept")->click();
        EMAIL_ComposerView *view = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            view = qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
            return view && !inInbox();
        }));
        auto *composer = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
        ASSERT_NE(composer, nullptr);
        composer->findChild<ZMultiLineEdit *>("body")->setText(comment);
        // The number keeps the files of the two cases apart.
        const QString path = sandbox.root() + QStringLiteral("/answer-escaped-%1.eml").arg(++n);
        ASSERT_EQ(0, composer->assemble(path));

        // Splitting at CRLF leaves the line ends out of the count, as the 998 limit does; a line
        // feed remaining once all CRLF pairs are removed is a bare one. The 75-octet check runs on
        // the decoded calendar bytes, before icalendar joins the folded lines. The text part may
        // hold its line breaks as CRLF or LF; the calendar comment must match exactly.
        const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
            "import sys, email, icalendar\n"
            "from email import policy\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
            "want = sys.argv[2]\n"
            "print(m.get_content_type(), [str(d) for p in m.walk() for d in p.defects])\n"
            "raw = open(sys.argv[1], 'rb').read()\n"
            "print('longest line', max(len(l) for l in raw.split(b'\\r\\n')) <= 998, 'bare LF', b'\\n' in raw.replace(b'\\r\\n', b''))\n"
            "for p in m.walk():\n"
            "    if p.get_content_type() == 'text/calendar':\n"
            "        data = p.get_payload(decode=True)\n"
            "        print('folded lines', all(len(l) <= 75 for l in data.splitlines()))\n"
            "        e = icalendar.Calendar.from_ical(data).walk('VEVENT')[0]\n"
            "        print('comment', str(e['COMMENT']) == want, e['ATTENDEE'].params['PARTSTAT'])\n"
            "    if p.get_content_type() == 'text/plain':\n"
            "        print('text', want.replace('\\n', '\\r\\n') in p.get_payload(decode=True).decode('utf-8')\n"
            "              or want in p.get_payload(decode=True).decode('utf-8'))\n",
            path, comment}, 60000);
        ASSERT_TRUE(py.finished);
        // The lines come in the order of the mail's parts, so this also fixes the text part ahead
        // of the calendar part.
        EXPECT_EQ("multipart/alternative []\n"
                  "longest line True bare LF False\n"
                  "text True\n"
                  "folded lines True\n"
                  "comment True ACCEPTED\n",
                  py.out.toStdString())
            << py.err.toStdString();

        auto *stored = new EMAIL_MIME();
        ASSERT_EQ(0, stored->parse(path));
        auto *again = new EMAIL_ComposerView();
        again->setMessage(m_account, folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, stored);
        MSGCTR_UI_ViewMngrFn_GoToView(again);
        auto *reopened = qobject_cast<EMAIL_Composer *>(again->getMyWidget());
        ASSERT_NE(reopened, nullptr);
        // Compared without trimming, so a lost line break or an added space at either end counts
        // as a difference.
        EXPECT_EQ(comment.toStdString(), reopened->findChild<ZMultiLineEdit *>("body")->text().toStdString());
    }
}

TEST_F(MeetingTest, OrganizerIsNotAskedAndCancellationRemovesFromCalendar)
{
    // The phone's owner organised it: a notice, no dialog, nothing changes.
    EMAIL_Reader *own = open(meetingMail("request", "me@example.org"));
    ASSERT_NE(own, nullptr);
    // No dialog answer is queued, because the notice must come in place of the "Respond" question.
    own->findChild<QPushButton *>("tentative")->click();
    EXPECT_EQ(1, UiScript::shown().filter("You are the meeting organizer").size()) << UiScript::shown().join(" | ").toStdString();
    EXPECT_TRUE(UiScript::shown().filter("Respond").isEmpty());
    EXPECT_TRUE(inInbox());
    ZCalendarEvent stored;
    // getEvent() returns 1 when the calendar has no event with this UID, and 0 when it finds one.
    EXPECT_EQ(1, CAL_ENG_Manager::getEvent("team-42@example.org", stored));

    // A kept meeting, then its cancellation: only "Remove from Calendar", which takes it out.
    ZCalendarEvent kept;
    int method = 0;
    // The calendar reader gets the mail from BEGIN:VCALENDAR onwards, without the mail headers and
    // the text part; the closing "--b--" line still follows END:VCALENDAR. Storing the event
    // directly avoids a first round through the reader and its dialog.
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(
                     sandbox.writeFile("/tmp/kept.ics", meetingMail("request", "boss@example.org").mid(
                                                            meetingMail("request", "boss@example.org").indexOf("BEGIN:VCALENDAR"))),
                     "me@example.org", kept, method));
    ASSERT_EQ(0, CAL_ENG_ICalendar::processMeetingRequst(kept, 1));
    EMAIL_Reader *cancel = open(meetingMail("cancel", "boss@example.org"));
    ASSERT_NE(cancel, nullptr);
    // The exact list rules out accept, tentative and decline as well. The CST_ names come first
    // because upper case sorts before lower case.
    EXPECT_EQ((QStringList{"CST_Left", "CST_Mid", "CST_Right", "remove"}), buttons(cancel))
        << buttons(cancel).join(" ").toStdString();
    cancel->findChild<QPushButton *>("remove")->click();
    ASSERT_TRUE(waitUntil([&] { return !inInbox(); }));
    EXPECT_EQ(1, CAL_ENG_Manager::getEvent("team-42@example.org", stored));
    // Holds for the whole test: neither the organizer's click nor the removal sent the alarm
    // server anything.
    EXPECT_TRUE(m_alarmLines.isEmpty());
}

} // namespace
