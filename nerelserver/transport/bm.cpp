/* Bearer manager: users, calls (one call control block per NAP address, shared by every request
 * for it), data control blocks and the platform's call and data-path reports. The tables are fixed
 * arrays sized by the configuration; nothing here allocates. */
#include "bm.h"
#include "bm_internal.h"

#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "stacktimer.h"
#include "zelq.h"

#include <string.h>

// The whole state of the module. users stays null until the initialise message is handled and is
// null again after bm_shutdown; the entry points test it, or the zero counts that go with it, to
// tell whether the module runs. Links between the tables are int16_t indexes, with -1 as the end
// of a list.
bm_ControlBlock bmcb;

namespace {
bm_User g_users[BM_MAX_USERS];
bm_Ccb g_ccbs[BM_MAX_BEARERS];
bm_Dcb g_dcbs[BM_MAX_SOCKS];
// Nodes are pooled across users: a bearer count of 3 gives 6 call requests at a time in total,
// whoever makes them. A request that finds no node is answered with BM_CALL_CLEARED.
bm_CallReqNode g_callNodes[2 * BM_MAX_BEARERS];
bm_DataReqNode g_dataNodes[BM_MAX_SOCKS];
bm_CcbUserNode g_ccbUserNodes[BM_MAX_USERS * BM_MAX_BEARERS];

/* Message payloads: in-process, so pointers travel as they are. */
struct InitMsg {
    // Tested for null only; the handler reads the values from copy, so the caller's structure need
    // not outlive bm_initialize.
    const bm_config *config;
    device_InitDone done;
    bm_config copy;
};
struct MakeCallMsg {
    int16_t user, req;
    wap_addr nap;
    uint8_t hasNap;
    uint16_t opt1, opt2;
};
struct UserReqMsg {
    int16_t user, req;
};
struct OpenMsg {
    int32_t user;
    uint32_t bearer;
};
// params.url points at the text behind the structure, inside the same message, so it dies with the
// message when bm_handle_message deletes it.
struct ActivateMsg {
    int16_t user, dcb, req;
    bm_activateParams params;
    int32_t datagram;
    /* the URL text follows */
};
struct CallStatusMsg {
    uint16_t callId;
    uint8_t status;
};

// Copies size bytes into a fresh message and queues it for device_port. A result of 1 says that
// the message is queued, not that the request has worked; outcomes arrive later through callbacks.
int post(uint32_t id, const void *data, uint32_t size, const char *who)
{
    void *msg = wap_alloc_message(id, size);
    if (!msg) {
        device_Log_message(0, "\nBM : %s : Error in message send\n", who);
        return 0;
    }
    memcpy(msg, data, size);
    if (wap_send_message("device_port", msg) != 1) {
        device_Log_message(0, "\nBM : %s : Error in message send\n", who);
        return 0;
    }
    return 1;
}

bool addrEqual(const wap_addr &a, const wap_addr &b)
{
    return a.bearer == b.bearer && a.addr_len == b.addr_len && memcmp(a.addr_data, b.addr_data, a.addr_len) == 0;
}

/* ---- call-request nodes ---- */
int newCallNode(int16_t user, int16_t req, int16_t ccb)
{
    // A reqId of -1 marks a free node, which is why bm_make_call turns negative request ids away.
    // The search stops at the configured bearer count, not at the end of the table.
    for (int i = 0; i < 2 * bmcb.num_bearers; ++i)
        if (bmcb.callNodes[i].reqId == -1) {
            // The new node goes in front: with callHead 4 and node 2 free, node 2 gets next 4 and
            // callHead becomes 2. A user's newest request is therefore met first.
            bmcb.callNodes[i] = {req, ccb, bmcb.users[user].callHead};
            bmcb.users[user].callHead = (int16_t)i;
            return i;
        }
    return -1;
}

void unlinkCallNode(int16_t user, int node)
{
    int16_t *link = &bmcb.users[user].callHead;
    while (*link != -1) {
        if (*link == node) {
            *link = bmcb.callNodes[node].next;
            // Reset only after the relink above, which still needs this node's next; the reset is
            // also what returns it to the pool.
            bmcb.callNodes[node] = {-1, -1, -1};
            return;
        }
        link = &bmcb.callNodes[*link].next;
    }
}

int findCallNode(int16_t user, int16_t req)
{
    for (int16_t n = bmcb.users[user].callHead; n != -1; n = bmcb.callNodes[n].next)
        if (bmcb.callNodes[n].reqId == req)
            return n;
    return -1;
}

bool userHasReqOn(int16_t user, int16_t ccb)
{
    for (int16_t n = bmcb.users[user].callHead; n != -1; n = bmcb.callNodes[n].next)
        if (bmcb.callNodes[n].ccb == ccb)
            return true;
    return false;
}

/* ---- CCB user nodes ---- */
bool ccbHasUser(int16_t ccb, int16_t user)
{
    for (int16_t n = bmcb.ccbs[ccb].userHead; n != -1; n = bmcb.ccbUserNodes[n].next)
        if (bmcb.ccbUserNodes[n].user == user)
            return true;
    return false;
}

bool addCcbUser(int16_t ccb, int16_t user)
{
    for (int i = 0; i < bmcb.num_users * bmcb.num_bearers; ++i)
        if (bmcb.ccbUserNodes[i].user == -1) {
            bmcb.ccbUserNodes[i] = {user, bmcb.ccbs[ccb].userHead};
            bmcb.ccbs[ccb].userHead = (int16_t)i;
            return true;
        }
    device_Log_message(0, "BM : no free CCB user node\n");
    return false;
}

void removeCcbUser(int16_t ccb, int16_t user)
{
    int16_t *link = &bmcb.ccbs[ccb].userHead;
    while (*link != -1) {
        int16_t n = *link;
        if (bmcb.ccbUserNodes[n].user == user) {
            *link = bmcb.ccbUserNodes[n].next;
            bmcb.ccbUserNodes[n] = {-1, -1};
            return;
        }
        link = &bmcb.ccbUserNodes[n].next;
    }
}

// Expects the user list to be empty already: userHead is overwritten, and nodes still linked would
// be lost to the pool. The address and callId stay behind, but lookups skip a block without
// BM_CCB_IN_USE_FLAG.
void freeCcb(int16_t ccb)
{
    bm_Ccb &c = bmcb.ccbs[ccb];
    c.flags &= (uint8_t)~(BM_CCB_IN_USE_FLAG | BM_CALL_CONNECTED_FLAG);
    c.count = 0;
    c.userHead = -1;
}

/* ---- data-request nodes ---- */
bool addDataNode(int16_t user, int16_t dcb)
{
    for (int i = 0; i < bmcb.num_socks; ++i)
        if (bmcb.dataNodes[i].dcb == -1) {
            bmcb.dataNodes[i] = {dcb, bmcb.users[user].dataHead};
            bmcb.users[user].dataHead = (int16_t)i;
            return true;
        }
    device_Log_message(0, "BM : no free data request node\n");
    return false;
}

void bm_delete_dataReqInfoList(int16_t user, int16_t dcb)
{
    int16_t *link = &bmcb.users[user].dataHead;
    while (*link != -1) {
        int16_t n = *link;
        if (bmcb.dataNodes[n].dcb < 0) {
            device_Log_message(0, "\nBM : bm_delete_dataReqInfoList : Error in code.\t    Debug ur code\n");
            return;
        }
        if (bmcb.dataNodes[n].dcb == dcb) {
            *link = bmcb.dataNodes[n].next;
            bmcb.dataNodes[n] = {-1, -1};
            return;
        }
        link = &bmcb.dataNodes[n].next;
    }
}

bool userSlotFree(const bm_User &u)
{
    // bm_register refuses a set with one of these callbacks missing, so a slot has either all four
    // or none, and this test and bm_is_valid_user are opposites for a slot in range.
    return !u.cb.call_status_ind && !u.cb.data_status_ind && !u.cb.tcp_data_ind && !u.cb.wdp_data_ind;
}

void clearUser(bm_User &u)
{
    memset(&u.cb, 0, sizeof u.cb);
    u.callHead = -1;
    u.dataHead = -1;
}

/* ---- handlers ---- */
void bm_process_initializeMsg(InitMsg *m)
{
    bm_config cfg = {BM_MAX_USERS, BM_MAX_BEARERS, BM_MAX_SOCKS, 0};
    if (m->config) {
        cfg = m->copy;
        // A configuration larger than the fixed tables is refused before bmcb is touched, so an
        // earlier setup stays as it was.
        if (cfg.num_users > BM_MAX_USERS || cfg.num_bearers > BM_MAX_BEARERS || cfg.num_socks > BM_MAX_SOCKS) {
            m->done(0);
            return;
        }
    }
    memset(&bmcb, 0, sizeof bmcb);
    bmcb.users = g_users;
    bmcb.ccbs = g_ccbs;
    bmcb.dcbs = g_dcbs;
    bmcb.callNodes = g_callNodes;
    bmcb.dataNodes = g_dataNodes;
    bmcb.ccbUserNodes = g_ccbUserNodes;
    bmcb.num_users = cfg.num_users;
    bmcb.num_bearers = cfg.num_bearers;
    bmcb.num_socks = cfg.num_socks;
    bmcb.resendTimer = -1;
    for (bm_User &u : g_users)
        clearUser(u);
    for (bm_Ccb &c : g_ccbs) {
        memset(&c, 0, sizeof c);
        c.userHead = -1;
    }
    for (bm_Dcb &d : g_dcbs) {
        memset(&d, 0, sizeof d);
        d.idleTimer = -1;
        d.owner = -1;
    }
    for (auto &n : g_callNodes)
        n = {-1, -1, -1};
    for (auto &n : g_dataNodes)
        n = {-1, -1};
    for (auto &n : g_ccbUserNodes)
        n = {-1, -1};
    // A zero answer from the callback turns the start down; wiping bmcb makes users null again, so
    // the module counts as not initialised.
    if (m->done(1) == 0)
        memset(&bmcb, 0, sizeof bmcb);
}

void bm_process_usrRegisterMsg(const bm_cbacks *cb)
{
    for (int16_t i = 0; i < bmcb.num_users; ++i) {
        bm_User &u = bmcb.users[i];
        if (!userSlotFree(u))
            continue;
        // Stored before reg_cnf runs, so that the user id it reports already passes
        // bm_is_valid_user inside the callback. A zero answer gives the slot back.
        u.cb = *cb;
        u.callHead = u.dataHead = -1;
        if (cb->reg_cnf(0, i, -1, &u) == 0)
            clearUser(u);
        return;
    }
    cb->reg_cnf(1, -1, -1, nullptr);
}

int callStatus(int16_t user, int16_t req, int status)
{
    return bmcb.users[user].cb.call_status_ind(user, req, status);
}

// Joins a call that is already up or being set up for the same address, or takes a free block and
// dials. If user 0 asks for an address and user 1 then asks for the same one, the first request
// dials and sets count to 1; the second raises it to 2 with no new call and is told at once
// whether the call is connected or still being set up.
void bm_process_makeCallMsg(const MakeCallMsg *m)
{
    int16_t user = m->user;
    if (!bm_is_valid_user(user))
        return;
    int16_t ccb = -1;
    for (int16_t i = 0; i < bmcb.num_bearers; ++i)
        if ((bmcb.ccbs[i].flags & BM_CCB_IN_USE_FLAG) && addrEqual(bmcb.ccbs[i].nap, m->nap)) {
            ccb = i;
            break;
        }
    if (ccb < 0) {
        for (int16_t i = 0; i < bmcb.num_bearers; ++i)
            if (!(bmcb.ccbs[i].flags & BM_CCB_IN_USE_FLAG)) {
                ccb = i;
                break;
            }
        if (ccb < 0) {
            callStatus(user, m->req, BM_CALL_CLEARED);
            return;
        }
        bm_Ccb &c = bmcb.ccbs[ccb];
        c.flags = BM_CCB_IN_USE_FLAG;
        c.count = 0;
        c.userHead = -1;
        c.nap = m->nap;
        int node = newCallNode(user, m->req, ccb);
        if (node < 0) {
            freeCcb(ccb);
            callStatus(user, m->req, BM_CALL_CLEARED);
            return;
        }
        addCcbUser(ccb, user);
        c.count++;
        uint16_t callId = 0;
        if (device_Make_call(&c.nap, &callId)) {
            c.flags &= (uint8_t)~BM_CALL_CONNECTED_FLAG;
            c.callId = callId;
            if (callStatus(user, m->req, BM_CALL_SETUP) == 0) {
                unlinkCallNode(user, node);
                removeCcbUser(ccb, user);
                freeCcb(ccb);
            }
        } else {
            unlinkCallNode(user, node);
            removeCcbUser(ccb, user);
            freeCcb(ccb);
            callStatus(user, m->req, BM_CALL_CLEARED);
        }
        return;
    }
    bm_Ccb &c = bmcb.ccbs[ccb];
    int existing = findCallNode(user, m->req);
    // A repeat of a request already on this call only gets the status again. It takes no node and
    // does not raise count, so one clear still matches it.
    bool already = existing >= 0 && bmcb.callNodes[existing].ccb == ccb && ccbHasUser(ccb, user);
    int node = -1;
    bool userAdded = false;
    if (!already) {
        node = newCallNode(user, m->req, ccb);
        if (node < 0) {
            callStatus(user, m->req, BM_CALL_CLEARED);
            return;
        }
        // count is of requests, not users: user 0 with requests 1 and 2 on one call makes count 2
        // but has a single entry in the user list.
        c.count++;
        if (!ccbHasUser(ccb, user))
            userAdded = addCcbUser(ccb, user);
    }
    int status = (c.flags & BM_CALL_CONNECTED_FLAG) ? BM_CALL_CONNECTED : BM_CALL_SETUP;
    if (callStatus(user, m->req, status) == 0 && !already) {
        unlinkCallNode(user, node);
        c.count--;
        if (userAdded)
            removeCcbUser(ccb, user);
    }
}

/* One request of a user taken off its call: the last request of a call cancels it. */
void clearCallInternal(int16_t user, int node, bool flagWasOne)
{
    // flagWasOne says that the clear is final. Otherwise the node and the block stay linked, so
    // that the platform's later cleared report still finds the request and tells the user
    // BM_CALL_CLEARED.
    int16_t ccb = bmcb.callNodes[node].ccb;
    bm_Ccb &c = bmcb.ccbs[ccb];
    // A clear that is not final leaves the node in place, so the same request can be cleared
    // again; the test keeps count from going below zero.
    if (c.count)
        c.count--;
    if (flagWasOne)
        unlinkCallNode(user, node);
    if (!userHasReqOn(user, ccb))
        removeCcbUser(ccb, user);
    if (c.count == 0) {
        uint16_t callId = c.callId;
        // Freed ahead of the cancel: a report for this callId that arrives from here on finds no
        // block in use and reaches no user.
        if (flagWasOne)
            freeCcb(ccb);
        device_Cancel_call(callId);
    }
}

void bm_process_clearCallMsg(int16_t user, int16_t req)
{
    // Read before the checks below because reading it also puts the session manager's flag back,
    // which has to happen even when the user or request turns out to be unknown.
    int flag = bm_sm_callReleaseFlag();
    if (!bm_is_valid_user(user))
        return;
    int node = findCallNode(user, req);
    if (node < 0)
        return;
    clearCallInternal(user, node, flag == 1);
}

void bm_process_allCallClearedMsg(int16_t user)
{
    if (!bm_is_valid_user(user))
        return;
    // Passing true is what ends the loop: it makes clearCallInternal unlink the head node,
    // whatever the session manager's flag says.
    while (bmcb.users[user].callHead != -1)
        clearCallInternal(user, bmcb.users[user].callHead, true);
}

// A nonzero status means connected, zero means cleared, and the report fans out to the requests
// sharing the call. Say user 0 joined with request 1, then 2, and then user 1 with request 1: a
// clear is told to user 1 first, then to user 0 for request 2 and request 1, because the lists are
// built at the front.
void bm_process_callResponseInd(uint16_t callId, int status)
{
    int16_t ccb = -1;
    for (int16_t i = 0; i < bmcb.num_bearers; ++i)
        if ((bmcb.ccbs[i].flags & BM_CCB_IN_USE_FLAG) && bmcb.ccbs[i].callId == callId) {
            ccb = i;
            break;
        }
    if (ccb < 0) {
        device_Log_message(0, "BM:bm_process_callResponse Invalid callid by bm_get_ccbIndex");
        return;
    }
    bm_Ccb &c = bmcb.ccbs[ccb];
    if (status)
        c.flags |= BM_CALL_CONNECTED_FLAG;
    int16_t un = c.userHead;
    while (un != -1) {
        int16_t user = bmcb.ccbUserNodes[un].user;
        // Both loops pick up the next index before the node can be released, since unlinkCallNode
        // and the reset below overwrite it with -1.
        int16_t nextUser = bmcb.ccbUserNodes[un].next;
        int16_t n = bmcb.users[user].callHead;
        while (n != -1) {
            int16_t next = bmcb.callNodes[n].next;
            if (bmcb.callNodes[n].ccb == ccb) {
                int16_t req = bmcb.callNodes[n].reqId;
                if (status) {
                    callStatus(user, req, BM_CALL_CONNECTED);
                } else {
                    unlinkCallNode(user, n);
                    callStatus(user, req, BM_CALL_CLEARED);
                }
            }
            n = next;
        }
        if (!status) {
            c.userHead = nextUser;
            bmcb.ccbUserNodes[un] = {-1, -1};
        }
        un = nextUser;
    }
    if (!status)
        freeCcb(ccb);
}

int dataStatus(int16_t user, int16_t dcb, int status)
{
    // A dcb of -1 goes with BM_DS_FAILED when no block could be assigned. A zero answer makes the
    // message handlers for opening and activating, and the established report, take their step
    // back.
    return bmcb.users[user].cb.data_status_ind(user, dcb, status);
}

void setFreeDcb(int16_t dcb)
{
    bm_Dcb &d = bmcb.dcbs[dcb];
    if (d.idleTimer != -1)
        device_Clk_stopTimer(d.idleTimer);
    d.idleTimer = -1;
    d.flags &= (uint8_t)~(BM_DCB_IN_USE_FLAG | BM_DATAPATH_IN_USE_FLAG);
    d.owner = -1;
}

void bm_process_openDataServiceMsg(int16_t user, uint32_t bearer)
{
    if (!bm_is_valid_user(user))
        return;
    for (int16_t i = 0; i < bmcb.num_socks; ++i) {
        bm_Dcb &d = bmcb.dcbs[i];
        if (d.flags & BM_DCB_IN_USE_FLAG)
            continue;
        // The block may carry leftovers of its last owner, so it is set up afresh; the plain
        // assignment to flags also drops old path bits that setFreeDcb leaves set.
        dbuff_init(&d.pending);
        d.flags = BM_DCB_IN_USE_FLAG;
        d.bearer = bearer;
        d.owner = user;
        d.idleTimer = -1;
        d.handle = -1;
        d.connected = 0;
        d.listening = 0;
        if (!addDataNode(user, i)) {
            setFreeDcb(i);
            dataStatus(user, -1, BM_DS_FAILED);
            return;
        }
        if (dataStatus(user, i, BM_DS_OPENED) == 0) {
            bm_delete_dataReqInfoList(user, i);
            setFreeDcb(i);
        }
        return;
    }
    dataStatus(user, -1, BM_DS_FAILED);
}

// Opens the platform path for a block that bm_process_openDataServiceMsg handed out. The request
// must belong to this user, its call must be connected and the block must have no established
// path; otherwise the answer is BM_DS_REFUSED. An unknown user or a block not in use is dropped
// without a report.
void bm_process_activateDataServiceMsg(ActivateMsg *m)
{
    int16_t user = m->user, dcb = m->dcb;
    if (!bm_is_valid_user(user) || dcb < 0 || dcb >= bmcb.num_socks || !(bmcb.dcbs[dcb].flags & BM_DCB_IN_USE_FLAG))
        return;
    int node = findCallNode(user, m->req);
    if (node < 0) {
        dataStatus(user, dcb, BM_DS_REFUSED);
        return;
    }
    bm_Ccb &c = bmcb.ccbs[bmcb.callNodes[node].ccb];
    if (!(c.flags & BM_CCB_IN_USE_FLAG)) {
        device_Log_message(0, "\nBM : bm_process_activateDataServiceMsg : Error in \t                 code, Debug it\n");
        return;
    }
    bm_Dcb &d = bmcb.dcbs[dcb];
    if (!(c.flags & BM_CALL_CONNECTED_FLAG) || (d.flags & BM_DATA_PATH_ESTABLISHED_FLAG)) {
        dataStatus(user, dcb, BM_DS_REFUSED);
        return;
    }
    bmcb.currentCall = c.callId;
    device_ActivateParams p;
    memset(&p, 0, sizeof p);
    p.gateway = m->params.addr;
    p.port = m->params.port;
    p.url_length = m->params.url ? m->params.url_length : 0;
    p.url = m->params.url;
    int fd = -1;
    if (device_Activate_dataPath(&c.callId, &fd, &p, m->datagram)) {
        d.datagram = m->datagram ? 1 : 0;
        // Later platform reports name the path by this handle, and bm_find_dcbByHandle wants the
        // activated flag next to it, so both are set before the user hears of the activation.
        d.handle = fd;
        d.flags |= BM_DATAPATH_ACTIVATED_FLAG;
        if (dataStatus(user, dcb, BM_DS_ACTIVATED) == 0) {
            device_DeActivate_dataPath(fd);
            d.flags &= (uint8_t)~BM_DATAPATH_ACTIVATED_FLAG;
        }
    } else {
        dataStatus(user, dcb, BM_DS_REFUSED);
    }
}

void startIdleTimer(int16_t dcb, const char *okText, const char *failText)
{
    device_Time t = {BM_TCP_IDLE_SECONDS, 0};
    int slot = -1;
    if (device_Clk_startTimer(&t, (uint16_t)(dcb | BM_TCP_IDLE_BIT), MOD_BM, &slot)) {
        bmcb.dcbs[dcb].idleTimer = slot;
        bmcb.dcbs[dcb].flags &= (uint8_t)~BM_DATAPATH_IN_USE_FLAG;
        device_Log_message(0, "%s", okText);
    } else {
        bmcb.dcbs[dcb].idleTimer = -1;
        device_Log_message(0, "%s", failText);
    }
}

void bm_process_activatedDataServiceInd(int16_t dcb, int type)
{
    bm_Dcb &d = bmcb.dcbs[dcb];
    int16_t user = d.owner;
    if (!bm_is_valid_user(user))
        return;
    if (type == DATA_ESTABLISHED) {
        // Set ahead of the callback so that readyDcb lets the user bind or connect from inside it.
        d.flags |= BM_DATA_PATH_ESTABLISHED_FLAG;
        if (dataStatus(user, dcb, BM_DS_ESTABLISHED) == 0) {
            bm_deActivate_dataService(user, dcb);
        } else if (!d.datagram) {
            startIdleTimer(dcb, "BM : BM_TCP_IDLE_TIMER started 1", "BM : BM_TCP_IDLE_TIMER start failed 1");
        }
        return;
    }
    // Platform results 3 to 9 map onto the user's status codes by adding 3: 3 becomes 6 and 9
    // becomes 12. Other types end as BM_DS_FAILED below.
    if (type >= 3 && type <= 9) {
        dataStatus(user, dcb, type + 3);
        return;
    }
    if (type == DATA_TCP_NO_RESPONSE)
        device_Log_message(0, "\ntcp timout: DATA_PATH_NOT_ESTABLISHED_TCP_NO_RESPONSE\n");
    dataStatus(user, dcb, BM_DS_FAILED);
}

void bm_deRegisterMsg(int16_t user)
{
    if (user < 0 || user >= bmcb.num_users)
        return;
    if (!userSlotFree(bmcb.users[user])) {
        bm_process_allCallClearedMsg(user);
        // bm_close_dataService unlinks the block's data node, so the head moves on with each pass
        // and the loop ends. That rests on linked blocks being in use and owned by this user.
        while (bmcb.users[user].dataHead != -1) {
            int16_t dcb = bmcb.dataNodes[bmcb.users[user].dataHead].dcb;
            if (dcb < 0)
                break;
            bm_close_dataService(user, dcb);
        }
    }
    clearUser(bmcb.users[user]);
}
} // namespace

