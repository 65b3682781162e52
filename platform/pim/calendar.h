#pragma once
// The calendar engine's reading of an iCalendar invitation: its method and, for meetings, the
// attendees with their answers.
#include <QList>
#include <QString>

struct ZCalendarAttendee {
    QString address;   // the mailto address, as written
    int status = -2;   // 1 accepted, 0 declined, -1 tentative, -2 no answer
};

class ZCalendarEvent {
public:
    bool isMeetingRequest() const { return m_meeting; }
    int getAttendees(QList<ZCalendarAttendee> &out) const;

private:
    friend class CAL_ENG_ICalendar;
    bool m_meeting = false;
    QList<ZCalendarAttendee> m_attendees;
};

class CAL_ENG_ICalendar {
public:
    enum { METHOD_NONE = 0, METHOD_REQUEST = 1, METHOD_REPLY = 2, METHOD_CANCEL = 3 };
    // 0 when the file holds a calendar with an event; -1 otherwise.
    static int readICalendar(const QString &path, const QString &ownAddress, ZCalendarEvent &event, int &method);
};
