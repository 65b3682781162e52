/* The dispatcher brings the modules up one after another, driven by their init-done messages,
 * then hands each message to the module its id belongs to. A start-up failure shuts down what
 * was started and tells "main_port", so the start-up thread never waits for ever. */
#include "dispatcher.h"

#include "datapath.h"
#include "stackfeatures.h"
#include "stackfile.h"
#include "stackmodules.h"
#include "stackmsg.h"
#include "stacktimer.h"
#include "zelq.h"

#include <mutex>
#include <string.h>
#include <string>

namespace {
device_StackModules g_modules;
std::mutex g_modulesLock;
std::string g_sessionHeaders;

enum Started { ST_BM = 1, ST_CDB = 2, ST_WDP = 4, ST_CERT = 8, ST_WTLS = 16, ST_WTP = 32, ST_WSP = 64, ST_SM = 128,
               ST_FA = 256 };

struct Dispatcher {
    unsigned started = 0;
    bool end = false;
};

int postInit(uint32_t id, uint8_t status)
{
    uint8_t payload[4] = {status, 0, 0, 0};
    return device_Post_message(id, MOD_ADAPT, payload) ? 1 : 0;
}

void endThread()
{
    wap_delete_port("device_queue", "device_port");
}

void startupFailed(Dispatcher &d, const device_StackModules &m)
{
    device_Log_message(0, "device_main: module start-up failed, shutting down the started modules\n");
    if ((d.started & ST_BM) && m.bm_shutdown) m.bm_shutdown();
    if ((d.started & ST_CDB) && m.cdb_shutdown) m.cdb_shutdown();
    if ((d.started & ST_WSP) && m.wsp_shutdown) m.wsp_shutdown();
    if ((d.started & ST_WTP) && m.wtp_shutdown) m.wtp_shutdown();
    if ((d.started & ST_WTLS) && m.wtls_shutdown) m.wtls_shutdown();
    if ((d.started & ST_SM) && m.sm_shutdown) m.sm_shutdown();
    if ((d.started & ST_FA) && m.fa_shutdown) m.fa_shutdown();
    device_Timer_stop();
    /* Lets the waiting start-up thread give up instead of waiting for BRW_INIT_OVER. */
    wap_post_message("main_port", BRW_INIT_FAILED, nullptr, 0);
    d.end = true;
}

bool startStep(Dispatcher &d, const device_StackModules &m, uint32_t id)
{
    switch (id) {
    case BM_INIT_MESG:
        d.started |= ST_BM;
        if (m.cdb_initialize)
            return m.cdb_initialize(device_CDB_initDone) != 0;
        return device_CDB_initDone(1) == 1;
    case CDB_INIT_MESG:
    case CKM_INIT_MESG:
        d.started |= ST_CDB;
        if (m.wdp_initialize && m.wdp_initialize() < 0)
            return false;
        d.started |= ST_WDP;
        if (m.certlist_load)
            m.certlist_load();
        d.started |= ST_CERT;
        if (m.wtls_initialize && m.wtls_initialize() < 1)
            return false;
        d.started |= ST_WTLS;
        if (m.wtp_initialize && m.wtp_initialize() < 1)
            return false;
        d.started |= ST_WTP;
        if (m.wsp_initialize && m.wsp_initialize() != 32767)
            return false;
        d.started |= ST_WSP;
        if (m.sm_initialize)
            return m.sm_initialize(0, device_SM_initDone) != 0;
        return device_SM_initDone(1) == 1;
    case SM_INIT_MESG:
        d.started |= ST_SM;
        if (m.fa_initialize)
            return m.fa_initialize(nullptr, device_FA_initDone) != 0;
        return device_FA_initDone(1) == 1;
    case FA_INIT_MESG:
        d.started |= ST_FA;
        if (m.uap_initialize && !m.uap_initialize())
            return false;
        if (wap_post_message("main_port", BRW_INIT_OVER, nullptr, 0) != 1) {
            device_Log_message(0, "device_main: PH_INIT_MESG:msgsend call failed.");
            d.end = true;
        }
        return true;
    }
    return true;
}

void shutdownStack(const device_StackModules &m)
{
    if (m.fa_shutdown) m.fa_shutdown();
    if (m.sm_shutdown) m.sm_shutdown();
    if (m.wsp_shutdown) m.wsp_shutdown();
    if (m.wtp_shutdown) m.wtp_shutdown();
    if (m.wtls_shutdown) m.wtls_shutdown();
    if (m.certlist_release) m.certlist_release();
    if (m.cdb_shutdown) m.cdb_shutdown();
    if (m.bm_shutdown) m.bm_shutdown();
    device_Timer_stop();
}

/* Messages device_main frees itself right after their handler. */
bool freedAfterHandler(uint32_t id)
{
    static const uint32_t ids[] = {532803, 532827, 532894, 532895, 532896, 533010, 533011, 533013, 533016};
    for (uint32_t i : ids)
        if (i == id)
            return true;
    return false;
}

void dispatchModule(const device_StackModules &m, uint32_t id, void *msg)
{
    const device_MsgInfo *info = device_Msg_info(id);
    void (*handler)(uint32_t, void *) = nullptr;
    if (info && info->dispatched) {
        switch (info->module) {
        case MOD_BM: handler = m.handle_bm; break;
        case MOD_FA: handler = m.handle_fa; break;
        case MOD_SM: handler = m.handle_sm; break;
        case MOD_CDB: handler = m.handle_cdb; break;
        case MOD_WTLS: handler = m.handle_wtls; break;
        }
    }
    if (id == SM_PROCESS_REQUEST) {
        /* The scheduler takes no data: the message goes first, then the session manager looks at
         * its queue. */
        device_Delete_message(msg);
        if (handler)
            handler(id, nullptr);
        return;
    }
    if (!handler) {
        device_Log_message(0, "DEFAULT in device_main is getting called\n");
        device_Delete_message(msg);
        return;
    }
    handler(id, msg);
    if (freedAfterHandler(id))
        device_Delete_message(msg);
}
} // namespace

