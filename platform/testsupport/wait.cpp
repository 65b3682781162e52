/*
 * Alternates between the caller's condition and short pauses, checking at least once even with a
 * zero timeout.
 */
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        // One last check, for a condition met since the one above.
        if (clock.elapsed() >= timeoutMs)
            return condition();
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        QThread::msleep(pollMs);
    }
}
