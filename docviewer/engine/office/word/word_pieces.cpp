// The piece table, the character and paragraph bin tables with their formatted disk pages, and
// the lookups that go from a CP to its bytes, its paragraph and its run.
#include "word_reader.h"
#include "word_bytes.h"

#include "pal_mem.h"

#include <cstring>

namespace {

// PIECE_ENTRY is the size of one entry after the CPs of the piece PLC. FC_8BIT is the flag bit in
// a Word 97 piece's FC that marks one byte per character.
enum {
    PIECE_ENTRY = 8,
    SYNTH_PIECE = 32768,     /* CPs of each piece made for a file without a piece table */
    MAX_PIECES = 1 << 20,
    FC_8BIT = 0x40000000
};

// Records a property group by pointer, growing the array by doubling from 16. The group's bytes
// stay in the stream they came from, so that stream must outlive the reader's use of propGroups.
int appendGroup(WordReader *r, const uint8_t *group, uint32_t *capacity)
{
    if (r->propGroupCount == *capacity) {
        uint32_t cap = *capacity ? *capacity * 2 : 16;
        auto *grown = (const uint8_t **)Pal_Mem_realloc(r->propGroups, cap * sizeof(const uint8_t *));
        // On failure the old array is still owned by r->propGroups, so Word_freeTables can release
        // it.
        if (!grown)
            return WORD_NO_MEMORY;
        r->propGroups = grown;
        *capacity = cap;
    }
    r->propGroups[r->propGroupCount++] = group;
    return WORD_OK;
}

// Makes pieces for text that lies in one stretch from fcMin to fcMac. The CPs count from 0 and run
// one to a byte, as calloc leaves wide at 0.
int synthesisePieces(WordReader *r)
{
    r->complex = 0;
    // An fcMac at or below fcMin counts as no text, which gives no pieces and still WORD_OK.
    const uint32_t length = r->fib.fcMac > r->fib.fcMin ? r->fib.fcMac - r->fib.fcMin : 0;
    // Rounded up, so a remainder gets a piece of its own: 70000 bytes give 3 pieces, 0 to 32768,
    // 32768 to 65536 and 65536 to 70000.
    const uint32_t n = (length + SYNTH_PIECE - 1) / SYNTH_PIECE;
    if (!n)
        return WORD_OK;
    r->pieces = (WordPiece *)Pal_Mem_calloc(n, sizeof(WordPiece));
    if (!r->pieces)
        return WORD_NO_MEMORY;
    for (uint32_t i = 0; i < n; i++) {
        WordPiece *p = &r->pieces[i];
        p->cpStart = i * SYNTH_PIECE;
        p->cpEnd = i + 1 == n ? length : (i + 1) * SYNTH_PIECE;
        p->fc = r->fib.fcMin + i * SYNTH_PIECE;
    }
    r->pieceCount = n;
    return WORD_OK;
}

// A PLC of pieces: n + 1 CPs and n 8-byte entries. Pieces whose CPs run backwards end the table.
int readPieces(WordReader *r, const uint8_t *plc, uint32_t length)
{
    uint32_t n = Word_plcCount(length, PIECE_ENTRY);
    if (n > MAX_PIECES)
        n = MAX_PIECES;
    if (!n)
        return WORD_OK;
    r->pieces = (WordPiece *)Pal_Mem_calloc(n, sizeof(WordPiece));
    if (!r->pieces)
        return WORD_NO_MEMORY;
    const uint8_t *entries = plc + 4 * (n + 1);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t a = WordBytes_u32(plc + 4 * i), b = WordBytes_u32(plc + 4 * (i + 1));
        // A piece that does not start where the last kept one ended also ends the table. The kept
        // pieces therefore cover their CPs without gaps, which the binary search in Word_findPiece
        // relies on. An empty piece (b equal to a) is kept.
        if (b < a || (kept && a != r->pieces[kept - 1].cpEnd))
            break;
        WordPiece *p = &r->pieces[kept++];
        p->cpStart = a;
        p->cpEnd = b;
        const uint8_t *e = entries + PIECE_ENTRY * i;
        // The FC stands after the entry's first two bytes, and the prm in its last two.
        uint32_t fc = WordBytes_u32(e + 2);
        p->prm = WordBytes_u16(e + 6);
        // In Word 97 a clear flag bit means two bytes per character at the FC as it stands.
        if (r->fib.ident == WORD_IDENT_97 && !(fc & FC_8BIT)) {
            p->wide = 1;
            p->fc = fc;
        } else if (r->fib.ident == WORD_IDENT_97) {
            // With the flag set, the remaining bits are twice the byte offset: 0x40000800 becomes
            // 0x800 / 2 = 0x400. wide stays 0 from calloc.
            p->fc = (fc & ~(uint32_t)FC_8BIT) / 2;
        } else {
            // Other formats have no flag bit: the FC is a plain offset and the text is one byte
            // per character.
            p->fc = fc;
        }
    }
    r->pieceCount = kept;
    return WORD_OK;
}

