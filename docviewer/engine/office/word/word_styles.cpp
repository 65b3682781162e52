// The style sheet of a Word 97 file: its header, each style's fixed part, name and property
// lists, and the records each style gives through its chain of base styles.
#include "word_props.h"
#include "word_bytes.h"
#include "word_reader.h"

#include "pal_mem.h"

namespace {

enum { NO_BASE = 0xFFF, MAX_DEPTH = 64 };

// Finds the lists of style i inside its bytes; a style whose parts run past its length keeps
// the parts that fit.
void parseStyle(const uint8_t *p, size_t length, size_t fixed, WordStyle *s)
{
    if (length < 4 || fixed > length)
        return;
    s->present = 1;
    s->kind = WordBytes_u16(p + 2) & 0x0F;
    s->base = WordBytes_u16(p + 2) >> 4;
    const unsigned parts = WordBytes_u16(p + 4) & 0x0F;
    size_t at = fixed;
    if (at + 2 > length)
        return;
    const size_t nameLength = WordBytes_u16(p + at);
    at += 2 + 2 * (nameLength + 1);
    for (unsigned part = 0; part < parts && part < 3; part++) {
        if (at & 1)
            at++;
        if (at + 2 > length)
            return;
        const size_t n = WordBytes_u16(p + at);
        at += 2;
        if (n > length - at)
            return;
        const uint8_t *bytes = p + at;
        at += n;
        if (s->kind == 1 && part == 0 && n >= 2) {
            s->papx = bytes + 2; // the paragraph part starts with the style index
            s->papxLength = n - 2;
        } else if ((s->kind == 1 && part == 1) || (s->kind == 2 && part == 0) || (s->kind == 3 && part == 2)) {
            s->chpx = bytes;
            s->chpxLength = n;
        }
    }
}

void loadStyle(WordStyles *st, uint16_t index, int depth)
{
    WordStyle *s = &st->styles[index];
    if (s->loaded || s->loading || !s->present)
        return;
    s->loading = 1;
    Word_initPap(&s->pap);
    Word_initChp(&s->chp);
    // A base that is itself loading (a loop) leaves this style on the defaults.
    if (s->base != NO_BASE && s->base < st->count && depth < MAX_DEPTH && !st->styles[s->base].loading) {
        loadStyle(st, s->base, depth + 1);
        if (st->styles[s->base].loaded) {
            s->pap = st->styles[s->base].pap;
            s->chp = st->styles[s->base].chp;
        }
    }
    if (s->kind == 1)
        Word_applySprms(s->papx, s->papxLength, nullptr, &s->pap, nullptr);
    if (s->kind != 2)
        Word_applySprms(s->chpx, s->chpxLength, &s->chp, nullptr, nullptr);
    else
        Word_applySprms(s->chpx, s->chpxLength, &s->chp, nullptr, nullptr);
    s->loading = 0;
    s->loaded = 1;
}

} // namespace

int Word_loadStyles(const WordReader *r, WordStyles *out)
{
    out->styles = nullptr;
    out->count = 0;
    out->defaultFont = 0;
    out->defaultFont1 = 0;
    out->rtlFont = 0;
    if (r->fib.ident != WORD_IDENT_97)
        return WORD_OK;
    const uint8_t *sheet = nullptr;
    size_t size = 0;
    if (!WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_STYLES], r->fib.lcb[WORD_PAIR_STYLES], &sheet, &size) ||
        size < 2)
        return WORD_OK;
    const size_t header = WordBytes_u16(sheet);
    if (header < 14 || header > size - 2)
        return WORD_OK; // a header that does not fit leaves the document without styles
    const uint16_t count = WordBytes_u16(sheet + 2);
    const size_t fixed = WordBytes_u16(sheet + 4);
    out->defaultFont = WordBytes_u16(sheet + 2 + 12);
    // The long header names the fonts of East Asian and other text after it.
    out->defaultFont1 = header >= 18 ? WordBytes_u16(sheet + 2 + 14) : out->defaultFont;
    out->rtlFont = header > 18 ? WordBytes_u16(sheet + 2 + 18) : 0;
    if (!count || fixed < 8)
        return WORD_OK;
    out->styles = (WordStyle *)Pal_Mem_calloc(count, sizeof(WordStyle));
    if (!out->styles)
        return WORD_NO_MEMORY;
    out->count = count;
    size_t at = 2 + header;
    for (uint16_t i = 0; i < count && at + 2 <= size; i++) {
        const size_t n = WordBytes_u16(sheet + at);
        at += 2;
        if (n > size - at)
            break; // a style that runs past the sheet ends it
        if (n)
            parseStyle(sheet + at, n, fixed, &out->styles[i]);
        at += n;
    }
    for (uint16_t i = 0; i < count; i++)
        loadStyle(out, i, 0);
    return WORD_OK;
}

void Word_freeStyles(WordStyles *styles)
{
    Pal_Mem_free(styles->styles);
    styles->styles = nullptr;
    styles->count = 0;
}

void Word_styleRecords(const WordStyles *styles, uint16_t istd, WordPap *pap, WordChp *chp)
{
    // A style index beyond the sheet takes the normal style's records.
    if (styles && istd >= styles->count)
        istd = 0;
    if (styles && istd < styles->count && styles->styles[istd].loaded) {
        if (pap) {
            *pap = styles->styles[istd].pap;
            pap->style = istd;
        }
        if (chp)
            *chp = styles->styles[istd].chp;
        return;
    }
    if (pap) {
        Word_initPap(pap);
        pap->style = styles ? istd : 0;
    }
    if (chp)
        Word_initChp(chp);
}

void Word_styleTableOpcodes(const WordStyles *styles, uint16_t istd, WordTap *tap)
{
    if (!styles || !styles->count || !tap)
        return;
    if (istd >= styles->count)
        istd = 0;
    // The chain from this style to its first base; a chain that loops gives the styles before
    // the loop closes, as their records were loaded.
    uint16_t chain[MAX_DEPTH];
    int n = 0;
    for (uint16_t i = istd; i < styles->count && n < MAX_DEPTH && styles->styles[i].present;) {
        bool seen = false;
        for (int k = 0; k < n; k++)
            seen = seen || chain[k] == i;
        if (seen)
            break;
        chain[n++] = i;
        if (styles->styles[i].base == NO_BASE)
            break;
        i = styles->styles[i].base;
    }
    // Base styles first, so a style's own opcodes win.
    for (int k = n - 1; k >= 0; k--) {
        const WordStyle &s = styles->styles[chain[k]];
        if (s.kind == 1)
            Word_applyPropertyList(s.papx, s.papxLength, nullptr, nullptr, tap, nullptr);
    }
}
