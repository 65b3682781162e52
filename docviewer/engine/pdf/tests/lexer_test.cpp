// The lexer and objects: tokens as a table of inputs and the objects they read as, syntax
// errors, and the object copies and dictionaries built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "pal_mem.h"
#include "pdf_document.h"

namespace {

// The objects of an input, one word each: kind and value, and "ERR <code>" for a failed read.
std::string lex(const std::string &input, int maxObjects = 20)
{
    Stream *s = Stream_openMemory(input.data(), input.size());
    PdfLexer *lx = nullptr;
    EXPECT_EQ(PdfLexer_create(&lx, s), 0);
    std::ostringstream out;
    for (int i = 0; i < maxObjects; i++) {
        PdfObject o{};
        int got = 0;
        // A failed read ends the list but keeps the words read so far, so "1e5" gives "i1
        // ERR5955".
        const int e = PdfLexer_next(nullptr, lx, &o, &got);
        if (e) {
            out << "ERR" << e << " ";
            break;
        }
        // No error and nothing got means the end of the input.
        if (!got)
            break;
        switch (o.kind) {
        case PDF_INT: out << "i" << o.v.i; break;
        case PDF_REAL: out << "r" << o.v.f; break;
        case PDF_BOOL: out << "b" << o.v.i; break;
        case PDF_NULL: out << "null"; break;
        case PDF_NAME: out << "/" << o.v.name; break;
        case PDF_KEYWORD: out << "k:" << PdfOperators_name(o.v.i); break;
        case PDF_STRING: {
            auto *str = static_cast<PdfString *>(o.v.p);
            out << "s(";
            // The loop goes by the stored length, since a string may hold zero bytes. Hex is
            // written without padding: byte 10 comes out as \xa.
            for (int32_t k = 0; k < str->length; k++) {
                const uint8_t c = str->bytes[k];
                if (c >= 32 && c < 127)
                    out << char(c);
                else
                    out << "\\x" << std::hex << int(c) << std::dec;
            }
            out << ")";
            break;
        }
        case PDF_ARRAY: out << "[" << static_cast<PdfArray *>(o.v.p)->count << "]"; break;
        // An empty dictionary may come without a block, so a null pointer counts as 0 entries.
        case PDF_DICT: out << "<<" << (o.v.p ? static_cast<PdfDict *>(o.v.p)->count : 0) << ">>"; break;
        case PDF_STREAM: out << "stream@" << static_cast<PdfStreamHead *>(o.v.p)->dataOffset; break;
        case PDF_UNRESOLVED: {
            auto *r = static_cast<PdfReference *>(o.v.p);
            out << "ref" << r->number << "," << r->generation;
            break;
        }
        default: out << "?" << o.kind; break;
        }
        out << " ";
        // Released inside the loop, while the lexer whose name table the object may point into
        // still exists.
        PdfObject_release(&o, 0);
    }
    PdfLexer_destroy(lx);
    Stream_close(s);
    std::string r = out.str();
    // Each word adds a trailing space and the last one is dropped here. Empty input leaves an
    // empty string, on which pop_back would be undefined.
    if (!r.empty())
        r.pop_back();
    return r;
}

} // namespace