// The entry of a bin table whose FC range holds fc (the last one also takes its end).
int binEntry(const WordBinTable *t, uint32_t fc, uint32_t *index)
{
    // A table of count pages has count + 1 FCs, the last one closing the range. That closing FC is
    // accepted here, so a caller that must not take it tests for it separately, as the paragraph
    // and run searches do.
    if (!t->count || fc < t->fcs[0] || fc > t->fcs[t->count])
        return 0;
    uint32_t lo = 0, hi = t->count;
    // fcs[lo] <= fc holds throughout, and hi is either count or an entry that starts after fc.
    // With FCs 1024, 2048, 4096 and two pages, 2048 gives page 1, and so does 4096.
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (t->fcs[mid] <= fc)
            lo = mid;
        else
            hi = mid;
    }
    *index = lo;
    return 1;
}

// The number of FCs of a page, cut to what its 511 bytes can hold with entries of the given size.
uint32_t pageRuns(const uint8_t *page, uint32_t entrySize)
{
    // The count stands in the page's last byte. It comes from the file, so it is cut before it is
    // used to index the page: at most 101 runs with 1-byte entries, 46 with 7-byte and 29 with
    // 13-byte ones.
    uint32_t crun = page[WORD_PAGE - 1];
    const uint32_t most = (WORD_PAGE - 1 - 4) / (4 + entrySize);
    return crun < most ? crun : most;
}

// Adds a page with its first FC. The page is kept as a pointer into the main stream, not copied.
int appendBin(WordBinTable *t, uint32_t *capacity, uint32_t fc, const uint8_t *page)
{
    // One slot more than the entries is kept free, because loadBins writes the closing FC at
    // fcs[count]. Arrays of 16 therefore hold 15 pages before they grow.
    if (t->count + 1 >= *capacity) {
        uint32_t cap = *capacity ? *capacity * 2 : 16;
        auto *fcs = (uint32_t *)Pal_Mem_realloc(t->fcs, cap * sizeof(uint32_t));
        if (!fcs)
            return WORD_NO_MEMORY;
        // Stored before the second allocation is tried: the old block is gone by now, and if pages
        // cannot grow, the table must still own the new one.
        t->fcs = fcs;
        auto *pages = (const uint8_t **)Pal_Mem_realloc(t->pages, cap * sizeof(const uint8_t *));
        if (!pages)
            return WORD_NO_MEMORY;
        t->pages = pages;
        *capacity = cap;
    }
    t->fcs[t->count] = fc;
    t->pages[t->count++] = page;
    return WORD_OK;
}

// The bytes of the page with this number, or null when the main stream cannot give them. The
// product is taken in 64 bits, since a large page number would overflow 32.
const uint8_t *pageAt(const WordReader *r, uint32_t number)
{
    const uint8_t *page = nullptr;
    size_t n = 0;
    return WordBytes_slice(&r->main, (int64_t)number * WORD_PAGE, WORD_PAGE, &page, &n) ? page : nullptr;
}

