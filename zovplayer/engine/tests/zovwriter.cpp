/*
 * Builds binary movie files in memory, piece by piece, so that tests can make their own input. A
 * bit-level writer sits underneath; shapes, matrices, fonts, text, bitmaps, buttons and action
 * code are serialised through it or as plain byte vectors. Most builders collect a body and hand
 * it to tag(), which puts the code and length in front, and the finished tags are joined inside a
 * sprite or a movie image. Layouts are order-sensitive: flags are computed first and must agree
 * with the optional fields that follow. Input is mostly written as given, so keeping values in
 * range is up to the caller.
 */
#include "zovwriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace zovw {

// Packs the low n bits of value, highest bit first, and emits a byte whenever eight have gathered.
// With n equal to 0 nothing is written, which several callers use to leave out a field.
void BitWriter::bits(uint32_t value, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1);
        if (++m_nacc == 8) {
            m_out.push_back(uint8_t(m_acc));
            m_acc = 0;
            m_nacc = 0;
        }
    }
}

void BitWriter::align()
{
    // Pads with zero bits up to the next byte boundary. With 3 bits pending it writes 5 more; with
    // none pending it writes nothing, so repeated calls add no bytes.
    if (m_nacc)
        bits(0, 8 - m_nacc);
}

// Byte-sized values start on a byte boundary, so any unfinished bit field is padded first.
void BitWriter::u8(uint32_t v) { align(); m_out.push_back(uint8_t(v)); }
// Multi-byte values go out low byte first, the opposite of the bit order inside bit fields: 0x1234
// becomes 34 12.
void BitWriter::u16(uint32_t v) { u8(v & 0xFF); u8(v >> 8 & 0xFF); }
void BitWriter::u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
void BitWriter::raw(const Bytes &b) { align(); m_out.insert(m_out.end(), b.begin(), b.end()); }
void BitWriter::str(const std::string &s) { align(); for (char c : s) u8(uint8_t(c)); u8(0); }

// Flushes the last partial byte and moves the buffer out, which leaves the writer empty and ready
// for reuse.
Bytes BitWriter::take()
{
    align();
    Bytes out;
    out.swap(m_out);
    return out;
}

// Finds the smallest two's complement width that holds v, including its sign bit. 0 and -1 need 1
// bit, 1 and -2 need 2, and 256 needs 10 because 9 bits stop at 255.
int BitWriter::sbitsNeeded(int32_t v)
{
    int n = 1;
    // The limits are computed in 64 bits so that the shift cannot overflow at widths near 32.
    while (n < 32 && (v < -(int64_t(1) << (n - 1)) || v >= (int64_t(1) << (n - 1))))
        ++n;
    return n;
}

// Returns 0 for zero, 1 for one and 8 for 255.
int BitWriter::ubitsNeeded(uint32_t v)
{
    int n = 0;
    // The n < 32 test must come first, since shifting a 32-bit value by 32 is undefined.
    while (n < 32 && (v >> n))
        ++n;
    return n;
}

// Gives the one width that a group of fields shares, so the largest value sets the cost for all of
// them. It is at least 1.
static int maxBits(std::initializer_list<int32_t> vals)
{
    int n = 1;
    for (int32_t v : vals)
        n = std::max(n, BitWriter::sbitsNeeded(v));
    return n;
}

void BitWriter::rect(int xmin, int xmax, int ymin, int ymax)
{
    align();
    int n = maxBits({xmin, xmax, ymin, ymax});
    // The width takes 5 bits itself, so it can be at most 31. For the box 0..200 by 0..200, n is 9
    // and the total is 5 + 4 * 9 = 41 bits, padded to 6 bytes.
    bits(n, 5);
    sbits(xmin, n); sbits(xmax, n); sbits(ymin, n); sbits(ymax, n);
    align();
}

void Matrix::write(BitWriter &w) const
{
    w.align();
    // 0x10000 in both a and d is the neutral scale and is left out. If either differs, both are
    // written.
    bool hasScale = a != 0x10000 || d != 0x10000;
    w.bits(hasScale, 1);
    if (hasScale) {
        int n = maxBits({a, d});
        w.bits(n, 5); w.sbits(a, n); w.sbits(d, n);
    }
    bool hasRotate = b != 0 || c != 0;
    w.bits(hasRotate, 1);
    if (hasRotate) {
        int n = maxBits({b, c});
        w.bits(n, 5); w.sbits(b, n); w.sbits(c, n);
    }
    // Unlike the two pairs above, the translation has no presence flag: a width of 0 says that no
    // values follow. A matrix with all parts neutral thus takes 7 zero bits, padded to a single
    // zero byte.
    int n = (tx == 0 && ty == 0) ? 0 : maxBits({tx, ty});
    w.bits(n, 5);
    if (n) { w.sbits(tx, n); w.sbits(ty, n); }
    w.align();
}

