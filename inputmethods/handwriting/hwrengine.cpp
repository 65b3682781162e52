/*
 * Runs recognition on its own thread. handOver() queues strokes under the lock and wakes run(),
 * which empties the whole queue for each wake-up.
 */
#include "hwrengine.h"

#include "hwr_engine_matcher.h"

#include <QCoreApplication>

HWREngine::HWREngine(HWR_ENGINE_Matcher *matcher) : m_matcher(matcher)
{
    // The unit is held while the worker has nothing to do.
    m_wake.acquire();
}

HWREngine::~HWREngine()
{
    if (isRunning())
        stopAndWait();
}

void HWREngine::handOver(const QStrokeList &strokes)
{
    {
        QMutexLocker l(&m_lock);
        m_queue.append(strokes);
    }
    // One pending unit is enough, since a single wake-up drains everything queued.
    if (m_wake.available() == 0)
        m_wake.release();
}

void HWREngine::stopAndWait()
{
    {
        QMutexLocker l(&m_lock);
        m_command = CMD_STOP;
    }
    // Wakes a sleeping worker so that it sees the command; otherwise wait() would block forever.
    m_wake.release();
    wait();
}

void HWREngine::run()
{
    if (!m_matcher || !m_matcher->libraryLoaded())
        return;
    for (;;) {
        m_wake.acquire();
        {
            QMutexLocker l(&m_lock);
            if (m_command != CMD_RUN && m_queue.isEmpty())
                return;
        }
        for (;;) {
            QStrokeList next(QStrokeList::COPY_STEP);
            {
                QMutexLocker l(&m_lock);
                if (m_queue.isEmpty())
                    break;
                // Copied under the lock and recognised outside it, so handOver() need not wait for
                // a recognition.
                next = m_queue.first();
            }
            int kind = 0;
            const QStringList list = m_matcher->recognise(next, &kind);
            if (!list.isEmpty())
                QCoreApplication::postEvent(m_matcher, new QHWREvent(list, kind));
            QMutexLocker l(&m_lock);
            // Removed only after recognition; handOver() appends at the end, so the first entry is
            // still this one.
            m_queue.removeFirst();
        }
        QMutexLocker l(&m_lock);
        if (m_command != CMD_RUN)
            return;
    }
}
