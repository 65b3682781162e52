/* WTP PDUs on the wire: building and sending them, TID verification, and the receive path from
 * a datagram to a state-machine event. */
#include "wtp_internal.h"

#include "stackfeatures.h"
#include "stackfile.h"

#include <string.h>

namespace {
uint16_t be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

/* Header plus data into a new PDU buffer; false when it does not fit. */
bool assemble(dbuff *out, const uint8_t *hdr, uint16_t hlen, const dbuff *data)
{
    uint16_t dlen = data && data->buff_start ? data->data_length : 0;
    if ((uint32_t)hlen + dlen > WTP_PDU_BUFFER)
        return false;
    if (!wtp_new_buffer(out, WTP_PDU_BUFFER))
        return false;
    memcpy(out->buff_start, hdr, hlen);
    if (dlen)
        memcpy(out->buff_start + hlen, data->buff_start + data->data_offset, dlen);
    out->data_length = (uint16_t)(hlen + dlen);
    return true;
}

/* Appends the TCB's pending Error TPI; true when there was one. */
bool takePendingTpi(wtp_Tcb &t, uint8_t *hdr, uint16_t &n)
{
    if (!t.pendTpiLen)
        return false;
    memcpy(hdr + n, t.pendTpi, t.pendTpiLen);
    n = (uint16_t)(n + t.pendTpiLen);
    t.pendTpiLen = 0;
    return true;
}

/* Keeps the PDU for retransmission (classes 1 and 2), or frees it once sent (class 0). */
int sendAndStore(int16_t tcb, dbuff &pdu, bool keep)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    int rc = wtp_send_PDU(tcb, &pdu);
    if (keep && (t.flags & TCB_TCL_MASK) != WTP_CLASS_0 && rc >= 0) {
        wtp_free_stored(t);
        t.stored[0] = pdu;
        t.storedCount = 1;
    } else {
        dbuff_release(&pdu);
    }
    return rc;
}

int consume(wtp_Ev &ev, int rc)
{
    if (ev.data) {
        dbuff_release(ev.data);
        ev.data = nullptr;
    }
    return rc;
}

int buildAck(int16_t tcb, int pdu, wtp_Ev &ev)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    uint8_t hdr[300];
    uint16_t n = 3;
    hdr[0] = wtp_octet1(PDU_ACK);
    hdr[1] = (uint8_t)(t.tid >> 8);
    hdr[2] = (uint8_t)t.tid;
    bool tpis = false;
    if (pdu == WTP_SEND_GROUP_ACK || (pdu == WTP_SEND_ACK && t.lastPsn && (t.sar & SAR_TTR_SEEN))) {
        hdr[n++] = wtp_tpi_short(WTP_TPI_PSN, 1);
        hdr[n++] = t.lastPsn;
        tpis = true;
    }
    if (takePendingTpi(t, hdr, n))
        tpis = true;
    const dbuff *ex = ev.data;
    if (ex && ex->buff_start && ex->data_length) {
        uint16_t len = ex->data_length > 255 ? 255 : ex->data_length;
        if (len <= WTP_TPI_SHORT_LEN) {
            hdr[n++] = wtp_tpi_short(WTP_TPI_INFO, len);
        } else {
            hdr[n++] = wtp_tpi_long(WTP_TPI_INFO);
            hdr[n++] = (uint8_t)len;
        }
        memcpy(hdr + n, ex->buff_start + ex->data_offset, len);
        n = (uint16_t)(n + len);
        tpis = true;
    }
    if (tpis) {
        hdr[0] |= WTP_CON;
        /* Each TPI but the last says another follows. */
        uint16_t p = 3;
        while (p < n) {
            uint16_t size = wtp_tpi_size(hdr + p);
            if (p + size < n)
                hdr[p] |= WTP_TPI_MORE;
            p = (uint16_t)(p + size);
        }
    }
    dbuff out;
    if (!assemble(&out, hdr, n, nullptr))
        return consume(ev, WTP_ERR_RESOURCE);
    if (pdu == WTP_SEND_ACK || pdu == WTP_SEND_GROUP_ACK)
        t.sar &= (uint8_t)~SAR_GTR_GAPS;
    return consume(ev, sendAndStore(tcb, out, true));
}