void Cxform::write(BitWriter &w, bool withAlpha) const
{
    w.align();
    // Without alpha the fourth channel is ignored entirely, even when choosing the flags and the
    // width.
    int k = withAlpha ? 4 : 3;
    bool hasMul = false, hasAdd = false;
    for (int i = 0; i < k; ++i) {
        hasMul |= mul[i] != 256;
        hasAdd |= add[i] != 0;
    }
    // Multipliers and addends share one width, but a group that is left out does not widen it. The
    // width field has 4 bits, so values have to fit in 15 signed bits, -16384 to 16383.
    int n = 1;
    for (int i = 0; i < k; ++i) {
        if (hasMul) n = std::max(n, BitWriter::sbitsNeeded(mul[i]));
        if (hasAdd) n = std::max(n, BitWriter::sbitsNeeded(add[i]));
    }
    // The add flag precedes the multiply flag, yet the multiply values come first below. Readers
    // depend on this crossed order.
    w.bits(hasAdd, 1); w.bits(hasMul, 1); w.bits(n, 4);
    if (hasMul) for (int i = 0; i < k; ++i) w.sbits(mul[i], n);
    if (hasAdd) for (int i = 0; i < k; ++i) w.sbits(add[i], n);
    w.align();
}

// Queues a style change. An index of -1 leaves that style as it was, while 0 is written out as a
// real selection.
void Shape::select(int fill0, int fill1, int line)
{
    m_recs.push_back({0, 0, 0, 0, 0, fill0, fill1, line});
}

void Shape::moveTo(int x, int y)
{
    // Moves keep absolute coordinates, whereas edges are stored as differences from the current
    // point. bounds() and writeRecords() rely on that distinction.
    m_recs.push_back({3, x, y, 0, 0, -1, -1, -1});
    m_x = x; m_y = y;
}

void Shape::lineTo(int x, int y)
{
    m_recs.push_back({1, x - m_x, y - m_y, 0, 0, 0, 0, 0});
    m_x = x; m_y = y;
}

void Shape::curveTo(int cx, int cy, int x, int y)
{
    // The control point is relative to the current point, and the end point is relative to the
    // control point, not to the start.
    m_recs.push_back({2, cx - m_x, cy - m_y, x - cx, y - cy, 0, 0, 0});
    m_x = x; m_y = y;
}

// Needs at least one point, because the first is read unconditionally. The outline is closed by a
// last edge back to that point, so callers should not repeat it.
void Shape::polygon(const std::vector<std::pair<int, int>> &pts, int fill1, int line)
{
    select(0, fill1, line);
    moveTo(pts[0].first, pts[0].second);
    for (size_t i = 1; i < pts.size(); ++i)
        lineTo(pts[i].first, pts[i].second);
    lineTo(pts[0].first, pts[0].second);
}

void Shape::rectangle(int x0, int y0, int x1, int y1, int fill1, int line)
{
    polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, fill1, line);
}

// Replays the records to find the box around every visited point. Curve control points are
// included, so the box can be larger than the visible curve but not smaller.
void Shape::bounds(int &xmin, int &xmax, int &ymin, int &ymax) const
{
    int x = 0, y = 0;
    bool any = false;
    auto inc = [&](int px, int py) {
        if (!any) { xmin = xmax = px; ymin = ymax = py; any = true; return; }
        xmin = std::min(xmin, px); xmax = std::max(xmax, px);
        ymin = std::min(ymin, py); ymax = std::max(ymax, py);
    };
    int widest = 0;
    for (const LineStyle &l : m_lines) widest = std::max(widest, l.width);
    for (const Rec &r : m_recs) {
        // Style records match none of these branches and leave the position alone.
        if (r.kind == 3) { x = r.a; y = r.b; inc(x, y); }
        else if (r.kind == 1) { x += r.a; y += r.b; inc(x, y); }
        else if (r.kind == 2) { inc(x + r.a, y + r.b); x += r.a + r.c; y += r.b + r.d; inc(x, y); }
    }
    if (!any) { xmin = xmax = ymin = ymax = 0; }
    // Half of the widest declared line is added on each side, whether or not a record uses that
    // line. A square from 0 to 100 with a line width of 40 gives -20 to 120.
    xmin -= widest / 2; xmax += widest / 2; ymin -= widest / 2; ymax += widest / 2;
}

// Colours are packed with red in the lowest byte and alpha in the highest, so writing from the low
// end gives red, green, blue and then alpha.
static void writeColour(BitWriter &w, uint32_t c, bool alpha)
{
    w.u8(c & 0xFF); w.u8(c >> 8 & 0xFF); w.u8(c >> 16 & 0xFF);
    if (alpha) w.u8(c >> 24);
}

Bytes Shape::body(int id, int version) const
{
    bool alpha = version >= 3;
    BitWriter w;
    w.u16(id);
    int xmin, xmax, ymin, ymax;
    bounds(xmin, xmax, ymin, ymax);
    w.rect(xmin, xmax, ymin, ymax);
    // A count byte of 0xFF announces a 16-bit count, so 255 itself already needs the long form.
    if (m_fills.size() >= 255 && version >= 2) { w.u8(0xFF); w.u16(uint32_t(m_fills.size())); }
    else w.u8(uint32_t(m_fills.size()));
    for (const FillStyle &f : m_fills) {
        w.u8(f.type);
        if (f.type == 0x00) {
            writeColour(w, f.colour, alpha);
        } else if (f.type == 0x10 || f.type == 0x12) {
            f.matrix.write(w);
            w.u8(uint32_t(f.stops.size()));
            for (const GradientStop &s : f.stops) { w.u8(s.ratio); writeColour(w, s.colour, alpha); }
        } else {
            w.u16(f.bitmapId);
            f.matrix.write(w);
        }
    }
    w.u8(uint32_t(m_lines.size()));
    for (const LineStyle &l : m_lines) { w.u16(l.width); writeColour(w, l.colour, alpha); }
    // The widths must hold the count itself, not the count minus one: two fills need 2 bits,
    // covering 0 for no fill as well as 1 and 2.
    int fb = BitWriter::ubitsNeeded(uint32_t(m_fills.size()));
    int lb = BitWriter::ubitsNeeded(uint32_t(m_lines.size()));
    writeRecords(w, fb, lb);
    return w.take();
}

