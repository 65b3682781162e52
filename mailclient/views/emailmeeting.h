#pragma once
// Answering a meeting request from the reader: the "Respond" dialog (send the answer now, send
// none, or edit it first) and the answer mail with its iCalendar reply.
#include "utillistboxdlg.h"

// Tells the alarm server to read the calendar's alarms again (and the mail's calendar channel,
// when one listens), after a meeting went into the calendar.
void EMAIL_tellAlarmServer();

class EMAIL_MeetingResponseDlg : public UTIL_ListBoxDlg {
    Q_OBJECT
public:
    enum { SendNow = 0, DontSend = 1, EditFirst = 2 };
    explicit EMAIL_MeetingResponseDlg(QWidget *parent = nullptr);
    // The row chosen; SendNow when the dialog was accepted without touching the list.
    int getChoice() const;
};
