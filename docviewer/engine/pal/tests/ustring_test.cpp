/*
 * Each test calls the engine's own string, formatting and calendar functions with fixed input and
 * checks the exact result. Where the formatter should agree with C, the expected text comes from
 * snprintf at run time; where it differs on purpose, the text is written out. Formatter tests go
 * through one helper with a fixed buffer, except those about output limits, which call the bounded
 * functions directly. The tests change some process-wide state, namely a registered conversion
 * letter and the TZ variable, and undo it before they end. Strings the engine allocates are
 * released with Pal_Mem_free.
 */
#include <vector>
// UTF-16 strings, case mapping and the formatter (checked against glibc's snprintf).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pal_mem.h"
#include "pal_std.h"
#include "pal_test_support.h"
#include "ustring.h"

namespace {
// Runs the formatter through a va_list and returns the text as a std::string, so a failing check
// prints both sides. Results must stay under 512 bytes, since the return value is dropped and a
// cut would go unnoticed here.
std::string fmt(const char *format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    Pal_vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}
} // namespace

TEST(PalFormat, IntegersMatchTheCLibrary)
{
    // Some rows depend on argument narrowing or on zero: %hd of 70000 keeps the low 16 bits and
    // prints 4464, and %.0d of 0 prints nothing at all.
    const struct {
        const char *format;
        int value;
    } cases[] = {
        {"%d", 0}, {"%d", -42}, {"%i", 2147483647}, {"%d", -2147483647 - 1}, {"%5d", 42},
        {"%-5d|", 42}, {"%05d", -42}, {"%+d", 7}, {"% d", 7}, {"%+05d", 7}, {"%.4d", 12},
        {"%8.4d", -12}, {"%-8.4d|", 12}, {"%u", -1}, {"%x", 255}, {"%X", 48879}, {"%#x", 255},
        {"%#X", 255}, {"%#x", 0}, {"%o", 8}, {"%#o", 8}, {"%#o", 0}, {"%08x", 0xbeef},
        {"%hd", 70000}, {"%hu", -1}, {"%*d", 6}, {"%.0d", 0}, {"%3c", 'a'}, {"%-3c|", 'b'},
        {"%%%d%%", 5},
    };
    for (const auto &c : cases) {
        char expected[128];
        // The star takes its width from an extra int argument, here 4, passed before the value.
        // The branch goes by the format's text, so another star format added to the table needs
        // its own case.
        if (strcmp(c.format, "%*d") == 0)
            snprintf(expected, sizeof expected, c.format, 4, c.value);
        else
            snprintf(expected, sizeof expected, c.format, c.value);
        std::string got = strcmp(c.format, "%*d") == 0 ? fmt(c.format, 4, c.value) : fmt(c.format, c.value);
        EXPECT_EQ(got, expected) << c.format;
    }
    EXPECT_EQ(fmt("%ld|%lld|%lu", -5L, -6LL, 7UL), "-5|-6|7") << "long arguments are read whole";
    EXPECT_EQ(fmt("%-*d|", -4, 3), "3   |") << "a negative * width left-justifies";
}

TEST(PalFormat, StringsAndFloatsMatchTheCLibrary)
{
    // Precision cuts before width pads: %5.2s of abcdef gives three spaces and then ab.
    const struct {
        const char *format;
        const char *value;
    } strings[] = {{"%s", "abc"}, {"%5.2s", "abcdef"}, {"%-6s|", "ab"}, {"%.0s", "x"}, {"%8s", "abc"}};
    for (const auto &c : strings) {
        char expected[64];
        snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(fmt(c.format, c.value), expected) << c.format;
    }
    // These rows pin exact binary rounding. 2.675 is stored slightly below its decimal value, so
    // %.2f gives 2.67, and the tie in %.0f of 2.5 goes to the even digit, 2.
    const struct {
        const char *format;
        double value;
    } floats[] = {{"%f", 3.14159}, {"%.2f", 2.675}, {"%e", 12345.678}, {"%E", 0.00012}, {"%10.3f", -1.5},
                  {"%.0f", 2.5}, {"%#.0f", 3.0}, {"%+f", 1.0}, {"%.3g", 0.0001234}, {"%G", 1e-10},
                  {"%.0g", 123.0}};
    for (const auto &c : floats) {
        char expected[64];
        snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(fmt(c.format, c.value), expected) << c.format;
    }
    // g takes 11 significant digits by default, where C takes 6.
    EXPECT_EQ(fmt("%g", 3.14159265358979), "3.1415926536");
    // Dropping trailing zeros applies to the fraction alone; the zeros of a whole number have to
    // stay.
    EXPECT_EQ(fmt("%g", 100000.0), "100000");
}

