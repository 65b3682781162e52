/* Bearer manager data transfer: stream sends with one pending buffer and a resend timer, datagram
 * sends, the two reads, flow control and the TCP idle time-out. */
#include "bm_internal.h"

#include "stackfile.h"
#include "stackmsg.h"
#include "stacktimer.h"

#include <string.h>

namespace {
/* A refused send gives the buffer back to the stack unless the caller keeps it. */
int refuse(dbuff *d)
{
    // Null is accepted, so the senders can pass their argument here before they have checked it.
    if (d)
        dbuff_release(d);
    return BM_FAIL;
}

// Arms the single resend timer that all DCBs share. The info word is the bare DCB index with
// BM_TCP_IDLE_BIT clear, which is how bm_timeout tells a resend from an idle expiry.
bool startResendTimer(int16_t dcb)
{
    device_Time t = {BM_RESEND_MS, 1};
    int slot = -1;
    if (!device_Clk_startTimer(&t, (uint16_t)dcb, MOD_BM, &slot))
        return false;
    bmcb.resendTimer = slot;
    return true;
}

/* Sends as much of d as the socket takes; true when all of it went. */
bool sendAll(bm_Dcb &dcb, dbuff *d)
{
    while (d->data_length) {
        uint32_t sent = 0;
        uint8_t keep = d->flags;
        d->flags |= DBUFF_CALLER_OWNED; /* the data path must not free what is still pending */
        device_Send_dataPath(dcb.handle, d, &sent);
        d->flags = keep;
        // Any progress counts as traffic, so the next idle expiry re-arms the timer instead of
        // reporting the connection.
        if (sent)
            dcb.flags |= BM_DATAPATH_IN_USE_FLAG;
        // The socket takes no more for now. Offset and length already describe the rest: with 1000
        // bytes of which 600 went, d is left at offset 600 and length 400, ready for another call.
        if (sent == 0)
            return false;
        d->data_offset = (uint16_t)(d->data_offset + sent);
        d->data_length = (uint16_t)(d->data_length - sent);
    }
    return true;
}

// The flags are cleared first so that the release really frees the bytes. The init then leaves
// buff_start null, which is the test for "nothing pending" everywhere else.
void dropPending(bm_Dcb &d)
{
    d.pending.flags = 0;
    dbuff_release(&d.pending);
    dbuff_init(&d.pending);
}

// Tells the owner once that it may send again. The flag is cleared before the callback, so a send
// made from inside unblock_ind can set it anew.
void notifyUnblock(int16_t dcbIdx)
{
    bm_Dcb &d = bmcb.dcbs[dcbIdx];
    if ((d.flags & BM_SEND_NOTIFY_FLAG) && bm_is_valid_user(d.owner)) {
        d.flags &= (uint8_t)~BM_SEND_NOTIFY_FLAG;
        bmcb.users[d.owner].cb.unblock_ind(d.owner, dcbIdx);
    }
}

// A receive may not overwrite unread bytes: out must either have no buffer or hold zero bytes of
// data.
bool emptyForRecv(const dbuff *out)
{
    return out && !(out->buff_start && out->data_length);
}
} // namespace

