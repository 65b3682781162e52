// Meeting mail between two people on real servers: the organizer's request, written in the
// meeting request composer, goes out through OpenSMTPD, is put into the invitee's Dovecot mailbox
// and received over POP3; the invitee's reader offers the answers, and the declined answer goes
// back through OpenSMTPD into the organizer's mailbox, where the reader shows it as a reply (no
// buttons) and Python's icalendar reads the delivered bytes. OpenSMTPD delivers into a maildir of
// its own; the test hands each delivered message on to the addressee's Dovecot mailbox.
#include "calendar.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailmeeting.h"
#include "emailcomposer.h"
#include "emailmeetingcomposer.h"
#include "emaildatalink.h"
#include "emailmimemsg.h"
#include "emailpop3cmds.h"
#include "emailregistry.h"
#include "emailreader.h"
#include "emailviewhandlers.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "shellcommand.h"
#include "sandbox.h"
#include "qpopupmenu.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zdatasessionmanager.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class MeetingMailTest : public DovecotViewTest {
protected:
    void SetUp() override
    {
        DovecotViewTest::SetUp();
        if (!SmtpPeer::canRun())
            GTEST_SKIP() << SMTP_PEER_SKIP_LINE;
        ASSERT_NO_FATAL_FAILURE(startDovecot({{"me@example.org", "secret"}, {"boss@example.org", "secret"}}));
        smtp.reset(new SmtpPeer(*dir, *pki));
        ASSERT_TRUE(smtp->start()) << smtp->log().toStdString();
        m_me = addMailbox("Me", "me@example.org");
        m_boss = addMailbox("Boss", "boss@example.org");
    }
    void TearDown() override
    {
        DovecotViewTest::TearDown();
        smtp.reset();
    }
    u32 addMailbox(const char *name, const char *address)
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a = pop3Account(name, address);
        a.body.smtp.SmtpServerName = "localhost";
        a.body.smtp.SmtpServerPort = smtp->tlsPort;
        a.body.smtp.IsSendUseSSL = 1;
        a.body.smtp.IsSendAuth = 1;
        a.body.smtp.SendAuthUserName = "sender";
        a.body.smtp.SendAuthPassword = "secret";
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    EMAIL_Folder *folder(u32 account, u16 type) { return folderOf(account, type); }
    static QStringList meetingButtons(QWidget *w)
    {
        QStringList out;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (!b->objectName().isEmpty() && !b->objectName().startsWith("CST_"))
                out << b->objectName();
        out.sort();
        return out;
    }

    std::unique_ptr<SmtpPeer> smtp;
    u32 m_me = 0, m_boss = 0;
};

TEST_F(MeetingMailTest, RequestAndDeclineTravelBetweenTwoMailboxes)
{
    // The organizer writes the request and sends it.
    auto *view = new EMAIL_MeetingRequestComposerView();
    view->setMessage(m_boss, folder(m_boss, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_MeetingRequestComposer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    c->findChild<QLineEdit *>("title")->setText("Quarterly review");
    c->findChild<QLineEdit *>("location")->setText("Room 3");
    c->findChild<QLineEdit *>("attendees")->setText("me@example.org");
    c->middleKey()->click();
    // The view goes once the send has ended: its meeting's UID is taken now.
    const QString uid = view->requestEvent().uid();
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_TRUE(smtp->waitDelivered(1, 120000)) << smtp->log().toStdString() << UiScript::shown().join(" | ").toStdString();
    ZCalendarEvent kept;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(uid, kept));

    // The invitee receives it: the reader offers the three answers.
    ASSERT_TRUE(dovecot->deliver("me@example.org", smtp->delivered().value(0)));
    const u32 request = receiveOne(m_me);
    ASSERT_NE(0u, request);
    EMAIL_Reader *reader = openReader(m_me, request);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ((QStringList{"accept", "decline", "tentative"}), meetingButtons(reader))
        << meetingButtons(reader).join(" ").toStdString();
    UiScript::push(EMAIL_MeetingResponseDlg::SendNow);
    reader->findChild<QPushButton *>("decline")->click();
    ASSERT_TRUE(smtp->waitDelivered(2, 120000)) << smtp->log().toStdString() << UiScript::shown().join(" | ").toStdString();
    QByteArray answer;
    for (const QByteArray &m : smtp->delivered())
        if (m.contains("METHOD:REPLY"))
            answer = m;
    ASSERT_FALSE(answer.isEmpty());

    // Python's reading of what OpenSMTPD delivered.
    const QString file = dir->file("answer.eml");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(answer);
    }
    const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
        "import sys, email, icalendar\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "print(m['Subject'], '|', m['To'])\n"
        "for p in m.walk():\n"
        "    if p.get_content_type() == 'text/calendar':\n"
        "        e = icalendar.Calendar.from_ical(p.get_payload(decode=True)).walk('VEVENT')[0]\n"
        "        print(e['UID'], e['ATTENDEE'].params['PARTSTAT'], str(e['ATTENDEE']), str(e['ORGANIZER']))\n",
        file}, 60000);
    ASSERT_TRUE(py.finished);
    ASSERT_EQ(0, py.status) << py.err.constData();
    EXPECT_EQ(("Declined :Quarterly review | boss@example.org\n" + uid +
               " DECLINED mailto:me@example.org mailto:boss@example.org\n").toStdString(),
              py.out.toStdString());

    // The organizer receives the answer: a reply, shown without answer buttons.
    ASSERT_TRUE(dovecot->deliver("boss@example.org", answer));
    const u32 reply = receiveOne(m_boss);
    ASSERT_NE(0u, reply);
    EMAIL_Reader *bossReader = openReader(m_boss, reply);
    ASSERT_NE(bossReader, nullptr);
    auto *bossView = qobject_cast<EMAIL_ReaderView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(bossView, nullptr);
    EXPECT_EQ(CAL_ENG_ICalendar::METHOD_REPLY, bossView->meetingKind());
    EXPECT_EQ(uid, bossView->meetingEvent().uid());
    EXPECT_TRUE(meetingButtons(bossReader).isEmpty()) << meetingButtons(bossReader).join(" ").toStdString();
}

