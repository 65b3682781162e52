// Type 1 font programs against fontTools and poppler: the PostScript token reader, the Type 1
// charstring interpreter (widths, flex, limits), whole programs read into synthesised faces whose
// glyph boxes and advances match fontTools', damaged programs refused without a crash, and a PDF
// page that embeds the program drawn with its own face.
#include "pdf_fixture.h"
#include "pdf_content.h"

#include "font_faces.h"
#include "font_internal.h"
#include "pal_mem.h"
#include "path.h"
#include "pdf_glyphnames.h"
#include "ps_tokens.h"
#include "type1_font.h"
#include "cmap.h"
#include "bitmap.h"
#include "surface.h"
#include "testfiles.h"


#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// Both sides of the comparisons start from this file: the tests read it directly and the Python
// peers get its path as an argument. The glyph counts asserted further down also hold for this
// font.
const char *const kNimbusType1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";

// The tokens of a text, read from the bytes or (throughStream) from a stream behind a hexadecimal
// filter, which hands its bytes over a window at a time.
std::vector<std::pair<int, std::string>> tokens(const std::string &text, int *error, bool throughStream = false)
{
    // The reader, and with throughStream the two streams under it, live for one call, and the
    // tokens come back as copies. The error is taken after the last token because
    // PsTokenReader_next returns null both at the end of the text and on a failure.
    PsTokenReader *r = nullptr;
    std::string hex;
    Stream *memory = nullptr, *filtered = nullptr;
    if (throughStream) {
        static const char digits[] = "0123456789abcdef";
        // The unsigned type matters: a signed char of 0x80 or more would give a negative index
        // into digits. No '>' is appended, so the filter sees the plain end of its source as the
        // end of the data.
        for (unsigned char c : text)
            hex += {digits[c >> 4], digits[c & 15]};
        memory = Stream_openMemory(hex.data(), hex.size());
        EXPECT_EQ(Stream_openAsciiHexDecode(memory, &filtered), 0);
        EXPECT_EQ(PsTokenReader_createOnStream(filtered, &r), 0);
    } else {
        EXPECT_EQ(PsTokenReader_create(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &r), 0);
    }
    // Closes at scope exit, after PsTokenReader_destroy below, so the reader is gone before the
    // streams it reads. The filter closes before the memory stream it draws from. When the text is
    // read from bytes, both pointers are null.
    struct Closer {
        Stream *a, *b;
        ~Closer()
        {
            Stream_close(a);
            Stream_close(b);
        }
    } closer{filtered, memory};
    std::vector<std::pair<int, std::string>> out;
    while (PsToken *t = PsTokenReader_next(r)) {
        // The text is taken by its length, not up to a zero byte, and copied before PsToken_free
        // releases it.
        out.push_back({t->kind, std::string(t->text, t->length)});
        PsToken_free(t);
    }
    *error = PsTokenReader_takeError(r);
    EXPECT_EQ(PsTokenReader_takeError(r), 0) << "taking the error clears it";
    PsTokenReader_destroy(r);
    return out;
}

// Charstring encryption with lenIV 4 zero bytes in front.
std::string encrypt(const std::string &plain)
{
    // The four leading zeros are what the interpreter drops after decryption, and they must agree
    // with the lenIV of 4 that runType1 passes on. The key runs over them too: it starts at 4330
    // (0x10EA), so the first zero becomes 0x10, the next key is 0xBF31 and the second zero becomes
    // 0xBF.
    const std::string in = std::string(4, '\0') + plain;
    std::string out;
    uint16_t key = 4330;
    for (unsigned char c : in) {
        const uint8_t e = uint8_t(c ^ (key >> 8));
        // The key moves on by the encrypted byte, not the plain one, which is what lets a
        // decrypter follow from the ciphertext alone. The u suffixes keep the product unsigned; at
        // most 65790 * 52845, it fits 32 bits before the cut to 16.
        key = uint16_t((e + key) * 52845u + 22719u);
        out += char(e);
    }
    return out;
}

// A charstring number in one of two forms. Values from -107 to 107 take one byte, v + 139, so 50
// becomes 189 and 0 becomes 139. Others take the marker 255 and four bytes, high byte first, so
// 500 becomes FF 00 00 01 F4. The format's two-byte forms are not produced, so 194 takes five
// bytes here.
std::string n1(int v)
{
    if (v >= -107 && v <= 107)
        return std::string(1, char(v + 139));
    std::string s(1, char(255));
    for (int k = 3; k >= 0; k--)
        s += char((uint32_t(v) >> (8 * k)) & 0xFF);
    return s;
}

