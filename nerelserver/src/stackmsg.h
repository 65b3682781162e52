#pragma once
/* The stack's message vocabulary, its destination modules and the posting call that builds a
 * self-contained message from a caller's request record. */
#include "wap_types.h"

#include <stdint.h>

enum {
    MOD_BM = 1, MOD_FA = 2, MOD_SM = 3, MOD_CDB = 4, MOD_WSP = 5, MOD_WTP = 6, MOD_WTLS = 7,
    MOD_WDP = 9, MOD_WFW = 10, MOD_ADAPT = 14, MOD_ZAV = 16, MOD_ADAPT_DATAPATH = 19,
    MOD_COUNT = 20
};

enum : uint32_t {
    /* fetch agent */
    FA_GET_URL = 532805, FA_STOP_URL, FA_USR_PROMPT_RESP, FA_USER_REGISTER, FA_USER_DEREGISTER,
    FA_INITIALIZE, FA_HALT, FA_SM_PROMPT_IND, FA_SM_REG_IND, FA_SM_SESS_ESTB_IND, FA_SM_PROG_IND,
    FA_WSP_METH_RES_IND, FA_WSP_UNIT_METH_RES_IND, FA_WSP_METH_ABORT_IND, FA_USER_RESETCACHE,
    FA_CKM_REG_REPLY, FA_CKM_GET_REPLY, FA_FLOWCTRL, FA_UNBLOCKMTD, FA_CONTURL, FA_WSP_METHCONF_IND,
    FA_SET_USER_OPTION, FA_WRITE_CACHE_COOKIE_AT_DEREGISTER,
    /* session manager */
    SM_INITIALIZE = 532829, SM_REGISTER, SM_ESTABLISH_SESSION, SM_RESP_SESSPROMPT, SM_HALT, SM_CANCEL,
    SM_BM_REGISTER_CONFIRM, SM_BM_OPENDATA_SERVICE, SM_CDB_USERBEARERINFO, SM_CDB_USER_GWINFO_IND,
    SM_BM_CALLSTATUS_IND, SM_WSP_DISCONNECT_IND, SM_WSP_CONNECT_CONFIRM, SM_WSP_CONNECTFAIL_IND,
    SM_WSP_REDIRECT_IND, SM_CDB_REGISTER_CONFIRM, SM_PROCESS_REQUEST, SM_WTLS_SEC_CONN_SUCCESS,
    SM_WTLS_SEC_CONN_CLOSE, SM_WTLS_SEC_SESS_CLOSE, SM_WTLS_RECV_WARNING, SM_WTLS_RECV_HELLO_REQUEST,
    SM_WTLS_RECV_SESS_RES_STATUS, SM_WTLS_RECV_SESS_ENTRY_CREATE_STATUS, SM_CDB_UPDATE_STATUS,
    SM_WSP_EV_RECONNECT_IND, SM_HTTP_DATAHDL_STATUS = 532856, SM_WSP_SCB_STATUS,
    /* bearer manager */
    BM_INIT_ID = 532861, BM_USR_REG_ID, BM_MAKE_CALL_ID, BM_CLEAR_CALL_ID, BM_CLEAR_ALL_CALL_ID,
    BM_OPEN_DATA_SERV_ID, BM_ACTIVATE_DATA_SERV_ID, BM_USR_DEREG_ID, BM_RECV_CALLSTATUS_ID,
    /* connection database */
    CDB_MODULE = 532871, CDB_USR_DEREG, CDB_USR_GETNAP, CDB_USR_GETNEXTNAP, CDB_USR_GETPREFNAP,
    CDB_USR_SDBCHANGE, CDB_USR_GETPREFGW, CDB_USR_GETNEXTGW, CDB_USR_GETGW, CDB_USR_GETNAPFORGW,
    CDB_USR_INITIALIZE, CDB_USR_GWADDRESS, CDB_USR_NAPADDRESS,
    /* WTLS */
    WTLS_RECV_CM_STATUS = 532894, WTLS_RECV_ROOT_STATUS, WTLS_RECV_CLICERT_STATUS,
    /* adaptation layer */
    DL_SIG_MSG_BROWSER_DATA_IND_ID = 532723, DL_DB_WEB_SESSIONS_COMMON_OPERATION_CNF_ID = 532803,
    BM_INIT_MESG = 533386, CDB_INIT_MESG, SM_INIT_MESG, FA_INIT_MESG, ADAPT_TIMER_EXPIRED, ADAPT_DATA_READ,
    ADAPT_EXIT_MESG, CKM_INIT_MESG, PH_INIT_MESG, CDB_USR_SETWEBSESS = 533402, ADAPT_SET_CALLID,
    ADAPT_ENABLE_IAACCESS_FEATURE, ADAPT_SET_SESSHDRS,
    /* this program's own notice from the socket reader that a watched descriptor died */
    ADAPT_SOCKET_INVALID = 533420,
    ZAV_TIMER_EXPIRED = 532570,
    /* on "main_port" */
    BRW_INIT_OVER = 1, BRW_INIT_FAILED = 2
};

/* One entry of the vocabulary: who receives it, its name, its fixed size, whether the dispatcher
 * hands it to a handler. */
typedef struct {
    uint32_t id;
    int module;
    const char *name;
    uint32_t size;
    int dispatched;
} device_MsgInfo;

const device_MsgInfo *device_Msg_info(uint32_t id);

/* Request records whose buffers travel inside the message. */
enum { FA_URL_BUF_URL, FA_URL_BUF_GENERAL, FA_URL_BUF_REQUEST, FA_URL_BUF_RESPONSE, FA_URL_BUF_ENTITY,
       FA_URL_BUF_EXTENSION, FA_URL_BUF_BODY, FA_URL_BUF_SPARE, FA_URL_BUF_COUNT };

typedef struct {
    int16_t user_id;
    int16_t req_id;
    uint8_t method;
    uint8_t option;
    uint16_t more_flags; /* 0x200: more body data follows */
    dbuff bufs[FA_URL_BUF_COUNT];
} FA_UrlReq;

typedef struct {
    int16_t user_id;
    int16_t req_id;
    uint8_t more;
    dbuff data;
} FA_ContReq;

/* A session request: its mode (1 a URL, 2 a gateway) decides what follows the ids. Posted with a
 * URL, the message carries a copy of the text behind the record and the url field points to it. */
enum { SM_GATEWAY_BLOCK = 108 };
typedef struct {
    int32_t type;
    int16_t user, req;
    union {
        const char *url;
        uint8_t gateway[SM_GATEWAY_BLOCK];
    };
} SM_EstablishReq;

int device_Post_message(uint32_t id, int module, const void *data);
int reallocate_buff_startptr(dbuff *d);

/* The stack's client identity: the FA_GET_URL path fetches it once when none is held yet. */
void device_Set_phoneIdFetcher(void (*fetch)(void));
