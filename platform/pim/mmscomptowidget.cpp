#include "mmscomptowidget.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>

#include <climits>

// The plain-text layout with a first-line indent: the first line of the first block starts that
// far in and is that much narrower. The plain layout lays blocks out without one (and lays them
// out again whenever the width or text changes), so a block is laid out anew here whenever its
// first line does not stand where the indent puts it; painting, hit tests and the cursor all ask
// for the block's rectangle first, which is where that happens.
class FirstLineLayout : public QPlainTextDocumentLayout {
public:
    // view: the viewport the text wraps in.
    FirstLineLayout(QTextDocument *doc, QWidget *view) : QPlainTextDocumentLayout(doc), m_view(view) {}
    void setIndent(int indent)
    {
        m_indent = indent;
        const QTextBlock first = document()->firstBlock();
        if (first.isValid())
            indentBlock(first, true);
    }
    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        if (block.isValid() && block == document()->firstBlock()) {
            // Laid out by the plain layout first when it has no lines yet.
            QPlainTextDocumentLayout::blockBoundingRect(block);
            const_cast<FirstLineLayout *>(this)->indentBlock(block, false);
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    // The lines a text takes with the first line indent short of width.
    static int lineCount(const QString &text, const QFont &font, const QTextOption &option, qreal width, int indent)
    {
        QTextLayout layout(text, font);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax<qreal>(1, n == 0 ? width - indent : width));
            ++n;
        }
        layout.endLayout();
        return qMax(1, n);
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
        const QTextBlock first = document()->firstBlock();
        if (first.isValid())
            indentBlock(first, false);
    }

private:
    void indentBlock(const QTextBlock &block, bool force)
    {
        QTextLayout *tl = block.layout();
        const qreal margin = document()->documentMargin();
        if (!tl || tl->lineCount() == 0)
            return;
        if (!force && qFuzzyCompare(tl->lineAt(0).x() + 1, margin + m_indent + 1))
            return;
        const qreal width = m_view->width() > 0 ? m_view->width() - 2 * margin : qreal(INT_MAX);
        const int before = tl->lineCount();
        tl->setTextOption(document()->defaultTextOption());
        tl->beginLayout();
        qreal y = 0;
        for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
            const bool first = line.lineNumber() == 0;
            line.setLeadingIncluded(true);
            line.setLineWidth(qMax<qreal>(1, first ? width - m_indent : width));
            line.setPosition(QPointF(margin + (first ? m_indent : 0), y));
            y += line.height();
        }
        tl->endLayout();
        const_cast<QTextBlock &>(block).setLineCount(block.isVisible() ? tl->lineCount() : 0);
        if (tl->lineCount() != before)
            emit documentSizeChanged(documentSize());
        emit update();
    }
    QWidget *m_view;
    int m_indent = 0;
};

MMS_COMP_ToWidget::MMS_COMP_ToWidget(QWidget *parent, QChar separator, bool underline, int lines)
    : ZMultiLineEdit(parent, true, lines), m_separator(separator), m_minLines(qMax(1, lines))
{
    // A document of the entry's own, laid out with the first-line indent, in place of the plain one.
    QTextDocument *plain = document();
    auto *doc = new QTextDocument(this);
    doc->setDocumentMargin(plain->documentMargin());
    doc->setDefaultFont(plain->defaultFont());
    doc->setDefaultTextOption(plain->defaultTextOption());
    m_layout = new FirstLineLayout(doc, viewport());
    doc->setDocumentLayout(m_layout);
    setDocument(doc);
    setUnderlined(underline);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The entry holds entries only: a line break would start a header of its own.
    setFilter(QRegExp(QStringLiteral("[\r\n]")), false);
    connect(this, &QPlainTextEdit::textChanged, this, &MMS_COMP_ToWidget::fitHeight);
    resize(width(), getLineHeight() + (m_minLines - 1) * fontMetrics().lineSpacing());
}

void MMS_COMP_ToWidget::setUnderlined(bool on)
{
    m_underline = on;
    setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame);
}

