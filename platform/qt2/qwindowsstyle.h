#pragma once
// QWindowsStyle with Qt 2's shape: a style class programs derive their own look from. Qt 5 keeps
// its Windows style private, so this one forwards to it (or to the default style where that is
// missing) and a subclass overrides what it draws differently.
#include <QProxyStyle>

class QWindowsStyle : public QProxyStyle {
    Q_OBJECT
public:
    QWindowsStyle();
};