// Loads one bin table; entries whose page is not in the main stream end it.
int loadBins(WordReader *r, int pair, uint32_t *pageCount, uint32_t entrySize, WordBinTable *t)
{
    // A page number takes 4 bytes in Word 97, of which the low 22 bits count, and 2 bytes in the
    // other formats.
    const uint32_t pnSize = r->fib.ident == WORD_IDENT_97 ? 4 : 2;
    const uint8_t *plc = nullptr;
    size_t length = 0;
    uint32_t n = 0;
    if (WordBytes_slice(&r->table, r->fib.fc[pair], r->fib.lcb[pair], &plc, &length))
        n = Word_plcCount((uint32_t)length, pnSize);
    uint32_t capacity = 0, last = 0;
    int rc = WORD_OK;
    for (uint32_t i = 0; i < n && !rc; i++) {
        const uint8_t *e = plc + 4 * (n + 1) + pnSize * i;
        const uint32_t pn = pnSize == 4 ? WordBytes_u32(e) & 0x3FFFFF : WordBytes_u16(e);
        const uint8_t *page = pageAt(r, pn);
        if (!page)
            break;
        rc = appendBin(t, &capacity, WordBytes_u32(plc + 4 * i), page);
        // Remembered so that the loop below can go on with the page after it.
        last = pn;
    }
    // Word 6 files may list fewer pages than they have: the rest follow the last one listed.
    while (!rc && t->count && t->count < *pageCount) {
        const uint8_t *page = pageAt(r, ++last);
        if (!page)
            break;
        // A page that the PLC does not list has its own first FC as the start of its range.
        rc = appendBin(t, &capacity, WordBytes_u32(page), page);
    }
    // Without a page there may be no fcs array to write to, so an empty table gets no closing FC;
    // binEntry turns it away by its count.
    if (!rc && t->count) {
        const uint8_t *page = t->pages[t->count - 1];
        // The closing FC is the last one of the last page. When the table holds exactly the listed
        // pages, the PLC's own final FC replaces it; after a cut or an extension that FC belongs
        // to another page.
        uint32_t end = WordBytes_u32(page + 4 * pageRuns(page, entrySize));
        if (n && t->count == n)
            end = WordBytes_u32(plc + 4 * n);
        t->fcs[t->count] = end;
        *pageCount = t->count;
    }
    return rc;
}

// Size of a paragraph entry on a page. Its first byte gives the place of the property list; the
// rest is stepped over here.
uint32_t papEntrySize(const WordReader *r) { return r->fib.ident == WORD_IDENT_97 ? 13 : 7; }

} // namespace

// Reads the complex part of the document: any number of property groups, then the piece table.
// Without that part the pieces are made from the text's range. A complex part that is malformed
// still answers WORD_OK but leaves no pieces, so lookups by CP then fail with WORD_ERR_CP.
int Word_loadPieceTable(WordReader *r)
{
    const uint8_t *clx = nullptr;
    size_t length = 0;
    if (!r->fib.lcb[WORD_PAIR_COMPLEX] ||
        !WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_COMPLEX], r->fib.lcb[WORD_PAIR_COMPLEX], &clx, &length))
        return synthesisePieces(r);
    r->complex = 1;
    size_t pos = 0;
    uint32_t capacity = 0;
    // Each group is a byte 1, a u16 length and that many bytes, so a group of 10 bytes moves pos
    // by 13.
    while (pos + 3 <= length && clx[pos] == 1) {
        const uint32_t n = WordBytes_u16(clx + pos + 1);
        if (n > length - pos - 3)
            return WORD_OK; // a group that runs past the complex part leaves no piece table
        // The pointer kept starts at the group's u16 length, so a reader of propGroups can tell
        // where the group ends.
        int rc = appendGroup(r, clx + pos + 1, &capacity);
        if (rc)
            return rc;
        pos += 3 + n;
    }
    // The piece table is marked by a byte 2 and has a u32 length before the PLC.
    if (pos + 5 > length || clx[pos] != 2)
        return WORD_OK;
    uint32_t n = WordBytes_u32(clx + pos + 1);
    // A length past the end of the complex part is cut to what is there, so the whole entries that
    // remain are still read.
    if (n > length - pos - 5)
        n = (uint32_t)(length - pos - 5);
    return readPieces(r, clx + pos + 5, n);
}

// Character pages have one byte per run, paragraph pages an entry that depends on the format.
// After a failure the tables may be partly filled, and Word_freeTables releases what they hold.
int Word_loadBinTables(WordReader *r)
{
    int rc = loadBins(r, WORD_PAIR_CHP_BINS, &r->fib.cpnBteChp, 1, &r->chp);
    if (!rc)
        rc = loadBins(r, WORD_PAIR_PAP_BINS, &r->fib.cpnBtePap, papEntrySize(r), &r->pap);
    return rc;
}

