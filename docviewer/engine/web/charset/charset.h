#pragma once
// Character-set ids, names, whole-string conversions to and from UTF-16 and the block converters
// that agents run over a byte stream piece by piece. Ids 30-35 are the multi-byte sets whose code
// tables hang off the converter set.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    CHARSET_LATIN1 = 0,
    CHARSET_UTF8 = 1,
    CHARSET_UTF16 = 2,
    CHARSET_UTF16BE = 3,
    CHARSET_UTF16LE = 4,
    CHARSET_ASCII = 6,
    CHARSET_WINDOWS_874 = 7,
    CHARSET_WINDOWS_1252 = 10,
    CHARSET_ISO_8859_2 = 17,
    CHARSET_ISO_2022_KR = 25,
    CHARSET_ISO_2022_CN = 26,
    CHARSET_SYMBOL = 27,
    CHARSET_WINGDINGS = 28,
    CHARSET_DBCS = 30,
    CHARSET_SHIFT_JIS = 31,
    CHARSET_ISO_2022_JP = 32,
    CHARSET_EUC_JP = 33,
    CHARSET_BIG5 = 34,
    CHARSET_GBK = 35,
    CHARSET_MAX = 35,

    CHARSET_ERR_UNKNOWN = 1024,
    CHARSET_ERR_INCOMPLETE = 1025,
    CHARSET_ERR_FULL = 1026,
    CHARSET_ERR_NO_TABLE = 1027
};

// Word 0: ISO-2022-JP shift state (0 ASCII, 1 JIS-Roman, 2 JIS X 0208); word 1: close an open
// shift at the end of the input.
typedef struct Charset_State {
    int32_t shift;
    int32_t flush;
} Charset_State;

typedef int (*Charset_Converter)(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap,
                                 size_t *consumed, size_t *produced, Charset_State *state,
                                 Engine_Context *ctx);

const char *Charset_name(int id);
int Charset_idFromName(const char16_t *name, int *id);
int Charset_idFromNameA(const char *name, int *id);
const char16_t *Charset_platformName(int id);

int Charset_toUtf16(const uint8_t *bytes, size_t length, char16_t **out, int id, Engine_Context *ctx);
int Charset_cstrToUtf16(const char *text, char16_t **out, int id, Engine_Context *ctx);
int Charset_fromUtf16(const char16_t *text, char **out, int id, Engine_Context *ctx);
int Charset_fromUtf16N(const char16_t *text, size_t units, char **out, int id, Engine_Context *ctx);
int Charset_convert(const uint8_t *bytes, size_t length, int from, char **out, int to, Engine_Context *ctx);
int Charset_convertC(const char *text, int from, char **out, int to, Engine_Context *ctx);

Charset_Converter Charset_findConverter(int from, int to, Charset_State *state, Charset_Converter current);
void Charset_resetState(Charset_State *state);

int Charset_copyBytes(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeLatin1(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeUtf8(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeUtf16BE(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeUtf16LE(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeSymbol(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeWingdings(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_encodeLatin1(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_encodeUtf8(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeBig5(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_decodeGbk(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);
int Charset_encodeGbk(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, Charset_State *, Engine_Context *);

// A single-byte decoder for one of the ids 7-26 (null for other ids).
Charset_Converter Charset_singleByteDecoder(int id);
// The 128 units of bytes 0x80-0xFF of ids 7-26, or the 256 of ids 27 and 28; null otherwise.
const uint16_t *Charset_singleByteTable(int id);

// ---- Multi-byte sets (ids 30-35) ----

typedef struct Charset_Run {
    uint16_t first; /* first double-byte code of the run */
    uint16_t index; /* its index into the code-point array */
} Charset_Run;

typedef struct Charset_Linear {
    uint16_t first;     /* first double-byte code */
    uint16_t codePoint; /* its code point; the rest follow one by one */
} Charset_Linear;

typedef struct Charset_CodeTable {
    const uint16_t *codePoints;
    size_t codePointCount;
    const Charset_Run *runs;
    size_t runCount;
    const Charset_Linear *linear;
    const uint8_t *linearLength;
    size_t linearCount;
} Charset_CodeTable;

typedef struct Charset_Gb4Range {
    uint32_t firstLinear; /* first four-byte linear index of the range */
    uint16_t offset;      /* code point = (offset + linear) mod 65536 */
} Charset_Gb4Range;

typedef struct Charset_ConverterSet Charset_ConverterSet;
typedef int (*Charset_MultiFn)(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap,
                               size_t *consumed, size_t *produced, int id, Charset_State *state,
                               const Charset_ConverterSet *set);

struct Charset_ConverterSet {
    const Charset_CodeTable *japanese; /* ids 31-33 */
    const Charset_CodeTable *big5;     /* id 34 */
    const Charset_CodeTable *dbcs;     /* id 30 */
    const Charset_CodeTable *gbk;      /* id 35 */
    Charset_MultiFn decode;
    Charset_MultiFn encode;
    void (*afterPairJis)(uint8_t *bytes);
    uint16_t (*combinePair)(int lead, int trail);
    void (*afterPairEuc)(uint8_t *bytes);
    uint16_t (*fallback)(uint16_t code, const Charset_CodeTable *table);
    const Charset_Gb4Range *gb4;
    size_t gb4Count;
    int (*gb4Compare)(const void *, const void *);
};

int Charset_createConverters(Engine_Context *ctx);
void Charset_destroyConverters(Engine_Context *ctx);
// The converter set of an engine; an engine that made none uses the built-in set with both
// tables loaded, so conversions work before and without an engine.
const Charset_ConverterSet *Charset_converterSet(Engine_Context *ctx);
int Charset_decodeWith(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, int id, Charset_State *state, Engine_Context *ctx);
int Charset_encodeWith(const char16_t *src, size_t srcBytes, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, int id, Charset_State *state, Engine_Context *ctx);
uint16_t Charset_lookupDoubleByte(uint16_t code, const Charset_CodeTable *table, const Charset_ConverterSet *set);
int Charset_hasTable(int id, Engine_Context *ctx);
int Charset_decodeMultiByte(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, int, Charset_State *,
                            const Charset_ConverterSet *);
int Charset_encodeMultiByte(const uint8_t *, size_t, uint8_t *, size_t, size_t *, size_t *, int, Charset_State *,
                            const Charset_ConverterSet *);

// Generated from the published mappings (see gen_tables.py).
extern const uint16_t Charset_sbcsTables[20][128];
extern const Charset_CodeTable Charset_big5Table;
extern const Charset_CodeTable Charset_gbkTable;
extern const Charset_Gb4Range Charset_gb4Ranges[];
extern const size_t Charset_gb4RangeCount;