// BM_DATA_DONE means that everything went out, BM_QUEUED that the bytes are held in the DCB and
// sent later by bm_timeout or bm_unblockDataService.
int bm_send_dataService(int16_t userId, int16_t dcbIdx, dbuff *data)
{
    if (!data || !data->buff_start || data->data_length == 0)
        return refuse(data);
    if (!bm_is_valid_user(userId) || !bm_valid_dcb(dcbIdx))
        return refuse(data);
    bm_Dcb &d = bmcb.dcbs[dcbIdx];
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || !(d.flags & BM_DATA_PATH_ESTABLISHED_FLAG))
        return refuse(data);
    if (d.owner != userId) {
        device_Log_message(0, "Error!!, user id is wrong\n");
        return refuse(data);
    }
    // New bytes must not overtake pending ones, so while something is pending or the path is
    // blocked nothing goes straight to the socket; the data can only join the pending buffer.
    if (d.pending.buff_start || (d.flags & BM_DATAPATH_BLOCK_FLAG)) {
        dbuff &p = d.pending;
        // The room counts the already sent front part too, because the move below reclaims it.
        // With a 1000-byte buffer at offset 600 and length 400, up to 599 new bytes fit; the
        // comparison is strict.
        if (p.buff_start && data->data_length < p.buff_length - p.data_length) {
            if (p.data_offset) {
                memmove(p.buff_start, p.buff_start + p.data_offset, p.data_length);
                p.data_offset = 0;
            }
            memcpy(p.buff_start + p.data_length, data->buff_start + data->data_offset, data->data_length);
            p.data_length = (uint16_t)(p.data_length + data->data_length);
            d.flags |= BM_SEND_NOTIFY_FLAG;
            /* The bytes are copied: a stack-owned buffer is done with. */
            dbuff_release(data);
            return BM_QUEUED;
        }
        if (d.flags & BM_DATAPATH_BLOCK_FLAG)
            device_Log_message(0, "BLOCK!!, BM_DATAPATH_BLOCK_FLAG is TRUE\n");
        else
            device_Log_message(0, "BM already has some data to send, therefore                             freeing the passed buffer\n");
        d.flags |= BM_SEND_NOTIFY_FLAG;
        return BM_DONE;
    }
    // Datagrams go out whole or are refused; they never use the pending buffer. The peer fields
    // are read only when the DCB is connected.
    if (d.datagram) {
        if (!d.connected || !device_SendTo_dataPath(d.handle, data, &d.peer, d.peerPort))
            return refuse(data);
        d.flags |= BM_DATAPATH_IN_USE_FLAG;
        return BM_DATA_DONE;
    }
    if (sendAll(d, data)) {
        dbuff_release(data);
        return BM_DATA_DONE;
    }
    // sendAll has moved offset and length past what was sent, so only the tail is kept. A buffer
    // the caller owns has to be copied, since the caller may reuse it.
    if (data->flags & DBUFF_CALLER_OWNED) {
        dbuff copy;
        dbuff_init(&copy);
        copy.buff_start = static_cast<uint8_t *>(device_Mem_calloc(data->data_length, 1));
        if (!copy.buff_start)
            return BM_FAIL;
        memcpy(copy.buff_start, data->buff_start + data->data_offset, data->data_length);
        // The copy is exactly as large as the tail, so later sends find no room to join it until a
        // resend has taken some bytes.
        copy.buff_length = copy.data_length = data->data_length;
        d.pending = copy;
    } else {
        // Ownership moves to the DCB. Clearing buff_start in the caller's descriptor keeps the
        // same memory from being released twice.
        d.pending = *data;
        d.pending.next = nullptr;
        data->buff_start = nullptr;
    }
    d.flags |= BM_SEND_NOTIFY_FLAG;
    if (startResendTimer(dcbIdx))
        return BM_QUEUED;
    // Without a timer there is no scheduled retry, so the tail is given up and the notify request
    // withdrawn.
    dropPending(d);
    d.flags &= (uint8_t)~BM_SEND_NOTIFY_FLAG;
    return BM_FAIL;
}

// The destination comes with each call, so neither the connected flag nor the stored peer matters
// here.
int bm_sendTo_dataService(int16_t userId, int16_t dcbIdx, dbuff *data, const wap_addr *dst, uint16_t port)
{
    if (!data || !data->buff_start || data->data_length == 0 || !dst || !bm_bearerAccepted(dst->bearer) ||
        dst->addr_len > WAP_ADDR_MAX)
        return refuse(data);
    if (!bm_is_valid_user(userId) || !bm_valid_dcb(dcbIdx))
        return refuse(data);
    bm_Dcb &d = bmcb.dcbs[dcbIdx];
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || !(d.flags & BM_DATA_PATH_ESTABLISHED_FLAG) || d.owner != userId)
        return refuse(data);
    if (!device_SendTo_dataPath(d.handle, data, dst, port))
        return refuse(data);
    d.flags |= BM_DATAPATH_IN_USE_FLAG;
    return BM_DATA_DONE;
}

// Reading needs only an activated path, while the sends need an established one. The read also
// counts as traffic for the idle timer.
int bm_recv_dataService(int16_t userId, int16_t dcbIdx, dbuff *out, uint16_t length)
{
    if (!emptyForRecv(out) || !bm_is_valid_user(userId) || !bm_valid_dcb(dcbIdx))
        return BM_FAIL;
    bm_Dcb &d = bmcb.dcbs[dcbIdx];
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || !(d.flags & BM_DATAPATH_ACTIVATED_FLAG))
        return BM_FAIL;
    d.flags |= BM_DATAPATH_IN_USE_FLAG;
    return device_Recv_dataPath(d.handle, out, length) ? BM_DATA_DONE : BM_FAIL;
}

int bm_recvFrom_dataService(int16_t userId, int16_t dcbIdx, dbuff *out, uint8_t *first, uint16_t length,
                            wap_addr *src, uint16_t *srcPort)
{
    if (!emptyForRecv(out) || !src || !srcPort || !bm_is_valid_user(userId) || !bm_valid_dcb(dcbIdx))
        return BM_FAIL;
    bm_Dcb &d = bmcb.dcbs[dcbIdx];
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || !(d.flags & BM_DATAPATH_ACTIVATED_FLAG))
        return BM_FAIL;
    // The bearer is taken from the DCB; the data path is then handed src for the sender's address.
    src->bearer = d.bearer;
    d.flags |= BM_DATAPATH_IN_USE_FLAG;
    return device_RecvFrom_dataPath(d.handle, out, first, length, src, srcPort) ? BM_DATA_DONE : BM_FAIL;
}