// Frees the arrays but not what their pointers lead to, as groups and pages lie in the document's
// streams. Pointers and counts are cleared so that later lookups find empty tables instead of
// freed memory.
void Word_freeTables(WordReader *r)
{
    Pal_Mem_free(r->pieces);
    Pal_Mem_free(r->propGroups);
    Pal_Mem_free(r->chp.fcs);
    Pal_Mem_free(r->chp.pages);
    Pal_Mem_free(r->pap.fcs);
    Pal_Mem_free(r->pap.pages);
    r->pieces = nullptr;
    r->propGroups = nullptr;
    r->pieceCount = r->propGroupCount = 0;
    memset(&r->chp, 0, sizeof r->chp);
    memset(&r->pap, 0, sizeof r->pap);
}

// Finds the last piece that starts at or before cp. The end CP of the text is accepted as part of
// the last piece, so callers that need a character at cp must check for that, as spanOf does.
int Word_findPiece(const WordReader *r, uint32_t cp, uint32_t *index)
{
    const uint32_t n = r->pieceCount;
    if (!n || cp < r->pieces[0].cpStart || cp > r->pieces[n - 1].cpEnd)
        return WORD_ERR_CP;
    uint32_t lo = 0, hi = n;
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (r->pieces[mid].cpStart <= cp)
            lo = mid;
        else
            hi = mid;
    }
    // An empty piece at the end of the search holds nothing; the last piece also takes its end.
    if (cp >= r->pieces[lo].cpEnd && lo + 1 != n)
        return WORD_ERR_CP;
    *index = lo;
    return WORD_OK;
}

// Turns a CP into a byte position in its piece: in a wide piece starting at CP 100 and FC 2048, CP
// 110 is at 2048 + 10 * 2 = 2068. wide may be null. On an error neither output is written.
int Word_cpToFc(const WordReader *r, uint32_t cp, uint32_t *fc, int *wide)
{
    uint32_t i = 0;
    int rc = Word_findPiece(r, cp, &i);
    if (rc)
        return rc;
    const WordPiece *p = &r->pieces[i];
    // Summed in 64 bits so that a piece near the top of the FC range is refused instead of
    // wrapping to a low position.
    const uint64_t at = (uint64_t)p->fc + (uint64_t)(cp - p->cpStart) * (p->wide ? 2 : 1);
    if (at > 0xFFFFFFFFu)
        return WORD_ERR_CP;
    *fc = (uint32_t)at;
    if (wide)
        *wide = p->wide;
    return WORD_OK;
}

// The reverse of Word_cpToFc. The pieces are in CP order and their FCs need not ascend, so they
// are searched one by one and the first that holds fc wins.
int Word_fcToCp(const WordReader *r, uint32_t fc, uint32_t *cp)
{
    for (uint32_t i = 0; i < r->pieceCount; i++) {
        const WordPiece *p = &r->pieces[i];
        const uint32_t unit = p->wide ? 2 : 1;
        const uint64_t end = (uint64_t)p->fc + (uint64_t)(p->cpEnd - p->cpStart) * unit;
        // The end of a piece belongs to the next one, except for the last piece, which takes its
        // end as Word_findPiece does.
        if (fc >= p->fc && (fc < end || (i + 1 == r->pieceCount && fc == end))) {
            *cp = p->cpStart + (fc - p->fc) / unit;
            return WORD_OK;
        }
    }
    return WORD_ERR_FC;
}

