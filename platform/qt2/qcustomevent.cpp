/*
 * Builds events from a caller's type and pointer, and wakes the event dispatcher of the thread the
 * application object lives in, when there is one.
 */
#include "qcustomevent.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

QCustomEvent::QCustomEvent(int type, void *data) : QEvent(QEvent::Type(type)), m_data(data) {}

QCustomEvent::QCustomEvent(Type type, void *data) : QEvent(type), m_data(data) {}

void wakeUpGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread()))
        dispatcher->wakeUp();
}
