// Writing a meeting request: the event form on a mail screen. A new request starts now with the
// account as organizer; Send stays off until someone is invited; Send keeps the meeting in the
// calendar, tells the alarm server and queues a mail (class 3) whose calendar part Python's
// icalendar reads as a REQUEST to the invitees. Save stores a draft (Delete then appears, once);
// the draft opens again on its event and keeps its UID; Back asks before dropping changes.
#include "calendar.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emailmeetingcomposer.h"
#include "emailmimemsg.h"
#include "emailviewhandlers.h"
#include "emailviewservices.h"
#include "eventform.h"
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
#include "zpushbutton.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

class MeetingComposerTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        EMAIL_installViewHandlers();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org", "Mary Example");
        m_alarms = new QCopChannel(QCString("KELVO/Alarmserver"));
        QObject::connect(m_alarms, &QCopChannel::received, [this](const QCString &msg, const QByteArray &) {
            m_alarmLines << QString::fromLatin1(msg);
        });
    }
    void TearDown() override
    {
        delete m_alarms;
        MailViewTest::TearDown();
        qunsetenv("PHONE_LANGUAGE");
    }
    EMAIL_Folder *folder(int type) { return folderOf(m_account, u16(type)); }
    QList<u32> ids(int type)
    {
        EMAIL_Folder *f = folder(type);
        f->refreshMessageList();
        QList<u32> out;
        f->getMessageIDList(out);
        return out;
    }
    QString file(int type, u32 id)
    {
        QString dir;
        EXPECT_EQ(0, folder(type)->getMessagePath(id, dir));
        return dir + "/" + QString::number(id) + ".eml";
    }
    // A new request's screen on the view stack.
    EMAIL_MeetingRequestComposer *openNew(EMAIL_MeetingRequestComposerView *&view)
    {
        view = new EMAIL_MeetingRequestComposerView();
        view->setMessage(m_account, folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_MeetingRequestComposer *>(view->getMyWidget());
    }
    static void fill(EMAIL_MeetingRequestComposer *c, const QString &title, const QString &attendees)
    {
        c->findChild<QLineEdit *>("title")->setText(title);
        c->findChild<QLineEdit *>("location")->setText("Room 7");
        c->findChild<QLineEdit *>("attendees")->setText(attendees);
        c->findChild<QPlainTextEdit *>("note")->setPlainText("Bring numbers.");
    }
    // Python's reading of a stored mail and its calendar part.
    static std::string pythonReading(const QString &path)
    {
        const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
            "import sys, email, email.header, icalendar\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "subj = str(email.header.make_header(email.header.decode_header(m['Subject'])))\n"
            "to = ''.join(m['To'].split()) if m['To'] else None\n"   // unfolded
            "print(subj, '|', m['From'], '|', to, '|', m.get_content_type())\n"
            "for p in m.walk():\n"
            "    if p.get_content_type() == 'text/plain':\n"
            "        print(p.get_payload(decode=True).decode().splitlines()[0])\n"
            "    if p.get_content_type() == 'text/calendar':\n"
            "        print(p.get_param('method'), p.get_param('name'))\n"
            "        c = icalendar.Calendar.from_ical(p.get_payload(decode=True))\n"
            "        e = c.walk('VEVENT')[0]\n"
            "        a = e.get('ATTENDEE', [])\n"
            "        a = a if isinstance(a, list) else [a]\n"
            "        print(c['METHOD'], e['SUMMARY'], e.get('LOCATION'), str(e['ORGANIZER']), ' '.join(str(x) for x in a))\n",
            path}, 60000);
        if (!py.finished || py.status != 0)
            return py.err.toStdString();
        return py.out.toStdString();
    }

    u32 m_account = 0;
    QCopChannel *m_alarms = nullptr;
    QStringList m_alarmLines;
};

