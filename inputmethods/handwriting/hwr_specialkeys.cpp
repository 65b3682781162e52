/*
 * Holds the special key table and a linear search over it that stops at the 0xFFFF entry, so new
 * keys go before that entry.
 */
#include "hwr_specialkeys.h"

const HWR_SpecialKey qimpen_specialKeys[] = {
    {0x1000, "[Esc]"},       {0x1001, "[Tab]"},         {0x1003, "[BackSpace]"}, {0x1004, "[Return]"},
    {0x1007, "[Del]"},       {0x4001, "[Uppercase]"},   {0x4003, "[Caps Lock]"}, {0x4002, "[Shortcut]"},
    {0x4004, "[Punctuation]"}, {0x4005, "[Symbol]"},    {0x4006, "[Extended]"},  {0xFFFF, nullptr},
};

bool HWR_isSpecialKey(uint32_t code)
{
    for (const HWR_SpecialKey *k = qimpen_specialKeys; k->code != 0xFFFF; ++k)
        if (k->code == code)
            return true;
    return false;
}
