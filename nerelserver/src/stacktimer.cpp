/* Module timers: slots on the dispatcher side, POSIX real-time-signal timers on the timer thread.
 * Each timer's signal is aimed at the timer thread itself, and the handler only marks its slot,
 * so no other thread's wait or socket call is ever interrupted. */
#include "stacktimer.h"

#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "zelq.h"

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
struct TimerSlot {
    uint8_t inUse;
    int module;
    uint16_t info;
    /* Counts the starts on this slot: an expiry names the start it belongs to, so one already on
     * its way when its timer was stopped reaches neither the stopper nor the slot's next owner. */
    uint32_t run;
};
TimerSlot g_slots[DEVICE_TIMER_SLOTS];

struct SignalSlot {
    std::atomic<int> state; /* 0 free, 1 armed, 2 delivered */
    int signo;
    timer_t timer;
    bool hasTimer;
    uint32_t *startMsg;
};
SignalSlot g_sig[DEVICE_TIMER_SLOTS];
pthread_t g_thread;
bool g_threadRunning = false;

const char *kWeekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

void onSignal(int signo, siginfo_t *, void *)
{
    for (auto &s : g_sig)
        if (s.signo == signo && s.state.load() == 1)
            s.state.store(2);
}

void clearSignalSlot(SignalSlot &s)
{
    if (s.hasTimer)
        timer_delete(s.timer);
    s.hasTimer = false;
    if (s.startMsg)
        device_Delete_message(s.startMsg);
    s.startMsg = nullptr;
    s.state.store(0);
}

bool armSignalSlot(SignalSlot &s, uint32_t *msg)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(s.signo, &sa, nullptr) != 0) {
        device_Log_message(0, " Sig action failed \n");
        return false;
    }
    struct sigevent ev;
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = s.signo;
    ev._sigev_un._tid = (pid_t)syscall(SYS_gettid);
    if (timer_create(CLOCK_REALTIME, &ev, &s.timer) != 0) {
        device_Log_message(0, " timer create failed \n");
        return false;
    }
    s.hasTimer = true;
    struct itimerspec its;
    memset(&its, 0, sizeof its);
    its.it_value.tv_sec = msg[1];
    s.state.store(1);
    if (timer_settime(s.timer, 0, &its, nullptr) != 0) {
        device_Log_message(0, " timer set time failed \n");
        timer_delete(s.timer);
        s.hasTimer = false;
        s.state.store(0);
        return false;
    }
    s.startMsg = msg;
    return true;
}

void deliverExpiries()
{
    for (auto &s : g_sig) {
        if (s.state.load() != 2)
            continue;
        const uint32_t words[2] = {s.startMsg ? s.startMsg[0] : 0, s.startMsg ? s.startMsg[2] : 0};
        s.state.store(0);
        clearSignalSlot(s);
        wap_post_message("device_port", ADAPT_TIMER_EXPIRED, words, sizeof words);
    }
}

struct StartGate {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    int state = 0; /* 0 pending, 1 ready, -1 failed */
};

void *timerThread(void *arg)
{
    auto *gate = static_cast<StartGate *>(arg);
    int ok = wap_create_port("timer_queue", "timer_port") == 1;
    if (!ok)
        device_Log_message(0, "Timer Message Queue creation failed\n");
    /* Only the real-time signals of this thread's own timers are let in here. */
    sigset_t set;
    sigemptyset(&set);
    for (int i = 0; i < DEVICE_TIMER_SLOTS; ++i) {
        g_sig[i].state.store(0);
        g_sig[i].signo = SIGRTMIN + i;
        g_sig[i].hasTimer = false;
        g_sig[i].startMsg = nullptr;
        sigaddset(&set, SIGRTMIN + i);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    pthread_mutex_lock(&gate->lock);
    gate->state = ok ? 1 : -1;
    pthread_cond_signal(&gate->cond);
    pthread_mutex_unlock(&gate->lock);
    if (!ok)
        return nullptr;

    for (;;) {
        uint32_t id = 0;
        void *msg = nullptr;
        int got = wap_recv_message("timer_queue", &id, &msg, 1);
        deliverExpiries();
        if (got != 1)
            continue;
        auto *words = static_cast<uint32_t *>(msg);
        if (id == POSIX_TIMER_START) {
            SignalSlot *free = nullptr;
            for (auto &s : g_sig)
                if (s.state.load() == 0 && !s.startMsg) {
                    free = &s;
                    break;
                }
            if (!free) {
                device_Log_message(0, " No timer slots left \n");
                device_Delete_message(msg);
            } else if (!armSignalSlot(*free, words)) {
                device_Log_message(0, " Timer creation failed \n");
                device_Delete_message(msg);
            }
        } else if (id == POSIX_TIMER_END) {
            for (auto &s : g_sig)
                if (s.state.load() != 0 && s.startMsg && s.startMsg[0] == words[0]) {
                    clearSignalSlot(s);
                    break;
                }
            device_Delete_message(msg);
        } else if (id == POSIX_TIMER_THREAD_EXIT) {
            device_Delete_message(msg);
            for (auto &s : g_sig)
                if (s.startMsg || s.hasTimer)
                    clearSignalSlot(s);
            wap_delete_port("timer_queue", "timer_port");
            return nullptr;
        } else {
            device_Delete_message(msg);
        }
    }
}

void fillDate(const struct tm &tm, device_Date *d)
{
    memset(d, 0, sizeof *d);
    d->hour = (uint8_t)tm.tm_hour;
    d->minute = (uint8_t)tm.tm_min;
    d->second = (uint8_t)tm.tm_sec;
    d->day = (uint8_t)tm.tm_mday;
    d->month = (uint8_t)(tm.tm_mon + 1);
    d->year = (uint16_t)(tm.tm_year + 1900);
    d->weekday = (uint8_t)tm.tm_wday;
    d->dst = (uint8_t)(tm.tm_isdst > 0);
    d->yday = (uint16_t)tm.tm_yday;
}
} // namespace

