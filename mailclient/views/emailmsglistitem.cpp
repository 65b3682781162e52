/*
 * Lays out and paints message rows from a column format, and makes such rows for the paged list.
 * The format is parsed once when a row is built; height() and paint() then walk the resulting
 * columns. Painting goes from left to right, each column moving x on by the width it took, and the
 * icon columns leave positions behind that later columns use, so their order in the format
 * matters. Rows not filled yet get placeholder text, so that they are as high as filled ones.
 */
#include "emailmsglistitem.h"

#include "emaillisthelpers.h"
#include "zglobal.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

bool EMAIL_MsgListItem::parseFormat(const QString &format, QList<Column> &columns)
{
    columns.clear();
    const QString f = format.isEmpty() ? QStringLiteral("%I40%A10%B10%T") : format;
    int i = 0;
    while (i < f.size()) {
        // Every column must start with "%" and a type letter, so a "%" at the end fails, and so
        // does a seventeenth column.
        if (f[i] != QLatin1Char('%') || i + 1 >= f.size() || columns.size() >= 16) {
            columns.clear();
            return false;
        }
        const QChar t = f[i + 1];
        if (!QStringLiteral("IABTC").contains(t)) {
            columns.clear();
            return false;
        }
        i += 2;
        int width = 0, digits = 0;
        while (i < f.size() && f[i].isDigit()) {
            // Four digits at most keep the width at 9999 or below, so the sum cannot overflow.
            if (++digits > 4) {
                columns.clear();
                return false;
            }
            width = width * 10 + f[i].digitValue();
            ++i;
        }
        // The digit count, not the value, marks a given width: "%T" and "%T0" both have width 0,
        // but only the second is fixed.
        columns.append({t, width, digits > 0});
    }
    return true;
}

EMAIL_MsgListItem::EMAIL_MsgListItem(UTIL_ListBox *box, const QString &format, bool multiLine)
    : UTIL_ListBoxItem(box, format), m_multiLine(multiLine)
{
    // A malformed format leaves no columns: the row is then one line high and shows only its
    // background and the dotted line.
    parseFormat(format, m_cols);
}

int EMAIL_MsgListItem::height(const UTIL_ListBox *) const
{
    const int line = ZGlobal::getLineHeight();
    // One text line is the least height. A status icon can raise it in any row, text only in rows
    // of several lines.
    int h = line;
    for (int c = 0; c < m_cols.size(); ++c) {
        const QChar t = m_cols[c].type;
        if (t == QLatin1Char('I')) {
            h = qMax(h, columnPixmap(c).height());
        } else if (!m_multiLine) {
            continue;
        } else if (t == QLatin1Char('T')) {
            const QString text = columnText(c);
            // Line breaks are counted, so "a\nb\nc" with a line height of 16 needs 48 pixels.
            if (!text.isEmpty())
                h = qMax(h, (text.count(QLatin1Char('\n')) + 1) * line);
        } else {
            // The platform row's own height is one line.
            h = qMax(h, line);
        }
    }
    return h;
}

int EMAIL_MsgListItem::drawIcon(QPainter *p, const QPixmap &pm, int x, int y, int w, int h) const
{
    // A missing icon still takes its column's width, which keeps the columns after it in line.
    if (pm.isNull())
        return w;
    // Without a width the icon is drawn unclipped and its own width becomes the column's.
    if (w == 0) {
        p->drawPixmap(x, y, pm);
        return pm.width();
    }
    // A narrower icon is centred, 10 pixels in a column of 40 starting 15 in; a wider or taller
    // one is cut at the column's edge or the row's bottom.
    const int dx = pm.width() < w ? (w - pm.width()) / 2 : 0;
    const int cw = qMin(pm.width(), w);
    const int ch = qMin(pm.height(), h - y);
    if (cw > 0 && ch > 0)
        p->drawPixmap(x + dx, y, pm, 0, 0, cw, ch);
    return w;
}

