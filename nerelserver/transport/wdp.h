#pragma once
/* WDP over UDP: numbered datagram sockets of registered users, each tied to one bearer-manager data
 * service. One WDP datagram is one UDP datagram carrying the upper layer's PDU unchanged. */
#include "wap_types.h"

#include <stdint.h>

enum {
    WDP_SOCKETS = 32, WDP_USERS = 16, WDP_NODES = 32, WDP_ADDRS = 16, WDP_ADAPTERS = 4,
    WDP_PORT_BASE = 2000,
    WDP_BIND_BM = 1,
    /* bound through the bearer manager to a data service that listens on the port by itself, with
     * no call (the push listener on the SMS bearer) */
    WDP_BIND_LISTEN = 4,
    WDP_ERR_SOCKET = -100, WDP_ERR_CLOSE = -101, WDP_ERR_BIND = -102, WDP_ERR_CONNECT = -103,
    WDP_ERR_REGISTER = -104, WDP_ERR_DEREGISTER = -105, WDP_ERR_SENDTO = -106, WDP_ERR_SEND = -107,
    /* socket flags */
    WDP_SOCK_FREE = 0x01, WDP_SOCK_CONNECTED = 0x02, WDP_SOCK_BOUND = 0x04, WDP_SOCK_BM_BOUND = 0x08,
    /* every read asks for the largest UDP payload, so that no datagram is cut short */
    WDP_MAX_DATAGRAM = 65515
};

/* Transport endpoint handed to receive callbacks: kind 0 a WDP socket, 1 a WTLS connection. */
typedef struct {
    uint32_t kind;
    uint16_t handle;
} wap_endpoint;

enum { WAP_ENDPOINT_WDP = 0, WAP_ENDPOINT_WTLS = 1 };

typedef int (*wdp_recv_cb)(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data);

typedef struct {
    uint32_t bearer;
    int (*send)(void *handle, dbuff *data, const wap_addr *dst, uint16_t port);
    int (*aux1)(void);
    int (*aux2)(void);
    void (*close_context)(void *context);
    void (*release_handle)(void *handle);
} wdp_bearerAdapter;

int wdp_initialize(void);
int wdp_register(wdp_recv_cb cb, uintptr_t word1, uintptr_t word2);
int wdp_deregister(int userId);
int wdp_socket(int userId, int dataHandle, int bmUserId);
int wdp_close(int sock);
int wdp_is_bound(int sock);
int wdp_bind(int sock, const wap_addr *local, uint16_t *port, int mode);
int wdp_connect(int sock, const wap_addr *remote, uint16_t port);
int wdp_sendto(int sock, dbuff *data, const wap_addr *remote, uint16_t port);
int wdp_send(int sock, dbuff *data);
int wdp_sendTo_bm(int sock, const wap_addr *remote, uint16_t port, dbuff *data);
int wdp_read_data(int16_t bmUserId, int16_t dataHandle, uint16_t length);
int (*wdp_get_readDataFn(void))(int16_t, int16_t, uint16_t);
int wdp_recv_data(int sock, const wap_addr *src, uint16_t srcPort, dbuff *data);
int wdp_set_SocketParm(int sock, uint16_t port, uint32_t bearer, int16_t head);
int wdp_get_SocketParm(int sock, uint16_t *port, uint32_t *bearer, int16_t *head);
int wdp_find_TransactionInfoNode(int sock, int16_t addrIndex, uint16_t port);
int wdp_register_bearerAdapter(const wdp_bearerAdapter *adapter);