int device_Clk_getTime(device_Time *t)
{
    if (!t)
        return 0;
    time_t now = time(nullptr);
    if (now == (time_t)-1)
        return 0;
    t->value = now;
    t->unit = 0;
    return 1;
}

int device_Clk_makeTime(const device_Date *d, device_Time *t)
{
    if (!d || !t)
        return 0;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_hour = d->hour;
    tm.tm_min = d->minute;
    tm.tm_sec = d->second;
    tm.tm_mday = d->day;
    tm.tm_mon = d->month - 1;
    tm.tm_year = d->year - 1900;
    tm.tm_wday = d->weekday;
    tm.tm_yday = d->yday;
    tm.tm_isdst = d->dst;
    time_t v = mktime(&tm);
    if (v == (time_t)-1)
        return 0;
    t->value = v;
    t->unit = 0;
    return 1;
}

int device_Clk_getLocalTime(const device_Time *t, device_Date *d)
{
    if (!t || !d)
        return 1;
    time_t v = (time_t)(t->unit == 1 ? t->value / 1000 : t->value);
    struct tm tm;
    localtime_r(&v, &tm);
    fillDate(tm, d);
    return 1;
}

int device_Clk_formatTimeStamp(const device_Date *d, char *text, size_t offset)
{
    if (!d || !text || d->month < 1 || d->month > 12 || d->weekday > 6)
        return 0;
    char wd[4], mo[4];
    memcpy(wd, kWeekdays[d->weekday], 4);
    memcpy(mo, kMonths[d->month - 1], 4);
    wd[0] = (char)(wd[0] - 'a' + 'A');
    mo[0] = (char)(mo[0] - 'a' + 'A');
    sprintf(text + offset, "%s, %02u %s %u %02u:%02u:%02u ", wd, d->day, mo, d->year, d->hour, d->minute,
            d->second);
    return 1;
}

int device_Clk_getTimeStamp(char *text, size_t offset)
{
    device_Time t;
    if (!device_Clk_getTime(&t))
        return 0;
    device_Date d;
    device_Clk_getLocalTime(&t, &d);
    return device_Clk_formatTimeStamp(&d, text, offset);
}

int device_Clk_startTimer(const device_Time *duration, uint16_t info, int module, int *slot)
{
    int s = -1;
    for (int i = 0; i < DEVICE_TIMER_SLOTS; ++i)
        if (!g_slots[i].inUse) {
            s = i;
            break;
        }
    if (s < 0 || !duration)
        return 0;
    g_slots[s] = {1, module, info, g_slots[s].run + 1};
    int64_t secs = duration->unit == 1 ? duration->value / 1000 : duration->value;
    if (secs <= 0)
        secs = 1;
    auto *msg = static_cast<uint32_t *>(wap_alloc_message(POSIX_TIMER_START, 12));
    if (!msg) {
        g_slots[s].inUse = 0;
        return 0;
    }
    msg[0] = (uint32_t)s;
    msg[1] = (uint32_t)secs;
    msg[2] = g_slots[s].run;
    if (wap_send_message("timer_port", msg) != 1) {
        device_Delete_message(msg);
        g_slots[s].inUse = 0;
        return 0;
    }
    if (slot)
        *slot = s;
    return 1;
}

