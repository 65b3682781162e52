#pragma once
/* Calls and data paths on sockets, and the socket reader thread that tells the dispatcher when a
 * data path has something to read. Everything but the reader runs on the dispatcher thread. */
#include "wap_types.h"

#include <stdint.h>

enum { DEVICE_DATAPATHS = 6, DEVICE_READ_CHUNK = 2000, DEVICE_RECV_HEADROOM = 20, DEVICE_IDLE_SECONDS = 20 };
enum { DATA_ESTABLISHED = 0, DATA_WAITING = 1, DATA_INVALID = 2, DATA_DNS_FAIL = 4, DATA_PEER_CLOSED = 6,
       DATA_TCP_NO_RESPONSE = 10 };

typedef struct {
    wap_addr gateway;    /* the gateway's 4 IPv4 bytes */
    uint16_t port;
    uint16_t url_length; /* 0: no URL */
    const char *url;
} device_ActivateParams;

int device_Make_call(const void *params, uint16_t *callId);
int device_Cancel_call(uint16_t callId);
int device_Activate_dataPath(const void *call, int *fd, const device_ActivateParams *params, int datagram);
int device_DeActivate_dataPath(int fd);
int device_Bind_dataPath(int fd, const wap_addr *addr, uint16_t port);
/* A datagram path that only listens, on the phone's own address and a fixed port, without a call
 * (the push port of the SMS bearer, open from start-up on): 1 with its descriptor, else 0. */
int device_Listen_dataPath(int *fd, uint16_t port);
int device_Unlisten_dataPath(int fd);
int device_Connect_dataPath(int fd, const wap_addr *addr, uint16_t port);
int device_Send_dataPath(int fd, dbuff *data, uint32_t *sent);
int device_SendTo_dataPath(int fd, dbuff *data, const wap_addr *dst, uint16_t port);
int device_Recv_dataPath(int fd, dbuff *out, uint16_t size);
int device_RecvFrom_dataPath(int fd, dbuff *out, uint8_t *firstByte, uint16_t size, wap_addr *src, uint16_t *srcPort);
int connection_failed_indication(int fd);
void DNSErrorReturned(int fd);
void adapt_session_timeout(int slot, uint16_t callId);
void adapt_tcp_timeout(int slot, uint16_t fd);

/* The host a TCP data path resolves for a URL: after "://", past user information, before ":". */
int device_hostOfUrl(const char *url, char *host, size_t size);

/* The platform data link id of ADAPT_SET_CALLID (-1: none). */
void device_Set_dataLinkId(int id);
int device_Get_dataLinkId(void);

/* Dispatcher's side: the flags set by the routines above and the reports they lead to. */
int device_DataPath_callPending(void);
int device_DataPath_activationPending(void);
void device_DataPath_reportPending(void);
int device_DataPath_currentSocket(void);
int device_DataPath_isActive(int fd);
void device_DataPath_reset(void);
int device_DataPath_sessionTimeoutCounter(void);

/* Socket reader. */
typedef void (*device_SockReader_cb)(int fd);
void device_SockReader_watch(int fd, device_SockReader_cb cb);
void device_SockReader_unwatch(int fd);
void device_SockReader_rearm(int fd);
void device_SockReader_disarm(int fd);
void device_SockReader_run(void);
void device_SockReader_onReadable(int fd);
/* Starts device_SockReader_run on a thread of its own (detached); 1 or 0. */
int device_SockReader_startThread(void);