// Runs one charstring given in plain form: it and its Subrs are encrypted first, so the
// interpreter's decryption is exercised as well. The result is Type1_run's own code. The number of
// curves is worked out from the outline when curves is given, even after a failed run.
int runType1(const std::string &plain, const std::vector<std::string> &subrs, int32_t *bearing, int32_t *width,
             int *curves = nullptr)
{
    std::vector<std::string> enc;
    for (const std::string &s : subrs)
        enc.push_back(encrypt(s));
    // Filled in a second loop because the entries point into the strings of enc. Taking the
    // pointers while enc still grew would leave them dangling once a push_back moved the strings.
    std::vector<Type1Program> programs;
    for (const std::string &s : enc)
        programs.push_back({reinterpret_cast<const uint8_t *>(s.data()), s.size()});
    const std::string cs = encrypt(plain);
    GlyphOutline *o = nullptr;
    EXPECT_EQ(GlyphOutline_create(&o, GLYPH_OUTLINE_CODE), 0);
    const int r = Type1_run(o, programs.data(), int32_t(programs.size()), reinterpret_cast<const uint8_t *>(cs.data()),
                            cs.size(), 4, bearing, width);
    if (curves) {
        *curves = 0;
        // The outline is finished before its path code is read; the walk below goes up to
        // GlyphOutline_length and stops early at an end code.
        GlyphOutline_finish(o);
        // Count the curve elements of the path code.
        for (size_t i = 0; o->buffer && i < GlyphOutline_length(o);) {
            const uint8_t op = o->buffer[i];
            // The low four bits hold the operation and GLYPH_OP_WIDE is a flag beside them, so the
            // operation has to be masked before it is compared.
            if ((op & 0x0F) == GLYPH_OP_CURVE)
                ++*curves;
            const size_t wide = (op & GLYPH_OP_WIDE) ? 2 : 1;
            // A curve carries six values, the operations up to GLYPH_OP_LINE two and the rest
            // none. Each value takes one byte, or two when wide, so a narrow curve is 1 + 6 = 7
            // bytes long and a wide one 13. A wrong step here would read coordinates as
            // operations.
            const size_t values = (op & 0x0F) == GLYPH_OP_CURVE ? 6 : (op & 0x0F) <= GLYPH_OP_LINE ? 2 : 0;
            if ((op & 0x0F) == GLYPH_OP_END)
                break;
            i += 1 + values * wide;
        }
    }
    GlyphOutline_destroy(o);
    return r;
}

} // namespace

TEST(PsTokens, ReadsTheConstructsOfFontProgramsAndCMaps)
{
    // The same checks run over both kinds of source, since a token may lie whole in memory or be
    // split between two windows of a filter.
    for (const bool throughStream : {false, true}) {
        SCOPED_TRACE(throughStream ? "from a stream" : "from bytes");
        int error = 0;
        auto t = tokens("(a(b)c) <48 65 6C> <7> /Name[ 12 -12 % note\r\n{ def } << >> (x\\ny\\\nz)", &error,
                        throughStream);
        EXPECT_EQ(error, 0);
        // Points that are easy to miss: the odd digit of <7> is filled up with a zero to 0x70, -12
        // comes back as a name and not as an integer, the comment ends at the carriage return, and
        // a backslash before a line end joins the two lines of a string.
        const std::vector<std::pair<int, std::string>> expected = {
            {PS_TOKEN_STRING, "a(b)c"}, {PS_TOKEN_STRING, "He\x6C"}, {PS_TOKEN_STRING, "\x70"},
            {PS_TOKEN_LITERAL, "Name"}, {PS_TOKEN_NAME, "["},        {PS_TOKEN_INTEGER, "12"},
            {PS_TOKEN_NAME, "-12"},     {PS_TOKEN_NAME, "{"},        {PS_TOKEN_NAME, "def"},
            {PS_TOKEN_NAME, "}"},       {PS_TOKEN_NAME, "<<"},       {PS_TOKEN_NAME, ">>"},
            {PS_TOKEN_STRING, "x\nyz"}};
        EXPECT_EQ(t, expected);
        // In order: a string end and a hexadecimal end without a start, a character that is no
        // hexadecimal digit, and two strings cut off by the end of the text.
        for (const char *bad : {"a )", "> b", "<4G>", "(open", "<12"}) {
            tokens(bad, &error, throughStream);
            EXPECT_EQ(error, PS_ERR_SYNTAX) << bad;
        }
        // A token without end is refused instead of growing without bound.
        tokens(std::string(200000, 'x'), &error, throughStream);
        EXPECT_EQ(error, PS_ERR_SYNTAX);
        // A long name crossing many of the filter's windows is read whole.
        t = tokens("/" + std::string(5000, 'n') + " def", &error, throughStream);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].second.size(), 5000u);
    }
    // A read error of the stream is the reader's error, not a syntax error.
    const std::string broken = "02>qmAKW]_+=M;QEW{"; // "/Name 12 (str" in ASCII85, then a bad character
    Stream *memory = Stream_openMemory(broken.data(), broken.size());
    Stream *filtered = nullptr;
    ASSERT_EQ(Stream_openAscii85Decode(memory, &filtered), 0);
    PsTokenReader *sr = nullptr;
    ASSERT_EQ(PsTokenReader_createOnStream(filtered, &sr), 0);
    int read = 0;
    // The string is still open when the filter meets the bad character, so it yields no token and
    // the loop ends after two.
    while (PsToken *tok = PsTokenReader_next(sr)) {
        PsToken_free(tok);
        read++;
    }
    EXPECT_EQ(read, 2) << "the name and the number";
    EXPECT_EQ(PsTokenReader_takeError(sr), STREAM_ERR_ASCII85);
    PsTokenReader_destroy(sr);
    Stream_close(filtered);
    Stream_close(memory);
    // The error stops the reader until it is taken; then reading goes on after the bad byte.
    const std::string text = ") def";
    PsTokenReader *r = nullptr;
    ASSERT_EQ(PsTokenReader_create(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &r), 0);
    EXPECT_EQ(PsTokenReader_next(r), nullptr);
    EXPECT_EQ(PsTokenReader_next(r), nullptr) << "the pending error holds the reader";
    EXPECT_EQ(PsTokenReader_takeError(r), PS_ERR_SYNTAX);
    PsToken *def = PsTokenReader_next(r);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(PsToken_is(def, "def"));
    PsToken_free(def);
    PsTokenReader_destroy(r);
    // Destroying a null reader has to be harmless.
    PsTokenReader_destroy(nullptr);
}