// Encodes the queued records as a bit stream, with fb and lb as the widths of fill and line
// indexes. No style tables are written here, so shapes, morphs and glyphs can share it. Only the
// end is padded, because records follow each other without alignment.
void Shape::writeRecords(BitWriter &w, int fb, int lb) const
{
    w.bits(fb, 4); w.bits(lb, 4);
    for (size_t i = 0; i < m_recs.size(); ++i) {
        const Rec &r = m_recs[i];
        if (r.kind == 0 || r.kind == 3) {
            // A style record followed by a move is written as one record.
            int f0 = -1, f1 = -1, ln = -1;
            bool move = false;
            int mx = 0, my = 0;
            if (r.kind == 0) {
                f0 = r.f0; f1 = r.f1; ln = r.ln;
                // The extra ++i consumes the move that has just been merged, which would otherwise
                // be written a second time.
                if (i + 1 < m_recs.size() && m_recs[i + 1].kind == 3) { move = true; mx = m_recs[i + 1].a; my = m_recs[i + 1].b; ++i; }
            } else { move = true; mx = r.a; my = r.b; }
            w.bits(0, 1); w.bits(0, 1);  // non-edge, no new styles
            // The presence flags run line, fill1, fill0, move, but the values below follow in the
            // reverse order. A select with three -1 values and no move would produce the same six
            // zero bits as the end marker, so at least one index has to be given.
            w.bits(ln >= 0, 1); w.bits(f1 >= 0, 1); w.bits(f0 >= 0, 1); w.bits(move, 1);
            if (move) { int n = maxBits({mx, my}); w.bits(n, 5); w.sbits(mx, n); w.sbits(my, n); }
            if (f0 >= 0) w.bits(f0, fb);
            if (f1 >= 0) w.bits(f1, fb);
            if (ln >= 0) w.bits(ln, lb);
        } else if (r.kind == 1) {
            // The width is stored less 2 in 4 bits, so it must lie between 2 and 17, and a single
            // edge can span -65536 to 65535. A step of 100 needs 8 bits and is stored as 6.
            int n = std::max(2, maxBits({r.a, r.b}));
            w.bits(1, 1); w.bits(1, 1); w.bits(n - 2, 4);
            // A general line carries both differences. Horizontal and vertical lines carry one,
            // chosen by the second flag bit; a zero-length line goes out as horizontal with a
            // difference of 0.
            if (r.a != 0 && r.b != 0) { w.bits(1, 1); w.sbits(r.a, n); w.sbits(r.b, n); }
            else if (r.b == 0) { w.bits(0, 1); w.bits(0, 1); w.sbits(r.a, n); }
            else { w.bits(0, 1); w.bits(1, 1); w.sbits(r.b, n); }
        } else {
            int n = std::max(2, maxBits({r.a, r.b, r.c, r.d}));
            w.bits(1, 1); w.bits(0, 1); w.bits(n - 2, 4);
            w.sbits(r.a, n); w.sbits(r.b, n); w.sbits(r.c, n); w.sbits(r.d, n);
        }
    }
    w.bits(0, 6);  // end of shape
    w.align();
}

Bytes MorphShape::body(int id) const
{
    BitWriter w;
    w.u16(id);
    int xmin, xmax, ymin, ymax;
    start.bounds(xmin, xmax, ymin, ymax);
    w.rect(xmin, xmax, ymin, ymax);
    end.bounds(xmin, xmax, ymin, ymax);
    w.rect(xmin, xmax, ymin, ymax);
    // Styles and start edges go to a writer of their own because their total size has to be
    // written before them.
    BitWriter styles;
    styles.u8(uint32_t(m_fills.size()));
    for (const auto &f : m_fills) {
        styles.u8(0x00);
        writeColour(styles, f.first, true);
        writeColour(styles, f.second, true);
    }
    styles.u8(uint32_t(m_lines.size()));
    for (const MorphLine &l : m_lines) {
        styles.u16(l.startWidth); styles.u16(l.endWidth);
        writeColour(styles, l.startColour, true);
        writeColour(styles, l.endColour, true);
    }
    // The index widths come from the morph's own style lists, since those are the ones written
    // here.
    start.writeRecords(styles, BitWriter::ubitsNeeded(uint32_t(m_fills.size())),
                       BitWriter::ubitsNeeded(uint32_t(m_lines.size())));
    Bytes first = styles.take();
    w.u32(uint32_t(first.size()));   // from here to the end edges
    w.raw(first);
    BitWriter endRecs;
    // The end shape carries geometry only. With widths of 0, any style index in its records takes
    // no bits.
    end.writeRecords(endRecs, 0, 0);
    w.raw(endRecs.take());
    return w.take();
}


