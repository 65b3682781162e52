// Fuzz target: what a gateway sends reaches the WSP layer's indications in every state. The first
// octet chooses the session's state, the method slot's state and the indication (a result, an
// invoke of class 0, 1 or 2, or a connectionless datagram), the second the slot it arrives on;
// the rest is the PDU. The user's callbacks read every octet they are handed, so a view past the
// PDU's end shows; every path ends without a crash, a leak or a buffer freed twice.
#include "wsp_layer.h"

#include "wdp.h"
#include "wtls.h"
#include "wtp.h"

#include <stdlib.h>
#include <string.h>

namespace {
// Runs each input against a freshly built stack: LLVMFuzzerTestOneInput starts the layers,
// registers the stub callbacks, opens a connection-mode and a connectionless session, forces the
// chosen states and hands the PDU to one entry point. Whatever the layer decodes comes back
// through the stubs, most of which pass it to readAll. That folds the octets into this sink, which
// is volatile so that the compiler can't drop the reads. No result is compared; a fault shows only
// as a crash or a sanitizer report.
volatile uint8_t g_sink;
// Null headers, content, type or body count as empty, since stubs such as connectCnf have no
// content to pass.
void readAll(const wsp_hdr_block *h, const wsp_content *c)
{
    for (uint16_t i = 0; h && h->data && i < h->length; ++i)
        g_sink = (uint8_t)(g_sink ^ h->data[i]);
    for (const char *t = c ? c->content_type : nullptr; t && *t; ++t)
        g_sink = (uint8_t)(g_sink ^ (uint8_t)*t);
    const dbuff *b = c ? c->body : nullptr;
    // The body starts at data_offset, not at buff_start, so a body that lies inside a larger
    // buffer is read from its own first octet.
    for (uint16_t i = 0; b && b->buff_start && i < b->data_length; ++i)
        g_sink = (uint8_t)(g_sink ^ b->buff_start[b->data_offset + i]);
}
int disconnectInd(int16_t, uint16_t) { return 0; }
int connectCnf(int16_t, const wsp_hdr_block *h, const wsp_capabilities *) { readAll(h, nullptr); return 0; }
int redirectInd(int16_t, uint8_t, uint8_t, const void *) { return 0; }
int connectFail(int16_t, uint16_t, const wsp_hdr_block *h, const wsp_content *c) { readAll(h, c); return 0; }
int abortInd(int16_t, uint16_t, uint8_t) { return 0; }
int invokeCnf(int16_t, uint16_t) { return 0; }
int resultInd(int16_t, uint16_t, uint16_t, const wsp_hdr_block *h, const wsp_content *c, int kind)
{
    readAll(h, c);
    return kind == 3; // refuse some, so that the refusal's path runs too
}
int pushInd(int16_t, const wsp_hdr_block *h, const wsp_content *c) { readAll(h, c); return 0; }
int cpushInd(int16_t, uint16_t slot, const wsp_hdr_block *h, const wsp_content *c)
{
    readAll(h, c);
    // Odd slots answer 1 and even ones 0, so both outcomes of the callback get run.
    return slot & 1;
}
int pushAbort(int16_t, uint16_t, uint8_t) { return 0; }
int suspendInd(uint8_t, int16_t) { return 0; }
int resumeCnf(int16_t) { return 0; }
int resumeFail(int16_t, uint16_t, const wsp_hdr_block *h, const wsp_content *c) { readAll(h, c); return 0; }
int unitResult(int16_t, uint8_t, uint16_t, const wsp_hdr_block *h, const wsp_content *c) { readAll(h, c); return 0; }
int unitPush(int16_t, uint8_t, const wsp_address *, const wsp_hdr_block *h, const wsp_content *c)
{
    readAll(h, c);
    return 0;
}

// Copies the PDU into device memory behind one static descriptor. A second call would overwrite
// the first, so an input may call this only once.
dbuff *buffer(const uint8_t *p, size_t n)
{
    static dbuff d;
    dbuff_init(&d);
    d.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(n + 1), 1));
    memcpy(d.buff_start, p, n);
    d.buff_length = (uint16_t)(n + 1);
    d.data_length = (uint16_t)n;
    return &d;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three octets leave at least one for the PDU, which p[0] below relies on. The upper bound
    // keeps n + 1 within the uint16_t casts in buffer.
    if (size < 3 || size > 0xF000)
        return 0;
    static const wsp_cb_connection conn = {nullptr, disconnectInd, connectCnf, redirectInd, connectFail};
    static const wsp_cb_method meth = {abortInd, invokeCnf, resultInd};
    static const wsp_cb_push push = {pushInd};
    static const wsp_cb_cpush cpush = {cpushInd, pushAbort};
    static const wsp_cb_suspend susp = {suspendInd, resumeCnf, resumeFail};
    static const wsp_cb_connectionless cl = {unitResult, unitPush};
    const uint8_t choice = data[0], slotChoice = data[1];
    const uint8_t *p = data + 2;
    const size_t n = size - 2;

    wtp_shutdown();
    wtls_shutdown();
    // A failed set-up aborts instead of returning, or the fuzzer would go on without testing
    // anything.
    if (wdp_initialize() != 0 || wtls_initialize(nullptr) != WTLS_SUCCESS)
        abort();
    wtp_config cfg;
    wtp_get_configParams(&cfg);
    cfg.max_tcbs = 30;
    if (wtp_initialize(&cfg) != WTP_OK || wsp_initialize(nullptr) != WSP_OK ||
        wsp_register(&conn, &meth, &push, &cpush, &susp, &cl, nullptr) != 0)
        abort();
    const wsp_endpoint ep = {0, 3}, clEp = {2, 6};
    const int16_t s = (int16_t)wsp_create_session(0, &ep, 0);
    const int16_t c = (int16_t)wsp_open_clSession(0, &clEp, 3);
    if (s < 0 || c < 0)
        abort();
    const wsp_session *rec = wsp_session_at(s);
    wsp_capabilities asked = {300, 300, 2, 1, WSP_OPT_CONFIRMED_PUSH | WSP_OPT_PUSH | WSP_OPT_RESUME, nullptr, nullptr,
                              nullptr},
                     proposal;
    wap_addr gw;
    memset(&gw, 0, sizeof gw);
    gw.bearer = 11;
    gw.addr_len = 4;
    gw.addr_data[0] = 127;
    gw.addr_data[3] = 1;
    // The choice octet is read as mixed digits: 77 gives state 77 % 5 = 2, method state 15 % 6 = 3
    // and indication 77 / 30 = 2. From 150 on the indications repeat.
    const int32_t state = choice % 5;
    if (wsp_session_prepareConnect(s, &asked, &proposal) != WSP_OK ||
        wtp_set_tcbRemoteAddr(rec->tcbs[0], &gw, 9201) != WTP_OK)
        abort();
    // Left out for the connecting state, whose Connect must still be waiting for its answer on
    // slot 0.
    if (state != WSP_S_CONNECTING && wsp_session_confirmConnect(s, 0x10, rec->tcbs[0]) != WSP_OK)
        abort();
    wsp_session_setState(s, state);
    wsp_session_setMethodState(s, rec->tcbs[1], (choice / 5) % 6);
    // Records the PDU's own first octet as the id sent, so a connectionless reply can match a
    // request.
    wsp_cl_unitMethodSent(c, p[0]);
    const int16_t user = (int16_t)wsp_get_wtpUser();
    const int16_t tcb = rec->tcbs[slotChoice % rec->slot_count];
    switch ((choice / 30) % 5) {
    case 0:
        wsp_tr_result_ind(user, (uint16_t)s, tcb, buffer(p, n), (uint16_t)(1 + (slotChoice >> 7)), 1);
        break;
    case 1:
        wsp_tr_result_ind(user, (uint16_t)s, tcb, buffer(p, n), 1, 0);
        break;
    case 2:
    case 3:
        // Case 2 gives class 0 and case 3 class 1; the slot octet's top bit adds one, so 0x80 or
        // more in case 3 gives class 2.
        wsp_tr_invoke_ind(user, (uint16_t)s, tcb, (choice / 30) % 5 - 2 + (slotChoice >> 7), 1, buffer(p, n));
        break;
    default: {
        const wap_endpoint at = {WAP_ENDPOINT_WDP, 6};
        wsp_cl_receive(&at, &gw, 9200, buffer(p, n));
        break;
    }
    }
    // The start of a run shuts down only WTP and WTLS, so WSP has to be closed here, before the
    // layers under it.
    wsp_shutdown();
    wtp_shutdown();
    wtls_shutdown();
    return 0;
}