int bm_is_valid_user(int16_t user)
{
    if (user < 0 || user >= bmcb.num_users || !bmcb.users)
        return 0;
    const bm_User &u = bmcb.users[user];
    return u.cb.call_status_ind && u.cb.data_status_ind && u.cb.tcp_data_ind && u.cb.wdp_data_ind;
}

int bm_valid_dcb(int16_t dcb)
{
    return dcb >= 0 && dcb < bmcb.num_socks && bmcb.dcbs;
}

int bm_sm_callReleaseFlag(void)
{
    /* The session manager says whether a clear is final; without one every clear is. */
    const device_StackModules *m = device_Get_stackModules();
    return m && m->sm_get_callClearFlag ? m->sm_get_callClearFlag() : 1;
}

int bm_bearerAccepted(uint32_t b)
{
    return b == 3 || b == 5 || b == 6 || b == 7 || b == 10 || b == 11 || (b >= 243 && b <= 253);
}

// Returns 0 for a missing callback or a failed post. Success of the initialisation itself is
// reported through done, called with 1 or 0 when the message is handled.
int bm_initialize(const bm_config *config, device_InitDone done)
{
    if (!done)
        return 0;
    InitMsg m;
    memset(&m, 0, sizeof m);
    m.config = config;
    m.done = done;
    if (config)
        m.copy = *config;
    return post(BM_INIT_ID, &m, sizeof m, "bm_initialize");
}

