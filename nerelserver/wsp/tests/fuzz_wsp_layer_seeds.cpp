// Seeds of the WSP layer's fuzz target: a state-and-indication octet, a slot octet, then what a
// gateway sends: Replies, a ConnectReply, a Redirect, a Disconnect, Pushes and confirmed pushes.
#include "fuzzreplay.h"
#include "hexbytes.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay f;
    const std::string reply = nerelBytes({0x04, 0x20, 0x07, 0x83, 'X', '-', 'A', 0, 'b', 0}) + "page";
    const std::string push = nerelBytes({0x06, 0x07, 0x83, 'X', '-', 'A', 0, 'b', 0}) + "si";
    const std::string cpush = nerelBytes({0x07, 0x07, 0x83, 'X', '-', 'A', 0, 'b', 0}) + "co";
    f.seeds = {
        // A method's result while connected (slot 1 waiting), whole and in parts, and its later part.
        nerelBytes({2 + 5 * 2, 1}) + reply,
        nerelBytes({30 + 2 + 5 * 2, 1}) + reply,
        nerelBytes({2 + 5 * 3, 1}) + "more",
        // While connecting: a ConnectReply granting two methods and a push, a Redirect, a refusal.
        nerelBytes({1, 0, 0x02, 0x10, 0x09, 0x02, 0x02, 0x83, 0x02, 0x02, 0x84, 0x01, 0x02, 0x82, 0xC0, 0x85, 0x83}),
        nerelBytes({1, 0, 0x03, 0xC0, 0x04, 127, 0, 0, 9}),
        nerelBytes({1, 0, 0x04, 0x63, 0x01, 0x83}),
        // While resuming: the Resume's answer.
        nerelBytes({4, 0}) + reply,
        // Invokes while connected: a Disconnect on the class-0 slot, a Push, a confirmed push.
        nerelBytes({60 + 2, 4, 0x05, 0x10}),
        nerelBytes({60 + 2, 4}) + push,
        nerelBytes({90 + 2, 3}) + cpush,
        // Connectionless: a Reply and a Push, the id first.
        nerelBytes({120 + 2, 0, 0x41}) + reply,
        nerelBytes({120 + 2, 0, 0x42}) + push,
    };
    f.keepPrefix = 2;
    f.tokens = nerelBytes({0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x7F, 0x80, 0x83, 0xFF});
    f.mutationsPerSeed = 300;
    return f;
}
