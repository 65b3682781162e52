/*
 * Gives the tests a disk sync that fails on demand, the stored records as copies, and a timed run
 * of the event loop.
 */
#include "alarmtestsupport.h"

#include "alarmsettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

static std::atomic<int> g_fsyncErrno{0};

// Takes the place of the C library's fsync in the test programs.
extern "C" int fsync(int fd)
{
    if (int e = g_fsyncErrno.load()) {
        errno = e;
        return -1;
    }
    // The system call is made directly, because calling fsync here would only come back to this
    // function.
    return int(syscall(SYS_fsync, fd));
}

void ALARMTEST_failDiskSync(int err)
{
    g_fsyncErrno = err;
}

std::vector<ALARMCLOCK_AlarmRecord> ALARMTEST_storedAlarms()
{
    ALARMCLOCK_SettingInfo::destroyInstance();
    std::vector<ALARMCLOCK_AlarmRecord> out;
    ALARMCLOCK_SettingInfo *s = ALARMCLOCK_SettingInfo::instance();
    for (uint32_t i = 0; i < s->count(); ++i)
        out.push_back(*s->alarmAt(i));
    ALARMCLOCK_SettingInfo::destroyInstance();
    return out;
}

void ALARMTEST_pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // The check comes last, so even 0 ms gives one round of events and deferred deletions.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}
