/* Segmentation and reassembly: sending a long invoke or result as numbered packets in groups of
 * two, receiving one packet by packet with group acknowledgements and Nack repair. */
#include "wtp_internal.h"

#include "stackfeatures.h"
#include "stackfile.h"

#include <string.h>

namespace {
/* Octet 1 of a stored segment, kept in the descriptor's record-type byte while WTP holds it. */
uint8_t segBits(const dbuff *d) { return d->record_type; }

bool firstPacket(const wtp_Tcb &t)
{
    return t.segPos == 0 && t.lastPsn == 0 && !(t.sar & NEXT_GRP_STARTED_BIT) && t.storedCount == 0;
}

int buildGroup(int16_t tcb)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    bool initiator = (t.flags & TCB_INITIATOR) != 0;
    bool first = t.segPos == 0 && t.lastPsn == 0 && !(t.sar & NEXT_GRP_STARTED_BIT);
    uint8_t psn = first ? 0 : (uint8_t)(t.lastPsn + 1);
    const uint8_t *msg = t.msg.buff_start + t.msg.data_offset;
    uint16_t total = t.msg.data_length;
    int built = 0;
    while (built < t.grpSize && (t.segPos < total || (built == 0 && total == 0))) {
        uint8_t hdr[16];
        uint16_t n;
        bool isFirst = first && built == 0;
        uint16_t room;
        bool option = false;
        if (isFirst && initiator) {
            hdr[0] = wtp_octet1(PDU_INVOKE);
            hdr[3] = (uint8_t)(((t.flags & TCB_UP) ? WTP_INV_UP : 0) | (t.flags & TCB_TCL_MASK));
            n = 4;
            option = device_Feature_WtpOptionTPI() == 1;
            room = (uint16_t)(t.segSize - n - (option ? WTP_GROUP_OPTION_LEN : 0));
        } else if (isFirst) {
            hdr[0] = wtp_octet1(PDU_RESULT);
            n = 3;
            room = (uint16_t)(t.segSize - 3);
        } else {
            hdr[0] = wtp_octet1(initiator ? PDU_SEG_INVOKE : PDU_SEG_RESULT);
            hdr[3] = psn;
            n = 4;
            room = (uint16_t)(t.segSize - 4);
        }
        hdr[1] = (uint8_t)(t.tid >> 8);
        hdr[2] = (uint8_t)t.tid;
        bool tpi = false;
        if (option) {
            memcpy(hdr + n, wtp_groupOptionTpi, WTP_GROUP_OPTION_LEN);
            n = (uint16_t)(n + WTP_GROUP_OPTION_LEN);
            tpi = true;
        }
        if (t.pendTpiLen) {
            if (tpi)
                hdr[n - WTP_GROUP_OPTION_LEN] |= WTP_TPI_MORE;
            memcpy(hdr + n, t.pendTpi, t.pendTpiLen);
            n = (uint16_t)(n + t.pendTpiLen);
            room = (uint16_t)(room - 2);
            t.pendTpiLen = 0;
            tpi = true;
        }
        if (tpi)
            hdr[0] |= WTP_CON;
        uint16_t take = (uint16_t)(total - t.segPos < room ? total - t.segPos : room);
        dbuff pkt;
        if (!wtp_new_buffer(&pkt, WTP_PDU_BUFFER) || (uint32_t)n + take > WTP_PDU_BUFFER) {
            dbuff_release(&pkt);
            wtp_free_stored(t);
            return WTP_ERR_RESOURCE;
        }
        memcpy(pkt.buff_start, hdr, n);
        memcpy(pkt.buff_start + n, msg + t.segPos, take);
        pkt.data_length = (uint16_t)(n + take);
        pkt.psn = psn;
        t.segPos = (uint16_t)(t.segPos + take);
        t.stored[t.storedCount++] = pkt;
        ++built;
        ++psn;
        if (total == 0)
            break;
    }
    if (!built)
        return WTP_ERR_RESOURCE;
    t.lastPsn = t.stored[t.storedCount - 1].psn;
    bool remain = t.segPos < total;
    if (t.lastPsn <= 1 || remain) {
        if (remain || (t.sar & SAR_MORE_DATA))
            t.sar |= NEXT_GRP_STARTED_BIT;
        else
            t.sar &= (uint8_t)~NEXT_GRP_STARTED_BIT;
    }
    dbuff &last = t.stored[t.storedCount - 1];
    bool final = !remain && !(t.sar & SAR_MORE_DATA);
    last.buff_start[0] |= final ? WTP_TTR : WTP_GTR;
    if (!remain) {
        dbuff_release(&t.msg);
        dbuff_init(&t.msg);
        t.segPos = 0;
        if (final)
            t.sar &= (uint8_t)~NEXT_GRP_STARTED_BIT;
    }
    return 0;
}

