/*
 * Reads and writes iCalendar files for meetings and keeps the phone's own events, one file per
 * UID. readICalendar turns a file into a ZCalendarEvent; the request, response and store writers
 * share writeEventBody, fold their lines with foldLine and save through writeFile. Answering a
 * meeting checks for a later stored copy, stores the event, then keeps the answer in a file of its
 * own. getEvent reads stored events with the same parser as mailed ones, so whatever addEvent
 * writes must stay readable by readICalendar.
 */
#include "calendar.h"

#include "phonepath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QSaveFile>
#include <QStringList>

namespace {

// What one calendar file may hold at most; anything longer is not a calendar we read.
constexpr qint64 kMaxCalendarBytes = 1 << 20;

struct Property {
    QString name;      // upper case
    QString params;    // upper case, ";"-separated, as written
    QString rawParams; // as written (a CN keeps its case)
    QString value;
};

Property splitProperty(const QString &line)
{
    Property p;
    // The value starts after the first colon outside a quoted parameter.
    bool quoted = false;
    int colon = -1;
    // The quote flag flips at each quotation mark, so the colon in CN="Room: A" is passed over and
    // the one before mailto ends the search.
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (line[i] == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    // Without a colon the whole line counts as the head and the value stays empty; the parser then
    // finds no name it knows, or an empty value.
    const QString head = colon < 0 ? line : line.left(colon);
    p.value = colon < 0 ? QString() : line.mid(colon + 1);
    const int semi = head.indexOf(QLatin1Char(';'));
    p.name = (semi < 0 ? head : head.left(semi)).trimmed().toUpper();
    p.rawParams = semi < 0 ? QString() : head.mid(semi + 1);
    p.params = p.rawParams.toUpper();
    return p;
}

// Returns the first parameter with this name, without its surrounding quotes. A missing parameter
// and an empty one both give an empty string.
QString param(const Property &p, const char *name)
{
    for (const QString &part : p.rawParams.split(QLatin1Char(';'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            QString v = part.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return QString();
}

QString unescapeText(const QString &v)
{
    QString out;
    out.reserve(v.size());
    // One pass from left to right, since separate replacements would misread an escaped backslash
    // followed by n: that pair has to give a backslash and an n, not a line break. A single
    // backslash at the end is kept.
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The counterpart of unescapeText. Carriage returns are dropped, so a CRLF becomes one \n escape
// and no raw break reaches the content line.
QString escapeText(const QString &v)
{
    QString out;
    for (QChar c : v) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(';') || c == QLatin1Char(','))
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c != QLatin1Char('\r'))
            out += c;
    }
    return out;
}

QString mailtoAddress(const QString &value)
{
    QString v = value.trimmed();
    // Seven is the length of "mailto:". A value without that prefix is taken as the bare address.
    if (v.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        v = v.mid(7);
    return v;
}

// The status numbers used throughout: 1 accepted, 0 tentative, -1 declined, -2 no answer yet. An
// empty or unknown word also gives -2, so 0 must not be read as "nothing known".
int statusOf(const QString &partstat)
{
    const QString s = partstat.toUpper();
    if (s == QLatin1String("ACCEPTED"))
        return 1;
    if (s == QLatin1String("TENTATIVE"))
        return 0;
    if (s == QLatin1String("DECLINED"))
        return -1;
    return -2;
}

// The reverse of statusOf. NEEDS-ACTION is not among the words statusOf tests for, but falls to -2
// there, so every status survives writing and reading.
const char *partstatOf(int status)
{
    switch (status) {
    case 1: return "ACCEPTED";
    case 0: return "TENTATIVE";
    case -1: return "DECLINED";
    default: return "NEEDS-ACTION";
    }
}

// Content lines longer than 75 octets are folded (RFC 5545 3.1), never inside a UTF-8 sequence.
QByteArray foldLine(const QString &line)
{
    const QByteArray u = line.toUtf8();
    QByteArray out;
    int start = 0, limit = 75;
    // 200 ASCII bytes become pieces of 75, 74 and 51 bytes; with its leading blank, the second
    // line is again 75 long.
    while (u.size() - start > limit) {
        int cut = start + limit;
        // Bytes of the form 10xxxxxx continue a character. If a two-byte character takes bytes 74
        // and 75, the cut moves from 75 back to 74 and the whole character starts the next line.
        while (cut > start && (uchar(u[cut]) & 0xC0) == 0x80)
            --cut;
        out += u.mid(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74;   // the blank that starts a continuation counts
    }
    out += u.mid(start) + "\r\n";
    return out;
}

QString quoteParam(const QString &v)
{
    QString s = v;
    // A quoted parameter has no escape for a quotation mark, so the marks are removed: Room "A" is
    // written as "Room A". Line breaks would end the property and go too.
    s.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// An address or name goes into a content line as it is only without control characters (a line
// break would start a property of its own).
QString lineSafe(const QString &v)
{
    QString s = v;
    // Control characters become blanks instead of vanishing, so two words parted by a line break
    // stay two words.
    for (QChar &c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return s.trimmed();
}

qint64 secondsOf(const QString &v)
{
    // Only UTC times, which end in Z, can be converted. A local time, a plain date or a malformed
    // text gives 0, so callers have to take 0 as "not known".
    if (!v.endsWith(QLatin1Char('Z')))
        return 0;
    QDateTime t = QDateTime::fromString(v.left(v.size() - 1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (!t.isValid())
        return 0;
    // The parsed time counts as local until here. This relabels the same clock reading as UTC
    // without shifting it.
    t.setTimeSpec(Qt::UTC);
    return t.toSecsSinceEpoch();
}

// Writes the event's own lines (without BEGIN/END:VEVENT).
void writeEventBody(QByteArray &out, const ZCalendarEvent &e)
{
    out += foldLine(QStringLiteral("UID:") + e.uid());
    // An event without a stamp gets the present time. The stamp is what isLater compares when two
    // copies have the same sequence.
    out += foldLine(QStringLiteral("DTSTAMP:") + (e.stamp().isEmpty() ? CAL_ENG_Util::nowStamp() : e.stamp()));
    // Sequence 0 is left out; the standard takes a missing SEQUENCE as 0.
    if (e.sequence())
        out += foldLine(QStringLiteral("SEQUENCE:") + QString::number(e.sequence()));
    if (!e.start().isEmpty())
        out += foldLine(QStringLiteral("DTSTART:") + e.start());
    if (!e.end().isEmpty())
        out += foldLine(QStringLiteral("DTEND:") + e.end());
    out += foldLine(QStringLiteral("SUMMARY:") + escapeText(e.summary()));
    if (!e.location().isEmpty())
        out += foldLine(QStringLiteral("LOCATION:") + escapeText(e.location()));
    if (!e.organizer().isEmpty()) {
        QString org = QStringLiteral("ORGANIZER");
        // The name is optional, but the address is not: without an organizer address the whole
        // line is omitted.
        if (!e.organizerName().isEmpty())
            org += QStringLiteral(";CN=") + quoteParam(lineSafe(e.organizerName()));
        out += foldLine(org + QStringLiteral(":mailto:") + lineSafe(e.organizer()));
    }
}

// The alarm is a block inside the event, so callers add it before END:VEVENT. 30 minutes give
// TRIGGER:-PT30M, which triggerMinutes reads back as 30; zero or less writes no alarm.
void writeAlarm(QByteArray &out, const ZCalendarEvent &e)
{
    if (e.alarmMinutes() <= 0)
        return;
    out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\n";
    out += foldLine(QStringLiteral("TRIGGER:-PT") + QString::number(e.alarmMinutes()) + QStringLiteral("M"));
    out += foldLine(QStringLiteral("DESCRIPTION:") + escapeText(e.summary()));
    out += "END:VALARM\r\n";
}

// With rsvp the line is an invitation that states the role and asks for an answer; without it the
// line just records who attends and with what status, as the store needs.
void writeAttendee(QByteArray &out, const ZCalendarAttendee &a, bool rsvp)
{
    QString att = QStringLiteral("ATTENDEE");
    if (rsvp)
        att += a.role == 1 ? QStringLiteral(";ROLE=OPT-PARTICIPANT") : QStringLiteral(";ROLE=REQ-PARTICIPANT");
    att += QStringLiteral(";PARTSTAT=") + QLatin1String(partstatOf(a.status));
    if (rsvp)
        att += QStringLiteral(";RSVP=TRUE");
    if (!a.name.isEmpty())
        att += QStringLiteral(";CN=") + quoteParam(lineSafe(a.name));
    out += foldLine(att + QStringLiteral(":mailto:") + lineSafe(a.address));
}

// Minutes of a "-PT15M" / "-PT1H" / "-P1D" trigger; 0 for anything else.
int triggerMinutes(const QString &v)
{
    // Each part is optional, but the minus sign is required, so a reminder after the start gives
    // 0, as does one with seconds. "-P1DT2H" gives 1440 + 120 = 1560.
    static const QRegularExpression re(QStringLiteral("^-P(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?)?$"));
    const QRegularExpressionMatch m = re.match(v.trimmed().toUpper());
    if (!m.hasMatch())
        return 0;
    // A part that is absent from the trigger is captured as an empty text and converts to 0.
    const qint64 minutes = m.captured(1).toLongLong() * 1440 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
    return minutes > 0 && minutes < 1000000 ? int(minutes) : 0;
}

// QSaveFile writes to a temporary file and puts it in place at commit, so after a failed write an
// earlier file at path is still whole.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

// The later of two copies of one meeting: the higher sequence, then the later stamp.
bool isLater(const ZCalendarEvent &a, const ZCalendarEvent &b)
{
    // Sequence 3 beats sequence 2 whatever the stamps say. With equal sequences the stamps are
    // compared as text, which follows time because UTC stamps have a fixed width with the year
    // first. Equal copies are not later, so the same mail can be processed twice.
    if (a.sequence() != b.sequence())
        return a.sequence() > b.sequence();
    return a.stamp() > b.stamp();
}

QString formatTime(const QString &v)
{
    QString s = v;
    const bool utc = s.endsWith(QLatin1Char('Z'));
    if (utc)
        s.chop(1);
    // Tries a time first, then a plain date. Text that is neither is returned as it came,
    // including its Z, so the user still sees something.
    QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyyMMdd'T'HHmmss"));
    if (t.isValid())
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + (utc ? QStringLiteral(" UTC") : QString());
    QDate d = QDate::fromString(s, QStringLiteral("yyyyMMdd"));
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : v;
}

} // namespace

void ZCalendarEvent::setOrganizer(const ZCalendarAttendee &a)
{
    m_organizer = a.address;
    m_organizerName = a.name;
    // Having an organizer is what makes an event a meeting; readICalendar applies the same rule.
    m_meeting = true;
}

// Times are kept as iCalendar text, so startTime gives back the same seconds here, but 0 for a
// start read from a file in local time.
void ZCalendarEvent::setStartTime(qint64 seconds) { m_start = CAL_ENG_Util::utcText(seconds); }
void ZCalendarEvent::setEndTime(qint64 seconds) { m_end = CAL_ENG_Util::utcText(seconds); }
qint64 ZCalendarEvent::startTime() const { return secondsOf(m_start); }
qint64 ZCalendarEvent::endTime() const { return secondsOf(m_end); }

QString CAL_ENG_Util::generateUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The fixed-width form that secondsOf parses: 90 seconds gives a text ending in T000130Z.
QString CAL_ENG_Util::utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString CAL_ENG_Util::nowStamp() { return utcText(QDateTime::currentSecsSinceEpoch()); }

int ZCalendarEvent::getAttendees(QList<ZCalendarAttendee> &out) const
{
    // Hands out a copy, so changes the caller makes to the list do not reach the event.
    out = m_attendees;
    return 0;
}

// Goes through the unfolded lines once, with flags for the block it is in. Lines of the calendar
// itself are tested before those that count only inside the first event. On -1 the event may be
// partly filled and should not be used.
int CAL_ENG_ICalendar::readICalendar(const QString &path, const QString &ownAddress, ZCalendarEvent &event, int &method)
{
    // Reset first, so a reused event keeps nothing from an earlier file, attendees included.
    event = ZCalendarEvent();
    method = METHOD_NONE;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxCalendarBytes)
        return -1;
    // Unfold continuation lines first (RFC 5545: a line break followed by a blank).
    QString text = QString::fromUtf8(f.read(kMaxCalendarBytes));
    // The CRLF forms are removed before the bare LF forms; the other way round, a carriage return
    // would stay in the middle of a joined line.
    text.replace(QLatin1String("\r\n "), QString()).replace(QLatin1String("\r\n\t"), QString());
    text.replace(QLatin1String("\n "), QString()).replace(QLatin1String("\n\t"), QString());
    bool calendar = false, vevent = false, inEvent = false, inAlarm = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that splitting at the line feed leaves behind.
        const QString line = raw.trimmed();
        const Property p = splitProperty(line);
        const QString upperValue = p.value.trimmed().toUpper();
        if (p.name == QLatin1String("BEGIN") && upperValue == QLatin1String("VCALENDAR")) {
            calendar = true;
        } else if (p.name == QLatin1String("BEGIN") && upperValue == QLatin1String("VEVENT")) {
            // Only the first event of a calendar is the meeting.
            inEvent = !vevent;
            // Stays true to the end of the file, so a second BEGIN:VEVENT leaves inEvent false and
            // its ordinary lines are skipped. It has to be set after inEvent is derived from it.
            vevent = true;
        } else if (p.name == QLatin1String("END") && upperValue == QLatin1String("VEVENT")) {
            inEvent = false;
        } else if (p.name == QLatin1String("BEGIN") && upperValue == QLatin1String("VALARM")) {
            // While this is set, a DESCRIPTION belongs to the alarm and does not overwrite the
            // event's. Of several alarms the first with a usable trigger counts, since a trigger
            // that gives 0 lets the next one be tried.
            inAlarm = true;
        } else if (p.name == QLatin1String("END") && upperValue == QLatin1String("VALARM")) {
            inAlarm = false;
        } else if (inAlarm) {
            // A reminder's own lines are not the event's.
            if (inEvent && p.name == QLatin1String("TRIGGER") && !event.m_alarm)
                event.m_alarm = triggerMinutes(p.value);
        } else if (p.name == QLatin1String("X-PHONE-ID")) {
            // addEvent writes this line ahead of BEGIN:VEVENT, so it has to be tested before the
            // branch that skips lines outside the event.
            event.m_number = p.value.trimmed().toInt();
        } else if (p.name == QLatin1String("METHOD")) {
            // Any other method, such as PUBLISH, counts as none.
            method = upperValue == QLatin1String("REQUEST") ? METHOD_REQUEST
                     : upperValue == QLatin1String("REPLY") ? METHOD_REPLY
                     : upperValue == QLatin1String("CANCEL") ? METHOD_CANCEL : METHOD_NONE;
        } else if (p.name == QLatin1String("X-PHONE-ANSWER")) {
            // The answer as it stood when the event was stored. getEvent replaces it if the answer
            // book has a newer one.
            event.m_ownStatus = statusOf(upperValue);
        } else if (!inEvent) {
            continue;
        } else if (p.name == QLatin1String("UID")) {
            event.m_uid = p.value.trimmed();
        } else if (p.name == QLatin1String("SUMMARY")) {
            event.m_summary = unescapeText(p.value);
        } else if (p.name == QLatin1String("DESCRIPTION")) {
            event.m_description = unescapeText(p.value);
        } else if (p.name == QLatin1String("LOCATION")) {
            event.m_location = unescapeText(p.value);
        } else if (p.name == QLatin1String("COMMENT")) {
            event.m_comment = unescapeText(p.value);
        } else if (p.name == QLatin1String("DTSTART")) {
            event.m_start = p.value.trimmed();
        } else if (p.name == QLatin1String("DTEND")) {
            event.m_end = p.value.trimmed();
        } else if (p.name == QLatin1String("DTSTAMP")) {
            event.m_stamp = p.value.trimmed();
        } else if (p.name == QLatin1String("SEQUENCE")) {
            // A malformed number becomes 0, the lowest sequence normally in use.
            event.m_sequence = p.value.trimmed().toInt();
        } else if (p.name == QLatin1String("ORGANIZER")) {
            event.m_organizer = mailtoAddress(p.value);
            event.m_organizerName = param(p, "CN");
            event.m_meeting = true;
        } else if (p.name == QLatin1String("ATTENDEE")) {
            ZCalendarAttendee a;
            a.address = mailtoAddress(p.value);
            a.name = param(p, "CN");
            // A missing PARTSTAT gives -2, the same as an invitee who has not answered.
            a.status = statusOf(param(p, "PARTSTAT"));
            const QString role = param(p, "ROLE").toUpper();
            // 0 required, 1 optional, 2 chair; a missing or unknown role counts as required.
            a.role = role == QLatin1String("OPT-PARTICIPANT") ? 1 : role == QLatin1String("CHAIR") ? 2 : 0;
            // The owner's own line sets the answer only if it states one, so NEEDS-ACTION does not
            // wipe out an answer read earlier. An empty ownAddress, as getEvent passes, turns this
            // off.
            if (!ownAddress.isEmpty() && a.address.compare(ownAddress, Qt::CaseInsensitive) == 0 && a.status != -2)
                event.m_ownStatus = a.status;
            event.m_attendees << a;
        }
    }
    // A file counts as a calendar event only with both blocks begun; a calendar holding just tasks
    // gives -1.
    if (!calendar || !vevent)
        return -1;
    // Attendees alone make a meeting too, even if no organizer is named.
    event.m_meeting = event.m_meeting || !event.m_attendees.isEmpty();
    return 0;
}

int CAL_ENG_ICalendar::writeMeetingResponse(const ZCalendarEvent &event, const QString &path, int response,
                                            const QString &ownAddress)
{
    // The address goes into the ATTENDEE line below unchanged, so one with a line break is refused
    // here. Responses run from -1 declined to 1 accepted; -2 would be no answer at all.
    if (event.uid().isEmpty() || ownAddress.isEmpty() || ownAddress.contains(QLatin1Char('\n')) ||
        ownAddress.contains(QLatin1Char('\r')) || response < -1 || response > 1)
        return -1;
    QByteArray out = "BEGIN:VCALENDAR\r\nPRODID:-//Phone//Calendar//EN\r\nVERSION:2.0\r\nMETHOD:REPLY\r\n"
                     "BEGIN:VEVENT\r\n";
    // The new stamp goes into a copy, so the caller's event keeps the one isLater compares by.
    ZCalendarEvent copy = event;
    copy.m_stamp = CAL_ENG_Util::nowStamp();   // the answer's own time
    writeEventBody(out, copy);
    QString name;
    // Takes the owner's name as the invitation spelled it. If the address is not among the
    // attendees, the answer goes out without a name.
    for (const ZCalendarAttendee &a : event.m_attendees)
        if (a.address.compare(ownAddress, Qt::CaseInsensitive) == 0)
            name = a.name;
    QString att = QStringLiteral("ATTENDEE;PARTSTAT=") + QLatin1String(partstatOf(response));
    if (!name.isEmpty())
        att += QStringLiteral(";CN=") + quoteParam(name);
    // A reply names just the attendee who answers, not the others invited.
    out += foldLine(att + QStringLiteral(":mailto:") + ownAddress);
    if (!event.comment().isEmpty())
        out += foldLine(QStringLiteral("COMMENT:") + escapeText(event.comment()));
    out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return writeFile(path, out) ? 0 : -1;
}

int CAL_ENG_ICalendar::writeMeetingRequest(const ZCalendarEvent &event, const QString &path, int method)
{
    // Writes invitations only; a meeting cannot be sent out without a UID to match replies by or
    // an organizer to receive them.
    if (method != METHOD_REQUEST || event.uid().isEmpty() || event.organizer().isEmpty())
        return -1;
    QByteArray out = "BEGIN:VCALENDAR\r\nPRODID:-//Phone//Calendar//EN\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\n"
                     "BEGIN:VEVENT\r\n";
    writeEventBody(out, event);
    if (!event.description().isEmpty())
        out += foldLine(QStringLiteral("DESCRIPTION:") + escapeText(event.description()));
    // The loop variable is a copy, so resetting the status does not touch the answers held in the
    // event.
    for (ZCalendarAttendee a : event.m_attendees) {
        a.status = -2;   // every invitee still has to answer
        writeAttendee(out, a, true);
    }
    writeAlarm(out, event);
    out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return writeFile(path, out) ? 0 : -1;
}

int CAL_ENG_ICalendar::getMeetingRequestString(const ZCalendarEvent &event, QString &text, int method)
{
    text.clear();
    text += event.summary() + QLatin1Char('\n');
    // Empty for an event without a start, and then the "When:" line is left out, as the other
    // lines are when their value is missing.
    const QString when = getWhenString(event);
    if (!when.isEmpty())
        text += QStringLiteral("When: ") + when + QLatin1Char('\n');
    if (!event.location().isEmpty())
        text += QStringLiteral("Where: ") + event.location() + QLatin1Char('\n');
    if (!event.organizer().isEmpty())
        text += QStringLiteral("Organizer: ") + event.organizer() + QLatin1Char('\n');
    if (!event.description().isEmpty())
        text += QLatin1Char('\n') + event.description() + QLatin1Char('\n');
    // The comment is the attendee's remark, so it is shown for a reply and not for a request.
    if (method == METHOD_REPLY && !event.comment().isEmpty())
        text += QLatin1Char('\n') + event.comment() + QLatin1Char('\n');
    return 0;
}

QString CAL_ENG_ICalendar::getWhenString(const ZCalendarEvent &event)
{
    // An end without a start gives no text at all; a start without an end is shown alone.
    if (event.start().isEmpty())
        return QString();
    QString s = formatTime(event.start());
    if (!event.end().isEmpty())
        s += QStringLiteral(" - ") + formatTime(event.end());
    return s;
}

int CAL_ENG_ICalendar::checkMeetingRequestOutdated(const ZCalendarEvent &event)
{
    ZCalendarEvent stored;
    // No UID, no stored copy and a stored file that cannot be read all count as not outdated, so
    // the event at hand may go ahead.
    if (event.uid().isEmpty() || CAL_ENG_Manager::getEvent(event.uid(), stored) != 0)
        return 0;
    return isLater(stored, event) ? int(RESULT_LATER_EXISTS) : 0;
}

int CAL_ENG_ICalendar::processMeetingRequst(const ZCalendarEvent &event, int response)
{
    if (event.uid().isEmpty() || response < -1 || response > 1)
        return -1;
    // An old mail must not overwrite a newer meeting: with sequence 3 stored, an answer to
    // sequence 2 stops here and changes nothing.
    if (checkMeetingRequestOutdated(event) == RESULT_LATER_EXISTS)
        return RESULT_LATER_EXISTS;
    // The meeting goes in first, keeping the store number and the answer the calendar had for it;
    // the new answer then goes into the answer book.
    ZCalendarEvent kept = event;
    ZCalendarEvent stored;
    if (CAL_ENG_Manager::getEvent(event.uid(), stored) == 0) {
        // addEvent draws a fresh number for an event that has none, so without this line an
        // updated meeting would change its number.
        kept.m_number = stored.getUID();
        kept.m_ownStatus = stored.ownStatus();
    }
    // A failure to store ends here, before the answer book is touched, so no answer is kept for a
    // meeting that did not go in.
    if (int rc = CAL_ENG_Manager::addEvent(kept))
        return rc;
    // RESULT_PARTIAL tells the caller that the meeting is in the calendar but the answer could not
    // be kept.
    return CAL_ENG_Manager::keepAnswer(event.uid(), response) ? int(RESULT_OK) : int(RESULT_PARTIAL);
}

int CAL_ENG_ICalendar::removeMeetingRequest(const ZCalendarEvent &event)
{
    if (event.uid().isEmpty())
        return -1;
    // A cancellation older than the stored copy must not remove it: the meeting was updated after
    // that mail was made.
    if (checkMeetingRequestOutdated(event) == RESULT_LATER_EXISTS)
        return RESULT_LATER_EXISTS;
    return CAL_ENG_Manager::removeEvent(event.uid());
}

QString CAL_ENG_Manager::storeDir() { return Plat_fixedPath("/ezxlocal/calendar"); }

namespace {
// The UID comes from a mail: it names the files only through its hash.
QString uidHash(const QString &uid)
{
    // SHA-1 gives 40 hex digits whatever the UID holds, so a slash or a great length does no harm,
    // and the same UID leads to the same file each time.
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
}
QString eventFile(const QString &uid) { return CAL_ENG_Manager::storeDir() + QLatin1Char('/') + uidHash(uid) + QStringLiteral(".ics"); }
// The answer book: the owner's answers to meetings, one file per event.
QString answerDir() { return CAL_ENG_Manager::storeDir() + QStringLiteral("/.answers"); }
// Uses the same hash as the event file, so an event and its answer are matched by UID alone.
QString answerFile(const QString &uid) { return answerDir() + QLatin1Char('/') + uidHash(uid); }
} // namespace

bool CAL_ENG_Manager::keepAnswer(const QString &uid, int status)
{
    // Keeps the PARTSTAT word, such as ACCEPTED, which getEvent turns back into a number with
    // statusOf. The folder is made on first use.
    return QDir().mkpath(answerDir()) && writeFile(answerFile(uid), partstatOf(status));
}

// Returns 0 with the event, 1 when there is none with this UID, and -1 when its file is there but
// cannot be used.
int CAL_ENG_Manager::getEvent(const QString &uid, ZCalendarEvent &out)
{
    const QString path = eventFile(uid);
    if (!QFile::exists(path))
        return 1;
    int method = 0;
    // The file name holds only a hash, so the UID inside is compared as well before the event is
    // accepted.
    if (CAL_ENG_ICalendar::readICalendar(path, QString(), out, method) != 0 || out.uid() != uid)
        return -1;
    QFile answer(answerFile(uid));
    // The answer book outranks the status in the event file; without an answer file that status
    // stands.
    if (answer.open(QIODevice::ReadOnly))
        out.m_ownStatus = statusOf(QString::fromLatin1(answer.read(64)).trimmed().toUpper());
    return 0;
}

int CAL_ENG_Manager::addEvent(const ZCalendarEvent &event, bool)
{
    // Every failure in this method is reported as RESULT_FULL, an empty UID included. An event
    // with the same UID is replaced.
    if (event.uid().isEmpty() || !QDir().mkpath(storeDir()))
        return CAL_ENG_ICalendar::RESULT_FULL;
    int number = event.getUID();
    if (!number) {
        // A fresh store number: one more than the last handed out.
        QFile counter(storeDir() + QStringLiteral("/.last-number"));
        // No counter file yet leaves number at 0, which makes the first number 1.
        if (counter.open(QIODevice::ReadOnly))
            number = counter.readAll().trimmed().toInt();
        counter.close();
        // After 41 comes 42. At the largest int the count starts again at 1 instead of
        // overflowing, and an unreadable or negative count does the same.
        number = number > 0 && number < 0x7fffffff ? number + 1 : 1;
        // The counter is saved before the event. If storing the event then fails, a number is
        // skipped, which is better than handing out the same one twice.
        if (!writeFile(counter.fileName(), QByteArray::number(number)))
            return CAL_ENG_ICalendar::RESULT_FULL;
    }
    QByteArray out = "BEGIN:VCALENDAR\r\nPRODID:-//Phone//Calendar//EN\r\nVERSION:2.0\r\n";
    // These two lines are the phone's own and stand before the event block, where readICalendar
    // accepts them.
    out += foldLine(QStringLiteral("X-PHONE-ANSWER:") + QLatin1String(partstatOf(event.ownStatus())));
    out += foldLine(QStringLiteral("X-PHONE-ID:") + QString::number(number));
    out += "BEGIN:VEVENT\r\n";
    writeEventBody(out, event);
    if (!event.description().isEmpty())
        out += foldLine(QStringLiteral("DESCRIPTION:") + escapeText(event.description()));
    // The attendees' statuses are stored as they are, without asking for an answer.
    for (const ZCalendarAttendee &a : event.m_attendees)
        writeAttendee(out, a, false);
    writeAlarm(out, event);
    out += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return writeFile(eventFile(event.uid()), out) ? 0 : int(CAL_ENG_ICalendar::RESULT_FULL);
}

int CAL_ENG_Manager::updateEvent(const ZCalendarEvent &event, bool alarm)
{
    // The result 1 means there is nothing to update, so this method never creates an event;
    // otherwise addEvent writes the file anew.
    if (event.uid().isEmpty() || !QFile::exists(eventFile(event.uid())))
        return 1;
    return addEvent(event, alarm);
}

int CAL_ENG_Manager::removeEvent(const QString &uid)
{
    // The result is not checked, since many events have no answer file. Removing it keeps an old
    // answer from showing up if the same meeting is added again.
    QFile::remove(answerFile(uid));
    const QString path = eventFile(uid);
    // An event that is already gone counts as removed, so a repeated cancellation still returns 0.
    return !QFile::exists(path) || QFile::remove(path) ? 0 : -1;
}
