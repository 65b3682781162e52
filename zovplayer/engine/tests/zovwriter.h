// A small writer for animation images, used only by tests: every fixture is built in the
// test from these pieces so a reader can see what each file holds.
#ifndef ZOVWRITER_H
#define ZOVWRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace zovw {

using Bytes = std::vector<uint8_t>;

// Tag codes of the image body.
enum Tag {
    TagEnd = 0, TagShowFrame = 1, TagDefineShape = 2, TagPlaceObject = 4, TagRemoveObject = 5,
    TagDefineBits = 6, TagJpegTables = 8, TagSetBackgroundColor = 9, TagDefineBitsLossless = 20,
    TagDefineBitsJpeg2 = 21, TagDefineShape2 = 22, TagPlaceObject2 = 26, TagRemoveObject2 = 28,
    TagDefineShape3 = 32, TagDefineBitsJpeg3 = 35, TagDefineBitsLossless2 = 36,
    TagDefineSprite = 39, TagFrameLabel = 43, TagDefineMorphShape = 46,
    TagDefineFont = 10, TagDefineText = 11, TagDefineFontInfo = 13, TagDefineEditText = 37, TagDefineText2 = 33, TagDefineFont2 = 48,
    TagBackgroundSound = 201, TagLyrics = 202, TagInfoStrings = 203
};

// Bits are written most significant first; byte writes first flush a partial byte.
class BitWriter {
public:
    void bits(uint32_t value, int n);
    void sbits(int32_t value, int n) { bits(uint32_t(value), n); }
    void align();
    void u8(uint32_t v);
    void u16(uint32_t v);
    void u32(uint32_t v);
    void raw(const Bytes &b);
    void str(const std::string &s);  // with its 0 byte
    void rect(int xmin, int xmax, int ymin, int ymax);
    Bytes take();
    const Bytes &bytes() const { return m_out; }

    static int sbitsNeeded(int32_t v);
    static int ubitsNeeded(uint32_t v);

private:
    Bytes m_out;
    uint32_t m_acc = 0;
    int m_nacc = 0;
};

struct Matrix {
    int32_t a = 0x10000, b = 0, c = 0, d = 0x10000, tx = 0, ty = 0;  // 16.16 terms, twips
    static Matrix translate(int tx, int ty) { Matrix m; m.tx = tx; m.ty = ty; return m; }
    static Matrix scale(int32_t sx, int32_t sy, int tx = 0, int ty = 0)
    { Matrix m; m.a = sx; m.d = sy; m.tx = tx; m.ty = ty; return m; }
    void write(BitWriter &w) const;
};

struct Cxform {
    int mul[4] = {256, 256, 256, 256};  // red, green, blue, alpha (8.8)
    int add[4] = {0, 0, 0, 0};
    void write(BitWriter &w, bool withAlpha) const;
};

