#pragma once
// The BIFF record stream over bytes in memory, and strings that run on into CONTINUE records.
// Positions and lengths are sizes, never 16-bit words, so a string gathered over many CONTINUE
// records cannot outgrow what holds it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Little-endian fields of record bodies.
inline uint16_t Xls_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t Xls_u32(const uint8_t *p) { return (uint32_t)Xls_u16(p) | (uint32_t)Xls_u16(p + 2) << 16; }
inline double Xls_f64(const uint8_t *p)
{
    uint64_t bits = (uint64_t)Xls_u32(p) | (uint64_t)Xls_u32(p + 4) << 32;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}
// An RK number: a 30-bit integer or the high bits of a double, divided by 100 when flagged.
inline double Xls_rkValue(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = (double)((int32_t)rk >> 2);
    } else {
        uint64_t bits = (uint64_t)(rk & 0xFFFFFFFCu) << 32;
        memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

typedef struct XlsRecord {
    uint16_t type;
    const uint8_t *body;
    size_t length;
    size_t next;                 /* offset of the following record's header */
} XlsRecord;

// The record whose header is at offset; 0 when a whole record is there, else XLS_ERR_FORMAT.
int Xls_recordAt(const uint8_t *stream, size_t size, size_t offset, XlsRecord *out);

// Reads a record body and the CONTINUE records after it as one sequence of bytes.
typedef struct XlsCursor {
    const uint8_t *stream;
    size_t size;
    XlsRecord rec;               /* the record being read */
    size_t pos;                  /* in rec.body */
    int failed;
} XlsCursor;

void XlsCursor_init(XlsCursor *c, const uint8_t *stream, size_t size, const XlsRecord *rec, size_t pos);
// Moves on to the next CONTINUE record; 0 when there is none.
int XlsCursor_continue(XlsCursor *c);
// Bytes across record boundaries (failed set when they run out).
uint32_t XlsCursor_u8(XlsCursor *c);
uint32_t XlsCursor_u16(XlsCursor *c);
uint32_t XlsCursor_u32(XlsCursor *c);
void XlsCursor_skip(XlsCursor *c, size_t n);
// A Unicode string (BIFF8: count, flags, runs, Far East data; BIFF5: count and 8-bit characters).
// countBytes is 2, or 1 for short strings. Characters that switch between 8 and 16 bits at a
// CONTINUE boundary are followed.
// runs, when given, receives the string's formatting runs (first character, font index).
typedef struct XlsRun {
    uint16_t start, font;
} XlsRun;
int XlsCursor_string(XlsCursor *c, int biff8, int countBytes, std::u16string *out, std::vector<XlsRun> *runs = nullptr);
