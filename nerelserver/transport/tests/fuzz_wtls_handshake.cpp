// Fuzz target: the server's side of a handshake, as datagrams, to a client connection that has
// sent its ClientHello. The first byte chooses the setting: bit 0 the offer also holds the
// anonymous key exchanges, bit 1 the session is resumable (an abbreviated handshake may follow).
// The rest is split at each 0xFE 0xFD pair into datagrams from the server. Sends succeed through a
// swallowing bearer adapter; everything is torn down after each input so that leaks show.
#include "wdp.h"
#include "wtls.h"
#include "wtls_handshake.h"
#include "wtls_internal.h"

#include <string.h>

namespace {
int swallow(void *, dbuff *d, const wap_addr *, uint16_t)
{
    dbuff_release(d);
    return 0;
}
int takeData(const wap_endpoint *, const wap_addr *, uint16_t, dbuff *d)
{
    dbuff_release(d);
    return 0;
}
int accept(int16_t, int16_t conn, const wtls_CertInfo *)
{
    wtls_proceed(0, conn);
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
    if (wtls_initialize(nullptr) != WTLS_SUCCESS)
        return 0;
    int wdpUser = -1;
    wtls_get_userId(&wdpUser);
    int sock = wdp_socket(wdpUser, 0, 0);
    wap_addr a;
    memset(&a, 0, sizeof a);
    a.bearer = 11;
    a.addr_len = 4;
    a.addr_data[0] = 127, a.addr_data[3] = 1;
    wdp_bind(sock, &a, nullptr, 0);
    int16_t user = (int16_t)wtls_register(takeData);
    wtls_augment_callbacks(user, accept, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    int16_t session = (int16_t)wtls_create_session(user, &a);
    if (sel & 2) {
        WtlsScb &s = g_wtls.scbs[(size_t)session];
        s.sid = "SESSION1";
        s.bulk = WTLS_BULK_3DES_CBC_EDE;
        s.mac = WTLS_MAC_SHA;
        s.kx = 8;
        memset(s.master, 0x5A, sizeof s.master);
        s.flags |= SCB_RESUMABLE;
    }
    int16_t conn = (int16_t)wtls_socket(sock, user, 0);
    wtls_set_remotePort(conn, 9203);
    wtls_suites offer;
    wtls_default_suites((sel & 1) ? WTLS_CFG_ALLOW_ANONYMOUS : 0, &offer);
    if (wtls_connect(session, conn, &offer) == WTLS_SUCCESS) {
        wap_endpoint ep = {WAP_ENDPOINT_WDP, (uint16_t)sock};
        size_t start = 1;
        for (size_t i = 1; i <= size; ++i) {
            bool cut = i == size || (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFD);
            if (!cut)
                continue;
            if (i > start) {
                dbuff in;
                dbuff_init(&in);
                in.buff_start = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(i - start), 1));
                memcpy(in.buff_start, data + start, i - start);
                in.buff_length = in.data_length = (uint16_t)(i - start);
                wtls_recv_data(&ep, &a, 9203, &in);
            }
            start = i + 2;
        }
    }
    wtls_shutdown();
    wdp_close(sock);
    return 0;
}