int sendSimple(int16_t tcb, const uint8_t *hdr, uint16_t n)
{
    dbuff out;
    if (!assemble(&out, hdr, n, nullptr))
        return WTP_ERR_RESOURCE;
    int rc = wtp_send_PDU(tcb, &out);
    dbuff_release(&out);
    return rc;
}

int resendStored(int16_t tcb, uint8_t orBits, int which)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    if (!t.storedCount)
        return WTP_ERR_RESOURCE;
    int from = which < 0 ? 0 : which;
    int to = which < 0 ? t.storedCount : which + 1;
    for (int i = from; i < to; ++i) {
        dbuff &s = t.stored[i];
        s.buff_start[s.data_offset] |= orBits;
        dbuff copy = s;
        copy.flags |= DBUFF_CALLER_OWNED;
        if (wtp_send_PDU(tcb, &copy) < 0)
            return WTP_ERR_RESOURCE;
    }
    return 0;
}

/* Processes one PDU of a datagram. */
void recvPDU(int8_t epIdx, bool secure, const wap_addr *src, uint16_t srcPort, const uint8_t *p, uint16_t len);
} // namespace

int wtp_new_buffer(dbuff *d, uint16_t capacity)
{
    dbuff_init(d);
    d->buff_start = static_cast<uint8_t *>(device_Mem_calloc(capacity, 1));
    if (!d->buff_start)
        return 0;
    d->buff_length = capacity;
    return 1;
}

void wtp_free_stored(wtp_Tcb &t)
{
    for (int i = 0; i < t.storedCount; ++i) {
        t.stored[i].flags = 0;
        dbuff_release(&t.stored[i]);
        dbuff_init(&t.stored[i]);
    }
    t.storedCount = 0;
}

int wtp_send_raw(const wtp_Endpoint *ep, const wap_addr *addr, uint16_t port, const uint8_t *bytes, uint16_t len)
{
    dbuff d;
    dbuff_init(&d);
    d.buff_start = const_cast<uint8_t *>(bytes);
    d.buff_length = d.data_length = len;
    d.flags = DBUFF_CALLER_OWNED;
    int rc;
    if (ep->kind == WAP_ENDPOINT_WTLS)
        rc = wtpm.wtls.wtls_send ? wtpm.wtls.wtls_send(ep->handle, &d) : -1;
    else if (addr)
        rc = wdp_sendto(ep->handle, &d, addr, port);
    else
        rc = wdp_send(ep->handle, &d);
    return rc == 0 || (ep->kind == WAP_ENDPOINT_WTLS && rc == 1) ? 0 : WTP_ERR_RESOURCE;
}

int wtp_send_PDU(int16_t tcb, dbuff *pdu)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    const wtp_Endpoint *ep = wtp_tcb_endpoint(t);
    int rc = -1;
    if (ep) {
        /* The lower layers never free a PDU that WTP keeps for retransmission. */
        dbuff copy = *pdu;
        copy.flags |= DBUFF_CALLER_OWNED;
        copy.next = nullptr;
        if (ep->kind == WAP_ENDPOINT_WTLS)
            rc = wtpm.wtls.wtls_send ? (wtpm.wtls.wtls_send(ep->handle, &copy) == 1 ? 0 : -1) : -1;
        else if (t.addr >= 0)
            rc = wdp_sendto(ep->handle, &copy, &wtpm.addrs[t.addr].addr, wtpm.addrs[t.addr].port);
        else
            rc = wdp_send(ep->handle, &copy);
    }
    if (rc != 0) {
        device_Log_message(0, "WTP: wtp_send_PDU : Send Unsuccessful ");
        return WTP_ERR_RESOURCE;
    }
    return 0;
}

