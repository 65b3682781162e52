/*
 * Fills a long list a piece at a time. A change of the current row, a scroll, a resize, a show or
 * a reset leads to askForVisibleRows(), which looks for rows without content and emits
 * requestRows() for each unbroken run of them. setRowTexts() supplies the content and sets a flag
 * in the item's own data, so the flag goes when the item does.
 */
#include "utillistboxclipper.h"

#include <QScrollBar>
#include <QTimer>

namespace {
enum { FilledRole = Qt::UserRole + 2 };
}

UTIL_ListBoxClipper::UTIL_ListBoxClipper(const QString &format, QWidget *parent, const char *name)
    : UTIL_ListBox(format, parent, name)
{
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { askForVisibleRows(); });
}

void UTIL_ListBoxClipper::setRowCount(int count)
{
    clear();
    for (int i = 0; i < count; ++i)
        newRow();
    askForVisibleRows();
}

UTIL_ListBoxItem *UTIL_ListBoxClipper::newRow() { return new UTIL_ListBoxItem(this, itemFormat()); }

void UTIL_ListBoxClipper::setRowTexts(int row, const QStringList &texts, quint32 reserved, bool bold)
{
    UTIL_ListBoxItem *it = rowAt(row);
    if (!it)
        return;
    for (int i = 0; i < texts.size(); ++i)
        it->setColumnText(i, texts[i]);
    it->setReservedData(reserved);
    it->setBold(bold);
    it->setData(FilledRole, true);
}

bool UTIL_ListBoxClipper::isRowFilled(int row) const
{
    UTIL_ListBoxItem *it = rowAt(row);
    return it && it->data(FilledRole).toBool();
}

void UTIL_ListBoxClipper::invalidateRows()
{
    for (int i = 0; i < count(); ++i)
        item(i)->setData(FilledRole, false);
    askForVisibleRows();
}

void UTIL_ListBoxClipper::askForVisibleRows()
{
    if (m_asking || count() == 0)
        return;
    int first = indexAt(QPoint(1, 1)).row();
    if (first < 0)
        first = qMax(0, currentRow());
    int last = indexAt(QPoint(1, viewport()->height() - 2)).row();
    // No item lies under the bottom edge, as when the list ends above it, so one page is assumed:
    // with first 0, 12 rows a page and 5 rows in all, last is min(4, 11) = 4.
    if (last < 0)
        last = qMin(count() - 1, first + qMax(1, numItemsPerPage()) - 1);
    // The current row is included even when it is scrolled out of view, along with the rows
    // between it and the view.
    if (currentRow() >= 0) {
        first = qMin(first, currentRow());
        last = qMax(last, currentRow());
    }
    int from = -1;
    // Runs one past last so that a run still open there gets closed: with rows 3 to 5 empty and
    // last 5, r = 6 emits requestRows(3, 3).
    for (int r = first; r <= last + 1; ++r) {
        const bool need = r <= last && !isRowFilled(r);
        if (need && from < 0)
            from = r;
        if (!need && from >= 0) {
            // A slot that moves the current row or scrolls during the signal would re-enter this
            // method; the flag makes that inner call return at once.
            m_asking = true;
            emit requestRows(from, r - from);
            m_asking = false;
            from = -1;
        }
    }
}

void UTIL_ListBoxClipper::scrollContentsBy(int dx, int dy)
{
    UTIL_ListBox::scrollContentsBy(dx, dy);
    askForVisibleRows();
}

void UTIL_ListBoxClipper::resizeEvent(QResizeEvent *e)
{
    UTIL_ListBox::resizeEvent(e);
    askForVisibleRows();
}

void UTIL_ListBoxClipper::showEvent(QShowEvent *e)
{
    UTIL_ListBox::showEvent(e);
    // Asked from the event loop, after the show event has been handled.
    QTimer::singleShot(0, this, [this] { askForVisibleRows(); });
}
