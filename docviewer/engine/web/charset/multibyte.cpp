// The double-byte and multi-byte sets (ids 30-35): code-table lookups both ways, the GB18030
// four-byte ranges and the converter set that holds the tables.
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "charset.h"
#include "charset_units.h"
#include "pal_mem.h"

namespace {

// Converts between UTF-16 units and the multi-byte encodings, driven by a Charset_ConverterSet
// that names the code tables, the two conversion functions and optional hooks. Charset_decodeWith
// and Charset_encodeWith fetch the engine's own set from a locked map, or else the built-in one,
// and call through it; the functions for one encoding are thin wrappers on them. A conversion
// stops at the first thing it cannot finish and reports how much it consumed and produced, with
// the shift mode carried in Charset_State. Decoding uses flat arrays where it can, while encoding
// searches the same tables backwards.
int compareGb4(const void *key, const void *entry)
{
    uint32_t l = *(const uint32_t *)key;
    const Charset_Gb4Range *r = (const Charset_Gb4Range *)entry;
    return l < r->firstLinear ? -1 : l > r->firstLinear ? 1 : 0;
}

// Serves engines without a set of their own and is the template for new sets. It has tables for
// Big5 and GBK only, so with it the other ids end in CHARSET_ERR_NO_TABLE at the first pair that
// needs a lookup. Its hooks are null.
const Charset_ConverterSet kBuiltInSet = {
    nullptr, &Charset_big5Table, nullptr, &Charset_gbkTable, Charset_decodeMultiByte, Charset_encodeMultiByte,
    nullptr, nullptr, nullptr, nullptr, Charset_gb4Ranges, 0, compareGb4,
};

// Engines that made their own set; the tables themselves are constant and shared.
std::mutex gSetsLock;
// Owns the sets; gSetsLock must be held to read or change the map.
std::unordered_map<Engine_Context *, Charset_ConverterSet *> gSets;


// The three Japanese encodings share one table and differ in how their bytes become a code. Null
// means that the set lacks the table or the id has none.
const Charset_CodeTable *tableFor(int id, const Charset_ConverterSet *set)
{
    switch (id) {
    case CHARSET_DBCS: return set->dbcs;
    case CHARSET_SHIFT_JIS: case CHARSET_ISO_2022_JP: case CHARSET_EUC_JP: return set->japanese;
    case CHARSET_BIG5: return set->big5;
    case CHARSET_GBK: return set->gbk;
    default: return nullptr;
    }
}

// A count of 0, as in the built-in set, stands for the shared range count.
size_t gb4Count(const Charset_ConverterSet *set) { return set->gb4Count ? set->gb4Count : Charset_gb4RangeCount; }

// Code point of a GB18030 four-byte linear index inside the BMP, U+FFFD when no range holds it.
uint16_t gb4ToCodePoint(uint32_t l, const Charset_ConverterSet *set)
{
    size_t n = gb4Count(set);
    if (!set->gb4 || !n || l < set->gb4[0].firstLinear)
        return 0xFFFD;
    // Finds the last range that starts at or below l. The check above makes range 0 a valid start,
    // so gb4[lo].firstLinear <= l holds throughout.
    size_t lo = 0, hi = n;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (set->gb4[mid].firstLinear <= l)
            lo = mid;
        else
            hi = mid;
    }
    // One offset serves the whole range, and the sum is cut to 16 bits, so it may wrap around.
    return (uint16_t)(set->gb4[lo].offset + l);
}

// Linear index of a BMP code point that GB18030 writes in four bytes, -1 when none.
long gb4FromCodePoint(uint32_t cp, const Charset_ConverterSet *set)
{
    size_t n = gb4Count(set);
    for (size_t i = 0; set->gb4 && i < n; i++) {
        uint32_t first = set->gb4[i].firstLinear;
        // A range ends just before the next one starts. The last ends at 39419, the highest index
        // the decoder treats as BMP: bytes 84 31 A4 39 give 3 * 12600 + 1 * 1260 + 35 * 10 + 9.
        uint32_t last = i + 1 < n ? set->gb4[i + 1].firstLinear - 1 : 39419;
        uint32_t from = (set->gb4[i].offset + first) & 0xFFFF, to = (set->gb4[i].offset + last) & 0xFFFF;
        if (from <= to && cp >= from && cp <= to)
            return (long)first + (long)(cp - from);
    }
    return -1;
}

