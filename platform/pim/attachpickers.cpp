/*
 * Lets the user attach a calendar event or a task by picking from a list of files. entriesIn reads
 * the matching files of a folder, summaryOf takes each title from its text, and pick shows the
 * titles and returns the chosen entry. The two dialogs differ in folder, file pattern and how they
 * report a cancel.
 */
#include "attachpickers.h"

#include "calendar.h"
#include "phonepath.h"
#include "utillistboxdlg.h"

#include <QDir>
#include <QFile>

namespace {
// The title is for the list; the text is the file's bytes, handed on unchanged.
struct Entry {
    QString title;
    QByteArray text;
};

// The SUMMARY of a calendar text (unfolded, the first one wins); empty without one.
QString summaryOf(const QByteArray &text)
{
    QByteArray unfolded = text;
    // The CRLF forms go first, since removing "\n " from "\r\n " would leave a carriage return
    // inside the joined line.
    unfolded.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    for (const QByteArray &line : unfolded.split('\n')) {
        const QByteArray l = line.trimmed();
        // "SUMMARY;LANGUAGE=en:Lunch" splits here: the name before the first semicolon is SUMMARY
        // and the title is "Lunch".
        const int colon = l.indexOf(':');
        if (colon > 0 && l.left(colon).split(';').value(0).toUpper() == "SUMMARY")
            return QString::fromUtf8(l.mid(colon + 1));
    }
    return QString();
}

QList<Entry> entriesIn(const QString &dir, const QStringList &patterns)
{
    QList<Entry> out;
    // A missing folder gives no names and so an empty list; a file that fails to open is left out.
    for (const QString &f : QDir(dir).entryList(patterns, QDir::Files | QDir::Readable, QDir::Name)) {
        QFile file(dir + QLatin1Char('/') + f);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            out.append({summaryOf(text), text});
        }
    }
    return out;
}

// The chosen entry; false when cancelled.
bool pick(const QString &title, const QList<Entry> &entries, Entry &out, QWidget *parent)
{
    // One row per entry, even with an empty title, so the chosen row number fits the entry list.
    QStringList rows;
    for (const Entry &e : entries)
        rows << e.title;
    UTIL_ListBoxDlg dlg(title, rows, parent);
    if (dlg.exec() != 1 || dlg.chosenIndex() < 0 || dlg.chosenIndex() >= entries.size())
        return false;
    out = entries.at(dlg.chosenIndex());
    return true;
}
} // namespace

void CAL_UI_AttachEventDialog::attachEvent(QString &name, QByteArray &data, QWidget *parent)
{
    // Empty data is the caller's sign of a cancel, so it is cleared before the picker runs; name
    // keeps its old text then.
    data.clear();
    Entry e;
    if (!pick(QStringLiteral("Attach event"), entriesIn(CAL_ENG_Manager::storeDir(), {QStringLiteral("*.ics")}), e, parent))
        return;
    name = e.title;
    data = e.text;
}

QString TASK_UI_AttachDlg::taskDir() { return Plat_fixedPath("/ezxlocal/tasks"); }

bool TASK_UI_AttachDlg::getVtodoTask(QByteArray &data, QString &name, QWidget *parent, const char *)
{
    Entry e;
    // On a cancel neither data nor name is touched; the result alone tells.
    if (!pick(QStringLiteral("Attach task"), entriesIn(taskDir(), {QStringLiteral("*.vcs")}), e, parent))
        return false;
    name = e.title;
    data = e.text;
    return true;
}
