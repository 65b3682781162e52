#include "calendar.h"

#include <QFile>
#include <QStringList>

int ZCalendarEvent::getAttendees(QList<ZCalendarAttendee> &out) const
{
    out = m_attendees;
    return 0;
}

int CAL_ENG_ICalendar::readICalendar(const QString &path, const QString &, ZCalendarEvent &event, int &method)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Unfold continuation lines first (RFC 5545: a line break followed by a blank).
    QString text = QString::fromUtf8(f.read(1 << 20));
    text.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    bool calendar = false, vevent = false, organizer = false;
    method = METHOD_NONE;
    event.m_attendees.clear();
    for (const QString &raw : text.split('\n')) {
        QString line = raw.trimmed();
        QString upper = line.toUpper();
        if (upper == "BEGIN:VCALENDAR")
            calendar = true;
        else if (upper == "BEGIN:VEVENT")
            vevent = true;
        else if (upper.startsWith("METHOD:")) {
            QString m = upper.mid(7);
            method = m == "REQUEST" ? METHOD_REQUEST : m == "REPLY" ? METHOD_REPLY : m == "CANCEL" ? METHOD_CANCEL : METHOD_NONE;
        } else if (upper.startsWith("ORGANIZER")) {
            organizer = true;
        } else if (upper.startsWith("ATTENDEE")) {
            ZCalendarAttendee a;
            int mailto = upper.indexOf("MAILTO:");
            if (mailto >= 0)
                a.address = line.mid(mailto + 7);
            if (upper.contains("PARTSTAT=ACCEPTED"))
                a.status = 1;
            else if (upper.contains("PARTSTAT=DECLINED"))
                a.status = 0;
            else if (upper.contains("PARTSTAT=TENTATIVE"))
                a.status = -1;
            event.m_attendees << a;
        }
    }
    if (!calendar || !vevent)
        return -1;
    event.m_meeting = organizer || !event.m_attendees.isEmpty();
    return 0;
}