int wtp_create_dgramEvent(int16_t tcb, int pdu, wtp_Ev &ev)
{
    device_Log_message(0, "WTP: wtp_create_dgramEvent : tcl %d", wtpm.tcbs[tcb].flags & TCB_TCL_MASK);
    wtp_Tcb &t = wtpm.tcbs[tcb];
    uint8_t hdr[16];
    uint16_t n = 0;
    switch (pdu) {
    case WTP_SEND_INVOKE: {
        wtp_Endpoint *ep = wtp_tcb_endpoint(t);
        wtp_TidSlot *slot = wtp_find_tidSlot(ep, t.addr, 0);
        bool tidnew = slot && slot->tve >= WTP_TVE_BEFORE_TIDNEW;
        hdr[0] = (uint8_t)(wtp_octet1(PDU_INVOKE) | WTP_TTR);
        if (!(device_Feature_SAR() == 1 && t.sarMode == 1))
            hdr[0] |= WTP_GTR;
        hdr[1] = (uint8_t)(t.tid >> 8);
        hdr[2] = (uint8_t)t.tid;
        hdr[3] = (uint8_t)((tidnew ? WTP_INV_TIDNEW : 0) | ((t.flags & TCB_UP) ? WTP_INV_UP : 0) |
                           (t.flags & TCB_TCL_MASK));
        n = 4;
        bool tpi = false;
        if (device_Feature_WtpOptionTPI() == 1) {
            memcpy(hdr + n, wtp_groupOptionTpi, WTP_GROUP_OPTION_LEN);
            n = (uint16_t)(n + WTP_GROUP_OPTION_LEN);
            tpi = true;
        }
        if (t.pendTpiLen) {
            if (tpi)
                hdr[4] |= WTP_TPI_MORE;
            takePendingTpi(t, hdr, n);
            tpi = true;
        }
        if (tpi)
            hdr[0] |= WTP_CON;
        dbuff out;
        if (!assemble(&out, hdr, n, ev.data))
            return consume(ev, WTP_ERR_RESOURCE);
        consume(ev, 0);
        int rc = sendAndStore(tcb, out, true);
        if (rc == 0 && tidnew) {
            slot->tidnewOut = 1;
            t.sar |= SAR_TIDNEW_SENT;
        }
        return rc;
    }
    case WTP_SEND_SEG_INVOKE:
    case WTP_SEND_SEG_RESULT:
    case WTP_SEND_NEXT_GROUP:
        return wtp_start_segmented(tcb, ev);
    case WTP_SEND_ACK:
    case WTP_SEND_ACK_11:
    case WTP_SEND_GROUP_ACK:
        return buildAck(tcb, pdu, ev);
    case WTP_SEND_ACK_TOK:
    case WTP_SEND_ACK_TOK_5:
    case WTP_SEND_ACK_TOK_6:
    case WTP_SEND_ACK_TOK_NEXT_GROUP: {
        hdr[0] = (uint8_t)(wtp_octet1(PDU_ACK) | WTP_TVE); /* the same bit is Tok in an answer */
        hdr[1] = (uint8_t)(t.tid >> 8);
        hdr[2] = (uint8_t)t.tid;
        int rc = sendSimple(tcb, hdr, 3);
        if (rc < 0 || pdu != WTP_SEND_ACK_TOK_NEXT_GROUP)
            return consume(ev, rc);
        return wtp_start_segmented(tcb, ev);
    }
    case WTP_SEND_ABORT: {
        hdr[0] = (uint8_t)(wtp_octet1(PDU_ABORT) | (ev.atype & WTP_ABORT_TYPE_BITS));
        hdr[1] = (uint8_t)(t.tid >> 8);
        hdr[2] = (uint8_t)t.tid;
        hdr[3] = ev.areason;
        n = 4;
        if (takePendingTpi(t, hdr, n))
            hdr[0] |= WTP_CON;
        return consume(ev, sendSimple(tcb, hdr, n));
    }
    case WTP_SEND_RESULT: {
        hdr[0] = (uint8_t)(wtp_octet1(PDU_RESULT) | WTP_TTR);
        if (device_Feature_SAR() != 1)
            hdr[0] |= WTP_GTR;
        hdr[1] = (uint8_t)(t.tid >> 8);
        hdr[2] = (uint8_t)t.tid;
        n = 3;
        if (takePendingTpi(t, hdr, n))
            hdr[0] |= WTP_CON;
        dbuff out;
        if (!assemble(&out, hdr, n, ev.data))
            return consume(ev, WTP_ERR_RESOURCE);
        consume(ev, 0);
        return sendAndStore(tcb, out, true);
    }
    case WTP_SEND_AGAIN_RID: return consume(ev, resendStored(tcb, WTP_RID, -1));
    case WTP_SEND_NACK: return consume(ev, wtp_build_nack(tcb));
    case WTP_SEND_NACKED: return consume(ev, wtp_send_group(tcb, WTP_SEND_NACKED));
    case WTP_SEND_LAST_PACKET_RID: return consume(ev, t.storedCount ? resendStored(tcb, WTP_RID, t.storedCount - 1) : WTP_ERR_RESOURCE);
    case WTP_SEND_AGAIN_GTR: return consume(ev, resendStored(tcb, WTP_GTR, -1));
    case WTP_SEND_AGAIN: return consume(ev, resendStored(tcb, 0, -1));
    default: return consume(ev, WTP_ERR_RESOURCE);
    }
}

