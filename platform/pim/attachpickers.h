#pragma once
// The organiser's pickers for attaching a calendar event or a task to a message. The event picker
// offers the calendar store's events, the task picker the task list's entries (one vCalendar file
// each in the task folder); a scripted answer picks a row in headless runs.
#include <QByteArray>
#include <QString>

class QWidget;

class CAL_UI_AttachEventDialog {
public:
    // The chosen event's calendar text in data and its title in name; data stays empty when the
    // user cancelled.
    static void attachEvent(QString &name, QByteArray &data, QWidget *parent = nullptr);
};

class TASK_UI_AttachDlg {
public:
    // The folder of the task list.
    static QString taskDir();
    // The chosen task's vCalendar text and its title; false when cancelled.
    static bool getVtodoTask(QByteArray &data, QString &name, QWidget *parent = nullptr, const char *widgetName = nullptr);
};
