#pragma once
/* The bearer manager's control block, shared by its call and data-transfer halves. */
#include "bm.h"

enum { BM_TCP_IDLE_SECONDS = 60, BM_RESEND_MS = 250 };

typedef struct {
    bm_cbacks cb;      /* reg_cnf is kept too, for the record */
    int16_t callHead;  /* newest call request, -1 none */
    int16_t dataHead;  /* newest data request, -1 none */
} bm_User;

typedef struct {
    uint8_t flags;
    uint8_t count;     /* call requests of all users on this call */
    uint16_t callId;
    wap_addr nap;
    int16_t userHead;
} bm_Ccb;

typedef struct {
    uint8_t flags;
    uint8_t datagram;  /* 1 datagram socket, 0 stream */
    int16_t owner;
    int32_t handle;    /* the data path's socket */
    int32_t idleTimer; /* -1 none */
    uint32_t bearer;
    dbuff pending;     /* unsent stream bytes; empty when buff_start is null */
    wap_addr peer;     /* the peer a datagram DCB is connected to */
    uint16_t peerPort;
    uint8_t connected;
    uint8_t listening; /* its path only listens on a port, with no call (bm_listen_dataService) */
} bm_Dcb;

typedef struct { int16_t reqId, ccb, next; } bm_CallReqNode;
typedef struct { int16_t dcb, next; } bm_DataReqNode;
typedef struct { int16_t user, next; } bm_CcbUserNode;

typedef struct {
    uint8_t num_users, num_bearers, num_socks;
    bm_User *users;
    bm_Ccb *ccbs;
    bm_Dcb *dcbs;
    bm_CallReqNode *callNodes;
    bm_DataReqNode *dataNodes;
    bm_CcbUserNode *ccbUserNodes;
    int32_t resendTimer;     /* one for every DCB, -1 none */
    uint16_t currentCall;
} bm_ControlBlock;

extern bm_ControlBlock bmcb;

int bm_is_valid_user(int16_t user);
int bm_valid_dcb(int16_t dcb);
int bm_find_dcbByHandle(int handle);
/* The session manager's call-release flag; reading it sets it back. */
int bm_sm_callReleaseFlag(void);
