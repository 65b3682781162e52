// Fuzz target: one received WTLS datagram split into records, each read with a fixed 3DES/SHA state
// (bit 0 of the first byte) or a NULL/SHA_XOR_40 one; every record ends in content or an alert.
#include "wtls_record.h"

#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0xFFF0)
        return 0;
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