// The composer's priority: chosen in its Priority menu, it goes out as X-Priority through OpenSMTPD
// (read by Python's email), comes back over POP3 and loads checked in a composer on the stored
// message, where changing it alone is a change; a new message is not changed by it alone.
TEST_F(MeetingMailTest, ComposerPriorityTravelsAndLoads)
{
    auto *view = new EMAIL_ComposerView();
    view->setMessage(m_boss, folder(m_boss, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    auto *priority = c->findChild<QPopupMenu *>("priority");
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ((QStringList{"High", "Normal", "Low"}),
              (QStringList{priority->text(8197), priority->text(8198), priority->text(8199)}));
    EXPECT_TRUE(priority->isItemChecked(8198));
    emit priority->activated(8197);
    EXPECT_FALSE(c->isModified());
    EXPECT_TRUE(priority->isItemChecked(8197));
    EXPECT_FALSE(priority->isItemChecked(8198));
    c->findChild<ZMultiLineEdit *>("to")->setText("me@example.org");
    c->findChild<ZMultiLineEdit *>("subject")->setText("Urgent");
    c->findChild<ZMultiLineEdit *>("body")->setPlainText("Now, please.");
    c->middleKey()->click();
    ASSERT_TRUE(smtp->waitDelivered(1, 120000)) << smtp->log().toStdString() << UiScript::shown().join(" | ").toStdString();
    const QByteArray sent = smtp->delivered().value(0);
    const QString file = dir->file("urgent.eml");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sent);
    }
    const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
        "import sys, email\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
        "print(m['Subject'], '|', m['X-Priority'])\n", file}, 60000);
    ASSERT_TRUE(py.finished);
    ASSERT_EQ(0, py.status) << py.err.constData();
    EXPECT_EQ("Urgent | 1\n", py.out.toStdString());

    // Received over POP3 and opened as a stored message: High is checked, Low is a change.
    ASSERT_TRUE(dovecot->deliver("me@example.org", sent));
    const u32 got = receiveOne(m_me);
    ASSERT_NE(0u, got);
    EMAIL_Folder *inbox = folder(m_me, EMAIL_FOLDER_INBOX);
    QString path;
    ASSERT_EQ(0, inbox->getMessagePath(got, path));
    QFile stored(path + "/" + QString::number(got) + ".eml");
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray bytes = stored.readAll();
    auto *again = new EMAIL_ComposerView();
    again->setMessage(m_me, inbox->getFolderID(), got, new EMAIL_MIME(bytes));
    MSGCTR_UI_ViewMngrFn_GoToView(again);
    auto *c2 = qobject_cast<EMAIL_Composer *>(again->getMyWidget());
    ASSERT_NE(c2, nullptr);
    auto *p2 = c2->findChild<QPopupMenu *>("priority");
    EXPECT_TRUE(p2->isItemChecked(8197));
    EXPECT_FALSE(c2->isModified());
    emit p2->activated(8199);
    EXPECT_TRUE(c2->isModified());
    emit p2->activated(8197);
    EXPECT_FALSE(c2->isModified());

    // Only the ends of the scale are kept: 2 and 4 load as Normal, 5 as Low.
    const struct { const char *value; int checked; } cases[] = {{"2", 8198}, {"4", 8198}, {"5", 8199}, {"x", 8198}};
    for (const auto &k : cases) {
        QByteArray m = "From: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\nX-Priority: ";
        m += k.value;
        m += "\r\n\r\nbody\r\n";
        EMAIL_ComposerView v;
        v.setMessage(m_me, inbox->getFolderID(), got, new EMAIL_MIME(m));
        auto *w = qobject_cast<EMAIL_Composer *>(v.getMyWidget());
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->findChild<QPopupMenu *>("priority")->isItemChecked(k.checked)) << k.value;
        v.deleteMyWidget();
    }
}

} // namespace
