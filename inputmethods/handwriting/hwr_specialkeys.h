#pragma once
// The handwriting special keys: a recognised candidate with one of these codes stands for the key.
#include <cstdint>

struct HWR_SpecialKey {
    uint32_t code;
    const char *name;
};

extern const HWR_SpecialKey qimpen_specialKeys[];

// Whether a character code is one of the special keys.
bool HWR_isSpecialKey(uint32_t code);
// Whether a candidate ends (first) or is dropped from (later) a candidate display: a special key
// or a space.
inline bool HWR_isSpecialCandidate(uint32_t code) { return code == 0x20 || HWR_isSpecialKey(code); }
