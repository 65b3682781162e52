// List definitions, overrides and number texts of Word 97 files.
#include "word_lists.h"
#include "word_bytes.h"
#include "word_reader.h"

namespace {

// The PAIR values index the FIB's fc and lcb arrays; the record and header sizes are in bytes.
enum { PAIR_LISTS = 73, PAIR_OVERRIDES = 74, LIST_RECORD = 28, LEVEL_HEADER = 28, OVERRIDE_RECORD = 16,
       FLAG_LEGAL = 4, FLAG_NO_RESTART = 8, MAX_LISTS = 4096 };

// Reads one level at *at; 0 when it does not fit.
int readLevel(const uint8_t *p, size_t size, size_t *at, WordListLevel *lv)
{
    // The subtraction needs *at to be no greater than size, which callers ensure. *at moves only
    // on success.
    if (size - *at < LEVEL_HEADER)
        return 0;
    const uint8_t *h = p + *at;
    lv->start = WordBytes_u32(h);
    lv->format = h[4];
    lv->flags = h[5];
    lv->follow = h[15];
    // The header gives the character length first, but the paragraph properties are stored first.
    // With papx 8, chpx 4 and two characters of text, a level takes 28 + 8 + 4 + 2 + 4 = 46 bytes.
    const size_t chpx = h[24], papx = h[25];
    size_t pos = *at + LEVEL_HEADER;
    if (size - pos < papx + chpx + 2)
        return 0;
    // These pointers refer to the table stream itself, so its bytes must outlive the loaded lists.
    lv->papx = p + pos;
    lv->papxLength = papx;
    pos += papx;
    lv->chpx = p + pos;
    lv->chpxLength = chpx;
    pos += chpx;
    const size_t n = WordBytes_u16(p + pos);
    pos += 2;
    if ((size - pos) / 2 < n)
        return 0;
    lv->text.clear();
    for (size_t i = 0; i < n; i++)
        lv->text += (char16_t)WordBytes_u16(p + pos + 2 * i);
    *at = pos + 2 * n;
    return 1;
}

// Indexed by one decimal digit; zero adds nothing. 1994 becomes m, cm, xc, iv.
const char16_t *const kRomanOnes[] = {u"", u"i", u"ii", u"iii", u"iv", u"v", u"vi", u"vii", u"viii", u"ix"};
const char16_t *const kRomanTens[] = {u"", u"x", u"xx", u"xxx", u"xl", u"l", u"lx", u"lxx", u"lxxx", u"xc"};
const char16_t *const kRomanHundreds[] = {u"", u"c", u"cc", u"ccc", u"cd", u"d", u"dc", u"dcc", u"dccc", u"cm"};

// Whatever a format cannot express, such as zero in Roman or letters, falls through to decimal, as
// do unlisted formats.
std::u16string formatCounter(uint32_t n, uint8_t format)
{
    std::u16string out;
    switch (format) {
    case 1:
    case 2:
        if (n >= 1 && n < 4000) {
            out.append(n / 1000, u'm');
            out += kRomanHundreds[n / 100 % 10];
            out += kRomanTens[n / 10 % 10];
            out += kRomanOnes[n % 10];
            if (format == 1)
                for (char16_t &c : out)
                    c = (char16_t)(c - 32);
            return out;
        }
        break;
    case 3:
    case 4:
        if (n >= 1) {
            // a..z, then aa..zz, and so on, as word processors letter their lists.
            const char16_t base = format == 3 ? u'A' : u'a';
            // The letter repeats once more for each full 26: 28 gives (27 / 26) + 1 = 2 copies of
            // the letter at offset 1, "bb". The cap of 100 keeps a huge counter from building a
            // huge string.
            out.append((n - 1) / 26 + 1 > 100 ? 100 : (n - 1) / 26 + 1, (char16_t)(base + (n - 1) % 26));
            return out;
        }
        break;
    default:
        break;
    }
    for (char c : std::to_string(n))
        out += (char16_t)c;
    return out;
}

} // namespace