void insertSeg(wtp_Tcb &t, dbuff *seg)
{
    dbuff **link = &t.rxList;
    while (*link && (*link)->psn < seg->psn)
        link = &(*link)->next;
    seg->next = *link;
    *link = seg;
}

bool haveSeg(const wtp_Tcb &t, uint8_t psn)
{
    for (const dbuff *d = t.rxList; d; d = d->next)
        if (d->psn == psn)
            return true;
    return false;
}

int countSegs(const wtp_Tcb &t)
{
    int n = 0;
    for (const dbuff *d = t.rxList; d; d = d->next)
        ++n;
    return n;
}

bool storeSeg(wtp_Tcb &t, uint8_t psn, uint8_t bits, const uint8_t *data, uint16_t len)
{
    if (len > WTP_SEG_STORE_MAX)
        return false;
    auto *seg = static_cast<dbuff *>(device_Mem_calloc(1, sizeof(dbuff)));
    if (!seg)
        return false;
    if (!wtp_new_buffer(seg, WTP_PDU_BUFFER)) {
        device_Mem_free(seg);
        return false;
    }
    seg->data_offset = WTP_SEG_HEADROOM;
    memcpy(seg->buff_start + WTP_SEG_HEADROOM, data, len);
    seg->data_length = len;
    seg->psn = psn;
    seg->record_type = bits;
    insertSeg(t, seg);
    if (psn > t.highPsn || countSegs(t) == 1)
        t.highPsn = psn;
    return true;
}

/* Joins the group's packets into one new buffer; false when the group is too large. */
bool joinGroup(wtp_Tcb &t, dbuff *out)
{
    uint32_t total = 0;
    for (const dbuff *d = t.rxList; d; d = d->next)
        total += d->data_length;
    if (total > WTP_GROUP_MAX || !wtp_new_buffer(out, WTP_MSG_BUFFER))
        return false;
    uint16_t n = 0;
    for (const dbuff *d = t.rxList; d; d = d->next) {
        memcpy(out->buff_start + n, d->buff_start + d->data_offset, d->data_length);
        n = (uint16_t)(n + d->data_length);
    }
    out->data_length = n;
    return true;
}

/* Appends a completed invoke group to the message joined so far; false when it grows too long. */
bool appendJoined(wtp_Tcb &t, const dbuff &grp)
{
    if (!t.joined.buff_start && !wtp_new_buffer(&t.joined, WTP_MSG_BUFFER))
        return false;
    if ((uint32_t)t.joined.data_length + grp.data_length > t.joined.buff_length)
        return false;
    memcpy(t.joined.buff_start + t.joined.data_length, grp.buff_start + grp.data_offset, grp.data_length);
    t.joined.data_length = (uint16_t)(t.joined.data_length + grp.data_length);
    return true;
}

bool noGap(const wtp_Tcb &t)
{
    return countSegs(t) == t.highPsn - t.grpBase + 1;
}

/* The end packet (GTR or TTR) of the stored group, or null. */
const dbuff *groupEnd(const wtp_Tcb &t)
{
    for (const dbuff *d = t.rxList; d; d = d->next)
        if (segBits(d) & (WTP_GTR | WTP_TTR))
            return d;
    return nullptr;
}

/* Completes the stored group: joined data in ev (result) or in the TCB's message (invoke). */
void complete(int16_t tcb, bool invoke, bool messageEnd, bool byEndPacket, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    dbuff grp;
    dbuff_init(&grp);
    bool ok = joinGroup(t, &grp);
    t.lastPsn = t.highPsn;
    t.grpBase = (uint8_t)(t.highPsn + 1);
    t.sar &= (uint8_t)~(NEXT_GRP_STARTED_BIT | SAR_GTR_GAPS);
    wtp_free_sgmtList(t);
    if (!ok) {
        dbuff_release(&grp);
        ev = wtp_new_ev(invoke ? WTP_EV_SAR_FAIL_RESP : WTP_EV_SAR_FAIL_INIT, WTP_AR_CAPTEMPEXCEEDED);
        return;
    }
    if (!invoke) {
        t.ind = grp;
        if (messageEnd)
            t.sar |= SAR_TTR_SEEN;
        ev.ev = messageEnd ? WTP_EV_RCV_RESULT : WTP_EV_RCV_SEG_RESULT_GRP;
        ev.data = &t.ind;
        return;
    }
    /* Every group of a segmented invoke is kept and joined in order; the invoke is indicated
     * once, when its last group is complete. */
    bool appended = appendJoined(t, grp);
    dbuff_release(&grp);
    if (!appended) {
        ev = wtp_new_ev(WTP_EV_SAR_FAIL_RESP, WTP_AR_CAPTEMPEXCEEDED);
        return;
    }
    if (messageEnd) {
        t.ind = t.joined;
        dbuff_init(&t.joined);
        ev.ev = WTP_EV_RCV_INVOKE;
        ev.data = &t.ind;
        return;
    }
    (void)byEndPacket;
    ev.ev = WTP_EV_SAR_GROUP_RECEIVED;
}
} // namespace

