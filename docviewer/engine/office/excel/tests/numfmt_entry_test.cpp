// The single number-format entry: value kinds, zero values, the built-in formats by index with
// their language variants, the workbook's own format string, results owned by the caller.
#include "numfmt.h"

#include "pal_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

std::string utf8(const char16_t *t, uint32_t n)
{
    std::string out;
    for (uint32_t i = 0; i < n; i++) {
        const char16_t c = t[i];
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

struct Shown {
    int rc;
    bool hasText;
    std::string text;
    int colour;
};

Shown show(NumFmtRequest r)
{
    NumFmtResult res;
    memset(&res, 0x5A, sizeof res); // cleared by the call, whatever it held
    Shown s{NumFmt_format(&r, &res), res.text != nullptr, res.text ? utf8(res.text, res.length) : "", res.colour};
    if (res.text) {
        EXPECT_EQ(res.text[res.length], 0);
    }
    NumFmt_freeResult(&res);
    return s;
}

NumFmtRequest number(uint16_t index, const double *store, const char16_t *format = nullptr,
                     const char *language = nullptr)
{
    return NumFmtRequest{index, format, NUMFMT_DOUBLE, store, NUMFMT_SHOW_ZERO, 0, language};
}

TEST(NumFmtEntry, BuiltinFormatsByIndex)
{
    const struct {
        uint16_t index;
        double value;
        const char16_t *format;
        const char *language;
        const char *shown;
    } cases[] = {
        {2, 0, nullptr, nullptr, "0.00"},
        {1, 2.5, nullptr, nullptr, "3"},
        {1, -2.5, nullptr, nullptr, "-3"},
        {1, -0.4, nullptr, nullptr, "0"},
        {2, 1234.565, nullptr, nullptr, "1234.57"},
        {3, 1234.5, u"#,##0", nullptr, "1,235"},
        {9, 0.125, nullptr, nullptr, "13%"},
        {47, 0.000123, nullptr, nullptr, "00:10.6"},
        {3, 1234567.4, u"#,##0", nullptr, "1,234,567"},
        {3, 1234567.4, nullptr, nullptr, "1234567"},
        {4, -1234.5, u"#,##0.00", nullptr, "-1,234.50"},
        {37, 1234567, u"# ##0", nullptr, "1 234 567"},
        {9, 0.256, nullptr, nullptr, "26%"},
        {10, 0.256, nullptr, nullptr, "25.60%"},
        {11, 12345, nullptr, nullptr, "1.23E+04"},
        {48, 12345, nullptr, nullptr, "12.3E+3"},
        {48, 123456, nullptr, nullptr, "123.5E+3"},
        {12, 2.25, nullptr, nullptr, "2 1/4"},
        {14, 38000, nullptr, nullptr, "14/01/2004"},
        {14, 38000, nullptr, "ja-jp", "2004/1/14"},
        {14, 60, nullptr, nullptr, "29/02/1900"},
        {14, 61, nullptr, nullptr, "01/03/1900"},
        {14, 1, nullptr, nullptr, "01/01/1900"},
        {15, 38000, nullptr, nullptr, "14-Jan-04"},
        {16, 38000, nullptr, nullptr, "14-Jan"},
        {17, 38000, nullptr, nullptr, "Jan-04"},
        {18, 0.5, nullptr, nullptr, "12:00 PM"},
        {18, 0, nullptr, nullptr, "12:00 AM"},
        {19, 0.75, nullptr, nullptr, "6:00:00 PM"},
        {20, 0.75, nullptr, nullptr, "18:00"},
        {21, 0.5 + 61 / 86400.0, nullptr, nullptr, "12:01:01"},
        {22, 38000.25, nullptr, nullptr, "14/01/04 6:00"},
        {22, 38000.25, nullptr, "ja-jp", "2004/01/14 6:00"},
        {30, 38000, nullptr, nullptr, "01/14/04"},
        {31, 38000, nullptr, nullptr, "2004\xE5\xB9\xB4" "1\xE6\x9C\x88" "14\xE6\x97\xA5"},
        {32, 0.25, nullptr, nullptr, "06\xE6\x99\x82" "00\xE5\x88\x86"},
        {45, 0.5 + 125 / 86400.0, nullptr, nullptr, "02:05"},
        {46, 125 / 86400.0, nullptr, nullptr, "02:05"},
        {46, 3725 / 86400.0, nullptr, nullptr, "1:02:05"},
        {46, 1.5 + 125 / 86400.0, nullptr, nullptr, "36:02:05"},
        {56, 38000, nullptr, nullptr, "1\xE6\x9C\x88" "14\xE6\x97\xA5"},
        {39, -1234.5, nullptr, nullptr, "(1,234.50)"},
        {39, -1234.5, nullptr, "ja-jp", "-1,234.50"},
        // Other indexes: the workbook's own format string, else "General".
        {164, 0.125, u"0.0%", nullptr, "12.5%"},
        {164, 0.125, nullptr, nullptr, "0.125"},
        {0, 1e22, nullptr, nullptr, "1E+22"},
        {49, 1.25, nullptr, nullptr, "1.25"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        const Shown s = show(number(c.index, &c.value, c.format, c.language));
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.text, c.shown);
    }
    // The 1904 system starts its serials at 1 January 1904.
    const double zero = 0;
    NumFmtRequest r = number(14, &zero);
    r.flags |= NUMFMT_DATE1904;
    EXPECT_EQ(show(r).text, "01/01/1904");
}

TEST(NumFmtEntry, ColourFlagFollowsTheAppliedSection)
{
    const double minus = -5, plus = 5, tiny = 1e-17;
    EXPECT_EQ(show(number(38, &minus, u"#,##0")).colour, 1);
    EXPECT_EQ(show(number(38, &tiny, u"#,##0")).colour, 1);
    EXPECT_EQ(show(number(38, &plus, u"#,##0")).colour, 0);
    EXPECT_EQ(show(number(40, &minus)).colour, 1);
    EXPECT_EQ(show(number(40, &plus)).colour, 0);
    EXPECT_EQ(show(number(170, &minus, u"0.00;[Red]-0.00")).colour, 1);
    EXPECT_EQ(show(number(170, &plus, u"0.00;[Red]-0.00")).colour, 0);
    EXPECT_EQ(show(number(170, &plus, u"[Red]0.00")).colour, 1);
}

TEST(NumFmtEntry, ValueKindsZerosAndWidths)
{
    const double zero = 0;
    // A zero without the show-zero flag is a single space, whatever the format.
    NumFmtRequest r = number(2, &zero);
    r.flags = 0;
    EXPECT_EQ(show(r).text, " ");
    const int32_t izero = 0, big = 123456789012 % 2000000000, yes = 7, no = 0;
    r = NumFmtRequest{2, nullptr, NUMFMT_INTEGER, &izero, 0, 0, nullptr};
    EXPECT_EQ(show(r).text, " ");
    // An integer as it is with width -1, else through "General" in its width.
    r = NumFmtRequest{0, nullptr, NUMFMT_INTEGER, &big, NUMFMT_SHOW_ZERO, -1, nullptr};
    EXPECT_EQ(show(r).text, std::to_string(big));
    r.width = 1280;
    EXPECT_EQ(show(r).text, "#########") << "ten digits in a five-character column";
    const double twelve = 123456789012.0;
    r = NumFmtRequest{0, nullptr, NUMFMT_DOUBLE, &twelve, NUMFMT_SHOW_ZERO, 2560, nullptr};
    EXPECT_EQ(show(r).text, "#########");
    // The other kinds by the plain rules: the index plays no part.
    r = NumFmtRequest{2, nullptr, NUMFMT_BOOLEAN, &yes, 0, 0, nullptr};
    EXPECT_EQ(show(r).text, "TRUE");
    r.value = &no;
    EXPECT_EQ(show(r).text, "FALSE");
    const char *bytes = "caf\xE9";
    r = NumFmtRequest{14, nullptr, NUMFMT_BYTES, &bytes, 0, 0, nullptr};
    EXPECT_EQ(show(r).text, "caf\xC3\xA9");
    r = NumFmtRequest{0, nullptr, NUMFMT_ARRAY, &yes, 0, 0, nullptr};
    EXPECT_EQ(show(r).text, "array type");
    r.kind = 6;
    EXPECT_EQ(show(r).text, "unsupport");
    r.kind = 99;
    EXPECT_EQ(show(r).text, "unsupport");
    // Nothing to show for an empty cell or a formula without its result, even with no value.
    for (int32_t kind : {NUMFMT_EMPTY, NUMFMT_PENDING}) {
        const Shown s = show(NumFmtRequest{0, nullptr, kind, nullptr, 0, 0, nullptr});
        EXPECT_EQ(s.rc, 0);
        EXPECT_FALSE(s.hasText);
    }
    // Null arguments: 16, nothing written.
    EXPECT_EQ(show(NumFmtRequest{0, nullptr, NUMFMT_DOUBLE, nullptr, 0, 0, nullptr}).rc, NUMFMT_NULL);
    NumFmtResult res{};
    EXPECT_EQ(NumFmt_format(nullptr, &res), NUMFMT_NULL);
    EXPECT_EQ(res.text, nullptr);
    EXPECT_EQ(NumFmt_format(&r, nullptr), NUMFMT_NULL);
}

TEST(NumFmtEntry, StringRecordsKeepTheirRunsAndAreLocalised)
{
    const char16_t text[] = {u'a', u'\\', 0x80, 0x81, 0x99, u'z'};
    const uint8_t runs[16] = {0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    const NumFmtString s{text, 6, runs, 2};
    NumFmtRequest r{0, nullptr, NUMFMT_STRING, &s, 0, 0, nullptr};
    NumFmtResult res{};
    ASSERT_EQ(NumFmt_format(&r, &res), 0);
    ASSERT_EQ(res.length, 6u);
    EXPECT_EQ(res.text[1], u'\\');
    EXPECT_EQ(res.text[2], 0x20AC) << "the euro sign Windows-1252 gives 0x80";
    EXPECT_EQ(res.text[3], 0x81) << "a byte the code page leaves unassigned stays";
    EXPECT_EQ(res.text[4], 0x2122);
    ASSERT_EQ(res.runCount, 2u);
    ASSERT_NE(res.runs, runs);
    EXPECT_EQ(memcmp(res.runs, runs, sizeof runs), 0);
    NumFmt_freeResult(&res);
    EXPECT_EQ(res.text, nullptr);
    r.language = "ja-jp";
    ASSERT_EQ(NumFmt_format(&r, &res), 0);
    EXPECT_EQ(res.text[1], 0x00A5) << "a backslash is the yen sign in Japanese";
    NumFmt_freeResult(&res);
    // A format string's result is localised the same way.
    const double v = 5;
    NumFmtRequest f{170, u"\\\\0", NUMFMT_DOUBLE, &v, 0, 0, "ja-jp"};
    ASSERT_EQ(NumFmt_format(&f, &res), 0);
    EXPECT_EQ(res.text[0], 0x00A5);
    NumFmt_freeResult(&res);
}

// Values no format can show as a number or a day: an infinity or a NaN is the error value whatever
// the index or format string (not "inf", "nan" or an out-of-memory failure); a serial past the
// range of days, or so far back that its day and month come out negative, shows hashes rather
// than a made-up date; a fraction's whole part past 64-bit integers keeps its digits.
TEST(NumFmtEntry, ValuesNoFormatCanShow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {inf, -inf, nan})
        for (uint16_t index : {0, 1, 2, 3, 4, 9, 11, 12, 14, 18, 46, 47, 48, 164, 165}) {
            SCOPED_TRACE(std::to_string(index) + " " + std::to_string(v));
            const Shown s = show(number(index, &v, index == 165 ? u"0.0E+0" : index == 164 ? u"0.00" : nullptr));
            EXPECT_EQ(s.rc, 0);
            EXPECT_EQ(s.text, "#NUM!");
        }
    const double inf2 = inf;
    NumFmtRequest r = number(0, &inf2);
    r.width = 2048;
    EXPECT_EQ(show(r).text, "#NUM!") << "in a column width as well";
    const struct {
        uint16_t index;
        double value;
        const char16_t *format;
        const char *shown;
    } cases[] = {
        {14, 1e7 + 5, nullptr, "########"},
        {14, 1e308, nullptr, "########"},
        {15, -3e6, nullptr, "########"},
        {31, -1e7, nullptr, "########"},
        {18, 1e8, nullptr, "########"},
        {45, -1e308, nullptr, "########"},
        {164, 1e7 + 5, u"dd/mm/yyyy", "########"},
        {14, 2958465, nullptr, "31/12/9999"},
        {14, -1, nullptr, "30/12/1899"},
        {12, 1e20, nullptr, "100000000000000000000"},
        {164, -1e20, u"# ?/?", "-100000000000000000000"},
        // A percentage of the largest double is past it.
        {9, 1.7976931348623157e308, nullptr, "#NUM!"},
        {10, -1.7976931348623157e308, nullptr, "#NUM!"},
        {164, 1.7976931348623157e308, u"0%", "#NUM!"},
        {10, 1e-3, nullptr, "0.10%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        const Shown s = show(number(c.index, &c.value, c.format));
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.text, c.shown);
    }
}

} // namespace
