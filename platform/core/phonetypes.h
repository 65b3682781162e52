#pragma once
// The phone's fixed-width integer names, as its interfaces spell them (mail commands, the media
// library): the one declaration every program shares.
#include <cstdint>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