int bm_get_configParams(bm_config *out)
{
    if (!out)
        return 0;
    if (bmcb.users)
        *out = {bmcb.num_users, bmcb.num_bearers, bmcb.num_socks, 0};
    else
        *out = {BM_MAX_USERS, BM_MAX_BEARERS, BM_MAX_SOCKS, 0};
    return 1;
}

// Leaves the running configuration alone and only fits the caller's structure to it. With 4
// sockets running, a wish for 10 comes back as 4 and a wish for 2 stays 2; before initialisation
// the structure is overwritten with the table limits.
int bm_set_configParams(bm_config *c)
{
    if (!c)
        return 0;
    if (!bmcb.users) {
        *c = {BM_MAX_USERS, BM_MAX_BEARERS, BM_MAX_SOCKS, 0};
        return 1;
    }
    if (c->num_users > bmcb.num_users) c->num_users = bmcb.num_users;
    if (c->num_bearers > bmcb.num_bearers) c->num_bearers = bmcb.num_bearers;
    if (c->num_socks > bmcb.num_socks) c->num_socks = bmcb.num_socks;
    return 1;
}

int bm_register(const bm_cbacks *cb)
{
    if (!cb || !cb->reg_cnf || !cb->call_status_ind || !cb->data_status_ind || !cb->tcp_data_ind ||
        !cb->wdp_data_ind || !cb->unblock_ind)
        return 0;
    return post(BM_USR_REG_ID, cb, sizeof *cb, "bm_register");
}