void device_Set_stackModules(const device_StackModules *modules)
{
    std::lock_guard<std::mutex> g(g_modulesLock);
    if (modules)
        g_modules = *modules;
    else
        memset(&g_modules, 0, sizeof g_modules);
}

const device_StackModules *device_Get_stackModules(void)
{
    return &g_modules;
}

int device_BM_initDone(uint8_t status) { return postInit(BM_INIT_MESG, status); }
int device_CDB_initDone(uint8_t status) { return postInit(CDB_INIT_MESG, status); }
int device_SM_initDone(uint8_t status) { return postInit(SM_INIT_MESG, status); }
int device_FA_initDone(uint8_t status) { return postInit(FA_INIT_MESG, status); }

int device_Post_exit(void)
{
    return wap_post_message("device_port", ADAPT_EXIT_MESG, nullptr, 0) == 1;
}

const char *device_Get_heldSessionHeaders(void)
{
    return g_sessionHeaders.c_str();
}

void *device_main(void *)
{
    device_StackModules m;
    {
        std::lock_guard<std::mutex> g(g_modulesLock);
        m = g_modules;
    }
    Dispatcher d;
    if (wap_create_port("device_queue", "device_port") != 1) {
        wap_post_message("main_port", BRW_INIT_FAILED, nullptr, 0);
        return nullptr;
    }
    device_DataPath_reset();
    if (!device_Timer_start()) {
        device_Log_message(0, "device_main: Timer initialization failed. Task getting killed\n");
        wap_post_message("main_port", BRW_INIT_FAILED, nullptr, 0);
        endThread();
        return nullptr;
    }
    if (!device_File_init()) {
        device_Log_message(0, "device_main: File initialization failed. Task getting killed");
        device_Timer_stop();
        wap_post_message("main_port", BRW_INIT_FAILED, nullptr, 0);
        endThread();
        return nullptr;
    }
    int bmOk = m.bm_initialize ? m.bm_initialize(nullptr, device_BM_initDone) : device_BM_initDone(1);
    if (!bmOk) {
        device_Log_message(0, "device_main: BM initialization failed. Task getting killed\n");
        device_Timer_stop();
        wap_post_message("main_port", BRW_INIT_FAILED, nullptr, 0);
        endThread();
        return nullptr;
    }

    while (!d.end) {
        device_DataPath_reportPending();
        uint32_t id = 0;
        void *msg = nullptr;
        int rc = wap_recv_message("device_port", &id, &msg, ZELQ_WAIT_FOREVER);
        if (rc == -1) {
            device_Log_message(0, "device_main: wap_recv_message failed. Task getting killed");
            break;
        }
        if (rc == 0)
            continue;
        switch (id) {
        case BM_INIT_MESG:
        case CDB_INIT_MESG:
        case SM_INIT_MESG:
        case FA_INIT_MESG:
        case CKM_INIT_MESG: {
            uint8_t status = *static_cast<uint8_t *>(msg);
            device_Delete_message(msg);
            if (status == 0 || !startStep(d, m, id))
                startupFailed(d, m);
            break;
        }
        case ADAPT_TIMER_EXPIRED:
            device_Timer_expiryMessage(msg);
            device_Delete_message(msg);
            break;
        case ADAPT_DATA_READ: {
            int fd = *static_cast<int32_t *>(msg);
            device_Delete_message(msg);
            if (m.bm_recv_dataStatus)
                m.bm_recv_dataStatus(fd, DATA_WAITING, DEVICE_READ_CHUNK);
            break;
        }
        case ADAPT_SOCKET_INVALID: {
            int fd = *static_cast<int32_t *>(msg);
            device_Delete_message(msg);
            if (m.bm_recv_dataStatus)
                m.bm_recv_dataStatus(fd, DATA_INVALID, 0);
            break;
        }
        case ADAPT_EXIT_MESG:
            device_Delete_message(msg);
            shutdownStack(m);
            d.end = true;
            break;
        case CDB_USR_SETWEBSESS:
            if (m.cdb_store_web_session)
                m.cdb_store_web_session(msg);
            device_Delete_message(msg);
            break;
        case ADAPT_SET_CALLID:
            device_Set_dataLinkId(*static_cast<int32_t *>(msg));
            if (m.cdb_store_call_id)
                m.cdb_store_call_id(msg);
            device_Delete_message(msg);
            break;
        case ADAPT_ENABLE_IAACCESS_FEATURE:
            device_Set_FlexNumber(*static_cast<uint32_t *>(msg));
            device_Delete_message(msg);
            break;
        case ADAPT_SET_SESSHDRS:
            g_sessionHeaders.assign(static_cast<const char *>(msg), strnlen(static_cast<const char *>(msg),
                                                                            wap_message_length(msg)));
            if (m.cdb_store_session_headers)
                m.cdb_store_session_headers(msg);
            device_Delete_message(msg);
            break;
        default:
            dispatchModule(m, id, msg);
            break;
        }
    }
    endThread();
    return nullptr;
}