namespace {

// Continues a paragraph or run search past the piece that holds cp.
struct PieceSpan {
    const WordPiece *piece;
    uint32_t fc;          /* of cp */
    uint32_t lastFc;      /* of the piece's last CP */
    uint32_t endFc;       /* just after the piece's bytes */
};

// Describes the rest of the piece from cp on. Success means that the piece holds at least one CP
// at or after cp, so a search that moves on to cpEnd makes progress.
int spanOf(const WordReader *r, uint32_t cp, PieceSpan *s)
{
    uint32_t i = 0;
    int rc = Word_findPiece(r, cp, &i);
    if (rc)
        return rc;
    s->piece = &r->pieces[i];
    // Word_findPiece accepts the end of the last piece, where no character stands. Refusing it
    // also keeps cpEnd - 1 below from going under cpStart.
    if (s->piece->cpEnd <= cp)
        return WORD_ERR_CP;
    const uint32_t unit = s->piece->wide ? 2 : 1;
    s->fc = s->piece->fc + (cp - s->piece->cpStart) * unit;
    s->lastFc = s->piece->fc + (s->piece->cpEnd - 1 - s->piece->cpStart) * unit;
    s->endFc = s->lastFc + unit;
    return WORD_OK;
}

// Turns an FC at or after the piece's start into a CP, rounding up, so an FC inside a wide
// character gives the CP after it. With a wide piece at CP 100 and FC 2048, both 2067 and 2068
// give 110.
uint32_t cpInPiece(const WordPiece *p, uint32_t fc)
{
    const uint32_t unit = p->wide ? 2 : 1;
    return p->cpStart + (fc - p->fc + unit - 1) / unit;
}

} // namespace

// Finds the CP just after the paragraph that holds cp, at most bound. A paragraph may cross
// pieces: when its end on the page lies beyond the current piece, the search starts again at the
// next piece, whose bytes may be on another page.
int Word_findParagraphEnd(const WordReader *r, uint32_t cp, uint32_t bound, uint32_t *end)
{
    const uint32_t entrySize = papEntrySize(r);
    while (cp < bound) {
        PieceSpan s;
        int rc = spanOf(r, cp, &s);
        if (rc)
            return rc;
        uint32_t bin = 0;
        // A piece start outside the bin table, or at its closing FC, has no page; the search then
        // passes over the piece instead of failing.
        if (binEntry(&r->pap, s.fc, &bin) && s.fc < r->pap.fcs[r->pap.count]) {
            const uint8_t *page = r->pap.pages[bin];
            const uint32_t crun = pageRuns(page, entrySize);
            uint32_t i = 0;
            // Paragraphs are told apart by their end FCs alone, so the first end above s.fc is the
            // one wanted.
            while (i < crun && !(s.fc < WordBytes_u32(page + 4 * (i + 1))))
                i++;
            if (i == crun)
                return WORD_ERR_MISSING;
            const uint32_t mark = WordBytes_u32(page + 4 * (i + 1));
            // For an 8-bit piece with CPs 0 to 50 at FC 1024, endFc is 1074. An end mark at 1060
            // lies inside and gives CP 36; one at 1100 sends the search to the next piece.
            if (s.endFc >= mark) {
                const uint32_t at = cpInPiece(s.piece, mark);
                *end = at < bound ? at : bound;
                return WORD_OK;
            }
        }
        cp = s.piece->cpEnd;
    }
    *end = bound;
    return WORD_OK;
}

// Finds the CP just after the run that holds cp, at most bound. Unlike a paragraph, a run found on
// a page stops at the end of its piece at the latest, so the text after it is looked up afresh.
int Word_findRunEnd(const WordReader *r, uint32_t cp, uint32_t bound, uint32_t *end)
{
    while (cp < bound) {
        PieceSpan s;
        int rc = spanOf(r, cp, &s);
        if (rc)
            return rc;
        uint32_t bin = 0;
        if (binEntry(&r->chp, s.fc, &bin) && s.fc < r->chp.fcs[r->chp.count]) {
            const uint8_t *page = r->chp.pages[bin];
            const uint32_t crun = pageRuns(page, 1);
            uint32_t i = 0;
            // Both ends of the run are tested here, so an FC below the page's first one is
            // reported as missing.
            while (i < crun && !(WordBytes_u32(page + 4 * i) <= s.fc && s.fc < WordBytes_u32(page + 4 * (i + 1))))
                i++;
            if (i == crun)
                return WORD_ERR_MISSING;
            const uint32_t d = WordBytes_u32(page + 4 * (i + 1));
            // If the run ends after the start of the piece's last character, it covers the piece
            // to its end, and cpEnd is the answer below.
            if (s.lastFc >= d) {
                const uint32_t at = cpInPiece(s.piece, d);
                *end = at < bound ? at : bound;
                return WORD_OK;
            }
            *end = s.piece->cpEnd < bound ? s.piece->cpEnd : bound;
            return WORD_OK;
        }
        cp = s.piece->cpEnd;
    }
    *end = bound;
    return WORD_OK;
}