TEST(Type1Charstrings, WidthsFlexAndLimits)
{
    const std::string hsbw = "\x0d", rlineto = "\x05", rmoveto = "\x15", closepath = "\x09", endchar = "\x0e";
    const std::string callsubr = "\x0a", ret = "\x0b";
    int32_t bearing = 0, width = 0;
    // The bearing of 50 and the width of 500 come from hsbw. Three sides are drawn, right, up and
    // left, and closepath supplies the fourth.
    const std::string square = n1(50) + n1(500) + hsbw + n1(0) + n1(0) + rmoveto + n1(100) + n1(0) + rlineto + n1(0) +
                               n1(100) + rlineto + n1(-100) + n1(0) + rlineto + closepath + endchar;
    EXPECT_EQ(runType1(square, {}, &bearing, &width), 0);
    EXPECT_EQ(bearing, 50);
    EXPECT_EQ(width, 500);
    // A path operator before hsbw is refused, as the bearing gives the point the outline starts
    // from.
    EXPECT_EQ(runType1(n1(0) + n1(0) + rmoveto + endchar, {}, &bearing, &width), T1CS_ERR_NO_BEARING);

    // The usual flex arrangement: Subrs 0 ends flex, 1 starts it, 2 marks a point.
    const std::vector<std::string> flexSubrs = {
        n1(3) + n1(0) + std::string("\x0c\x10", 2) + std::string("\x0c\x11", 2) + std::string("\x0c\x11", 2) +
            std::string("\x0c\x21", 2) + ret,
        n1(0) + n1(1) + std::string("\x0c\x10", 2) + ret, n1(0) + n1(2) + std::string("\x0c\x10", 2) + ret};
    std::string flex = n1(0) + n1(500) + hsbw + n1(0) + n1(0) + rmoveto + n1(1) + callsubr;
    // Seven moves, each marked by Subr 2: the first gives the reference point and the other six
    // are the control and end points of two curves, hence the count of 2 below. While flex is on,
    // rmoveto collects points and does not start a new contour.
    for (int i = 0; i < 7; i++)
        flex += n1(10 + i) + n1(i % 2 ? 5 : -5) + rmoveto + n1(2) + callsubr;
    // Flex height 50 and the end point (100, 0) are the three arguments of routine 0; the last
    // zero is the Subr number.
    flex += n1(50) + n1(100) + n1(0) + n1(0) + callsubr + endchar;
    int curves = -1;
    EXPECT_EQ(runType1(flex, flexSubrs, &bearing, &width, &curves), 0);
    EXPECT_EQ(curves, 2);

    // seac draws nothing; nesting past 20 calls, division by zero, othersubr 0 outside flex and
    // pop past the stack fail the glyph.
    EXPECT_EQ(runType1(n1(0) + n1(500) + hsbw + n1(0) + n1(0) + n1(0) + n1(65) + n1(194) +
                           std::string("\x0c\x06", 2) + endchar,
                       {}, &bearing, &width, &curves),
              0);
    EXPECT_EQ(curves, 0);
    // Subr 0 calls itself, so the depth limit has to end the run.
    EXPECT_EQ(runType1(n1(0) + n1(500) + hsbw + n1(0) + callsubr, {n1(0) + callsubr + ret}, &bearing, &width),
              T1CS_ERR_NESTING);
    // Here 4 is divided by 0; the bytes 0C 0C are div.
    EXPECT_EQ(runType1(n1(4) + n1(0) + std::string("\x0c\x0c", 2), {}, &bearing, &width), T1CS_ERR_ARGUMENTS);
    EXPECT_EQ(runType1(n1(0) + n1(0) + std::string("\x0c\x10", 2), {}, &bearing, &width), T1CS_ERR_OTHERSUBR);
    std::string pops;
    for (int i = 0; i < 30; i++)
        pops += std::string("\x0c\x11", 2);
    EXPECT_EQ(runType1(pops, {}, &bearing, &width), T1CS_ERR_SYNTAX);
    EXPECT_EQ(runType1(n1(7) + callsubr, {}, &bearing, &width), T1CS_ERR_SUBR);
    // A fan of calls that keeps within the nesting limit and must be stopped by the amount of
    // work. Subr 0 calls Subr 1 ten times, that one calls Subr 2 ten times, and so on to Subr 19
    // at depth 20, which would run 10 to the power of 19 times. The last one holds only harmless
    // stem hints, so no other error can come first.
    std::vector<std::string> fan;
    for (int k = 0; k < 20; k++) {
        std::string s;
        for (int j = 0; j < 10; j++)
            s += k < 19 ? n1(k + 1) + callsubr : n1(0) + n1(0) + std::string("\x01");
        fan.push_back(s + ret);
    }
    EXPECT_EQ(runType1(n1(0) + n1(500) + hsbw + n1(0) + callsubr, fan, &bearing, &width), T1CS_ERR_BUDGET);
}

