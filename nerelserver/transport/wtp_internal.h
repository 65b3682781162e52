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
    /* PDU types; a datagram whose first octet is 0 (type 0) is a Concatenated PDU */
    PDU_CONCATENATED = 0, PDU_INVOKE = 1, PDU_RESULT = 2, PDU_ACK = 3, PDU_ABORT = 4, PDU_SEG_INVOKE = 5,
    PDU_SEG_RESULT = 6, PDU_NACK = 7,
    /* octet 1: CON, the PDU type, then the type's own bits */
    WTP_PDU_TYPE_SHIFT = 3, WTP_PDU_TYPE_BITS = 0x0F,
    WTP_CON = 0x80, WTP_GTR = 0x04, WTP_TTR = 0x02, WTP_RID = 0x01, WTP_TVE = 0x04, WTP_ABORT_TYPE_BITS = 0x07,
    /* octets 2 and 3, the TID: its top bit is set in the PDUs the responder sends, clear in the
     * initiator's; the other 15 bits count the initiator's transactions */
    WTP_TID_RESPONDER = 0x8000, WTP_TID_MAX = 0x7FFF,
    /* octet 4 of an Invoke: Version, TIDnew, U/P, two reserved bits, TCL */
    WTP_INV_VERSION_BITS = 0xC0, WTP_INV_TIDNEW = 0x20, WTP_INV_UP = 0x10, WTP_INV_RES_BITS = 0x0C,
    WTP_INV_TCL_BITS = 0x03,
    /* transaction classes (the TCB flags' TCB_TCL_MASK bits, and the Invoke's TCL) */
    WTP_CLASS_0 = 0, WTP_CLASS_1 = 1, WTP_CLASS_2 = 2,
    /* a Concatenated PDU's length of each PDU: one octet, or with this bit two (15 bits) */
    WTP_CONCAT_LONG = 0x80, WTP_CONCAT_LONG_BITS = 0x7F,
    /* the first octet of a TPI: another TPI follows, the TPI's identity, long form (a length octet
     * follows) or the length of a short one */
    WTP_TPI_MORE = 0x80, WTP_TPI_ID_SHIFT = 3, WTP_TPI_ID_BITS = 0x0F, WTP_TPI_LONG = 0x04, WTP_TPI_SHORT_LEN = 0x03,
    /* TPI identities: Error, Info, Option, Packet Sequence Number; those after PSN (SDU and frame
     * boundary, reserved) this stack does not take and answers with an Error TPI */
    WTP_TPI_ERROR = 0, WTP_TPI_INFO = 1, WTP_TPI_OPTION = 2, WTP_TPI_PSN = 3,
    /* the Error TPI's octet: the error code in the high half, the identity it refers to below */
    WTP_TPI_ERR_CODE_SHIFT = 4, WTP_TPI_ERR_UNKNOWN = 0x01,
    /* the option an Option TPI carries: the largest group this side takes */
    WTP_OPT_MAX_GROUP = 0x04,
    /* TID verifications a peer has asked of one address before the next invoke to it says TIDnew */
    WTP_TVE_BEFORE_TIDNEW = 3
};

/* Octet 1 of a PDU of this type, before the type's own bits. */
constexpr uint8_t wtp_octet1(int type) { return (uint8_t)(type << WTP_PDU_TYPE_SHIFT); }
/* The PDU type of a received octet 1. */
constexpr int wtp_pdu_type(uint8_t octet1) { return (octet1 >> WTP_PDU_TYPE_SHIFT) & WTP_PDU_TYPE_BITS; }
/* The first octet of a short TPI of this identity carrying len octets (at most 3). */
constexpr uint8_t wtp_tpi_short(int ident, int len) { return (uint8_t)((ident << WTP_TPI_ID_SHIFT) | len); }
/* The first octet of a long TPI of this identity; its length octet follows. */
constexpr uint8_t wtp_tpi_long(int ident) { return (uint8_t)((ident << WTP_TPI_ID_SHIFT) | WTP_TPI_LONG); }
/* The identity of a received TPI's first octet. */
constexpr int wtp_tpi_ident(uint8_t b) { return (b >> WTP_TPI_ID_SHIFT) & WTP_TPI_ID_BITS; }
/* Octets a TPI takes, its first octet and length octet included; the length octet is at b + 1. */
inline uint16_t wtp_tpi_size(const uint8_t *b)
{
    return (b[0] & WTP_TPI_LONG) ? (uint16_t)(b[1] + 2) : (uint16_t)((b[0] & WTP_TPI_SHORT_LEN) + 1);
}

