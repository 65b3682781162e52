#pragma once
// The screen description a soft keyboard writes to the platform's pipe: one package for the whole
// panel, then one per text item on screen. Every package is one write of at most 1024 bytes;
// numbers big-endian, texts UTF-16 high byte first, a null text one zero byte.
#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>

class QPTF;

enum { IM_PACKAGE_MAX = 1024, IM_PACKAGE_TEXT_AT = 29, IM_PACKAGE_TRAILER = 6, IM_PACKAGE_TEXT_MAX = 113,
       IM_PACKAGE_FLAG_TEXT = 1, IM_PACKAGE_FLAG_PIXMAP = 2 };

// Builds one package for a screen rectangle: 0 and the bytes in *out, or -1 (nothing built) for
// an invalid rectangle, a failed clock or texts that do not fit.
int IM_Package_build(const QPTF &panel, const QRect &screenRect, const QString &first, const QString &second,
                     int flags, bool focus, QByteArray *out);
// Builds and writes one package to the panel's pipe: 0, or -1 when it could not be built, there
// is no pipe, or the write failed.
int IM_Package_send(const QPTF &panel, const QRect &screenRect, const QString &first, const QString &second,
                    int flags, bool focus);
