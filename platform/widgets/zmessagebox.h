#pragma once
// ZMessageBox: a modal box with a picture, a text and up to three buttons; exec() returns the
// number of the button pressed (0, 1, 2), or -1 when the box was closed otherwise.
#include "zbasedialog.h"

#include <QPixmap>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

class ZMessageBox : public ZBaseDialog {
    Q_OBJECT
public:
    ZMessageBox(QWidget *parent, const QPixmap &icon, const QString &text, const QString &button0,
                const QString &button1 = QString(), const QString &button2 = QString());

    // Shows the box and answers the number of the button pressed; -1 when closed otherwise.
    static int information(QWidget *parent, const QPixmap &icon, const QString &text,
                           const QString &button0 = QStringLiteral("OK"), const QString &button1 = QString(),
                           const QString &button2 = QString(), int defaultButton = 0);
    // A box that closes by itself after seconds; does not wait.
    static void timerMessage(QWidget *parent, const QPixmap &icon, const QString &text, int seconds = 2,
                             int style = 0);

    QString text() const;
    // A widget shown below the text (Qt 2's dialog extension).
    void setExtension(QWidget *w);
    int exec() override;

protected:
    QString describe() const override;

private:
    QLabel *m_text;
    QVBoxLayout *m_layout;
    QHBoxLayout *m_buttons;
    int m_buttonCount = 0;
};
