// Fuzz target: one datagram into WTP's receive path, after the first byte chose the setting: bit 0
// a transaction of ours is open (an invoke went out, TID 1), bit 1 the datagram has a source
// address (else it arrives on a secure connection endpoint), bits 2-3 the open transaction's class.
// Sends succeed through a swallowing bearer adapter, so the state machine goes as deep as the PDUs
// lead it; everything is torn down after each input so that leaks show.
#include "wdp.h"
#include "wtp.h"

#include <string.h>

namespace {
int swallow(void *, dbuff *d, const wap_addr *, uint16_t)
{
    dbuff_release(d);
    return 0;
}
int takeInvoke(int16_t, uint16_t, int16_t, int, int, dbuff *d) { dbuff_release(d); return 1; }
int cnf(int16_t, uint16_t, int16_t, const wtp_event *) { return 1; }
int takeResult(int16_t, uint16_t, int16_t tcb, dbuff *d, uint16_t, int)
{
    dbuff_release(d);
    wtp_response_req(tcb, nullptr);
    return 1;
}
int aborted(int16_t, uint16_t, int16_t, uint8_t, uint8_t) { return 1; }
int done(int16_t, uint16_t, int16_t) { return 1; }
int wtlsSend(uint16_t, dbuff *d)
{
    dbuff_release(d);
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0xFFF0)
        return 0;
    uint8_t sel = data[0];
    wdp_initialize();
    wdp_bearerAdapter ad;
    memset(&ad, 0, sizeof ad);
    ad.bearer = 11;
    ad.send = swallow;
    wdp_register_bearerAdapter(&ad);
    wtp_wtlsBinding wb = {nullptr, nullptr, wtlsSend};
    wtp_set_wtlsBinding(&wb);
    if (wtp_initialize(nullptr) != 1)
        return 0;
    int wdpUser = -1;
    wtp_get_transportIds(&wdpUser, nullptr);
    int sock = wdp_socket(wdpUser, 0, 0);
    wap_addr a;
    memset(&a, 0, sizeof a);
    a.bearer = 11;
    a.addr_len = 4;
    a.addr_data[0] = 127, a.addr_data[3] = 1;
    wdp_bind(sock, &a, nullptr, 0);
    const wtp_callbacks cb = {takeInvoke, cnf, takeResult, aborted, done};
    int16_t user = (int16_t)wtp_register(&cb);
    bool secure = !(sel & 2);
    wap_endpoint ep = {secure ? (uint32_t)WAP_ENDPOINT_WTLS : (uint32_t)WAP_ENDPOINT_WDP, (uint16_t)sock};
    int16_t tcbs[3];
    wtp_alloc_tcbs(user, 0, &ep, secure, 3, tcbs);
    if (sel & 1) {
        dbuff d;
        dbuff_init(&d);
        d.buff_start = static_cast<uint8_t *>(device_Mem_calloc(8, 1));
        d.buff_length = d.data_length = 8;
        int tcl = (sel >> 2) & 3;
        wtp_invoke_to(tcbs[0], tcl > 2 ? 2 : tcl, (sel >> 4) & 1, &d, 1, 0, &a, 9201);
    }
    dbuff in;
    dbuff_init(&in);
    in.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)size, 1));
    memcpy(in.buff_start, data + 1, size - 1);
    in.buff_length = (uint16_t)size;
    in.data_length = (uint16_t)(size - 1);
    wtp_recv(&ep, secure ? nullptr : &a, 9201, &in);
    wtp_shutdown();
    wtp_set_wtlsBinding(nullptr);
    return 0;
}