int bm_deRegister(int16_t userId)
{
    if (userId < 0)
        return 0;
    // Runs at once in the caller's thread, unlike bm_register, which queues a message: when this
    // returns, the user's call requests and data blocks are released.
    bm_deRegisterMsg(userId);
    return 1;
}

int bm_make_call(int16_t userId, int16_t reqId, const wap_addr *nap, uint16_t opt1, uint16_t opt2)
{
    if (userId < 0 || reqId < 0 || userId >= BM_MAX_USERS)
        return 0;
    MakeCallMsg m;
    memset(&m, 0, sizeof m);
    m.user = userId;
    m.req = reqId;
    // Without an address the message keeps a zeroed one. addrEqual treats two such addresses as
    // the same, so requests without an address share one call.
    if (nap) {
        if (!bm_bearerAccepted(nap->bearer) || nap->addr_len > WAP_ADDR_MAX)
            return 0;
        m.nap = *nap;
        m.hasNap = 1;
    }
    m.opt1 = opt1;
    m.opt2 = opt2;
    return post(BM_MAKE_CALL_ID, &m, sizeof m, "bm_make_call") ? BM_POSTED : BM_FAIL;
}

void bm_clear_call(int16_t userId)
{
    bm_process_allCallClearedMsg(userId);
}

void bm_clear_callReq(int16_t userId, int16_t reqId)
{
    bm_process_clearCallMsg(userId, reqId);
}

