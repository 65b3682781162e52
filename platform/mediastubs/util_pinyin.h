#pragma once
// UTIL_PINYIN: the platform's Pinyin spelling of a Chinese character (CJK unified ideographs
// U+4E00..U+9FA5), from a table generated out of Unihan at build time (gen_pinyin_table.py).
class UTIL_PINYIN {
public:
    // On entry length is the buffer's size. True when the character has a spelling that fits: the
    // buffer then holds the lower-case ASCII spelling and a terminating zero, and length counts
    // both (spelling length + 1). False leaves the buffer and length as they were.
    static bool FindPinyinFromUnicode(unsigned short code, char *buffer, int &length);
};
