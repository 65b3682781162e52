#pragma once
// ALARMCLOCK_PressLabel: a label that reports every mouse press as clicked().
#include <QLabel>

class ALARMCLOCK_PressLabel : public QLabel {
    Q_OBJECT
public:
    explicit ALARMCLOCK_PressLabel(QWidget *parent = nullptr) : QLabel(parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *) override { emit clicked(); }
};
