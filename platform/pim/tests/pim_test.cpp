/*
 * Checks the notice list, mail profile, change log, address book and calendar through their public
 * functions, with results read back from the stores or from written files. Steps within a test
 * build on each other, so their order matters: ASSERT ends a test where later steps need the
 * result, EXPECT lets it go on. The meeting tests share the request text kRequest and vary its
 * SEQUENCE to make older or newer copies. Two of them also run the system's Python with its
 * icalendar package, which must be installed for them to pass.
 */
#include "addressbook.h"
#include "asprofile.h"
#include "calendar.h"
#include "sandbox.h"
#include "uns.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

class PimTest : public SandboxedTest {};

TEST_F(PimTest, NoticesAreNumberedAndWithdrawn)
{
    int a = 0, b = 0;
    ASSERT_EQ(0, UNS_AddItem({5, "mail-uuid", "1 new email", "CLI_Missed_PushEmail.gif", ""}, &a));
    ASSERT_EQ(0, UNS_AddItem({5, "mail-uuid", "Home receive error", "", ""}, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(0, UNS_RemoveItem(a));
    // The number left the list with the first removal, so the second finds nothing and must not
    // touch the notice numbered b.
    EXPECT_EQ(-1, UNS_RemoveItem(a));
    QList<UNS_Item> left = UNS_ListItems();
    ASSERT_EQ(1, left.size());
    EXPECT_EQ("Home receive error", left[0].text);
}

// Withdrawing by the poster's own number takes every notice of that kind, program and number, and
// nothing else; a second call finds none.
TEST_F(PimTest, NoticesWithdrawnByThePostersNumber)
{
    const auto post = [](int kind, const char *app, int posterNo, const char *text) {
        UNS_Item item{kind, app, text, "", ""};
        item.posterNo = posterNo;
        EXPECT_EQ(0, UNS_AddItem(item));
    };
    post(5, "mail-uuid", -1, "a receive error");
    post(5, "mail-uuid", 3, "3 new email");
    post(5, "mail-uuid", -1, "a password error");
    post(5, "other-uuid", -1, "other program");
    post(4, "mail-uuid", -1, "other kind");
    post(5, "mail-uuid", -2, "push account");
    // Only the first and third notices match in kind, number and program. Each of the other four
    // differs in exactly one of these, so a comparison dropped from the remover would show up
    // here.
    EXPECT_EQ(0, UNS_RemoveItem(5, -1, "mail-uuid"));
    EXPECT_EQ(-1, UNS_RemoveItem(5, -1, "mail-uuid"));
    QStringList left;
    for (const UNS_Item &i : UNS_ListItems())
        left << i.text + ":" + QString::number(i.posterNo);
    // The survivors keep the order in which they were posted.
    EXPECT_EQ(left, (QStringList{"3 new email:3", "other program:-1", "other kind:-1", "push account:-2"}));
}

TEST_F(PimTest, ProfileAndChangeLog)
{
    ASSERT_TRUE(AS_PF_SetProfile("me@corp", "Me", "--\nMe", "corp-apn"));
    QString v;
    AS_PF_GetEmailAddress(v);
    EXPECT_EQ("me@corp", v);
    EXPECT_EQ("corp-apn", AS_PF_GetDataConnection());
    {
        AS_CL_ReportChange r;
        ASSERT_EQ(0, r.openChangeTable(0, 3));
        EXPECT_EQ(0, r.reportChange(0, 3, 44, 2));
        // The next call is made to fail, and change 45 must then be missing from the reported
        // lines below.
        AS_CL_ReportChange::failNextCall();
        EXPECT_EQ(-1, r.reportChange(0, 3, 45, 1));
    }
    AS_CL_ReportChange r;
    // This is a new object that has opened nothing; the table opened in the block above belonged
    // to another one.
    EXPECT_EQ(-1, r.reportMoveEmail(1, 2, 3, 1));   // no move table open
    // The lines are read through the class, not an object, so they outlast the first reporter.
    // Neither of the two failed calls leaves a line.
    EXPECT_EQ((QStringList{"open-change 0 3", "change 0 3 44 2"}), AS_CL_ReportChange::reportedLines());
}

TEST_F(PimTest, InvitationsAndReplies)
{
    // The ATTENDEE property is folded before its colon, so the address is found only if the reader
    // joins the two lines first.
    QString path = sandbox.writeFile("/tmp/reply.ics",
        "BEGIN:VCALENDAR\r\nMETHOD:REPLY\r\nBEGIN:VEVENT\r\nORGANIZER:mailto:boss@x\r\n"
        "ATTENDEE;PARTSTAT=TENTATIVE;CN=\"Bob\"\r\n :mailto:bob@x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ZCalendarEvent ev;
    int method = -5;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(path, "me@x", ev, method));
    EXPECT_EQ(CAL_ENG_ICalendar::METHOD_REPLY, method);
    EXPECT_TRUE(ev.isMeetingRequest());
    QList<ZCalendarAttendee> att;
    ev.getAttendees(att);
    ASSERT_EQ(1, att.size());
    EXPECT_EQ("bob@x", att[0].address);
    EXPECT_EQ("Bob", att[0].name);
    // 1 accepted, 0 tentative, -1 declined: a tentative answer read as -1 filed the reply as declined.
    EXPECT_EQ(0, att[0].status);
    // A file without any calendar in it is an error, not an empty event.
    EXPECT_EQ(-1, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/empty.ics", ""), "", ev, method));
}

TEST_F(PimTest, AddressBookByEmail)
{
    ASSERT_TRUE(ADDRBK_ENG_Manager::addContact("Bob Smith", "Bob@Example.com"));
    ADDRBK_ENG_Contact c;
    // The stored address and the one searched for differ in case only, and must still match.
    ASSERT_EQ(0, ADDRBK_ENG_Manager::searchByEmail("bob@example.COM", c));
    EXPECT_EQ("Bob Smith", c.name);
    EXPECT_EQ(-1, ADDRBK_ENG_Manager::searchByEmail("nobody@example.com", c));
}

} // namespace

namespace {

// A meeting request as another mail program sends it, folded and with escaped text.
const char kRequest[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:abc-123@example.org\r\n"
    "DTSTAMP:20261214T100000Z\r\nSEQUENCE:1\r\nDTSTART:20261215T090000Z\r\nDTEND:20261215T100000Z\r\n"
    "SUMMARY:Team\\, weekly meeting\r\nLOCATION:Room 1\r\nDESCRIPTION:Agenda:\\nfirst\r\n"
    "ORGANIZER;CN=Boss:mailto:boss@example.org\r\n"
    "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;CN=\"Me, Myself\":mailto:me@example.o\r\n rg\r\n"
    "ATTENDEE;ROLE=OPT-PARTICIPANT:mailto:other@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

} // namespace

TEST_F(PimTest, MeetingAnswerReadsBackInPythonIcalendar)
{
    ZCalendarEvent ev;
    int method = 0;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/req.ics", kRequest), "me@example.org", ev, method));
    EXPECT_EQ(CAL_ENG_ICalendar::METHOD_REQUEST, method);
    EXPECT_EQ("abc-123@example.org", ev.uid());
    // The escapes are undone on reading: a backslash and comma give a comma, a backslash and n
    // give a line break.
    EXPECT_EQ("Team, weekly meeting", ev.summary());
    EXPECT_EQ("Agenda:\nfirst", ev.description());
    EXPECT_EQ("boss@example.org", ev.organizer());
    EXPECT_EQ("2026-12-15 09:00 UTC - 2026-12-15 10:00 UTC", CAL_ENG_ICalendar::getWhenString(ev));
    QString text;
    ASSERT_EQ(0, CAL_ENG_ICalendar::getMeetingRequestString(ev, text, method));
    EXPECT_TRUE(text.contains("Where: Room 1"));

    const QString tentative = sandbox.path("/tmp/reply-t.ics");
    const QString declined = sandbox.path("/tmp/reply-d.ics");
    ASSERT_EQ(0, CAL_ENG_ICalendar::writeMeetingResponse(ev, tentative, 0, "me@example.org"));
    ASSERT_EQ(0, CAL_ENG_ICalendar::writeMeetingResponse(ev, declined, -1, "me@example.org"));
    // An answer outside -1, 0 and 1 is refused, and so is an address with a line break in it. Both
    // calls name the file already written, so Python's reading below also shows that they left it
    // whole.
    EXPECT_EQ(-1, CAL_ENG_ICalendar::writeMeetingResponse(ev, declined, 3, "me@example.org"));
    EXPECT_EQ(-1, CAL_ENG_ICalendar::writeMeetingResponse(ev, declined, 1, "me@example.org\r\nX-EVIL:1"));
    // An independent reader: Python's icalendar (the Debian package, for the system's interpreter).
    QProcess py;
    // Prints one line for each file. A reply may hold only the attendee who answers: with several,
    // icalendar gives a list for ATTENDEE, a.params raises an error and the exit code is no longer
    // 0.
    py.start("/usr/bin/python3", {"-c",
        "import sys, icalendar\n"
        "for p in sys.argv[1:]:\n"
        "    c = icalendar.Calendar.from_ical(open(p, 'rb').read())\n"
        "    e = c.walk('VEVENT')[0]\n"
        "    a = e['ATTENDEE']\n"
        "    print(c['METHOD'], e['UID'], e['SUMMARY'], a.params['PARTSTAT'], a.params['CN'], str(a), e['ORGANIZER'])\n",
        tentative, declined});
    // This is false when the interpreter cannot be started as well as when it takes over 60
    // seconds.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(0, py.exitCode()) << py.readAllStandardError().constData();
    // The lines come in argument order, tentative first. The name "Me, Myself" keeps its comma,
    // which shows that it was quoted again on writing, and the organizer is carried over from the
    // request.
    EXPECT_EQ("REPLY abc-123@example.org Team, weekly meeting TENTATIVE Me, Myself mailto:me@example.org mailto:boss@example.org\n"
              "REPLY abc-123@example.org Team, weekly meeting DECLINED Me, Myself mailto:me@example.org mailto:boss@example.org\n",
              QString::fromUtf8(py.readAllStandardOutput()));
}

TEST_F(PimTest, CalendarStoreKeepsLatestCopyOfMeeting)
{
    ZCalendarEvent ev;
    int method = 0;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/req.ics", kRequest), "me@example.org", ev, method));
    ZCalendarEvent stored;
    // The store answers 1 for a UID it does not hold, and 0 once the event is found.
    EXPECT_EQ(1, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    // With no copy stored there is nothing later, so the request counts as current.
    EXPECT_EQ(0, CAL_ENG_ICalendar::checkMeetingRequestOutdated(ev));
    ASSERT_EQ(0, CAL_ENG_ICalendar::processMeetingRequst(ev, 1));
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    EXPECT_EQ(1, stored.ownStatus());
    EXPECT_EQ("Agenda:\nfirst", stored.description());
    // The file is named by a hash, never by the UID the mail chose.
    const QStringList files = QDir(CAL_ENG_Manager::storeDir()).entryList(QDir::Files);
    // QDir::Files leaves out folders, so the .answers folder beside the meeting is not counted.
    ASSERT_EQ(1, files.size());
    EXPECT_FALSE(files[0].contains("abc"));
    // An older copy (lower sequence) of the same meeting is outdated and changes nothing.
    QByteArray older(kRequest);
    // The stored copy has sequence 1, so 0 makes this one the older. Checking, answering and
    // removing must all refuse it with the same result.
    older.replace("SEQUENCE:1", "SEQUENCE:0");
    ZCalendarEvent old;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/old.ics", older), "me@example.org", old, method));
    EXPECT_EQ(CAL_ENG_ICalendar::RESULT_LATER_EXISTS, CAL_ENG_ICalendar::checkMeetingRequestOutdated(old));
    EXPECT_EQ(CAL_ENG_ICalendar::RESULT_LATER_EXISTS, CAL_ENG_ICalendar::processMeetingRequst(old, -1));
    EXPECT_EQ(CAL_ENG_ICalendar::RESULT_LATER_EXISTS, CAL_ENG_ICalendar::removeMeetingRequest(old));
    // The same copy again may change the answer; removing takes it out.
    ASSERT_EQ(0, CAL_ENG_ICalendar::processMeetingRequst(ev, -1));
    // The second answer replaced the first: 1 has become -1, with the sequence unchanged.
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    EXPECT_EQ(-1, stored.ownStatus());
    EXPECT_EQ(0, CAL_ENG_ICalendar::removeMeetingRequest(ev));
    EXPECT_EQ(1, CAL_ENG_Manager::getEvent(ev.uid(), stored));
}

// A calendar whose answer book cannot be written still keeps the meeting (with the store number
// and answer it had), and says so with 6; a book that works again takes the next answer.
TEST_F(PimTest, MeetingKeptWhenTheAnswerBookIsUnwritable)
{
    ZCalendarEvent ev;
    int method = 0;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/req.ics", kRequest), "me@example.org", ev, method));
    // This first answer creates what the rest depends on: the store number and the answer book
    // that is then taken away.
    ASSERT_EQ(0, CAL_ENG_ICalendar::processMeetingRequst(ev, 1));
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    const int number = stored.getUID();
    EXPECT_GT(number, 0);
    // A file where the book's folder belongs: even root cannot write answers into it.
    const QString book = CAL_ENG_Manager::storeDir() + "/.answers";
    ASSERT_TRUE(QDir(book).removeRecursively());
    QFile blocker(book);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QByteArray changed(kRequest);
    // Sequence 2 is above the stored 1, so the copy is taken as an update and not turned away as
    // outdated.
    changed.replace("SEQUENCE:1", "SEQUENCE:2");
    ZCalendarEvent update;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/req2.ics", changed), "me@example.org", update, method));
    // The partial result covers two outcomes: the meeting itself is updated, as the sequence read
    // back shows, but the answer -1 is not recorded.
    EXPECT_EQ(CAL_ENG_ICalendar::RESULT_PARTIAL, CAL_ENG_ICalendar::processMeetingRequst(update, -1));
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    EXPECT_EQ(2, stored.sequence());
    EXPECT_EQ(number, stored.getUID());
    // Here -2 stands for no recorded answer, which must stay distinct from -1, declined.
    EXPECT_EQ(-2, stored.ownStatus());   // the earlier answer's book entry went with the book
    // With the blocking file gone the book can be made again. The same copy, still at sequence 2,
    // is accepted once more and its answer 0 is kept under the old store number.
    ASSERT_TRUE(QFile::remove(book));
    EXPECT_EQ(0, CAL_ENG_ICalendar::processMeetingRequst(update, 0));
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    EXPECT_EQ(0, stored.ownStatus());
    EXPECT_EQ(number, stored.getUID());
}

// A request written here: organizer, two invitees needing an answer, a reminder whose own lines do
// not leak into the event, read back by Python's icalendar and by our reader; the store numbers a
// new event, keeps the number on update and refuses to update what it does not hold.
TEST_F(PimTest, MeetingRequestWrittenForPythonIcalendarAndStoreUpdates)
{
    ZCalendarEvent ev;
    ev.setUid(CAL_ENG_Util::generateUUID());
    EXPECT_NE(ev.uid(), CAL_ENG_Util::generateUUID());
    ev.setSummary("Budget; part 2");
    ev.setLocation("Room 7");
    ev.setDescription("Bring numbers.\nAnd coffee.");
    ev.setStartTime(1797415200);   // 2026-12-16 10:00 UTC
    // The end is 3600 seconds after the start, so 11:00 UTC.
    ev.setEndTime(1797418800);
    ev.setAlarmMinutes(15);
    ZCalendarAttendee org;
    // A quoted parameter value cannot hold double quotes, so the name is expected back as Me Boss.
    org.name = "Me \"Boss\"";
    org.address = "me@example.org";
    org.role = 2;
    ev.setOrganizer(org);
    ZCalendarAttendee bob, carol;
    bob.address = "bob@example.org";
    bob.name = "Bob";
    carol.address = "carol@example.org\r\nX-EVIL:1";   // a line break never starts a property
    ev.setAttendees({bob, carol});
    const QString path = sandbox.path("/tmp/request.ics");
    // A request file cannot be written with the reply method; the call fails before the real one
    // below.
    EXPECT_EQ(-1, CAL_ENG_ICalendar::writeMeetingRequest(ev, path, CAL_ENG_ICalendar::METHOD_REPLY));
    ASSERT_EQ(0, CAL_ENG_ICalendar::writeMeetingRequest(ev, path, CAL_ENG_ICalendar::METHOD_REQUEST));
    QProcess py;
    // The script prints line breaks in the description as slashes, to keep each output line whole.
    // It walks ATTENDEE as a list, which icalendar gives because there are two invitees, and it
    // looks for the reminder's trigger and a stray X-EVIL property in the event.
    py.start("/usr/bin/python3", {"-c",
        "import sys, icalendar\n"
        "c = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())\n"
        "e = c.walk('VEVENT')[0]\n"
        "print(c['METHOD'], '|', e['SUMMARY'], '|', e['LOCATION'], '|', e['DESCRIPTION'].replace('\\n', '/'))\n"
        "print(e.decoded('DTSTART').isoformat(), e.decoded('DTEND').isoformat())\n"
        "print(str(e['ORGANIZER']), e['ORGANIZER'].params['CN'])\n"
        "for a in e['ATTENDEE']:\n"
        "    print(str(a), a.params['PARTSTAT'], a.params['ROLE'], a.params['RSVP'])\n"
        "print([str(x['TRIGGER'].to_ical(), 'ascii') for x in e.walk('VALARM')], 'X-EVIL' in e)\n",
        path});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(0, py.exitCode()) << py.readAllStandardError().constData();
    // Carol's line has two spaces before X-EVIL because the carriage return and the line feed each
    // became one. The 15 minutes of the reminder come out as -PT15M, the minus meaning before the
    // start.
    EXPECT_EQ("REQUEST | Budget; part 2 | Room 7 | Bring numbers./And coffee.\n"
              "2026-12-16T10:00:00+00:00 2026-12-16T11:00:00+00:00\n"
              "mailto:me@example.org Me Boss\n"
              "mailto:bob@example.org NEEDS-ACTION REQ-PARTICIPANT TRUE\n"
              "mailto:carol@example.org  X-EVIL:1 NEEDS-ACTION REQ-PARTICIPANT TRUE\n"
              "['-PT15M'] False\n",
              QString::fromUtf8(py.readAllStandardOutput()));
    ZCalendarEvent back;
    int method = 0;
    ASSERT_EQ(0, CAL_ENG_ICalendar::readICalendar(path, "bob@example.org", back, method));
    EXPECT_EQ(CAL_ENG_ICalendar::METHOD_REQUEST, method);
    // The event must keep its own description although the reminder nested in it has lines of its
    // own.
    EXPECT_EQ("Bring numbers.\nAnd coffee.", back.description());   // not the reminder's text
    EXPECT_EQ(15, back.alarmMinutes());
    EXPECT_EQ(1797415200, back.startTime());
    EXPECT_EQ("me@example.org", back.organizer());

    // Updating comes before adding on purpose: an event not yet in the store gives 1 and is not
    // added by the attempt.
    EXPECT_EQ(1, CAL_ENG_Manager::updateEvent(ev));
    ASSERT_EQ(0, CAL_ENG_Manager::addEvent(ev, true));
    ZCalendarEvent stored;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), stored));
    EXPECT_GT(stored.getUID(), 0);
    // The same content under a new UID is a second event, and needs a store number of its own.
    ZCalendarEvent other = ev;
    other.setUid(CAL_ENG_Util::generateUUID());
    ASSERT_EQ(0, CAL_ENG_Manager::addEvent(other));
    ZCalendarEvent storedOther;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(other.uid(), storedOther));
    EXPECT_NE(stored.getUID(), storedOther.getUID());
    stored.setSummary("Budget, moved");
    // The update is found again under the same UID, with the new summary and the number it was
    // first given.
    ASSERT_EQ(0, CAL_ENG_Manager::updateEvent(stored, true));
    ZCalendarEvent updated;
    ASSERT_EQ(0, CAL_ENG_Manager::getEvent(ev.uid(), updated));
    EXPECT_EQ("Budget, moved", updated.summary());
    EXPECT_EQ(stored.getUID(), updated.getUID());
}
