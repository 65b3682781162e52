/*
 * Copies a calendar event into editable widgets and writes the edited values back into the form's
 * own copy, so whatever the form does not show, such as the UID, is carried along. The constructor
 * fills the fields and takes a text snapshot of them; buildEvent() takes another, and comparing
 * the two tells whether anything was edited. The baseline moves only through markSaved(), which
 * adopts the snapshot of the last build, so it belongs after a buildEvent(). Until then, repeated
 * builds of an edited form keep reporting a change.
 */
#include "eventform.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace {
// In seconds: an event without a usable end is shown as lasting one hour.
constexpr qint64 kDefaultLength = 3600;

// The field shows local time; buildEvent() turns it back into seconds since 1970.
QDateTimeEdit *timeField(QWidget *parent, const char *name, qint64 seconds)
{
    auto *e = new QDateTimeEdit(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime(), parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    return e;
}

QLineEdit *lineField(QWidget *parent, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
} // namespace

CAL_UI_EventForm::CAL_UI_EventForm(const ZCalendarEvent &event, QWidget *parent, const char *name, int,
                                   CAL_ENG_Manager *)
    : QScrollArea(parent), m_event(event)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    form->setContentsMargins(2, 2, 2, 2);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    QStringList invitees;
    QList<ZCalendarAttendee> list;
    event.getAttendees(list);
    for (const ZCalendarAttendee &a : list)
        invitees << a.address;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A start of 0 means unset and becomes the current time. An end not after the start is
    // replaced too: start 1000 with end 0 gives 4600.
    const qint64 start = event.startTime() ? event.startTime() : now;
    const qint64 end = event.endTime() > start ? event.endTime() : start + kDefaultLength;
    m_title = lineField(page, "title", event.summary());
    m_location = lineField(page, "location", event.location());
    m_start = timeField(page, "start", start);
    m_end = timeField(page, "end", end);
    m_attendees = lineField(page, "attendees", invitees.join(QStringLiteral("; ")));
    m_note = new QPlainTextEdit(event.description(), page);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setMinimumHeight(48);
    form->addRow(tr("Subject:"), m_title);
    form->addRow(tr("Location:"), m_location);
    form->addRow(tr("Start:"), m_start);
    form->addRow(tr("End:"), m_end);
    form->addRow(tr("Attendees:"), m_attendees);
    form->addRow(tr("Note:"), m_note);
    setWidget(page);
    // Connected after the fields are filled, so construction itself emits no signalDisableSend.
    connect(m_attendees, &QLineEdit::textChanged, this, &CAL_UI_EventForm::slotAttendeesChanged);
    m_loaded = snapshot();
}

// Runs of separators count as one and empty parts are dropped: "a@x, ;b@y;" gives two addresses.
QStringList CAL_UI_EventForm::splitAddresses(const QString &text)
{
    static const QRegularExpression sep(QStringLiteral("[\\s,;]+"));
    return text.split(sep, Qt::SkipEmptyParts);
}

// Addresses are split and rejoined so that respacing them is no change; the control character
// keeps text moved between neighbouring fields from comparing equal.
QString CAL_UI_EventForm::snapshot() const
{
    return QStringList{m_title->text(), m_location->text(), m_start->dateTime().toString(Qt::ISODate),
                       m_end->dateTime().toString(Qt::ISODate), splitAddresses(m_attendees->text()).join(QLatin1Char(',')),
                       m_note->toPlainText()}
        .join(QChar(1));
}

bool CAL_UI_EventForm::buildEvent(const QString &ownAddress, const QString &ownName)
{
    m_built = snapshot();
    const bool changed = m_built != m_loaded;
    m_event.setSummary(m_title->text().trimmed());
    m_event.setLocation(m_location->text().trimmed());
    const qint64 start = m_start->dateTime().toSecsSinceEpoch();
    qint64 end = m_end->dateTime().toSecsSinceEpoch();
    if (end < start)
        end = start;   // an end before the start is read as a meeting without length
    m_event.setStartTime(start);
    m_event.setEndTime(end);
    m_event.setDescription(m_note->toPlainText());
    // Invitees keep their names and roles when they stay on the list.
    QList<ZCalendarAttendee> old, now;
    // Read before setAttendees() below replaces the list.
    m_event.getAttendees(old);
    for (const QString &address : splitAddresses(m_attendees->text())) {
        ZCalendarAttendee a;
        a.address = address;
        for (const ZCalendarAttendee &o : old)
            if (o.address.compare(address, Qt::CaseInsensitive) == 0)
                a = o;
        // Must follow the copy above, which brings in the old answer; each build leaves every
        // invitee unanswered.
        a.status = -2;
        now << a;
    }
    m_event.setAttendees(now);
    ZCalendarAttendee organizer;
    organizer.name = ownName;
    organizer.address = ownAddress;
    organizer.role = 2;
    organizer.status = -2;
    m_event.setOrganizer(organizer);
    // An unedited event keeps its stamp, so it does not pass for a later copy.
    if (changed)
        m_event.setStamp(CAL_ENG_Util::nowStamp());
    return changed;
}

void CAL_UI_EventForm::slotAttendeesChanged() { emit signalDisableSend(splitAddresses(m_attendees->text()).isEmpty()); }