/* The Option TPI an invoke carries when the feature is on: the largest group taken, WTP_GROUP_MAX
 * octets, as two octets. */
enum { WTP_GROUP_OPTION_LEN = 4 };
inline constexpr uint8_t wtp_groupOptionTpi[WTP_GROUP_OPTION_LEN] = {
    wtp_tpi_short(WTP_TPI_OPTION, 3), WTP_OPT_MAX_GROUP, (uint8_t)(WTP_GROUP_MAX >> 8), (uint8_t)WTP_GROUP_MAX};

/* State-machine events, in the words of the WTP state tables: the service primitive a request
 * makes (TR-Invoke.req ...), the PDU received (RcvInvoke, RcvAck ...), or the timer that ran out
 * (TimerTO_R, TimerTO_A, TimerTO_W). Where the standard splits one event by a condition (class,
 * TTR, RCR against its limit, U/P), the condition is decided when the event is made and named in
 * the event, so each row of the table is one line of the standard's. The numbers are the table's
 * own and do not change. */
enum wtp_EvCode {
    WTP_EV_NONE = 0,                 /* a received PDU that asks for no transition */
    /* user requests */
    WTP_EV_INVOKE_REQ = 1,           /* TR-Invoke.req, class 1 or 2, one PDU */
    WTP_EV_INVOKE_REQ_CL0 = 2,       /* TR-Invoke.req, class 0 */
    WTP_EV_INVOKE_REQ_SAR = 3,       /* TR-Invoke.req needing segments, or more data of one */
    WTP_EV_INVOKE_RES_CL1 = 4,       /* TR-Invoke.res, class 1 */
    WTP_EV_INVOKE_RES_CL2 = 5,       /* TR-Invoke.res, class 2 */
    WTP_EV_RESULT_REQ = 6,           /* TR-Result.req, one PDU */
    WTP_EV_RESULT_REQ_SAR = 7,       /* TR-Result.req needing segments */
    WTP_EV_RESULT_RES = 8,           /* TR-Result.res */
    WTP_EV_ABORT_REQ = 9,            /* TR-Abort.req (also: the user's callback failed) */
    /* PDUs received */
    WTP_EV_RCV_INVOKE = 10,          /* RcvInvoke, class 1 or 2 (or a segmented invoke complete) */
    WTP_EV_RCV_INVOKE_CL0 = 11,      /* RcvInvoke, class 0 */
    WTP_EV_RCV_INVOKE_RID = 12,      /* RcvInvoke with RID: a retransmission */
    WTP_EV_RCV_SEG_INVOKE = 13,      /* first packet of a segmented invoke, group not ended */
    WTP_EV_RCV_SEG_INVOKE_GTR = 14,  /* first packet of a segmented invoke, with GTR */
    WTP_EV_RCV_ABORT = 16,           /* RcvAbort */
    WTP_EV_RCV_RESULT = 17,          /* RcvResult, message complete */
    WTP_EV_RCV_RESULT_RID = 18,      /* RcvResult with RID: a retransmission */
    WTP_EV_RCV_SEG_RESULT = 19,      /* first packet of a segmented result, group not ended */
    WTP_EV_RCV_SEG_RESULT_GRP = 20,  /* a group of a segmented result complete */
    WTP_EV_RCV_ACK = 21,             /* RcvAck in the responder's wait for it */
    WTP_EV_RCV_ACK_CL1 = 22,         /* RcvAck ending a class 1 transaction */
    WTP_EV_RCV_ACK_HOLDON = 23,      /* RcvAck, hold-on: the invoke is acknowledged */
    WTP_EV_RCV_ACK_TVE = 24,         /* RcvAck with TIDve */
    WTP_EV_SAR_ACK_INVOKE_DONE = 26, /* last group acknowledged, class 2 invoke */
    WTP_EV_SAR_ACK_RESULT_DONE = 27, /* last group acknowledged, result */
    WTP_EV_SAR_ACK_NEXT_GROUP = 28,  /* a group acknowledged, more of the message to send */
    WTP_EV_RCV_NACK = 31,            /* RcvNack */
    WTP_EV_SAR_GROUP_RECEIVED = 33,  /* a group of a segmented invoke complete, more to come */
    WTP_EV_SAR_PACKET_STORED = 35,   /* a packet stored, the group not yet complete */
    WTP_EV_RCV_ERRORPDU = 36,        /* RcvErrorPDU, or a PDU could not be built */
    WTP_EV_SAR_FAIL_INIT = 37,       /* segmented receive failed, initiator */
    WTP_EV_SAR_FAIL_RESP = 38,       /* segmented receive failed, responder */
    /* timers */
    WTP_EV_TIMER_TO = 39,            /* TimerTO_R / TimerTO_A / TimerTO_W, limits not reached */
    WTP_EV_TIMER_TO_RCR_MAX = 40,    /* TimerTO_R with RCR = MAX_RCR */
    WTP_EV_TIMER_TO_A_AEC = 41,      /* TimerTO_A, U/P, user acknowledgement still awaited */
    WTP_EV_TIMER_TO_A_AEC_MAX = 42,  /* TimerTO_A, U/P, user acknowledgement never given */
    WTP_EV_TIMER_TO_A_RESULT = 43,   /* TimerTO_A, result received: acknowledge it */
    WTP_EV_TIMER_TO_A_CL1 = 44,      /* TimerTO_A, class 1 invoke received: acknowledge it */
    WTP_EV_TIMER_TO_A_CL2 = 45,      /* TimerTO_A, class 2 invoke received: acknowledge it */
    WTP_EV_TIMER_TO_HOLDON = 46,     /* no result within the wait after a hold-on Ack */
    WTP_EV_SAR_MISSING = 47,         /* a group ends with gaps (RID, or its wait ran out): Nack them */
    WTP_EV_TIMER_TO_SAR_INIT = 48,   /* segmented receive timed out, initiator */
    WTP_EV_TIMER_TO_SAR_RESP = 49,   /* segmented receive timed out, responder */
    WTP_EV_RESULT_RES_GROUP = 50,    /* the user acknowledges one received group */
    WTP_EV_SAR_GROUP_AGAIN = 51,     /* a group already acknowledged came again */
    WTP_EV_RCV_ABORT_NOSAR = 52,     /* RcvAbort, reason NOTIMPLEMENTEDSAR */
    WTP_EV_SAR_ACK_TVE_NEXT = 53,    /* Ack with TIDve within the first group, next group started */
    WTP_EV_SAR_ACK_MORE_DATA = 54,   /* last group acknowledged, the user has more data */
    WTP_EV_SAR_ACK_TVE_LAST = 55     /* Ack with TIDve within the first group, nothing more */
};

