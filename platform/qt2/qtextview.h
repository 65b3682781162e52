#pragma once
// QTextView with Qt 2's shape: a read-only view of rich text (a small HTML subset) that scrolls.
#include <QTextBrowser>

class QTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QTextView(QWidget *parent = nullptr, const char *name = nullptr);
    QTextView(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);
    // Rich text when the text looks like markup, plain text otherwise (Qt 2's automatic format).
    void setText(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};
