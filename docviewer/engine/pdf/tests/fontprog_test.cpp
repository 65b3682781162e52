// Embedded font programs against fontTools and poppler: compact (CFF) programs read into
// synthesised faces whose glyph boxes and advances match fontTools' reading of the same program,
// the Type 2 interpreter's arithmetic, widths and limits, hostile programs refused without a
// crash, and real PDF pages (cairo, ghostscript) drawn with their own embedded faces.
#include "pdf_fixture.h"

#include "cff_font.h"
#include "font_faces.h"
#include "font_internal.h"
#include "pal_mem.h"
#include "path.h"
#include "pdf_glyphnames.h"
#include "testfiles.h"


#include <cstring>
#include <sstream>

namespace {

const char *const kNimbusRoman = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

struct PeerGlyph {
    int unicode, advance, xMin, yMin, xMax, yMax;
};

// Font 0 of a program as a face: opened, loaded and closed again.
int loadCff(const std::string &bytes, Engine_Context *ctx, GlyphNameMap *names, int cidMode, FontFace **face,
            char16_t **codes)
{
    CffFont *font = nullptr;
    Stream *stream = Stream_openMemory(bytes.data(), bytes.size());
    int r = Cff_open(stream, &font);
    if (!r)
        r = Cff_loadFace(font, 0, ctx, names, face, codes, cidMode);
    else
        *face = nullptr;
    Cff_close(font);
    Stream_close(stream);
    return r;
}

// A glyph's box in font units, from the face's outline.
bool glyphBox(Engine_Context *ctx, FontFace *face, uint16_t glyph, int32_t box[4])
{
    GlyphOutline *o = nullptr;
    if (face->outline(face, glyph, &o) || !o)
        return false;
    Path *path = nullptr;
    bool ok = GlyphOutline_toPath(o, &path) == 0;
    Rect r{};
    ok = ok && !Path_isEmpty(path) && Path_getBounds(ctx, path, &r) == 0;
    if (ok) {
        box[0] = r.x0;
        box[1] = r.y0;
        box[2] = r.x1;
        box[3] = r.y1;
    }
    Path_destroy(path);
    GlyphOutline_destroy(o);
    return ok;
}

// An identity Font-DICT record over local subroutines.
struct Fd {
    std::vector<std::string> subrs;
    std::vector<uint32_t> starts;
    std::string data;
    CffSubrs global{};
    CffFdInfo info{};
    Fd(int32_t defaultWidth = 0, int32_t nominalWidth = 0, std::vector<std::string> locals = {})
        : subrs(std::move(locals))
    {
        starts.push_back(0);
        for (const std::string &s : subrs) {
            data += s;
            starts.push_back(uint32_t(data.size()));
        }
        info.defaultWidthX = defaultWidth;
        info.nominalWidthX = nominalWidth;
        const float m[6] = {1, 0, 0, 1, 0, 0};
        memcpy(info.matrix, m, sizeof m);
        info.local = {reinterpret_cast<const uint8_t *>(data.data()), starts.data(), int32_t(subrs.size())};
        info.global = &global;
    }
};

// Charstring numbers in their shortest encoding.
std::string num(int v)
{
    if (v >= -107 && v <= 107)
        return std::string(1, char(v + 139));
    return std::string{char(28), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

int run(Fd &fd, const std::string &cs, int32_t *advance, GlyphOutline **keep = nullptr)
{
    GlyphOutline *o = nullptr;
    EXPECT_EQ(GlyphOutline_create(&o, GLYPH_OUTLINE_CODE), 0);
    const int r = Type2_run(o, reinterpret_cast<const uint8_t *>(cs.data()), cs.size(), &fd.info, advance);
    if (keep && !r) {
        GlyphOutline_finish(o);
        *keep = o;
    } else {
        GlyphOutline_destroy(o);
    }
    return r;
}

} // namespace

TEST_F(PdfTest, Type2WidthsArithmeticAndLimits)
{
    const std::string rmoveto = "\x15", endchar = "\x0e", callsubr = "\x0a", ret = "\x0b";
    auto esc = [](int op) { return std::string{char(12), char(op)}; };
    struct Case {
        const char *what;
        std::string cs;
        int result;
        int32_t advance;
    } cases[] = {
        {"no width argument: defaultWidthX", num(100) + num(0) + rmoveto + endchar, 0, 300},
        {"width argument: nominalWidthX plus it", num(20) + num(100) + num(0) + rmoveto + endchar, 0, 520},
        {"eq leaves 0, taken as width", num(4) + num(5) + esc(15) + endchar, 0, 500},
        {"roll 3 1 turns 1 2 3 into 3 1 2", num(1) + num(2) + num(3) + num(3) + num(1) + esc(30) + esc(18) + esc(18) +
                                              num(0) + num(0) + rmoveto + endchar, 0, 503},
        {"16.16 operand of 1.5 is 1", std::string("\xff\x00\x01\x80\x00", 5) + endchar, 0, 501},
        {"49 numbers", [&] { std::string s; for (int i = 0; i < 49; i++) s += num(1); return s + endchar; }(), 3351, 0},
        {"division by zero", num(4) + num(0) + esc(12) + endchar, 3345, 0},
        {"square root of a negative value", num(-4) + esc(26) + endchar, 3345, 0},
        {"number cut short", std::string("\x1c\x01", 2), 3351, 0},
        {"return at depth 0", ret, 3350, 0},
        {"put outside the transient array", num(1) + num(32) + esc(20) + endchar, 3346, 0},
        {"roll with a negative count", num(1) + num(-1) + num(0) + esc(30) + endchar, 3348, 0},
        {"rlineto with an odd count", num(1) + num(2) + num(3) + "\x05" + endchar, 3345, 0},
        {"unknown operator", std::string("\x02", 1), 3351, 0},
        {"subroutine outside the list", num(5) + callsubr + endchar, 3349, 0},
    };
    for (const Case &c : cases) {
        Fd fd(300, 500);
        int32_t advance = -1;
        EXPECT_EQ(run(fd, c.cs, &advance), c.result) << c.what;
        if (!c.result) {
            EXPECT_EQ(advance, c.advance) << c.what;
        }
    }

    // Subroutines that call themselves end at the nesting limit; ones that fan out end at the
    // operator budget, well before they could run for long.
    Fd self(0, 0, {num(-107) + callsubr + ret});
    int32_t advance = 0;
    EXPECT_EQ(run(self, num(-107) + callsubr + endchar, &advance), T2_ERR_SUBR);
    std::vector<std::string> fan;
    for (int k = 0; k < 10; k++) {
        std::string s;
        for (int j = 0; j < 30; j++)
            s += k < 9 ? num(k + 1 - 107) + callsubr : num(1) + esc(18);
        fan.push_back(s + ret);
    }
    Fd fanOut(0, 0, fan);
    EXPECT_EQ(run(fanOut, num(-107) + callsubr + endchar, &advance), T2_ERR_BUDGET);

    // endchar with four values is an accented character: a composite, no path of its own.
    Fd plain;
    GlyphOutline *o = nullptr;
    ASSERT_EQ(run(plain, num(10) + num(200) + num(65) + num(194) + endchar, &advance, &o), 0);
    ASSERT_NE(o->buffer, nullptr);
    EXPECT_EQ(o->buffer[0] & 0x0F, GLYPH_OP_COMPOSITE);
    GlyphOutline_destroy(o);
}

class CffTest : public PdfTest {
protected:
    std::string cff;
    std::vector<PeerGlyph> peer;
    void readPeer(const std::string &subsetText = "")
    {
        const std::string out = sandbox.path("/font.cff").toStdString(), list = sandbox.path("/glyphs.txt").toStdString();
        int rc = 0;
        const std::string extra = subsetText.empty() ? "" : " '" + subsetText + "'";
        PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + PDF_TEST_SCRIPTS + "/cff_peer.py " + kNimbusRoman + " " + out +
                        " " + list + extra + " 2>&1",
                    &rc);
        ASSERT_EQ(rc, 0);
        cff = readFileString(out);
        std::istringstream in(readFileString(list));
        PeerGlyph g;
        while (in >> g.unicode >> g.advance >> g.xMin >> g.yMin >> g.xMax >> g.yMax)
            peer.push_back(g);
        ASSERT_FALSE(cff.empty());
        ASSERT_FALSE(peer.empty());
    }
    int load(const std::string &bytes, FontFace **face, char16_t **codes)
    {
        GlyphNameMap *names = nullptr;
        EXPECT_EQ(GlyphNames_createMap(&names), 0);
        const int r = loadCff(bytes, ctx, names, 0, face, codes);
        GlyphNames_destroyMap(names);
        return r;
    }
};

// The opened program's names and custom strings as fontTools reads them; one font loads twice.
TEST_F(CffTest, OpenedProgramsGiveNamesStringsAndFaces)
{
    readPeer();
    CffFont *font = nullptr;
    Stream *stream = Stream_openMemory(cff.data(), cff.size());
    ASSERT_EQ(Cff_open(stream, &font), 0);
    const char *const *fontNames = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Cff_getNames(font, &fontNames, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(fontNames[0], "NimbusRoman-Regular");
    const char *const *again = nullptr;
    ASSERT_EQ(Cff_getNames(font, &again, &count), 0);
    EXPECT_EQ(again, fontNames) << "the names are made once";
    char *text = nullptr;
    ASSERT_EQ(Cff_getString(font, 391, &text), 0);
    EXPECT_STREQ(text, "IJ");
    Pal_Mem_free(text);
    ASSERT_EQ(Cff_getString(font, 392, &text), 0);
    EXPECT_STREQ(text, "Abreve");
    Pal_Mem_free(text);
    EXPECT_EQ(Cff_getString(font, 390, &text), CFF_ERR_STRING_SID) << "a standard string is no custom one";
    EXPECT_EQ(Cff_getString(font, 391 + 616, &text), CFF_ERR_STRING_RANGE);
    EXPECT_EQ(text, nullptr);
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    for (int pass = 0; pass < 2; pass++) {
        FontFace *face = nullptr;
        char16_t *codes = nullptr;
        EXPECT_EQ(Cff_loadFace(font, 0, ctx, names, &face, &codes, 0), 0) << "pass " << pass;
        EXPECT_NE(face, nullptr);
        FontFace_destroy(face);
        Pal_Mem_free(codes);
    }
    FontFace *face = nullptr;
    EXPECT_EQ(Cff_loadFace(font, 1, ctx, names, &face, nullptr, 0), CFF_ERR_INDEX_ITEM) << "only one font";
    EXPECT_EQ(face, nullptr);
    GlyphNames_destroyMap(names);
    Cff_close(font);
    Cff_close(nullptr);
    Stream_close(stream);
    // Programs cut inside the header or the INDEXes that follow it do not open.
    for (size_t cut : {size_t(0), size_t(3), size_t(5), size_t(40)}) {
        font = reinterpret_cast<CffFont *>(1);
        stream = Stream_openMemory(cff.data(), cut);
        EXPECT_NE(Cff_open(stream, &font), 0) << cut;
        EXPECT_EQ(font, nullptr) << cut;
        Stream_close(stream);
    }
}

namespace {

// A stream over bytes that seeks, and whose reads fail from one place on (a damaged medium).
struct FailingStream {
    Stream base;
    const uint8_t *data;
    size_t size, failAt, pos;
};

int failingFill(Stream *s)
{
    auto *f = reinterpret_cast<FailingStream *>(s);
    if (f->pos >= f->size)
        return -1;
    if (f->pos >= f->failAt) {
        s->pendingError = 4242;
        return -1;
    }
    const size_t n = std::min<size_t>(16, std::min(f->size, f->failAt) - f->pos);
    s->cur = f->data + f->pos;
    s->end = s->cur + n;
    f->pos += n;
    return *s->cur++;
}

int failingSeek(Stream *s, uint64_t offset)
{
    auto *f = reinterpret_cast<FailingStream *>(s);
    if (offset > f->size)
        return STREAM_ERR_SEEK_RANGE;
    f->pos = size_t(offset);
    s->cur = s->end = f->data + f->pos;
    return 0;
}

FailingStream failingStream(const std::string &bytes, size_t failAt)
{
    FailingStream f{};
    f.base.fill = failingFill;
    f.base.seek = failingSeek;
    f.base.length = bytes.size();
    f.data = reinterpret_cast<const uint8_t *>(bytes.data());
    f.size = bytes.size();
    f.failAt = failAt;
    f.base.cur = f.base.end = f.data;
    return f;
}

} // namespace

TEST_F(CffTest, ProgramsAreReadThroughASeekingStreamAndItsErrorsAreTheResult)
{
    readPeer();
    // A stream that cannot seek (a filter) is refused.
    Stream *memory = Stream_openMemory(cff.data(), cff.size());
    Stream *hex = nullptr;
    ASSERT_EQ(Stream_openAsciiHexDecode(memory, &hex), 0);
    CffFont *font = reinterpret_cast<CffFont *>(1);
    EXPECT_EQ(Cff_open(hex, &font), STREAM_ERR_NO_SEEK);
    EXPECT_EQ(font, nullptr);
    Stream_close(hex);
    Stream_close(memory);
    // A read failing anywhere in the program is the open's or the face's result, never taken for
    // damaged data; past the end nothing fails.
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    int openFailures = 0, faceFailures = 0;
    for (size_t failAt = 0; failAt <= cff.size(); failAt += failAt < 64 ? 7 : 211) {
        FailingStream f = failingStream(cff, failAt);
        font = nullptr;
        FontFace *face = nullptr;
        char16_t *codes = nullptr;
        int r = Cff_open(&f.base, &font);
        if (r) {
            EXPECT_EQ(r, 4242) << failAt;
            openFailures++;
        } else {
            r = Cff_loadFace(font, 0, ctx, names, &face, &codes, 0);
            EXPECT_TRUE(r == 0 || r == 4242) << failAt << ": " << r;
            faceFailures += r != 0;
        }
        FontFace_destroy(face);
        Pal_Mem_free(codes);
        Cff_close(font);
    }
    FailingStream whole = failingStream(cff, cff.size());
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(Cff_open(&whole.base, &font), 0);
    EXPECT_EQ(Cff_loadFace(font, 0, ctx, names, &face, &codes, 0), 0);
    FontFace_destroy(face);
    Pal_Mem_free(codes);
    Cff_close(font);
    GlyphNames_destroyMap(names);
    EXPECT_GT(openFailures, 0);
    EXPECT_GT(faceFailures, 0);
}

TEST(CffDicts, ReadersTakeTheOperatorsTheirDictHolds)
{
    struct Case {
        bool top;
        std::string bytes;
        int result;
    } cases[] = {
        {true, "\x8b\x11", 0},                                  // CharStrings with one integer
        {true, "\x8b\x8b\x06", CFF_ERR_TOP_OPERATOR},          // BlueValues has no place in a Top DICT
        {true, std::string(49, '\x8b') + "\x11", CFF_ERR_DICT_STACK},
        {true, "\x1c\x01", CFF_ERR_DICT_END},                   // a 16-bit operand cut short
        {true, "\x1e\x1f\x11", CFF_ERR_DICT_OPERANDS},        // CharStrings given a real
        {true, "\x1e\xa1\xa2\xff\x11", CFF_ERR_REAL},       // two decimal points
        {true, "\x8b\x8b\x8b\x0c\x1e", 0},                   // ROS
        {true, "\x8b\x8b\x0c\x1e", CFF_ERR_DICT_OPERANDS},    // ROS needs three
        {true, "\x8b\x0c", CFF_ERR_DICT_END},                   // an escape with no second byte
        {false, "\x8b\x8b\x06", 0},                            // BlueValues is a Private DICT's
        {false, "\x8b\x11", CFF_ERR_PRIVATE_OPERATOR},
        {false, "\x1e\x1f\x14", CFF_ERR_DICT_OPERANDS},       // defaultWidthX given a real
        {false, std::string("\xf7\x00\x15", 3), 0},             // nominalWidthX 108
    };
    for (const Case &c : cases) {
        const std::string bytes = "pad" + c.bytes; // the DICT starts inside the program
        Stream *s = Stream_openMemory(bytes.data(), bytes.size());
        CffDict *d = nullptr;
        ASSERT_EQ(c.top ? CffDict_createTop(s, 3, bytes.size(), &d) : CffDict_createPrivate(s, 3, bytes.size(), &d), 0);
        EXPECT_EQ(c.top ? CffDict_loadTop(d) : CffDict_parse(d), c.result) << (c.top ? "top " : "private ") << c.result;
        CffDict_destroy(d);
        // A DICT said to run past the program's end is refused.
        ASSERT_EQ(CffDict_createTop(s, 3, bytes.size() + 1, &d), 0);
        EXPECT_EQ(CffDict_parse(d), CFF_ERR_DICT_END);
        CffDict_destroy(d);
        Stream_close(s);
    }
    CffDict_destroy(nullptr);
}

TEST_F(CffTest, GlyphBoxesAndAdvancesMatchFontTools)
{
    readPeer();
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(load(cff, &face, &codes), 0);
    ASSERT_EQ(FontEngine_addFace(ctx, face), 0);
    // The program has the standard encoding: code 0x41 is "A", 0x27 the right quote.
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes[0x41], u'A');
    EXPECT_EQ(codes[0x27], u'\x2019');
    Pal_Mem_free(codes);
    int compared = 0;
    for (const PeerGlyph &g : peer) {
        const char16_t c = char16_t(g.unicode);
        uint16_t glyph = 0;
        uint8_t faceIndex = 0;
        int32_t remaining = 1;
        ASSERT_EQ(face->charMap(face, &c, 1, 0, &glyph, &faceIndex, &remaining), 0);
        ASSERT_NE(glyph, 0) << "U+" << std::hex << g.unicode;
        int32_t bearing = 0, advance = 0;
        ASSERT_EQ(face->advances(face, &glyph, &c, 1, 0, &faceIndex, &bearing, &advance), 0);
        EXPECT_NEAR(double(advance) * face->unitsPerEm / 16384.0, g.advance, 1.5) << "U+" << std::hex << g.unicode;
        int32_t box[4];
        const bool inked = glyphBox(ctx, face, glyph, box);
        EXPECT_EQ(inked, g.xMin || g.yMin || g.xMax || g.yMax) << "U+" << std::hex << g.unicode;
        if (!inked)
            continue;
        const int expected[4] = {g.xMin, g.yMin, g.xMax, g.yMax};
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(box[i], expected[i], 2.0) << "U+" << std::hex << g.unicode << " side " << i;
        compared++;
    }
    EXPECT_GT(compared, 700);
    FontEngine_removeFace(ctx, face);
}

TEST_F(CffTest, DamagedProgramsEndInAnErrorOrAFace)
{
    // Every cut of a subset program, and bytes changed at many places: each load gives a face or
    // a result code, within the sanitizers and without running long.
    readPeer("Hamburgefonstiv");
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(load(cff, &face, &codes), 0);
    FontFace_destroy(face);
    Pal_Mem_free(codes);
    int failures = 0;
    auto attempt = [&](const std::string &bytes) {
        FontFace *f = nullptr;
        char16_t *c = nullptr;
        const int r = load(bytes, &f, &c);
        if (r) {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(c, nullptr);
            failures++;
        }
        FontFace_destroy(f);
        Pal_Mem_free(c);
    };
    for (size_t cut = 0; cut < cff.size(); cut += cut < 64 ? 1 : 7)
        attempt(cff.substr(0, cut));
    uint32_t seed = 17;
    for (int i = 0; i < 1500; i++) {
        std::string bytes = cff;
        for (int k = 0; k < 1 + i % 4; k++) {
            seed = seed * 1103515245u + 12345u;
            const size_t at = (seed >> 8) % bytes.size();
            const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x1C, 0x0A, 0x1D, uint8_t(seed >> 24)};
            bytes[at] = char(values[(seed >> 4) % 8]);
        }
        attempt(bytes);
    }
    EXPECT_GT(failures, 100);

