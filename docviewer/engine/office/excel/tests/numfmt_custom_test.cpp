// Workbook format strings: recognition order, digit templates, Japanese eras and day names, the
// language's long date and clock, and the helpers the formatter and the reader share.
#include "numfmt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string utf8(const std::u16string &t)
{
    std::string out;
    for (const char16_t c : t) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Custom {
    int rc;
    std::string text;
    int colour;
};

Custom custom(const char16_t *format, double value, const char *language = nullptr, int32_t width = 0,
              uint32_t flags = NUMFMT_SHOW_ZERO)
{
    NumFmtResult r;
    memset(&r, 0x5A, sizeof r);
    Custom c{NumFmt_formatCustom(format, value, flags, &r, width, language), "", 0};
    if (c.rc == 0) {
        c.text = utf8(std::u16string(r.text, r.length));
        c.colour = r.colour;
    }
    NumFmt_freeResult(&r);
    return c;
}

// 8 and 7 January 1989 and 14 January 2004 (a Wednesday) as 1900-system serials.
const double kHeisei1 = 32516, kShowa64 = 32515, kWednesday = 38000;

TEST(NumFmtCustom, FormatsOfEveryKind)
{
    const struct {
        const char16_t *format;
        double value;
        const char *language;
        const char *shown;
    } cases[] = {
        {u"#,##0.00", 1234.5, nullptr, "1,234.50"},
        {u"#,##0.00", -1234.5, nullptr, "-1,234.50"},
        {u"#,##0;(#,##0)", -1234, nullptr, "(1,234)"},
        {u"0.0%", 0.125, nullptr, "12.5%"},
        {u"0.00E+00", 12345, nullptr, "1.23E+04"},
        // Digit templates: literal text stays in place, digits fill from the right.
        {u"[<=9999999]###-####;(###) ###-####", 5551234, nullptr, "555-1234"},
        {u"[<=9999999]###-####;(###) ###-####", 5551234567.0, nullptr, "(555) 123-4567"},
        {u"###-####", 123456789, nullptr, "12345-6789"},
        {u"###-####", -5551234, nullptr, "-555-1234"},
        {u"000-00-0000", 12345, nullptr, "000-01-2345"},
        {u"##\\-##", 1234, nullptr, "12-34"},
        {u"\"No. \"###-###", 123456, nullptr, "No. 123-456"},
        {u"00000", 123, nullptr, "00123"},
        // A conditional format whose sections are not templates keeps its literal texts.
        {u"[>=100]\"big\" 0;\"small\" 0", 150, nullptr, "big 150"},
        {u"[>=100]\"big\" 0;\"small\" 0", 50, nullptr, "small 50"},
        // Dates and times: "mm" after an hour is minutes, otherwise the month.
        {u"d-mmm-yy", kWednesday, nullptr, "14-Jan-04"},
        {u"h:mm AM/PM", 0.75, nullptr, "6:00 PM"},
        {u"hh:mm", 0.75, nullptr, "18:00"},
        {u"yyyy/mm/dd", kWednesday, nullptr, "2004/01/14"},
        {u"h:mm", 0.75, nullptr, "18:00"},
        // The Japanese long date stands in for the system's under "ja-jp" only.
        {u"[$-F800]dddd, mmmm dd, yyyy", kWednesday, "ja-jp", "2004\u5E741\u670814\u65E5"},
        {u"[$-F800]dddd, mmmm dd, yyyy", kWednesday, nullptr, "Wednesday, January 14, 2004"},
        // The Japanese time locale keeps the 24-hour clock and drops AM and PM.
        {u"[$-F400]h:mm AM/PM", 0.75, "ja-jp", "18:00 "},
        {u"[$-F400]h:mm AM/PM", 0.75, nullptr, "6:00 PM"},
        // Eras: the first day of Heisei and the last of Showa.
        {u"ggge", kHeisei1, nullptr, "\u5E73\u62101"},
        {u"ggge", kShowa64, nullptr, "\u662D\u548C64"},
        {u"ge.m.d", kHeisei1, nullptr, "H1.1.8"},
        {u"ggge", 43586, nullptr, "\u4EE4\u548C1"},           // 1 May 2019
        {u"ggge", 1, nullptr, "\u660E\u6CBB33"},               // 1 January 1900
        {u"dd G yy", kWednesday, nullptr, "14 G 04"},             // a capital G is text
        {u"yyyy gg", kWednesday, nullptr, "2004 gg"},
        // Day names by the language, or by the locale a bracket names.
        {u"aaa", kWednesday, "ja-jp", "\u6C34"},
        {u"aaaa", kWednesday, "ja-jp", "\u6C34\u66DC\u65E5"},
        {u"aaaa", kWednesday, "zh-cn", "\u661F\u671F\u4E09"},
        {u"aaa", kWednesday, "zh-tw", "\u4E09"},
        {u"[$-411]aaa", kWednesday, nullptr, "\u6C34"},
        {u"aaaa", kWednesday, nullptr, "Wednesday"},
        {u"aaa", kWednesday, nullptr, "Wd"},
        {u"aaa", kWednesday - 3, nullptr, "Su"},
        {u"[$-409]aaa ddd", kWednesday + 1, nullptr, "Th Thu"},
        // Serials up to 60 count the missing 29 February 1900: serial 1 is a Sunday.
        {u"dddd", 1, nullptr, "Sunday"},
        {u"dddd", 59, nullptr, "Tuesday"},
        {u"dddd", 60, nullptr, "Wednesday"},
        {u"dddd", 61, nullptr, "Thursday"},
        // A format without digits or date codes is "General" in the width.
        {u"General", 3.14159265358979, nullptr, "3.14159265358979"},
    };
    for (const auto &c : cases) {
        const Custom r = custom(c.format, c.value, c.language);
        EXPECT_EQ(r.rc, 0) << utf8(c.format);
        EXPECT_EQ(r.text, c.shown) << utf8(c.format) << " " << c.value << " " << (c.language ? c.language : "");
    }
    EXPECT_EQ(custom(u"General", 3.14159265358979, nullptr, 2158).text, "3.1415927");
    EXPECT_EQ(custom(u"\"x\"General", 123456789012.0, nullptr, 2560).text, "x#########");
    // A backslash is the yen sign under Japanese.
    EXPECT_EQ(custom(u"\\\\0", 5, "ja-jp").text, "\u00A55");
}

TEST(NumFmtCustom, ColourFlagAndBadArguments)
{
    EXPECT_EQ(custom(u"[Red]0.00", 1).colour, 1);
    EXPECT_EQ(custom(u"0.00;[Red]-0.00", -1).colour, 1);
    EXPECT_EQ(custom(u"0.00;[Red]-0.00", 1).colour, 0);
    EXPECT_EQ(custom(u"[Blue]dd/mm/yyyy", kWednesday).colour, 1);
    NumFmtResult r;
    EXPECT_EQ(NumFmt_formatCustom(nullptr, 1, 0, &r, 0, nullptr), NUMFMT_NULL);
    EXPECT_EQ(NumFmt_formatCustom(u"0", 1, 0, nullptr, 0, nullptr), NUMFMT_NULL);
    EXPECT_EQ(custom(u"0.00", HUGE_VAL).text, "#NUM!");
    EXPECT_EQ(custom(u"ggge", 1e300).text, "########");
}

TEST(NumFmtCustom, Helpers)
{
    EXPECT_EQ(NumFmt_countDecimals(u"0.00"), 2);
    EXPECT_EQ(NumFmt_countDecimals(u"#,##0.0#"), 1);
    EXPECT_EQ(NumFmt_countDecimals(u"0;0.000"), 0);
    EXPECT_EQ(NumFmt_countDecimals(u"0.00E+00"), 2);
    EXPECT_EQ(NumFmt_countDecimals(u""), 0);

    const char16_t *p = u"0;-0;\"z\"";
    NumFmt_nextSection(&p);
    EXPECT_EQ(std::u16string(p), u"-0;\"z\"");
    NumFmt_nextSection(&p);
    EXPECT_EQ(std::u16string(p), u"\"z\"");
    NumFmt_nextSection(&p);
    EXPECT_EQ(*p, 0);
    NumFmt_nextSection(&p); // stays at the end
    EXPECT_EQ(*p, 0);

    EXPECT_EQ(NumFmt_localeId(u"[$-F800]dddd"), 0xF800u);
    EXPECT_EQ(NumFmt_localeId(u"[$-411]aaa"), 0x411u);
    EXPECT_EQ(NumFmt_localeId(u"0.00"), 0u);
    EXPECT_EQ(NumFmt_localeId(u"[Red]0"), 0u);

    const struct {
        const char16_t *format;
        const char *in;
        size_t size;
        const char *out;
    } groups[] = {
        {u"#,##0.00", "1234567.5", 100, "1,234,567.5"},
        {u"# ##0", "-1234", 100, "-1 234"},
        {u"0", "1234", 100, "1234"},
        {u"#,##0", "123", 100, "123"},
        {u"#,##0", "1234567", 9, "1234567"},  // no room: unchanged rather than cut
        {u"#,##0", "1234567", 10, "1,234,567"},
    };
    for (const auto &g : groups) {
        char buf[100];
        strcpy(buf, g.in);
        NumFmt_groupThousands(g.format, buf, g.size);
        EXPECT_STREQ(buf, g.out) << g.in << " in " << g.size;
    }
    // A text whose end is not within the buffer is left as it is, and nothing past it is read.
    char unended[7];
    memcpy(unended, "1234567", 7);
    NumFmt_groupThousands(u"#,##0", unended, sizeof unended);
    EXPECT_EQ(std::string(unended, 7), "1234567");

    const struct {
        const char16_t *format;
        bool buffer;
        int result;
        uint8_t rgb[3];
    } colours[] = {
        {u"[Blue]0", true, 1, {0, 0, 255}},
        {u"[Black]0", true, 1, {0, 0, 0}},
        {u"[Cyan]0", true, 1, {0, 255, 255}},
        {u"[Green]0", true, 1, {0, 255, 0}},
        {u"[Magenta]0", true, 1, {255, 0, 255}},
        {u"[Red]0", true, 1, {255, 0, 0}},
        {u"[White]0", true, 1, {255, 255, 255}},
        {u"[Yellow]0", true, 1, {255, 255, 0}},
        {u"0;[Red]-0", true, 1, {255, 0, 0}},
        {u"0;[Red]-0", false, 0, {0, 0, 0}},
        {u"[Red]0;-0", false, 1, {0, 0, 0}},
        {u"[$-411]0", true, 0, {0, 0, 0}},
        {u"0.00", true, 0, {0, 0, 0}},
    };
    for (const auto &c : colours) {
        uint8_t rgba[4] = {7, 7, 7, 7};
        EXPECT_EQ(NumFmt_sectionColour(c.format, c.buffer ? rgba : nullptr), c.result) << utf8(c.format);
        if (c.buffer && c.result) {
            EXPECT_EQ(rgba[0], c.rgb[0]) << utf8(c.format);
            EXPECT_EQ(rgba[1], c.rgb[1]) << utf8(c.format);
            EXPECT_EQ(rgba[2], c.rgb[2]) << utf8(c.format);
            EXPECT_EQ(rgba[3], 255);
        }
    }

    for (const char16_t *t : {u"00000", u"###-####", u"##\\-##", u"[<=9999999]###-####;(###) ###-####", u"[>=100]0"})
        EXPECT_EQ(NumFmt_isTemplate(t), 1) << utf8(t);
    for (const char16_t *t : {u"[Red]0", u"0.00", u"[h]:mm", u"#,##0", u"000"})
        EXPECT_EQ(NumFmt_isTemplate(t), 0) << utf8(t);
}

// Fractions of values past an integer's range keep their numerator, and a denominator the format
// names keeps all its digits (the texts LibreOffice shows for these formats and values, where it
// shows one).
TEST(NumFmtCustom, FractionsOfLargeValuesAndLongDenominators)
{
    const struct {
        const char16_t *format;
        double value;
        const char *shown;
    } cases[] = {
        {u"?/8", 1e10, "80000000000/8"},
        {u"?/2", -3e9, "-6000000000/2"},
        {u"?/?", 1e10, "10000000000/1"},
        {u"?/?", 3e9 + 0.5, "6000000001/2"},
        {u"?/4", 2.3, "9/4"},
        {u"?/?", 0, "0"},
        {u"# ?/99999999", 0.75, "74999999/99999999"},
        {u"# ?/99999999", 2.25, "2 25000000/99999999"},
        {u"?/99999999", 2.25, "224999998/99999999"},
        {u"# ?/8", 1e10 + 0.5, "10000000000 4/8"},
        {u"?/8", DBL_MAX, "#NUM!"},                      // its numerator is past the largest double
        {u"\"x\"?/100", -DBL_MAX, "#NUM!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(custom(c.format, c.value).text, c.shown) << utf8(c.format) << " " << c.value;
}

// Places past the fifteenth significant digit are zeros (as LibreOffice shows them), however
// many places the format asks for.
TEST(NumFmtCustom, PlacesPastFifteenDigitsAreZeros)
{
    const struct {
        const char16_t *format;
        double value;
        const char *shown;
    } cases[] = {
        {u"0.00000000000000000000", 0.1, "0.10000000000000000000"},
        {u"0.00000000000000000000", 1234.5678, "1234.56780000000000000000"},
        {u"0.00000000000000000000", 0.999999999, "0.99999999900000000000"},
        {u"0.00000000000000000000", 0.00123456789012345678, "0.00123456789012346000"},
        {u"0.00000000000000000000E+00", 0.1, "1.00000000000000000000E-01"},
        {u"0.00", 0.1, "0.10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(custom(c.format, c.value).text, c.shown) << utf8(c.format) << " " << c.value;
    // A format of six hundred places: every place shown, none cut at a buffer's end.
    const std::u16string many = u"0." + std::u16string(600, u'0');
    for (const double v : {1.5, -2.0, 1e300}) {
        const std::string t = custom(many.c_str(), v).text;
        const size_t point = t.find('.');
        ASSERT_NE(point, std::string::npos) << v;
        const size_t end = t.find('E') == std::string::npos ? t.size() : t.find('E');
        EXPECT_EQ(end - point - 1, 600u) << v;
        EXPECT_EQ(t.substr(point + 2, end - point - 2).find_first_not_of('0'), std::string::npos) << v;
    }
}

// A value that a format's percentages carry past the largest double is an error, not "INF".
TEST(NumFmtCustom, PercentagesPastTheLargestDoubleAreAnError)
{
    EXPECT_EQ(custom(u"0%", DBL_MAX).text, "#NUM!");
    EXPECT_EQ(custom(u"0.00%", -DBL_MAX).text, "#NUM!");
    EXPECT_EQ(custom((u"0" + std::u16string(160, u'%')).c_str(), 2).text, "#NUM!");
    EXPECT_EQ(custom(u"0%", 1e300).text, "1E+302%");
}

// Random format strings over the format language's characters and random values: every one
// gives an answer (no hang, no read outside a text under the sanitizers).
TEST(NumFmtCustom, RandomFormatsAlwaysAnswer)
{
    const char16_t alphabet[] = u"0#?.,;%E+-/ \"\\_*[]$<>=@ghmsdyaeAMPGHS:12345678\u5E74\u6708\u65E5F";
    const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
    std::mt19937 random(2026);
    const double values[] = {0,   1,   -1,    0.5,      2.25,     -1234.5678, 38000.75, 1e15,   -1e-9,
                             59.5, 1e7 + 1, 123456789, 1e300, -DBL_MAX, DBL_MAX, 5e-324, -4e9, 1e20};
    for (int round = 0; round < 20000; round++) {
        std::u16string f;
        const size_t length = 1 + random() % 16;
        for (size_t k = 0; k < length; k++)
            f += alphabet[random() % letters];
        const double v = values[random() % (sizeof values / sizeof values[0])];
        const char *language = round % 3 == 0 ? "ja-jp" : round % 3 == 1 ? "zh-cn" : nullptr;
        NumFmtResult r;
        ASSERT_EQ(NumFmt_formatCustom(f.c_str(), v, NUMFMT_SHOW_ZERO, &r, (int32_t)(random() % 4096), language), 0)
            << utf8(f);
        NumFmt_freeResult(&r);
    }
}

} // namespace