void wtp_free_sgmtList(wtp_Tcb &t)
{
    dbuff *d = t.rxList;
    while (d) {
        dbuff *next = d->next;
        d->flags = 0;
        dbuff_release(d);
        device_Mem_free(d);
        d = next;
    }
    t.rxList = nullptr;
}

int wtp_start_segmented(int16_t tcb, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_free_stored(t);
    if (t.segPos == 0 && ev.data) {
        dbuff *d = ev.data;
        ev.data = nullptr;
        if (t.msg.buff_start) {
            dbuff_release(&t.msg);
            dbuff_init(&t.msg);
        }
        if (d->flags & DBUFF_CALLER_OWNED) {
            if (d->data_length > WTP_MSG_BUFFER || !wtp_new_buffer(&t.msg, WTP_MSG_BUFFER))
                return WTP_ERR_RESOURCE;
            memcpy(t.msg.buff_start, d->buff_start + d->data_offset, d->data_length);
            t.msg.data_length = d->data_length;
        } else {
            t.msg = *d;
            t.msg.next = nullptr;
            d->buff_start = nullptr;
        }
        if (!(t.sar & NEXT_GRP_STARTED_BIT))
            t.lastPsn = 0;
    }
    if (!t.msg.buff_start)
        return WTP_ERR_RESOURCE;
    if (buildGroup(tcb) < 0)
        return WTP_ERR_RESOURCE;
    return wtp_send_group(tcb, WTP_SEND_NONE);
}

int wtp_send_group(int16_t tcb, int pdu)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    for (int i = 0; i < t.storedCount; ++i) {
        dbuff &s = t.stored[i];
        if (pdu == WTP_SEND_NACKED) {
            bool listed = t.nackCount == 0;
            for (int k = 0; k < t.nackCount && !listed; ++k)
                listed = t.nack[k] == s.psn;
            if (!listed)
                continue;
            s.buff_start[s.data_offset] |= WTP_RID;
        }
        if (wtp_send_PDU(tcb, &s) < 0)
            return WTP_ERR_RESOURCE;
    }
    return 0;
}

int wtp_build_nack(int16_t tcb)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    uint8_t pdu[4 + WTP_NACK_MAX];
    uint8_t missing[WTP_NACK_MAX];
    int count = 0;
    bool tooMany = false;
    for (int psn = t.grpBase; psn <= t.highPsn; ++psn)
        if (!haveSeg(t, (uint8_t)psn)) {
            if (count == WTP_NACK_MAX) {
                tooMany = true;
                break;
            }
            missing[count++] = (uint8_t)psn;
        }
    if (tooMany)
        count = 0;
    pdu[0] = wtp_octet1(PDU_NACK);
    pdu[1] = (uint8_t)(t.tid >> 8);
    pdu[2] = (uint8_t)t.tid;
    pdu[3] = (uint8_t)count;
    memcpy(pdu + 4, missing, (size_t)count);
    dbuff out;
    if (!wtp_new_buffer(&out, WTP_PDU_BUFFER))
        return WTP_ERR_RESOURCE;
    memcpy(out.buff_start, pdu, (size_t)(4 + count));
    out.data_length = (uint16_t)(4 + count);
    int rc = wtp_send_PDU(tcb, &out);
    dbuff_release(&out);
    if (rc == 0)
        t.sar |= SAR_NACK_SENT;
    return rc;
}

void wtp_first_sgmt(int16_t tcb, int invoke, uint8_t octet1, const uint8_t *data, uint16_t len, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_free_sgmtList(t);
    t.grpBase = 0;
    t.highPsn = 0;
    t.lastPsn = 0;
    t.endMark = 0;
    t.sar &= (uint8_t)~(SAR_TTR_SEEN | SAR_GTR_GAPS | SAR_NACK_SENT);
    t.sar |= SAR_IN_PROGRESS | NEXT_GRP_STARTED_BIT;
    if (!storeSeg(t, 0, octet1, data, len)) {
        ev = wtp_new_ev(invoke ? WTP_EV_SAR_FAIL_RESP : WTP_EV_RCV_ERRORPDU, WTP_AR_CAPTEMPEXCEEDED);
        return;
    }
    if (!(octet1 & WTP_GTR)) {
        ev.ev = invoke ? WTP_EV_RCV_SEG_INVOKE : WTP_EV_RCV_SEG_RESULT;
        return;
    }
    if (invoke) {
        /* A first group of one packet: kept for joining, acknowledged at once. */
        complete(tcb, true, false, true, ev);
        if (ev.ev == WTP_EV_SAR_GROUP_RECEIVED)
            ev.ev = WTP_EV_RCV_SEG_INVOKE_GTR;
        return;
    }
    complete(tcb, false, false, true, ev);
}