void bm_release_call(int16_t userId, int16_t reqId)
{
    if (userId < 0 || reqId < 0) {
        bm_sm_callReleaseFlag(); /* only puts the session manager's flag back */
        return;
    }
    bm_process_clearCallMsg(userId, reqId);
}

int bm_recv_callStatus(uint16_t callId, int status)
{
    if (!bmcb.users)
        return 0;
    // An unknown callId is only logged, so the 1 below says that the module is running, not that a
    // call matched.
    bm_process_callResponseInd(callId, status);
    return 1;
}

int bm_open_dataService(int16_t userId, uint32_t bearer)
{
    // Tests ranges only; whether the user is registered is decided when the message is handled,
    // and an unknown one is dropped without a report.
    if (userId < 0 || userId >= BM_MAX_USERS || !bm_bearerAccepted(bearer))
        return 0;
    OpenMsg m = {userId, bearer};
    return post(BM_OPEN_DATA_SERV_ID, &m, sizeof m, "bm_open_dataService");
}

int bm_activate_dataService(int16_t userId, int16_t dcb, int16_t reqId, const bm_activateParams *p, int datagram)
{
    if (userId < 0 || dcb < 0 || reqId < 0 || userId >= BM_MAX_USERS || dcb >= BM_MAX_SOCKS || !p ||
        !bm_bearerAccepted(p->addr.bearer) || p->addr.addr_len > WAP_ADDR_MAX)
        return 0;
    // url_length bounds the scan, so the text need not be terminated. A length of 20 over a
    // 12-character string gives 12, and the message gets 13 bytes behind the structure, the last
    // for the terminator.
    size_t urlLen = p->url ? strnlen(p->url, p->url_length) : 0;
    size_t size = sizeof(ActivateMsg) + urlLen + 1;
    auto *msg = static_cast<ActivateMsg *>(wap_alloc_message(BM_ACTIVATE_DATA_SERV_ID, (uint32_t)size));
    if (!msg) {
        device_Log_message(0, "\nBM : bm_activate_dataService : Error in message send\n");
        return 0;
    }
    memset(msg, 0, size);
    msg->user = userId;
    msg->dcb = dcb;
    msg->req = reqId;
    msg->params = *p;
    msg->datagram = datagram;
    char *url = reinterpret_cast<char *>(msg + 1);
    if (urlLen)
        memcpy(url, p->url, urlLen);
    // Replaces the caller's pointer that came along with *p: the handler runs later, when that
    // text may be gone.
    msg->params.url = urlLen ? url : nullptr;
    msg->params.url_length = (uint16_t)urlLen;
    if (wap_send_message("device_port", msg) != 1) {
        device_Log_message(0, "\nBM : bm_activate_dataService : Error in message send\n");
        return 0;
    }
    return BM_POSTED;
}

