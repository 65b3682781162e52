#include "qwindowsstyle.h"

#include <QStyleFactory>

// The proxy owns the style it forwards to; a null base means the application's default style.
QWindowsStyle::QWindowsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}