TEST_F(MeetingComposerTest, NewRequestIsSentToInviteesAndKeptInTheCalendar)
{
    EMAIL_MeetingRequestComposerView *view = nullptr;
    EMAIL_MeetingRequestComposer *c = openNew(view);
    ASSERT_NE(c, nullptr);
    // Before any edit: the account organizes it, it starts now with a reminder, and it is a meeting.
    const ZCalendarEvent &fresh = view->requestEvent();
    EXPECT_EQ("me@example.org", fresh.organizer());
    EXPECT_LE(qAbs(fresh.startTime() - QDateTime::currentSecsSinceEpoch()), 60);
    EXPECT_EQ(15, fresh.alarmMinutes());
    EXPECT_EQ(1, fresh.meetingType());
    EXPECT_EQ("Send", c->middleKey()->text());
    EXPECT_FALSE(c->middleKey()->isEnabled());   // nobody invited yet
    EXPECT_EQ(1, c->menu()->count());            // Save only: nothing stored yet
    fill(c, "Budget review", "bob@example.org; carol@example.org");
    EXPECT_TRUE(c->middleKey()->isEnabled());
    c->resize(240, 320);
    c->show();
    EXPECT_FALSE(saveScreenshot(c, "meeting-request-composer").isEmpty());

    c->middleKey()->click();
    QList<u32> queued;
    ASSERT_TRUE(waitUntil([&] { queued = ids(EMAIL_FOLDER_OUTBOX); return !queued.isEmpty(); }));
    int messageClass = -1;
    ASSERT_EQ(0, EMAIL_DB_getMessageClass(queued[0], messageClass));
    EXPECT_EQ(3, messageClass);
    EXPECT_EQ("Budget review | \"Mary Example\" <me@example.org> | bob@example.org,carol@example.org | multipart/alternative\n"
              "Budget review\n"
              "request meeting.ics\n"
              "REQUEST Budget review Room 7 mailto:me@example.org mailto:bob@example.org mailto:carol@example.org\n",
              pythonReading(file(EMAIL_FOLDER_OUTBOX, queued[0])));
    // The calendar holds the sent meeting; the alarm server heard of it.
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(view->requestEvent().uid(), stored));
    EXPECT_EQ("Budget review", stored.summary());
    EXPECT_TRUE(waitUntil([&] { return !m_alarmLines.isEmpty(); }));
    EXPECT_EQ("addAlarm(QDateTime,QCString,QCString,int)", m_alarmLines.join(" | ").toStdString());
    // No draft was made; the screen leaves when the send job ends.
    EXPECT_TRUE(ids(EMAIL_FOLDER_DRAFTS).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return MSGCTR_UI_ViewMngr::obj()->top() != view; }, 60000))
        << UiScript::shown().join(" | ").toStdString();
}

TEST_F(MeetingComposerTest, SavedDraftReopensWithItsEventAndCanBeDeleted)
{
    EMAIL_MeetingRequestComposerView *view = nullptr;
    EMAIL_MeetingRequestComposer *c = openNew(view);
    ASSERT_NE(c, nullptr);
    // Save without changes stores nothing.
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    EXPECT_TRUE(ids(EMAIL_FOLDER_DRAFTS).isEmpty());
    fill(c, "Planning", "bob@example.org");
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    QList<u32> drafts;
    ASSERT_TRUE(waitUntil([&] { drafts = ids(EMAIL_FOLDER_DRAFTS); return drafts.size() == 1 && view->messageId(); }));
    EXPECT_EQ(drafts[0], view->messageId());
    EXPECT_TRUE(view->isExistingMessage());
    int messageClass = -1;
    ASSERT_EQ(0, EMAIL_DB_getMessageClass(drafts[0], messageClass));
    EXPECT_EQ(3, messageClass);
    c->updateButtons();
    c->updateButtons();
    EXPECT_EQ(2, c->menu()->count());   // Save, and Delete once
    EXPECT_EQ("Delete", c->menu()->text(EMAIL_MeetingRequestComposer::MenuDelete));
    const QString uid = view->requestEvent().uid();
    ASSERT_FALSE(uid.isEmpty());
    // A second save replaces the draft and keeps the meeting's UID.
    c->findChild<QLineEdit *>("title")->setText("Planning, day two");
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    ASSERT_TRUE(waitUntil([&] { return pythonReading(file(EMAIL_FOLDER_DRAFTS, drafts[0])).rfind("Planning, day two", 0) == 0; }));
    EXPECT_EQ(drafts, ids(EMAIL_FOLDER_DRAFTS));
    EXPECT_EQ(uid, view->requestEvent().uid());
    MSGCTR_UI_ViewMngr::obj()->remove(view);

    // Opened from the list as a stored request (status 0x20, class 3): the form shows its event.
    EMAIL_ViewServices::showMessage(EMAIL_ViewServices::MeetingRequestComposer, nullptr, nullptr, m_account,
                                    folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), drafts[0], nullptr, true);
    auto *again = qobject_cast<EMAIL_MeetingRequestComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(again, nullptr);
    auto *c2 = qobject_cast<EMAIL_MeetingRequestComposer *>(again->getMyWidget());
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ("Planning, day two", c2->findChild<QLineEdit *>("title")->text());
    EXPECT_EQ("bob@example.org", c2->findChild<QLineEdit *>("attendees")->text());
    EXPECT_EQ(uid, again->requestEvent().uid());
    EXPECT_EQ(2, c2->menu()->count());
    // Back without changes leaves at once; Delete removes the draft and leaves.
    UiScript::push(0);   // the delete command's question
    emit c2->menu()->activated(EMAIL_MeetingRequestComposer::MenuDelete);
    ASSERT_TRUE(waitUntil([&] {
        EMAIL_Folder *d = folder(EMAIL_FOLDER_DRAFTS);
        d->refreshMessageList();
        u32 index = 0;
        return !d->getMessageIndex(drafts[0], index) || (d->getMessageStatus(drafts[0]) & EMAIL_STATUS_DELETED);
    })) << UiScript::shown().join(" | ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return MSGCTR_UI_ViewMngr::obj()->top() != again; }));
}