int device_Clk_stopTimer(int slot)
{
    if (slot < 0 || slot >= DEVICE_TIMER_SLOTS)
        return 0;
    g_slots[slot].inUse = 0;
    uint32_t s = (uint32_t)slot;
    return wap_post_message("timer_port", POSIX_TIMER_END, &s, sizeof s) == 1 ? 1 : 0;
}

int device_Timer_slotInUse(int slot)
{
    return slot >= 0 && slot < DEVICE_TIMER_SLOTS && g_slots[slot].inUse;
}

void adapt_session_timeout(int slot, uint16_t callId);
void adapt_tcp_timeout(int slot, uint16_t fd);

int process_timer_timeout(int slot, uint16_t info, int module)
{
    device_Log_message(0, "process_timer_timeout : Timer id = %d, Timer_info =%d, Timer_module =%d\n", slot, info,
                       module);
    const device_StackModules *m = device_Get_stackModules();
    switch (module) {
    case MOD_BM: if (m->bm_timeout) m->bm_timeout(slot, info); break;
    case MOD_FA:
        device_Log_message(0, "Fetch Agent  Timer Timeout");
        if (m->fa_timeout)
            m->fa_timeout(slot, info);
        break;
    case MOD_SM: device_Log_message(0, " Session Manager Timer Timeout"); break;
    case MOD_CDB: device_Log_message(0, " CDB Module Timer Timeout"); break;
    case MOD_WSP: if (m->wsp_timeout) m->wsp_timeout(slot, info); break;
    case MOD_WTP: if (m->wtp_timeout) m->wtp_timeout(slot, info); break;
    case MOD_WTLS: if (m->wtls_timeout) m->wtls_timeout(slot, info); break;
    case MOD_WDP: device_Log_message(0, " WDP Timer Timeout"); break;
    case MOD_WFW: device_Log_message(0, "WFW Timer Timeout"); break;
    case MOD_ADAPT: adapt_session_timeout(slot, info); break;
    case MOD_ZAV: {
        uint32_t words[2] = {0, info};
        wap_post_message("p/AFW_PORT_NAME", ZAV_TIMER_EXPIRED, words, sizeof words);
        break;
    }
    case MOD_ADAPT_DATAPATH: adapt_tcp_timeout(slot, info); break;
    default:
        device_Log_message(0, "adapt_timer : process_timer_timeout : UNKNOWN module timeout message received\n");
        break;
    }
    return 1;
}

void device_Timer_expired(int slot)
{
    if (slot < 0 || slot >= DEVICE_TIMER_SLOTS)
        return;
    TimerSlot s = g_slots[slot];
    g_slots[slot].inUse = 0;
    process_timer_timeout(slot, s.info, s.module);
}

void device_Timer_expiryMessage(const void *msg)
{
    if (!msg || wap_message_length(const_cast<void *>(msg)) < 8)
        return;
    const auto *words = static_cast<const uint32_t *>(msg);
    const uint32_t slot = words[0];
    if (slot >= DEVICE_TIMER_SLOTS || !g_slots[slot].inUse || g_slots[slot].run != words[1]) {
        device_Log_message(0, "Timer %u expired after it was stopped: dropped\n", (unsigned)slot);
        return;
    }
    device_Timer_expired((int)slot);
}

int device_Timer_start(void)
{
    memset(g_slots, 0, sizeof g_slots);
    StartGate gate;
    /* Every thread made from here on keeps the timer signals blocked; only the timer thread opens them. */
    sigset_t set, old;
    sigemptyset(&set);
    for (int i = 0; i < DEVICE_TIMER_SLOTS; ++i)
        sigaddset(&set, SIGRTMIN + i);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    int rc = pthread_create(&g_thread, nullptr, timerThread, &gate);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        device_Log_message(0, "Error in creating timer thread\n");
        return 0;
    }
    pthread_mutex_lock(&gate.lock);
    while (gate.state == 0)
        pthread_cond_wait(&gate.cond, &gate.lock);
    int state = gate.state;
    pthread_mutex_unlock(&gate.lock);
    if (state < 0) {
        pthread_join(g_thread, nullptr);
        return 0;
    }
    g_threadRunning = true;
    return 1;
}

void device_Timer_stop(void)
{
    if (!g_threadRunning)
        return;
    wap_post_message("timer_port", POSIX_TIMER_THREAD_EXIT, nullptr, 0);
    pthread_join(g_thread, nullptr);
    g_threadRunning = false;
}