// The double-byte code of a unit, searching as the decoder's tables say: linear ranges from the
// last, then the code-point array from its end. 0 when the table has none.
uint16_t reverseLookup(uint16_t cp, const Charset_CodeTable *t)
{
    for (size_t i = t->linearCount; i-- > 0;) {
        // A code point below the range wraps to a large d: 0x245F - 0x2460 gives 0xFFFF, which is
        // past the length, so one test covers both ends.
        uint16_t d = (uint16_t)(cp - t->linear[i].codePoint);
        if (d < t->linearLength[i])
            return (uint16_t)(t->linear[i].first + d);
    }
    // U+FFFD is what a failed lookup gives, so it is not traced back to a code through the array.
    if (cp == 0xFFFD)
        return 0;
    // Walking down from the end makes the highest index win when several codes decode to the same
    // character.
    for (size_t i = t->codePointCount; i-- > 0;) {
        if (t->codePoints[i] != cp)
            continue;
        // Turns the array index back into a code through the last run that starts at or below it.
        // With a run at code 0xB0A1 and index 100, entry 103 is 0xB0A1 + 3 = 0xB0A4.
        size_t lo = 0, hi = t->runCount;
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (t->runs[mid].index <= i)
                lo = mid;
            else
                hi = mid;
        }
        return (uint16_t)(t->runs[lo].first + (i - t->runs[lo].index));
    }
    return 0;
}

// Decoding looks codes up in a flat array built once from a table's ranges and runs (128 KB a
// table), which keeps the per-character cost to one load.
struct FlatTable {
    std::once_flag once;
    // Null until built, and for good if the allocation fails; decoding then searches the table for
    // each code.
    uint16_t *units = nullptr;
};

FlatTable gFlatBig5, gFlatGbk;

// Only the two shared tables have a flat array; another table gets null and the slower lookup.
const uint16_t *flatFor(const Charset_CodeTable *t)
{
    FlatTable *f = t == &Charset_big5Table ? &gFlatBig5 : t == &Charset_gbkTable ? &gFlatGbk : nullptr;
    if (!f)
        return nullptr;
    // Engines on other threads wait here until the array is filled, so none reads it half built.
    std::call_once(f->once, [&] {
        // Process-lifetime cache shared by every engine; the tables it is built from are constant.
        uint16_t *u = new (std::nothrow) uint16_t[65536];
        if (!u)
            return;
        // The null set keeps one engine's fallback out of the shared array, which is why
        // Charset_decodeMultiByte uses the array only for sets without a fallback.
        for (uint32_t code = 0; code < 65536; code++)
            u[code] = Charset_lookupDoubleByte((uint16_t)code, t, nullptr);
        f->units = u;
    });
    return f->units;
}

} // namespace

// Tries the linear ranges, then the runs, then the set's fallback, and gives U+FFFD when none
// answers. Table and set may each be null.
uint16_t Charset_lookupDoubleByte(uint16_t code, const Charset_CodeTable *t, const Charset_ConverterSet *set)
{
    if (t) {
        // Needs the ranges sorted by first code and not overlapping. A code in a gap between them
        // ends the loop without a result and goes on to the runs.
        size_t lo = 0, hi = t->linearCount;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (t->linear[mid].first > code)
                hi = mid;
            else if (code - t->linear[mid].first >= t->linearLength[mid])
                lo = mid + 1;
            else
                return (uint16_t)(t->linear[mid].codePoint + (code - t->linear[mid].first));
        }
        // Below the first run there is nothing to find, and the test makes run 0 a valid start for
        // the search.
        if (t->runCount && code >= t->runs[0].first) {
            lo = 0, hi = t->runCount;
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (t->runs[mid].first <= code)
                    lo = mid;
                else
                    hi = mid;
            }
            // A run ends where the entries of the next begin, which catches codes in the gap after
            // it: if a run from 0xA140 holds entries 0 to 62, code 0xA17F gives index 63 and is
            // refused.
            size_t end = lo + 1 < t->runCount ? t->runs[lo + 1].index : t->codePointCount;
            size_t idx = t->runs[lo].index + (code - t->runs[lo].first);
            if (idx < end)
                return t->codePoints[idx];
        }
    }
    if (set && set->fallback)
        return set->fallback(code, t);
    return 0xFFFD;
}

