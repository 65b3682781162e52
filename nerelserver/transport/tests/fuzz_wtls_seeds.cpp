// Seeds of the WTLS record fuzz target: records made by the layer itself, protected and plain,
// alone and concatenated.
#include "fuzzreplay.h"
#include "wtls_record.h"

#include <string.h>

FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    uint8_t master[20], cr[16], sr[16];
    // These fill values equal the ones the fuzz target uses, so both sides derive the same keys
    // and the records pass its checks.
    memset(master, 7, sizeof master);
    memset(cr, 1, sizeof cr);
    memset(sr, 2, sizeof sr);
    // The value becomes the input's first byte, whose bit 0 picks the cipher state in the target.
    // 5 also sets refresh_exp there to (5 >> 1) & 15 = 2.
    for (int sel : {1, 0, 5}) {
        wtls_conn_state st;
        if (sel & 1)
            wtls_init_state(&st, WTLS_BULK_3DES_CBC_EDE, WTLS_MAC_SHA, master, cr, sr);
        else
            wtls_init_state(&st, WTLS_BULK_NULL, WTLS_MAC_SHA_XOR_40, master, cr, sr);
        std::string dgram(1, (char)sel);
        wtls_frame_record(&st, WTLS_HANDSHAKE, "hello there", sel != 0, true, &dgram);
        wtls_frame_record(&st, WTLS_APPLICATION_DATA, std::string(40, 'd'), true, false, &dgram);
        f.seeds.push_back(dgram);
    }
    // Bit 7 of the first byte leads to the ServerHello parser. The literal is split after \x02
    // because a and b would otherwise be read as more hex digits.
    std::string hello = std::string("\x80\x01", 2) + std::string(16, '\x07') + std::string("\x02" "ab\x03\x06\x03\x00\x02\x03", 9);
    f.seeds.push_back(hello);
    f.seeds.push_back(std::string("\x00\xC4\x00\x01\x00\x02hi\x44\x00\x02tail", 14));
    f.keepPrefix = 1;
    f.tokens = std::string("\x00\x01\x07\x08\x20\x40\x44\x80\xC4\xE4\xFF", 11);
    return f;
}
