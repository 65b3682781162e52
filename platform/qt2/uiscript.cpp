/*
 * Holds a first-in, first-out queue of answers and a log of shown lines as process-wide state
 * behind one mutex, which each call but headless() takes.
 */
#include "uiscript.h"

#include <QGuiApplication>
#include <QMutex>
#include <deque>

namespace {
// Not recursive, so a method that holds it must not call another that locks it.
QMutex g_lock;
std::deque<int> g_answers;
QStringList g_shown;
}

void UiScript::push(int answer)
{
    QMutexLocker l(&g_lock);
    g_answers.push_back(answer);
}

bool UiScript::take(int &answer)
{
    QMutexLocker l(&g_lock);
    if (g_answers.empty())
        return false;
    answer = g_answers.front();
    g_answers.pop_front();
    return true;
}

bool UiScript::peek(int &answer)
{
    QMutexLocker l(&g_lock);
    if (g_answers.empty())
        return false;
    answer = g_answers.front();
    return true;
}

int UiScript::pending()
{
    QMutexLocker l(&g_lock);
    return int(g_answers.size());
}

void UiScript::clear()
{
    QMutexLocker l(&g_lock);
    g_answers.clear();
    g_shown.clear();
}

void UiScript::record(const QString &line)
{
    QMutexLocker l(&g_lock);
    g_shown << line;
}

QStringList UiScript::shown()
{
    QMutexLocker l(&g_lock);
    return g_shown;
}

bool UiScript::headless()
{
    // Looks at the platform alone, not at the queue, so callers try take() first, as
    // QPopupMenu::exec() does.
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}
