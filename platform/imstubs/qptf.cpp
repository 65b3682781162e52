/*
 * Reports a panel's state bits and screen rectangle from its widget, with 0 and an empty rectangle
 * without one; the pipe descriptor is shared by all panels.
 */
#include "qptf.h"

#include <QWidget>
#include <atomic>

namespace {
std::atomic<int> g_writePipe{-1};
}

void QPTF::setWritePipe(int fd) { g_writePipe = fd; }

int QPTF::getWritePipe() const { return g_writePipe; }

int QPTF::ptf_getState() const
{
    int s = 0;
    if (m_self && m_self->isVisible())
        s |= 1;
    if (m_self && m_self->hasFocus())
        s |= 2;
    return s;
}

QRect QPTF::globalRect() const
{
    if (!m_self)
        return QRect();
    return QRect(m_self->mapToGlobal(QPoint(0, 0)), m_self->size());
}