void wtp_add_sgmt(int16_t tcb, int type, uint8_t octet1, uint8_t psn, const uint8_t *data, uint16_t len, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    bool invoke = type == PDU_SEG_INVOKE;
    bool end = (octet1 & (WTP_GTR | WTP_TTR)) != 0;
    bool last = (octet1 & WTP_TTR) != 0;
    /* A message has one last packet: a packet beyond it, or a second last packet with another
     * number (over one already taken, or one already passed), is no retransmission of the peer's
     * but a forgery or a peer at fault; the transaction ends rather than take either. */
    bool seen = psn < t.grpBase || haveSeg(t, psn);
    if ((t.endMark && psn > t.endMark - 1) || (last && (t.endMark ? psn != t.endMark - 1 : seen))) {
        ev = wtp_new_ev(invoke ? WTP_EV_SAR_FAIL_RESP : WTP_EV_SAR_FAIL_INIT, WTP_AR_PROTOERR);
        return;
    }
    if (seen) {
        if (!(octet1 & WTP_RID) || !end)
            return;
        if (psn < t.grpBase) {
            /* Our acknowledgement of that group was lost: say it again. */
            if (!(t.sar & NEXT_GRP_STARTED_BIT))
                ev.ev = WTP_EV_SAR_GROUP_AGAIN;
        } else {
            /* The sender repeats the end of a group we hold with a packet still missing: it
             * cannot know which one is, so it would repeat that end until it gives up. */
            ev.ev = WTP_EV_SAR_MISSING;
        }
        return;
    }
    if (!t.rxList)
        t.sar |= NEXT_GRP_STARTED_BIT;
    if (!storeSeg(t, psn, octet1, data, len)) {
        ev = wtp_new_ev(invoke ? WTP_EV_SAR_FAIL_RESP : WTP_EV_SAR_FAIL_INIT, WTP_AR_CAPTEMPEXCEEDED);
        return;
    }
    if (last) {
        t.sar |= SAR_TTR_SEEN;
        t.endMark = (uint16_t)(psn + 1);
    }
    const dbuff *endSeg = groupEnd(t);
    bool gapless = noGap(t);
    if (endSeg && gapless && endSeg->psn == t.highPsn) {
        bool messageEnd = (segBits(endSeg) & WTP_TTR) != 0;
        if (invoke && !messageEnd)
            t.sar &= (uint8_t)~SAR_TTR_SEEN;
        complete(tcb, invoke, messageEnd, end, ev);
        return;
    }
    if (end) {
        t.sar |= SAR_GTR_GAPS;
        ev.ev = (octet1 & WTP_RID) ? WTP_EV_SAR_MISSING : WTP_EV_SAR_PACKET_STORED;
        return;
    }
    if (endSeg)
        ev.ev = WTP_EV_SAR_PACKET_STORED;
}

void wtp_sar_ack(int16_t tcb, uint8_t octet1, int psn, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (psn < 0) {
        ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU);
        return;
    }
    if (psn > t.lastPsn) {
        ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
        return;
    }
    if (octet1 & WTP_TVE) {
        if (t.lastPsn > 1)
            ev.ev = WTP_EV_RCV_ACK_TVE;
        else
            ev.ev = (t.sar & NEXT_GRP_STARTED_BIT) ? WTP_EV_SAR_ACK_TVE_NEXT : WTP_EV_SAR_ACK_TVE_LAST;
        return;
    }
    if (psn < t.lastPsn)
        return;
    bool remain = t.msg.buff_start && t.segPos < t.msg.data_length;
    if (remain)
        ev.ev = WTP_EV_SAR_ACK_NEXT_GROUP;
    else if ((t.flags & TCB_TCL_MASK) == WTP_CLASS_1)
        ev.ev = WTP_EV_RCV_ACK_CL1;
    else if (!(t.flags & TCB_INITIATOR))
        ev.ev = WTP_EV_SAR_ACK_RESULT_DONE;
    else if (t.sar & SAR_MORE_DATA)
        ev.ev = WTP_EV_SAR_ACK_MORE_DATA;
    else
        ev.ev = WTP_EV_SAR_ACK_INVOKE_DONE;
    (void)firstPacket;
}
