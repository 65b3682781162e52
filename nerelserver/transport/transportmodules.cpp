/*
 * Fills the caller's table with the entry points of the transport layers and gives WTP the WTLS
 * functions it registers, deregisters and sends through, converting the number types that differ
 * between the two. A null table ends the call before anything is set, the WTP binding included.
 */
#include "transportmodules.h"

#include "bm.h"
#include "cdb.h"
#include "wdp.h"
#include "wtls.h"
#include "wtp.h"

void transport_fillStackModules(device_StackModules *m)
{
    if (!m)
        return;
    bm_fill_stackModules(m);
    cdb_fill_stackModules(m);
    m->wdp_initialize = wdp_initialize;
    m->certlist_load = wtls_load_rootCertificates;
    m->certlist_release = wtls_release_rootCertificates;
    m->wtls_initialize = [] { return wtls_initialize(nullptr); };
    m->wtls_shutdown = [] { wtls_shutdown(); };
    m->wtls_timeout = wtls_timeout;
    m->handle_wtls = wtls_handle_message;
    /* WTP sends and receives through WTLS on secure connections. */
    static const wtp_wtlsBinding binding = {
        [](wdp_recv_cb cb) { return wtls_register(cb); },
        [](int user) { wtls_deregister((int16_t)user); },
        [](uint16_t connection, dbuff *data) { return wtls_send((int16_t)connection, data); }};
    // The binding is static so that the address passed here stays valid after this function
    // returns.
    wtp_set_wtlsBinding(&binding);
    m->wtp_initialize = [] { return wtp_initialize(nullptr); };
    m->wtp_shutdown = wtp_shutdown;
    m->wtp_timeout = wtp_timeout;
}
