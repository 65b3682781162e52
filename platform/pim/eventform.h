#pragma once
// The calendar's event form as the mail client embeds it for a meeting request: title, place,
// start and end, the invitees' addresses and a note, scrolling inside the space it is given.
#include "calendar.h"

#include <QScrollArea>

class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;

class CAL_ENG_Manager;

class CAL_UI_EventForm : public QScrollArea {
    Q_OBJECT
public:
    CAL_UI_EventForm(const ZCalendarEvent &event, QWidget *parent = nullptr, const char *name = nullptr,
                     int flags = 0, CAL_ENG_Manager *manager = nullptr);
    // Makes the form's event from its fields, the owner (address and name) as organizer; true when
    // the fields differ from those the form was opened with.
    bool buildEvent(const QString &ownAddress, const QString &ownName);
    const ZCalendarEvent &event() const { return m_event; }
    // The event last built is now stored: later builds count changes from it.
    void markSaved() { m_loaded = m_built; }
    // The invitees' addresses as typed: separated by blanks, "," or ";".
    static QStringList splitAddresses(const QString &text);

signals:
    // True while the form has nobody to invite.
    void signalDisableSend(bool);

public slots:
    void slotAttendeesChanged();

private:
    QString snapshot() const;
    ZCalendarEvent m_event;
    QLineEdit *m_title, *m_location, *m_attendees;
    QDateTimeEdit *m_start, *m_end;
    QPlainTextEdit *m_note;
    QString m_loaded, m_built;
};
