// The file information block of both layouts into one record, the story start table and the
// document properties the translator uses.
#include "word_reader.h"
#include "word_bytes.h"

#include <cstring>

namespace {

// Where the Word 6/95 FIB keeps runs of pairs: first pair, last pair, byte offset.
struct PairRun {
    int first, last;
    uint32_t offset;
};
const PairRun kFib6Pairs[] = {
    {0, 15, 0x58}, {16, 37, 0xD8}, {38, 39, 0x192}, {42, 45, 0x1B2},
    {46, 49, 0x1D2}, {51, 54, 0x1FA}, {56, 72, 0x222},
};

void readHeader(WordFib *f, const uint8_t *b)
{
    f->ident = WordBytes_u16(b);
    f->nFib = WordBytes_u16(b + 2);
    f->product = WordBytes_u16(b + 4);
    f->lid = WordBytes_u16(b + 6);
    f->flags = WordBytes_u16(b + 0x0A);
    f->fcMin = WordBytes_u32(b + 0x18);
    f->fcMac = WordBytes_u32(b + 0x1C);
}

void readFib97(WordFib *f, const uint8_t *b)
{
    f->csw = WordBytes_u16(b + 0x20);
    f->magic = WordBytes_u16(b + 0x22);
    for (int i = 0; i < WORD_STORY_COUNT; i++)
        f->ccp[i] = (int32_t)WordBytes_u32(b + 0x4C + 4 * i);
    f->cpnBteChp = WordBytes_u32(b + 0x74);
    f->cpnBtePap = WordBytes_u32(b + 0x80);
    for (int p = 0; p < WORD_PAIR_COUNT; p++) {
        f->fc[p] = (int32_t)WordBytes_u32(b + 0x9A + 8 * p);
        f->lcb[p] = WordBytes_u32(b + 0x9A + 8 * p + 4);
    }
}

void readFib6(WordFib *f, const uint8_t *b)
{
    // Word 6/95 has no table stream flag and none of the later header words.
    f->flags &= (uint16_t)~WORD_FLAG_TABLE1;
    f->flags &= 0x1FFF;
    f->csw = 14;
    f->magic = 0x6A62;
    for (int i = 0; i < WORD_STORY_COUNT; i++)
        f->ccp[i] = (int32_t)WordBytes_u32(b + 0x34 + 4 * i);
    f->cpnBteChp = WordBytes_u16(b + 0x18E);
    f->cpnBtePap = WordBytes_u16(b + 0x190);
    for (const PairRun &run : kFib6Pairs) {
        for (int p = run.first; p <= run.last; p++) {
            const uint8_t *q = b + run.offset + 8 * (p - run.first);
            f->fc[p] = (int32_t)WordBytes_u32(q);
            f->lcb[p] = WordBytes_u32(q + 4);
        }
    }
}

} // namespace

int Word_readFib(WordReader *r)
{
    memset(&r->fib, 0, sizeof r->fib);
    if (r->main.size < 2)
        return WORD_ERR_NOT_WORD;
    const uint16_t ident = WordBytes_u16(r->main.data);
    size_t need = ident == WORD_IDENT_97 ? WORD_FIB97_LENGTH : ident == WORD_IDENT_6 ? WORD_FIB6_LENGTH : 0;
    // A stream shorter than its FIB would leave the tables' positions as whatever followed.
    if (!need || r->main.size < need)
        return WORD_ERR_NOT_WORD;
    readHeader(&r->fib, r->main.data);
    if (ident == WORD_IDENT_97)
        readFib97(&r->fib, r->main.data);
    else
        readFib6(&r->fib, r->main.data);
    // Negative lengths count as empty stories, and the sum stays within 32 bits.
    uint64_t cp = 0;
    r->storyStart[0] = 0;
    for (int i = 0; i < WORD_STORY_COUNT; i++) {
        if (r->fib.ccp[i] > 0)
            cp += (uint32_t)r->fib.ccp[i];
        if (cp > 0x7FFFFFFF)
            cp = 0x7FFFFFFF;
        r->storyStart[i + 1] = (uint32_t)cp;
    }
    return WORD_OK;
}

const char *Word_tableStreamName(const WordReader *r)
{
    if (r->fib.ident != WORD_IDENT_97)
        return nullptr;
    return (r->fib.flags & WORD_FLAG_TABLE1) ? "1Table" : "0Table";
}

int Word_readDop(WordReader *r)
{
    r->dopFlags0 = 0;
    r->dopHeaderFlags = 0;
    r->dopTab = 720;
    r->dopRmView = 0;
    const uint8_t *dop = nullptr;
    size_t n = 0;
    if (!WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_DOP], r->fib.lcb[WORD_PAIR_DOP], &dop, &n) || n < 12)
        return WORD_OK;
    r->dopFlags0 = dop[0];
    r->dopHeaderFlags = dop[1];
    r->dopRmView = (WordBytes_u16(dop + 6) >> 11) & 1;
    if (uint16_t tab = WordBytes_u16(dop + 0x0A))
        r->dopTab = tab;
    return WORD_OK;
}

uint32_t Word_plcCount(uint32_t length, uint32_t entrySize)
{
    if (length < 4)
        return 0;
    return (length - 4) / (4 + entrySize);
}