// Returns 0 when the input is used up, or else the reason it stopped. Both counts are in bytes and
// cover finished steps only, so the caller keeps the unread bytes and calls again with more input
// or room.
int Charset_decodeMultiByte(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                            size_t *produced, int id, Charset_State *state, const Charset_ConverterSet *set)
{
    const Charset_CodeTable *t = tableFor(id, set);
    // A missing table is no error yet: text that needs no pair lookup, such as ASCII, still
    // decodes.
    const uint16_t *flat = t && !set->fallback ? flatFor(t) : nullptr;
    size_t cap = dstCap / 2, in = 0, out = 0;
    int rc = 0;
    int32_t shift = state ? state->shift : 0;
    while (in < srcLen) {
        // One free unit is enough for each branch below except the surrogate pair, which checks
        // for its own two.
        if (out >= cap) {
            rc = CHARSET_ERR_FULL;
            break;
        }
        uint8_t b = src[in];
        if (id == CHARSET_ISO_2022_JP) {
            if (b == 0x1B) {
                if (in + 3 > srcLen) {
                    rc = CHARSET_ERR_INCOMPLETE;
                    break;
                }
                // Mode 2 reads pairs, modes 0 and 1 single bytes. Another escape is skipped and
                // leaves the mode as it was.
                uint8_t x = src[in + 1], y = src[in + 2];
                if (x == '$' && (y == '@' || y == 'B'))
                    shift = 2;
                else if (x == '(' && y == 'B')
                    shift = 0;
                else if (x == '(' && y == 'J')
                    shift = 1;
                in += 3;
                continue;
            }
            if (b >= 0x80) {
                put16(dst, out++, 0xFFFD);
                in++;
                continue;
            }
            // A line end goes back to single bytes, so a lost escape garbles no more than the rest
            // of its line.
            if (b == '\r' || b == '\n') {
                shift = 0;
                put16(dst, out++, b);
                in++;
                continue;
            }
            if (shift == 0 || (shift == 1)) {
                // The single-byte modes differ in one character: 0x5C is the yen sign U+00A5 in
                // mode 1.
                put16(dst, out++, shift == 1 && b == 0x5C ? 0xA5 : b);
                in++;
                continue;
            }
            if (!t) {
                rc = CHARSET_ERR_NO_TABLE;
                break;
            }
            if (in + 2 > srcLen) {
                rc = CHARSET_ERR_INCOMPLETE;
                break;
            }
            uint8_t c = src[in + 1];
            if (c >= 0x80) {
                put16(dst, out++, 0xFFFD);
            } else {
                // Without the hook the two bytes are simply joined: 24 22 becomes 0x2422.
                uint16_t code = set->combinePair ? set->combinePair(b, c) : (uint16_t)(b << 8 | c);
                put16(dst, out++, Charset_lookupDoubleByte(code, t, set));
            }
            in += 2;
            continue;
        }
        if (b < 0x80) {
            put16(dst, out++, b);
            in++;
            continue;
        }
        if (id == CHARSET_SHIFT_JIS) {
            // Half-width katakana take one byte: B1 gives 0xFF61 + 0x10 = U+FF71.
            if (b >= 0xA1 && b <= 0xDF) {
                put16(dst, out++, (uint16_t)(0xFF61 + (b - 0xA1)));
                in++;
                continue;
            }
            // These bytes are dropped without output, not even U+FFFD.
            if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
                in++;
                continue;
            }
        }
        if (id == CHARSET_EUC_JP) {
            // 0x8E announces one half-width katakana: 8E B1 gives U+FF71.
            if (b == 0x8E) {
                if (in + 2 > srcLen) {
                    rc = CHARSET_ERR_INCOMPLETE;
                    break;
                }
                uint8_t c = src[in + 1];
                put16(dst, out++, c >= 0xA1 && c <= 0xDF ? (uint16_t)(0xFF61 + (c - 0xA1)) : 0xFFFD);
                in += 2;
                continue;
            }
            if (b == 0x8F) {
                // Three-byte characters are not looked up; each becomes one U+FFFD. n takes in
                // following bytes only while they lie in 0xA1-0xFE, so an ASCII byte after a
                // broken character is still decoded.
                size_t n = 1;
                if (in + 1 < srcLen && src[in + 1] >= 0xA1 && src[in + 1] <= 0xFE) {
                    n = 2;
                    if (in + 2 < srcLen && src[in + 2] >= 0xA1 && src[in + 2] <= 0xFE)
                        n = 3;
                }
                put16(dst, out++, 0xFFFD);
                in += n;
                continue;
            }
            if (b < 0xA1 || b > 0xFE) {
                put16(dst, out++, 0xFFFD);
                in++;
                continue;
            }
        }
        if (id == CHARSET_GBK && (b < 0x81 || b > 0xFE)) {
            put16(dst, out++, 0xFFFD);
            in++;
            continue;
        }
        // The single-byte forms are done; what is left needs the table and at least one more byte.
        if (!t) {
            rc = CHARSET_ERR_NO_TABLE;
            break;
        }
        if (in + 2 > srcLen) {
            rc = CHARSET_ERR_INCOMPLETE;
            break;
        }
        uint8_t c = src[in + 1];
        if (id == CHARSET_EUC_JP) {
            if (c >= 0xA1 && c <= 0xFE) {
                // Taking 0x80 off both bytes gives the 7-bit code that ISO-2022-JP uses, so A4 A2
                // becomes 0x2422 and the same hook and table serve both.
                uint16_t code = set->combinePair ? set->combinePair(b - 0x80, c - 0x80)
                                                 : (uint16_t)((b - 0x80) << 8 | (c - 0x80));
                put16(dst, out++, Charset_lookupDoubleByte(code, t, set));
            } else {
                put16(dst, out++, 0xFFFD);
            }
            in += 2;
            continue;
        }
        if (id == CHARSET_GBK) {
            // A digit as second byte marks the four-byte form, since two-byte characters have 0x40
            // or more there.
            if (c >= '0' && c <= '9') {
                if (in + 4 > srcLen) {
                    rc = CHARSET_ERR_INCOMPLETE;
                    break;
                }
                uint8_t d = src[in + 2], e = src[in + 3];
                uint32_t cp = 0xFFFD;
                if (d >= 0x81 && d <= 0xFE && e >= '0' && e <= '9') {
                    // The bytes are digits of a mixed-base number: the second and fourth have 10
                    // values and the third 126, hence the weights 10, 1260 and 12600. Indexes
                    // below 39420 are BMP characters; from 189000 they count up from U+10000, so
                    // 90 30 81 30 gives 15 * 12600 = 189000.
                    long l = (long)(b - 0x81) * 12600 + (c - 0x30) * 1260 + (d - 0x81) * 10 + (e - 0x30);
                    if (l < 39420)
                        cp = gb4ToCodePoint((uint32_t)l, set);
                    else if (l >= 189000 && l <= 189000 + 0xFFFFF)
                        cp = 0x10000 + (uint32_t)(l - 189000);
                }
                if (cp >= 0x10000) {
                    // Both halves must fit, so a pair is never split between two calls; in has not
                    // moved yet.
                    if (out + 2 > cap) {
                        rc = CHARSET_ERR_FULL;
                        break;
                    }
                    // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D and the low ten bits
                    // 0x200 give DE00.
                    cp -= 0x10000;
                    put16(dst, out++, (uint16_t)(0xD800 + (cp >> 10)));
                    put16(dst, out++, (uint16_t)(0xDC00 + (cp & 0x3FF)));
                } else {
                    put16(dst, out++, (uint16_t)cp);
                }
                in += 4;
                continue;
            }
            if (c < 0x40 || c == 0x7F || c == 0xFF) {
                put16(dst, out++, 0xFFFD);
                in += 2;
                continue;
            }
        }
        uint16_t code = (uint16_t)(b << 8 | c);
        // Both ways give the same unit; the flat array only saves the search.
        put16(dst, out++, flat ? flat[code] : Charset_lookupDoubleByte(code, t, set));
        in += 2;
    }
    // Saved after an early stop too, because an escape already consumed is not read again.
    if (state)
        state->shift = shift;
    *consumed = in;
    *produced = out * 2;
    return rc;
}

