#include "zmultilineedit.h"

#include <QTextBlock>

ZMultiLineEdit::ZMultiLineEdit(QWidget *parent, bool editorMode, int, const char *name)
    : QPlainTextEdit(parent), m_editorMode(editorMode)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    connect(this, &QPlainTextEdit::textChanged, this, &ZMultiLineEdit::slotEnforceMaxLength);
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

void ZMultiLineEdit::slotEnforceMaxLength()
{
    if (m_maxLength < 0)
        return;
    const QString t = toPlainText();
    if (t.size() > m_maxLength) {
        QSignalBlocker block(this);
        setPlainText(t.left(m_maxLength));
        moveCursor(QTextCursor::End);
    }
}