TEST(PalFormat, EngineConversions)
{
    // glibc prints a null string as (null) in lower case, so this result can't be taken from
    // snprintf.
    EXPECT_EQ(fmt("%S", (const char16_t *)nullptr), "(NULL)");
    EXPECT_EQ(fmt("%s", (const char *)nullptr), "(NULL)");
    EXPECT_EQ(fmt("%S", u"caf\u00e9"), "caf\xe9");
    // U+00FF would fit in one byte but still comes out as a question mark, the same as a character
    // beyond Latin-1; U+00E9 above passes through as byte E9.
    EXPECT_EQ(fmt("%S|%S", u"\u00ff", u"\u20ac"), "?|?");
    EXPECT_EQ(fmt("%.2S", u"abcd"), "ab");
    EXPECT_EQ(fmt("%C%C", (int)u'A', 0x263A), "A?");
    EXPECT_EQ(fmt("%Q|%d", 5), "%Q|5") << "an unknown letter uses no argument";
    void *p = reinterpret_cast<void *>(0xabc);
    EXPECT_EQ(fmt("%p", p), "abc");
    // The zero flag is ignored for pointers, but the width still applies: three digits are padded
    // with five spaces.
    EXPECT_EQ(fmt("%08p", p), "     abc") << "never zero-padded";
    int n = 0;
    fmt("abc%n", &n);
    EXPECT_EQ(n, 3);
}

namespace {
// Conversion callback for the test: it receives the string argument itself and returns a new
// Pal_strdup copy in capitals, leaving the caller's text unchanged.
char *shout(const void *arg)
{
    const char *s = static_cast<const char *>(arg);
    char *r = Pal_strdup(s);
    for (char *c = r; *c; c++)
        *c = (char)Pal_toUpperAscii(*c);
    return r;
}
// A second, distinct function for the same letter. Its registration is refused, so its null result
// is not put to use.
char *other(const void *) { return nullptr; }
} // namespace

TEST(PalFormat, RegisteredConversion)
{
    EXPECT_EQ(Pal_addConversion('W', shout), 1);
    EXPECT_EQ(Pal_addConversion('W', other), 0) << "letter taken";
    // Precision is applied to the text the callback returns, so HEY is cut to HE.
    EXPECT_EQ(fmt("[%W] [%.2W]", "hey", "hey"), "[HEY] [HE]");
    // Removal names both the letter and its function. It also keeps the registration from leaking
    // into later tests; afterwards the letter counts as unknown and is copied out as it stands.
    Pal_removeConversion('W', shout);
    EXPECT_EQ(fmt("%W"), "%W");
}

TEST(PalFormat, BoundedOutput)
{
    char buf[10];
    memset(buf, 'x', sizeof buf);
    // A cut result returns the buffer size, 10, where C would return the full length, 15. Nine
    // characters and the terminator are stored, so a return equal to the size means truncation.
    EXPECT_EQ(Pal_snprintf(buf, 10, "%s", "fifteen bytes!!"), 10);
    EXPECT_STREQ(buf, "fifteen b");
    EXPECT_EQ(Pal_snprintf(buf, 10, "%d", 123), 3);
    EXPECT_EQ(Pal_snprintf(nullptr, 100, "%s%d", "abc", 12345), 8) << "a null buffer counts";
    EXPECT_EQ(Pal_snprintf(buf, 0, "abc"), 0);
    std::string longText(2000, 'y');
    // With a null buffer the size argument does not limit the count: size 1 still yields 2000.
    EXPECT_EQ(Pal_snprintf(nullptr, 1, "%s", longText.c_str()), (int)longText.size());
    char *file = nullptr;
    size_t len = 0;
    // The stream's buffer and length are reliable after fclose, and the buffer comes from the C
    // library, hence plain free below.
    FILE *f = open_memstream(&file, &len);
    Pal_fprintf(f, "%s", longText.c_str());
    fclose(f);
    // Text that is too long for Pal_fprintf is cut and marked: 1008 characters plus the 15 of the
    // marker make 1023.
    EXPECT_EQ(std::string(file), std::string(1008, 'y') + "** truncated **");
    free(file);
}