int Charset_encodeMultiByte(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                            size_t *produced, int id, Charset_State *state, const Charset_ConverterSet *set)
{
    // Refused before the counts are set, so a direct caller has to initialise them.
    if (id < CHARSET_DBCS || id > CHARSET_GBK)
        return CHARSET_ERR_UNKNOWN;
    const Charset_CodeTable *t = tableFor(id, set);
    size_t units = srcLen / 2, in = 0, out = 0;
    int rc = 0;
    int32_t shift = state ? state->shift : 0;
    while (in < units) {
        uint32_t cp;
        size_t used;
        // A high surrogate at the end waits for its other half in the next call.
        if (!readCodePoint(src, in, units, &cp, &used)) {
            rc = CHARSET_ERR_INCOMPLETE;
            break;
        }
        if (cp < 0x80) {
            // Leaving a shifted mode costs a three-byte escape. It is counted together with the
            // character, so both are written or neither.
            size_t need = (id == CHARSET_ISO_2022_JP && shift) ? 4 : 1;
            if (out + need > dstCap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            if (need == 4) {
                memcpy(dst + out, "\x1B(B", 3);
                out += 3;
                shift = 0;
            }
            dst[out++] = (uint8_t)cp;
            in += used;
            continue;
        }
        if (id >= CHARSET_SHIFT_JIS && id <= CHARSET_EUC_JP && cp >= 0xFF61 && cp <= 0xFF9F) {
            size_t need = id == CHARSET_EUC_JP ? 2 : 1;
            if (out + need > dstCap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            if (id == CHARSET_EUC_JP)
                dst[out++] = 0x8E;
            // Undoes the decoder's mapping: 0xFF71 - 0xFEC0 = 0xB1.
            dst[out++] = (uint8_t)(cp - 0xFEC0);
            in += used;
            continue;
        }
        if (id == CHARSET_GBK) {
            // Beyond the BMP the index is cp - 0x10000 + 189000, which is cp + 123464. BMP
            // characters are tried in the four-byte ranges first, and -1 sends them on to the
            // two-byte table.
            long e = -1;
            if (cp >= 0x10000)
                e = (long)cp + 123464;
            else
                e = gb4FromCodePoint(cp, set);
            if (e >= 0) {
                if (out + 4 > dstCap) {
                    rc = CHARSET_ERR_FULL;
                    break;
                }
                // Splits the index back into its digits: U+1F600 has index 251976, which gives 19,
                // 9, 123 and 6, so the bytes are 94 39 FC 36.
                dst[out++] = (uint8_t)(0x81 + e / 12600);
                dst[out++] = (uint8_t)(0x30 + (e % 12600) / 1260);
                dst[out++] = (uint8_t)(0x81 + (e % 1260) / 10);
                dst[out++] = (uint8_t)(0x30 + e % 10);
                in += used;
                continue;
            }
        }
        if (!t) {
            rc = CHARSET_ERR_NO_TABLE;
            break;
        }
        // If the escape fits but the pair after it does not, mode 2 is saved with the escape
        // already counted in the output, so the next call does not write it twice.
        if (id == CHARSET_ISO_2022_JP && shift != 2) {
            if (out + 3 > dstCap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            memcpy(dst + out, "\x1B$B", 3);
            out += 3;
            shift = 2;
        }
        // reverseLookup takes 16 bits; a larger code point would be cut to a different character,
        // so it counts as having no code.
        uint16_t code = cp < 0x10000 ? reverseLookup((uint16_t)cp, t) : 0;
        if (code) {
            if (out + 2 > dstCap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            dst[out] = (uint8_t)(code >> 8);
            dst[out + 1] = (uint8_t)code;
            // The hooks get the pair where it lies in dst, before out moves past it.
            if (id == CHARSET_ISO_2022_JP && set->afterPairJis)
                set->afterPairJis(dst + out);
            if (id == CHARSET_EUC_JP && set->afterPairEuc)
                set->afterPairEuc(dst + out);
            out += 2;
        } else {
            if (out + 1 > dstCap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            dst[out++] = '?';
        }
        in += used;
    }
    // With flush set, the text has to end in ASCII mode. If the escape does not fit, the mode is
    // kept, so a further call with no input can write it.
    if (!rc && id == CHARSET_ISO_2022_JP && shift && state && state->flush) {
        if (out + 3 > dstCap) {
            rc = CHARSET_ERR_FULL;
        } else {
            memcpy(dst + out, "\x1B(B", 3);
            out += 3;
            shift = 0;
        }
    }
    if (state)
        state->shift = shift;
    *consumed = in * 2;
    *produced = out;
    return rc;
}

// Gives the engine its own copy of the built-in set and returns 0, or returns 1 when memory runs
// out and leaves an earlier set in place. A second call for the same engine frees the first copy.
int Charset_createConverters(Engine_Context *ctx)
{
    Charset_ConverterSet *set = (Charset_ConverterSet *)Pal_Mem_malloc(sizeof(Charset_ConverterSet));
    if (!set)
        return 1;
    *set = kBuiltInSet;
    set->gb4Count = Charset_gb4RangeCount;
    std::lock_guard<std::mutex> g(gSetsLock);
    auto it = gSets.find(ctx);
    if (it != gSets.end())
        Pal_Mem_free(it->second);
    gSets[ctx] = set;
    return 0;
}

// Afterwards the engine is served by the built-in set again. An engine without an entry is no
// error.
void Charset_destroyConverters(Engine_Context *ctx)
{
    std::lock_guard<std::mutex> g(gSetsLock);
    auto it = gSets.find(ctx);
    if (it == gSets.end())
        return;
    Pal_Mem_free(it->second);
    gSets.erase(it);
}

// Never null. The lock covers only the search: gSets still owns the set, and the pointer ends when
// the same engine's converters are created again or destroyed, so neither may happen during a
// conversion.
const Charset_ConverterSet *Charset_converterSet(Engine_Context *ctx)
{
    if (ctx) {
        std::lock_guard<std::mutex> g(gSetsLock);
        auto it = gSets.find(ctx);
        if (it != gSets.end())
            return it->second;
    }
    return &kBuiltInSet;
}

int Charset_decodeWith(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, int id, Charset_State *state, Engine_Context *ctx)
{
    const Charset_ConverterSet *set = Charset_converterSet(ctx);
    // The built-in set already names a decoder, so this write only reaches a set from gSets.
    if (!set->decode && ctx)
        const_cast<Charset_ConverterSet *>(set)->decode = Charset_decodeMultiByte;
    *consumed = *produced = 0;
    return set->decode(src, srcLen, dst, dstCap, consumed, produced, id, state, set);
}

// srcBytes counts bytes, not units. The counts are cleared before the call, so a refused id
// reports 0 consumed and 0 produced.
int Charset_encodeWith(const char16_t *src, size_t srcBytes, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, int id, Charset_State *state, Engine_Context *ctx)
{
    const Charset_ConverterSet *set = Charset_converterSet(ctx);
    if (!set->encode && ctx)
        const_cast<Charset_ConverterSet *>(set)->encode = Charset_encodeMultiByte;
    *consumed = *produced = 0;
    return set->encode((const uint8_t *)src, srcBytes, dst, dstCap, consumed, produced, id, state, set);
}

// Ids outside this family count as having a table, since they need none from the set.
// CharsetDetector_decide asks this before it settles on Big5 or GBK.
int Charset_hasTable(int id, Engine_Context *ctx)
{
    if (id < CHARSET_DBCS || id > CHARSET_GBK)
        return 1;
    return tableFor(id, Charset_converterSet(ctx)) != nullptr;
}

int Charset_decodeBig5(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, Charset_State *state, Engine_Context *ctx)
{
    return Charset_decodeWith(src, srcLen, dst, dstCap, consumed, produced, CHARSET_BIG5, state, ctx);
}

int Charset_decodeGbk(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                      size_t *produced, Charset_State *state, Engine_Context *ctx)
{
    return Charset_decodeWith(src, srcLen, dst, dstCap, consumed, produced, CHARSET_GBK, state, ctx);
}

// srcLen is in bytes; Charset_encodeWith turns the pointer back into bytes, from which the units
// are copied one at a time.
int Charset_encodeGbk(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                      size_t *produced, Charset_State *state, Engine_Context *ctx)
{
    return Charset_encodeWith((const char16_t *)src, srcLen, dst, dstCap, consumed, produced, CHARSET_GBK, state, ctx);
}
