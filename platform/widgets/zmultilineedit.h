#pragma once
// ZMultiLineEdit: Qt 2's QMultiLineEdit shape over QPlainTextEdit.
#include <QPlainTextEdit>

class ZMultiLineEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ZMultiLineEdit(QWidget *parent = nullptr, bool editorMode = false, int lines = 1,
                            const char *name = nullptr);
    QString text() const { return toPlainText(); }
    void setText(const QString &t) { setPlainText(t); }
    int numLines() const { return document()->blockCount(); }
    QString textLine(int line) const;
    void insertLine(const QString &text, int line = -1);
    void removeLine(int line);
    void setMaxLength(int len) { m_maxLength = len; }
    int maxLength() const { return m_maxLength; }
    bool isEditorMode() const { return m_editorMode; }

private slots:
    void slotEnforceMaxLength();

private:
    bool m_editorMode;
    int m_maxLength = -1;
};
