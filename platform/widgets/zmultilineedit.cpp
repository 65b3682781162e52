#include "zmultilineedit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>

ZMultiLineEdit::ZMultiLineEdit(QWidget *parent, bool editorMode, int, const char *name, bool detectLinks)
    : QPlainTextEdit(parent), m_editorMode(editorMode), m_detectLinks(detectLinks)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    connect(this, &QPlainTextEdit::textChanged, this, &ZMultiLineEdit::slotEnforceMaxLength);
    if (m_detectLinks)
        connect(this, &QPlainTextEdit::textChanged, this, &ZMultiLineEdit::slotMarkLinks);
}

QString ZMultiLineEdit::textLine(int line) const
{
    QTextBlock b = document()->findBlockByNumber(line);
    return b.isValid() ? b.text() : QString();
}

void ZMultiLineEdit::insertLine(const QString &text, int line)
{
    QStringList lines = toPlainText().split(QLatin1Char('\n'));
    if (toPlainText().isEmpty())
        lines.clear();
    if (line < 0 || line > lines.size())
        line = lines.size();
    lines.insert(line, text);
    setPlainText(lines.join(QLatin1Char('\n')));
}

void ZMultiLineEdit::removeLine(int line)
{
    QStringList lines = toPlainText().split(QLatin1Char('\n'));
    if (line < 0 || line >= lines.size())
        return;
    lines.removeAt(line);
    setPlainText(lines.join(QLatin1Char('\n')));
}

void ZMultiLineEdit::setFilter(const QRegExp &pattern, bool flag)
{
    const bool first = m_filter.isEmpty();
    m_filter = pattern;
    m_filterFlag = flag;
    if (first && !m_filter.isEmpty())
        connect(this, &QPlainTextEdit::textChanged, this, &ZMultiLineEdit::slotApplyFilter);
    slotApplyFilter();
}

void ZMultiLineEdit::slotApplyFilter()
{
    if (m_filter.isEmpty() || !m_filter.isValid())
        return;
    const QString t = toPlainText();
    if (m_filter.indexIn(t) < 0)
        return;
    const QString kept = QString(t).remove(m_filter);
    // A pattern that also matches nothing finds a match in any text: only a text that loses
    // something is set again (setting it answers with another textChanged).
    if (kept == t)
        return;
    // The cursor stays after the same kept character.
    const int pos = textCursor().position();
    const int keptBefore = QString(t.left(pos)).remove(m_filter).size();
    setPlainText(kept);
    QTextCursor c = textCursor();
    c.setPosition(qMin(keptBefore, kept.size()));
    setTextCursor(c);
}

void ZMultiLineEdit::slotEnforceMaxLength()
{
    if (m_maxLength < 0 && m_maxLines <= 0)
        return;
    // What the filter takes out never counts against the limits: filtered first, a forbidden
    // character typed or pasted into a full field cannot push a kept one off its end. Setting the
    // filtered text brings this slot back with it.
    if (!m_filter.isEmpty() && m_filter.isValid()) {
        const QString before = toPlainText();
        slotApplyFilter();
        if (toPlainText() != before)
            return;
    }
    QString t = toPlainText();
    const int length = t.size();
    if (m_maxLines > 0) {
        // Text set or pasted with more lines: the lines past the last allowed one join it.
        QStringList lines = t.split(QLatin1Char('\n'));
        if (lines.size() > m_maxLines) {
            const QString rest = lines.mid(m_maxLines - 1).join(QString());
            lines = lines.mid(0, m_maxLines - 1);
            lines.append(rest);
            t = lines.join(QLatin1Char('\n'));
        }
    }
    if (m_maxLength >= 0 && t.size() > m_maxLength)
        t.truncate(m_maxLength);
    if (t.size() != length) {
        QSignalBlocker block(this);
        setPlainText(t);
        moveCursor(QTextCursor::End);
        if (m_detectLinks)
            slotMarkLinks();
    }
}

int ZMultiLineEdit::getLineHeight() const
{
    const int margin = qRound(document()->documentMargin());
    return fontMetrics().lineSpacing() + 2 * margin + 2 * frameWidth();
}

void ZMultiLineEdit::setIndent(int pixels)
{
    // The plain-text layout has no first-line indent, so the room is kept beside the viewport.
    m_indent = qMax(0, pixels);
    placeTitle();
}

void ZMultiLineEdit::setTitle(const QString &title)
{
    if (!m_title) {
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("title"));
    }
    m_title->setText(title);
    m_title->adjustSize();
    m_title->setVisible(!title.isEmpty());
    placeTitle();
}

QString ZMultiLineEdit::title() const { return m_title ? m_title->text() : QString(); }

void ZMultiLineEdit::setTitlePosition(int position)
{
    m_titlePosition = position == TitleLeft ? TitleLeft : TitleTop;
    placeTitle();
}

