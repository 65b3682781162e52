// The CCITT fax image decoder (type 5): Group 3 one-dimensional (Modified Huffman) and
// two-dimensional (READ) rows and Group 4 rows, as PDF's CCITTFaxDecode filter gives them, with
// end-of-line and end-of-block codes, fill bits, byte alignment, uncompressed mode and the repair of damaged rows,
// written row by row into the frame (or its mask, for image masks).
#include "pdf_image.h"

#include "bitmap.h"
#include "imagedecoder.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "pal_util.h"

#include <algorithm>
#include <cstring>

namespace {

enum {
    FAX_ERR = 0x2103,        /* undecodable data */
    EOL = 4095,              /* the end-of-line marker among run values */
    BAD = -1,                /* no code matches */
    CODE_BITS = 13,
    MAX_WINDOW = 32 << 20,   /* bytes of one row's coded data kept for looking back */
    WHITE = 1,
    BLACK = 0,
    MODE_PASS = 0,
    MODE_HORIZONTAL = 1,
    MODE_V0 = 5,             /* vertical modes: MODE_V0 + offset, offset -3 to 3 */
    MODE_EXTENSION = 10,
    MODE_EOL = 11
};

struct Code {
    const char *bits;
    int value;
};

// T.4 run-length codes: terminating codes 0 to 63, make-up codes, the extended make-up codes
// both colours share, and the end-of-line code.
const Code kWhite[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5}, {"1110", 6},
    {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11}, {"001000", 12}, {"000011", 13},
    {"110100", 14}, {"110101", 15}, {"101010", 16}, {"101011", 17}, {"0100111", 18}, {"0001100", 19},
    {"0001000", 20}, {"0010111", 21}, {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25},
    {"0010011", 26}, {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36}, {"00010110", 37},
    {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43},
    {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55},
    {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63}, {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256},
    {"00110110", 320}, {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576},
    {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832}, {"011010011", 896},
    {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216},
    {"011011001", 1280}, {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664}, {"010011011", 1728},
};

const Code kBlack[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6}, {"00011", 7},
    {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11}, {"0000111", 12}, {"00000100", 13},
    {"00000111", 14}, {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18},
    {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27}, {"000011001100", 28},
    {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32}, {"000001101011", 33},
    {"000011010010", 34}, {"000011010011", 35}, {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38},
    {"000011010111", 39}, {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47}, {"000001100100", 48},
    {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53},
    {"000000111000", 54}, {"000000100111", 55}, {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58},
    {"000000101011", 59}, {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256}, {"000000110011", 320},
    {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512}, {"0000001101101", 576},
    {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832},
    {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024}, {"0000001110101", 1088},
    {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
};

const Code kExtended[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560}, {"000000000001", EOL},
};

const Code kModes[] = {
    {"0001", MODE_PASS},       {"001", MODE_HORIZONTAL},  {"1", MODE_V0},           {"011", MODE_V0 + 1},
    {"000011", MODE_V0 + 2},   {"0000011", MODE_V0 + 3},  {"010", MODE_V0 - 1},     {"000010", MODE_V0 - 2},
    {"0000010", MODE_V0 - 3},  {"0000001", MODE_EXTENSION}, {"000000000001", MODE_EOL},
};

// A code table sorted by the code left-aligned in 13 bits.
struct Entry {
    uint16_t aligned;
    uint8_t length;
    int16_t value;
};

struct Table {
    Entry e[110];
    int n = 0;
    void add(const Code *codes, size_t count)
    {
        for (size_t i = 0; i < count; i++) {
            const size_t len = strlen(codes[i].bits);
            uint16_t v = 0;
            for (size_t b = 0; b < len; b++)
                v = uint16_t(v << 1 | (codes[i].bits[b] == '1'));
            e[n++] = {uint16_t(v << (CODE_BITS - len)), uint8_t(len), int16_t(codes[i].value)};
        }
    }
    void sort()
    {
        std::sort(e, e + n, [](const Entry &a, const Entry &b) { return a.aligned < b.aligned; });
    }
    // The entry whose code starts the 13 bits, or null.
    const Entry *find(uint32_t bits) const
    {
        int lo = 0, hi = n - 1, found = -1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            if (e[mid].aligned <= bits) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (found < 0)
            return nullptr;
        const Entry &x = e[found];
        return (bits >> (CODE_BITS - x.length)) == (uint32_t(x.aligned) >> (CODE_BITS - x.length)) ? &x : nullptr;
    }
};