TEST_F(MeetingComposerTest, BackWithChangesAsksAndCancelSavesThenLeaves)
{
    // "Ok": back at once, nothing stored.
    EMAIL_MeetingRequestComposerView *view = nullptr;
    EMAIL_MeetingRequestComposer *c = openNew(view);
    ASSERT_NE(c, nullptr);
    fill(c, "Dropped", "bob@example.org");
    UiScript::push(0);
    c->rightKey()->click();
    EXPECT_EQ(1, UiScript::shown().filter("Exit editing without saving changes?").size()) << UiScript::shown().join(" | ").toStdString();
    EXPECT_NE(MSGCTR_UI_ViewMngr::obj()->top(), view);
    EXPECT_TRUE(ids(EMAIL_FOLDER_DRAFTS).isEmpty());

    // "Cancel": the changes are saved and the screen leaves after the save.
    c = openNew(view);
    fill(c, "Kept", "bob@example.org");
    UiScript::push(1);
    c->rightKey()->click();
    ASSERT_TRUE(waitUntil([&] { return ids(EMAIL_FOLDER_DRAFTS).size() == 1 && MSGCTR_UI_ViewMngr::obj()->top() != view; }));
    EXPECT_EQ(0u, pythonReading(file(EMAIL_FOLDER_DRAFTS, ids(EMAIL_FOLDER_DRAFTS)[0])).rfind("Kept | ", 0));

    // Send with an empty title asks first; "Cancel" stays.
    c = openNew(view);
    fill(c, "", "bob@example.org");
    UiScript::push(1);
    c->middleKey()->click();
    EXPECT_EQ(1, UiScript::shown().filter("No title entered, continue?").size());
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), view);
    EXPECT_TRUE(ids(EMAIL_FOLDER_OUTBOX).isEmpty());
}

// The request mail's addresses and character set, built straight from events.
TEST_F(MeetingComposerTest, RequestMailAddressesAndCharacterSet)
{
    EMAIL_MeetingRequestComposerView *view = nullptr;
    ASSERT_NE(openNew(view), nullptr);
    struct Case {
        QStringList invitees;
        const char *language;
        const char *reading;   // Python's first line
    } cases[] = {
        {{"bob@example.org", "carol@example.org"}, "en-us", "Plan | \"Mary Example\" <me@example.org> | bob@example.org,carol@example.org"},
        {{"bob@example.org;dan@example.org", "carol@example.org\teve@example.org"}, "en-us",
         "Plan | \"Mary Example\" <me@example.org> | bob@example.org,dan@example.org,carol@example.org,eve@example.org"},
        {{}, "en-us", "Plan | \"Mary Example\" <me@example.org> | None"},
        {{"bob@example.org"}, "zh-tw", "\xe6\x9c\x83\xe8\xad\xb0 | \"Mary Example\" <me@example.org> | bob@example.org"},
        {{"bob@example.org"}, "zh-cn", "\xe4\xbc\x9a\xe8\xae\xae | \"Mary Example\" <me@example.org> | bob@example.org"},
    };
    for (const Case &k : cases) {
        qputenv("PHONE_LANGUAGE", k.language);
        ZCalendarEvent ev = view->requestEvent();
        ev.setSummary(QString::fromUtf8(k.reading).section(" | ", 0, 0));
        QList<ZCalendarAttendee> list;
        for (const QString &a : k.invitees) {
            ZCalendarAttendee at;
            at.address = a;
            list << at;
        }
        ev.setAttendees(list);
        QString path;
        ASSERT_EQ(0, view->buildRequestFile(ev, path)) << k.reading;
        EXPECT_FALSE(ev.uid().isEmpty());
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        const std::string reading = pythonReading(path);
        EXPECT_EQ(std::string(k.reading) + " | multipart/alternative", reading.substr(0, reading.find('\n'))) << bytes.constData();
        if (qstrcmp(k.language, "zh-tw") == 0) {
            EXPECT_TRUE(bytes.toLower().contains("=?big5?")) << bytes.constData();
        }
        if (qstrcmp(k.language, "zh-cn") == 0) {
            EXPECT_TRUE(bytes.toLower().contains("=?gb2312?")) << bytes.constData();
        }
    }
}

