// Seeds of the WTP fuzz target: the PDUs a gateway answers an invoke with, alone and concatenated.
#include "fuzzreplay.h"
#include "hexbytes.h"


FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    const int open = 0x0B; // transaction open, source address, class 2
    const std::string result = nerelBytes({0x16, 0x80, 0x01}) + "reply";
    f.seeds = {
        nerelBytes({open}) + result,
        nerelBytes({open, 0x18, 0x80, 0x01}),                                   // hold-on Ack
        nerelBytes({open, 0x1C, 0x80, 0x01}),                                   // Ack with Tve
        nerelBytes({open, 0x20, 0x80, 0x01, 0x08}),                             // provider Abort
        nerelBytes({open, 0x10, 0x80, 0x01}) + "part0",                         // first packet of a result
        nerelBytes({open, 0x10, 0x80, 0x01, 'a', 0x00}) + nerelBytes({0x09, 0x34, 0x80, 0x01, 0x02}) + "tail", // with a gap
        nerelBytes({open, 0x00, 0x08}) + result + nerelBytes({0x80, 0x04, 0x18, 0x80, 0x01, 0x00}),          // concatenated
        nerelBytes({open, 0x96, 0x80, 0x01, 0x29, 0x00}) + "tpi",               // unknown TPI
        nerelBytes({0x02, 0x0E, 0x00, 0x05, 0x12}) + "invoke",                  // a peer's invoke
        nerelBytes({0x02, 0x08, 0x00, 0x06, 0x02}) + "seg" + nerelBytes({0x00}),         // a peer's segmented invoke
        nerelBytes({0x00, 0x0E, 0x00, 0x07, 0x02}) + "secure",                  // on a secure endpoint
        nerelBytes({0x07, 0x38, 0x80, 0x01, 0x01, 0x00}),                       // Nack
    };
    f.keepPrefix = 1;
    f.tokens = nerelBytes({0x00, 0x80, 0x01, 0x02, 0x04, 0x19, 0x16, 0x34, 0x10, 0x30, 0x38, 0xFF});
    f.mutationsPerSeed = 400;
    return f;
}
