// Fuzz target: one received WTLS datagram split into records, each read with a fixed 3DES/SHA state
// (bit 0 of the first byte) or a NULL/SHA_XOR_40 one; every record ends in content or an alert.
// With bit 7 set the rest is a ServerHello body checked against the default offer instead.
#include "wtls_handshake.h"
#include "wtls_record.h"

#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0xFFF0)
        return 0;
    if (data[0] & 0x80) {
        wtls_Offer offer;
        wtls_default_offer(data[0] & 0x07, {"root"}, "id", &offer);
        wtls_ServerHello sh;
        int alert = 0;
        wtls_parse_serverHello(data + 1, size - 1, offer, &sh, &alert);
        return 0;
    }
    uint8_t master[20], cr[16], sr[16];
    memset(master, 7, sizeof master);
    memset(cr, 1, sizeof cr);
    memset(sr, 2, sizeof sr);
    wtls_conn_state st;
    if (data[0] & 1)
        wtls_init_state(&st, WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA, master, cr, sr);
    else
        wtls_init_state(&st, WTLS_BULK_NULL, WTLS_MAC_SHA_XOR_40, master, cr, sr);
    st.refresh_exp = (uint8_t)((data[0] >> 1) & 15);
    std::vector<wtls_Record> recs;
    int alert = -1;
    if (wtls_split_records(data + 1, size - 1, &recs, &alert) != WTLS_OK)
        return 0;
    for (const wtls_Record &r : recs) {
        std::string content;
        wtls_receive_record(&st, r, &content, &alert);
    }
    return 0;
}