struct Tables {
    Table white, black, modes;
    Tables()
    {
        white.add(kWhite, sizeof kWhite / sizeof *kWhite);
        white.add(kExtended, sizeof kExtended / sizeof *kExtended);
        black.add(kBlack, sizeof kBlack / sizeof *kBlack);
        black.add(kExtended, sizeof kExtended / sizeof *kExtended);
        modes.add(kModes, sizeof kModes / sizeof *kModes);
        white.sort();
        black.sort();
        modes.sort();
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// The coded bits: a window of the stream's bytes from the start of the current row, so that
// look-ahead can be given back; past the end of the data every bit is 1.
struct FaxBitReader {
    Stream *s = nullptr;
    uint8_t *buf = nullptr;
    size_t len = 0, cap = 0;
    uint64_t base = 0;    /* byte offset of buf[0] */
    uint64_t pos = 0;     /* bit position */
    bool ended = false;
    uint64_t endBit = 0;  /* where the data ended, once known */
    int error = 0;

    ~FaxBitReader() { Pal_Mem_free(buf); }

    // Loads bytes up to and including byte index i (absolute); false past the end of the data.
    bool load(uint64_t i)
    {
        while (!ended && i >= base + len) {
            const int avail = Pdf_available(s);
            if (avail <= 0) {
                ended = true;
                endBit = (base + len) * 8;
                error = Stream_takeError(s);
                break;
            }
            const size_t take = size_t(avail);
            if (len + take > cap) {
                if (len + take > MAX_WINDOW) {
                    ended = true;
                    endBit = (base + len) * 8;
                    error = FAX_ERR;
                    break;
                }
                const size_t grown = std::max(cap * 2, std::max<size_t>(len + take, 4096));
                auto *n = static_cast<uint8_t *>(Pal_Mem_realloc(buf, grown));
                if (!n) {
                    ended = true;
                    endBit = (base + len) * 8;
                    error = 1;
                    break;
                }
                buf = n;
                cap = grown;
            }
            memcpy(buf + len, s->cur, take);
            s->cur += take;
            len += take;
        }
        return i < base + len;
    }
    int bit(uint64_t p)
    {
        const uint64_t i = p >> 3;
        if (!load(i))
            return 1;
        return (buf[i - base] >> (7 - (p & 7))) & 1;
    }
    uint32_t peek(int n)
    {
        uint32_t v = 0;
        for (int k = 0; k < n; k++)
            v = v << 1 | uint32_t(bit(pos + uint64_t(k)));
        return v;
    }
    uint32_t read(int n)
    {
        const uint32_t v = peek(n);
        pos += uint64_t(n);
        return v;
    }
    bool pastEnd() { return ended && pos >= endBit; }
    // Forgets the bytes before the current one: nothing before a row is looked at again.
    void compact()
    {
        const uint64_t keep = pos >> 3;
        if (keep <= base)
            return;
        const size_t drop = size_t(std::min<uint64_t>(keep - base, len));
        if (len > drop)   // an empty window may have no buffer at all
            memmove(buf, buf + drop, len - drop);
        len -= drop;
        base += drop;
    }
};

void FaxBits_open(FaxBitReader *r, Stream *stream) { r->s = stream; }
uint32_t FaxBits_read(FaxBitReader *r, int n) { return r->read(n); }
void FaxBits_seek(FaxBitReader *r, uint64_t bit) { r->pos = bit; }

// A run or end-of-line code: the run's value, EOL, or BAD.
int FaxBits_readCode(FaxBitReader *r, const Table &t)
{
    const uint32_t bits = r->peek(CODE_BITS);
    if (bits == 1) {
        r->pos += CODE_BITS; // an end-of-line code after one fill bit
        return EOL;
    }
    if (bits == 0) {
        // Fill bits up to the end-of-line code's 1.
        while (!r->pastEnd() && r->bit(r->pos) == 0)
            r->pos++;
        r->pos++;
        return EOL;
    }
    const Entry *e = t.find(bits);
    if (!e)
        return BAD;
    r->pos += e->length;
    return e->value;
}

// An end-of-line code at the reader: consumed (1), or the reader unchanged (0).
int FaxBits_skipEol(FaxBitReader *r)
{
    const uint64_t at = r->pos;
    if (FaxBits_readCode(r, tables().white) == EOL)
        return 1;
    FaxBits_seek(r, at);
    return 0;
}

struct FaxRowSink {
    ImageSource *source;
    int32_t columns;
    int format;          /* 4: 16-bit pixels; 6: 32-bit pixels */
    bool mask;           /* image mask: the pixels take the fill colour, the mask the values */
    uint32_t zero, one;  /* what a 0 (black) and a 1 (white) pixel become */
    uint32_t fill;
    Bitmap *band = nullptr, *maskBand = nullptr;
    int32_t bandStart = 0, bandLeft = 0, row = 0;
    uint8_t *memory = nullptr; /* instead of the image: one byte a pixel */

    int emit(const uint8_t *line)
    {
        if (memory) {
            memcpy(memory + size_t(row++) * size_t(columns), line, size_t(columns));
            return 0;
        }
        if (bandLeft == 0) {
            int32_t rows = 0;
            band = maskBand = nullptr;
            int e = ImageSource_getRowBuffer(source, &band, mask ? &maskBand : nullptr, row, &rows);
            if (e)
                return e;
            if (!band || rows <= 0 || band->width < columns || (mask && !maskBand)) {
                band = maskBand = nullptr;
                return PDF_RAW_ERR_ANSWER;
            }
            bandStart = row;
            bandLeft = rows;
        }
        uint8_t *out = band->pixels + size_t(row - bandStart) * size_t(band->stride);
        uint8_t *m = maskBand ? maskBand->pixels + size_t(row - bandStart) * size_t(maskBand->stride) : nullptr;
        for (int32_t x = 0; x < columns; x++) {
            const uint32_t v = mask ? fill : line[x] ? one : zero;
            if (format == 4) {
                const uint16_t p = uint16_t(v);
                memcpy(out + 2 * x, &p, 2);
            } else {
                memcpy(out + 4 * x, &v, 4);
            }
            if (m)
                m[x] = uint8_t(line[x] ? one : zero);
        }
        row++;
        if (--bandLeft == 0)
            return commit();
        return 0;
    }
    int commit()
    {
        if (!band)
            return 0;
        ImageSource_commitRows(source, band, maskBand);
        const int e = ImageSource_notifyRows(source, 0, 0, columns, row);
        band = maskBand = nullptr;
        bandLeft = 0;
        return e;
    }
};

// Writes one finished row (one byte a pixel, 1 white) into the image or the memory rows.
int PdfFax_emitRow(FaxRowSink *sink, const uint8_t *line) { return sink->emit(line); }

struct Rows {
    FaxBitReader *r;
    int32_t columns;
    uint8_t *coding, *reference;
    int32_t *changes;     /* the reference line's changing elements, then columns twice */
    int32_t changeCount;
};

void fill(uint8_t *line, int32_t from, int32_t to, int colour)
{
    if (to > from)
        memset(line + from, colour, size_t(to - from));
}

// One run of a colour: make-up codes and a terminating code. Its length, or -1 for a bad row.
int32_t PdfFax_readRun(FaxBitReader *r, int colour)
{
    const Table &t = colour == WHITE ? tables().white : tables().black;
    int64_t total = 0;
    for (;;) {
        const uint64_t at = r->pos;
        const int v = FaxBits_readCode(r, t);
        if (v == BAD)
            return -1;
        if (v == EOL) {
            FaxBits_seek(r, at); // the end of line belongs to the row loop
            return -1;
        }
        total += v;
        if (total > (1 << 24))
            return -1;
        if (v < 64)
            return int32_t(total);
    }
}

// Uncompressed mode, after its entrance code: pixels coded one by one up to an exit code. A code
// of z zeros and a one gives z white pixels and a black one (z up to 4), or five white pixels
// (z 5); z from 6 to 10 is an exit after z - 6 white pixels, followed by the colour bit of the
// next run (1 black). *a0 moves past the pixels; false for a bad code or pixels past the row.
bool readUncompressed(FaxBitReader *r, uint8_t *line, int32_t columns, int32_t *a0, int *colour)
{
    for (;;) {
        int z = 0;
        while (z <= 10 && !r->pastEnd() && r->bit(r->pos + uint64_t(z)) == 0)
            z++;
        if (z > 10 || r->pastEnd())
            return false;
        r->pos += uint64_t(z) + 1;
        const int32_t whites = z <= 5 ? z : z - 6;
        const int32_t blacks = z <= 4 ? 1 : 0;
        if (whites + blacks > columns - *a0)
            return false;
        fill(line, *a0, *a0 + whites, WHITE);
        fill(line, *a0 + whites, *a0 + whites + blacks, BLACK);
        *a0 += whites + blacks;
        if (z >= 6) {
            *colour = FaxBits_read(r, 1) ? BLACK : WHITE;
            return !r->pastEnd() || r->pos <= r->endBit;
        }
    }
}

bool PdfFax_decodeRow1D(Rows *rows)
{
    int32_t a0 = 0;
    int colour = WHITE;
    while (a0 < rows->columns) {
        // The one-dimensional entrance to uncompressed mode: 000000001 and 111.
        if (rows->r->peek(12) == 0x00F) {
            rows->r->pos += 12;
            if (!readUncompressed(rows->r, rows->coding, rows->columns, &a0, &colour))
                return false;
            continue;
        }
        const int32_t run = PdfFax_readRun(rows->r, colour);
        if (run < 0 || run > rows->columns - a0)
            return false;
        fill(rows->coding, a0, a0 + run, colour);
        a0 += run;
        colour = 1 - colour;
    }
    return true;
}

// The reference line's changing elements: where a pixel differs from the one before it (the one
// before the first being white).
void findChanges(Rows *rows)
{
    int32_t n = 0;
    int prev = WHITE;
    for (int32_t x = 0; x < rows->columns; x++)
        if (rows->reference[x] != prev) {
            rows->changes[n++] = x;
            prev = rows->reference[x];
        }
    rows->changes[n] = rows->columns;
    rows->changes[n + 1] = rows->columns;
    rows->changeCount = n;
}

int PdfFax_readMode(FaxBitReader *r)
{
    const uint32_t bits = r->peek(CODE_BITS);
    if ((bits >> 1) == 0)
        return BAD; // twelve zero bits where a mode belongs
    const Entry *e = tables().modes.find(bits);
    if (!e)
        return BAD;
    r->pos += e->length;
    return e->value;
}

bool PdfFax_decodeRow2D(Rows *rows, int *failure)
{
    FaxBitReader *r = rows->r;
    const int32_t w = rows->columns;
    int32_t a0 = -1, k = 0;
    int colour = WHITE;
    auto start = [&] { return a0 < 0 ? 0 : a0; };
    while (start() < w) {
        // b1: the first changing element right of a0 whose colour is the opposite of a0's
        // (changes alternate: even ones turn black, odd ones white); b2 the one after it.
        while (k > 0 && rows->changes[k - 1] > a0)
            k--;
        while (k < rows->changeCount && (rows->changes[k] <= a0 || (k & 1) != (colour == WHITE ? 0 : 1)))
            k++;
        const int32_t b1 = rows->changes[k], b2 = rows->changes[k + 1];
        const uint64_t at = r->pos;
        const int mode = PdfFax_readMode(r);
        if (mode == BAD) {
            *failure = FAX_ERR;
            return false;
        }
        if (mode == MODE_EOL) {
            FaxBits_seek(r, at);
            return false;
        }
        if (mode == MODE_EXTENSION) {
            // 111 enters uncompressed mode; the other extensions are not defined: a damaged row.
            if (FaxBits_read(r, 3) != 7)
                return false;
            int32_t a = start();
            if (!readUncompressed(r, rows->coding, w, &a, &colour))
                return false;
            a0 = a > 0 ? a : -1;
            continue;
        }
        if (mode == MODE_PASS) {
            if (b2 > w)
                return false;
            fill(rows->coding, start(), b2, colour);
            a0 = b2;
        } else if (mode == MODE_HORIZONTAL) {
            const int32_t run1 = PdfFax_readRun(r, colour);
            if (run1 < 0 || run1 > w - start())
                return false;
            const int32_t run2 = PdfFax_readRun(r, 1 - colour);
            if (run2 < 0 || run2 > w - start() - run1)
                return false;
            fill(rows->coding, start(), start() + run1, colour);
            fill(rows->coding, start() + run1, start() + run1 + run2, 1 - colour);
            a0 = start() + run1 + run2;
        } else {
            const int32_t a1 = b1 + (mode - MODE_V0);
            if (a1 > w || a1 < start())
                return false;
            fill(rows->coding, start(), a1, colour);
            a0 = a1;
            colour = 1 - colour;
        }
    }
    return true;
}

struct Params {
    int32_t k, endOfLine, byteAlign, endOfBlock, blackIs1, damagedRows, columns, rows;
};

int PdfFax_decodeRows(const Params &p, FaxBitReader *r, FaxRowSink *sink, Rows *rows)
{
    FaxBits_skipEol(r);
    int damaged = 0;
    bool lastGood = true;
    for (int32_t i = 0; i < p.rows; i++) {
        if (Pal_Thread_isStopRequested())
            return PDF_STOPPED;
        r->compact();
        bool twoD = p.k < 0;
        if (p.k > 0) {
            twoD = FaxBits_read(r, 1) == 0;
            if (twoD && i == 0)
                return FAX_ERR;
        }
        findChanges(rows);
        fill(rows->coding, 0, p.columns, WHITE);
        int failure = 0;
        bool good = twoD ? PdfFax_decodeRow2D(rows, &failure) : PdfFax_decodeRow1D(rows);
        if (r->error)
            return r->error;
        if (good && p.endOfLine && i + 1 < p.rows) {
            // A row that fills its width without an end-of-line code after it is damaged too.
            const uint64_t at = r->pos;
            good = FaxBits_skipEol(r) != 0;
            FaxBits_seek(r, at);
        }
        if (!good) {
            damaged++;
            if (failure || p.damagedRows <= 0 || !p.endOfLine || p.k < 0 || damaged > p.damagedRows)
                return FAX_ERR;
            if (lastGood && i > 0)
                memcpy(rows->coding, rows->reference, size_t(p.columns));
            else
                fill(rows->coding, 0, p.columns, WHITE);
            // On to the next end-of-line code.
            while (r->peek(12) != 1) {
                if (r->pastEnd())
                    return FAX_ERR;
                r->pos++;
            }
        }
        lastGood = good;
        const int eol = FaxBits_skipEol(r);
        // The last row may end the data without an end-of-line code after it.
        if (p.endOfLine && !eol && i + 1 < p.rows)
            return FAX_ERR;
        bool blockEnds = false;
        if (p.endOfBlock && eol) {
            const uint64_t after = r->pos;
            if (p.k < 0) {
                blockEnds = FaxBits_skipEol(r) != 0; // the end-of-facsimile-block
            } else {
                int more = 0;
                while (more < 5 && FaxBits_skipEol(r))
                    more++;
                blockEnds = more == 5; // the return-to-control
            }
            if (!blockEnds)
                FaxBits_seek(r, after);
        }
        if (p.byteAlign)
            FaxBits_seek(r, (r->pos + 7) & ~uint64_t(7));
        // The row before the end-of-block marks is the image's last: it is written too.
        const int e = PdfFax_emitRow(sink, rows->coding);
        if (e || blockEnds)
            return e;
        std::swap(rows->coding, rows->reference);
        // Two-dimensional data ends where its bits end: the 1 bits supplied after them would only
        // repeat the last row.
        if (p.k < 0 && r->pastEnd())
            return 0;
    }
    return 0;
}

struct Query {
    ImageQueryFn fn;
    void *data;
    int integer(int code, int32_t fallback, int32_t *v) const
    {
        int size = -1;
        *v = fallback;
        int e = fn(data, code, nullptr, &size);
        if (!e && size > 0) {
            int32_t got = 0;
            if ((e = fn(data, code, &got, &size)) == 0)
                *v = got;
        }
        return e;
    }
};

uint32_t outputColour(uint32_t packed, int format)
{
    const uint32_t r = packed & 255, g = (packed >> 8) & 255, b = (packed >> 16) & 255;
    return format == 4 ? (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3) : r | g << 8 | b << 16;
}

int typeId(void) { return IMAGE_TYPE_CCITT; }

int PdfFax_sniff(int *confidence, ImageQueryFn fn, void *data, const uint8_t *, size_t, uint32_t flags)
{
    *confidence = 0;
    if (!(flags & IMAGE_FLAG_RASTER) || !fn)
        return 0;
    int size = -1;
    const int e = fn(data, 4, nullptr, &size);
    if (!e && size >= 0)
        *confidence = 100;
    return e;
}

int sizeOf(const Query &q, int32_t *w, int32_t *h)
{
    int e = q.integer(1, 1728, w);
    if (!e)
        e = q.integer(2, 0, h);
    if (!e && (*w <= 0 || *w > PDF_MAX_IMAGE_WIDTH || *h < 0 || int64_t(*w) * *h > PDF_MAX_IMAGE_PIXELS))
        e = PDF_RAW_ERR_ANSWER;
    return e;
}

int PdfFax_getInfo(Engine_Context *, Stream *, ImageSource *source, ImageQueryFn fn, void *data)
{
    const Query q{fn, data};
    int32_t w = 0, h = 0;
    const int e = sizeOf(q, &w, &h);
    return e ? e : ImageSource_setInfo(source, w, h, 72, 1, 1, nullptr);
}

int PdfFax_decode(Engine_Context *, void *, Stream *stream, ImageSource *source, const ImageDecodeContext *dc)
{
    const Query q{dc->query, dc->queryData};
    Params p{};
    int e = q.integer(26, 0, &p.k);
    if (!e)
        e = q.integer(27, 0, &p.endOfLine);
    if (!e)
        e = q.integer(28, 0, &p.byteAlign);
    if (!e)
        e = q.integer(29, 1, &p.endOfBlock);
    if (!e)
        e = q.integer(30, 0, &p.blackIs1);
    if (!e)
        e = q.integer(31, 0, &p.damagedRows);
    if (!e)
        e = sizeOf(q, &p.columns, &p.rows);
    int32_t imageMask = 0;
    if (!e)
        e = q.integer(17, 0, &imageMask);
    if (e)
        return e;
    FaxRowSink sink{};
    sink.source = source;
    sink.columns = p.columns;
    sink.format = Pal_Bitmap_canonicalFormat(dc->colourFormat) == 4 ? 4 : 6;
    sink.mask = imageMask != 0;
    if ((e = ImageSource_setInfo(source, p.columns, p.rows, 72, 1, 1, nullptr)) != 0)
        return e;
    Rows rows{};
    rows.columns = p.columns;
    rows.coding = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(p.columns)));
    rows.reference = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(p.columns)));
    rows.changes = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (size_t(p.columns) + 2)));
    if (!rows.coding || !rows.reference || !rows.changes)
        e = PDF_NO_MEMORY;
    if (!e) {
        fill(rows.reference, 0, p.columns, WHITE);
        e = ImageSource_beginFrame(source, dc->colourFormat, dc->maskFormat, sink.mask, 0);
    }
    int size = -1;
    if (!e && !sink.mask) {
        sink.zero = outputColour(0xFF000000u, sink.format);
        sink.one = outputColour(0xFFFFFFFFu, sink.format);
        uint32_t two[2] = {0, 0};
        if ((e = q.fn(q.data, 15, nullptr, &size)) == 0 && size == 8 && (e = q.fn(q.data, 15, two, &size)) == 0) {
            sink.zero = outputColour(two[0], sink.format);
            sink.one = outputColour(two[1], sink.format);
        }
    } else if (!e) {
        sink.zero = 255;
        sink.one = 0;
        float decodeArray[2] = {0, 1};
        if ((e = q.fn(q.data, 14, nullptr, &size)) == 0 && size == 8 &&
            (e = q.fn(q.data, 14, decodeArray, &size)) == 0) {
            auto level = [](float v) { return uint32_t(v > 0 ? (v < 1 ? v * 255 : 255) : 0); };
            sink.zero = level(decodeArray[1]);
            sink.one = level(decodeArray[0]);
        }
        int32_t colour = 0;
        if (!e && (e = q.fn(q.data, 13, nullptr, &size)) == 0 && size == 4 && (e = q.fn(q.data, 13, &colour, &size)) == 0)
            sink.fill = outputColour(uint32_t(colour), sink.format);
    }
    if (!e && p.blackIs1)
        std::swap(sink.zero, sink.one);
    FaxBitReader bits;
    FaxBits_open(&bits, stream);
    rows.r = &bits;
    if (!e)
        e = PdfFax_decodeRows(p, &bits, &sink, &rows);
    // Rows decoded before an early end stay visible.
    const int ce = sink.commit();
    if (!e)
        e = ce;
    if (!sink.mask)
        ImageSource_dropMask(source);
    Pal_Mem_free(rows.coding);
    Pal_Mem_free(rows.reference);
    Pal_Mem_free(rows.changes);
    return e;
}

} // namespace

