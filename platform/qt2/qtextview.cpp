#include "qtextview.h"

#include <QTextDocument>

QTextView::QTextView(QWidget *parent, const char *name) : QTextBrowser(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setReadOnly(true);
    // Links are shown, not followed: the view has no place to go.
    setOpenLinks(false);
}

QTextView::QTextView(const QString &text, QWidget *parent, const char *name) : QTextView(parent, name)
{
    setText(text);
}

void QTextView::setText(const QString &text)
{
    m_text = text;
    if (Qt::mightBeRichText(text))
        setHtml(text);
    else
        setPlainText(text);
}