class Type1Test : public PdfTest {
protected:
    // Loads a program from memory and returns Type1_loadFace's result. The stream and the glyph
    // name map are both gone on return, so the face must not refer to either. On success the
    // caller owns the face until it is handed to FontEngine_addFace, and frees the codes with
    // Pal_Mem_free.
    int load(const std::string &bytes, FontFace **face, char16_t **codes)
    {
        GlyphNameMap *names = nullptr;
        EXPECT_EQ(GlyphNames_createMap(&names), 0);
        Stream *s = Stream_openMemory(bytes.data(), bytes.size());
        EXPECT_NE(s, nullptr);
        const int r = Type1_loadFace(s, ctx, names, face, codes);
        Stream_close(s);
        GlyphNames_destroyMap(names);
        return r;
    }
    // Set by runPeer, so a test has to call that first before it reads either file.
    std::string pdfPath, listPath;
    // Has the Python peer write the list of glyph boxes and the one-page PDF from the same font.
    // The page text 'Quartz glyphs' is repeated in the tests that read or draw the page and must
    // stay the same there. ASSERT_EQ returns without a value, so this has to remain a void
    // function.
    void runPeer()
    {
        pdfPath = sandbox.path("/type1.pdf").toStdString();
        listPath = sandbox.path("/type1.txt").toStdString();
        int rc = 0;
        PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + PDF_TEST_SCRIPTS + "/type1_peer.py " + kNimbusType1 + " " +
                        listPath + " " + pdfPath + " 'Quartz glyphs' 2>&1",
                    &rc);
        ASSERT_EQ(rc, 0);
    }
};

TEST_F(Type1Test, GlyphBoxesAndAdvancesMatchFontTools)
{
    runPeer();
    const std::string program = readFileString(kNimbusType1);
    FontFace *face = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(load(program, &face, &codes), 0);
    EXPECT_EQ(codes, nullptr); // the standard encoding: the PDF font layer applies it
    ASSERT_EQ(FontEngine_addFace(ctx, face), 0);
    std::istringstream in(readFileString(listPath));
    int u, advance, box[4], compared = 0;
    // Each line of the list holds a character code, the advance and the box as left, bottom, right
    // and top, in font units.
    while (in >> u >> advance >> box[0] >> box[1] >> box[2] >> box[3]) {
        const char16_t c = char16_t(u);
        uint16_t glyph = 0;
        uint8_t faceIndex = 0;
        int32_t remaining = 1, bearing = 0, ours = 0;
        ASSERT_EQ(face->charMap(face, &c, 1, 0, &glyph, &faceIndex, &remaining), 0);
        // Glyph 0 stands for a character the face does not have.
        ASSERT_NE(glyph, 0) << "U+" << std::hex << u;
        ASSERT_EQ(face->advances(face, &glyph, &c, 1, 0, &faceIndex, &bearing, &ours), 0);
        // The face gives advances in 1/16384 of an em. With 1000 units per em, 8192 comes to 8192
        // * 1000 / 16384 = 500 units. The tolerance leaves room for the rounding in between.
        EXPECT_NEAR(double(ours) * face->unitsPerEm / 16384.0, advance, 1.5) << "U+" << std::hex << u;
        GlyphOutline *o = nullptr;
        if (face->outline(face, glyph, &o) || !o)
            continue;
        Path *path = nullptr;
        Rect r{};
        // The order counts: bounds are asked for only when a path was made and is not empty. Lines
        // whose box is four zeros have their advance checked but not their box.
        if (GlyphOutline_toPath(o, &path) == 0 && !Path_isEmpty(path) && Path_getBounds(ctx, path, &r) == 0 &&
            (box[0] || box[1] || box[2] || box[3])) {
            EXPECT_NEAR(r.x0, box[0], 2.0) << "U+" << std::hex << u;
            EXPECT_NEAR(r.y0, box[1], 2.0) << "U+" << std::hex << u;
            EXPECT_NEAR(r.x1, box[2], 2.0) << "U+" << std::hex << u;
            EXPECT_NEAR(r.y1, box[3], 2.0) << "U+" << std::hex << u;
            compared++;
        }
        Path_destroy(path);
        GlyphOutline_destroy(o);
    }
    // Characters without an outline or a box are passed over above, so this floor keeps the test
    // from succeeding with hardly a glyph compared.
    EXPECT_GT(compared, 700);
    // The face was given to the engine, so it is taken out through the engine and not destroyed
    // directly.
    FontEngine_removeFace(ctx, face);
}

namespace {

// Everything a stream gives, and its pending error afterwards.
std::string drain(Stream *s, int *error)
{
    std::string out;
    // A negative value means the end or a failure alike, so the pending error has to be taken
    // afterwards to tell them apart.
    for (int c; (c = Stream_getc(s)) >= 0;)
        out += char(c);
    *error = Stream_takeError(s);
    return out;
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Four bytes make a number written as five base-85 digits from '!'. A last group of n bytes is
// filled up with zeros and cut to n + 1 characters: a single 'M' gives 0x4D000000, whose first two
// digits are 24 and 63, so "9`" is written. Four zero bytes are written out in full, without the
// short form 'z'.
std::string ascii85Of(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint32_t v = 0;
        const size_t n = std::min<size_t>(4, bytes.size() - i);
        for (size_t k = 0; k < 4; k++)
            v = v << 8 | (k < n ? uint8_t(bytes[i + k]) : 0);
        char group[5];
        // Division yields the lowest digit first, so the group is filled from its end.
        for (int k = 4; k >= 0; k--, v /= 85)
            group[k] = char('!' + v % 85);
        out.append(group, n + 1);
    }
    return out + "~>";
}

} // namespace