void ZMultiLineEdit::placeTitle()
{
    const bool shown = m_title && !m_title->text().isEmpty();
    if (!shown) {
        setViewportMargins(m_indent, 0, 0, 0);
        return;
    }
    if (m_titlePosition == TitleLeft) {
        // The title sits left of the first line, the text starting just after it.
        setViewportMargins(m_indent + m_title->width() + 2, 0, 0, 0);
        m_title->move(frameWidth() + 1 + m_indent, frameWidth() + 2);
    } else {
        setViewportMargins(m_indent, m_title->height(), 0, 0);
        m_title->move(frameWidth() + 1, frameWidth());
    }
}

void ZMultiLineEdit::setMaxLineLength(int lines)
{
    m_maxLines = qMax(0, lines);
    slotEnforceMaxLength();
}

void ZMultiLineEdit::keyPressEvent(QKeyEvent *e)
{
    const bool lineBreak = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (lineBreak && m_maxLines > 0 && !isReadOnly()) {
        // A break replacing selected lines adds none; otherwise it starts one more.
        const QTextCursor c = textCursor();
        const int selectedBreaks = c.selectedText().count(QChar::ParagraphSeparator);
        if (numLines() - selectedBreaks >= m_maxLines) {
            e->ignore();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

QList<ZMultiLineEdit::Link> ZMultiLineEdit::findLinks(const QString &text)
{
    // Web addresses start with a scheme or "www."; a number has at least three digits, may start
    // with "+" and may be split by single hyphens, and is not part of a word.
    static const QRegularExpression url(
        QStringLiteral("(?:\\b(?:https?|ftp|rtsp)://|\\bwww\\.)[^\\s<>\"'\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression number(QStringLiteral("(?<![\\w+\\-.])\\+?\\d(?:-?\\d)+(?![\\w\\-]|\\.\\d)"));
    QList<Link> links;
    auto it = url.globalMatch(text);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        int len = m.capturedLength();
        // Sentence punctuation after an address is not part of it.
        while (len > 0 && QStringLiteral(".,;:!?)]}").contains(text.at(m.capturedStart() + len - 1)))
            --len;
        links.append({LinkUrl, m.capturedStart(), len});
    }
    QList<Link> all;
    auto nt = number.globalMatch(text);
    int u = 0;
    while (nt.hasNext()) {
        QRegularExpressionMatch m = nt.next();
        int digits = 0;
        for (QChar c : m.captured())
            digits += c.isDigit() ? 1 : 0;
        if (digits < 3)
            continue;
        while (u < links.size() && links[u].start + links[u].length <= m.capturedStart())
            all.append(links[u++]);
        if (u < links.size() && links[u].start < m.capturedEnd())
            continue;   // inside an address
        all.append({LinkNumber, m.capturedStart(), m.capturedLength()});
    }
    while (u < links.size())
        all.append(links[u++]);
    return all;
}

void ZMultiLineEdit::slotMarkLinks()
{
    if (m_marking)
        return;
    m_marking = true;
    m_links = findLinks(toPlainText());
    m_pressedLink = -1;
    // The marks go into the text's own format: an extra selection starting where a line wraps is
    // drawn without them. Every change marks the whole text again, so typing next to a link does
    // not carry its underline on.
    QTextCursor c(document());
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.setCharFormat(QTextCharFormat());
    QTextCharFormat link;
    link.setFontUnderline(true);
    link.setForeground(palette().link());
    for (const Link &l : m_links) {
        c.setPosition(l.start);
        c.setPosition(l.start + l.length, QTextCursor::KeepAnchor);
        c.mergeCharFormat(link);
    }
    c.endEditBlock();
    m_marking = false;
}

ZMultiLineEdit::Link ZMultiLineEdit::linkAt(const QPoint &viewportPos) const
{
    const QTextCursor c = cursorForPosition(viewportPos);
    // The cursor falls between characters: the character under the point is the one whose box
    // holds it, so both neighbours of the cursor position are tried against the link spans.
    const int pos = c.position();
    const QRect caret = cursorRect(c);
    const int at = viewportPos.x() < caret.x() ? pos - 1 : pos;
    for (const Link &l : m_links)
        if (at >= l.start && at < l.start + l.length)
            return l;
    return {0, 0, 0};
}

void ZMultiLineEdit::mousePressEvent(QMouseEvent *e)
{
    m_pressedLink = -1;
    if (m_detectLinks && e->button() == Qt::LeftButton) {
        const Link l = linkAt(e->pos());
        if (l.kind)
            m_pressedLink = l.start;
    }
    QPlainTextEdit::mousePressEvent(e);
}

void ZMultiLineEdit::mouseReleaseEvent(QMouseEvent *e)
{
    QPlainTextEdit::mouseReleaseEvent(e);
    if (!m_detectLinks || e->button() != Qt::LeftButton || m_pressedLink < 0)
        return;
    const Link l = linkAt(e->pos());
    const bool same = l.kind && l.start == m_pressedLink && !textCursor().hasSelection();
    m_pressedLink = -1;
    if (!same)
        return;
    const QString t = toPlainText().mid(l.start, l.length);
    if (l.kind == LinkUrl)
        emit urlClicked(t);
    else
        emit CallNumClicked(t);
}
