/*
 * Edits one title held in a caller's text cell, for a new bookmark or a rename. Both constructors
 * take the proposed text out of the cell, free it and hand it to build(), which lays out the
 * single line. accept() and reject() settle the cell before the base dialog ends, then let go of
 * it.
 */
#include "bookmarkdlg.h"
#include "shell_services.h"

#include "app.h"

#include "pal_mem.h"
#include "zpushbutton.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KelvoBookmarkDlg::KelvoBookmarkDlg(char16_t **cell, QWidget *parent, bool rename)
    : KelvoBaseDialog(true, false, parent), m_cell(cell), m_rename(rename)
{
    QString title;
    if (cell && *cell) {
        title = Shell_fromUtf16(*cell);
        Pal_Mem_free(*cell);
        *cell = nullptr;
    }
    build(title);
}

KelvoBookmarkDlg::KelvoBookmarkDlg(App_BookmarkRequest *request, const QString &title, bool rename, QWidget *parent)
    : KelvoBaseDialog(true, false, parent), m_cell(request ? &request->text : nullptr), m_rename(rename)
{
    // A text already in the request wins over the title argument, which serves when the request is
    // null or holds none.
    QString proposed = title;
    if (m_cell && *m_cell) {
        proposed = Shell_fromUtf16(*m_cell);
        Pal_Mem_free(*m_cell);
        *m_cell = nullptr;
    }
    build(proposed);
}

// Runs in both constructors after m_rename is set, since the caption depends on it; text() and
// accepted() rely on the line created here.
void KelvoBookmarkDlg::build(const QString &title)
{
    setObjectName(QStringLiteral("KelvoBookmarkDlg"));
    setCaption(Shell_dialogText(m_rename ? 1063 : 1061));
    setLayoutMetrics(8, 6, 0);
    QWidget *pane = scrollView()->pane();
    auto *box = new QVBoxLayout(pane);
    box->setContentsMargins(margin(), margin(), margin(), margin());
    box->setSpacing(spacing());
    box->addWidget(new QLabel(Shell_dialogText(1062), pane));
    m_edit = new QLineEdit(title, pane);
    m_edit->setObjectName(QStringLiteral("bookmarkTitle"));
    m_edit->selectAll();
    box->addWidget(m_edit);
    box->addStretch(1);
    connect(m_edit, &QLineEdit::returnPressed, this, &KelvoBookmarkDlg::editEnterHandler);
    setFocusProxy(m_edit);
}

QString KelvoBookmarkDlg::text() const { return m_edit->text(); }

void KelvoBookmarkDlg::setCSTWidget(QWidget *w)
{
    KelvoBaseDialog::setCSTWidget(w);
    if (rightKey())
        rightKey()->setResourceID(QStringLiteral("CST_Back"));
}

// The answer is in the record before anyone hears of the end.
void KelvoBookmarkDlg::accepted()
{
    if (!m_cell)
        return;
    Pal_Mem_free(*m_cell);
    *m_cell = Shell_toUtf16(m_edit->text());
    // A null cell marks the answer as given: a second accepted() or rejected() returns at once and
    // the caller's cell is not written again.
    m_cell = nullptr;
}

void KelvoBookmarkDlg::rejected()
{
    if (!m_cell)
        return;
    Pal_Mem_free(*m_cell);
    *m_cell = nullptr;
    m_cell = nullptr;
}

void KelvoBookmarkDlg::accept()
{
    accepted();
    KelvoBaseDialog::accept();
}

void KelvoBookmarkDlg::reject()
{
    rejected();
    KelvoBaseDialog::reject();
}