// Works on the tables directly instead of queueing a message, and marks the path established
// straight away, so bind and connect are accepted without waiting for a DATA_ESTABLISHED report.
void bm_activate_datagramService(int16_t userId, int16_t dcb, int16_t reqId, uint32_t bearer, uint16_t port)
{
    if (!bm_is_valid_user(userId) || !bm_valid_dcb(dcb) || !(bmcb.dcbs[dcb].flags & BM_DCB_IN_USE_FLAG))
        return;
    int node = findCallNode(userId, reqId);
    if (node < 0) {
        dataStatus(userId, dcb, BM_DS_REFUSED);
        return;
    }
    bm_Ccb &c = bmcb.ccbs[bmcb.callNodes[node].ccb];
    device_ActivateParams p;
    memset(&p, 0, sizeof p);
    p.gateway.bearer = bearer;
    p.port = port;
    int fd = -1;
    if (device_Activate_dataPath(&c.callId, &fd, &p, 1)) {
        bm_Dcb &d = bmcb.dcbs[dcb];
        d.handle = fd;
        d.datagram = 1;
        d.flags |= BM_DATAPATH_ACTIVATED_FLAG | BM_DATA_PATH_ESTABLISHED_FLAG;
        dataStatus(userId, dcb, BM_DS_ACTIVATED);
    } else {
        dataStatus(userId, dcb, BM_DS_REFUSED);
    }
}

