#pragma once
// Qt 2's 8-bit string class; Qt 5's QByteArray has all of its behaviour the suite uses.
#include <QByteArray>

typedef QByteArray QCString;
