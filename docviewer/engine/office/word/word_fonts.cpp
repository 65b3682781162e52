// The font table: the names of the fonts that runs name by index.
#include "word_bytes.h"
#include "word_translate.h"

namespace {

// Name offsets count from the start of an entry, length byte included. MAX_FONTS bounds the list
// whatever the file claims.
enum { FFN97_NAME = 40, FFN6_NAME = 6, MAX_FONTS = 4096 };

} // namespace

int Word_loadFonts(const WordReader *r, std::vector<std::u16string> *out)
{
    // Cleared first, so a font table that is missing or out of range gives an empty list and still
    // succeeds.
    out->clear();
    const uint8_t *t = nullptr;
    size_t size = 0;
    // Only the low 16 bits of the length count.
    if (!WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_FONTS], r->fib.lcb[WORD_PAIR_FONTS] & 0xFFFF, &t, &size))
        return WORD_OK;
    try {
        if (r->fib.ident == WORD_IDENT_97) {
            if (size < 4)
                return WORD_OK;
            const unsigned count = WordBytes_u16(t);
            size_t at = 4;
            for (unsigned i = 0; i < count && i < MAX_FONTS && at < size; i++) {
                const size_t n = (size_t)t[at] + 1; // the entry's length less one comes first
                if (n > size - at)
                    break;
                std::u16string name;
                // The name ends at a zero unit or at the entry's end. With a length byte of 51, n
                // is 52 and the name has bytes 40 to 51, six units.
                for (size_t k = at + FFN97_NAME; k + 1 < at + n; k += 2) {
                    const char16_t c = WordBytes_u16(t + k);
                    if (!c)
                        break;
                    name += c;
                }
                // An entry too short for a name is still added, empty, because runs find fonts by
                // position.
                out->push_back(name);
                at += n;
            }
        } else {
            size_t at = 2; // the table's own length
            // This layout is read without a count, so entries run until the table ends.
            while (at < size && out->size() < MAX_FONTS) {
                const size_t n = (size_t)t[at] + 1;
                if (n > size - at)
                    break;
                std::u16string name;
                for (size_t k = at + FFN6_NAME; k < at + n && t[k]; k++)
                    name += (char16_t)t[k];
                out->push_back(name);
                at += n;
            }
        }
    } catch (...) {
        return WORD_NO_MEMORY;
    }
    return WORD_OK;
}