int PdfImage_decodeFax(const uint8_t *data, size_t size, const int32_t params[8], uint8_t *pixels)
{
    Params p{params[0], params[1], params[2], params[3], params[4], params[5], params[6], params[7]};
    if (p.columns <= 0 || p.columns > PDF_MAX_IMAGE_WIDTH || p.rows < 0 ||
        int64_t(p.columns) * p.rows > PDF_MAX_IMAGE_PIXELS)
        return PDF_RAW_ERR_ANSWER;
    Stream *s = Stream_openMemory(data, size);
    FaxRowSink sink{};
    sink.columns = p.columns;
    sink.memory = pixels;
    Rows rows{};
    rows.columns = p.columns;
    rows.coding = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(p.columns)));
    rows.reference = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(p.columns)));
    rows.changes = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (size_t(p.columns) + 2)));
    int e = s && rows.coding && rows.reference && rows.changes ? 0 : PDF_NO_MEMORY;
    if (!e) {
        fill(rows.reference, 0, p.columns, WHITE);
        FaxBitReader bits;
        FaxBits_open(&bits, s);
        rows.r = &bits;
        e = PdfFax_decodeRows(p, &bits, &sink, &rows);
    }
    Stream_close(s);
    Pal_Mem_free(rows.coding);
    Pal_Mem_free(rows.reference);
    Pal_Mem_free(rows.changes);
    return e;
}

ImageDecoderOps *PdfFax_createDecoder(void)
{
    ImageDecoderOps routines{};
    routines.sniff = PdfFax_sniff;
    routines.getInfo = PdfFax_getInfo;
    routines.decode = PdfFax_decode;
    routines.typeId = typeId;
    return PdfImage_newDecoderOps(&routines);
}
