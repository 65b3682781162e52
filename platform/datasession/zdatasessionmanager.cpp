/*
 * Plays a data connection without a network: requests are noted in a journal and end as scripted
 * beforehand. The scripts and choices are queues used up from the front and shared by all
 * managers. An accepted request returns its link number at once and reports connected or
 * openFailed later, from the event loop.
 */
#include "zdatasessionmanager.h"


#include <QList>
#include <QPair>
#include <QPointer>
#include <QTimer>

namespace {
struct Script {
    ZDataSessionManager::Outcome outcome;
    unsigned short reason;
};
QList<Script> &scripts()
{
    static QList<Script> s;
    return s;
}
QList<QPair<int, QString>> &choices()
{
    static QList<QPair<int, QString>> c;
    return c;
}
// Guarded pointers turn null when a manager is deleted, so breakLink can skip it.
QList<QPointer<ZDataSessionManager>> &managers()
{
    static QList<QPointer<ZDataSessionManager>> m;
    return m;
}
int g_nextLink = 1;
int g_lastLink = -1;
} // namespace

ZDataSessionManager::ZDataSessionManager(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    managers().append(this);
}

void ZDataSessionManager::init(bool withDialogs) { journal() << QString("init %1").arg(withDialogs ? 1 : 0); }

int ZDataSessionManager::request(const QString &profile, const char *how)
{
    Script s{Up, 0};
    if (!scripts().isEmpty())
        s = scripts().takeFirst();
    journal() << QString("%1 %2").arg(how, profile);
    // A refused request uses up its script and is journalled, but takes no link number and emits
    // no signal.
    if (s.outcome == Refused)
        return -1;
    int id = g_nextLink++;
    g_lastLink = id;
    QPointer<ZDataSessionManager> self(this);
    // The zero timer holds the signal back until the caller has received the id that comes with
    // it.
    QTimer::singleShot(0, this, [self, id, s, profile] {
        if (!self)
            return;
        ZLinkInfo info{profile};
        if (s.outcome == Up)
            emit self->connected(id, info);
        else
            emit self->openFailed(id, s.reason, 0);
    });
    return id;
}

int ZDataSessionManager::openLink(const QString &profile) { return request(profile, "open"); }
int ZDataSessionManager::openLinkNoDialog(const QString &profile) { return request(profile, "openNoDialog"); }
void ZDataSessionManager::closeLink(int linkId) { journal() << QString("close %1").arg(linkId); }

int ZDataSessionManager::bindSocket2Link(int fd, int linkId)
{
    journal() << QString("bind %1 %2").arg(fd >= 0 ? "fd" : "nofd").arg(linkId);
    return fd >= 0 ? 0 : -1;
}

void ZDataSessionManager::scriptOutcome(Outcome outcome, unsigned short reason)
{
    scripts().append(Script{outcome, reason});
}

void ZDataSessionManager::breakLink(int linkId)
{
    // -1 stands for the last number handed out by any manager, even if that link failed to open.
    int id = linkId == -1 ? g_lastLink : linkId;
    for (const QPointer<ZDataSessionManager> &m : managers()) {
        if (m) {
            ZLinkInfo info;
            emit m->broken(id, info);
        }
    }
}

QStringList &ZDataSessionManager::journal()
{
    static QStringList j;
    return j;
}

void ZDataSessionManager::resetScript()
{
    // Link numbers run on after a reset, so a test cannot count on starting at 1.
    scripts().clear();
    choices().clear();
    journal().clear();
}

int getProfileNamebySelect(QString &profile)
{
    // With nothing queued the answer is 1 and profile is left alone; only result 0 sets it.
    if (choices().isEmpty())
        return 1;
    QPair<int, QString> c = choices().takeFirst();
    if (c.first == 0)
        profile = c.second;
    return c.first;
}

void ZDataSessionManager::scriptProfileChoice(int result, const QString &name) { choices().append(qMakePair(result, name)); }