inline uint32_t rgba(int r, int g, int b, int a = 255)
{ return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

struct GradientStop { int ratio; uint32_t colour; };

struct FillStyle {
    int type = 0x00;             // 0x00 solid, 0x10 linear, 0x12 radial, 0x40..0x43 bitmap
    uint32_t colour = 0;         // solid (rgba())
    Matrix matrix;               // gradient or bitmap matrix
    std::vector<GradientStop> stops;
    int bitmapId = 0;
    static FillStyle solid(uint32_t c) { FillStyle f; f.colour = c; return f; }
    static FillStyle linear(const Matrix &m, std::vector<GradientStop> s)
    { FillStyle f; f.type = 0x10; f.matrix = m; f.stops = std::move(s); return f; }
    static FillStyle radial(const Matrix &m, std::vector<GradientStop> s)
    { FillStyle f; f.type = 0x12; f.matrix = m; f.stops = std::move(s); return f; }
    static FillStyle bitmap(int id, const Matrix &m, bool clipped = true)
    { FillStyle f; f.type = clipped ? 0x41 : 0x40; f.bitmapId = id; f.matrix = m; return f; }
};

struct LineStyle { int width; uint32_t colour; };  // width in twips

// Shape outline: style changes and edges, coordinates in twips, absolute positions.
class Shape {
public:
    int addFill(const FillStyle &f) { m_fills.push_back(f); return int(m_fills.size()); }
    int addLine(const LineStyle &l) { m_lines.push_back(l); return int(m_lines.size()); }
    // Select styles (0 = none, -1 = unchanged) and move the pen.
    void select(int fill0, int fill1, int line);
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void curveTo(int cx, int cy, int x, int y);
    // Closed polygon with the given fill on the left (fill0) and optional line.
    void polygon(const std::vector<std::pair<int, int>> &pts, int fill1, int line = 0);
    void rectangle(int x0, int y0, int x1, int y1, int fill1, int line = 0);
    // Tag body of DefineShape (version 1), DefineShape2 (2) or DefineShape3 (3, with alpha).
    Bytes body(int id, int version) const;
    void bounds(int &xmin, int &xmax, int &ymin, int &ymax) const;
    // The index bit widths and the records up to the end record, byte-aligned after it.
    void writeRecords(BitWriter &w, int fillBits, int lineBits) const;

private:
    struct Rec { int kind; int a, b, c, d; int f0, f1, ln; };  // 0 style/move, 1 line, 2 curve
    std::vector<FillStyle> m_fills;
    std::vector<LineStyle> m_lines;
    std::vector<Rec> m_recs;
    int m_x = 0, m_y = 0;
};

// DefineMorphShape: solid fills and lines with start and end values; the start outline selects
// the styles, the end outline repeats the same edges (moves and edges only).
struct MorphLine { int startWidth, endWidth; uint32_t startColour, endColour; };
class MorphShape {
public:
    int addFill(uint32_t startColour, uint32_t endColour)
    { m_fills.push_back({startColour, endColour}); return int(m_fills.size()); }
    int addLine(const MorphLine &l) { m_lines.push_back(l); return int(m_lines.size()); }
    Shape start, end;
    Bytes body(int id) const;

private:
    std::vector<std::pair<uint32_t, uint32_t>> m_fills;
    std::vector<MorphLine> m_lines;
};

// DefineFont: glyph outlines in the 1024-unit em square (y up is negative), fill 1 selected.
Bytes defineFont(int id, const std::vector<Shape> &glyphs);
// DefineFont2 with 32-bit glyph offsets (wide-offsets flag), no code table.
Bytes defineFont2Wide(int id, const std::string &name, const std::vector<Shape> &glyphs);
// DefineFont2 with 16-bit offsets, a code table of 16-bit codes (sorted, one per glyph) and,
// with advances, a layout block (ascent, descent, leading, advances, no bounds or kerning).
Bytes defineFont2(int id, const std::string &name, const std::vector<Shape> &glyphs,
                  const std::vector<uint16_t> &codes, int ascent = 0, int descent = 0,
                  const std::vector<int> &advances = {});
// DefineFontInfo for a DefineFont: name, flag byte (bit 0 wide codes) and the codes.
Bytes defineFontInfo(int id, const std::string &name, const std::vector<uint16_t> &codes, bool wide);
// DefineEditText: every optional part is written when set.
struct EditText {
    int id = 0;
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;   // twips
    int flags = 0;                                 // the flag word; the has-bits follow what is set
    int font = 0, height = 0;                      // font 0: none
    bool hasColour = false; uint32_t colour = 0;   // rgba()
    int maxLength = 0;
    bool hasLayout = false; int align = 0, left = 0, right = 0, indent = 0, leading = 0;
    std::string variable;
    bool hasText = false; std::string text;        // bytes as stored (GB2312)
};
Bytes defineEditText(const EditText &e);
// One run of static text: font and height, colour (rgba()), place in twips, glyphs and advances.
struct TextRun {
    int font = 0;                 // 0: keep the previous run's font and height
    int height = 0;               // twips
    bool hasColour = false; uint32_t colour = 0;
    bool hasX = false; int x = 0;
    bool hasY = false; int y = 0;
    std::vector<std::pair<int, int>> glyphs;   // glyph index, advance in twips
};
// DefineText (version 1, RGB colours) or DefineText2 (version 2, RGBA).
Bytes defineText(int id, int version, int xmin, int xmax, int ymin, int ymax, const Matrix &m,
                 const std::vector<TextRun> &runs);

// Tag with its record header (long form when asked or when the body needs it).
Bytes tag(int code, const Bytes &body, bool forceLong = false);

struct Place {
    int depth = 1;
    int character = 0;     // 0: none (a move)
    bool move = false;
    bool hasMatrix = false; Matrix matrix;
    bool hasCxform = false; Cxform cxform;
    int ratio = -1;
    std::string name;
    int clipDepth = 0;
    // Clip actions: event flags (1 load, 2 enter frame, 8 pointer move, 0x10 down, 0x20 up,
    // 0x40 key down, 0x80 key up) and their bytecode (Actions::bytes()).
    std::vector<std::pair<int, Bytes>> clipActions;
};
Bytes placeObject2(const Place &p);
Bytes removeObject2(int depth);
Bytes removeObject(int character, int depth);
Bytes placeObject(int character, int depth, const Matrix &m);
Bytes setBackground(int r, int g, int b);
Bytes showFrame();
Bytes frameLabel(const std::string &label);
Bytes defineSprite(int id, int frameCount, const std::vector<Bytes> &tags);
// Lossless bitmap, 32-bit pixels given as rgba() words (version 2 stores alpha).
Bytes defineBitsLossless(int id, int width, int height, const std::vector<uint32_t> &pixels,
                         int version);
// Colour-mapped lossless bitmap (format 3).
Bytes defineBitsLosslessMapped(int id, int width, int height, const std::vector<uint32_t> &table,
                               const std::vector<uint8_t> &indexes, int version);
Bytes defineBitsJpeg2(int id, const Bytes &jpeg);
Bytes defineBitsJpeg3(int id, const Bytes &jpeg, const std::vector<uint8_t> &alpha);
Bytes jpegTables(const Bytes &tables);
Bytes defineBits(int id, const Bytes &jpegNoTables);
Bytes backgroundSound(int flags, const Bytes &audio);
Bytes lyrics(const Bytes &block);
Bytes infoStrings(const std::vector<std::u16string> &lines);

// JPEG of an RGB image (bytes r,g,b per pixel) made by the cjpeg program; empty on failure.
Bytes cjpeg(int width, int height, const std::vector<uint8_t> &rgb, int quality = 95);

Bytes zlibCompress(const Bytes &in);

// A whole image: movie header and tag records.
class Movie {
public:
    Movie(int widthPx, int heightPx, int rate88 = 12 << 8, int version = 5)
        : m_w(widthPx), m_h(heightPx), m_rate(rate88), m_version(version) {}
    void add(const Bytes &t) { m_tags.insert(m_tags.end(), t.begin(), t.end()); if (isShowFrame(t)) ++m_frames; }
    void frame() { add(showFrame()); }
    void setFrameCount(int n) { m_forcedFrames = n; }
    Bytes image(const char *magic = "ZOV") const;   // plain
    Bytes compressed() const;                      // "ZOC", body through zlib
    int frames() const { return m_frames; }

private:
    static bool isShowFrame(const Bytes &t) { return t.size() == 2 && t[0] == 0x40 && t[1] == 0; }
    int m_w, m_h, m_rate, m_version;
    int m_frames = 0, m_forcedFrames = -1;
    Bytes m_tags;
};

// Action assembler: script bytecode with labels resolved for Jump and If.
class Actions {
public:
    Actions &op(int code) { m_out.push_back(uint8_t(code)); return *this; }
    Actions &action(int code, const Bytes &data);   // long form: code, length, data
    Actions &pushStr(const std::string &s);
    Actions &pushInt(int32_t v);
    Actions &pushFloat(float v);
    Actions &pushDouble(double v);
    Actions &pushBool(bool v);
    Actions &pushNull();
    Actions &pushUndef();
    Actions &pushReg(int n);
    Actions &pushConst(int index);                  // one-byte index below 256, else two-byte
    Actions &constantPool(const std::vector<std::string> &pool);
    Actions &gotoFrame(int index);
    Actions &gotoLabel(const std::string &label);
    Actions &gotoFrame2(bool play, int bias = 0);
    Actions &getUrl(const std::string &url, const std::string &target);
    Actions &getUrl2(int flags);
    Actions &setTarget(const std::string &path);
    Actions &storeRegister(int n);
    Actions &waitForFrame(int frame, int skip);
    Actions &label(const std::string &name);
    Actions &jump(const std::string &label);
    Actions &ifTrue(const std::string &label);
    Actions &with(const Actions &body);
    Actions &defineFunction(const std::string &name, const std::vector<std::string> &params, const Actions &body);
    // The bytecode; with end, the End action follows.
    Bytes bytes(bool end = true) const;

private:
    Bytes m_out;
    std::vector<std::pair<std::string, size_t>> m_labels;
    std::vector<std::pair<std::string, size_t>> m_fixups;   // where a 16-bit offset goes
};
enum { ActNextFrame = 0x04, ActPrevFrame = 0x05, ActPlay = 0x06, ActStop = 0x07, ActAdd = 0x0A,
       ActSubtract = 0x0B, ActMultiply = 0x0C, ActDivide = 0x0D, ActEquals = 0x0E, ActLess = 0x0F,
       ActAnd = 0x10, ActOr = 0x11, ActNot = 0x12, ActStringEquals = 0x13, ActStringLength = 0x14,
       ActStringExtract = 0x15, ActPop = 0x17, ActToInteger = 0x18, ActGetVariable = 0x1C,
       ActSetVariable = 0x1D, ActSetTarget2 = 0x20, ActStringAdd = 0x21, ActGetProperty = 0x22,
       ActSetProperty = 0x23, ActTrace = 0x26, ActCallFunction = 0x3D, ActReturn = 0x3E,
       ActModulo = 0x3F, ActNewObject = 0x40, ActDefineLocal = 0x3C, ActInitObject = 0x43,
       ActTypeOf = 0x44, ActAdd2 = 0x47, ActLess2 = 0x48, ActEquals2 = 0x49, ActToNumber = 0x4A,
       ActToString = 0x4B, ActPushDuplicate = 0x4C, ActStackSwap = 0x4D, ActGetMember = 0x4E,
       ActSetMember = 0x4F, ActIncrement = 0x50, ActDecrement = 0x51, ActCallMethod = 0x52,
       ActBitAnd = 0x60, ActBitOr = 0x61, ActBitXor = 0x62, ActBitLShift = 0x63, ActBitRShift = 0x64,
       ActBitURShift = 0x65, ActStrictEquals = 0x66, ActCall = 0x9E };

Bytes doAction(const Actions &a);
// A button record: state bits (1 up, 2 over, 4 down, 8 hit), character, layer and matrix.
struct ButtonRecord { int states; int character; int layer; Matrix matrix; };
Bytes defineButton(int id, const std::vector<ButtonRecord> &records, const Actions &onRelease);
// Condition word: transition bits 0-8 and a key code in bits 9-15.
struct ButtonCondition { int conditions; Actions actions; };
Bytes defineButton2(int id, bool trackAsMenu, const std::vector<ButtonRecord> &records,
                    const std::vector<ButtonCondition> &conditions);

// "ZVP" package around a metadata block (already in its stored form) and an image.
Bytes zvpPackage(const Bytes &metadataBlock, const Bytes &image);

}  // namespace zovw

#endif