int wtp_recv(const wap_endpoint *ep, const wap_addr *src, uint16_t srcPort, dbuff *data)
{
    if (!ep || !data || !data->buff_start || !wtpm.initialised) {
        if (data)
            dbuff_release(data);
        return 0;
    }
    bool secure = src == nullptr;
    const wtp_Endpoint *table = secure ? wtpm.connEps : wtpm.addrEps;
    int8_t epIdx = -1;
    for (int i = 0; i < WTP_ENDPOINTS; ++i)
        if (table[i].tcbs && table[i].kind == ep->kind && table[i].handle == ep->handle) {
            epIdx = (int8_t)i;
            break;
        }
    if (epIdx < 0) {
        dbuff_release(data);
        return 0;
    }
    device_Log_message(0, "WTP: Received Message for Handle %d", ep->handle);
    const uint8_t *p = data->buff_start + data->data_offset;
    uint16_t len = data->data_length;
    if (len && p[0] == PDU_CONCATENATED) {
        uint16_t pos = 1;
        while (pos < len) {
            uint16_t plen;
            if (p[pos] & WTP_CONCAT_LONG) {
                if (pos + 2 > len)
                    break;
                plen = (uint16_t)(((p[pos] & WTP_CONCAT_LONG_BITS) << 8) | p[pos + 1]);
                pos = (uint16_t)(pos + 2);
            } else {
                plen = p[pos];
                pos = (uint16_t)(pos + 1);
            }
            if (plen == 0 || (uint32_t)pos + plen > len)
                break;
            recvPDU(epIdx, secure, src, srcPort, p + pos, plen);
            pos = (uint16_t)(pos + plen);
        }
    } else {
        recvPDU(epIdx, secure, src, srcPort, p, len);
    }
    dbuff_release(data);
    return 1;
}

