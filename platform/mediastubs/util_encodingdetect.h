#pragma once
// UTIL_EncodingAutoDetectBuff: the platform's guess of the encoding of a Chinese text, over
// uchardet.
enum {
    UTIL_ENCODING_UNKNOWN = 0,
    UTIL_ENCODING_ASCII = 1,
    UTIL_ENCODING_UTF8 = 2,
    UTIL_ENCODING_GBK = 3,
    UTIL_ENCODING_BIG5 = 4,
};

// One of the codes above for the first len bytes of buf.
int UTIL_EncodingAutoDetectBuff(const char *buf, unsigned int len);