bool EMAIL_MsgListItem::paint(QPainter *p, int width)
{
    // Null for a row that is in no list; palette and style then come from the application.
    UTIL_ListBox *box = static_cast<UTIL_ListBox *>(listWidget());
    const int H = height(box);
    const int W = width;
    const QPalette pal = box ? box->palette() : QApplication::palette();
    QFont f = font();
    p->setFont(f);
    const QFontMetrics fm(f);
    const bool highlighted = isSelected() || (box && box->currentItem() == this);
    if (highlighted && (flags() & Qt::ItemIsSelectable)) {
        p->fillRect(0, 0, W, H, pal.brush(QPalette::Highlight));
        p->setPen(pal.color(QPalette::HighlightedText));
    } else {
        p->setPen(pal.color(QPalette::Text));
    }
    // With ascent 12, line spacing 15 and leading 1 this is 12 - 15 + 0 + 5 = 2, which puts the
    // baseline of a single line at 14.
    const int baseY = fm.ascent() - fm.lineSpacing() + fm.leading() / 2 + 5;
    bool hadA = false;
    int x = 0;
    for (int c = 0; c < m_cols.size(); ++c) {
        const Column &col = m_cols[c];
        int w = col.width;
        const QChar t = col.type;
        if (t == QLatin1Char('I')) {
            const QPixmap pm = columnPixmap(c);
            // Kept for the "B" column, which places its icon relative to this one.
            m_iconY = (H - pm.height()) / 2;
            m_iconH = pm.height();
            w = drawIcon(p, pm, x, m_iconY, w, H);
        } else if (t == QLatin1Char('A')) {
            m_aX = x;
            hadA = true;
            // The width of "A" also becomes the indent of single-line text, in place of the
            // initial 5.
            m_textIndent = w;
            w = drawIcon(p, columnPixmap(c), x, baseY + 5, w, H);
        } else if (t == QLatin1Char('B')) {
            // Under the "A" icon when the row has one: the two share that column. Its top sits
            // 5 pixels above the status icon's bottom.
            const QPixmap pm = columnPixmap(c);
            const int y = (m_iconY == Unset ? 0 : m_iconY + m_iconH) - 5;
            const int taken = drawIcon(p, pm, hadA ? m_aX : x + w, y, w, H);
            // Below an "A" icon, "B" still moves x on by its given width; alone, it moves x by
            // what drawIcon() reports.
            if (!hadA)
                w = taken;
        } else if (t == QLatin1Char('T')) {
            const QString text = columnText(c);
            if (!text.isEmpty()) {
                const QStringList lines = text.split(QLatin1Char('\n'));
                if (w == 0 && lines.size() == 1) {
                    p->drawText(x + m_textIndent, baseY + fm.ascent(), text);
                    // A single line without a width takes its own length plus 2 pixels, so the
                    // next column starts right behind it.
                    w = fm.horizontalAdvance(text) + 2;
                } else {
                    // A width-less column of several lines takes the rest of the row.
                    const int colW = w > 0 ? w : qMax(0, W - x);
                    int textW = 0;
                    for (const QString &l : lines)
                        textW = qMax(textW, fm.horizontalAdvance(l));
                    const int boxW = qMin(col.fixedWidth ? colW : textW + 2, W - 2);
                    const int S = lineSpace();
                    // Splitting text that is not empty gives at least one line, so the division is
                    // sound. A row of 48 pixels with three lines gives 48 / 3 - 2 = 14 for each.
                    const int boxH = H / lines.size() - S;
                    int y = baseY + S;
                    for (const QString &l : lines) {
                        p->drawText(QRect(x, y, boxW, boxH), int(Qt::AlignLeft | Qt::AlignVCenter), l);
                        y += boxH;
                    }
                    w = colW;
                }
            }
        } else if (t == QLatin1Char('C')) {
            QStyleOptionButton o;
            const int side = 13;
            o.rect = QRect(x + 1, (H - side) / 2, side, side);
            o.state = QStyle::State_Enabled | (checkState() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            o.palette = pal;
            QStyle *style = box ? box->style() : QApplication::style();
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, p, box);
            // The box needs 15 pixels, even when the format gives the column less.
            w = qMax(w, side + 2);
        }
        x += w;
    }
    // Taken from the current pen, so the line has the text's colour, also in a highlighted row.
    QPen pen = p->pen();
    pen.setWidth(1);
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->drawLine(0, H - 1, W, H - 1);
    return true;
}

VPEMAIL_UI_WIDGET_ListBoxClipper::VPEMAIL_UI_WIDGET_ListBoxClipper(const QString &format, QWidget *parent,
                                                                   const char *name)
    : UTIL_ListBoxClipper(format, parent, name)
{
    // Only the shadow: no frame shape is drawn around the messages.
    setFrameStyle(frameStyle() & 0xf0);
}

EMAIL_MsgListItem *VPEMAIL_UI_WIDGET_ListBoxClipper::newMailItem(const QString &format, bool multiLine)
{
    return new EMAIL_MsgListItem(this, format, multiLine);
}

int VPEMAIL_UI_WIDGET_ListBoxClipper::numItemsPerPage() const
{
    return EMAIL_rowsPerPage(height(), ZGlobal::getLineHeight(), m_linesPerRow);
}

UTIL_ListBoxItem *VPEMAIL_UI_WIDGET_ListBoxClipper::newRow()
{
    EMAIL_MsgListItem *it = newMailItem(itemFormat(), m_linesPerRow > 1);
    // A row not filled yet already takes the lines of a filled one, so the rows keep their
    // places while pages of them are filled.
    const QList<EMAIL_MsgListItem::Column> &cols = it->mailColumns();
    // Searches from the end, because the last text column is the one that gets the placeholder;
    // single-line rows skip the search.
    for (int c = cols.size() - 1; c >= 0 && m_linesPerRow > 1; --c)
        if (cols[c].type == QLatin1Char('T')) {
            // Three lines per row give two line breaks, which height() counts as three lines.
            it->setColumnText(c, QString(m_linesPerRow - 1, QLatin1Char('\n')));
            break;
        }
    return it;
}
