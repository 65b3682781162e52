#pragma once
// The organiser's viewers that other programs hand a received file to: the calendar's view of a
// vCalendar event, the task list's import of a vTodo, the test for a vTodo, and the image viewer's
// picture dialog. Each reads what it is handed at once (the caller may remove the file right
// after) and the dialogs say what they show in the record of shown dialogs.
#include "zbasedialog.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QLabel;

// Shows the events of a vCalendar text; the user may keep them in the calendar.
class CAL_UI_VCalendar : public ZBaseDialog {
    Q_OBJECT
public:
    explicit CAL_UI_VCalendar(bool modal = true, QWidget *parent = nullptr);
    // The calendar text (a trailing zero byte is allowed); kind 1 shows a received event. True
    // when it holds an event.
    bool addVCalendar(const QByteArray &data, int kind, bool show);
    const QString &summary() const { return m_summary; }

protected:
    QString describe() const override;

private:
    QLabel *m_text;
    QString m_summary;
};

// The task list: a vTodo handed to it becomes a new task (a file in the task folder).
class TASK_UI_VTodo {
public:
    static TASK_UI_VTodo *getInstance();
    // True when the task was kept.
    bool addVTodo(const QByteArray &data);

private:
    TASK_UI_VTodo() = default;
};

class ZVtodoParser {
public:
    // Whether the file is a vCalendar whose first entry is a to-do.
    static bool isVtodo(const QString &path);
};

// The image viewer's picture dialog: the picture is read when the dialog is made.
class IMV_UI_ImageDlg : public ZBaseDialog {
    Q_OBJECT
public:
    IMV_UI_ImageDlg(const QString &path, QWidget *parent = nullptr, bool modal = true);
    // Whether the picture could be read.
    bool isLoaded() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    // The image viewer application's id.
    static const char *applicationId() { return "{9faafa35-0688-4529-8310-04f215cb2d0c}"; }

protected:
    QString describe() const override;

private:
    QImage m_image;
    QString m_name;
};