TEST_F(Type1Test, TheEexecStreamDecryptsAsFontToolsDoes)
{
    // fontTools encrypts and decrypts; the stream must give the same plain bytes for binary,
    // hexadecimal and PFB-headed sections, and for the real program's own section read through a
    // filter (a source that delivers its bytes a window at a time).
    const std::string dir = sandbox.path("/eexec").toStdString();
    int rc = 0;
    const std::string said = PdfTest_run("mkdir -p " + dir + " && " + std::string(PDF_TEST_PYTHON) +
                                             std::string(" ") + PDF_TEST_SCRIPTS + "/eexec_peer.py " + kNimbusType1 + " " + dir + " 2>&1",
                                         &rc);
    ASSERT_EQ(rc, 0) << said;
    const std::string text = readFileString(dir + "/text.plain");
    // A fixed size makes sure that the comparisons below are not between two empty texts.
    ASSERT_EQ(text.size(), 5000u);
    for (const char *name : {"binary.in", "hex.in", "pfb.in"}) {
        const std::string in = readFileString(dir + "/" + name);
        Stream *source = Stream_openMemory(in.data(), in.size());
        Stream *plain = Eexec_open(source);
        ASSERT_NE(plain, nullptr);
        // Starts at a value other than 0, so that the success checked below must come from drain.
        int error = -1;
        const std::string out = drain(plain, &error);
        EXPECT_EQ(error, 0) << name;
        EXPECT_EQ(out.size(), text.size()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes; the
        // size check before it gives the first hint.
        EXPECT_TRUE(out == text) << name;
        // The decrypting stream goes first, as it reads from the source; the source stays the
        // caller's to close.
        Stream_close(plain);
        Stream_close(source);
    }

    const std::string program = readFileString(kNimbusType1);
    // real.offset holds, as text, where the section starts in the program. Everything from there
    // on is wrapped in hexadecimal for the filter, which removes it again, so Eexec_open sees the
    // program's own bytes. That differs from hex.in, where the section itself is hexadecimal and
    // reaches Eexec_open undecoded.
    const std::string hex = hexOf(program.substr(size_t(atoi(readFileString(dir + "/real.offset").c_str()))));
    Stream *memory = Stream_openMemory(hex.data(), hex.size());
    Stream *source = nullptr;
    ASSERT_EQ(Stream_openAsciiHexDecode(memory, &source), 0);
    Stream *plain = Eexec_open(source);
    int error = -1;
    const std::string out = drain(plain, &error);
    EXPECT_EQ(error, 0);
    const std::string expected = readFileString(dir + "/real.plain");
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "the real section";
    Stream_close(plain);
    Stream_close(source);
    Stream_close(memory);

    // A read error of the source ends the plain bytes with that error; data shorter than the
    // section's four leading bytes is refused.
    const std::string a85 = readFileString(dir + "/a85.in");
    memory = Stream_openMemory(a85.data(), a85.size());
    ASSERT_EQ(Stream_openAscii85Decode(memory, &source), 0);
    plain = Eexec_open(source);
    const std::string cut = drain(plain, &error);
    EXPECT_EQ(error, STREAM_ERR_ASCII85);
    EXPECT_LT(cut.size(), text.size());
    EXPECT_TRUE(text.compare(0, cut.size(), cut) == 0) << "what came before the error is right";
    Stream_close(plain);
    Stream_close(source);
    Stream_close(memory);
    // Five bytes in all, but the leading white space does not count towards the section: two
    // remain, fewer than the four needed.
    const std::string tooShort = " \r\n\x12\x34";
    memory = Stream_openMemory(tooShort.data(), tooShort.size());
    plain = Eexec_open(memory);
    EXPECT_EQ(drain(plain, &error), "");
    EXPECT_EQ(error, T1_ERR_EEXEC);
    Stream_close(plain);
    Stream_close(memory);
}

TEST_F(Type1Test, AProgramIsReadThroughItsFiltersAsTheFaceIsBuilt)
{
    // The whole program behind a hexadecimal filter gives the same face as from memory; a read
    // error in its eexec section fails the font with that error instead of a face cut short.
    const std::string program = readFileString(kNimbusType1);
    FontFace *whole = nullptr, *filtered = nullptr;
    char16_t *codes = nullptr;
    ASSERT_EQ(load(program, &whole, &codes), 0);
    const std::string hex = hexOf(program);
    Stream *memory = Stream_openMemory(hex.data(), hex.size());
    Stream *source = nullptr;
    ASSERT_EQ(Stream_openAsciiHexDecode(memory, &source), 0);
    GlyphNameMap *names = nullptr;
    ASSERT_EQ(GlyphNames_createMap(&names), 0);
    ASSERT_EQ(Type1_loadFace(source, ctx, names, &filtered, &codes), 0);
    // Closed before the face is used, so the face has to have taken what it needs while it was
    // built.
    Stream_close(source);
    Stream_close(memory);
    ASSERT_EQ(FontEngine_addFace(ctx, whole), 0);
    ASSERT_EQ(FontEngine_addFace(ctx, filtered), 0);
    // The floor shows that the equal counts below belong to a full font and not to two nearly
    // empty ones.
    EXPECT_GT(FontFace_glyphCount(whole), 500);
    EXPECT_EQ(FontFace_glyphCount(filtered), FontFace_glyphCount(whole));

    // The eexec section starts near the top: a bad character a third of the way into the program.
    std::string broken = ascii85Of(program);
    // '{' lies outside the ASCII85 alphabet, which runs from '!' to 'u' with 'z' as a short form,
    // so the filter fails at this place.
    broken[broken.size() / 3] = '{';
    memory = Stream_openMemory(broken.data(), broken.size());
    ASSERT_EQ(Stream_openAscii85Decode(memory, &source), 0);
    FontFace *none = nullptr;
    const int e = Type1_loadFace(source, ctx, names, &none, &codes);
    Stream_close(source);
    Stream_close(memory);
    GlyphNames_destroyMap(names);
    EXPECT_EQ(e, STREAM_ERR_ASCII85);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Type1Test, DamagedProgramsEndInAnErrorOrAFace)
{
    const std::string program = readFileString(kNimbusType1);
    // Also keeps the step of the cutting loop above zero; with fewer than 60 bytes it would be 0
    // and the loop would not end.
    ASSERT_GT(program.size(), 10000u);
    int failures = 0;
    // Either outcome is accepted, but a failed load must leave the face null. A face that does
    // come out of damaged data must at least be destroyed without trouble. After a failure both
    // release calls are given null.
    auto attempt = [&](const std::string &bytes) {
        FontFace *f = nullptr;
        char16_t *c = nullptr;
        if (load(bytes, &f, &c)) {
            EXPECT_EQ(f, nullptr);
            failures++;
        }
        FontFace_destroy(f);
        Pal_Mem_free(c);
    };
    // The first cut is at 0, so the empty program is tried too.
    for (size_t cut = 0; cut < program.size(); cut += program.size() / 60)
        attempt(program.substr(0, cut));
    // The fixed seed makes the damage the same in each run, so a failure can be repeated. The
    // 32-bit arithmetic wraps by design; the position comes from the upper 24 bits and the new
    // byte from the top 8.
    uint32_t seed = 23;
    for (int i = 0; i < 60; i++) {
        std::string bytes = program;
        for (int k = 0; k < 8; k++) {
            seed = seed * 1103515245u + 12345u;
            bytes[(seed >> 8) % bytes.size()] = char(seed >> 24);
        }
        attempt(bytes);
    }
    EXPECT_GT(failures, 20);
    // Counts far beyond the data are refused before anything is allocated for them.
    FontFace *f = nullptr;
    EXPECT_EQ(load("/Encoding StandardEncoding def /Subrs 2000000000 array", &f, nullptr), T1_ERR_SUBRS);
    EXPECT_EQ(load("/Encoding 3 array def /Encoding", &f, nullptr), T1_ERR_ENCODING_TWICE);
    EXPECT_EQ(load("/FontName 12", &f, nullptr), T1_ERR_FONTNAME);
    EXPECT_EQ(load("/Encoding StandardEncoding def", &f, nullptr), T1_ERR_NO_CHARSTRINGS);
    EXPECT_EQ(load("eexec", &f, nullptr), T1_ERR_EEXEC);
    // A filtered program's size is not known ahead, so the glyph count is what bounds the
    // records a flate bomb of tiny charstrings could make.
    std::string many = "/Encoding StandardEncoding def /CharStrings 1 dict dup begin\n";
    // The loop runs to T1_MAX_GLYPHS inclusive, one glyph more than allowed. The dictionary
    // declares a size of 1, so it is the number of charstrings actually read that has to trip the
    // limit. Each charstring is one byte long, the 'x' after "RD ".
    for (int i = 0; i <= T1_MAX_GLYPHS; i++)
        many += "/g" + std::to_string(i) + " 1 RD x ND\n";
    EXPECT_EQ(load(many + "end", &f, nullptr), T1_ERR_CHARSTRINGS);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Type1Test, AnEmbeddedProgramDrawsItsPage)
{
    runPeer();
    const std::string bytes = readFileString(pdfPath);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    int forged = 0;
    for (int32_t i = 0; i < doc->fontCount; i++) {
        char name[128];
        // ":Forge:" in its name marks a face built from an embedded program. The name is looked at
        // only when FontFace_getName succeeded, as the buffer is not initialised.
        if (FontFace_getName(static_cast<FontFace *>(doc->fonts[i]), name, sizeof name) == 0 && strstr(name, ":Forge:"))
            forged++;
    }
    EXPECT_EQ(forged, 1);
    EXPECT_EQ(allText(doc), u"Quartz glyphs");
    std::string poppler = PdfTest_run("pdftotext " + pdfPath + " - 2>/dev/null");
    // Checks the peer's PDF by a second reader. A search from position 0 tests for a prefix, so
    // what pdftotext adds after the text does not matter.
    EXPECT_EQ(poppler.rfind("Quartz glyphs", 0), 0u);
}

namespace {

// Reads a map from memory and returns the reader's result. The table is copied as 65536 entries,
// one for each 16-bit code; when the reader gives none, the caller's vector keeps its old
// contents.
int toUnicode(const std::string &cmap, std::vector<uint16_t> *table)
{
    uint16_t *t = nullptr;
    Stream *s = Stream_openMemory(cmap.data(), cmap.size());
    const int r = Cmap_readToUnicode(s, &t);
    Stream_close(s);
    if (t)
        table->assign(t, t + 65536);
    Pal_Mem_free(t);
    return r;
}

// Source codes come with one and with two bytes and are looked up by value, so <41> sets entry
// 0x41 and <0061> entry 0x61. The first range counts up from 0x391, which takes 0x63 to 0x393; the
// second gives its targets as an array.
const char *const kToUnicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                               "/CMapName /Test def 1 begincodespacerange <00> <FF> endcodespacerange\n"
                               "3 beginbfchar <41> <0058> <42> <263A> <0102> <00E9> endbfchar\n"
                               "2 beginbfrange <0061> <0063> <0391> <0070> <0071> [<03A0> <03A1>] endbfrange\n"
                               "endcmap CMapName currentdict /CMap defineresource pop end end\n";

} // namespace

TEST(ToUnicodeMaps, CharsRangesAndDamage)
{
    std::vector<uint16_t> t;
    ASSERT_EQ(toUnicode(kToUnicode, &t), 0);
    EXPECT_EQ(t[0x41], 0x58);
    EXPECT_EQ(t[0x42], 0x263A);
    EXPECT_EQ(t[0x0102], 0xE9);
    EXPECT_EQ(t[0x61], 0x391);
    EXPECT_EQ(t[0x63], 0x393);
    // Counting on from the first element gives 0x3A0 + 1 = 0x3A1, which is also the second element
    // of this array.
    EXPECT_EQ(t[0x71], 0x3A1); // an array's first element serves the whole range
    EXPECT_EQ(t[0x43], 0x43);  // codes without an entry map to themselves
    // In order: a code without its target, a range whose target is a number, a list cut off before
    // its end, a text with no map in it, and a bad hexadecimal digit, where the token reader's own
    // error must come through.
    struct {
        const char *cmap;
        int result;
    } bad[] = {
        {"begincmap 1 beginbfchar <41> endbfchar endcmap", CMAP_ERR_CHAR},
        {"begincmap 1 beginbfrange <41> <42> 7 endbfrange endcmap", CMAP_ERR_RANGE},
        {"begincmap 1 beginbfchar <41> <42>", CMAP_ERR_END},
        {"no map at all", CMAP_ERR_END},
        {"begincmap 1 beginbfchar <4G> <42> endbfchar endcmap", PS_ERR_SYNTAX},
    };
    for (const auto &b : bad)
        EXPECT_EQ(toUnicode(b.cmap, &t), b.result) << b.cmap;
    // The widest range is fine: every code once.
    ASSERT_EQ(toUnicode("begincmap 1 beginbfrange <0000> <FFFF> <0000> endbfrange endcmap", &t), 0);
    // The end of the range is the highest 16-bit value, so a 16-bit counter in the reader would
    // wrap round at this point.
    EXPECT_EQ(t[0xFFFF], 0xFFFF);
}

namespace {

// ASCII85 of the bytes (full groups only, no end marker).
std::string ascii85(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); i += 4) {
        const size_t n = std::min<size_t>(4, in.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; k++)
            v = v << 8 | (k < n ? uint8_t(in[i + k]) : 0u);
        char group[5];
        for (int k = 4; k >= 0; k--, v /= 85)
            group[k] = char('!' + v % 85);
        // A short last group gives n + 1 characters, as in ascii85Of. The end marker is left to
        // the caller, which can put a bad character there instead.
        out.append(group, n + 1);
    }
    return out;
}

} // namespace

