#pragma once
/* Bearer manager: calls to network access points and the socket-backed data services that run
 * over them, for at most two registered users. Everything runs on the dispatcher thread. */
#include "datapath.h"
#include "stackmodules.h"
#include "wap_types.h"

#include <stdint.h>

enum {
    BM_MAX_USERS = 2, BM_MAX_BEARERS = 2, BM_MAX_SOCKS = 24,
    BM_ADDR_MAX = 99,
    /* results */
    BM_FAIL = 0, BM_DONE = 1, BM_QUEUED = 2, BM_POSTED = 3, BM_DATA_DONE = 4,
    /* call status */
    BM_CALL_CLEARED = 0, BM_CALL_SETUP = 1, BM_CALL_CONNECTED = 2,
    /* data-service status */
    BM_DS_OPENED = 0, BM_DS_REFUSED = 1, BM_DS_ACTIVATED = 2, BM_DS_ESTABLISHED = 3, BM_DS_FAILED = 5,
    BM_DS_DNS_FAIL = 7, BM_DS_PEER_CLOSED = 9,
    /* DCB flags */
    BM_DCB_IN_USE_FLAG = 0x01, BM_DATAPATH_ACTIVATED_FLAG = 0x02, BM_DATAPATH_IN_USE_FLAG = 0x04,
    BM_SEND_NOTIFY_FLAG = 0x08, BM_DATAPATH_BLOCK_FLAG = 0x20, BM_DATA_PATH_ESTABLISHED_FLAG = 0x80,
    /* CCB flags */
    BM_CCB_IN_USE_FLAG = 0x01, BM_CALL_CONNECTED_FLAG = 0x80,
    BM_TCP_IDLE_BIT = 0x8000
};

typedef struct {
    uint8_t num_users;
    uint8_t num_bearers;
    uint8_t num_socks;
    uint8_t spare;
} bm_config;

typedef struct {
    int (*reg_cnf)(int result, int16_t userId, int16_t extra, void *entry);
    int (*call_status_ind)(int16_t userId, int16_t reqId, int status);
    int (*data_status_ind)(int16_t userId, int16_t dcb, int status);
    int (*tcp_data_ind)(int16_t userId, int16_t dcb, uint16_t length);
    int (*wdp_data_ind)(int16_t userId, int16_t dcb, uint16_t length);
    int (*unblock_ind)(int16_t userId, int16_t dcb);
} bm_cbacks;

/* What a data service is activated with: the gateway (its first four address bytes an IPv4
 * address on IP bearers), a second address, the URL prefix of an HTTP gateway, its port. */
typedef struct {
    wap_addr addr;
    wap_addr addr2;
    uint16_t url_length;
    uint16_t port;
    const char *url;
} bm_activateParams;

int bm_bearerAccepted(uint32_t bearer);

int bm_initialize(const bm_config *config, device_InitDone done);
int bm_get_configParams(bm_config *out);
int bm_set_configParams(bm_config *inout);
int bm_register(const bm_cbacks *cb);
int bm_deRegister(int16_t userId);
int bm_make_call(int16_t userId, int16_t reqId, const wap_addr *nap, uint16_t opt1, uint16_t opt2);
void bm_clear_call(int16_t userId);
void bm_clear_callReq(int16_t userId, int16_t reqId);
/* The session manager's name for clearing one call request. */
void bm_release_call(int16_t userId, int16_t reqId);
int bm_recv_callStatus(uint16_t callId, int status);
int bm_open_dataService(int16_t userId, uint32_t bearer);
int bm_activate_dataService(int16_t userId, int16_t dcb, int16_t reqId, const bm_activateParams *p, int datagram);
void bm_activate_datagramService(int16_t userId, int16_t dcb, int16_t reqId, uint32_t bearer, uint16_t port);
int bm_bind_dataService(int16_t userId, int16_t dcb, const wap_addr *src, uint16_t port);
int bm_connect_dataService(int16_t userId, int16_t dcb, const wap_addr *dst, uint16_t port);
/* An opened, inactive datagram service of the user made to listen on a local port without a call
 * (datagrams to the phone's push port arrive whether a call is up or not); it stays established
 * until deactivated. 1 done, 0 refused. */
int bm_listen_dataService(int16_t userId, int16_t dcb, const wap_addr *local, uint16_t port);
int bm_deActivate_dataService(int16_t userId, int16_t dcb);
int bm_halt_dataService(int16_t userId);
int bm_close_dataService(int16_t userId, int16_t dcb);
int bm_recv_dataStatus(int handle, int type, uint16_t length);
void bm_shutdown(void);

/* Data transfer and flow control. */
int bm_send_dataService(int16_t userId, int16_t dcb, dbuff *data);
int bm_sendTo_dataService(int16_t userId, int16_t dcb, dbuff *data, const wap_addr *dst, uint16_t port);
int bm_recv_dataService(int16_t userId, int16_t dcb, dbuff *out, uint16_t length);
int bm_recvFrom_dataService(int16_t userId, int16_t dcb, dbuff *out, uint8_t *first, uint16_t length,
                            wap_addr *src, uint16_t *srcPort);
void bm_blockDataService(const int *handle);
void bm_unblockDataService(const int *handle);
void bm_timeout(int timerId, uint16_t info);

/* Dispatcher side: the module's message ids. Each handler frees the message. */
void bm_handle_message(uint32_t id, void *msg);

/* Fills the bearer manager's entries of the dispatcher's module table. */
void bm_fill_stackModules(device_StackModules *m);