TEST(PalCase, UnicodeTableBelow0180)
{
    const struct {
        int c, lower, upper;
    } cases[] = {
        {'A', 'a', 'A'}, {'z', 'z', 'Z'}, {0xC9, 0xE9, 0xC9}, {0xE9, 0xE9, 0xC9}, {0xD7, 0xD7, 0xD7},
        {0xF7, 0xF7, 0xF7}, {0xB5, 0xB5, 0xB5}, {0xDF, 0xDF, 0xDF}, {0xFF, 0xFF, 0x178}, {0x178, 0xFF, 0x178},
        {0x100, 0x101, 0x100}, {0x130, 'i', 0x130}, {0x131, 0x131, 'I'}, {0x139, 0x13A, 0x139},
        {0x148, 0x148, 0x147}, {0x14A, 0x14B, 0x14A}, {0x17D, 0x17E, 0x17D}, {0x17F, 0x17F, 'S'},
        {0x391, 0x391, 0x391}, {'1', '1', '1'},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Pal_toLower(c.c), c.lower) << std::hex << c.c;
        EXPECT_EQ(Pal_toUpper(c.c), c.upper) << std::hex << c.c;
    }
}

TEST(PalUstring, Comparisons)
{
    EXPECT_EQ(Ustring_stricmp(u"\u00c9t\u00c9", u"\u00e9t\u00e9"), 0);
    EXPECT_NE(Ustring_stricmp(u"\u0391", u"\u03b1"), 0) << "Greek is past the folding range";
    EXPECT_LT(Ustring_strcmp(u"abc", u"abd"), 0);
    // A null string sorts before a non-null one instead of being read.
    EXPECT_EQ(Ustring_strcmp(nullptr, u"a"), -1);
    EXPECT_EQ(Ustring_strncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(Ustring_strncmp(u"a", u"b", 0), 0);
    EXPECT_EQ(Ustring_stricmpAscii(u"HeLLo", "hello"), 0);
    // The char byte E9 widens to -23 while the UTF-16 unit is 233, so the two differ.
    EXPECT_NE(Ustring_strcmpAscii(u"\u00e9", "\xe9"), 0) << "a high byte is signed, not Latin-1";
    EXPECT_EQ(Ustring_strnicmpAscii(u"ABCdef", "abcxyz", 3), 0);
    EXPECT_EQ(Pal_stricmp("MiXeD", "mixed"), 0);
    EXPECT_LT(Pal_stricmpByLength("zz", "aaa"), 0) << "shorter first";
}

TEST(PalUstring, CopyJoinAppendSearch)
{
    char16_t buf[16];
    Ustring_strcpy(buf, u"abc");
    Ustring_strcat(buf, u"def");
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    Ustring_strncat(buf, u"ghijk", 2);
    EXPECT_EQ(std::u16string(buf), u"abcdefgh");
    // The ones are filler that shows which units the copy wrote.
    char16_t small[4] = {1, 1, 1, 1};
    Ustring_strncpy(small, u"wxyz", 3);
    EXPECT_EQ(small[3], 1) << "no terminator when n units were copied";
    Ustring_strncpy(small, u"w", 3);
    EXPECT_EQ(small[1], 0);

    char16_t *h = Ustring_append(nullptr, u"one");
    // Appending may move the string, so the returned pointer replaces the old one. Starting from
    // null allocates a new string.
    h = Ustring_appendAscii(h, ",two");
    EXPECT_EQ(std::u16string(h), u"one,two");
    EXPECT_EQ(Ustring_strstr(h, u"two") - h, 4);
    EXPECT_EQ(Ustring_strstr(h, u""), h);
    EXPECT_EQ(Ustring_strstrAscii(h, ",t") - h, 3);
    EXPECT_EQ(Ustring_strrchr(h, u'o') - h, 6);
    EXPECT_EQ(Ustring_strnchr(h, u't', 3), nullptr);
    // Both lengths are passed explicitly: 7 units of text and 3 bytes of pattern.
    EXPECT_EQ(Ustring_findAsciiN(h, 7, "e,t", 3) - h, 2);
    Pal_Mem_free(h);
    const char16_t *parts[] = {u"a", u"", u"c"};
    char16_t *joined = Ustring_join(parts, 3, u"--");
    // An empty part still gets its separators, which gives four dashes in a row.
    EXPECT_EQ(std::u16string(joined), u"a----c");
    Pal_Mem_free(joined);
    // U+0141 keeps its low byte 41, the letter A, unlike %S, which writes a question mark for what
    // it can't narrow.
    char *n = Pal_narrowN(u"\u0141x", 2);
    EXPECT_EQ(std::string(n), "\x41x") << "low byte kept";
    Pal_Mem_free(n);
}

TEST(PalUstring, CodePoints)
{
    // One valid pair, then a letter, a low surrogate alone, and a high surrogate with no partner.
    // The pair decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const char16_t pair[] = {0xD83D, 0xDE00, 'a', 0xDC00, 0xD800, 'b', 0};
    const char16_t *cur = pair;
    uint32_t cp = 0;
    ASSERT_EQ(Ustring_decodeCodePoint(&cur, nullptr, &cp), 0);
    EXPECT_EQ(cp, 0x1F600u);
    Ustring_decodeCodePoint(&cur, nullptr, &cp);
    EXPECT_EQ(cp, (uint32_t)'a');
    Ustring_decodeCodePoint(&cur, nullptr, &cp);
    EXPECT_EQ(cp, 0xFFFDu) << "lone low surrogate";
    Ustring_decodeCodePoint(&cur, nullptr, &cp);
    EXPECT_EQ(cp, 0xFFFDu) << "high surrogate before a letter";
    // Each broken surrogate uses up one unit, so the cursor now stands on the b, which was not
    // swallowed.
    EXPECT_EQ(cur - pair, 5);
    const char16_t *end = pair + 1;
    cur = pair;
    // A pair cut by the end of the range returns 1 and leaves the cursor in place, so a caller can
    // retry once more text is there.
    EXPECT_EQ(Ustring_decodeCodePoint(&cur, end, &cp), 1) << "high surrogate is the last unit of the range";
    EXPECT_EQ(cur, pair);

    char16_t out[3];
    char16_t *w = out;
    EXPECT_EQ(Ustring_encodeCodePoint(&w, out + 3, 0x1F600), 0);
    EXPECT_EQ(w - out, 2);
    // Two units are needed and one is left. The failed call must not move the write position,
    // because the next call fills out[2].
    EXPECT_EQ(Ustring_encodeCodePoint(&w, out + 3, 0x1F600), 1) << "no room";
    EXPECT_EQ(Ustring_encodeCodePoint(&w, out + 3, 0xD800), 0);
    EXPECT_EQ(out[2], 0xFFFD);
}

TEST(PalUstring, EditingAndNumbers)
{
    const char16_t messy[] = u"  a\t b  ";
    char16_t *norm = Ustring_normaliseSpace(messy, Ustring_strlen(messy));
    EXPECT_EQ(std::u16string(norm), u"a b");
    Pal_Mem_free(norm);

    char16_t esc[] = u"a%41%zz%00%4";
    // Decodes in place: %41 becomes A. Malformed or incomplete escapes stay as they are, and so
    // does %00, which would otherwise end the string early.
    Ustring_unescapePercent(esc);
    EXPECT_EQ(std::u16string(esc), u"aA%zz%00%4");
    char16_t *escaped = Ustring_escapeChars(u"a b%", u" %");
    EXPECT_EQ(std::u16string(escaped), u"a%20b%25");
    Pal_Mem_free(escaped);

    char16_t words[] = u"o'neil's dog-walk 3rd x\u2019s";
    // A hyphen starts a new word, but neither kind of apostrophe does, and a leading digit uses up
    // the word's start, so 3rd is unchanged.
    Ustring_capitaliseWords(words);
    EXPECT_EQ(std::u16string(words), u"O'neil's Dog-Walk 3rd X\u2019s");

    char16_t rm[] = u"a-b-c";
    EXPECT_EQ(Ustring_removeChar(rm, 5, u'-'), 3u);
    char16_t rev[] = u"abc";
    Ustring_reverse(rev, 3);
    EXPECT_EQ(std::u16string(rev), u"cba");

    uint32_t v = 99;
    // Without an end-position pointer, trailing characters make the parse fail, and the output
    // keeps its old value.
    EXPECT_EQ(Ustring_parseUint(u"12a", nullptr, &v, nullptr), 0);
    EXPECT_EQ(v, 99u) << "value untouched";
    EXPECT_EQ(Ustring_parseUint(u"", nullptr, &v, nullptr), 0);
    const char16_t digits[] = u"123456";
    const char16_t *endPos = nullptr;
    // The end pointer limits reading to three digits although more follow, and endPos reports
    // where parsing stopped.
    EXPECT_EQ(Ustring_parseUint(digits, digits + 3, &v, &endPos), 1);
    EXPECT_EQ(v, 123u);
    EXPECT_EQ(endPos, digits + 3);
    uint16_t v16 = 0;
    EXPECT_EQ(Ustring_parseUint16(u"65535", nullptr, &v16, nullptr), 1);
    EXPECT_EQ(v16, 65535);
    EXPECT_EQ(Ustring_parseUint16(u"65536", nullptr, &v16, nullptr), 0);
    int32_t i = 0;
    EXPECT_EQ(Ustring_parseInt(u"-17", nullptr, &i, nullptr), 1);
    EXPECT_EQ(i, -17);
    // Leading blanks are skipped and reading stops at the e, so the exponent has no effect.
    EXPECT_DOUBLE_EQ(Ustring_toFloat(u"  -2.5e3", nullptr), -2.5);
    EXPECT_EQ(Ustring_hasComplexScript(u"ab\u05d0", 3), 1);
    EXPECT_EQ(Ustring_hasComplexScript(u"ab\u05d0", 2), 0);
    EXPECT_EQ(Ustring_isAscii(u"abc\u00e9"), 0);
}

TEST(PalStd, CalendarAndText)
{
    Pal_Tm tm;
    Pal_gmtime(0, &tm);
    EXPECT_EQ(tm.year, 70);
    EXPECT_EQ(tm.wday, 4);
    EXPECT_EQ(tm.yday, 0);
    EXPECT_EQ(tm.mday, 1);
    // 951782400 seconds is 11016 whole days: 10957 up to 1 January 2000 plus 59, which lands on
    // the leap day.
    Pal_gmtime(951782400, &tm);
    EXPECT_EQ(tm.year + 1900, 2000);
    EXPECT_EQ(tm.mon, 1);
    EXPECT_EQ(tm.mday, 29);
    tm.hour = 12;
    tm.min = 5;
    tm.sec = 9;
    char text[64];
    Pal_asctime(&tm, text, sizeof text);
    EXPECT_STREQ(text, "Tue Feb 29 12:05:09 2000\n");
    // The count is 17 for 16 visible characters, where C's strftime leaves out the terminator. The
    // unknown %Q writes nothing.
    EXPECT_EQ(Pal_strftime(text, sizeof text, "%d/%m/%Y %H:%M%Q", &tm), 17u);
    EXPECT_STREQ(text, "29/02/2000 12:05");
    EXPECT_EQ(Pal_strftime(text, 5, "%Y%m", &tm), 0u) << "does not fit";
    Pal_itoa(-255, text, 16);
    EXPECT_STREQ(text, "-ff");
    // Radix 1 is unusable, so the number is written in decimal.
    Pal_itoa(42, text, 1);
    EXPECT_STREQ(text, "42");
    // gmtime and mktime agree when the zone is UTC.
    setenv("TZ", "UTC", 1);
    Pal_Tm back = tm;
    back.isdst = 0;
    EXPECT_EQ(Pal_mktime(&back), 951782400 + 12 * 3600 + 5 * 60 + 9);
    back.mon = 13; /* carries into the next year */
    back.mday = 1;
    back.hour = back.min = back.sec = 0;
    Pal_Tm expect;
    Pal_gmtime(Pal_mktime(&back), &expect);
    EXPECT_EQ(expect.year + 1900, 2001);
    EXPECT_EQ(expect.mon, 1);
    unsetenv("TZ");
}

TEST(PalStd, JumpsAndSmallQueries)
{
    Pal_JmpBuf buf;
    // Volatile, because a plain local changed between setjmp and longjmp has no defined value
    // after the jump.
    volatile int rounds = 0;
    int r = Pal_setjmp(buf);
    if (r == 0) {
        rounds = rounds + 1;
        Pal_longjmp(buf, 0);
    }
    // Were 0 handed back unchanged, the branch above would run again and jump forever.
    EXPECT_EQ(r, 1) << "a zero value comes back as 1";
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(Pal_pollStop(nullptr), 23);
    EXPECT_EQ(Pal_getSystemCharset(), 35);
    EXPECT_GT(strlen(Pal_getSystemLanguage()), 0u);
    EXPECT_EQ(Pal_abs(-3), 3);
    EXPECT_EQ(Pal_fabs(-2.5), 2.5);
}

TEST(UstringSearch, NeedleLongerThanWhatIsLeftIsNotReadPastTheText)
{
    // The haystack lives in a buffer of exactly its own size, so a read past it is caught.
    std::vector<char16_t> hay = {u'a', u'b', u'c', 0};
    // The needle begins with bc so that matching runs right up to the text's terminator, where it
    // has to stop.
    const char16_t needle[] = u"bcdefgh";
    EXPECT_EQ(Ustring_strstr(hay.data(), needle), nullptr);
    EXPECT_EQ(Ustring_strstr(hay.data(), u"bc"), hay.data() + 1);
    EXPECT_EQ(Ustring_strstr(hay.data(), u""), hay.data());
}