TEST(ToUnicodeMaps, AreReadThroughFiltersAndTheirReadErrorsAreTheResult)
{
    // The map behind a filter reads as from memory; a filter failing partway is the reader's result.
    std::vector<uint16_t> plain;
    ASSERT_EQ(toUnicode(kToUnicode, &plain), 0);
    for (const bool broken : {false, true}) {
        const std::string map = kToUnicode;
        // The broken form holds the first half of the map followed by '{', so the reader has
        // already seen valid entries when the filter fails. It must still return the filter's
        // error and no table.
        const std::string encoded = broken ? ascii85(map.substr(0, map.size() / 2)) + "{" : ascii85(map) + "~>";
        Stream *memory = Stream_openMemory(encoded.data(), encoded.size());
        Stream *filtered = nullptr;
        ASSERT_EQ(Stream_openAscii85Decode(memory, &filtered), 0);
        uint16_t *t = nullptr;
        const int r = Cmap_readToUnicode(filtered, &t);
        if (broken) {
            EXPECT_EQ(r, STREAM_ERR_ASCII85);
            EXPECT_EQ(t, nullptr);
        } else {
            ASSERT_EQ(r, 0);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), t));
        }
        Pal_Mem_free(t);
        Stream_close(filtered);
        Stream_close(memory);
    }
}