    // Hand-made damage: counts and offsets that point far outside the data.
    EXPECT_EQ(load(std::string("\x01\x00\x04\x01", 4), &face, &codes), CFF_ERR_INDEX_FIT);
    EXPECT_EQ(load(std::string("\x01\x00\x04", 3), &face, &codes), CFF_ERR_HEADER);
    std::string offsets = cff;
    offsets[offsets[2] + 2] = 9; // Name INDEX offset size 9
    EXPECT_EQ(load(offsets, &face, &codes), CFF_ERR_INDEX_OFFSIZE);
}

// A hand-made CID-keyed program of two glyphs and one Font DICT: its FDSelect names the one
// Font DICT for both glyphs (the face loads), or a second one that does not exist for the
// second glyph (the load fails with the Font DICT error, leaving nothing behind).
TEST_F(CffTest, FdSelectBeyondTheFontDictsFails)
{
    auto offset = [](uint32_t v) {
        return std::string{char(0x1D), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto program = [&](uint8_t secondFd) {
        // header 4, Name INDEX 6, Top DICT INDEX 30, String and Global Subr INDEXes 2 each: 44.
        const uint32_t charStrings = 44, fdSelect = 52, fdArray = 55, priv = 67;
        const std::string ros("\x8B\x8B\x8B\x0C\x1E", 5);
        const std::string top = ros + offset(charStrings) + "\x11" + offset(fdArray) + "\x0C\x24" +
                                offset(fdSelect) + "\x0C\x25";
        std::string b("\x01\x00\x04\x01", 4);
        b += std::string("\x00\x01\x01\x01\x02", 5) + "A";
        b += std::string("\x00\x01\x01\x01", 4) + char(1 + top.size()) + top;
        b += std::string("\x00\x00\x00\x00", 4);
        EXPECT_EQ(b.size(), charStrings);
        b += std::string("\x00\x02\x01\x01\x02\x03\x0E\x0E", 8); // two glyphs: endchar
        b += std::string("\x00\x00", 2) + char(secondFd);         // FDSelect format 0
        const std::string fd = std::string("\x8D", 1) + offset(priv) + "\x12"; // Private: 2 bytes
        b += std::string("\x00\x01\x01\x01", 4) + char(1 + fd.size()) + fd;
        EXPECT_EQ(b.size(), priv);
        b += std::string("\x8B\x14", 2); // defaultWidthX 0
        return b;
    };
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    for (const auto &[secondFd, expected] : {std::make_pair(0, 0), std::make_pair(1, int(CFF_ERR_FD_INDEX)),
                                             std::make_pair(255, int(CFF_ERR_FD_INDEX))}) {
        const std::string bytes = program(uint8_t(secondFd));
        EXPECT_EQ(loadCff(bytes, ctx, names, 1, &face, &codes), expected)
            << "second glyph's Font DICT " << secondFd;
        EXPECT_EQ(face != nullptr, expected == 0);
        FontFace_destroy(face);
        Pal_Mem_free(codes);
        face = nullptr;
        codes = nullptr;
    }
    GlyphNames_destroyMap(names);
}

// A hand-made CID-keyed program whose glyphs 1 and 2 are CIDs 34 and 66 (in Adobe-Japan1 "A" and
// "a"), with its ordering as a custom string: read in Unicode mode its glyphs take the
// collection's characters (an ordering without a table leaves the CIDs themselves); in CID mode
// CID + 1.
TEST_F(CffTest, CidKeyedProgramsInUnicodeModeTakeTheirCollectionsCharacters)
{
    auto offset = [](uint32_t v) {
        return std::string{char(0x1D), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    auto program = [&](const std::string &ordering) {
        const std::string strings = "Adobe" + ordering;
        const std::string stringIx = std::string("\x00\x02\x01\x01\x06", 5) + char(6 + ordering.size()) + strings;
        const size_t topSize = 3 + 3 + 1 + 2 + 4 * 5 + 1 + 1 + 2 + 2;
        const uint32_t charStrings = uint32_t(4 + 6 + 5 + topSize + stringIx.size() + 2);
        const uint32_t charset = charStrings + 10, fdSelect = charset + 5, fdArray = fdSelect + 4;
        const uint32_t priv = fdArray + 5 + 7; // the Font DICT INDEX: 5 bytes and a 7-byte DICT
        const std::string top = std::string("\x1C\x01\x87\x1C\x01\x88\x8B\x0C\x1E", 9) + offset(charset) + "\x0F" +
                                offset(charStrings) + "\x11" + offset(fdArray) + "\x0C\x24" + offset(fdSelect) +
                                "\x0C\x25";
        EXPECT_EQ(top.size(), topSize);
        std::string b("\x01\x00\x04\x01", 4);
        b += std::string("\x00\x01\x01\x01\x02", 5) + "A";
        b += std::string("\x00\x01\x01\x01", 4) + char(1 + top.size()) + top;
        b += stringIx + std::string("\x00\x00", 2);
        EXPECT_EQ(b.size(), charStrings);
        b += std::string("\x00\x03\x01\x01\x02\x03\x04\x0E\x0E\x0E", 10); // three glyphs: endchar
        EXPECT_EQ(b.size(), charset);
        b += std::string("\x00\x00\x22\x00\x42", 5); // format 0: CIDs 34 and 66
        b += std::string("\x00\x00\x00\x00", 4);      // FDSelect format 0
        const std::string fdAt = std::string("\x8D", 1) + offset(priv) + "\x12";
        b += std::string("\x00\x01\x01\x01", 4) + char(1 + fdAt.size()) + fdAt;
        EXPECT_EQ(b.size(), priv);
        b += std::string("\x8B\x14", 2);
        return b;
    };
    struct Case {
        const char *ordering;
        int cidMode;
        char16_t present[2], absent;
    } cases[] = {
        {"Japan1", 0, {u'A', u'a'}, 34},
        {"Japan1", 1, {35, 67}, u'A'},
        {"Identity", 0, {34, 66}, u'A'},
    };
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    for (const Case &c : cases) {
        FontFace *face = nullptr;
        char16_t *codes = nullptr;
        ASSERT_EQ(loadCff(program(c.ordering), ctx, names, c.cidMode, &face, &codes), 0) << c.ordering;
        ASSERT_EQ(FontEngine_addFace(ctx, face), 0); // the glyphs are committed
        const char16_t asked[3] = {c.present[0], c.present[1], c.absent};
        uint16_t glyphs[3] = {0, 0, 0};
        ASSERT_EQ(FontFace_mapCharacters(face, asked, 3, glyphs), 0);
        EXPECT_NE(glyphs[0], 0) << c.ordering << " mode " << c.cidMode;
        EXPECT_NE(glyphs[1], 0) << c.ordering << " mode " << c.cidMode;
        EXPECT_NE(glyphs[0], glyphs[1]) << c.ordering << " mode " << c.cidMode;
        EXPECT_EQ(glyphs[2], 0) << c.ordering << " mode " << c.cidMode;
        FontEngine_removeFace(ctx, face);
        Pal_Mem_free(codes);
    }
    GlyphNames_destroyMap(names);
}

namespace {

int forgeFaces(Edr_Doc *doc)
{
    int n = 0;
    for (int32_t i = 0; i < doc->fontCount; i++) {
        char name[128];
        if (FontFace_getName(static_cast<FontFace *>(doc->fonts[i]), name, sizeof name) == 0 &&
            strstr(name, ":Forge:"))
            n++;
    }
    return n;
}

} // namespace

TEST_F(PdfTest, CompactFontsOfRealPagesBecomeTheirOwnFaces)
{
    // cairo writes an OpenType font's CFF as a Type1C simple font, ghostscript its own subsets of
    // Type 1 fonts the same way: both pages draw with faces built from the embedded programs,
    // and their text is what pdftotext reads.
    const QString cairoPdf = sandbox.path("/cairo.pdf"), gsPdf = sandbox.path("/gs.pdf");
    const QString script = sandbox.writeFile("/page.py",
                                             "import cairo, sys\n"
                                             "s = cairo.PDFSurface(sys.argv[1], 300, 200)\n"
                                             "c = cairo.Context(s)\n"
                                             "for i, face in enumerate(['Nimbus Roman', 'Nimbus Sans']):\n"
                                             "    c.select_font_face(face)\n"
                                             "    c.set_font_size(14)\n"
                                             "    c.move_to(20, 40 + 30 * i)\n"
                                             "    c.show_text('Quartz glyphs %d' % i)\n"
                                             "s.finish()\n");
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script.toStdString() + " " + cairoPdf.toStdString() + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const QString ps = sandbox.writeFile("/page.ps", "%!PS\n"
                                                     "/Times-Roman findfont 14 scalefont setfont\n"
                                                     "72 700 moveto (Quartz glyphs) show\n"
                                                     "/Helvetica-Bold findfont 20 scalefont setfont\n"
                                                     "72 650 moveto (Jumping fox) show\n"
                                                     "showpage\n");
    PdfTest_run("ps2pdf -dEmbedAllFonts=true -dPDFSETTINGS=/prepress " + ps.toStdString() + " " +
                    gsPdf.toStdString() + " 2>&1",
                &rc);
    ASSERT_EQ(rc, 0);
    for (const QString &path : {cairoPdf, gsPdf}) {
        const std::string bytes = readFileBytes(path).toStdString();
        ASSERT_NE(bytes.find("FontFile3"), std::string::npos) << path.toStdString();
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        EXPECT_EQ(forgeFaces(doc), 2) << path.toStdString();
        std::string popplerText = PdfTest_run("pdftotext " + path.toStdString() + " - 2>/dev/null");
        std::string ours = utf8(allText(doc));
        popplerText.erase(std::remove_if(popplerText.begin(), popplerText.end(), ::isspace), popplerText.end());
        ours.erase(std::remove_if(ours.begin(), ours.end(), ::isspace), ours.end());
        EXPECT_EQ(ours, popplerText) << path.toStdString();
    }
}

TEST_F(PdfTest, ExpertEncodedCompactProgramsGiveTheirCodesTheirGlyphs)
{
    // Three glyphs named by the expert charset (.notdef, space, exclamsmall) under the
    // predefined expert encoding, whose codes 0x20 and 0x21 name them.
    const std::string glyph = std::string("\x8b\xef\x8b\x15\xbd\x8b\x05\x8b\xbd\x05\x0e", 11);
    auto int32 = [](size_t v) { return std::string{char(29), char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string head = std::string("\x01\x00\x04\x01" "\x00\x01\x01\x01\x02" "A", 10);
    // The program with the given Encoding operand and the data after its empty Private DICT.
    auto program = [&](const std::string &encoding, const std::string &tail, size_t *privateOut) {
        const size_t topLength = 5 + 1 + 1 + 5 + 1 + encoding.size() + 1 + 2;
        const size_t charStringsAt = head.size() + 5 + topLength + 4;
        const size_t privateAt = charStringsAt + 3 + 4 + 3 * glyph.size();
        std::string out = head + std::string("\x00\x01\x01\x01", 4) + char(1 + topLength);
        out += int32(charStringsAt) + "\x11" + std::string("\x8b", 1) + int32(privateAt) + "\x12" + encoding +
               "\x10" + "\x8c\x0f";
        out += std::string("\x00\x00\x00\x00", 4);
        out += std::string("\x00\x03\x01\x01", 4) + char(1 + glyph.size()) + char(1 + 2 * glyph.size()) +
               char(1 + 3 * glyph.size()) + glyph + glyph + glyph;
        *privateOut = privateAt;
        return out + tail;
    };
    size_t privateAt = 0;
    const std::string cff = program("\x8c", "", &privateAt);
    ASSERT_EQ(cff.size(), privateAt);
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(loadCff(cff, ctx, names, 0, &face, &codes), 0);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes[0x20], u' ');
    EXPECT_EQ(codes[0x21], GlyphNames_lookup(names, "exclamsmall", 0));
    EXPECT_NE(codes[0x21], 0);
    EXPECT_EQ(codes[0x41], 0xF6E9); // "asuperior", not in the program, keeps its glyph-list character
    EXPECT_EQ(codes[0x23], 0);      // no name
    ASSERT_EQ(FontEngine_addFace(ctx, face), 0);
    uint16_t glyphs[2] = {};
    const char16_t chars[2] = {codes[0x20], codes[0x21]};
    ASSERT_EQ(FontFace_mapCharacters(face, chars, 2, glyphs), 0);
    EXPECT_NE(glyphs[0], 0);
    EXPECT_NE(glyphs[1], 0);
    FontEngine_removeFace(ctx, face);
    Pal_Mem_free(codes);

    // A custom encoding (format 0) right after the Private DICT: space at 0x41, exclamsmall at
    // 0x42; three codes for the two glyphs are too many.
    auto int32At = [&](size_t v) { return int32(v); };
    std::string custom = program(int32At(0), "", &privateAt);
    custom = program(int32At(privateAt), std::string("\x00\x02\x41\x42", 4), &privateAt);
    ASSERT_EQ(loadCff(custom, ctx, names, 0, &face, &codes), 0);
    EXPECT_EQ(codes[0x41], u' ');
    EXPECT_EQ(codes[0x42], GlyphNames_lookup(names, "exclamsmall", 0));
    EXPECT_EQ(codes[0x20], 0) << "a custom encoding names only its own codes";
    EXPECT_EQ(codes[0x21], 0);
    FontFace_destroy(face);
    Pal_Mem_free(codes);
    const std::string tooMany = program(int32At(privateAt), std::string("\x00\x03\x41\x42\x43", 5), &privateAt);
    EXPECT_EQ(loadCff(tooMany, ctx, names, 0, &face, &codes), CFF_ERR_ENCODING_COUNT);
    EXPECT_EQ(face, nullptr);
    GlyphNames_destroyMap(names);
}

// A font naming more glyphs than there are private-use codes: the codes run out instead of
// wrapping round onto names already given, and every name given keeps its code.
TEST(GlyphNames, PrivateCodesRunOutWithoutWrapping)
{
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    const int privateCodes = 0xF8FF - 0xE000 + 1;
    auto name = [](int i) { return "g" + std::to_string(i); };
    for (int i = 0; i < privateCodes; i++)
        ASSERT_EQ(GlyphNames_lookup(names, name(i).c_str(), 1), char16_t(0xE000 + i)) << i;
    EXPECT_EQ(GlyphNames_lookup(names, "oneTooMany", 1), 0);
    EXPECT_EQ(GlyphNames_lookup(names, "oneTooMany", 0), 0);
    EXPECT_EQ(GlyphNames_lookup(names, name(0).c_str(), 1), char16_t(0xE000));
    EXPECT_EQ(GlyphNames_lookup(names, name(privateCodes - 1).c_str(), 0), char16_t(0xF8FF));
    EXPECT_EQ(GlyphNames_lookup(names, "A", 1), u'A') << "standard names still answer";
    EXPECT_EQ(GlyphNames_lookup(names, "", 1), 0);
    GlyphNames_destroyMap(names);
}