TEST(PdfLexer, TokensReadAsTheirObjects)
{
    // Some rows hold a rule. In "1 2 0 R" the reader must look past two integers before it knows
    // that 1 stands alone and 2 0 R is a reference. 4294967296 would be 0 if it wrapped; it reads
    // as -1 because large values stop at the highest unsigned 32-bit value, kept in a signed
    // field. "<41 4>" has an odd digit count, so the last 4 reads as 0x40, "@". A "#" in a name
    // decodes two hex digits, and one with none after it is dropped.
    struct Case {
        const char *input;
        // In the stream rows the dictionary takes 15 bytes, and "stream" with its line ends
        // another 8, so the data starts at 23 each time; a lone CR after the word counts as a line
        // end too. The lexer then reads on into the data, where "abc" is no keyword. With "strea"
        // the dictionary has already been handed out as an object of its own when the word fails.
        const char *expected;
    } cases[] = {
        {"1 2 3", "i1 i2 i3"},
        {"[1 2]", "[2]"},
        {"[12 0 R]", "[1]"},
        {"12 0 R", "ref12,0"},
        {"1 2 0 R", "i1 ref2,0"},
        {"0.5 0 0 RG", "r0.5 i0 i0 k:RG"},
        {"0.5 .5 -.5", "r0.5 r0.5 r-0.5"},
        {"123456789.5", "r1.23457e+08"},
        {"4294967295 4294967296 -2147483649", "i-1 i-1 i-2147483648"},
        {"+5", "ERR5971"},
        {"1e5", "i1 ERR5955"},
        {"true false null", "b1 b0 null"},
        {"/A#20B /#2F /Sq#", "/A B //" " /Sq"},
        {"<41 4>", "s(A@)"},
        {"<>", "s()"},
        {"<< >>", "<<0>>"},
        {"<< /K 1 >>", "<<1>>"},
        {"<< /K >>", "ERR5971"},
        {"]", "ERR5971"},
        {">>", "ERR5971"},
        {"{", "ERR5971"},
        {"% a comment\n7", "i7"},
        {"abcdefghi", "ERR5955"},
        {"(a\\\nb)", "s(ab)"},
        {"(a\\101b)", "s(aAb)"},
        {"(a(b)c)", "s(a(b)c)"},
        {"(a\\)b)", "s(a)b)"},
        {"(abc", "ERR5971"},
        {"T* f* d0 '", "k:T* k:f* k:d0 k:'"},
        {"<< /Length 3 >>stream\r\nabc", "stream@23 ERR5955"},
        {"<< /Length 3 >>\nstream\nabc", "stream@23 ERR5955"},
        {"<< /Length 3 >>\nstream\rabc", "stream@23 ERR5955"},
        {"<< /A 1 >> strea", "<<1>> ERR5955"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lex(c.input), c.expected) << c.input;
}

TEST(PdfLexer, EndsOfLineInLiteralStringsReadAsOneLineFeed)
{
    // Unescaped CR, LF and CRLF each become a single line feed.
    struct Case {
        // In the expected texts "\\xab" is the word for byte 10 followed by the letter b, not byte
        // 0xAB. In the last row the backslash swallows both CR and LF, so nothing is left between
        // a and b.
        std::string input;
        const char *expected;
    } cases[] = {
        {"(a\nb)", "s(a\\xab)"},
        {"(a\rb)", "s(a\\xab)"},
        {"(a\r\nb)", "s(a\\xab)"},
        {"(a\n\nb)", "s(a\\xa\\xab)"},
        {"(a\\\r\nb)", "s(ab)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lex(c.input), c.expected) << c.input;
}

TEST(PdfLexer, HostileTokensEndInAnError)
{
    // Unbounded strings, names and nesting stop with an error, not with memory or stack.
    const std::string longString = "(" + std::string(70000, 'x') + ")";
    // The string is properly closed, so it is its length that makes the read fail.
    EXPECT_EQ(lex(longString), "ERR5971");
    const std::string longName = "/" + std::string(70000, 'n');
    EXPECT_EQ(lex(longName), "ERR5971");
    const std::string deep = std::string(100000, '[');
    EXPECT_EQ(lex(deep), "ERR5971");
    // Each dictionary is the value of /A in the one before it, which gives 5000 open levels.
    const std::string deepDicts = [] {
        std::string s;
        for (int i = 0; i < 5000; i++)
            s += "<< /A ";
        return s;
    }();
    EXPECT_EQ(lex(deepDicts), "ERR5971");
    // A number that is too large but short is held at the limit, as 4294967296 is above; a digit
    // run this long is refused instead.
    EXPECT_EQ(lex(std::string(70000, '9')), "ERR5971");
}

TEST(PdfLexer, ExpectFindsAWordTheKeywordReaderRefused)
{
    // The word runs straight into "<<" with no space, so the delimiter alone has to end it.
    const std::string input = "trailer<< /Root 1 0 R >>";
    Stream *s = Stream_openMemory(input.data(), input.size());
    PdfLexer *lx = nullptr;
    ASSERT_EQ(PdfLexer_create(&lx, s), 0);
    PdfObject o{};
    int got = 0;
    // The refused word must stay available after the error, or the expect below would have nothing
    // to match.
    EXPECT_EQ(PdfLexer_next(nullptr, lx, &o, &got), PDF_ERR_KEYWORD);
    EXPECT_EQ(PdfLexer_expect(lx, "trailer"), 0);
    // Reading the dictionary next shows that expect took exactly the seven letters and none of the
    // "<<".
    EXPECT_EQ(PdfLexer_next(nullptr, lx, &o, &got), 0);
    EXPECT_EQ(o.kind, PDF_DICT);
    PdfObject_release(&o, 0);
    PdfLexer_destroy(lx);
    Stream_close(s);
}

TEST(PdfLexer, SkipToPassesOverRawBytesAndStartsAfresh)
{
    // The skipped bytes are not tokens (an unbalanced "(" and a "%" would swallow what follows);
    // integers held back for a reference and bytes put back are dealt with.
    const std::string input = "1 2 (unclosed % <<>>) 77 /Name";
    // The target is byte 22, counted from the start of the input and not from the reader's place.
    const size_t target = input.find("77");
    struct Case {
        const char *what;
        int prepare; /* 0 nothing read, 1 an integer held back, 2 a byte put back */
    } cases[] = {{"fresh", 0}, {"held integer", 1}, {"byte put back", 2}};
    for (const Case &c : cases) {
        Stream *s = Stream_openMemory(input.data(), input.size());
        PdfLexer *lx = nullptr;
        ASSERT_EQ(PdfLexer_create(&lx, s), 0);
        PdfObject o{};
        int got = 0;
        if (c.prepare == 1) {
            // "1" is handed out only after "2" and what follows show it is no reference.
            ASSERT_EQ(PdfLexer_next(nullptr, lx, &o, &got), 0);
            EXPECT_EQ(o.kind, PDF_INT);
        } else if (c.prepare == 2) {
            // The byte is read and handed straight back, so the reader stands at 0 again but with
            // a byte in hand that the skip must discard.
            const int b = PdfLexer_getByte(lx);
            PdfLexer_unget(lx, b);
        }
        EXPECT_EQ(PdfLexer_skipTo(lx, int32_t(target)), 0) << c.what;
        EXPECT_EQ(PdfLexer_tell(lx), int32_t(target)) << c.what;
        // A 2 still held back here would be handed out ahead of the 77.
        EXPECT_TRUE(PdfLexer_noPending(lx)) << c.what;
        ASSERT_EQ(PdfLexer_next(nullptr, lx, &o, &got), 0) << c.what;
        ASSERT_EQ(got, 1);
        EXPECT_EQ(o.kind, PDF_INT) << c.what;
        EXPECT_EQ(o.v.i, 77) << c.what;
        ASSERT_EQ(PdfLexer_next(nullptr, lx, &o, &got), 0);
        EXPECT_EQ(o.kind, PDF_NAME) << c.what;
        PdfLexer_destroy(lx);
        Stream_close(s);
    }

    // A place behind the reader reads nothing; a place past the end stops at the end.
    Stream *s = Stream_openMemory(input.data(), input.size());
    PdfLexer *lx = nullptr;
    ASSERT_EQ(PdfLexer_create(&lx, s), 0);
    // Byte 4 is the "(" after "1 2 ".
    ASSERT_EQ(PdfLexer_skipTo(lx, 4), 0);
    EXPECT_EQ(PdfLexer_getByte(lx), '(');
    PdfLexer_unget(lx, '(');
    // Going backwards is no error: the call returns 0 and the place stays at 4.
    EXPECT_EQ(PdfLexer_skipTo(lx, 2), 0);
    EXPECT_EQ(PdfLexer_tell(lx), 4);
    EXPECT_EQ(PdfLexer_getByte(lx), '(') << "a byte put back stays when nothing is passed over";
    // The input has 30 bytes, so the place stops at 30 and the next byte reads as -1.
    EXPECT_EQ(PdfLexer_skipTo(lx, 100000), 0);
    EXPECT_EQ(PdfLexer_tell(lx), int32_t(input.size()));
    EXPECT_EQ(PdfLexer_getByte(lx), -1);
    PdfLexer_destroy(lx);
    Stream_close(s);
}

TEST(PdfObjects, CopiesKeepEveryByteAndOwnTheirTexts)
{
    // The octal escape \000 puts a zero byte in the middle of the string, which a copy made by C
    // string rules would cut short after "a".
    const std::string input = "<< /S (a\\000b) /N /Name /A [1 (x) /y] >>";
    Stream *s = Stream_openMemory(input.data(), input.size());
    PdfLexer *lx = nullptr;
    ASSERT_EQ(PdfLexer_create(&lx, s), 0);
    PdfObject o{};
    int got = 0;
    ASSERT_EQ(PdfLexer_next(nullptr, lx, &o, &got), 0);
    PdfObject copy{};
    ASSERT_EQ(Pdf_copyObject(nullptr, &copy, &o, 0), 0);
    // The original goes before the copy is looked at, so a block shared by the two would show up
    // below.
    PdfObject_release(&o, 0);
    PdfLexer_destroy(lx); // the name table goes: the copy must not need it
    Stream_close(s);
    PdfObject *str = PdfDict_find(PdfObject_dictBlock(&copy), "S");
    ASSERT_NE(str, nullptr);
    auto *ps = static_cast<PdfString *>(str->v.p);
    ASSERT_EQ(ps->length, 3);
    EXPECT_EQ(memcmp(ps->bytes, "a\0b", 3), 0);
    PdfObject *name = PdfDict_find(PdfObject_dictBlock(&copy), "N");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->v.name, "Name");
    // Copies are released with 1, as they own their texts, unlike the object straight from the
    // lexer, released with 0 above.
    PdfObject_release(&copy, 1);
}

TEST(PdfObjects, KindNamesForDiagnostics)
{
    // Keywords and kinds outside the known range, such as 14 and -1, share the name "BROKEN",
    // while 13 has a name of its own.
    const struct {
        int32_t kind;
        const char *name;
    } cases[] = {{PDF_NULL, "Null"},         {PDF_INT, "Number_int"},   {PDF_REAL, "Number_float"},
                 {PDF_STREAM, "Stream"},     {PDF_UNRESOLVED, "UnResolved"}, {PDF_KEYWORD, "BROKEN"},
                 {PDF_TAG, "InternalTag"},   {13, "Unknown"},           {14, "BROKEN"},
                 {-1, "BROKEN"}};
    for (const auto &c : cases) {
        PdfObject o{};
        o.kind = c.kind;
        EXPECT_STREQ(PdfObject_kindName(&o), c.name) << c.kind;
    }
    EXPECT_STREQ(PdfObject_kindName(nullptr), "Null");
}

TEST(PdfObjects, DictionariesGrowMergeAndShrink)
{
    // Starts as null: the first merge has to create the object.
    PdfObject *holder = nullptr;
    PdfObject src{};
    src.kind = PDF_DICT;
    PdfDict *d = nullptr;
    // Room for one entry is asked for and room for four is given, so small dictionaries don't grow
    // at each add.
    ASSERT_EQ(PdfDict_reserve(&d, 1), 0);
    EXPECT_EQ(d->capacity, 4);
    src.v.p = d;
    ASSERT_EQ(PdfDict_addInt(nullptr, &src, "Width", 7, 1), 0);
    ASSERT_EQ(PdfDict_mergeInto(nullptr, &holder, &src), 0);
    // Merging the same source again appends its entry and does not replace the first, so "Width"
    // is there twice and the count is 2. The shrink then cuts the capacity down to that count.
    ASSERT_EQ(PdfDict_mergeInto(nullptr, &holder, &src), 0);
    PdfDict_shrink(holder);
    PdfDict *h = PdfObject_dictBlock(holder);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->count, 2);
    EXPECT_EQ(h->capacity, 2);
    int32_t w = 0;
    EXPECT_EQ(Pdf_dictGetInt(nullptr, holder, "Width", &w, nullptr), 0);
    EXPECT_EQ(w, 7);
    PdfObject_release(&src, 1);
    // The merge allocated the holder itself, so the object is freed along with its contents; src
    // lives on the stack and only has its contents released.
    Pdf_freeObjectCopy(nullptr, holder);
}