/* The indication a transition gives the user: WTP_IND_* of wtp.h, or none. */
enum { WTP_IND_NONE = 0 };

/* The PDU a transition builds and sends (wtp_create_dgramEvent), by its number. */
enum wtp_SendCode {
    WTP_SEND_NONE = 0,
    WTP_SEND_INVOKE = 1,              /* Invoke, first transmission */
    WTP_SEND_SEG_INVOKE = 2,          /* first group of a segmented invoke */
    WTP_SEND_ACK = 3,                 /* Ack (with the PSN TPI once a group was received) */
    WTP_SEND_ACK_TOK = 4,             /* Ack with Tok: answers a TID verification */
    WTP_SEND_ACK_TOK_5 = 5,           /* the same Ack with Tok; no row sends it */
    WTP_SEND_ACK_TOK_6 = 6,           /* the same Ack with Tok; no row sends it */
    WTP_SEND_ABORT = 7,               /* Abort */
    WTP_SEND_RESULT = 8,              /* Result */
    WTP_SEND_SEG_RESULT = 9,          /* first group of a segmented result */
    WTP_SEND_AGAIN_RID = 10,          /* the stored PDU again, with RID */
    WTP_SEND_ACK_11 = 11,             /* the same Ack as WTP_SEND_ACK; no row sends it */
    WTP_SEND_GROUP_ACK = 12,          /* Ack with the PSN TPI of the group received */
    WTP_SEND_NACK = 13,               /* Nack of the packets missing */
    WTP_SEND_NEXT_GROUP = 14,         /* the next group of the message */
    WTP_SEND_NACKED = 15,             /* the packets a received Nack lists, with RID */
    WTP_SEND_LAST_PACKET_RID = 16,    /* the group's last packet again, with RID */
    WTP_SEND_AGAIN_GTR = 17,          /* the stored PDU again, with GTR */
    WTP_SEND_AGAIN = 18,              /* the stored PDU again, unchanged */
    WTP_SEND_ACK_TOK_NEXT_GROUP = 19  /* Ack with Tok, then the next group */
};

