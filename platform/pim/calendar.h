#pragma once
// The phone calendar as the mail client uses it: reading an iCalendar invitation (its method, the
// event and the attendees with their answers), writing the answer to one, and the calendar store
// where accepted meetings are kept (one iCalendar file per event in the calendar folder).
#include <QList>
#include <QString>

struct ZCalendarAttendee {
    QString name;
    QString address;   // the mailto address, as written
    int role = 0;      // 2 the organizer
    int status = -2;   // 1 accepted, 0 tentative, -1 declined, -2 no answer
};

class ZCalendarEvent {
public:
    bool isMeetingRequest() const { return m_meeting; }
    // The invitees (the organizer is kept apart).
    int getAttendees(QList<ZCalendarAttendee> &out) const;
    void setAttendees(const QList<ZCalendarAttendee> &list) { m_attendees = list; }
    QString uid() const { return m_uid; }
    void setUid(const QString &uid) { m_uid = uid; }
    // The number the calendar store gives the event (0 before it is stored).
    int getUID() const { return m_number; }
    void setUID(int number) { m_number = number; }
    QString summary() const { return m_summary; }
    void setSummary(const QString &s) { m_summary = s; }
    QString description() const { return m_description; }
    void setDescription(const QString &s) { m_description = s; }
    // An attendee's words to the organizer that go with an answer.
    QString comment() const { return m_comment; }
    void setComment(const QString &c) { m_comment = c; }
    QString location() const { return m_location; }
    void setLocation(const QString &s) { m_location = s; }
    QString organizer() const { return m_organizer; }
    QString organizerName() const { return m_organizerName; }
    // The organizer of a request written here (role 2); marks the event a meeting.
    void setOrganizer(const ZCalendarAttendee &a);
    // The start and end as written (UTC "YYYYMMDDTHHMMSSZ", local, or a date).
    QString start() const { return m_start; }
    QString end() const { return m_end; }
    void setStart(const QString &v) { m_start = v; }
    void setEnd(const QString &v) { m_end = v; }
    // Seconds since 1970 as UTC times; 0 when unset or unreadable.
    void setStartTime(qint64 seconds);
    void setEndTime(qint64 seconds);
    qint64 startTime() const;
    qint64 endTime() const;
    // The stamp and sequence that order two copies of one event.
    QString stamp() const { return m_stamp; }
    void setStamp(const QString &v) { m_stamp = v; }
    int sequence() const { return m_sequence; }
    // The answer the calendar keeps for the phone's owner (as ZCalendarAttendee::status).
    int ownStatus() const { return m_ownStatus; }
    // Minutes before the start the calendar reminds of the event (0 none).
    int alarmMinutes() const { return m_alarm; }
    void setAlarmMinutes(int m) { m_alarm = m; }
    // 1 for an event that is a meeting request the owner organizes or answers.
    int meetingType() const { return m_meetingType; }
    void setMeetingType(int t) { m_meetingType = t; }
    // Set before the event goes into the calendar as a sent invitation.
    bool invitationSent() const { return m_sent; }
    void setInvitationSent(bool on) { m_sent = on; }

private:
    friend class CAL_ENG_ICalendar;
    friend class CAL_ENG_Manager;
    bool m_meeting = false;
    QString m_uid, m_summary, m_description, m_location, m_organizer, m_organizerName, m_start, m_end, m_stamp;
    QString m_comment;
    int m_sequence = 0;
    int m_ownStatus = -2;
    int m_number = 0, m_alarm = 0, m_meetingType = 0;
    bool m_sent = false;
    QList<ZCalendarAttendee> m_attendees;
};

class CAL_ENG_ICalendar {
public:
    enum { METHOD_NONE = 0, METHOD_REQUEST = 1, METHOD_REPLY = 2, METHOD_CANCEL = 3 };
    // Results of the meeting calls: 0 done; 2 the store is full; 5 the calendar holds a later copy
    // of the meeting; 6 the meeting was stored but its answer could not be kept; -1 bad input.
    enum { RESULT_OK = 0, RESULT_FULL = 2, RESULT_LATER_EXISTS = 5, RESULT_PARTIAL = 6 };
    // 0 when the file holds a calendar with an event; -1 otherwise.
    static int readICalendar(const QString &path, const QString &ownAddress, ZCalendarEvent &event, int &method);
    // Writes the owner's answer (response 1 accepted, 0 tentative, -1 declined) to event as a
    // METHOD:REPLY calendar into path; 0 or -1.
    static int writeMeetingResponse(const ZCalendarEvent &event, const QString &path, int response,
                                    const QString &ownAddress);
    // Writes a request (method 1) for event into path: the organizer, the invitees needing an
    // answer, and a reminder when the event has one; 0, or -1 without a UID or organizer.
    static int writeMeetingRequest(const ZCalendarEvent &event, const QString &path, int method);
    // The readable text of a meeting for the text part of a mail: title, time, place, organizer.
    static int getMeetingRequestString(const ZCalendarEvent &event, QString &text, int method);
    // The when-text shown by the reader ("2026-12-15 09:00 - 10:00 UTC").
    static QString getWhenString(const ZCalendarEvent &event);
    // 5 when the calendar already holds a later copy of the meeting, else 0.
    static int checkMeetingRequestOutdated(const ZCalendarEvent &event);
    // Keeps the meeting in the calendar with the owner's answer; 0, 2, 5, 6 (the meeting is kept but
    // the calendar's answer book could not take the answer) or -1.
    static int processMeetingRequst(const ZCalendarEvent &event, int response);
    // Takes a cancelled meeting out of the calendar (0 also when it was not there); 5 when the
    // calendar holds a later copy.
    static int removeMeetingRequest(const ZCalendarEvent &event);
};

// The calendar store: one file per event UID in the calendar folder.
class CAL_ENG_Manager {
public:
    // The folder ("/ezxlocal/calendar" on the phone).
    static QString storeDir();
    // 0 found, 1 not found, -1 unreadable.
    static int getEvent(const QString &uid, ZCalendarEvent &out);
    // 0, or 2 when the event cannot be written. A new event gets its store number; alarms are
    // the alarm server's business (the flag says whether the caller tells it).
    static int addEvent(const ZCalendarEvent &event, bool alarm = false);
    // Replaces the stored copy of the event (same UID); 0, 1 when there is none, or 2.
    static int updateEvent(const ZCalendarEvent &event, bool alarm = false);
    // Takes the event and the owner's answer to it out of the calendar.
    static int removeEvent(const QString &uid);
    // Keeps the owner's answer (as ZCalendarAttendee::status) to the event with this UID in the
    // answer book; false when the book cannot take it.
    static bool keepAnswer(const QString &uid, int status);
};

class CAL_ENG_Util {
public:
    // A new, unique event UID.
    static QString generateUUID();
    // A UTC time as iCalendar writes it ("YYYYMMDDTHHMMSSZ"); nowStamp is the current time.
    static QString utcText(qint64 seconds);
    static QString nowStamp();
};
