#pragma once
// The stack's dispatcher thread running the bearer manager, WDP and WTP, with a test user in the
// session manager's place: it attaches a call, opens and activates a datagram data service, binds
// a WDP socket for WTP and registers as WTP's user. Its WTP indications are recorded, and work
// for the dispatcher thread is run there and waited for.
#include "bm.h"
#include "wdp.h"
#include "wtp.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct WtpRecord {
    int kind;          // WTP_IND_* (1 invoke, 2/4/7 confirmations, 3 result, 5 abort, 6 done)
    int16_t tcb;
    int a, b;          // class/up, sarMode/complete, abort type/reason, confirmation indication
    std::string data;  // user data of an invoke or result
};

class WapStack {
public:
    WapStack();
    ~WapStack();

    // Brings the stack up; empty string on success, else what failed.
    std::string start(const wtp_config *cfg = nullptr, int tcbCount = 4);
    void stop();
    // Runs fn on the dispatcher thread and waits until it has run.
    void run(const std::function<void()> &fn);

    std::vector<WtpRecord> records();
    void clearRecords();
    // Waits until a record of that kind for that TCB exists; returns it (kind 0 on time-out).
    WtpRecord waitFor(int kind, int16_t tcb, int timeoutMs = 30000);
    // Joined result data of a TCB (all its result indications in order).
    std::string resultData(int16_t tcb);
    // When set, each partial result indication is answered with wtp_response_req at once.
    void setAutoRespond(bool on) { m_autoRespond = on; }
    // Answers invokes with this result (responder tests); empty: no answer.
    void setAutoResult(const std::string &r) { m_autoResult = r; }

    // Sends an invoke of class 2 (or tcl) to 127.0.0.1:port on a TCB; the WTP result. more: the
    // message goes on in a later invoke on the same TCB.
    int invoke(int16_t tcb, const std::string &pdu, uint16_t port, int tcl = 2, int up = 0, uint16_t sarMode = 1,
               int more = 0);

    int16_t bmUser = -1, dcb = -1;
    int wdpSock = -1;
    int16_t wtpUser = -1;
    std::vector<int16_t> tcbs;
    int localUdpPort = 0; // the data path socket's own port

    static WapStack *current;
    void record(const WtpRecord &r);

private:
    bool m_running = false;
    void *m_thread = nullptr;
    std::mutex m_lock;
    std::vector<WtpRecord> m_records;
    bool m_autoRespond = true;
    std::string m_autoResult;
    friend struct HarnessCallbacks;
};

// How many references WTP's address table holds on a peer (0 when it has no entry); read on the
// dispatcher thread.
int wtpAddressRefs(const wap_addr &addr, uint16_t port);

// Loopback address records for the stack.
wap_addr loopbackAddr(uint32_t bearer = 11);
