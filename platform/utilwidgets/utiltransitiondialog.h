#pragma once
// UTIL_TransitionDialog: the frame's waiting box: a text under a small running animation, shown
// while work goes on in the event loop; it has no keys and closes when its owner hides it.
#include "zbasedialog.h"

class QLabel;
class QTimer;

class UTIL_TransitionDialog : public ZBaseDialog {
    Q_OBJECT
public:
    explicit UTIL_TransitionDialog(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);
    void setText(const QString &text);
    QString text() const;
    // Shows the box without waiting (recorded like a modal box).
    void start();
    void stop();

protected:
    QString describe() const override;

private:
    QLabel *m_text;
    QLabel *m_anim;
    QTimer *m_timer;
    int m_frame = 0;
};
