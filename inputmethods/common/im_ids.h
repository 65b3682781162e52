#pragma once
// The keyboard ids of the three input methods, the languages they serve, and the panel flags.
#include <QUuid>

// {220100a0-2c41-1002-194c-a6b40cff1651}
#define IM_KBID_HANDWRITING QUuid(0x220100a0, 0x2c41, 0x1002, 0x19, 0x4c, 0xa6, 0xb4, 0x0c, 0xff, 0x16, 0x51)
// {220100a0-2c41-1002-194c-a6a80cff1650}
#define IM_KBID_PINYIN QUuid(0x220100a0, 0x2c41, 0x1002, 0x19, 0x4c, 0xa6, 0xa8, 0x0c, 0xff, 0x16, 0x50)
// {220100a0-2c42-1002-334c-a6a80cff1666}
#define IM_KBID_ZHUYIN QUuid(0x220100a0, 0x2c42, 0x1002, 0x33, 0x4c, 0xa6, 0xa8, 0x0c, 0xff, 0x16, 0x66)

enum { IM_LANG_SIMPLIFIED_CHINESE = 20, IM_LANG_TRADITIONAL_CHINESE = 22 };

// How long a hidden panel is kept before the hide timer fires.
enum { IM_HIDE_TIMER_MS = 300000 };