namespace {
void abortUnknown(const wtp_Endpoint *ep, const wap_addr *src, uint16_t port, uint16_t tidAsReceived, uint8_t reason)
{
    /* A reply to an initiator's TID carries the responder's bit; to a responder's, the initiator's. */
    const uint16_t tid = (tidAsReceived & WTP_TID_RESPONDER) ? (uint16_t)(tidAsReceived & ~WTP_TID_RESPONDER)
                                                               : (uint16_t)(tidAsReceived | WTP_TID_RESPONDER);
    uint8_t a[4] = {(uint8_t)(wtp_octet1(PDU_ABORT) | WTP_ABORT_PROVIDER), (uint8_t)(tid >> 8), (uint8_t)tid, reason};
    wtp_send_raw(ep, src, port, a, 4);
}

bool sameAddress(int8_t a, int8_t b)
{
    if (a == b)
        return true;
    if (a < 0 || b < 0)
        return false;
    const wtp_Address &x = wtpm.addrs[a], &y = wtpm.addrs[b];
    return x.port == y.port && x.addr.bearer == y.addr.bearer && x.addr.addr_len == y.addr.addr_len &&
           memcmp(x.addr.addr_data, y.addr.addr_data, x.addr.addr_len) == 0;
}

int16_t findTcb(int8_t epIdx, bool secure, int8_t addr, uint16_t tid)
{
    for (int16_t i = 0; i < wtpm.cfg.max_tcbs; ++i) {
        const wtp_Tcb &t = wtpm.tcbs[i];
        if (t.state == WTP_IDLE || t.state == WTP_FREE || t.ep != epIdx || ((t.flags & TCB_SECURE) != 0) != secure)
            continue;
        if (!secure && !sameAddress(t.addr, addr))
            continue;
        if (t.tid == tid)
            return i;
    }
    return -1;
}

int16_t chooseIdle(int8_t epIdx, bool secure, int8_t addr, int tcl)
{
    int16_t best = -1;
    int bestRank = 99;
    for (int16_t i = 0; i < wtpm.cfg.max_tcbs; ++i) {
        const wtp_Tcb &t = wtpm.tcbs[i];
        if (t.state != WTP_IDLE || t.ep != epIdx || ((t.flags & TCB_SECURE) != 0) != secure)
            continue;
        bool classSet = (t.flags & TCB_CLASS_SET) != 0;
        bool classMatch = classSet && (t.flags & TCB_TCL_MASK) == tcl;
        int rank;
        if (secure) {
            rank = classMatch ? 1 : !classSet ? 2 : 99;
        } else {
            bool bound = t.addr >= 0 && sameAddress(t.addr, addr);
            bool unbound = t.addr < 0;
            if (bound)
                rank = classMatch ? 1 : !classSet ? 2 : 99;
            else if (unbound)
                rank = classMatch ? 3 : !classSet ? 4 : 99;
            else
                rank = 99;
        }
        if (rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    if (best >= 0) {
        wtp_Tcb &t = wtpm.tcbs[best];
        if (!secure && t.addr < 0 && addr >= 0) {
            t.addr = addr;
            wtpm.addrs[addr].refs++;
        }
        if (!(t.flags & TCB_CLASS_SET))
            t.flags = (uint8_t)((t.flags & ~TCB_TCL_MASK) | tcl);
    }
    return best;
}

/* Walks the TPIs from offset; false when they overrun the PDU. Notes an unknown TPI, the PSN
 * TPI and the Info TPI. */
bool walkTpis(wtp_Tcb *t, const uint8_t *p, uint16_t len, uint16_t off, int *psn, const uint8_t **info,
              uint16_t *infoLen)
{
    bool more = true;
    while (more) {
        if (off >= len)
            return false;
        uint8_t b = p[off];
        more = (b & WTP_TPI_MORE) != 0;
        uint8_t ident = (uint8_t)wtp_tpi_ident(b);
        uint16_t hl = (b & WTP_TPI_LONG) ? 2 : 1;
        if (off + hl > len)
            return false;
        uint16_t size = wtp_tpi_size(p + off);
        if ((uint32_t)off + size > len)
            return false;
        if (ident == WTP_TPI_PSN && psn && size > hl)
            *psn = p[off + hl];
        if (ident == WTP_TPI_INFO && info) {
            *info = p + off + hl;
            *infoLen = (uint16_t)(size - hl);
        }
        if (ident > WTP_TPI_PSN && t) {
            t->pendTpi[0] = wtp_tpi_short(WTP_TPI_ERROR, 1);
            t->pendTpi[1] = (uint8_t)((WTP_TPI_ERR_UNKNOWN << WTP_TPI_ERR_CODE_SHIFT) | ident);
            t->pendTpiLen = 2;
        }
        off = (uint16_t)(off + size);
    }
    return true;
}

/* User data of a received PDU, copied into a buffer the user will own. */
dbuff *copyData(const uint8_t *p, uint16_t len, dbuff *slot)
{
    if (!wtp_new_buffer(slot, len ? len : 1))
        return nullptr;
    if (len)
        memcpy(slot->buff_start, p, len);
    slot->data_length = len;
    return slot;
}

void clearTve(int16_t tcb)
{
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_TidSlot *slot = wtp_find_tidSlot(wtp_tcb_endpoint(t), t.addr, 0);
    if (!slot)
        return;
    slot->tve = 0;
    if (t.sar & SAR_TIDNEW_SENT)
        slot->tidnewOut = 0;
}

void recvPDU(int8_t epIdx, bool secure, const wap_addr *src, uint16_t srcPort, const uint8_t *p, uint16_t len)
{
    if (len < 3)
        return;
    int type = wtp_pdu_type(p[0]);
    if (type == PDU_INVOKE && len < 4)
        return;
    uint16_t rawTid = be16(p + 1);
    uint16_t tid = (uint16_t)(rawTid ^ WTP_TID_RESPONDER);
    const wtp_Endpoint *ep = secure ? &wtpm.connEps[epIdx] : &wtpm.addrEps[epIdx];
    int8_t addr = -1;
    if (!secure) {
        int a = wtp_find_address(src, srcPort, type == PDU_INVOKE);
        if (a < 0) {
            if (type == PDU_INVOKE)
                abortUnknown(ep, src, srcPort, rawTid, WTP_AR_CAPTEMPEXCEEDED);
            else if (type == PDU_ACK && (p[0] & WTP_TVE))
                abortUnknown(ep, src, srcPort, rawTid, WTP_AR_INVALIDTID);
            return;
        }
        addr = (int8_t)a;
    }
    int16_t tcb = findTcb(epIdx, secure, addr, tid);
    if (tcb < 0 && type == PDU_INVOKE) {
        /* A class 0 invoke without TTR starts nothing. */
        if ((p[3] & WTP_INV_TCL_BITS) == WTP_CLASS_0 && !(p[0] & WTP_TTR))
            return;
        bool hadRefs = addr >= 0 && wtpm.addrs[addr].refs;
        tcb = chooseIdle(epIdx, secure, addr, p[3] & WTP_INV_TCL_BITS);
        (void)hadRefs;
    }
    if (tcb < 0) {
        if (type == PDU_ACK && (p[0] & WTP_TVE))
            abortUnknown(ep, src, srcPort, rawTid, WTP_AR_INVALIDTID);
        else if (type == PDU_SEG_INVOKE && (p[0] & (WTP_GTR | WTP_TTR))) {
            const uint16_t reply = (uint16_t)(rawTid | WTP_TID_RESPONDER);
            uint8_t nack[4] = {wtp_octet1(PDU_NACK), (uint8_t)(reply >> 8), (uint8_t)reply, 0};
            wtp_send_raw(ep, src, srcPort, nack, 4);
        }
        return;
    }
    wtp_Tcb &t = wtpm.tcbs[tcb];
    wtp_Ev ev = wtp_new_ev(WTP_EV_NONE);
    dbuff slot;
    dbuff_init(&slot);

    if (type == PDU_INVOKE) {
        uint8_t o4 = p[3];
        bool ok = (o4 & WTP_INV_VERSION_BITS) == 0 && !(rawTid & WTP_TID_RESPONDER) &&
                  (o4 & WTP_INV_TCL_BITS) <= WTP_CLASS_2 && (o4 & WTP_INV_RES_BITS) == 0;
        if (t.state == WTP_IDLE) {
            if (!ok) {
                abortUnknown(ep, src, srcPort, rawTid, (o4 & WTP_INV_VERSION_BITS) ? WTP_AR_WTPVERSIONONE : WTP_AR_PROTOERR);
                return;
            }
            t.state = WTP_RESP_LISTEN;
            t.tid = (uint16_t)(rawTid | WTP_TID_RESPONDER);
            t.flags &= (uint8_t)~(TCB_UP | TCB_INITIATOR);
            t.flags = (uint8_t)((t.flags & ~TCB_TCL_MASK) | (o4 & WTP_INV_TCL_BITS));
            if (o4 & WTP_INV_UP)
                t.flags |= TCB_UP;
        }
    } else if (type == PDU_SEG_RESULT && (p[0] & (WTP_GTR | WTP_TTR)) && t.state == WTP_INIT_RESULT_WAIT) {
        uint8_t nack[4] = {wtp_octet1(PDU_NACK), (uint8_t)(t.tid >> 8), (uint8_t)t.tid, 0};
        wtp_send_raw(ep, src, srcPort, nack, 4);
        return;
    }

    /* Fixed part length of each PDU type. */
    uint16_t fixed = (type == PDU_RESULT || type == PDU_ACK) ? 3 : 4;
    if (type == PDU_NACK)
        fixed = (uint16_t)(4 + (len > 3 ? p[3] : 0));
    if (len < fixed) {
        ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
        wtp_SM(tcb, ev);
        return;
    }
    int psn = -1;
    const uint8_t *info = nullptr;
    uint16_t infoLen = 0;
    uint16_t dataOff = fixed;
    if (p[0] & WTP_CON) {
        if (!walkTpis(&t, p, len, fixed, &psn, &info, &infoLen)) {
            ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
            wtp_SM(tcb, ev);
            return;
        }
        /* Skip the TPIs to the data. */
        uint16_t off = fixed;
        bool more = true;
        while (more) {
            more = (p[off] & WTP_TPI_MORE) != 0;
            off = (uint16_t)(off + wtp_tpi_size(p + off));
        }
        dataOff = off;
    }
    const uint8_t *data = p + dataOff;
    uint16_t dataLen = (uint16_t)(len - dataOff);

    switch (type) {
    case PDU_INVOKE:
        if (t.state == WTP_RESP_LISTEN) {
            if (!(p[0] & WTP_TTR)) {
                wtp_first_sgmt(tcb, 1, p[0], data, dataLen, ev);
            } else {
                ev.ev = (t.flags & TCB_TCL_MASK) == WTP_CLASS_0 ? WTP_EV_RCV_INVOKE_CL0 : WTP_EV_RCV_INVOKE;
                ev.data = copyData(data, dataLen, &slot);
            }
        } else if (p[0] & WTP_RID) {
            ev.ev = WTP_EV_RCV_INVOKE_RID;
        }
        break;
    case PDU_RESULT:
        if ((t.flags & TCB_TCL_MASK) != WTP_CLASS_2) {
            ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
            break;
        }
        clearTve(tcb);
        if (t.state == WTP_SAR_SEND && !(t.sar & SAR_MORE_DATA) &&
            !(t.msg.buff_start && t.segPos < t.msg.data_length)) {
            /* A segmented invoke's last group is acknowledged by the result as well (a gateway
             * that has its answer at once sends no Ack first): the invoke is confirmed, and the
             * result is taken as in the wait for it. */
            wtp_Ev implicit = wtp_new_ev(WTP_EV_SAR_ACK_INVOKE_DONE);
            t.flags |= TCB_HOLDON;
            wtp_SM(tcb, implicit);
            if (t.state == WTP_IDLE || t.state == WTP_FREE)
                return;
        }
        if (t.state == WTP_INIT_RESULT_WAIT && !(t.flags & TCB_HOLDON)) {
            /* The result acknowledges the invoke. */
            wtp_Ev implicit = wtp_new_ev(WTP_EV_RCV_ACK_HOLDON);
            t.flags |= TCB_HOLDON;
            wtp_SM(tcb, implicit);
            if (t.state == WTP_IDLE || t.state == WTP_FREE)
                return;
        }
        if ((p[0] & WTP_RID) && t.state != WTP_INIT_RESULT_WAIT) {
            ev.ev = WTP_EV_RCV_RESULT_RID;
        } else if (p[0] & WTP_TTR) {
            ev.ev = WTP_EV_RCV_RESULT;
            t.lastPsn = 0;
            t.sar |= SAR_TTR_SEEN;
            ev.data = copyData(data, dataLen, &slot);
        } else {
            wtp_first_sgmt(tcb, 0, p[0], data, dataLen, ev);
        }
        break;
    case PDU_ACK:
        if (!(p[0] & WTP_TVE))
            clearTve(tcb);
        if (p[0] & WTP_TVE) {
            if (t.flags & TCB_INITIATOR) {
                wtp_TidSlot *s = wtp_find_tidSlot(wtp_tcb_endpoint(t), t.addr, 1);
                if (s && s->tve < 255)
                    s->tve++;
            }
            if (t.state == WTP_SAR_SEND)
                wtp_sar_ack(tcb, p[0], psn, ev);
            else
                ev.ev = WTP_EV_RCV_ACK_TVE;
        } else if (t.state == WTP_INIT_RESULT_WAIT && (t.flags & TCB_TCL_MASK) == WTP_CLASS_1) {
            ev.ev = WTP_EV_RCV_ACK_CL1;
        } else if (t.state == WTP_INIT_RESULT_WAIT && (t.flags & TCB_TCL_MASK) == WTP_CLASS_2) {
            device_Log_message(0, "WTP: Received hold-on ack handle %d state %d", tcb, t.state);
            t.flags |= TCB_HOLDON;
            ev.ev = WTP_EV_RCV_ACK_HOLDON;
        } else if (t.state == WTP_SAR_SEND) {
            wtp_sar_ack(tcb, p[0], psn, ev);
        } else {
            ev.ev = WTP_EV_RCV_ACK;
        }
        if ((t.state == WTP_INIT_RESULT_WAIT || t.state == WTP_RESP_RESULT_RESP_WAIT) && info && ev.ev != WTP_EV_RCV_ACK_HOLDON) {
            ev.exit = info;
            ev.exitLen = infoLen;
        }
        break;
    case PDU_ABORT:
        if (t.sar & SAR_TIDNEW_SENT)
            clearTve(tcb);
        if (len >= 4 && p[3] == WTP_AR_NOTIMPLEMENTEDSAR)
            ev = wtp_new_ev(WTP_EV_RCV_ABORT_NOSAR, WTP_AR_SAR_REFUSED);
        else
            ev = {WTP_EV_RCV_ABORT, (uint8_t)(p[0] & WTP_ABORT_TYPE_BITS), (uint8_t)(len >= 4 ? p[3] : (uint8_t)WTP_AR_UNKNOWN),
                  nullptr, nullptr, 0, 0};
        break;
    case PDU_NACK: {
        uint8_t count = p[3];
        t.nackCount = 0;
        for (uint8_t i = 0; i < count && i < WTP_NACK_MAX; ++i)
            t.nack[t.nackCount++] = p[4 + i];
        ev.ev = WTP_EV_RCV_NACK;
        break;
    }
    case PDU_SEG_INVOKE:
    case PDU_SEG_RESULT:
        if (t.state == WTP_SAR_RECEIVE) {
            if (type == PDU_SEG_RESULT && (t.flags & TCB_TCL_MASK) != WTP_CLASS_2)
                ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
            else
                wtp_add_sgmt(tcb, type, p[0], p[3], data, dataLen, ev);
        } else if ((p[0] & WTP_TTR) && (p[0] & WTP_RID) && t.state != WTP_INIT_RESULT_RESP_WAIT) {
            ev.ev = WTP_EV_RCV_RESULT_RID;
        }
        break;
    default:
        ev = wtp_new_ev(WTP_EV_RCV_ERRORPDU, WTP_AR_PROTOERR);
        break;
    }
    if (ev.ev == WTP_EV_NONE) {
        if (ev.data)
            dbuff_release(ev.data);
        return;
    }
    wtp_SM(tcb, ev);
}
} // namespace
