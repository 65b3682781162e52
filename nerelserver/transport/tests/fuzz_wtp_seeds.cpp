// Seeds of the WTP fuzz target: the PDUs a gateway answers an invoke with, alone and concatenated.
#include "fuzzreplay.h"

namespace {
std::string b(std::initializer_list<int> v)
{
    std::string s;
    for (int x : v)
        s += (char)x;
    return s;
}
} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    const int open = 0x0B; // transaction open, source address, class 2
    const std::string result = b({0x16, 0x80, 0x01}) + "reply";
    f.seeds = {
        b({open}) + result,
        b({open, 0x18, 0x80, 0x01}),                                   // hold-on Ack
        b({open, 0x1C, 0x80, 0x01}),                                   // Ack with Tve
        b({open, 0x20, 0x80, 0x01, 0x08}),                             // provider Abort
        b({open, 0x10, 0x80, 0x01}) + "part0",                         // first packet of a result
        b({open, 0x10, 0x80, 0x01, 'a', 0x00}) + b({0x09, 0x34, 0x80, 0x01, 0x02}) + "tail", // with a gap
        b({open, 0x00, 0x08}) + result + b({0x80, 0x04, 0x18, 0x80, 0x01, 0x00}),          // concatenated
        b({open, 0x96, 0x80, 0x01, 0x29, 0x00}) + "tpi",               // unknown TPI
        b({0x02, 0x0E, 0x00, 0x05, 0x12}) + "invoke",                  // a peer's invoke
        b({0x02, 0x08, 0x00, 0x06, 0x02}) + "seg" + b({0x00}),         // a peer's segmented invoke
        b({0x00, 0x0E, 0x00, 0x07, 0x02}) + "secure",                  // on a secure endpoint
        b({0x07, 0x38, 0x80, 0x01, 0x01, 0x00}),                       // Nack
    };
    f.keepPrefix = 1;
    f.tokens = b({0x00, 0x80, 0x01, 0x02, 0x04, 0x19, 0x16, 0x34, 0x10, 0x30, 0x38, 0xFF});
    f.mutationsPerSeed = 400;
    return f;
}
