#include "transportmodules.h"

#include "bm.h"
#include "cdb.h"
#include "wdp.h"
#include "wtp.h"

void transport_fillStackModules(device_StackModules *m)
{
    if (!m)
        return;
    bm_fill_stackModules(m);
    cdb_fill_stackModules(m);
    m->wdp_initialize = wdp_initialize;
    m->wtp_initialize = [] { return wtp_initialize(nullptr); };
    m->wtp_shutdown = wtp_shutdown;
    m->wtp_timeout = wtp_timeout;
}