// Glyph records use 1 bit for fills and none for lines, so a glyph can only select fill 0 or 1,
// and a line index leaves no value in the stream.
static std::vector<Bytes> glyphRecords(const std::vector<Shape> &glyphs)
{
    std::vector<Bytes> out;
    for (const Shape &g : glyphs) {
        BitWriter w;
        g.writeRecords(w, 1, 0);
        out.push_back(w.take());
    }
    return out;
}

Bytes defineFont(int id, const std::vector<Shape> &glyphs)
{
    std::vector<Bytes> recs = glyphRecords(glyphs);
    BitWriter w;
    w.u16(id);
    // Offsets count from the start of the offset table, so the first equals the table's own size.
    // Two glyphs, the first of 10 bytes, give offsets 4 and 14. No glyph count is written, but
    // half of the first offset yields it.
    uint32_t offset = uint32_t(2 * recs.size());
    for (const Bytes &r : recs) { w.u16(offset); offset += uint32_t(r.size()); }
    for (const Bytes &r : recs) w.raw(r);
    return tag(TagDefineFont, w.take(), true);
}

Bytes defineFont2Wide(int id, const std::string &name, const std::vector<Shape> &glyphs)
{
    std::vector<Bytes> recs = glyphRecords(glyphs);
    BitWriter w;
    w.u16(id);
    w.u8(0x08);   // wide offsets
    w.u8(0);      // language
    // The length is a single byte and no terminator follows, so names must stay within 255 bytes.
    w.u8(uint32_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u16(uint32_t(recs.size()));
    // The table has one entry more than there are glyphs, each 4 bytes wide; the extra one marks
    // the end of the last glyph.
    uint32_t offset = uint32_t(4 * (recs.size() + 1));
    for (const Bytes &r : recs) { w.u32(offset); offset += uint32_t(r.size()); }
    w.u32(offset);   // where a code table would start
    for (const Bytes &r : recs) w.raw(r);
    return tag(TagDefineFont2, w.take(), true);
}

Bytes defineFont2(int id, const std::string &name, const std::vector<Shape> &glyphs,
                  const std::vector<uint16_t> &codes, int ascent, int descent, const std::vector<int> &advances)
{
    std::vector<Bytes> recs = glyphRecords(glyphs);
    BitWriter w;
    w.u16(id);
    // The layout flag depends on advances being present, the same test that later decides whether
    // the layout block is written. Both must change together.
    w.u8((advances.empty() ? 0 : 0x80) | 0x04);   // layout, wide codes
    w.u8(0);
    w.u8(uint32_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u16(uint32_t(recs.size()));
    uint32_t offset = uint32_t(2 * (recs.size() + 1));
    for (const Bytes &r : recs) { w.u16(offset); offset += uint32_t(r.size()); }
    w.u16(offset);   // the code table
    for (const Bytes &r : recs) w.raw(r);
    // Codes and advances are matched to glyphs by position, so each list should be as long as the
    // glyph list.
    for (uint16_t c : codes) w.u16(c);
    if (!advances.empty()) {
        w.u16(uint32_t(ascent));
        w.u16(uint32_t(descent));
        w.u16(0);
        for (int a : advances) w.u16(uint32_t(a) & 0xFFFF);
    }
    return tag(TagDefineFont2, w.take(), true);
}

Bytes defineFontInfo(int id, const std::string &name, const std::vector<uint16_t> &codes, bool wide)
{
    BitWriter w;
    w.u16(id);
    w.u8(uint32_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u8(wide ? 1 : 0);
    // Narrow codes keep only their low byte, so codes above 255 need wide set.
    for (uint16_t c : codes) { if (wide) w.u16(c); else w.u8(c); }
    return tag(TagDefineFontInfo, w.take(), true);
}

Bytes defineEditText(const EditText &e)
{
    BitWriter w;
    w.u16(e.id);
    w.rect(e.xmin, e.xmax, e.ymin, e.ymax);
    // Bits that announce optional fields are cleared from the caller's flags and set again from
    // the data, so the flags cannot contradict what follows. Other bits pass through unchanged.
    int flags = e.flags & ~(0x80 | 0x04 | 0x02 | 0x01 | 0x2000);
    if (e.hasText) flags |= 0x80;
    if (e.hasColour) flags |= 0x04;
    if (e.maxLength) flags |= 0x02;
    if (e.font) flags |= 0x01;
    if (e.hasLayout) flags |= 0x2000;
    w.u16(uint32_t(flags));
    if (e.font) { w.u16(e.font); w.u16(e.height); }
    if (e.hasColour) writeColour(w, e.colour, true);
    if (e.maxLength) w.u16(e.maxLength);
    if (e.hasLayout) {
        w.u8(e.align); w.u16(e.left); w.u16(e.right); w.u16(e.indent); w.u16(uint32_t(e.leading) & 0xFFFF);
    }
    // The variable name has no flag and is written even when empty, as a lone zero byte.
    w.str(e.variable);
    if (e.hasText) w.str(e.text);
    return tag(TagDefineEditText, w.take(), true);
}

Bytes defineText(int id, int version, int xmin, int xmax, int ymin, int ymax, const Matrix &m,
                 const std::vector<TextRun> &runs)
{
    // One pair of widths is stated ahead of all runs, so every run must be scanned before anything
    // is written. Both start at 1, so glyph index 0 still takes a bit.
    int glyphBits = 1, advanceBits = 1;
    for (const TextRun &r : runs)
        for (const auto &g : r.glyphs) {
            glyphBits = std::max(glyphBits, BitWriter::ubitsNeeded(uint32_t(g.first)));
            advanceBits = std::max(advanceBits, BitWriter::sbitsNeeded(g.second));
        }
    BitWriter w;
    w.u16(id);
    w.rect(xmin, xmax, ymin, ymax);
    m.write(w);
    w.u8(glyphBits);
    w.u8(advanceBits);
    for (const TextRun &r : runs) {
        // Bit 0x80 keeps a run's first byte from being zero, which is what ends the list of runs.
        w.u8(0x80 | (r.font ? 8 : 0) | (r.hasColour ? 4 : 0) | (r.hasY ? 2 : 0) | (r.hasX ? 1 : 0));
        if (r.font) w.u16(r.font);
        if (r.hasColour) writeColour(w, r.colour, version >= 2);
        if (r.hasX) w.u16(uint32_t(r.x) & 0xFFFF);
        if (r.hasY) w.u16(uint32_t(r.y) & 0xFFFF);
        // The height belongs to the font but comes after the colour and offsets, not next to the
        // font id.
        if (r.font) w.u16(r.height);
        w.u8(uint32_t(r.glyphs.size()));
        for (const auto &g : r.glyphs) { w.bits(g.first, glyphBits); w.sbits(g.second, advanceBits); }
        // Glyph entries are bit-packed, so padding is needed before the next run starts on a byte.
        w.align();
    }
    w.u8(0);
    return tag(version >= 2 ? TagDefineText2 : TagDefineText, w.take());
}

// Packs the code and a 6-bit length into 16 bits. Code 12 with 5 bytes is 12 * 64 + 5 = 773, or 05
// 03 in the output. The length value 63 means that a 32-bit length follows, so a body of exactly
// 63 bytes already takes the long form; forceLong selects it for smaller ones.
Bytes tag(int code, const Bytes &body, bool forceLong)
{
    BitWriter w;
    if (body.size() >= 63 || forceLong) {
        w.u16(uint32_t(code) << 6 | 63);
        w.u32(uint32_t(body.size()));
    } else {
        w.u16(uint32_t(code) << 6 | uint32_t(body.size()));
    }
    w.raw(body);
    return w.take();
}

Bytes placeObject2(const Place &p)
{
    BitWriter w;
    // Zero stands for absent in character and clipDepth, but ratio uses a negative value because 0
    // is a valid ratio. Each flag repeats the test that guards its field below.
    int flags = (p.move ? 0x01 : 0) | (p.character ? 0x02 : 0) | (p.hasMatrix ? 0x04 : 0) |
                (p.hasCxform ? 0x08 : 0) | (p.ratio >= 0 ? 0x10 : 0) | (!p.name.empty() ? 0x20 : 0) |
                (p.clipDepth ? 0x40 : 0) | (!p.clipActions.empty() ? 0x80 : 0);
    w.u8(flags);
    w.u16(p.depth);
    if (p.character) w.u16(p.character);
    if (p.hasMatrix) p.matrix.write(w);
    if (p.hasCxform) p.cxform.write(w, true);
    if (p.ratio >= 0) w.u16(p.ratio);
    if (!p.name.empty()) w.str(p.name);
    if (p.clipDepth) w.u16(p.clipDepth);
    if (!p.clipActions.empty()) {
        // The combined event flags of all handlers go ahead of the list.
        int all = 0;
        for (const auto &c : p.clipActions) all |= c.first;
        w.u16(0);
        w.u16(uint32_t(all));
        for (const auto &c : p.clipActions) {
            w.u16(uint32_t(c.first));
            w.u32(uint32_t(c.second.size()));
            w.raw(c.second);
        }
        // A zero flag word ends the list, so a handler with no event flags would be taken for the
        // end.
        w.u16(0);
    }
    return tag(TagPlaceObject2, w.take());
}

Bytes removeObject2(int depth) { BitWriter w; w.u16(depth); return tag(TagRemoveObject2, w.take()); }
Bytes removeObject(int character, int depth)
{ BitWriter w; w.u16(character); w.u16(depth); return tag(TagRemoveObject, w.take()); }
Bytes placeObject(int character, int depth, const Matrix &m)
{ BitWriter w; w.u16(character); w.u16(depth); m.write(w); return tag(TagPlaceObject, w.take()); }
Bytes setBackground(int r, int g, int b)
{ BitWriter w; w.u8(r); w.u8(g); w.u8(b); return tag(TagSetBackgroundColor, w.take()); }
Bytes showFrame() { return tag(TagShowFrame, {}); }
Bytes frameLabel(const std::string &label) { BitWriter w; w.str(label); return tag(TagFrameLabel, w.take()); }

Bytes defineSprite(int id, int frameCount, const std::vector<Bytes> &tags)
{
    BitWriter w;
    w.u16(id); w.u16(frameCount);
    for (const Bytes &t : tags) w.raw(t);
    // A zero word is a tag with code 0 and no body, and it closes the nested tag list. The frame
    // count is taken from the caller, not counted from the tags.
    w.u16(0);
    return tag(TagDefineSprite, w.take());
}

Bytes zlibCompress(const Bytes &in)
{
    // compressBound gives the worst-case size, so the buffer is large enough; compress2 then
    // replaces len with the real size. Failure is reported as an empty result.
    uLongf len = compressBound(uLong(in.size()));
    Bytes out(len);
    if (compress2(out.data(), &len, in.data(), uLong(in.size()), 9) != Z_OK)
        return {};
    out.resize(len);
    return out;
}

Bytes defineBitsLossless(int id, int width, int height, const std::vector<uint32_t> &pixels,
                         int version)
{
    Bytes data;
    for (uint32_t p : pixels) {
        int r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF, a = p >> 24;
        if (version >= 2) {  // premultiplied ARGB
            data.push_back(uint8_t(a));
            // Colours are scaled by alpha with truncation: red 200 at alpha 128 is stored as 200 *
            // 128 / 255 = 100.
            data.push_back(uint8_t(r * a / 255)); data.push_back(uint8_t(g * a / 255)); data.push_back(uint8_t(b * a / 255));
        } else {
            data.push_back(0); data.push_back(uint8_t(r)); data.push_back(uint8_t(g)); data.push_back(uint8_t(b));
        }
    }
    BitWriter w;
    w.u16(id); w.u8(5); w.u16(width); w.u16(height);
    w.raw(zlibCompress(data));
    return tag(version >= 2 ? TagDefineBitsLossless2 : TagDefineBitsLossless, w.take());
}

Bytes defineBitsLosslessMapped(int id, int width, int height, const std::vector<uint32_t> &table,
                               const std::vector<uint8_t> &indexes, int version)
{
    Bytes data;
    for (uint32_t c : table) {
        data.push_back(uint8_t(c)); data.push_back(uint8_t(c >> 8)); data.push_back(uint8_t(c >> 16));
        if (version >= 2) data.push_back(uint8_t(c >> 24));
    }
    // Index rows are padded to a multiple of 4 bytes. A width of 5 gives rows of 8, with three
    // zero bytes at the end.
    int row = (width + 3) & ~3;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < row; ++x)
            data.push_back(x < width ? indexes[size_t(y * width + x)] : 0);
    BitWriter w;
    // The table size is stored less one so that 256 entries fit in a byte. The table must
    // therefore hold between 1 and 256 colours.
    w.u16(id); w.u8(3); w.u16(width); w.u16(height); w.u8(uint32_t(table.size() - 1));
    w.raw(zlibCompress(data));
    return tag(version >= 2 ? TagDefineBitsLossless2 : TagDefineBitsLossless, w.take());
}

Bytes defineBitsJpeg2(int id, const Bytes &jpeg)
{ BitWriter w; w.u16(id); w.raw(jpeg); return tag(TagDefineBitsJpeg2, w.take()); }

Bytes defineBitsJpeg3(int id, const Bytes &jpeg, const std::vector<uint8_t> &alpha)
{
    BitWriter w;
    // The JPEG length is stored because the compressed alpha data follows directly, and this is
    // how its start is found.
    w.u16(id); w.u32(uint32_t(jpeg.size())); w.raw(jpeg); w.raw(zlibCompress(alpha));
    return tag(TagDefineBitsJpeg3, w.take());
}

Bytes jpegTables(const Bytes &tables) { return tag(TagJpegTables, tables); }
Bytes defineBits(int id, const Bytes &jpegNoTables)
{ BitWriter w; w.u16(id); w.raw(jpegNoTables); return tag(TagDefineBits, w.take()); }

Bytes backgroundSound(int flags, const Bytes &audio)
{ BitWriter w; w.u8(flags); w.raw(audio); return tag(TagBackgroundSound, w.take()); }
Bytes lyrics(const Bytes &block) { return tag(TagLyrics, block); }

Bytes infoStrings(const std::vector<std::u16string> &lines)
{
    BitWriter w;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (char16_t c : lines[i]) w.u16(c);
        // Lines are separated by a 16-bit newline, with none after the last; a single zero unit
        // ends the whole text.
        if (i + 1 < lines.size()) w.u16(10);
    }
    w.u16(0);
    return tag(TagInfoStrings, w.take());
}

// Encodes RGB pixels by running the external cjpeg program on a temporary PPM file. An empty
// result means that the file could not be created or the command failed, for instance because the
// program is not installed.
Bytes cjpeg(int width, int height, const std::vector<uint8_t> &rgb, int quality)
{
    char in[] = "/tmp/zovw-ppm-XXXXXX";
    int fd = mkstemp(in);
    if (fd < 0) return {};
    // Only the unique name is needed; the file is reopened below as a stream.
    close(fd);
    std::string out = std::string(in) + ".jpg";
    {
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << width << " " << height << "\n255\n";
        f.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
    }
    std::string cmd = "cjpeg -quality " + std::to_string(quality) + " -outfile '" + out + "' '" + in + "'";
    int rc = std::system(cmd.c_str());
    Bytes jpeg;
    if (rc == 0) {
        std::ifstream f(out, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::remove(in);
    std::remove(out.c_str());
    return jpeg;
}

Bytes Movie::image(const char *magic) const
{
    BitWriter w;
    w.raw(Bytes(magic, magic + 3));
    w.u8(m_version);
    // Placeholder for the total length at bytes 4 to 7, filled in once the size is known.
    w.u32(0);
    w.rect(0, m_w * 20, 0, m_h * 20);
    w.u16(m_rate);
    // A forced count of 0 or more replaces the real one, so a test can write a header that
    // disagrees with its frames.
    w.u16(m_forcedFrames >= 0 ? m_forcedFrames : m_frames);
    w.raw(m_tags);
    w.u16(0);
    Bytes out = w.take();
    uint32_t n = uint32_t(out.size());
    // The length covers the whole image, including these header bytes.
    out[4] = uint8_t(n); out[5] = uint8_t(n >> 8); out[6] = uint8_t(n >> 16); out[7] = uint8_t(n >> 24);
    return out;
}

Bytes Movie::compressed() const
{
    Bytes plain = image();
    // The first 8 bytes stay uncompressed, so the length stored there is still that of the plain
    // image, not of the compressed output.
    Bytes body(plain.begin() + 8, plain.end());
    Bytes z = zlibCompress(body);
    Bytes out;
    out.reserve(8 + z.size());  // one allocation (GCC 12 misreads the growing insert at -O2)
    out.assign(plain.begin(), plain.begin() + 8);
    // The signature and version are overwritten, so the version is 5 here whatever the movie was
    // set to.
    out[0] = 'Z'; out[1] = 'O'; out[2] = 'C'; out[3] = 5;
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

Bytes zvpPackage(const Bytes &metadataBlock, const Bytes &image)
{
    BitWriter w;
    uint32_t m = uint32_t(metadataBlock.size()), p = uint32_t(image.size());
    w.raw({'Z', 'V', 'P'}); w.u8(1);
    // The header is 24 bytes: 4 for the signature and version plus five 32-bit fields. Then come
    // size and offset pairs for the two blocks; 100 bytes of metadata and a 500-byte image give
    // 624, 100, 24, 500 and 124.
    w.u32(24 + m + p); w.u32(m); w.u32(24); w.u32(p); w.u32(24 + m);
    w.raw(metadataBlock);
    w.raw(image);
    return w.take();
}

}  // namespace zovw

namespace zovw {

static void put16(Bytes &b, size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }

// Appends one action: its code, a 16-bit length and the data. Returning the object lets calls be
// chained, and the length limits data to 65535 bytes.
Actions &Actions::action(int code, const Bytes &data)
{
    m_out.push_back(uint8_t(code));
    m_out.push_back(uint8_t(data.size()));
    m_out.push_back(uint8_t(data.size() >> 8));
    m_out.insert(m_out.end(), data.begin(), data.end());
    return *this;
}

static Bytes strBytes(const std::string &s) { Bytes b(s.begin(), s.end()); b.push_back(0); return b; }

// Each push emits an action of its own holding one value. The first data byte gives the value's
// type, here 0 for a zero-terminated string.
Actions &Actions::pushStr(const std::string &s) { Bytes b{0}; Bytes t = strBytes(s); b.insert(b.end(), t.begin(), t.end()); return action(0x96, b); }
Actions &Actions::pushInt(int32_t v) { uint32_t u = uint32_t(v); return action(0x96, {7, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}); }
Actions &Actions::pushFloat(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return action(0x96, {1, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}
Actions &Actions::pushDouble(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint32_t hi = uint32_t(u >> 32), lo = uint32_t(u);
    // Stored as two 32-bit words, high word first.
    return action(0x96, {6, uint8_t(hi), uint8_t(hi >> 8), uint8_t(hi >> 16), uint8_t(hi >> 24),
                         uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24)});
}
Actions &Actions::pushBool(bool v) { return action(0x96, {5, uint8_t(v ? 1 : 0)}); }
Actions &Actions::pushNull() { return action(0x96, {2}); }
Actions &Actions::pushUndef() { return action(0x96, {3}); }
Actions &Actions::pushReg(int n) { return action(0x96, {4, uint8_t(n)}); }
Actions &Actions::pushConst(int i)
{
    // Indexes up to 255 use the one-byte form; 256 switches to type 9 and is stored as 00 01.
    if (i < 256) return action(0x96, {8, uint8_t(i)});
    return action(0x96, {9, uint8_t(i), uint8_t(i >> 8)});
}
Actions &Actions::constantPool(const std::vector<std::string> &pool)
{
    Bytes b{uint8_t(pool.size()), uint8_t(pool.size() >> 8)};
    for (const auto &s : pool) { Bytes t = strBytes(s); b.insert(b.end(), t.begin(), t.end()); }
    return action(0x88, b);
}
Actions &Actions::gotoFrame(int index) { return action(0x81, {uint8_t(index), uint8_t(index >> 8)}); }
Actions &Actions::gotoLabel(const std::string &l) { return action(0x8C, strBytes(l)); }
Actions &Actions::gotoFrame2(bool play, int bias)
{
    // The bias is written only when non-zero, and flag bit 2 tells the reader that it is there.
    if (bias) return action(0x9F, {uint8_t(2 | (play ? 1 : 0)), uint8_t(bias), uint8_t(bias >> 8)});
    return action(0x9F, {uint8_t(play ? 1 : 0)});
}
Actions &Actions::getUrl(const std::string &url, const std::string &target)
{
    Bytes b = strBytes(url), t = strBytes(target);
    b.insert(b.end(), t.begin(), t.end());
    return action(0x83, b);
}
Actions &Actions::getUrl2(int flags) { return action(0x9A, {uint8_t(flags)}); }
Actions &Actions::setTarget(const std::string &path) { return action(0x8B, strBytes(path)); }
Actions &Actions::storeRegister(int n) { return action(0x87, {uint8_t(n)}); }
Actions &Actions::waitForFrame(int frame, int skip) { return action(0x8A, {uint8_t(frame), uint8_t(frame >> 8), uint8_t(skip)}); }
// Records the current offset under a name. Jumps are resolved in bytes(), so a label may come
// before or after the jumps that use it.
Actions &Actions::label(const std::string &name) { m_labels.push_back({name, m_out.size()}); return *this; }
// Writes a two-byte placeholder and remembers its position. It is the last thing appended, hence
// the size minus 2.
Actions &Actions::jump(const std::string &l) { action(0x99, {0, 0}); m_fixups.push_back({l, m_out.size() - 2}); return *this; }
Actions &Actions::ifTrue(const std::string &l) { action(0x9D, {0, 0}); m_fixups.push_back({l, m_out.size() - 2}); return *this; }
Actions &Actions::with(const Actions &body)
{
    // The nested code is resolved on its own, so its jumps can only reach labels inside it. No end
    // byte is added, because the length already marks where it stops.
    Bytes b = body.bytes(false);
    action(0x94, {uint8_t(b.size()), uint8_t(b.size() >> 8)});
    // The body follows the action and is not counted in the action's length, only in the size
    // stored as its data.
    m_out.insert(m_out.end(), b.begin(), b.end());
    return *this;
}
Actions &Actions::defineFunction(const std::string &name, const std::vector<std::string> &params, const Actions &body)
{
    Bytes b = body.bytes(false);
    Bytes d = strBytes(name);
    d.push_back(uint8_t(params.size()));
    d.push_back(uint8_t(params.size() >> 8));
    for (const auto &p : params) { Bytes t = strBytes(p); d.insert(d.end(), t.begin(), t.end()); }
    // The body size must be the last field, directly before the code it measures.
    d.push_back(uint8_t(b.size()));
    d.push_back(uint8_t(b.size() >> 8));
    action(0x9B, d);
    m_out.insert(m_out.end(), b.begin(), b.end());
    return *this;
}

// Fills in jump distances on a copy, so the object can still be extended and serialised again. A
// jump to an unknown label keeps distance 0 and falls through to the next action; if a label name
// is repeated, the last one wins.
Bytes Actions::bytes(bool end) const
{
    Bytes out = m_out;
    for (const auto &f : m_fixups) {
        for (const auto &l : m_labels)
            if (l.first == f.first) put16(out, f.second, uint32_t(int32_t(l.second) - int32_t(f.second + 2)));
    }
    if (end) out.push_back(0);
    return out;
}

Bytes doAction(const Actions &a) { return tag(12, a.bytes()); }

static void buttonRecords(BitWriter &w, const std::vector<ButtonRecord> &records, bool v2)
{
    for (const auto &r : records) {
        w.u8(uint32_t(r.states));
        w.u16(uint32_t(r.character));
        w.u16(uint32_t(r.layer));
        r.matrix.write(w);
        // The second button version expects a colour transform in each record, so a default one is
        // written.
        if (v2) { Cxform c; c.write(w, true); }
        w.align();
    }
    // A zero states byte ends the list, so a record must have at least one state set.
    w.u8(0);
}

Bytes defineButton(int id, const std::vector<ButtonRecord> &records, const Actions &onRelease)
{
    BitWriter w;
    w.u16(uint32_t(id));
    buttonRecords(w, records, false);
    w.raw(onRelease.bytes());
    return tag(7, w.take());
}

Bytes defineButton2(int id, bool trackAsMenu, const std::vector<ButtonRecord> &records,
                    const std::vector<ButtonCondition> &conditions)
{
    // Records are built first because their size is needed for the offset that precedes them.
    BitWriter rw;
    buttonRecords(rw, records, true);
    Bytes recs = rw.take();
    BitWriter w;
    w.u16(uint32_t(id));
    w.u8(trackAsMenu ? 1 : 0);
    // The offset counts from its own position, hence the added 2: 20 bytes of records give 22.
    // Zero means that there are no conditions.
    w.u16(conditions.empty() ? 0 : uint32_t(2 + recs.size()));
    w.raw(recs);
    for (size_t i = 0; i < conditions.size(); ++i) {
        Bytes a = conditions[i].actions.bytes();
        bool last = i + 1 == conditions.size();
        // Each entry's size includes its own 4-byte head, so 10 bytes of actions give 14. The last
        // entry stores 0 to end the chain.
        w.u16(last ? 0 : uint32_t(4 + a.size()));
        w.u16(uint32_t(conditions[i].conditions));
        w.raw(a);
    }
    return tag(34, w.take());
}

}  // namespace zovw
