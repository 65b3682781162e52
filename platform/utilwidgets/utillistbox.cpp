/*
 * Parses column formats and draws list rows from them. A row item keeps its texts and pictures by
 * column; each change to them goes through refreshText(), which packs widths and contents into the
 * item's data, and the delegate paints from that data. A row subclass can measure and paint itself
 * instead, and the delegate asks it first. A click and the select keys end in the same two
 * signals, clicked() and then selected().
 */
#include "utillistbox.h"

#include <QApplication>

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

// Each round takes a percent sign, a kind letter and a width. Any mistake clears the list, so a
// caller never sees half a format: "%T5%I20" gives a text column of 5 and a picture column of 20,
// while "%T" fails with width 0. An empty format also returns false.
bool UTIL_parseColumnFormat(const QString &format, QList<UTIL_ListColumn> &columns)
{
    columns.clear();
    int i = 0;
    const int n = format.size();
    while (i < n) {
        if (format[i] != QLatin1Char('%') || i + 1 >= n) {
            columns.clear();
            return false;
        }
        const QChar k = format[i + 1];
        UTIL_ListColumn c;
        if (k == QLatin1Char('T'))
            c.kind = UTIL_ListColumn::Text;
        else if (k == QLatin1Char('I'))
            c.kind = UTIL_ListColumn::Picture;
        else {
            columns.clear();
            return false;
        }
        i += 2;
        int width = 0, digits = 0;
        // Five digits cap the width at 99999, so the sum cannot overflow; a sixth digit is caught
        // by the check below and rejects the format.
        while (i < n && format[i].isDigit() && digits < 5) {
            width = width * 10 + format[i].digitValue();
            ++i;
            ++digits;
        }
        // The size is tested before the append, so a 16th column is accepted and a 17th refused.
        if (width <= 0 || (i < n && format[i].isDigit()) || columns.size() >= 16) {
            columns.clear();
            return false;
        }
        c.width = width;
        columns.append(c);
    }
    return !columns.isEmpty();
}

namespace {
// Under this role an item holds one pair per column: the width, then the text or pixmap.
enum { ColumnsRole = Qt::UserRole + 1 };

// Paints a row's columns side by side at their widths; the last column takes the rest.
class ColumnDelegate : public QStyledItemDelegate {
public:
    explicit ColumnDelegate(UTIL_ListBox *box) : QStyledItemDelegate(box), m_box(box) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Plain items give null here and keep the base size, as do rows whose height() is 0.
        if (UTIL_ListBoxItem *it = m_box->rowAt(index.row())) {
            const int h = it->height(m_box);
            if (h > 0)
                s.setHeight(h);
        }
        return s;
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (UTIL_ListBoxItem *it = m_box->rowAt(index.row())) {
            p->save();
            // The row paints from (0, 0) and is clipped to its own rectangle. The painter is
            // restored before the result is looked at, so a row that declines leaves no shifted
            // origin for the column layout.
            p->translate(option.rect.topLeft());
            p->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
            const bool own = it->paint(p, option.rect.width());
            p->restore();
            if (own)
                return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        // Kept before the option's text is cleared, for items that have no columns.
        const QString text = opt.text;
        opt.text.clear();
        opt.icon = QIcon();
        // The row's background and selection only: the base class would fill the text in again
        // from the model and draw it under the columns.
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        const QVariantList cols = index.data(ColumnsRole).toList();
        if (cols.isEmpty()) {
            p->drawText(opt.rect.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            return;
        }
        p->save();
        p->setFont(opt.font);
        p->setPen(opt.state & QStyle::State_Selected ? opt.palette.highlightedText().color()
                                                      : opt.palette.text().color());
        int x = opt.rect.left();
        for (int c = 0; c < cols.size(); ++c) {
            const QVariantList col = cols[c].toList();
            int w = col.value(0).toInt();
            // The last column, or one that would cross the right edge, ends at that edge. For a
            // row from 0 to 239 and widths 5, 120, 50 and 240, the columns start at 0, 5, 125 and
            // 175, and the last gets 239 - 175 = 64. Columns after a cut one are left with width
            // 0.
            if (c == cols.size() - 1 || x + w > opt.rect.right())
                w = opt.rect.right() - x;
            const QRect r(x, opt.rect.top(), qMax(0, w), opt.rect.height());
            const QVariant v = col.value(1);
            // The value decides, not the column kind. A pixmap is centred vertically and drawn at
            // its own size, not cut to the column; a null one falls through to the text branch and
            // shows nothing.
            if (v.canConvert<QPixmap>() && !v.value<QPixmap>().isNull()) {
                const QPixmap pm = v.value<QPixmap>();
                p->drawPixmap(r.left(), r.top() + (r.height() - pm.height()) / 2, pm);
            } else {
                const QString s = v.toString();
                p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                            opt.fontMetrics.elidedText(s, Qt::ElideRight, qMax(0, r.width() - 2)));
            }
            x += w;
        }
        p->restore();
    }

private:
    UTIL_ListBox *m_box;
};
} // namespace

