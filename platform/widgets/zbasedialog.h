#pragma once
// ZBaseDialog: the frame's modal dialog. exec() takes a scripted answer when a test queued one
// (UiScript), and never blocks on the offscreen platform where nobody can answer.
#include <QDialog>

class ZBaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZBaseDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = true,
                         Qt::WindowFlags f = Qt::WindowFlags());
    int exec() override;

protected:
    // One line for the record of what was shown; by default the class name and the title.
    virtual QString describe() const;
    // Keeps the dialog on the phone's 240x320 screen (see fitToScreen).
    void showEvent(QShowEvent *e) override;

public:
    // Narrows a dialog wider or taller than the screen to it (its text wraps to the new width)
    // and moves it wholly onto the screen. Called on every show.
    void fitToScreen();
};

// UTIL_Dialog: a dialog with a title line, a content widget and its own soft-key bar.
class UTIL_CST;
class QLabel;
class QVBoxLayout;

class UTIL_Dialog : public ZBaseDialog {
    Q_OBJECT
public:
    explicit UTIL_Dialog(int type = 0, bool modal = true, QWidget *parent = nullptr, const char *name = nullptr,
                         Qt::WindowFlags f = Qt::WindowFlags());
    int dialogType() const { return m_type; }
    void setDlgTitle(const QString &title);
    QString dlgTitle() const;
    // The content takes the place of the old one, which is deleted.
    void setDlgContent(QWidget *content);
    QWidget *getDlgContent() const { return m_content; }
    // The dialog's soft-key bar, made on first use with "Ok" and "Cancel"-style keys.
    UTIL_CST *getDlgCst();
    void setDlgCst(UTIL_CST *cst);

protected:
    QString describe() const override;

private:
    int m_type;
    QVBoxLayout *m_layout;
    QLabel *m_title;
    QWidget *m_content = nullptr;
    UTIL_CST *m_cst = nullptr;
};
