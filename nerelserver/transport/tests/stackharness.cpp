/*
 * Runs the real stack on its own dispatcher thread and lets a test drive it step by step.
 * Functions passed to run() travel as messages to that thread, where handleSm executes them and
 * wakes the caller. start() brings the layers up in a fixed order: each request goes through
 * run(), and the bearer manager's answer arrives in a callback that stores it in a global, which
 * start() polls before the next step. WTP's indications pass through HarnessCallbacks into a
 * locked list that tests read as copies. stop() must join the thread before taking away what it
 * uses.
 */
#include "stackharness.h"

#include "cdbsettings.h"
#include "datapath.h"
#include "dispatcher.h"
#include "napi.h"
#include "stackfeatures.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "transportmodules.h"
#include "wtp_internal.h"
#include "zelq.h"

#include "wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>

WapStack *WapStack::current = nullptr;

namespace {
// Borrows a session manager message number, so the dispatcher delivers the job to handleSm, which
// sits in that module's slot.
enum { RUN_MSG = SM_CANCEL };

// Holds only pointers to run()'s locals, so the struct can be copied bytewise into a message and
// out again.
struct RunJob {
    const std::function<void()> *fn;
    std::mutex *lock;
    std::condition_variable *cv;
    bool *done;
};

// Written by the bearer manager's callbacks and polled by start(), hence atomic. For the user and
// the dcb, -2 means no answer yet; a refused registration stores -1.
std::atomic<int> g_regUser{-2}, g_callStatus{-1}, g_dcb{-2}, g_dataStatus{-1};

void handleSm(uint32_t id, void *msg)
{
    // The number is shared with a real message, so the length must match too; anything else is
    // just freed below.
    if (id == RUN_MSG && wap_message_length(msg) == sizeof(RunJob)) {
        RunJob job;
        memcpy(&job, msg, sizeof job);
        (*job.fn)();
        // The function has already run without the lock; only the flag that run() waits on needs
        // it.
        std::lock_guard<std::mutex> g(*job.lock);
        *job.done = true;
        // Notified with the lock still held: run() owns the condition variable on its stack and
        // cannot see done, return and destroy it before this call is over.
        job.cv->notify_all();
    }
    device_Delete_message(msg);
}

int smInit(uint32_t, device_InitDone done) { return done(1); }
int faInit(const void *, device_InitDone done) { return done(1); }

int regCnf(int result, int16_t user, int16_t, void *)
{
    // A refusal becomes -1 rather than staying at -2, so start() stops waiting at once and reports
    // the failure.
    g_regUser = result == 0 ? user : -1;
    return 1;
}
int callStatus(int16_t, int16_t, int status)
{
    g_callStatus = status;
    return 1;
}
int dataStatus(int16_t, int16_t dcb, int status)
{
    // The dcb is taken from the opened status alone; later statuses, such as established, change
    // only g_dataStatus.
    if (status == BM_DS_OPENED)
        g_dcb = dcb;
    g_dataStatus = status;
    return 1;
}
int zero16(int16_t, int16_t, uint16_t) { return 0; }
int unblock(int16_t, int16_t) { return 0; }

// Copies the user data out and releases the buffer, so callers must not touch it afterwards. The
// data begins data_offset bytes into the buffer, and a null buffer gives an empty string.
std::string take(dbuff *d)
{
    std::string s;
    if (d && d->buff_start)
        s.assign(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
    if (d)
        dbuff_release(d);
    return s;
}
} // namespace

// WTP's callbacks carry no context pointer, so they find their stack through WapStack::current.
// Each one turns its arguments into a WtpRecord, whose a and b mean something different for each
// kind.
struct HarnessCallbacks {
    static int invokeInd(int16_t, uint16_t, int16_t tcb, int tcl, int up, dbuff *data)
    {
        WapStack *s = WapStack::current;
        std::string d = take(data);
        s->record({WTP_IND_INVOKE, tcb, tcl, up, d});
        // The answer is sent from inside the indication, already on the dispatcher thread, so it
        // calls WTP directly; going through run() here would make the thread wait for itself.
        if (!s->m_autoResult.empty()) {
            dbuff r;
            dbuff_init(&r);
            r.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)s->m_autoResult.size(), 1));
            memcpy(r.buff_start, s->m_autoResult.data(), s->m_autoResult.size());
            r.buff_length = r.data_length = (uint16_t)s->m_autoResult.size();
            wtp_result_req(tcb, &r);
        }
        return 1;
    }
    static int cnfInd(int16_t, uint16_t, int16_t tcb, const wtp_event *ev)
    {
        std::string exit;
        if (ev->exit_info)
            exit.assign(reinterpret_cast<const char *>(ev->exit_info), ev->exit_length);
        // The event's own indication serves as the kind, so a test can wait for one particular
        // confirmation; exit info, when present, becomes the data.
        WapStack::current->record({ev->indication, tcb, ev->indication, 0, exit});
        return 1;
    }
    static int resultInd(int16_t, uint16_t, int16_t tcb, dbuff *data, uint16_t sarMode, int complete)
    {
        WapStack *s = WapStack::current;
        s->record({WTP_IND_RESULT, tcb, sarMode, complete, take(data)});
        // Applies to the complete result as well as the partial ones. With it switched off, the
        // test has to send the response itself.
        if (s->m_autoRespond)
            wtp_response_req(tcb, nullptr);
        return 1;
    }
    static int abortInd(int16_t, uint16_t, int16_t tcb, uint8_t type, uint8_t reason)
    {
        WapStack::current->record({WTP_IND_ABORT, tcb, type, reason, std::string()});
        return 1;
    }
    static int doneInd(int16_t, uint16_t, int16_t tcb)
    {
        WapStack::current->record({WTP_IND_DONE, tcb, 0, 0, std::string()});
        return 1;
    }
};

