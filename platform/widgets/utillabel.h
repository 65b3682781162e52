#pragma once
#include <QLabel>

// UTIL_Label: the frame's text label. A label used as a row of a menu screen reports a tap and the
// select key with clicked().
class UTIL_Label : public QLabel {
    Q_OBJECT
public:
    explicit UTIL_Label(QWidget *parent = nullptr, const char *name = nullptr);
    UTIL_Label(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
};