TEST(ToUnicodeMaps, PairsTakeEachCodesDecodedCharacterToItsMappedOne)
{
    std::vector<uint16_t> table(65536);
    // Gives each byte code a target that shows where it came from: code 0x41 leads to 0x4E41. The
    // values wrap round from entry 0xB200 on, far above the 256 codes used here.
    for (size_t i = 0; i < table.size(); i++)
        table[i] = uint16_t(0x4E00 + i);
    PdfFontData data{};
    data.encodingKind = PDF_ENC_WINANSI;
    PdfToUnicodePair pairs[256];
    Pdf_makeToUnicodePairs(&data, table.data(), pairs);
    // Captures by reference, so it looks at what the latest call of Pdf_makeToUnicodePairs left in
    // pairs. Equal neighbours are allowed.
    auto sorted = [&] {
        for (int i = 1; i < 256; i++)
            if (pairs[i - 1].from > pairs[i].from)
                return false;
        return true;
    };
    EXPECT_TRUE(sorted());
    // Collects the targets in the order of the array, which lets the checks below see how pairs
    // with the same character are ordered.
    auto find = [&](char16_t from) {
        std::vector<char16_t> to;
        for (const PdfToUnicodePair &p : pairs)
            if (p.from == from)
                to.push_back(p.to);
        return to;
    };
    EXPECT_EQ(find(u'A'), std::vector<char16_t>{0x4E41});
    EXPECT_EQ(find(0x20AC), std::vector<char16_t>{0x4E80}) << "WinAnsi 0x80 is the euro sign";
    // Code 0 pairs 0 with its own entry, first of any code decoded as 0.
    const std::vector<char16_t> zero = find(0);
    ASSERT_FALSE(zero.empty());
    EXPECT_EQ(zero.front(), 0x4E00);
    // Codes decoding to one character keep code order; without a table each code is its own.
    char16_t own[256] = {};
    own[0x41] = own[0x42] = u'Q';
    data.encodingKind = PDF_ENC_OWN;
    data.codes = own;
    Pdf_makeToUnicodePairs(&data, table.data(), pairs);
    EXPECT_TRUE(sorted());
    EXPECT_EQ(find(u'Q'), (std::vector<char16_t>{0x4E41, 0x4E42}));
    Pdf_makeToUnicodePairs(&data, nullptr, pairs);
    EXPECT_EQ(find(u'Q'), (std::vector<char16_t>{0x41, 0x42}));
    // Without an encoding the characters are the bytes 0 to 255, already in order, so sorting
    // leaves each pair at its own index.
    data.encodingKind = PDF_ENC_NONE;
    data.codes = nullptr;
    Pdf_makeToUnicodePairs(&data, table.data(), pairs);
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(pairs[c].from, c) << "the byte itself without an encoding";
}