wap_addr loopbackAddr(uint32_t bearer)
{
    wap_addr a;
    // Clearing the record also supplies the two middle zeros of 127.0.0.1.
    memset(&a, 0, sizeof a);
    a.bearer = bearer;
    a.addr_len = 4;
    a.addr_data[0] = 127;
    a.addr_data[3] = 1;
    return a;
}

WapStack::WapStack() { current = this; }

WapStack::~WapStack()
{
    stop();
    // A stack created later may have taken over the pointer, and then it must stay.
    if (current == this)
        current = nullptr;
}

// Called on the dispatcher thread while the test thread reads the list, so every access to it
// takes m_lock.
void WapStack::record(const WtpRecord &r)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_records.push_back(r);
}

std::vector<WtpRecord> WapStack::records()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_records;
}

void WapStack::clearRecords()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_records.clear();
}

// Each poll searches the list from its start, so a record that arrived before the call counts and
// the oldest match is returned. To wait for a second one of the same kind and TCB, call
// clearRecords() first.
WtpRecord WapStack::waitFor(int kind, int16_t tcb, int timeoutMs)
{
    WtpRecord found = {0, -1, 0, 0, std::string()};
    waitUntil(
        [&] {
            for (const WtpRecord &r : records())
                if (r.kind == kind && r.tcb == tcb) {
                    found = r;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return found;
}

// Covers everything since the last clearRecords(), so the results of two transactions on one TCB
// come out joined.
std::string WapStack::resultData(int16_t tcb)
{
    std::string s;
    for (const WtpRecord &r : records())
        if (r.kind == WTP_IND_RESULT && r.tcb == tcb)
            s += r.data;
    return s;
}

// Must not be called on the dispatcher thread, which would then be waiting for a message only it
// can handle. Because the caller waits, fn may capture its locals by reference.
void WapStack::run(const std::function<void()> &fn)
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    RunJob job = {&fn, &lock, &cv, &done};
    void *msg = wap_alloc_message(RUN_MSG, sizeof job);
    memcpy(msg, &job, sizeof job);
    if (wap_send_message("device_port", msg) != 1)
        return;
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers a job that finished before the wait began: done is already true and no
    // wake-up is needed.
    cv.wait_for(g, std::chrono::seconds(60), [&] { return done; });
}

// Returns at the first step that fails, naming it. Once the thread exists, stop() still has to end
// it, even after a failure.
std::string WapStack::start(const wtp_config *cfg, int tcbCount)
{
    // One reader thread serves the whole process: stop() leaves it running, and a failed attempt
    // is repeated by the next start().
    static bool readerStarted = false;
    if (!readerStarted)
        readerStarted = device_SockReader_startThread() == 1;

    NAPI_Reset();
    NAPI_Init(0);
    int link = NAPI_OpenLink("wap");
    if (link <= 0)
        return "no data link";

    device_StackModules m;
    memset(&m, 0, sizeof m);
    transport_fillStackModules(&m);
    m.sm_initialize = smInit;
    m.fa_initialize = faInit;
    m.handle_sm = handleSm;
    if (cfg) {
        // The initializer is a plain function pointer, so the lambda cannot capture; the static
        // copy is how the settings reach it.
        static wtp_config s_cfg;
        s_cfg = *cfg;
        m.wtp_initialize = [] { return wtp_initialize(&s_cfg); };
    }
    device_Set_stackModules(&m);
    if (wap_create_port("main_queue", "main_port") != 1)
        return "main_port";
    auto *t = new pthread_t;
    if (pthread_create(t, nullptr, device_main, nullptr) != 0) {
        delete t;
        return "thread";
    }
    m_thread = t;
    // Set as soon as the thread runs, so that stop() joins it if a later step fails.
    m_running = true;
    uint32_t id = 0;
    void *msg = nullptr;
    if (wap_recv_message("main_port", &id, &msg, 30) != 1)
        return "no start-up answer";
    device_Delete_message(msg);
    if (id != BRW_INIT_OVER)
        return "stack start-up failed";
    device_set_callID(link);
    device_Post_FlexNumber(FLEX_SERVER_WORD);

    // These globals outlive a WapStack. Without the reset, a second start() in the same process
    // would take the previous run's answers for its own.
    g_regUser = -2;
    g_callStatus = -1;
    g_dcb = -2;
    g_dataStatus = -1;
    static const bm_cbacks cb = {regCnf, callStatus, dataStatus, zero16, wdp_read_data, unblock};
    run([] { bm_register(&cb); });
    // The wait ends on any answer, refusal included; the sign then tells which it was.
    if (!waitUntil([] { return g_regUser != -2; }) || g_regUser < 0)
        return "bearer manager registration";
    bmUser = (int16_t)g_regUser.load();
    wap_addr nap = loopbackAddr(11);
    int16_t u = bmUser;
    run([&] { bm_make_call(u, 0, &nap, 0, 0); });
    if (!waitUntil([] { return g_callStatus == BM_CALL_CONNECTED; }))
        return "call";
    run([&] { bm_open_dataService(u, 11); });
    if (!waitUntil([] { return g_dcb != -2; }) || g_dcb < 0)
        return "data service";
    dcb = (int16_t)g_dcb.load();
    bm_activateParams p;
    memset(&p, 0, sizeof p);
    p.addr = loopbackAddr(11);
    p.port = 9201;
    int16_t d = dcb;
    run([&] { bm_activate_dataService(u, d, 0, &p, 1); });
    if (!waitUntil([] { return g_dataStatus == BM_DS_ESTABLISHED; }))
        return "activation";

    std::string err;
    // Sockets, registration and TCBs are set up in one job on the dispatcher thread. A return in
    // here leaves only the lambda, so failures are passed out through err.
    run([&] {
        int wdpUser = -1;
        wtp_get_transportIds(&wdpUser, nullptr);
        wdpSock = wdp_socket(wdpUser, d, u);
        wap_addr local = loopbackAddr(11);
        if (wdpSock < 0 || wdp_bind(wdpSock, &local, nullptr, WDP_BIND_BM) != 0) {
            err = "wdp socket";
            return;
        }
        static const wtp_callbacks wcb = {HarnessCallbacks::invokeInd, HarnessCallbacks::cnfInd,
                                          HarnessCallbacks::resultInd, HarnessCallbacks::abortInd,
                                          HarnessCallbacks::doneInd};
        wtpUser = (int16_t)wtp_register(&wcb);
        wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)wdpSock};
        tcbs.assign((size_t)tcbCount, -1);
        if (wtpUser < 0 || wtp_alloc_tcbs(wtpUser, 0, &ep, 0, tcbCount, tcbs.data()) != tcbCount)
            err = "wtp user";
        // The port is read back from the bound socket, so that a test peer knows where to send
        // datagrams.
        int fd = device_DataPath_currentSocket();
        struct sockaddr_in sa;
        socklen_t len = sizeof sa;
        if (fd >= 0 && getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) == 0)
            localUdpPort = ntohs(sa.sin_port);
    });
    return err;
}