// Gives the property list of the run at cp as a pointer into its page, for the caller to read but
// not free. A run without properties answers WORD_OK with a null list and length 0, unlike a
// missing run.
int Word_runPropertyList(const WordReader *r, uint32_t cp, const uint8_t **list, size_t *length)
{
    *list = nullptr;
    *length = 0;
    uint32_t fc = 0, bin = 0;
    int rc = Word_cpToFc(r, cp, &fc, nullptr);
    if (rc)
        return rc;
    if (!binEntry(&r->chp, fc, &bin))
        return WORD_ERR_MISSING;
    const uint8_t *page = r->chp.pages[bin];
    const uint32_t crun = pageRuns(page, 1);
    for (uint32_t i = 0; i < crun; i++) {
        if (!(WordBytes_u32(page + 4 * i) <= fc && fc < WordBytes_u32(page + 4 * (i + 1))))
            continue;
        // The offset bytes follow the crun + 1 FCs and count in units of two bytes. With 3 runs,
        // run 1 has its byte at 4 * 4 + 1 = 17, and a value of 0xF0 there puts the list's count
        // byte at 480.
        const uint32_t at = 2u * page[4 * (crun + 1) + i];
        if (!at)
            return WORD_OK;
        if (at >= WORD_PAGE - 1)
            return WORD_ERR_MISSING;
        const uint32_t cb = page[at];
        // A list that claims more than the page has is cut before the page's last byte, which is
        // the run count.
        const uint32_t room = WORD_PAGE - 1 - (at + 1);
        *list = page + at + 1;
        *length = cb < room ? cb : room;
        return WORD_OK;
    }
    return WORD_ERR_MISSING;
}

// Gives the style index and property list of the paragraph at cp. The list points into the page; a
// paragraph without a stored list answers WORD_OK with style 0 and no list.
int Word_paragraphPropertyList(const WordReader *r, uint32_t cp, const uint8_t **list, size_t *length,
                               uint16_t *istd)
{
    *list = nullptr;
    *length = 0;
    *istd = 0;
    uint32_t fc = 0, bin = 0;
    int rc = Word_cpToFc(r, cp, &fc, nullptr);
    if (rc)
        return rc;
    if (!binEntry(&r->pap, fc, &bin))
        return WORD_ERR_MISSING;
    const uint32_t entrySize = papEntrySize(r);
    const uint8_t *page = r->pap.pages[bin];
    const uint32_t crun = pageRuns(page, entrySize);
    for (uint32_t i = 0; i < crun; i++) {
        if (!(fc < WordBytes_u32(page + 4 * (i + 1))))
            continue;
        // The first byte of each entry gives the place in units of two bytes; entries follow the
        // crun + 1 FCs.
        uint32_t at = 2u * page[4 * (crun + 1) + entrySize * i];
        if (!at)
            return WORD_OK;
        if (at + 1 >= WORD_PAGE - 1)
            return WORD_ERR_MISSING;
        uint32_t cb = page[at++];
        // In Word 97 a count of 5 means 9 bytes, 2 of style index and 7 of list. A count of 0
        // means that the next byte holds the count in two-byte units: 6 there gives 12 bytes, 10
        // of them list. Other formats take twice the count.
        uint32_t bytes = cb ? (r->fib.ident == WORD_IDENT_97 ? 2 * cb - 1 : 2 * cb) : 0;
        if (!cb && r->fib.ident == WORD_IDENT_97)
            bytes = 2u * page[at++];
        // Too little left for a style index is treated like a paragraph without a list.
        if (bytes < 2 || at + 2 > WORD_PAGE - 1)
            return WORD_OK;
        *istd = WordBytes_u16(page + at);
        const uint32_t room = WORD_PAGE - 1 - (at + 2);
        *list = page + at + 2;
        *length = bytes - 2 < room ? bytes - 2 : room;
        return WORD_OK;
    }
    return WORD_ERR_MISSING;
}