TEST_F(PdfTest, ToUnicodeMapsReadAsPopplerReadsThem)
{
    // A page whose font carries the map: pdftotext's text is the page's codes through our table.
    const std::string cmap = kToUnicode;
    std::string page = PdfTest_pageBytes("BT /F1 20 Tf 40 700 Td (ABabcpq) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                                         "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                                             "\nendstream");
    // The font points at the map; the same length keeps the cross-reference offsets.
    const std::string from = "/Encoding /WinAnsiEncoding", to = "/ToUnicode 6 0 R          ";
    ASSERT_EQ(from.size(), to.size());
    page.replace(page.find(from), from.size(), to);
    const QString path = sandbox.writeFile("/tounicode.pdf", QByteArray(page.data(), int(page.size())));
    const std::string poppler = PdfTest_run("pdftotext -enc UTF-8 " + path.toStdString() + " - 2>/dev/null");
    ASSERT_FALSE(poppler.empty());
    std::vector<uint16_t> t;
    ASSERT_EQ(toUnicode(cmap, &t), 0);
    std::u16string ours;
    // The text becomes 0x58, 0x263A, 0x391, 0x392, 0x393, 0x3A0 and 0x3A1. The cast to uint8_t
    // keeps the index from going negative for bytes above 0x7F.
    for (char c : std::string("ABabcpq"))
        ours += char16_t(t[uint8_t(c)]);
    // pdftotext ends lines with a newline and pages with a form feed, so the comparison stops at
    // whichever comes first.
    EXPECT_EQ(poppler.substr(0, poppler.find_first_of("\n\f")), utf8(ours));
}

// Draws "Quartz glyphs" at 24 points from (40, 100) with the document's one embedded face onto a
// 400 by 200 canvas and compares its ink with pdftoppm's page: the same inked columns and rows
// within a pixel.
static void expectInkAsPoppler(Engine_Context *ctx, Edr_Doc *doc, const std::string &pdfPath,
                               const std::string &scratch)
{
    // With exactly one font, fonts[0] is the embedded one. The name check below confirms this,
    // since an installed face of the same design could show the same ink.
    ASSERT_EQ(doc->fontCount, 1);
    char name[128];
    ASSERT_EQ(FontFace_getName(static_cast<FontFace *>(doc->fonts[0]), name, sizeof name), 0);
    ASSERT_NE(strstr(name, ":Forge:"), nullptr);
    PdfTest_expectInkAsPoppler(ctx, name, u"Quartz glyphs", pdfPath, scratch);
}

TEST_F(Type1Test, GlyphInkLiesWherePopplerDrawsIt)
{
    runPeer();
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(readFileString(pdfPath), &doc), 0);
    expectInkAsPoppler(ctx, doc, pdfPath, sandbox.path("/page").toStdString());
}

TEST_F(PdfTest, CompactFontInkLiesWherePopplerDrawsIt)
{
    // cairo embeds the OpenType font's CFF as a Type1C simple font.
    const QString pdf = sandbox.path("/cff_ink.pdf");
    // The size of the page, the 24 points and the position must match what expectInkAsPoppler
    // draws. The baseline at 100 lies halfway up the 200-point page, so it is the same measured
    // from the top, as cairo does, or from the bottom, as PDF does.
    const QString script = sandbox.writeFile("/ink.py", "import cairo, sys\n"
                                                        "s = cairo.PDFSurface(sys.argv[1], 400, 200)\n"
                                                        "c = cairo.Context(s)\n"
                                                        "c.select_font_face('Nimbus Roman')\n"
                                                        "c.set_font_size(24)\n"
                                                        "c.move_to(40, 100)\n"
                                                        "c.show_text('Quartz glyphs')\n"
                                                        "s.finish()\n");
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script.toStdString() + " " + pdf.toStdString() + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(readFileString(pdf.toStdString()), &doc), 0);
    expectInkAsPoppler(ctx, doc, pdf.toStdString(), sandbox.path("/page").toStdString());
}