/* What a transition does with the TCB's timer. RCR is the retransmission counter. */
enum wtp_TimerCode {
    WTP_TM_NONE = 0,
    WTP_TM_RETRY_RESET = 1,  /* RCR := 0, then as WTP_TM_RETRY */
    WTP_TM_RETRY = 2,        /* RCR + 1; retry interval (class 1 interval for class 1) */
    WTP_TM_ACK_RESET = 3,    /* RCR := 0, then as WTP_TM_ACK */
    WTP_TM_ACK = 4,          /* RCR + 1; acknowledgement interval (class 1 interval for class 1) */
    WTP_TM_WAIT = 5,         /* wait time-out of the class */
    WTP_TM_LONG = 6,         /* long wait interval */
    WTP_TM_LONG_SAR = 7,     /* long wait interval, between packets of a group */
    WTP_TM_ACK_RCR0 = 8,     /* RCR := 0; acknowledgement interval (class 1 interval for class 1) */
    WTP_TM_STOP = 9          /* stop the timer only */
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
    int ev;                   /* a wtp_EvCode */
    uint8_t atype, areason;   /* abort type and reason, for a row that aborts: the provider's
                               * (WTP_AR_UNKNOWN) unless the event says otherwise */
    dbuff *data;              /* user data of a request, or received data to indicate */
    const uint8_t *exit;      /* exit information of a received Ack */
    uint16_t exitLen;
    int complete;             /* message-complete flag of a result indication */
} wtp_Ev;

/* An event WTP makes itself: should its row abort, the abort is the provider's, for this reason. */
inline wtp_Ev wtp_new_ev(int code, uint8_t reason = WTP_AR_UNKNOWN)
{
    return {code, WTP_ABORT_PROVIDER, reason, nullptr, nullptr, 0, 0};
}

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
/* Sends the stored group: with WTP_SEND_NACKED the packets the last Nack listed, with RID; with
 * WTP_SEND_NONE every packet as it was built. */
int wtp_send_group(int16_t tcb, int pdu);
int wtp_build_nack(int16_t tcb);
void wtp_free_sgmtList(wtp_Tcb &t);
/* Handles a Segmented Invoke or Segmented Result in SAR_RECEIVE; fills the event (0: none). */
void wtp_add_sgmt(int16_t tcb, int type, uint8_t octet1, uint8_t psn, const uint8_t *data, uint16_t len, wtp_Ev &ev);
/* First packet of a segmented message; fills the event. */
void wtp_first_sgmt(int16_t tcb, int invoke, uint8_t octet1, const uint8_t *data, uint16_t len, wtp_Ev &ev);
/* An Ack received in SAR_SEND with its PSN TPI (-1 none); fills the event. */
void wtp_sar_ack(int16_t tcb, uint8_t octet1, int psn, wtp_Ev &ev);