static int readyDcb(int16_t userId, int16_t dcb)
{
    if (!bm_is_valid_user(userId) || !bm_valid_dcb(dcb))
        return 0;
    const bm_Dcb &d = bmcb.dcbs[dcb];
    return (d.flags & BM_DCB_IN_USE_FLAG) && (d.flags & BM_DATA_PATH_ESTABLISHED_FLAG) && d.owner == userId;
}

int bm_bind_dataService(int16_t userId, int16_t dcb, const wap_addr *src, uint16_t port)
{
    if (!src || !bm_bearerAccepted(src->bearer) || !readyDcb(userId, dcb))
        return 0;
    return device_Bind_dataPath(bmcb.dcbs[dcb].handle, src, port);
}

int bm_connect_dataService(int16_t userId, int16_t dcb, const wap_addr *dst, uint16_t port)
{
    if (!dst || !bm_bearerAccepted(dst->bearer) || !readyDcb(userId, dcb))
        return 0;
    bm_Dcb &d = bmcb.dcbs[dcb];
    if (!device_Connect_dataPath(d.handle, dst, port))
        return BM_FAIL;
    /* The datagram socket itself stays unconnected: its sends name the peer each time. */
    d.peer = *dst;
    d.peerPort = port;
    d.connected = 1;
    return BM_DATA_DONE;
}

int bm_listen_dataService(int16_t userId, int16_t dcb, const wap_addr *local, uint16_t port)
{
    if (!local || !bm_bearerAccepted(local->bearer) || !bm_is_valid_user(userId) || !bm_valid_dcb(dcb))
        return 0;
    bm_Dcb &d = bmcb.dcbs[dcb];
    // A listener needs an open block but no call, so no request is looked up. An activated block
    // is refused because storing the new handle would lose the old one.
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || d.owner != userId || (d.flags & BM_DATAPATH_ACTIVATED_FLAG))
        return 0;
    int fd = -1;
    if (!device_Listen_dataPath(&fd, port))
        return 0;
    d.handle = fd;
    d.datagram = 1;
    d.listening = 1;
    d.flags |= BM_DATAPATH_ACTIVATED_FLAG | BM_DATA_PATH_ESTABLISHED_FLAG;
    return 1;
}

// Ends the path but leaves the block with its user: BM_DCB_IN_USE_FLAG and the data node survive,
// so the block can be activated again without a new open. bm_close_dataService is what gives the
// block up.
int bm_deActivate_dataService(int16_t userId, int16_t dcb)
{
    if (!bm_is_valid_user(userId) || !bm_valid_dcb(dcb) || !(bmcb.dcbs[dcb].flags & BM_DCB_IN_USE_FLAG))
        return 0;
    bm_Dcb &d = bmcb.dcbs[dcb];
    if (d.pending.buff_start) {
        d.pending.flags = 0;
        dbuff_release(&d.pending);
        dbuff_init(&d.pending);
    }
    /* A listener is none of the call's paths: closing it must not touch a call's pending activation. */
    if ((d.flags & BM_DATAPATH_ACTIVATED_FLAG) && d.handle >= 0 && d.listening)
        device_Unlisten_dataPath(d.handle);
    else if ((d.flags & BM_DATAPATH_ACTIVATED_FLAG) && d.handle >= 0)
        device_DeActivate_dataPath(d.handle);
    d.handle = -1;
    d.listening = 0;
    d.flags &= (uint8_t)~(BM_DATAPATH_BLOCK_FLAG | BM_DATA_PATH_ESTABLISHED_FLAG | BM_DATAPATH_ACTIVATED_FLAG |
                          BM_DATAPATH_IN_USE_FLAG | BM_SEND_NOTIFY_FLAG);
    d.connected = 0;
    if (bmcb.resendTimer != -1) {
        device_Clk_stopTimer(bmcb.resendTimer);
        bmcb.resendTimer = -1;
    }
    if (d.idleTimer != -1) {
        device_Log_message(0, "bm_process_deActivateDataServiceReq: device_Clk_stopTimer");
        device_Clk_stopTimer(d.idleTimer);
        d.idleTimer = -1;
    }
    return 1;
}

int bm_halt_dataService(int16_t userId)
{
    if (!bm_is_valid_user(userId))
        return 0;
    // Deactivating does not touch the data nodes, so the list can be walked while it happens.
    for (int16_t n = bmcb.users[userId].dataHead; n != -1; n = bmcb.dataNodes[n].next)
        if (bmcb.dataNodes[n].dcb >= 0)
            bm_deActivate_dataService(userId, bmcb.dataNodes[n].dcb);
    return 1;
}

