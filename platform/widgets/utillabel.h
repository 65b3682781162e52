#pragma once
#include <QLabel>

// UTIL_Label: the frame's text label.
class UTIL_Label : public QLabel {
    Q_OBJECT
public:
    explicit UTIL_Label(QWidget *parent = nullptr, const char *name = nullptr);
    UTIL_Label(const QString &text, QWidget *parent = nullptr, const char *name = nullptr);
};
