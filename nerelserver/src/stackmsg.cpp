/* Builders: a plain payload is copied by its fixed size; a built one carries its referenced
 * texts and buffers behind the fixed part so the receiver owns everything it is handed. */
#include "stackmsg.h"

#include "stackfile.h"
#include "zelq.h"

#include <mutex>
#include <stddef.h>
#include <string.h>

namespace {
std::mutex g_postLock;
void (*g_phoneIdFetcher)(void) = nullptr;
bool g_phoneIdHeld = false;

#define M(id, mod, size, disp) {id, mod, #id, size, disp}
const device_MsgInfo kMessages[] = {
    M(FA_GET_URL, MOD_FA, sizeof(FA_UrlReq), 1), M(FA_STOP_URL, MOD_FA, 4, 1),
    M(FA_USR_PROMPT_RESP, MOD_FA, 16, 1), M(FA_USER_REGISTER, MOD_FA, 36, 1),
    M(FA_USER_DEREGISTER, MOD_FA, 12, 1), M(FA_INITIALIZE, MOD_FA, 8, 1), M(FA_HALT, MOD_FA, 4, 1),
    M(FA_SM_PROMPT_IND, MOD_FA, 12, 1), M(FA_SM_REG_IND, MOD_FA, 8, 1), M(FA_SM_SESS_ESTB_IND, MOD_FA, 44, 1),
    M(FA_SM_PROG_IND, MOD_FA, 12, 1), M(FA_WSP_METH_RES_IND, MOD_FA, 40, 1),
    M(FA_WSP_UNIT_METH_RES_IND, MOD_FA, 36, 1), M(FA_WSP_METH_ABORT_IND, MOD_FA, 8, 1),
    M(FA_USER_RESETCACHE, MOD_FA, 2, 0), M(FA_CKM_REG_REPLY, MOD_FA, 8, 1), M(FA_CKM_GET_REPLY, MOD_FA, 12, 1),
    M(FA_FLOWCTRL, MOD_FA, 8, 1), M(FA_UNBLOCKMTD, MOD_FA, 4, 0), M(FA_CONTURL, MOD_FA, sizeof(FA_ContReq), 1),
    M(FA_WSP_METHCONF_IND, MOD_FA, 4, 1), M(FA_SET_USER_OPTION, MOD_FA, 16, 1),
    M(FA_WRITE_CACHE_COOKIE_AT_DEREGISTER, MOD_FA, 1, 1),

    M(SM_INITIALIZE, MOD_SM, 2 * sizeof(void *), 1), M(SM_REGISTER, MOD_SM, 20, 1), M(SM_ESTABLISH_SESSION, MOD_SM, 116, 1),
    M(SM_RESP_SESSPROMPT, MOD_SM, 16, 1), M(SM_HALT, MOD_SM, 4, 1), M(SM_CANCEL, MOD_SM, 4, 1),
    M(SM_BM_REGISTER_CONFIRM, MOD_SM, 8, 1), M(SM_BM_OPENDATA_SERVICE, MOD_SM, 8, 1),
    M(SM_CDB_USERBEARERINFO, MOD_SM, 16, 1), M(SM_CDB_USER_GWINFO_IND, MOD_SM, 32, 1),
    M(SM_BM_CALLSTATUS_IND, MOD_SM, 8, 1), M(SM_WSP_DISCONNECT_IND, MOD_SM, 4, 1),
    M(SM_WSP_CONNECT_CONFIRM, MOD_SM, 12, 1), M(SM_WSP_CONNECTFAIL_IND, MOD_SM, 8, 1),
    M(SM_WSP_REDIRECT_IND, MOD_SM, 20, 1), M(SM_CDB_REGISTER_CONFIRM, MOD_SM, 8, 1),
    M(SM_PROCESS_REQUEST, MOD_SM, 1, 1), M(SM_WTLS_SEC_CONN_SUCCESS, MOD_SM, 8, 1),
    M(SM_WTLS_SEC_CONN_CLOSE, MOD_SM, 8, 1), M(SM_WTLS_SEC_SESS_CLOSE, MOD_SM, 4, 1),
    M(SM_WTLS_RECV_WARNING, MOD_SM, 4, 1), M(SM_WTLS_RECV_HELLO_REQUEST, MOD_SM, 116, 1),
    M(SM_WTLS_RECV_SESS_RES_STATUS, MOD_SM, 4, 1), M(SM_WTLS_RECV_SESS_ENTRY_CREATE_STATUS, MOD_SM, 4, 1),
    M(SM_CDB_UPDATE_STATUS, MOD_SM, 8, 0), M(SM_WSP_EV_RECONNECT_IND, MOD_SM, 12, 1),
    M(SM_HTTP_DATAHDL_STATUS, MOD_SM, 12, 0), M(SM_WSP_SCB_STATUS, MOD_SM, 8, 1),

    M(BM_INIT_ID, MOD_BM, 12, 1), M(BM_USR_REG_ID, MOD_BM, 24, 1), M(BM_MAKE_CALL_ID, MOD_BM, 112, 1),
    M(BM_CLEAR_CALL_ID, MOD_BM, 4, 1), M(BM_CLEAR_ALL_CALL_ID, MOD_BM, 4, 1), M(BM_OPEN_DATA_SERV_ID, MOD_BM, 8, 1),
    M(BM_ACTIVATE_DATA_SERV_ID, MOD_BM, 232, 1), M(BM_USR_DEREG_ID, MOD_BM, 4, 1),
    M(BM_RECV_CALLSTATUS_ID, MOD_BM, 4, 1),

    M(CDB_MODULE, MOD_CDB, 16, 1), M(CDB_USR_DEREG, MOD_CDB, 2, 0), M(CDB_USR_GETNAP, MOD_CDB, 12, 1),
    M(CDB_USR_GETNEXTNAP, MOD_CDB, 16, 1), M(CDB_USR_GETPREFNAP, MOD_CDB, 16, 1), M(CDB_USR_SDBCHANGE, MOD_CDB, 0, 1),
    M(CDB_USR_GETPREFGW, MOD_CDB, 20, 1), M(CDB_USR_GETNEXTGW, MOD_CDB, 16, 1), M(CDB_USR_GETGW, MOD_CDB, 12, 1),
    M(CDB_USR_GETNAPFORGW, MOD_CDB, 336, 1), M(CDB_USR_INITIALIZE, MOD_CDB, 12, 1),
    M(CDB_USR_GWADDRESS, MOD_CDB, 36, 1), M(CDB_USR_NAPADDRESS, MOD_CDB, 20, 1),

    M(WTLS_RECV_CM_STATUS, MOD_WTLS, 12, 1), M(WTLS_RECV_ROOT_STATUS, MOD_WTLS, 8, 1),
    M(WTLS_RECV_CLICERT_STATUS, MOD_WTLS, 8, 1),

    M(DL_SIG_MSG_BROWSER_DATA_IND_ID, MOD_ADAPT, 248, 0), M(BM_INIT_MESG, MOD_ADAPT, 4, 1),
    M(CDB_INIT_MESG, MOD_ADAPT, 4, 1), M(SM_INIT_MESG, MOD_ADAPT, 4, 1), M(FA_INIT_MESG, MOD_ADAPT, 4, 1),
    M(ADAPT_DATA_READ, MOD_ADAPT, 4, 1), M(CKM_INIT_MESG, MOD_ADAPT, 4, 1), M(PH_INIT_MESG, MOD_ADAPT, 4, 0),
    M(CDB_USR_SETWEBSESS, MOD_ADAPT, 16, 1), M(ADAPT_SET_CALLID, MOD_ADAPT, 4, 1),
    M(ADAPT_ENABLE_IAACCESS_FEATURE, MOD_ADAPT, 4, 1), M(ADAPT_SET_SESSHDRS, MOD_ADAPT, 0, 1),
};
#undef M

int postPlain(const device_MsgInfo *info, const void *data)
{
    if (info->size && !data)
        return 0;
    if (wap_post_message("device_port", info->id, data, info->size) == -1)
        return 0;
    device_Log_message(0, "%s\n", info->name);
    return 1;
}

int sendBuilt(const device_MsgInfo *info, void *msg)
{
    if (wap_send_message("device_port", msg) != 1) {
        device_Delete_message(msg);
        return 0;
    }
    device_Log_message(0, "%s\n", info->name);
    return 1;
}

int postGetUrl(const device_MsgInfo *info, const FA_UrlReq *req)
{
    auto *copy = static_cast<FA_UrlReq *>(wap_alloc_message(info->id, sizeof(FA_UrlReq)));
    if (!copy)
        return 0;
    *copy = *req;
    for (int i = 0; i < FA_URL_BUF_COUNT; ++i) {
        if (!reallocate_buff_startptr(&copy->bufs[i])) {
            device_Log_message(0, "error in reallocate_buff_startptr 1");
            for (int j = 0; j < i; ++j)
                if (copy->bufs[j].buff_start != req->bufs[j].buff_start) {
                    device_Mem_free(copy->bufs[j].buff_start);
                    copy->bufs[j].buff_start = nullptr;
                }
            device_Delete_message(copy);
            return 0;
        }
    }
    if (!sendBuilt(info, copy))
        return 0;
    if (!g_phoneIdHeld && g_phoneIdFetcher) {
        device_Log_message(0, "calling  device_Get_phoneID");
        g_phoneIdHeld = true;
        g_phoneIdFetcher();
    }
    return 1;
}

int postContUrl(const device_MsgInfo *info, const FA_ContReq *req)
{
    auto *copy = static_cast<FA_ContReq *>(wap_alloc_message(info->id, sizeof(FA_ContReq)));
    if (!copy)
        return 0;
    *copy = *req;
    if (!reallocate_buff_startptr(&copy->data)) {
        device_Delete_message(copy);
        return 0;
    }
    return sendBuilt(info, copy);
}

static_assert(offsetof(SM_EstablishReq, gateway) + SM_GATEWAY_BLOCK == 116, "the record as the message holds it");

/* A URL request takes its text with it (no text: an empty one); a gateway request is plain. */
int postEstablish(const device_MsgInfo *info, const SM_EstablishReq *req)
{
    if (req->type == 2)
        return postPlain(info, req);
    const char *url = req->url ? req->url : "";
    size_t n = strlen(url) + 1;
    if (n > 0xFFFF)
        return 0;
    auto *copy = static_cast<SM_EstablishReq *>(wap_alloc_message(info->id, (uint32_t)(sizeof(SM_EstablishReq) + n)));
    if (!copy)
        return 0;
    memcpy(copy, req, info->size); /* the record as posted may end with the gateway block's size */
    char *text = reinterpret_cast<char *>(copy + 1);
    memcpy(text, url, n);
    copy->url = text;
    return sendBuilt(info, copy);
}

int postText(const device_MsgInfo *info, const char *text)
{
    size_t n = text ? strlen(text) + 1 : 1;
    auto *copy = static_cast<char *>(wap_alloc_message(info->id, (uint32_t)n));
    if (!copy)
        return 0;
    if (text)
        memcpy(copy, text, n);
    return sendBuilt(info, copy);
}
} // namespace