// A stored request whose meeting the calendar already holds as new or newer: the calendar stays
// as it is, the mail and the alarm message still go out.
TEST_F(MeetingComposerTest, ResendingAnUnchangedStoredRequestLeavesTheCalendarAlone)
{
    EMAIL_MeetingRequestComposerView *view = nullptr;
    EMAIL_MeetingRequestComposer *c = openNew(view);
    ASSERT_NE(c, nullptr);
    fill(c, "Weekly", "bob@example.org");
    emit c->menu()->activated(EMAIL_MeetingRequestComposer::MenuSave);
    ASSERT_TRUE(waitUntil([&] { return view->isExistingMessage(); }));
    // The calendar already holds a later copy (an edit made in the calendar itself).
    ZCalendarEvent later = view->requestEvent();
    later.setSummary("Weekly, edited in the calendar");
    later.setStamp("29991231T000000Z");
    ASSERT_EQ(0, CAL_ENG_Manager::addEvent(later));
    c->middleKey()->click();
    ASSERT_TRUE(waitUntil([&] { return !ids(EMAIL_FOLDER_OUTBOX).isEmpty(); }));
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(later.uid(), stored));
    EXPECT_EQ("Weekly, edited in the calendar", stored.summary());
    EXPECT_TRUE(waitUntil([&] { return !m_alarmLines.isEmpty(); }));
    EXPECT_EQ("addAlarm(QDateTime,QCString,QCString,int)", m_alarmLines.join(" | ").toStdString());
}

// A calendar that cannot take the meeting: "Memory is full", and neither mail nor alarm goes out.
TEST_F(MeetingComposerTest, FullCalendarStopsTheSend)
{
    // A file where the calendar's folder should be: nothing can be stored.
    sandbox.writeFile("/ezxlocal/calendar", "not a folder");
    EMAIL_MeetingRequestComposerView *view = nullptr;
    EMAIL_MeetingRequestComposer *c = openNew(view);
    ASSERT_NE(c, nullptr);
    fill(c, "Offsite", "bob@example.org");
    c->middleKey()->click();
    EXPECT_EQ(1, UiScript::shown().filter("Memory is full, Action is not allowed").size())
        << UiScript::shown().join(" | ").toStdString();
    EXPECT_TRUE(ids(EMAIL_FOLDER_OUTBOX).isEmpty());
    EXPECT_TRUE(m_alarmLines.isEmpty());
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), view);
}

// The plain composer saved twice into Drafts: the second save replaces the first draft (the
// save's end names the stored message, then its folder).
TEST_F(MeetingComposerTest, ComposerSavedTwiceKeepsOneDraft)
{
    auto *view = new EMAIL_ComposerView();
    view->setMessage(m_account, folder(EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    ASSERT_NE(c, nullptr);
    c->findChild<ZMultiLineEdit *>("subject")->setText("First");
    c->findChild<ZMultiLineEdit *>("body")->setPlainText("Draft text.");
    c->saveDraft();
    ASSERT_TRUE(waitUntil([&] { return ids(EMAIL_FOLDER_DRAFTS).size() == 1 && !c->isModified(); }));
    const u32 first = ids(EMAIL_FOLDER_DRAFTS)[0];
    EXPECT_EQ(first, view->messageId());
    c->findChild<ZMultiLineEdit *>("subject")->setText("Second");
    c->saveDraft();
    ASSERT_TRUE(waitUntil([&] { return !c->isModified(); }));
    EXPECT_EQ(QList<u32>{first}, ids(EMAIL_FOLDER_DRAFTS));
    EXPECT_EQ(0u, pythonReading(file(EMAIL_FOLDER_DRAFTS, first)).rfind("Second | ", 0)) << pythonReading(file(EMAIL_FOLDER_DRAFTS, first));
}

} // namespace