// Returns what WTP said to the request itself; the peer's answer comes later as records.
int WapStack::invoke(int16_t tcb, const std::string &pdu, uint16_t port, int tcl, int up, uint16_t sarMode, int more)
{
    int rc = 0;
    run([&] {
        dbuff d;
        dbuff_init(&d);
        // One spare byte keeps the allocation non-empty for an empty PDU. A PDU of 5 bytes gives
        // buff_length 6 and data_length 5, and only the latter is sent.
        d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(pdu.size() + 1), 1));
        memcpy(d.buff_start, pdu.data(), pdu.size());
        d.buff_length = (uint16_t)(pdu.size() + 1);
        d.data_length = (uint16_t)pdu.size();
        wap_addr gw = loopbackAddr(11);
        rc = wtp_invoke_to(tcb, tcl, up, &d, sarMode, more, &gw, port);
    });
    return rc;
}

void WapStack::stop()
{
    if (!m_running)
        return;
    // Cleared first, so a second call, such as the destructor's after an explicit stop(), does
    // nothing.
    m_running = false;
    device_Post_exit();
    auto *t = static_cast<pthread_t *>(m_thread);
    // The port and the module table are in use by the thread, so they go only after it has ended.
    pthread_join(*t, nullptr);
    delete t;
    m_thread = nullptr;
    wap_delete_port("main_queue", "main_port");
    device_Set_stackModules(nullptr);
    NAPI_Reset();
}

int wtpAddressRefs(const wap_addr &addr, uint16_t port)
{
    int idx = wtp_find_address(&addr, port, 0);
    return idx >= 0 ? wtpm.addrs[idx].refs : 0;
}
