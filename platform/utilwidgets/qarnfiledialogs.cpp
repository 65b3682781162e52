/*
 * Builds the two file pickers, each over one folder, with the documents folder as the default. The
 * insert picker turns row numbers into paths through m_files, which therefore has to keep the
 * order of the rows shown. Both exec() functions look for scripted answers first.
 */
#include "qarnfiledialogs.h"

#include "phonepath.h"
#include "uiscript.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "zpushbutton.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

QString QARN_documentsFolder()
{
    const QString base = Plat_env("QARNEL_DATA_PATH", Plat_fixedPath("/kelvo/user"));
    // Creates missing parents as well and leaves an existing folder alone, so repeated calls are
    // harmless.
    QDir().mkpath(base + QStringLiteral("/Documents"));
    return base + QStringLiteral("/Documents");
}

namespace {
QStringList filesOf(const QString &folder)
{
    // Subfolders are left out, and the order by name is what lets an index stand for the same file
    // in the rows and in m_files.
    return QDir(folder).entryList(QDir::Files | QDir::Readable, QDir::Name);
}
} // namespace

// The base is built before m_folder exists, so the default folder is worked out in both
// initialisers.
QARN_INSERT_Dialog::QARN_INSERT_Dialog(const QString &folder, QWidget *parent)
    : UTIL_ListBoxDlg(QStringLiteral("Insert"), filesOf(folder.isEmpty() ? QARN_documentsFolder() : folder), parent),
      m_folder(folder.isEmpty() ? QARN_documentsFolder() : folder)
{
    m_files = filesOf(m_folder);
    if (UTIL_CST *cst = getDlgCst()) {
        cst->setLeftKey(QStringLiteral("Open"));
        // The row is read at the moment of the click; with no current row it is -1, which
        // preview() ignores.
        connect(cst->getLeftBtn(), &QPushButton::clicked, this, [this] { preview(listBox()->currentRow()); });
    }
}

void QARN_INSERT_Dialog::preview(int row)
{
    if (row >= 0 && row < m_files.size())
        emit signalOpenButtClick(m_folder + QLatin1Char('/') + m_files[row]);
}

int QARN_INSERT_Dialog::exec()
{
    int answer;
    // peek() leaves the answer queued, so only preview answers are consumed here. With answers
    // 1002 and 1, row 2 is opened and the 1 is left for the base exec().
    while (UiScript::peek(answer) && answer >= PreviewAnswer) {
        UiScript::take(answer);
        UiScript::record(QStringLiteral("QARN_INSERT_Dialog: Open ") + m_files.value(answer - PreviewAnswer));
        preview(answer - PreviewAnswer);
    }
    return UTIL_ListBoxDlg::exec();
}

QString QARN_INSERT_Dialog::selectedFile() const
{
    const int i = chosenIndex();
    // An index outside the list, as when nothing was chosen, gives an empty path.
    return i >= 0 && i < m_files.size() ? m_folder + QLatin1Char('/') + m_files[i] : QString();
}

QARN_SAVE_Dialog::QARN_SAVE_Dialog(const QString &suggestedName, const QString &folder, QWidget *parent)
    : UTIL_Dialog(0, true, parent), m_folder(folder.isEmpty() ? QARN_documentsFolder() : folder)
{
    setDlgTitle(QStringLiteral("Save"));
    m_name = new QLineEdit(suggestedName, this);
    m_name->setObjectName(QStringLiteral("name"));
    setDlgContent(m_name);
    UTIL_CST *cst = new UTIL_CST(this, QStringLiteral("Save"), QString(), QStringLiteral("CST_Cancel"));
    // The dialog has no left key's action: a blank button beside "Save" would only invite a tap.
    cst->getLeftBtn()->hide();
    setDlgCst(cst);
    // An empty name ends like Cancel, so a result of 1 means targetPath() has a file name; exec()
    // keeps the same rule for scripted answers.
    connect(cst->getMidBtn(), &QPushButton::clicked, this, [this] { done(m_name->text().isEmpty() ? 0 : 1); });
    connect(cst->getRightBtn(), &QPushButton::clicked, this, [this] { done(0); });
}

QString QARN_SAVE_Dialog::targetPath() const { return m_folder + QLatin1Char('/') + m_name->text(); }

QString QARN_SAVE_Dialog::describe() const { return QStringLiteral("QARN_SAVE_Dialog: ") + m_name->text(); }

int QARN_SAVE_Dialog::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer))
        return answer == 1 && !m_name->text().isEmpty() ? 1 : 0;
    // With no scripted answer, a headless run counts as cancelled, since nobody could close a
    // modal dialog.
    if (UiScript::headless())
        return 0;
    return QDialog::exec();
}