int bm_close_dataService(int16_t userId, int16_t dcb)
{
    if (!bm_valid_dcb(dcb) || !(bmcb.dcbs[dcb].flags & BM_DCB_IN_USE_FLAG))
        return 0;
    int16_t owner = bmcb.dcbs[dcb].owner;
    if (userId < 0 || owner != userId)
        return 0;
    /* A listener's port would stay taken, and its datagrams keep coming, after its service is gone. */
    if (bmcb.dcbs[dcb].listening)
        bm_deActivate_dataService(userId, dcb);
    bm_delete_dataReqInfoList(owner, dcb);
    setFreeDcb(dcb);
    return 1;
}

int bm_find_dcbByHandle(int handle)
{
    if (!bmcb.dcbs)
        return -1;
    for (int16_t i = 0; i < bmcb.num_socks; ++i) {
        const bm_Dcb &d = bmcb.dcbs[i];
        // The activated flag matters: a refused activation leaves its old handle number in the
        // block, and that number may since have been given to another path.
        if ((d.flags & BM_DCB_IN_USE_FLAG) && (d.flags & BM_DATAPATH_ACTIVATED_FLAG) && d.handle == handle)
            return i;
    }
    return -1;
}

int bm_recv_dataStatus(int handle, int type, uint16_t length)
{
    // Waiting data goes straight to the owner's datagram or stream callback, and the callback's
    // answer is returned. Other reports go through bm_process_activatedDataServiceInd and give 1,
    // or 0 when no active block holds the handle.
    if (type == DATA_WAITING) {
        if (bmcb.num_users == 0) {
            device_Log_message(0, "BM : data indication with no users\n");
            return 0;
        }
        int dcb = bm_find_dcbByHandle(handle);
        if (dcb < 0) {
            device_Log_message(0, "BM : data indication for an unknown data handle %d\n", handle);
            return 0;
        }
        bm_Dcb &d = bmcb.dcbs[dcb];
        if (!bm_is_valid_user(d.owner))
            return 0;
        const bm_cbacks &cb = bmcb.users[d.owner].cb;
        return d.datagram ? cb.wdp_data_ind(d.owner, (int16_t)dcb, length)
                          : cb.tcp_data_ind(d.owner, (int16_t)dcb, length);
    }
    int dcb = bm_find_dcbByHandle(handle);
    if (dcb < 0)
        return 0;
    bm_process_activatedDataServiceInd((int16_t)dcb, type);
    return 1;
}

void bm_shutdown(void)
{
    if (!bmcb.users)
        return;
    for (int16_t i = 0; i < bmcb.num_users; ++i) {
        if (!bm_is_valid_user(i))
            continue;
        bm_deRegisterMsg(i);
        if (bmcb.users[i].callHead != -1 && bmcb.users[i].dataHead != -1)
            device_Log_message(0, "\nBM : bm_shutdown : Error in code, debug it.\n");
    }
    // Nulls the table pointers; the tables themselves keep their contents until the next
    // initialisation resets them.
    memset(&bmcb, 0, sizeof bmcb);
}

// The id alone decides which structure msg is read as, so a new id needs the same payload type
// here and where it is posted.
void bm_handle_message(uint32_t id, void *msg)
{
    switch (id) {
    case BM_INIT_ID: bm_process_initializeMsg(static_cast<InitMsg *>(msg)); break;
    case BM_USR_REG_ID: bm_process_usrRegisterMsg(static_cast<const bm_cbacks *>(msg)); break;
    case BM_MAKE_CALL_ID: bm_process_makeCallMsg(static_cast<const MakeCallMsg *>(msg)); break;
    case BM_CLEAR_CALL_ID: {
        auto *m = static_cast<const UserReqMsg *>(msg);
        bm_process_clearCallMsg(m->user, m->req);
        break;
    }
    case BM_CLEAR_ALL_CALL_ID: bm_process_allCallClearedMsg(static_cast<const UserReqMsg *>(msg)->user); break;
    case BM_OPEN_DATA_SERV_ID: {
        auto *m = static_cast<const OpenMsg *>(msg);
        bm_process_openDataServiceMsg((int16_t)m->user, m->bearer);
        break;
    }
    case BM_ACTIVATE_DATA_SERV_ID: bm_process_activateDataServiceMsg(static_cast<ActivateMsg *>(msg)); break;
    case BM_USR_DEREG_ID: bm_deRegisterMsg(static_cast<const UserReqMsg *>(msg)->user); break;
    case BM_RECV_CALLSTATUS_ID: {
        auto *m = static_cast<const CallStatusMsg *>(msg);
        bm_process_callResponseInd(m->callId, m->status);
        break;
    }
    default: break;
    }
    // Runs for unknown ids too. Handlers must copy what they want to keep, because the message,
    // with the URL text in it, is gone after this.
    device_Delete_message(msg);
}

void bm_fill_stackModules(device_StackModules *m)
{
    if (!m)
        return;
    m->bm_initialize = [](const void *config, device_InitDone done) {
        return bm_initialize(static_cast<const bm_config *>(config), done);
    };
    m->bm_shutdown = bm_shutdown;
    m->bm_recv_dataStatus = bm_recv_dataStatus;
    m->bm_recv_callStatus = bm_recv_callStatus;
    m->bm_timeout = bm_timeout;
    m->handle_bm = bm_handle_message;
}