int MMS_COMP_ToWidget::textLineCount() const
{
    const int width = viewport()->width() - 2 * qRound(document()->documentMargin());
    if (width <= 0)
        return 1;
    int lines = 0;
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += FirstLineLayout::lineCount(b.text(), font(), option, width,
                                            b == document()->firstBlock() ? m_firstIndent : 0);
    return qMax(1, lines);
}

void MMS_COMP_ToWidget::setIndent(int pixels)
{
    m_firstIndent = qMax(0, pixels);
    ZMultiLineEdit::setIndent(0);
    m_layout->setIndent(m_firstIndent);
    viewport()->update();
    fitHeight();
}

void MMS_COMP_ToWidget::fitHeight()
{
    if (m_fitting)
        return;
    m_fitting = true;
    const int lines = qBound(m_minLines, textLineCount(), int(MaxLines));
    const int h = getLineHeight() + (lines - 1) * fontMetrics().lineSpacing();
    const int old = height();
    if (h != old) {
        resize(width(), h);
        emit heightChanged(old, h);
    }
    // Past the lines shown, the entry scrolls to where the cursor is.
    ensureCursorVisible();
    m_fitting = false;
}

void MMS_COMP_ToWidget::resizeEvent(QResizeEvent *e)
{
    ZMultiLineEdit::resizeEvent(e);
    // A new width wraps the text anew.
    if (e->oldSize().width() != e->size().width())
        fitHeight();
}

QList<ADDRBK_CheckedData> MMS_COMP_ToWidget::parseEntries(const QString &text)
{
    QList<ADDRBK_CheckedData> out;
    QString current;
    bool quoted = false, angle = false;
    const auto flush = [&] {
        const QString entry = current.trimmed();
        current.clear();
        if (entry.isEmpty())
            return;
        ADDRBK_CheckedData d;
        d.text = entry;
        const int lt = entry.lastIndexOf(QLatin1Char('<'));
        const int gt = entry.lastIndexOf(QLatin1Char('>'));
        if (lt >= 0 && gt > lt) {
            d.address = entry.mid(lt + 1, gt - lt - 1).trimmed();
            d.name = entry.left(lt).trimmed();
            if (d.name.size() >= 2 && d.name.startsWith(QLatin1Char('"')) && d.name.endsWith(QLatin1Char('"')))
                d.name = d.name.mid(1, d.name.size() - 2);
        } else {
            d.address = entry;
        }
        d.kind = d.address.contains(QLatin1Char('@')) ? ADDRBK_CheckedData::KindEmail : ADDRBK_CheckedData::KindPhone;
        out << d;
    };
    // A quote or bracket never closed keeps nothing together: from the entry it begins in, the
    // line is read at every separator (else every later entry would join it).
    int plainFrom = text.size(), entryStart = 0;
    for (int pass = 0; pass < 2; ++pass) {
        out.clear();
        current.clear();
        quoted = angle = false;
        entryStart = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (i >= plainFrom) {
                // read as written
            } else if (c == QLatin1Char('"') && !angle) {
                quoted = !quoted;
            } else if (c == QLatin1Char('<') && !quoted) {
                angle = true;
            } else if (c == QLatin1Char('>') && !quoted) {
                angle = false;
            }
            if (!quoted && !angle && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
                flush();
                entryStart = i + 1;
                continue;
            }
            current += c;
        }
        flush();
        if (!quoted && !angle)
            break;
        plainFrom = entryStart;
    }
    return out;
}

QList<ADDRBK_CheckedData> MMS_COMP_ToWidget::getEntryList() const { return parseEntries(text()); }

void MMS_COMP_ToWidget::insertEntry(const QStringList &entries)
{
    QStringList all;
    for (const ADDRBK_CheckedData &d : getEntryList())
        all << d.text;
    for (const QString &e : entries)
        if (!e.trimmed().isEmpty())
            all << e.trimmed();
    setText(all.join(m_separator));
}

void MMS_COMP_ToWidget::setEntry(const QList<ADDRBK_CheckedData> &entries)
{
    QStringList all;
    for (const ADDRBK_CheckedData &d : entries)
        if (!d.text.trimmed().isEmpty())
            all << d.text.trimmed();
    setText(all.join(m_separator));
}
