#pragma once
// Fixed tables of compact font programs: the standard strings (string numbers below 391) and the
// predefined expert charsets (string number per glyph, glyph 0 first) and the predefined expert
// encoding (string number per code, 0 for none).
#include <cstdint>

extern const char *const kCffStandardStrings[391];
extern const uint16_t kCffExpertCharset[];
extern const int32_t kCffExpertCharsetCount;
extern const uint16_t kCffExpertSubsetCharset[];
extern const int32_t kCffExpertSubsetCharsetCount;
extern const uint16_t kCffExpertEncoding[256];