// Pending bytes survive the block; with the timers stopped they wait for bm_unblockDataService.
void bm_blockDataService(const int *handle)
{
    if (!handle)
        return;
    int dcb = bm_find_dcbByHandle(*handle);
    if (dcb < 0)
        return;
    bm_Dcb &d = bmcb.dcbs[dcb];
    d.flags |= BM_DATAPATH_BLOCK_FLAG;
    d.flags &= (uint8_t)~BM_DATAPATH_IN_USE_FLAG;
    if (bmcb.resendTimer != -1) {
        device_Clk_stopTimer(bmcb.resendTimer);
        bmcb.resendTimer = -1;
    }
    if (d.idleTimer != -1) {
        device_Clk_stopTimer(d.idleTimer);
        d.idleTimer = -1;
    }
}

void bm_unblockDataService(const int *handle)
{
    if (!handle)
        return;
    int idx = bm_find_dcbByHandle(*handle);
    if (idx < 0)
        return;
    int16_t dcb = (int16_t)idx;
    bm_Dcb &d = bmcb.dcbs[dcb];
    d.flags &= (uint8_t)~BM_DATAPATH_BLOCK_FLAG;
    // Only streams have an idle timer, and one that is already running is left alone.
    if (!d.datagram && d.idleTimer == -1) {
        device_Time t = {BM_TCP_IDLE_SECONDS, 0};
        int slot = -1;
        if (device_Clk_startTimer(&t, (uint16_t)(dcb | BM_TCP_IDLE_BIT), MOD_BM, &slot)) {
            d.idleTimer = slot;
            // Cleared before the pending bytes are tried below, so that traffic from sendAll marks
            // the new interval as busy.
            d.flags &= (uint8_t)~BM_DATAPATH_IN_USE_FLAG;
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER started 2");
        } else {
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER failed 2");
        }
    }
    if (d.pending.buff_start) {
        // The owner hears of the unblocking only when all pending bytes are gone; until then the
        // resend timer carries on, and bm_timeout notifies.
        if (!sendAll(d, &d.pending)) {
            startResendTimer(dcb);
            return;
        }
        dropPending(d);
    }
    notifyUnblock(dcb);
}

// The info word selects the timer kind: for DCB 3, 0x8003 is an idle expiry and 0x0003 a resend.
void bm_timeout(int timerId, uint16_t info)
{
    if (!bmcb.dcbs)
        return;
    if (info & BM_TCP_IDLE_BIT) {
        int16_t dcb = (int16_t)(info & ~BM_TCP_IDLE_BIT);
        device_Log_message(0, "BM : BM_TCP_IDLE_TIMER expired");
        if (!bm_valid_dcb(dcb) || !(bmcb.dcbs[dcb].flags & BM_DCB_IN_USE_FLAG))
            return;
        bm_Dcb &d = bmcb.dcbs[dcb];
        // An expiry already on its way when its timer was stopped or replaced no longer matches
        // the stored id and is ignored.
        if (d.idleTimer != timerId) {
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER id mismatch");
            return;
        }
        d.idleTimer = -1;
        // The flag covers the interval just ended. Silence is therefore reported 60 to 120 seconds
        // after the last traffic, depending on where in an interval that traffic fell. The DCB is
        // not released here; the owner is only told.
        if (!(d.flags & BM_DATAPATH_IN_USE_FLAG)) {
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER expired closing the connection");
            if (bm_is_valid_user(d.owner))
                bmcb.users[d.owner].cb.data_status_ind(d.owner, dcb, BM_DS_FAILED);
            return;
        }
        device_Time t = {BM_TCP_IDLE_SECONDS, 0};
        int slot = -1;
        if (device_Clk_startTimer(&t, info, MOD_BM, &slot)) {
            d.idleTimer = slot;
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER started 4");
        } else {
            device_Log_message(0, "BM : BM_TCP_IDLE_TIMER start failed 4");
        }
        d.flags &= (uint8_t)~BM_DATAPATH_IN_USE_FLAG;
        return;
    }
    // The timer was cancelled after this expiry had been sent, for example by a block.
    if (bmcb.resendTimer == -1) {
        device_Log_message(0, "\nInvalid Timer-id in BM, returning\n");
        return;
    }
    int16_t dcb = (int16_t)info;
    if (!bm_valid_dcb(dcb) || !bmcb.dcbs[dcb].pending.buff_start)
        return;
    bmcb.resendTimer = -1;
    bm_Dcb &d = bmcb.dcbs[dcb];
    if (!(d.flags & BM_DCB_IN_USE_FLAG) || !(d.flags & BM_DATAPATH_ACTIVATED_FLAG) ||
        (d.flags & BM_DATAPATH_BLOCK_FLAG))
        return;
    device_Log_message(0, "\n BM : resending... \n");
    // Each round continues at the advanced offset, so bytes the socket has taken are not sent
    // again.
    if (!sendAll(d, &d.pending)) {
        startResendTimer(dcb);
        return;
    }
    dropPending(d);
    notifyUnblock(dcb);
}
