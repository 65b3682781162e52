#pragma once
/* WTP's tables, shared by the request API and state machine (wtp.cpp), the PDUs and receive
 * path (wtp_pdu.cpp) and segmentation and reassembly (wtp_sar.cpp). */
#include "wtp.h"

enum {
    WTP_ENDPOINTS = 25, WTP_ADDRESSES = 25, WTP_TID_SLOTS = 3, WTP_DEFAULT_TCBS = 50,
    WTP_PDU_BUFFER = 2080, WTP_MSG_BUFFER = 10240, WTP_GROUP_MAX = 8192, WTP_SEG_STORE_MAX = 2060,
    WTP_SEG_HEADROOM = 20, WTP_MAX_RCR = 6, WTP_NACK_MAX = 16, WTP_GROUP_SIZE = 2,
    WTP_INVOKE_SEG = 1293, WTP_RESULT_SEG = 2013, WTP_RESULT_SEG_WTLS = 2008,
    WTP_UNSEG_LIMIT = 1400,
    /* TCB flags */
    TCB_TCL_MASK = 0x03, TCB_INITIATOR = 0x04, TCB_UP = 0x08, TCB_HOLDON = 0x10, TCB_SECURE = 0x20,
    TCB_CLASS_SET = 0x40, TCB_ADDR_BOUND = 0x80,
    /* SAR flags */
    SAR_TIDNEW_SENT = 0x01, SAR_IN_PROGRESS = 0x04, SAR_TTR_SEEN = 0x08, SAR_GTR_GAPS = 0x10, SAR_NACK_SENT = 0x20,
    NEXT_GRP_STARTED_BIT = 0x40, SAR_MORE_DATA = 0x80,
    /* PDU types */
    PDU_INVOKE = 1, PDU_RESULT = 2, PDU_ACK = 3, PDU_ABORT = 4, PDU_SEG_INVOKE = 5, PDU_SEG_RESULT = 6, PDU_NACK = 7,
    /* octet 1 bits */
    WTP_CON = 0x80, WTP_GTR = 0x04, WTP_TTR = 0x02, WTP_RID = 0x01, WTP_TVE = 0x04
};

typedef struct {
    uint8_t inUse, age;
    int8_t addr;
    uint8_t tve;
    uint8_t tidnewOut;
} wtp_TidSlot;

typedef struct {
    uint32_t kind;
    uint16_t handle;
    uint16_t tidCounter;
    wtp_TidSlot slots[WTP_TID_SLOTS]; /* a connection endpoint uses slot 0 only */
    uint16_t tcbs;
} wtp_Endpoint;

typedef struct {
    wap_addr addr;
    uint16_t port;
    uint16_t refs;
} wtp_Address;

typedef struct {
    int32_t state;
    int16_t user;
    uint16_t value;
    uint16_t tid;
    int32_t timer;
    uint8_t rcr;
    int8_t ep;
    int8_t addr;
    uint8_t lastPsn;
    uint16_t segPos, segSize;
    uint8_t grpSize;
    dbuff *rxList;       /* received segments of the current group, by PSN */
    dbuff msg;           /* the message being sent in groups */
    dbuff stored[WTP_GROUP_SIZE]; /* the last PDU, or the packets of the last group, sent */
    uint8_t storedCount;
    uint8_t pendTpi[2];
    uint8_t pendTpiLen;
    uint8_t flags, sar;
    uint16_t sarMode;
    dbuff joined;        /* earlier groups of a segmented invoke, joined in order */
    uint8_t nack[WTP_NACK_MAX];
    uint8_t nackCount;   /* PSNs of the last received Nack; 0 the whole group */
    uint8_t highPsn;     /* highest PSN stored while receiving */
    uint8_t grpBase;     /* PSN that begins the group being received */
    uint16_t endMark;    /* 1 + PSN of the received message's last packet (TTR) once it came, else 0 */
    dbuff ind;           /* descriptor of reassembled data on its way to the user */
} wtp_Tcb;

/* A state-machine event with what it carries. */
typedef struct {
    int ev;
    uint8_t atype, areason;
    dbuff *data;              /* user data of a request, or received data to indicate */
    const uint8_t *exit;      /* exit information of a received Ack */
    uint16_t exitLen;
    int complete;             /* message-complete flag of a result indication */
} wtp_Ev;

typedef struct {
    int initialised;
    wtp_config cfg;
    wtp_callbacks *users;
    uint8_t *userInUse;
    wtp_Tcb *tcbs;
    wtp_Endpoint addrEps[WTP_ENDPOINTS];
    wtp_Endpoint connEps[WTP_ENDPOINTS];
    wtp_Address addrs[WTP_ADDRESSES];
    int wdpUser, wtlsUser;
    wtp_wtlsBinding wtls;
} wtp_Module;

extern wtp_Module wtpm;

int wtp_valid_tcb(int16_t tcb);
wtp_Endpoint *wtp_tcb_endpoint(const wtp_Tcb &t);
int wtp_SM(int16_t tcb, wtp_Ev &ev);
void wtp_terminate_tcb(int16_t tcb);
void wtp_stop_timer(wtp_Tcb &t);
int wtp_find_address(const wap_addr *addr, uint16_t port, int create);
void wtp_release_address(int8_t idx);
wtp_TidSlot *wtp_find_tidSlot(wtp_Endpoint *ep, int8_t addr, int create);

/* PDUs */
/* Builds and sends PDU number pdu; takes the event's data (user data or exit information). */
int wtp_create_dgramEvent(int16_t tcb, int pdu, wtp_Ev &ev);
int wtp_send_PDU(int16_t tcb, dbuff *pdu);
int wtp_send_raw(const wtp_Endpoint *ep, const wap_addr *addr, uint16_t port, const uint8_t *bytes, uint16_t len);
void wtp_free_stored(wtp_Tcb &t);
int wtp_new_buffer(dbuff *d, uint16_t capacity);

/* Segmentation and reassembly */
int wtp_start_segmented(int16_t tcb, wtp_Ev &ev);
int wtp_send_group(int16_t tcb, int pdu);
int wtp_build_nack(int16_t tcb);
void wtp_free_sgmtList(wtp_Tcb &t);
/* Handles a Segmented Invoke or Segmented Result in SAR_RECEIVE; fills the event (0: none). */
void wtp_add_sgmt(int16_t tcb, int type, uint8_t octet1, uint8_t psn, const uint8_t *data, uint16_t len, wtp_Ev &ev);
/* First packet of a segmented message; fills the event. */
void wtp_first_sgmt(int16_t tcb, int invoke, uint8_t octet1, const uint8_t *data, uint16_t len, wtp_Ev &ev);
/* An Ack received in SAR_SEND with its PSN TPI (-1 none); fills the event. */
void wtp_sar_ack(int16_t tcb, uint8_t octet1, int psn, wtp_Ev &ev);
