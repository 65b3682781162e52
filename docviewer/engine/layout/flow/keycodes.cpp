// Key code map between the engine and document key events.
#include "keycodes.h"

namespace {

// Engine code - 0x10000 to event code; 0: none.
const int32_t kEventOf[21] = {0, 3, 4, 1, 2, 22, 21, 16, 0, 15, 0, 17, 18, 19, 20, 9, 6, 10, 5, 7, 8};

} // namespace

int32_t Key_toEventCode(int32_t key)
{
    if (key < 0x10000)
        return key;
    int32_t i = key - 0x10000;
    return i < (int32_t)(sizeof kEventOf / sizeof kEventOf[0]) ? kEventOf[i] : 0;
}

int32_t Key_fromEventCode(int32_t code)
{
    if (code <= 0)
        return code;
    for (int32_t i = 1; i < (int32_t)(sizeof kEventOf / sizeof kEventOf[0]); i++)
        if (kEventOf[i] == code)
            return 0x10000 + i;
    return code;
}
