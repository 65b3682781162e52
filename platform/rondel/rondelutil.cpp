/*
 * Holds the bodies of the browser's helpers: list linking, the message loop, text conversion and
 * search, logging and LEAVE. PostMessage queues a record under m_lock and asks Qt for one
 * slotDrain call, which then delivers one record on the loop's own thread. Log calls meet in
 * Rondel_LogV, where g_logLock keeps lines from different threads apart.
 */
#include "rondelutil.h"

#include <QMetaObject>
#include <QTime>

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

unsigned char rondel_log_enable __attribute__((weak)) = 1;

void Link::Into(Head *head)
{
    // Leaving the old list first means that linking into the same head again moves the object to
    // the tail. A null head just unlinks.
    Out();
    if (!head)
        return;
    m_head = head;
    m_prev = head->m_last;
    m_next = nullptr;
    if (head->m_last)
        head->m_last->m_next = this;
    else
        head->m_first = this;
    head->m_last = this;
}

void Link::Out()
{
    if (!m_head)
        return;
    // A missing neighbour means this link was at that end, so the head's own pointer moves
    // instead.
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_head->m_first = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        m_head->m_last = m_prev;
    m_head = nullptr;
    m_next = m_prev = nullptr;
}

int Head::Cardinal() const
{
    int n = 0;
    for (Link *l = m_first; l; l = l->m_next)
        ++n;
    return n;
}

void Head::Clear()
{
    // Out moves m_first on, which ends the loop, and clears the link's m_head, so a link that
    // outlives the list doesn't reach back into it.
    while (m_first)
        m_first->Out();
}

RondelMessageLoop::RondelMessageLoop() = default;
RondelMessageLoop::~RondelMessageLoop() = default;

void RondelMessageLoop::PostMessage(int id, void *target, int first, int second)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_queue.push_back({id, target, first, second});
    }
    QMetaObject::invokeMethod(this, "slotDrain", Qt::QueuedConnection);
}

void RondelMessageLoop::RemoveMessages(void *target)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Qt calls already queued for removed messages still run; dispatchOne simply returns false if
    // it finds the queue empty.
    for (auto it = m_queue.begin(); it != m_queue.end();)
        it = it->target == target ? m_queue.erase(it) : it + 1;
}

int RondelMessageLoop::Pending()
{
    std::lock_guard<std::mutex> g(m_lock);
    return (int)m_queue.size();
}

bool RondelMessageLoop::dispatchOne()
{
    Msg m;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_queue.empty())
            return false;
        // Taken out under the lock but handled after its release, because m_lock is not recursive
        // and a handler may post or remove messages.
        m = m_queue.front();
        m_queue.pop_front();
    }
    if (m_cb)
        m_cb->HandleMessage(m.id, m.target, m.first, m.second);
    return true;
}

void RondelMessageLoop::DispatchAll()
{
    // Also runs messages that handlers post meanwhile. The loop object is used again after each
    // handler, so a handler run from here must not delete it.
    while (dispatchOne()) {
    }
}

void RondelMessageLoop::slotDrain()
{
    // One message per queued call: a handler may delete the callback's owner, which deletes us.
    dispatchOne();
}

std::u16string Rondel_Utf8ToUtf16(const std::string &s)
{
    QString q = QString::fromUtf8(s.data(), (int)s.size());
    // The size is in 16-bit units, so a character outside the basic plane counts as two, and
    // embedded zeros are kept.
    return std::u16string(reinterpret_cast<const char16_t *>(q.utf16()), (size_t)q.size());
}

std::string Rondel_Utf16ToUtf8(const std::u16string &s)
{
    return QString::fromUtf16(s.data(), (int)s.size()).toUtf8().toStdString();
}

std::string Rondel_Utf16ToUtf8(const uint16_t *s)
{
    if (!s)
        return std::string();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(s)).toUtf8().toStdString();
}

const char *stristr(const char *h, const char *n)
{
    if (!h || !n)
        return nullptr;
    size_t nl = strlen(n);
    for (; *h; ++h)
        if (strncasecmp(h, n, nl) == 0)
            return h;
    // Reached with an empty needle only when the haystack is empty as well; otherwise the loop
    // matches at its first position.
    return nl == 0 ? h : nullptr;
}

namespace {
std::mutex g_logLock;
FILE *g_logFile = nullptr;
int g_logLevel = 5;
} // namespace

void Rondel_LogInit(void)
{
    std::lock_guard<std::mutex> g(g_logLock);
    const char *lvl = getenv("RONDEL_LOG_LEVEL");
    g_logLevel = lvl ? atoi(lvl) : 5;
    const char *path = getenv("RONDEL_LOG_FILE");
    // A file once open stays in use, so a later call can change the level but not the file.
    if (path && *path && !g_logFile)
        g_logFile = fopen(path, "a");
}

void Rondel_Log(int level, const char *prefix, bool newline, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Rondel_LogV(level, prefix, newline, format, ap);
    va_end(ap);
}

void Rondel_LogV(int level, const char *prefix, bool newline, const char *format, va_list ap)
{
    if (!rondel_log_enable || level > g_logLevel || !format)
        return;
    char line[2048];
    // Text beyond 2047 bytes is cut off.
    vsnprintf(line, sizeof line, format, ap);
    std::lock_guard<std::mutex> g(g_logLock);
    FILE *f = g_logFile ? g_logFile : stderr;
    fprintf(f, "%s%s%s", prefix ? prefix : "", line, newline ? "\n" : "");
    fflush(f);
}

const char *prettytime(void)
{
    // One buffer per thread: the text holds until the same thread calls again.
    static thread_local char buf[16];
    snprintf(buf, sizeof buf, "%s", QTime::currentTime().toString("hh:mm:ss.zzz").toLatin1().constData());
    return buf;
}

void LEAVE(int code)
{
    // Travels as a C++ exception, so destructors run on the way to the Trap that catches it.
    throw CleanupCatcher::Leave{code};
}
