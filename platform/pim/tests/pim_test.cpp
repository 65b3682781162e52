#include "addressbook.h"
#include "asprofile.h"
#include "calendar.h"
#include "sandbox.h"
#include "uns.h"

#include <QFile>

namespace {

class PimTest : public SandboxedTest {};

TEST_F(PimTest, NoticesAreNumberedAndWithdrawn)
{
    int a = 0, b = 0;
    ASSERT_EQ(0, UNS_AddItem({5, "mail-uuid", "1 new email", "CLI_Missed_PushEmail.gif", ""}, &a));
    ASSERT_EQ(0, UNS_AddItem({5, "mail-uuid", "Home receive error", "", ""}, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(0, UNS_RemoveItem(a));
    EXPECT_EQ(-1, UNS_RemoveItem(a));
    QList<UNS_Item> left = UNS_ListItems();
    ASSERT_EQ(1, left.size());
    EXPECT_EQ("Home receive error", left[0].text);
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
        AS_CL_ReportChange::failNextCall();
        EXPECT_EQ(-1, r.reportChange(0, 3, 45, 1));
    }
    AS_CL_ReportChange r;
    EXPECT_EQ(-1, r.reportMoveEmail(1, 2, 3, 1));   // no move table open
    EXPECT_EQ((QStringList{"open-change 0 3", "change 0 3 44 2"}), AS_CL_ReportChange::reportedLines());
}

TEST_F(PimTest, InvitationsAndReplies)
{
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
    EXPECT_EQ(-1, att[0].status);
    EXPECT_EQ(-1, CAL_ENG_ICalendar::readICalendar(sandbox.writeFile("/tmp/empty.ics", ""), "", ev, method));
}

TEST_F(PimTest, AddressBookByEmail)
{
    ASSERT_TRUE(ADDRBK_ENG_Manager::addContact("Bob Smith", "Bob@Example.com"));
    ADDRBK_ENG_Contact c;
    ASSERT_EQ(0, ADDRBK_ENG_Manager::searchByEmail("bob@example.COM", c));
    EXPECT_EQ("Bob Smith", c.name);
    EXPECT_EQ(-1, ADDRBK_ENG_Manager::searchByEmail("nobody@example.com", c));
}

} // namespace
