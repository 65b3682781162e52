#pragma once
// UTIL_ProgressDialog: a progress bar with a label and a cancel key; Qt 2's QProgressDialog shape.
#include "zbasedialog.h"

class QLabel;
class QProgressBar;

class UTIL_ProgressDialog : public ZBaseDialog {
    Q_OBJECT
public:
    explicit UTIL_ProgressDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = true);

    void setLabelText(const QString &text);
    QString labelText() const;
    void setTotalSteps(int steps);
    int totalSteps() const;
    void setProgress(int progress);
    int progress() const;
    // Auto-reset: back to 0 when the total is reached. Auto-close: hides then.
    void setAutoReset(bool on) { m_autoReset = on; }
    void setAutoClose(bool on) { m_autoClose = on; }
    bool wasCancelled() const { return m_cancelled; }

signals:
    void cancelled();

public slots:
    void cancel();
    void reset();

private:
    QLabel *m_label;
    QProgressBar *m_bar;
    bool m_autoReset = true;
    bool m_autoClose = true;
    bool m_cancelled = false;
};
