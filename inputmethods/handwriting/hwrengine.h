#pragma once
// The recognition worker: characters written without a pause are queued here and recognised in
// order; each candidate list goes back to the GUI thread as a QHWREvent posted to the adapter.
#include "qstrokelist.h"

#include <QEvent>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

class HWR_ENGINE_Matcher;

class QHWREvent : public QEvent {
public:
    enum { TYPE = QEvent::User + 22 };
    QHWREvent(const QStringList &list, int kind) : QEvent(QEvent::Type(TYPE)), candidates(list), kind(kind) {}
    QStringList candidates;
    int kind;
};

class HWREngine : public QThread {
    Q_OBJECT
public:
    enum { CMD_RUN = 21, CMD_STOP = 11 };

    explicit HWREngine(HWR_ENGINE_Matcher *matcher);
    ~HWREngine() override;

    // GUI thread: queues a character and wakes the worker.
    void handOver(const QStrokeList &strokes);
    // GUI thread: ends the worker once the queue it works on is done, and waits for it.
    void stopAndWait();

protected:
    void run() override;

private:
    HWR_ENGINE_Matcher *m_matcher;  // not owned
    QMutex m_lock;                  // guards the queue
    int m_command = CMD_RUN;
    QList<QStrokeList> m_queue;
    QSemaphore m_wake{1};
};