// Damage in the definitions drops all lists, while damage in the overrides keeps the lists but
// leaves no overrides. Both return WORD_OK; only running out of memory is an error.
int Word_loadLists(const WordReader *r, WordLists *out)
{
    out->lists.clear();
    out->overrides.clear();
    if (r->fib.ident != WORD_IDENT_97)
        return WORD_OK;
    try {
        const uint8_t *p = r->table.data;
        const size_t size = r->table.size;
        const int64_t lstAt = r->fib.fc[PAIR_LISTS];
        const uint32_t lstLength = r->fib.lcb[PAIR_LISTS];
        const uint8_t *lst = nullptr;
        size_t n = 0;
        if (!lstLength || !WordBytes_slice(&r->table, lstAt, lstLength, &lst, &n) || n < 2)
            return WORD_OK;
        const size_t count = WordBytes_u16(lst);
        if (count > MAX_LISTS || (n - 2) / LIST_RECORD < count)
            return WORD_OK;
        // An absolute position in the table stream, carried from list to list. Levels have
        // variable length, so after one unreadable level the next cannot be found and everything
        // is dropped.
        size_t at = (size_t)lstAt + lstLength; // the levels follow the records' table
        for (size_t i = 0; i < count; i++) {
            const uint8_t *rec = lst + 2 + LIST_RECORD * i;
            WordList list{};
            list.id = WordBytes_u32(rec);
            // A simple list stores one level, others all nine.
            const int simple = rec[26] & 1;
            for (int k = 0; k < (simple ? 1 : WORD_LIST_LEVELS); k++) {
                WordListLevel lv{};
                if (at > size || !readLevel(p, size, &at, &lv)) {
                    out->lists.clear();
                    return WORD_OK;
                }
                list.levels.push_back(lv);
            }
            for (size_t k = 0; k < list.levels.size(); k++)
                list.counter[k] = list.levels[k].start;
            out->lists.push_back(list);
        }
        const uint8_t *lfo = nullptr;
        if (!WordBytes_slice(&r->table, r->fib.fc[PAIR_OVERRIDES], r->fib.lcb[PAIR_OVERRIDES], &lfo, &n) || n < 4)
            return WORD_OK;
        const size_t overrides = WordBytes_u32(lfo);
        if (overrides > MAX_LISTS || (n - 4) / OVERRIDE_RECORD < overrides)
            return WORD_OK;
        // Filled aside and swapped in at the end, so an early return never leaves a partial set.
        std::vector<WordOverride> result;
        size_t pos = (size_t)(lfo - p) + 4 + OVERRIDE_RECORD * overrides;
        for (size_t i = 0; i < overrides; i++) {
            const uint8_t *rec = lfo + 4 + OVERRIDE_RECORD * i;
            WordOverride o;
            o.listId = WordBytes_u32(rec);
            const unsigned levels = rec[12];
            if (levels > WORD_LIST_LEVELS)
                return WORD_OK;
            // Added even without levels, since paragraphs name overrides by position.
            result.push_back(o);
            if (!levels)
                continue;
            // Each override's levels come after a skipped word.
            if (size - pos < 4)
                return WORD_OK;
            pos += 4;
            for (unsigned k = 0; k < levels; k++) {
                if (size - pos < 8)
                    return WORD_OK;
                WordOverrideLevel ol{};
                ol.start = WordBytes_u32(p + pos);
                // One byte holds the level in its low four bits and two flags above: 0x31 is level
                // 1 with both flags set. Levels above 8 match no paragraph later.
                ol.level = p[pos + 4] & 0x0F;
                ol.startAt = (p[pos + 4] >> 4) & 1;
                ol.formatting = (p[pos + 4] >> 5) & 1;
                pos += 8;
                // A replacement level directly follows its eight-byte record, and only when the
                // formatting bit is set.
                if (ol.formatting && !readLevel(p, size, &pos, &ol.replacement))
                    return WORD_OK;
                result.back().levels.push_back(ol);
            }
        }
        out->overrides.swap(result);
    } catch (...) {
        out->lists.clear();
        out->overrides.clear();
        return WORD_NO_MEMORY;
    }
    return WORD_OK;
}

int Word_numberParagraph(WordLists *lists, uint16_t ilfo, uint8_t ilvl, WordPap *pap, WordChp *numberChp,
                         std::u16string *text)
{
    text->clear();
    if (!ilfo || ilfo > lists->overrides.size() || ilvl >= WORD_LIST_LEVELS)
        return WORD_OK;
    const WordOverride &o = lists->overrides[ilfo - 1];
    // Counters belong to the list, not the override, so overrides naming the same list continue
    // one numbering. If ids repeat, the last list wins.
    WordList *list = nullptr;
    for (WordList &l : lists->lists)
        if (l.id == o.listId)
            list = &l;
    if (!list || ilvl >= list->levels.size())
        return WORD_OK;
    const WordListLevel *level = &list->levels[ilvl];
    bool restart = !list->started;
    for (const WordOverrideLevel &ol : o.levels) {
        if (ol.level != ilvl)
            continue;
        if (ol.formatting) {
            level = &ol.replacement;
            restart = true;
        } else if (ol.startAt && !list->used[ilvl] && list->counter[ilvl] == list->levels[ilvl].start) {
            list->counter[ilvl] = ol.start;
        }
    }
    if (restart && !list->started) {
        for (size_t k = 0; k < list->levels.size(); k++)
            list->counter[k] = list->levels[k].start;
        list->started = 1;
    }
    // A counter holds the number to show next until used is set, then the number last shown. The
    // first paragraph therefore shows the start value, and the next one adds one.
    if (list->used[ilvl]) {
        list->counter[ilvl]++;
        list->used[ilvl] = 0;
    }
    // Paragraph properties go to the caller's pap; character properties go only to the number's
    // own numberChp.
    Word_applySprms(level->papx, level->papxLength, nullptr, pap, nullptr);
    Word_applySprms(level->chpx, level->chpxLength, numberChp, nullptr, nullptr);
    try {
        // With counters 2 and 3 in decimal, the text 0x00 '.' 0x01 becomes "2.3".
        for (char16_t c : level->text) {
            if (c < WORD_LIST_LEVELS) {
                if (c >= list->levels.size())
                    continue; // a placeholder for a level the list does not have shows nothing
                // Legal numbering forces decimal on every placeholder: "IV.2" becomes "4.2".
                // Formats come from the list's own levels even when an override replaces this one.
                const uint8_t format = (level->flags & FLAG_LEGAL) ? 0 : list->levels[c].format;
                *text += formatCounter(list->counter[c], format);
            } else {
                *text += c;
            }
        }
        if (level->follow == 0)
            *text += u'\t';
        else if (level->follow == 1)
            *text += u' ';
    } catch (...) {
        return WORD_NO_MEMORY;
    }
    // Deeper levels start again under this paragraph; this level and those above it are used.
    for (size_t k = ilvl + 1u; k < list->levels.size(); k++)
        if (!(list->levels[k].flags & FLAG_NO_RESTART)) {
            // After 1.1 and 1.2, a new top-level 2 makes the next sub-item 2.1. A level flagged
            // no-restart keeps counting instead.
            list->counter[k] = list->levels[k].start;
            list->used[k] = 0;
        }
    // Levels above count as used even if no paragraph showed them: a list opening with 1.1 gives
    // its next top-level paragraph 2.
    for (size_t k = 0; k <= ilvl; k++)
        list->used[k] = 1;
    return WORD_OK;
}