const device_MsgInfo *device_Msg_info(uint32_t id)
{
    for (const auto &m : kMessages)
        if (m.id == id)
            return &m;
    return nullptr;
}

int reallocate_buff_startptr(dbuff *d)
{
    if (!d)
        return 0;
    if (!d->buff_start || !(d->flags & DBUFF_CALLER_OWNED) || d->buff_length == 0)
        return 1;
    auto *copy = static_cast<uint8_t *>(device_Mem_calloc(d->buff_length, 1));
    if (!copy)
        return 0;
    memcpy(copy, d->buff_start, d->buff_length);
    d->buff_start = copy;
    d->flags = 0;
    return 1;
}

void device_Set_phoneIdFetcher(void (*fetch)(void))
{
    g_phoneIdFetcher = fetch;
    g_phoneIdHeld = false;
}

int device_Post_message(uint32_t id, int module, const void *data)
{
    std::lock_guard<std::mutex> g(g_postLock);
    const device_MsgInfo *info = device_Msg_info(id);
    /* Each builder knows only its own module's identifiers. */
    if (!info || info->module != module)
        return 0;
    switch (module) {
    case MOD_FA:
        if (id == FA_GET_URL)
            return data ? postGetUrl(info, static_cast<const FA_UrlReq *>(data)) : 0;
        if (id == FA_CONTURL)
            return data ? postContUrl(info, static_cast<const FA_ContReq *>(data)) : 0;
        return postPlain(info, data);
    case MOD_SM:
        if (id == SM_ESTABLISH_SESSION) {
            /* The mode word decides the layout; anything but 1 or 2 is refused. */
            uint32_t mode = 0;
            if (data)
                memcpy(&mode, data, 4);
            if (mode != 1 && mode != 2)
                return 0;
            return postEstablish(info, static_cast<const SM_EstablishReq *>(data));
        }
        return postPlain(info, data);
    case MOD_BM:
    case MOD_CDB:
    case MOD_WTLS:
        return postPlain(info, data);
    case MOD_ADAPT:
        if (id == ADAPT_SET_SESSHDRS)
            return postText(info, static_cast<const char *>(data));
        return postPlain(info, data);
    default:
        return 0;
    }
}