// Passing the box to the base appends the row to the list at once. A malformed format leaves
// m_columns empty, and the row is then drawn as its plain joined text.
UTIL_ListBoxItem::UTIL_ListBoxItem(UTIL_ListBox *box, const QString &format) : QListWidgetItem(box)
{
    UTIL_parseColumnFormat(format, m_columns);
}

UTIL_ListBoxItem::UTIL_ListBoxItem(const QString &format) { UTIL_parseColumnFormat(format, m_columns); }

void UTIL_ListBoxItem::setColumnText(int column, const QString &text)
{
    if (column < 0 || column >= 16)
        return;
    // Padding with empty strings lets columns be set in any order. The limit of 16 matches the
    // parser's.
    while (m_texts.size() <= column)
        m_texts.append(QString());
    m_texts[column] = text;
    refreshText();
}

int UTIL_ListBoxItem::height(const UTIL_ListBox *) const { return 0; }

bool UTIL_ListBoxItem::paint(QPainter *, int) { return false; }

QString UTIL_ListBoxItem::columnText(int column) const { return m_texts.value(column); }

void UTIL_ListBoxItem::setColumnPixmap(int column, const QPixmap &pm)
{
    if (column < 0 || column >= 16)
        return;
    while (m_pixmaps.size() <= column)
        m_pixmaps.append(QPixmap());
    m_pixmaps[column] = pm;
    refreshText();
}

QPixmap UTIL_ListBoxItem::columnPixmap(int column) const { return m_pixmaps.value(column); }

void UTIL_ListBoxItem::setBold(bool on)
{
    // Starts from the row's current font, so only the weight changes.
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void UTIL_ListBoxItem::refreshText()
{
    // The plain text is what a search or a screen reader finds: the non-empty columns.
    QStringList shown;
    for (const QString &t : m_texts)
        if (!t.trimmed().isEmpty())
            shown << t.trimmed();
    setText(shown.join(QLatin1Char(' ')));
    QVariantList cols;
    // Follows the format, not what has been set: a column without content still gets an entry,
    // which keeps the later ones at their places.
    for (int c = 0; c < m_columns.size(); ++c) {
        QVariantList col;
        col << m_columns[c].width;
        if (m_columns[c].kind == UTIL_ListColumn::Picture)
            col << QVariant::fromValue(m_pixmaps.value(c));
        else
            col << m_texts.value(c);
        cols << QVariant(col);
    }
    setData(ColumnsRole, cols);
}

UTIL_ListBox::UTIL_ListBox(const QString &format, QWidget *parent, const char *name)
    : QListWidget(parent), m_format(format)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setItemDelegate(new ColumnDelegate(this));
    // The view may measure one item and reuse its size, so this relies on the rows of a list
    // sharing one height.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) {
        // For a plain item the cast gives null, so slots of clicked() must accept that; selected()
        // still carries the index.
        emit clicked(dynamic_cast<UTIL_ListBoxItem *>(it));
        emit selected(row(it));
    });
}

UTIL_ListBoxItem *UTIL_ListBox::addRow(const QStringList &texts, quint32 reserved)
{
    // The row takes the format in force now; a later setItemFormat() affects only rows added after
    // it.
    auto *it = new UTIL_ListBoxItem(this, m_format);
    for (int i = 0; i < texts.size(); ++i)
        it->setColumnText(i, texts[i]);
    it->setReservedData(reserved);
    return it;
}

// Rows added with QListWidget::addItem are plain items (the list dialog fills itself that way):
// they are no row of ours, and are drawn and measured by the item view alone.
UTIL_ListBoxItem *UTIL_ListBox::rowAt(int index) const { return dynamic_cast<UTIL_ListBoxItem *>(item(index)); }

void UTIL_ListBox::keyPressEvent(QKeyEvent *e)
{
    // Handled keys are not passed on, so the base class does not act on them as well. Without a
    // current item they go to the base like other keys.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Select) && currentItem()) {
        emit clicked(dynamic_cast<UTIL_ListBoxItem *>(currentItem()));
        emit selected(currentRow());
        return;
    }
    QListWidget::keyPressEvent(e);
}
