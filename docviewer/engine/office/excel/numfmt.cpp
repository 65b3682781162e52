// Number formats. A format code is split into sections; the section for the value is chosen by
// sign or condition, then it is read as a date/time pattern or a number pattern.
#include "numfmt.h"

#include "hexdigit.h"
#include "pal_mem.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const double kEpsilon = 2.220446049250313e-16;
const double kTiny = 2.2250738585072014e-308;

const char *const kMonths[12] = {"January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
const char *const kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct Builtin {
    uint16_t index;
    const char16_t *code;
};
const Builtin kBuiltins[] = {
    {0, u"General"}, {1, u"0"}, {2, u"0.00"}, {3, u"#,##0"}, {4, u"#,##0.00"},
    {5, u"$#,##0_);($#,##0)"}, {6, u"$#,##0_);[Red]($#,##0)"},
    {7, u"$#,##0.00_);($#,##0.00)"}, {8, u"$#,##0.00_);[Red]($#,##0.00)"},
    {9, u"0%"}, {10, u"0.00%"}, {11, u"0.00E+00"}, {12, u"# ?/?"}, {13, u"# ?\?/?\?"},
    {14, u"d/m/yyyy"}, {15, u"d-mmm-yy"}, {16, u"d-mmm"}, {17, u"mmm-yy"}, {18, u"h:mm AM/PM"},
    {19, u"h:mm:ss AM/PM"}, {20, u"h:mm"}, {21, u"h:mm:ss"}, {22, u"dd/mm/yyyy h:mm"},
    {37, u"#,##0_);(#,##0)"}, {38, u"#,##0_);[Red](#,##0)"}, {39, u"#,##0.00_);(#,##0.00)"},
    {40, u"#,##0.00_);[Red](#,##0.00)"},
    // The accounting formats.
    {41, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"}, {42, u"_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {44, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)"}, {45, u"mm:ss"}, {46, u"[h]:mm:ss"}, {47, u"mm:ss.0"},
    {48, u"##0.0E+0"}, {49, u"@"},
};

std::u16string widen(const char *s)
{
    std::u16string out;
    while (*s)
        out += (char16_t)(uint8_t)*s++;
    return out;
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c; }

// Drops trailing zeros after a decimal point, and the point when nothing follows it.
void trimZeros(std::string *s)
{
    size_t point = s->find('.');
    if (point == std::string::npos)
        return;
    size_t end = s->size();
    while (end > point + 1 && (*s)[end - 1] == '0')
        end--;
    if (end == point + 1)
        end = point;
    s->resize(end);
}

// The palette slot of a colour bracket: the eight named colours are the palette's first eight
// entries, [ColorN] is entry N (1 to 56); -1 for anything else.
int colourSlotOf(const std::u16string &name)
{
    static const char *const names[] = {"black", "white", "red", "green", "blue", "yellow", "magenta", "cyan"};
    std::string low;
    for (char16_t c : name)
        low += (char)(c < 128 ? lower(c) : '?');
    for (int i = 0; i < 8; i++)
        if (low == names[i])
            return i;
    if (low.size() > 5 && low.compare(0, 5, "color") == 0 && low.size() <= 7) {
        int n = 0;
        for (size_t k = 5; k < low.size(); k++) {
            if (low[k] < '0' || low[k] > '9')
                return -1;
            n = n * 10 + (low[k] - '0');
        }
        return n >= 1 && n <= 56 ? n - 1 : -1;
    }
    return -1;
}

// A section of a format code with what its brackets said.
struct Section {
    std::u16string body;         /* without colour and condition brackets */
    int colour = 0;
    int colourSlot = -1;         /* palette slot of the colour named, -1 when none or unknown */
    int hasCondition = 0;
    char op[3] = {0, 0, 0};
    double limit = 0;
};

bool conditionHolds(const Section &s, double v)
{
    const std::string op(s.op);
    if (op == "<") return v < s.limit;
    if (op == "<=") return v <= s.limit;
    if (op == ">") return v > s.limit;
    if (op == ">=") return v >= s.limit;
    if (op == "<>") return v != s.limit;
    return v == s.limit;
}

std::vector<Section> splitSections(const std::u16string &code)
{
    std::vector<Section> out(1);
    bool quoted = false;
    for (size_t i = 0; i < code.size(); i++) {
        char16_t c = code[i];
        Section &s = out.back();
        if (quoted) {
            s.body += c;
            if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"') {
            quoted = true;
            s.body += c;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            s.body += c;
            if (i + 1 < code.size())
                s.body += code[++i];
        } else if (c == u';') {
            out.emplace_back();
        } else if (c == u'[') {
            size_t close = code.find(u']', i);
            if (close == std::u16string::npos)
                close = code.size();
            std::u16string inside = code.substr(i + 1, close - i - 1);
            i = close;
            if (!inside.empty() && (inside[0] == u'<' || inside[0] == u'>' || inside[0] == u'=')) {
                size_t k = 0;
                std::string op;
                while (k < inside.size() && k < 2 && (inside[k] == u'<' || inside[k] == u'>' || inside[k] == u'='))
                    op += (char)inside[k++];
                std::string num;
                for (; k < inside.size(); k++)
                    num += (char)inside[k];
                s.hasCondition = 1;
                memcpy(s.op, op.c_str(), op.size() < 2 ? op.size() + 1 : 3);
                s.op[2] = 0;
                s.limit = atof(num.c_str());
            } else if (!inside.empty() && inside[0] == u'$') {
                // A currency or locale tag: its symbol, the text before any "-", is shown.
                size_t dash = inside.find(u'-');
                std::u16string symbol = inside.substr(1, dash == std::u16string::npos ? std::u16string::npos : dash - 1);
                if (!symbol.empty())
                    s.body += u"\"" + symbol + u"\"";
            } else if (!inside.empty() && (lower(inside[0]) == u'h' || lower(inside[0]) == u'm' || lower(inside[0]) == u's') &&
                       inside.find_first_not_of(inside[0]) == std::u16string::npos) {
                // [h], [mm], [ss]: elapsed time ([Magenta] is a colour)
                s.body += u"[" + inside + u"]"; // elapsed time
            } else {
                s.colour = 1;
                s.colourSlot = colourSlotOf(inside);
            }
        } else {
            s.body += c;
        }
    }
    return out;
}

// The section for a value: by conditions when there are any, else by sign. *negate is set when
// the section is the negative one, which shows the magnitude.
const Section *chooseSection(const std::vector<Section> &secs, double v, bool *negate)
{
    *negate = false;
    bool conditional = false;
    for (const Section &s : secs)
        conditional = conditional || s.hasCondition;
    if (conditional) {
        for (const Section &s : secs)
            if (s.hasCondition && conditionHolds(s, v)) {
                // A section chosen for negative values shows their magnitude, as the second
                // section does.
                *negate = v < 0 && (&s != &secs[0] || (s.op[0] == '<' && s.op[1] != '>' && s.limit <= 0));
                return &s;
            }
        for (const Section &s : secs)
            if (!s.hasCondition) {
                *negate = v < 0;
                return &s;
            }
        return &secs[0];
    }
    if (secs.size() >= 3 && v == 0)
        return &secs[2];
    if (secs.size() >= 2 && v < 0) {
        *negate = true;
        return &secs[1];
    }
    return &secs[0];
}

bool isDateCode(const std::u16string &b)
{
    bool quoted = false;
    for (size_t i = 0; i < b.size(); i++) {
        char16_t c = lower(b[i]);
        if (b[i] == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\\' || c == u'_' || c == u'*')
            i++;
        else if (c == u'y' || c == u'd' || c == u'h' || c == u's' || c == u'm' || (c == u'[' && i + 1 < b.size() && lower(b[i + 1]) == u'h'))
            return true;
        else if ((b[i] == u'g' && b.find(u"ge", i) != std::u16string::npos && b.find_first_not_of(u'g', i) == b.find(u"ge", i) + 1) ||
                 b.compare(i, 3, u"aaa") == 0)
            return true;
        else if (c == u'0' || c == u'#' || c == u'?')
            return false;
    }
    return false;
}

// Whether a serial names a day the calendar can show: a finite value within the range the split
// takes (past it the split reads 0), and not so far back that the day and month come out
// negative. Anything else shows as hashes, as a date too wide for its cell does.
bool serialIsDate(double x, int date1904)
{
    if (!std::isfinite(x) || std::fabs(x) > 1e7)
        return false;
    NumFmtDate d;
    NumFmt_splitSerial(x, date1904, &d);
    return d.month >= 1 && d.month <= 12 && d.day >= 1;
}

std::string pad2(int v) { char b[16]; snprintf(b, sizeof b, "%02d", v); return b; }

// What a date format's language says: the locale id of its "[$-...]" brackets and the request's
// language.
struct DateLocale {
    uint32_t localeId = 0;       /* the last one a bracket named, 0 for none */
    const char *language = nullptr;
};

bool isLanguageCode(const char *language, const char *name) { return language && strcmp(language, name) == 0; }

// Day names by locale (Sunday first): English, Japanese and Chinese.
const char16_t *const kDayShortJa[7] = {u"\u65E5", u"\u6708", u"\u706B", u"\u6C34", u"\u6728", u"\u91D1", u"\u571F"};
const char16_t *const kDayShortZh[7] = {u"\u65E5", u"\u4E00", u"\u4E8C", u"\u4E09", u"\u56DB", u"\u4E94", u"\u516D"};
// English "aaa" names are two letters (Wednesday "Wd"), unlike the three of "ddd".
const char *const kDayShortEn[7] = {"Su", "Mo", "Tu", "Wd", "Th", "Fr", "Sa"};

std::u16string widenAscii(const char *s)
{
    std::u16string out;
    while (*s)
        out += (char16_t)(uint8_t)*s++;
    return out;
}

// The "aaa" and "aaaa" day name of a weekday for the locale id in force (an unknown id takes
// the first row, English).
std::u16string localDayName(int weekday, bool full, const DateLocale &loc)
{
    uint32_t id = loc.localeId;
    if (!id)
        id = isLanguageCode(loc.language, "ja-jp") ? 1041 : isLanguageCode(loc.language, "zh-tw") ? 1028
           : isLanguageCode(loc.language, "zh-cn") ? 2052 : 1033;
    if (id == 1041)
        return std::u16string(kDayShortJa[weekday]) + (full ? u"\u66DC\u65E5" : u"");
    if (id == 2052 || id == 1028)
        return (full ? std::u16string(u"\u661F\u671F") : std::u16string()) + kDayShortZh[weekday];
    return widenAscii(full ? kDays[weekday] : kDayShortEn[weekday]);
}

// The Japanese era of a date: name, letter and the year within it. Dates before the first era
// have none (empty name and letter, the plain year).
void japaneseEra(const NumFmtDate &d, std::u16string *name, char16_t *letter, int *year)
{
    static const struct {
        int year, month, day;
        const char16_t *name;
        char16_t letter;
        int offset;
    } eras[] = {
        {2019, 5, 1, u"\u4EE4\u548C", u'R', 2018},
        {1989, 1, 8, u"\u5E73\u6210", u'H', 1988},
        {1926, 12, 25, u"\u662D\u548C", u'S', 1925},
        {1912, 7, 30, u"\u5927\u6B63", u'T', 1911},
        {1868, 1, 1, u"\u660E\u6CBB", u'M', 1867},
    };
    const long key = (long)d.year * 10000 + d.month * 100 + d.day;
    for (const auto &e : eras)
        if (key >= (long)e.year * 10000 + e.month * 100 + e.day) {
            *name = e.name;
            *letter = e.letter;
            *year = d.year - e.offset;
            return;
        }
    name->clear();
    *letter = 0;
    *year = d.year;
}

std::u16string formatDate(double value, const std::u16string &b, int date1904, const DateLocale &loc = DateLocale())
{
    NumFmtDate d;
    NumFmt_splitSerial(value, date1904, &d);
    // The serials up to 60 count the 1900 system's missing 29 February, so their day of the week
    // is that of the serial before (serial 1 is a Sunday).
    int weekday = d.weekday;
    if (value > 0 && value <= 60 && !date1904) {
        NumFmtDate before;
        NumFmt_splitSerial(value - 1, 0, &before);
        weekday = before.weekday;
    }
    // Under the Japanese time locale the clock runs to 24 and shows no AM or PM.
    const bool clock24 = loc.localeId == 0xF400 && isLanguageCode(loc.language, "ja-jp");
    // Which "m" runs are minutes: after an hour or before a second.
    struct Tok { char kind; size_t len; std::u16string text; };
    std::vector<Tok> toks;
    bool ampm = false;
    for (size_t i = 0; i < b.size();) {
        char16_t c = lower(b[i]);
        if (b[i] == u'"') {
            size_t e = b.find(u'"', i + 1);
            if (e == std::u16string::npos) e = b.size();
            toks.push_back({'t', 0, b.substr(i + 1, e - i - 1)});
            i = e + 1;
        } else if (c == u'\\') {
            if (i + 1 < b.size()) toks.push_back({'t', 0, b.substr(i + 1, 1)});
            i += 2;
        } else if (c == u'_') {
            toks.push_back({'t', 0, u" "});
            i += 2;
        } else if (c == u'*') {
            i += 2;
        } else if (c == u'[') {
            size_t e = b.find(u']', i);
            if (e == std::u16string::npos) e = b.size();
            toks.push_back({'E', e - i - 1, b.substr(i + 1, e - i - 1)});
            i = e + 1;
        } else if (b.compare(i, 5, u"AM/PM") == 0 || b.compare(i, 5, u"am/pm") == 0) {
            toks.push_back({'A', 5, {}});
            ampm = true;
            i += 5;
        } else if (b.compare(i, 3, u"A/P") == 0 || b.compare(i, 3, u"a/p") == 0) {
            toks.push_back({'a', 3, {}});
            ampm = true;
            i += 3;
        } else if (b[i] == u'g') {
            // An era: "ggge" its name, "ge" its letter, each with the year within it.
            size_t j = i;
            while (j < b.size() && (b[j] == u'g' || b[j] == u'e'))
                j++;
            const std::u16string t = b.substr(i, j - i);
            toks.push_back(t == u"ggge" ? Tok{'G', 4, {}} : t == u"ge" ? Tok{'g', 2, {}} : Tok{'t', 0, t});
            i = j;
        } else if (b[i] == u'a' && b.compare(i, 3, u"aaa") == 0) {
            size_t j = i;
            while (j < b.size() && b[j] == u'a')
                j++;
            toks.push_back({'w', j - i, {}});
            i = j;
        } else if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's') {
            size_t j = i;
            while (j < b.size() && lower(b[j]) == c)
                j++;
            toks.push_back({(char)c, j - i, {}});
            i = j;
        } else if (c == u'.' && i + 1 < b.size() && b[i + 1] == u'0') {
            size_t j = i + 1;
            while (j < b.size() && b[j] == u'0')
                j++;
            toks.push_back({'f', j - i - 1, {}});
            i = j;
        } else {
            toks.push_back({'t', 0, b.substr(i, 1)});
            i++;
        }
    }
    for (size_t k = 0; k < toks.size(); k++) {
        if (toks[k].kind != 'm' || toks[k].len > 2)
            continue;
        for (size_t p = k; p-- > 0;) {
            if (toks[p].kind == 't') continue;
            if (toks[p].kind == 'h' || (toks[p].kind == 'E' && lower(toks[p].text[0]) == u'h')) toks[k].kind = 'M';
            break;
        }
        for (size_t q = k + 1; q < toks.size() && toks[k].kind == 'm'; q++) {
            if (toks[q].kind == 't') continue;
            if (toks[q].kind == 's') toks[k].kind = 'M';
            break;
        }
    }
    // Fractions of a second round the seconds when no ".0" shows them.
    bool showsFraction = false;
    for (const Tok &t : toks)
        showsFraction = showsFraction || t.kind == 'f';
    // Shown fractions of a second leave the whole seconds unrounded.
    if (showsFraction) {
        const double secs = (value - std::floor(value)) * 86400.0;
        const long long whole = (long long)std::floor(secs);
        d.second = (int)(whole % 60);
        d.minute = (int)(whole / 60 % 60);
        d.hour = (int)(whole / 3600);
        d.fraction = secs - std::floor(secs);
    }
    std::string out8;
    std::u16string out;
    auto flush = [&]() { out += widen(out8.c_str()); out8.clear(); };
    const double total = value * 86400.0;
    for (const Tok &t : toks) {
        switch (t.kind) {
        case 't': flush(); out += t.text; break;
        case 'y': out8 += t.len <= 2 ? pad2(d.year % 100) : std::to_string(d.year); break;
        case 'm':
            if (t.len == 1) out8 += std::to_string(d.month);
            else if (t.len == 2) out8 += pad2(d.month);
            else if (t.len == 3) out8 += std::string(kMonths[d.month - 1], 3);
            else if (t.len == 5) out8 += std::string(kMonths[d.month - 1], 1);
            else out8 += kMonths[d.month - 1];
            break;
        case 'M': out8 += t.len == 1 ? std::to_string(d.minute) : pad2(d.minute); break;
        case 'd':
            if (t.len == 1) out8 += std::to_string(d.day);
            else if (t.len == 2) out8 += pad2(d.day);
            else if (t.len == 3) out8 += std::string(kDays[weekday], 3);
            else out8 += kDays[weekday];
            break;
        case 'w': flush(); out += localDayName(weekday, t.len > 3, loc); break;
        case 'G':
        case 'g': {
            std::u16string name;
            char16_t letter = 0;
            int year = 0;
            japaneseEra(d, &name, &letter, &year);
            flush();
            if (t.kind == 'G')
                out += name;
            else if (letter)
                out += letter;
            out8 += std::to_string(year);
            break;
        }
        case 'h': {
            int h = d.hour;
            if (ampm && !clock24) h = h % 12 == 0 ? 12 : h % 12;
            out8 += t.len == 1 ? std::to_string(h) : pad2(h);
            break;
        }
        case 's': out8 += t.len == 1 ? std::to_string(d.second) : pad2(d.second); break;
        case 'f': {
            char buf[32];
            snprintf(buf, sizeof buf, "%.*f", (int)t.len, d.fraction);
            out8 += buf + 1; // the digits after "0"
            break;
        }
        case 'A': if (!clock24) out8 += d.hour < 12 ? "AM" : "PM"; break;
        case 'a': if (!clock24) out8 += d.hour < 12 ? "A" : "P"; break;
        case 'E': {
            char16_t k = lower(t.text[0]);
            double units = k == u'h' ? total / 3600 : k == u'm' ? total / 60 : total;
            long long n = (long long)std::floor(units + (showsFraction ? 0 : 0.5 / (k == u'h' ? 3600 : k == u'm' ? 60 : 1)));
            std::string num = std::to_string(n < 0 ? -n : n);
            while (num.size() < t.len) num = "0" + num;
            out8 += num;
            break;
        }
        default: break;
        }
    }
    flush();
    return out;
}

// Inserts thousands separators into the integer digits of a fixed-point text.
void groupThousands(std::string *s)
{
    size_t start = (*s)[0] == '-' ? 1 : 0;
    size_t end = s->find('.');
    if (end == std::string::npos)
        end = s->size();
    for (size_t at = end; at > start + 3; at -= 3)
        s->insert(at - 3, ",");
}

std::u16string formatFraction(double a, int integerPart, int denominatorDigits, bool negative,
                              long long fixedDenominator = 0, int numeratorWidth = 0)
{
    const int maxDen = denominatorDigits >= 3 ? 999 : denominatorDigits == 2 ? 99 : 9;
    // The fraction is found for the part below one (exact: a less its floor). Without an integer
    // part the whole number is carried into the numerator afterwards, as a double, so a value
    // past the range of an integer keeps its numerator.
    double whole = std::floor(a);
    const double frac = a - whole;
    long long bestN = 0, bestD = 1;
    double bestErr = frac;
    if (fixedDenominator > 0) {
        // A denominator the format names: the nearest numerator over it, unreduced. In extended
        // precision, so a value just below a half (0.015 over 100) is not rounded up by the
        // product's own rounding.
        bestD = fixedDenominator;
        bestN = (long long)std::floor((long double)frac * fixedDenominator + 0.5L);
    }
    for (int den = 1; !fixedDenominator && den <= maxDen; den++) {
        const long long num = (long long)std::floor(frac * den + 0.5);
        double err = std::fabs(frac - (double)num / den);
        if (err < bestErr - 1e-12) {
            bestErr = err;
            bestN = num;
            bestD = den;
        }
    }
    // A whole fraction carries into the integer part; without one it stays a fraction (1 is 1/1).
    if (bestN == bestD && integerPart) {
        whole += 1;
        bestN = 0;
    }
    char digits[400];
    std::string numerator;
    if (integerPart) {
        numerator = std::to_string(bestN);
    } else {
        const double total = whole * (double)bestD + (double)bestN;
        if (!std::isfinite(total))
            return u"#NUM!"; // past the largest double: no digits to show
        snprintf(digits, sizeof digits, "%.0f", total);
        numerator = digits;
    }
    std::string s = negative ? "-" : "";
    if (integerPart && (whole > 0 || bestN == 0)) {
        // Printed as a double: a whole part past the range of a 64-bit integer keeps its digits.
        snprintf(digits, sizeof digits, "%.0f", whole);
        s += digits;
    }
    if (integerPart ? bestN != 0 : (fixedDenominator || numerator != "0")) {
        if (integerPart && whole > 0)
            s += " ";
        // The numerator takes as many places as the format gives it ("??/16": " 5/16").
        while ((int)numerator.size() < numeratorWidth)
            numerator.insert(0, " ");
        s += numerator + "/" + std::to_string(bestD);
    } else if (!integerPart) {
        s += "0";
    }
    return widen(s.c_str());
}

// The digit places right before a fraction's "/".
int numeratorPlaces(const std::u16string &b)
{
    const size_t slash = b.find(u'/');
    int n = 0;
    for (size_t i = slash == std::u16string::npos ? 0 : slash; i-- > 0 && (b[i] == u'?' || b[i] == u'#' || b[i] == u'0');)
        n++;
    return n;
}

std::u16string NumFmt_formatDigits(double value, const std::u16string &b, bool negate)
{
    // Read the pattern: literal text before and after the digits, and the digit rules.
    std::u16string prefix, suffix;
    int intZeros = 0, decimals = 0, decimalZeros = 0, expDigits = 0, scale = 0, percent = 0;
    bool inDigits = false, afterPoint = false, grouping = false, exponent = false, expSign = false,
         seenDigits = false, fraction = false, text = false;
    int denominatorDigits = 0, fractionInteger = 0;
    long long fixedDenominator = 0;
    for (size_t i = 0; i < b.size(); i++) {
        char16_t c = b[i];
        std::u16string lit;
        if (c == u'"') {
            size_t e = b.find(u'"', i + 1);
            if (e == std::u16string::npos) e = b.size();
            lit = b.substr(i + 1, e - i - 1);
            i = e;
        } else if (c == u'\\') {
            if (i + 1 < b.size()) lit = b.substr(++i, 1);
        } else if (c == u'_') {
            i++;
            lit = u" ";
        } else if (c == u'*') {
            i++;
        } else if (fraction && c >= u'0' && c <= u'9' && (fixedDenominator || (!denominatorDigits && c != u'0'))) {
            // "?/8", "# ??/16": the denominator is the number itself.
            // Up to fifteen digits, past which a double's numerator has no exact places left.
            if (fixedDenominator < 100000000000000LL)
                fixedDenominator = fixedDenominator * 10 + (c - u'0');
            inDigits = seenDigits = true;
            continue;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            if (exponent) {
                expDigits++;
            } else if (fraction) {
                denominatorDigits++;
            } else if (afterPoint) {
                decimals++;
                if (c == u'0') decimalZeros = decimals;
            } else {
                if (c == u'0') intZeros++;
            }
            inDigits = seenDigits = true;
            continue;
        } else if (c == u'.' && !exponent) {
            afterPoint = true;
            inDigits = seenDigits = true;
            continue;
        } else if (c == u',' && seenDigits) {
            // Between digits it groups thousands; after the last digit it divides by 1000.
            bool moreDigits = false;
            for (size_t k = i + 1; k < b.size() && !moreDigits; k++)
                moreDigits = b[k] == u'0' || b[k] == u'#' || b[k] == u'?';
            if (moreDigits && !afterPoint) grouping = true;
            else if (!moreDigits) scale++;
            continue;
        } else if ((c == u'E' || c == u'e') && i + 1 < b.size() && (b[i + 1] == u'+' || b[i + 1] == u'-') && seenDigits) {
            exponent = true;
            expSign = b[i + 1] == u'+';
            i++;
            continue;
        } else if (c == u'/' && seenDigits) {
            fraction = true;
            fractionInteger = 0;
            // "# ?/?" has an integer part before the blank.
            for (size_t k = 0; k < i; k++)
                if (b[k] == u' ') fractionInteger = 1;
            continue;
        } else if (c == u'%') {
            percent++;
            lit = u"%";
        } else if (c == u'@') {
            text = true;
            continue;
        } else if (c == u' ' && seenDigits && !fraction) {
            // The blank of a fraction stays out of the literal text.
            bool slashAhead = b.find(u'/', i) != std::u16string::npos;
            if (slashAhead) continue;
            lit = u" ";
        } else {
            lit = std::u16string(1, c);
        }
        (inDigits || seenDigits ? suffix : prefix) += lit;
        inDigits = false;
    }
    (void)text;
    double v = negate ? std::fabs(value) : value;
    for (int k = 0; k < percent; k++) v *= 100;
    for (int k = 0; k < scale; k++) v /= 1000;
    if (!seenDigits) {
        // A section of text alone shows that text; a minus stays with negative values.
        return (!negate && value < 0 ? u"-" : u"") + prefix + suffix;
    }
    // A value its percentages carry past the largest double has no digits to show, as an
    // infinity has none in "General".
    if (!std::isfinite(v))
        return u"#NUM!";
    std::string num;
    char buf[512];
    // Digits past the fifteenth significant one show as zeros, not as the binary value's noise
    // (0.1 in twenty places is 0.10000000000000000000); they are added to the printed text, so
    // a format of any number of places fits.
    const int kSignificant = 15;
    if (fraction) {
        std::u16string f = formatFraction(std::fabs(v), fractionInteger, denominatorDigits, v < 0, fixedDenominator,
                                           numeratorPlaces(b));
        return f == u"#NUM!" ? f : prefix + f + suffix;
    }
    if (exponent) {
        // The exponent is a multiple of the integer digits when there are more than one ("##0").
        int intDigits = 0;
        for (char16_t c : b) {
            if (c == u'.' || c == u'E' || c == u'e') break;
            if (c == u'0' || c == u'#' || c == u'?') intDigits++;
        }
        int e = 0;
        double m = std::fabs(v);
        if (m > kTiny) {
            e = (int)std::floor(std::log10(m));
            if (intDigits > 1) e = (int)std::floor((double)e / intDigits) * intDigits;
            m /= std::pow(10.0, e);
            snprintf(buf, sizeof buf, "%.*f", decimals, m);
            if (atof(buf) >= (intDigits > 1 ? std::pow(10.0, intDigits) : 10.0)) {
                e += intDigits > 1 ? intDigits : 1;
                m = std::fabs(v) / std::pow(10.0, e);
            }
        }
        // Places past the fifteenth significant digit are zeros (see below).
        const int mantissaDigits = m >= 1 ? (int)std::floor(std::log10(m)) + 1 : 1;
        const int printed = std::min(decimals, std::max(0, kSignificant - mantissaDigits));
        snprintf(buf, sizeof buf, "%s%.*f", v < 0 ? "-" : "", printed, m);
        num = buf;
        if (printed < decimals)
            num.append(printed ? 0 : 1, '.').append((size_t)(decimals - printed), '0');
        std::string ex = std::to_string(e < 0 ? -e : e);
        while ((int)ex.size() < expDigits) ex = "0" + ex;
        num += std::string("E") + (e < 0 ? "-" : expSign ? "+" : "") + ex;
        return prefix + widen(num.c_str()) + suffix;
    }
    if (std::fabs(v) >= 1e300) {
        snprintf(buf, sizeof buf, "%.*E", std::min(decimals, kSignificant - 1), v);
        num = buf;
        if (decimals > kSignificant - 1)
            num.insert(num.find('E'), (size_t)(decimals - (kSignificant - 1)), '0');
        return prefix + widen(num.c_str()) + suffix;
    }
    // Halves round away from zero, as spreadsheets do, not to even as printf does.
    const double unit = std::pow(10.0, decimals);
    if (std::fabs(v) * unit < 1e15)
        v = std::copysign(std::floor(std::fabs(v) * unit + 0.5), v) / unit;
    const int intDigits = std::fabs(v) >= kTiny ? (int)std::floor(std::log10(std::fabs(v))) + 1 : 1;
    const int printed = std::min(decimals, std::max(0, kSignificant - intDigits));
    snprintf(buf, sizeof buf, "%.*f", printed, v);
    num = buf;
    if (printed < decimals)
        num.append(printed ? 0 : 1, '.').append((size_t)(decimals - printed), '0');
    // "#" decimals beyond the "0" ones drop their trailing zeros.
    size_t point = num.find('.');
    if (point != std::string::npos) {
        size_t keep = point + 1 + decimalZeros;
        size_t end = num.size();
        while (end > keep && num[end - 1] == '0') end--;
        if (end == point + 1) end = point;
        num.resize(end);
    }
    // Leading zero rules: "#" shows no 0 before the point; "00" pads.
    bool neg = num[0] == '-';
    std::string digits = neg ? num.substr(1) : num;
    size_t intLen = digits.find('.');
    if (intLen == std::string::npos) intLen = digits.size();
    if (intZeros == 0 && intLen == 1 && digits[0] == '0') {
        digits.erase(0, 1);
        intLen = 0;
    }
    while ((int)intLen < intZeros) {
        digits.insert(0, "0");
        intLen++;
    }
    if (neg && digits.find_first_not_of("0.") == std::string::npos)
        neg = false; // -0 shows as 0
    num = (neg ? "-" : "") + digits;
    if (grouping && intLen > 3)
        groupThousands(&num);
    return prefix + widen(num.c_str()) + suffix;
}

} // namespace

void NumFmt_splitSerial(double x, int date1904, NumFmtDate *out)
{
    memset(out, 0, sizeof *out);
    if (!std::isfinite(x) || x < -1e7 || x > 1e7)
        x = 0;
    double dayPart = std::floor(x);
    double seconds = (x - dayPart) * 86400.0;
    long long s = (long long)(seconds + 0.5);
    out->fraction = seconds - std::floor(seconds);
    if (s >= 86400) {
        s -= 86400;
        dayPart += 1;
    }
    out->second = (int)(s % 60);
    out->minute = (int)(s / 60 % 60);
    out->hour = (int)(s / 3600);
    long long day = (long long)dayPart + (date1904 ? 1462 : 0);
    if (day == 60) {
        out->year = 1900;
        out->month = 2;
        out->day = 29;
        out->weekday = 4;
        return;
    }
    if (day < 60)
        day += 1;
    long long n = day;
    long long l = n + 2483588;
    long long k = 4 * l / 146097;
    l = l - (146097 * k + 3) / 4;
    long long i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    long long j = 80 * l / 2447;
    out->day = (int)(l - 2447 * j / 80);
    long long m = j / 11;
    out->month = (int)(j + 2 - 12 * m);
    out->year = (int)(100 * (k - 49) + i + m);
    out->weekday = (int)(((n + 6) % 7 + 7) % 7);
}

const char16_t *NumFmt_builtinCode(uint16_t index)
{
    for (const Builtin &b : kBuiltins)
        if (b.index == index)
            return b.code;
    return nullptr;
}

std::u16string NumFmt_general(double x)
{
    // No number to show: an infinity is as much an error value as a NaN.
    if (!std::isfinite(x))
        return u"#NUM!";
    const char *sign = x < -kTiny ? "-" : "";
    double a = std::fabs(x);
    if (a < kTiny)
        return u"0";
    char buf[512];
    std::string s;
    if (a >= 1e-15 && a < 1e21) {
        // Fifteen significant digits, as many decimals as they leave.
        int intDigits = a >= 1 ? (int)std::floor(std::log10(a)) + 1 : 0;
        int decimals = intDigits >= 15 ? 0 : 15 - intDigits;
        if (a < 1)
            decimals = 15 - (int)std::floor(std::log10(a)) - 1;
        if (decimals > 30)
            decimals = 30;
        snprintf(buf, sizeof buf, "%s%.*f", sign, decimals, a);
        s = buf;
        trimZeros(&s);
    } else {
        snprintf(buf, sizeof buf, "%s%.14E", sign, a);
        s = buf;
        size_t e = s.find('E');
        std::string mant = s.substr(0, e), ex = s.substr(e);
        trimZeros(&mant);
        s = mant + ex;
    }
    return widen(s.c_str());
}

std::u16string NumFmt_generalInWidth(double x, int32_t width)
{
    if (width <= 0 || !std::isfinite(x))
        return NumFmt_general(x);
    const std::string sign = x < -kTiny ? "-" : "";
    const double a = std::fabs(x);
    if (a < kTiny)
        return u"0";
    const size_t d = (size_t)std::min<int32_t>(width / 256, 9);
    char buf[512];
    std::string s;
    // The mantissa of an exponent text without trailing zeros (and without a bare point).
    auto shorten = [](std::string *t) {
        const size_t e = t->find('E');
        if (e == std::string::npos)
            return;
        std::string mant = t->substr(0, e);
        if (mant.find('.') != std::string::npos)
            trimZeros(&mant);
        *t = mant + t->substr(e);
    };
    if (a > 1e-10 && a < 1) {
        snprintf(buf, sizeof buf, "%s%0.*f", sign.c_str(), 10, a);
        s = buf;
        trimZeros(&s);
        if (s.size() > d) {
            const size_t lead = s.find_first_not_of("0.-");
            if ((lead == std::string::npos ? s.size() : lead) > d) {
                snprintf(buf, sizeof buf, "%s%E", sign.c_str(), a);
            } else {
                const int decimals = (int)d - 1 - (sign.empty() ? 0 : 1);
                snprintf(buf, sizeof buf, "%s%.*f", sign.c_str(), decimals > 0 ? decimals : 0, a);
            }
            s = buf;
        }
    } else if (a >= 1 && a < 1e21) {
        snprintf(buf, sizeof buf, "%s%.*f", sign.c_str(), 10, a);
        s = buf;
        trimZeros(&s);
        if (s.size() > d) {
            const size_t point = s.find('.');
            const size_t j = point == std::string::npos ? s.size() : point;
            snprintf(buf, sizeof buf, "%s%.*f", sign.c_str(), j >= d ? 0 : (int)(d - j), a);
            s = buf;
        }
    } else {
        snprintf(buf, sizeof buf, "%s%0.5E", sign.c_str(), a);
        s = buf;
        shorten(&s);
    }
    // An exponent text still too long loses mantissa decimals, as far as it has them.
    const size_t e = s.find('E');
    if (s.size() > d && e != std::string::npos) {
        const size_t point = s.find('.');
        if (point != std::string::npos && point < e) {
            const size_t excess = s.size() - d, decimals = e - point - 1;
            if (excess <= decimals)
                s.erase(e - excess, excess);
        }
    }
    shorten(&s);
    if (s.size() > d + 1)
        return u"#########";
    return widen(s.c_str());
}

int NumFmt_sectionColour(double value, const char16_t *code, int *named)
{
    const std::vector<Section> secs = splitSections(code ? code : u"General");
    bool negate = false;
    const Section *s = chooseSection(secs, value, &negate);
    if (named)
        *named = s->colour;
    return s->colourSlot;
}

namespace {

void localise(std::u16string *t, const char *language);
std::u16string formatText(const std::u16string &text, const char16_t *code);
void groupByFormat(std::string *number, const char16_t *format);

// Whether a section is a digit template: its digit places are broken by literal text other than
// grouping commas and blanks ("###-####", "(###) ###-####"), and it has no decimals, exponent,
// fraction or percentage for the template to lose.
bool isTemplateSection(const std::u16string &b)
{
    bool quoted = false, seenPlace = false, literalAfterPlace = false;
    for (size_t i = 0; i < b.size(); i++) {
        const char16_t c = b[i];
        if (quoted) {
            quoted = c != u'"';
            literalAfterPlace = literalAfterPlace || seenPlace;
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            literalAfterPlace = literalAfterPlace || (seenPlace && c == u'\\');
            i++;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            if (literalAfterPlace)
                return true;
            seenPlace = true;
        } else if (c == u'.' || c == u'E' || c == u'e' || c == u'/' || c == u'%' || c == u'@') {
            return false;
        } else if (c != u',' && c != u' ') {
            literalAfterPlace = literalAfterPlace || seenPlace;
        }
    }
    return false;
}

// The locale id of the last "[$-...]" bracket of a format (0 when none names one).
uint32_t lastLocaleId(const std::u16string &f)
{
    uint32_t id = 0;
    for (size_t at = f.find(u'['); at != std::u16string::npos; at = f.find(u'[', at + 1)) {
        const uint32_t here = NumFmt_localeId(f.c_str() + at);
        if (here)
            id = here;
    }
    return id;
}

// What a format string holds, in the order the formatter recognises it.
enum FormatKind { KIND_SCIENTIFIC, KIND_TEMPLATE, KIND_FRACTION, KIND_DATE, KIND_DIGITS, KIND_GENERAL };

// The text of a format outside its quoted runs and escaped characters.
std::u16string unquotedText(const std::u16string &f)
{
    std::u16string out;
    bool quoted = false;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (f[i] == u'\\' || f[i] == u'_' || f[i] == u'*')
            i++;
        else
            out += f[i];
    }
    return out;
}

FormatKind formatKind(const std::u16string &f)
{
    const std::u16string bare = unquotedText(f);
    if (bare.find(u"E+0") != std::u16string::npos)
        return KIND_SCIENTIFIC;
    if (NumFmt_isTemplate(f.c_str()))
        return KIND_TEMPLATE;
    if (bare.find(u"?/") != std::u16string::npos && bare.find(u'#') != std::u16string::npos)
        return KIND_FRACTION;
    for (const Section &sec : splitSections(f))
        if (isDateCode(sec.body))
            return KIND_DATE;
    if (bare.find_first_of(u"0#") != std::u16string::npos)
        return KIND_DIGITS;
    return KIND_GENERAL;
}

// A format string's sections applied to a value: the section by condition or sign, then that
// section read as a template, a date and time, "General" or a digit pattern.
std::u16string formatSections(double value, const std::u16string &c, int date1904, int *colour, int32_t width,
                              const char *language)
{
    if (colour)
        *colour = 0;
    if (!std::isfinite(value))
        return u"#NUM!";
    std::vector<Section> secs = splitSections(c);
    bool negate = false;
    const Section *s = chooseSection(secs, value, &negate);
    if (colour)
        *colour = s->colour;
    std::u16string body = s->body;
    std::u16string lowered;
    for (char16_t ch : body)
        lowered += lower(ch);
    size_t gen = lowered.find(u"general");
    if (gen != std::u16string::npos || body.empty()) {
        std::u16string g = NumFmt_generalInWidth(negate ? std::fabs(value) : value, width);
        if (gen == std::u16string::npos)
            return g;
        std::u16string before = body.substr(0, gen), after = body.substr(gen + 7);
        auto unquote = [](const std::u16string &t) {
            std::u16string o;
            for (char16_t ch : t)
                if (ch != u'"' && ch != u'\\')
                    o += ch;
            return o;
        };
        return unquote(before) + g + unquote(after);
    }
    if (isDateCode(body)) {
        if (!serialIsDate(value, date1904) || value < 0)
            return u"########";
        DateLocale loc;
        loc.localeId = lastLocaleId(c);
        loc.language = language;
        return formatDate(value, body, date1904, loc);
    }
    if (isTemplateSection(body)) {
        const double whole = std::floor(std::fabs(value) + 0.5);
        std::string digits;
        if (whole >= 1) {
            char buf[400];
            snprintf(buf, sizeof buf, "%.0f", whole);
            digits = buf;
        }
        const bool minus = value < 0 && !negate && whole >= 1;
        return (minus ? u"-" : u"") + NumFmt_fillTemplate(body, digits);
    }
    return NumFmt_formatDigits(value, body, negate);
}

} // namespace

std::u16string NumFmt_formatNumber(double value, const char16_t *code, int date1904, int *colour)
{
    return formatSections(value, code ? code : u"General", date1904, colour, 0, nullptr);
}

std::u16string NumFmt_fillTemplate(const std::u16string &section, const std::string &digits)
{
    // The template's pieces, left to right: digit places and literal texts.
    struct Piece {
        char16_t place;          /* '0', '#', '?' or 0 for literal text */
        std::u16string text;
    };
    std::vector<Piece> pieces;
    bool grouping = false, quoted = false;
    for (size_t i = 0; i < section.size(); i++) {
        const char16_t c = section[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else
                pieces.push_back({0, std::u16string(1, c)});
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\') {
            if (i + 1 < section.size())
                pieces.push_back({0, std::u16string(1, section[++i])});
        } else if (c == u'_') {
            i++;
            pieces.push_back({0, u" "});
        } else if (c == u'*') {
            i++;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            pieces.push_back({c, {}});
        } else if (c == u',') {
            grouping = true;
        } else if (c != u'.' && c != u';' && c != u'@') {
            pieces.push_back({0, std::u16string(1, c)});
        }
    }
    size_t first = pieces.size();
    for (size_t i = 0; i < pieces.size() && first == pieces.size(); i++)
        if (pieces[i].place)
            first = i;
    std::u16string out;
    size_t left = digits.size();
    int placed = 0;
    auto put = [&](char16_t d) {
        if (grouping && placed && placed % 3 == 0)
            out.insert(out.begin(), u',');
        out.insert(out.begin(), d);
        placed++;
    };
    for (size_t i = pieces.size(); i-- > 0;) {
        const Piece &p = pieces[i];
        if (!p.place) {
            out.insert(0, p.text);
            continue;
        }
        if (left)
            put((char16_t)(uint8_t)digits[--left]);
        else if (p.place == u'0')
            put(u'0');
        else if (p.place == u'?')
            out.insert(out.begin(), u' ');
        // The digits the template has no place for stand before its first place.
        if (i == first)
            while (left)
                put((char16_t)(uint8_t)digits[--left]);
    }
    return out;
}

int NumFmt_isTemplate(const char16_t *format)
{
    if (!format)
        return 0;
    const std::u16string f = format;
    if (f == u"00000" || f.find(u"##-#") != std::u16string::npos || f.find(u"##\\-#") != std::u16string::npos)
        return 1;
    for (size_t at = f.find(u'['); at != std::u16string::npos; at = f.find(u'[', at + 1)) {
        const size_t close = f.find(u']', at);
        if (close == std::u16string::npos || close == at + 1)
            continue;
        bool condition = true;
        for (size_t k = at + 1; k < close && condition; k++)
            condition = f[k] >= u'0' && f[k] <= u'>';
        if (condition)
            return 1;
    }
    return 0;
}

int NumFmt_countDecimals(const char16_t *format)
{
    if (!format)
        return 0;
    const char16_t *p = format;
    while (*p && *p != u';' && *p != u'.')
        p++;
    if (*p != u'.')
        return 0;
    int n = 0;
    for (p++; *p == u'0'; p++)
        n++;
    return n;
}

void NumFmt_nextSection(const char16_t **p)
{
    if (!p || !*p)
        return;
    const char16_t *q = *p;
    while (*q && *q != u';')
        q++;
    *p = *q ? q + 1 : q;
}

uint32_t NumFmt_localeId(const char16_t *format)
{
    if (!format || format[0] != u'[')
        return 0;
    const char16_t *p = format + 1;
    while (*p == u'$' || *p == u'-')
        p++;
    uint32_t id = 0;
    for (int n = 0; n < 8; n++, p++) {
        const char16_t c = *p;
        const int digit = Plat_hexDigit(c);
        if (digit < 0)
            break;
        id = id * 16 + (uint32_t)digit;
    }
    return id;
}

void NumFmt_groupThousands(const char16_t *format, char *text, size_t size)
{
    if (!format || !text || !size)
        return;
    // A text without its end within the buffer is left alone rather than read past the buffer.
    const size_t length = strnlen(text, size);
    if (length == size)
        return;
    std::string number(text, length);
    groupByFormat(&number, format);
    if (number.size() >= size)
        return; // no room: the text stays as it was rather than cut
    memcpy(text, number.c_str(), number.size() + 1);
}

int NumFmt_sectionColour(const char16_t *format, uint8_t *rgba)
{
    if (!format)
        return 0;
    const std::u16string f = format;
    const size_t open = f.find(u'[');
    if (open == std::u16string::npos || open + 1 >= f.size())
        return 0;
    if (!rgba && f.find(u';') < open)
        return 0;
    uint8_t colour[3];
    const char16_t first = f[open + 1];
    switch (first) {
    case u'B':
        if (open + 3 < f.size() && f[open + 3] == u'u')
            colour[0] = 0, colour[1] = 0, colour[2] = 255;
        else
            colour[0] = colour[1] = colour[2] = 0;
        break;
    case u'C': colour[0] = 0, colour[1] = 255, colour[2] = 255; break;
    case u'G': colour[0] = 0, colour[1] = 255, colour[2] = 0; break;
    case u'M': colour[0] = 255, colour[1] = 0, colour[2] = 255; break;
    case u'R': colour[0] = 255, colour[1] = 0, colour[2] = 0; break;
    case u'W': colour[0] = colour[1] = colour[2] = 255; break;
    case u'Y': colour[0] = 255, colour[1] = 255, colour[2] = 0; break;
    default: return 0;
    }
    if (rgba) {
        memcpy(rgba, colour, 3);
        rgba[3] = 255;
    }
    return 1;
}

namespace {

std::u16string dateTokens(const char16_t *format, double value, uint32_t flags, const char *language, int *colour)
{
    std::u16string f = format;
    // The Japanese long date stands in for the system's long date format.
    if (NumFmt_localeId(format) == 0xF800 && isLanguageCode(language, "ja-jp"))
        f = u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\";@";
    return formatSections(value, f, (flags & NUMFMT_DATE1904) != 0, colour, 0, language);
}

} // namespace

std::u16string NumFmt_formatDateTokens(const char16_t *format, double value, uint32_t flags, const char *language)
{
    return format ? dateTokens(format, value, flags, language, nullptr) : std::u16string();
}

int NumFmt_formatCustom(const char16_t *format, double value, uint32_t flags, NumFmtResult *result, int32_t width,
                        const char *language)
{
    if (!format || !result)
        return NUMFMT_NULL;
    memset(result, 0, sizeof *result);
    std::u16string text;
    int colour = 0;
    try {
        const std::u16string f = format;
        const int date1904 = (flags & NUMFMT_DATE1904) != 0;
        if (!std::isfinite(value)) {
            text = u"#NUM!";
        } else {
            switch (formatKind(f)) {
            case KIND_DATE:
                text = dateTokens(format, value, flags, language, &colour);
                break;
            case KIND_GENERAL:
                text = formatSections(value, f, date1904, &colour, width, language);
                break;
            default:
                // Scientific, template and conditional, fraction and digit formats: the section
                // for the value read as its pattern says.
                text = formatSections(value, f, date1904, &colour, width, language);
                break;
            }
        }
        localise(&text, language);
    } catch (...) {
        return NUMFMT_NO_MEMORY;
    }
    result->text = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (text.size() + 1));
    if (!result->text)
        return NUMFMT_NO_MEMORY;
    memcpy(result->text, text.data(), sizeof(char16_t) * text.size());
    result->text[text.size()] = 0;
    result->length = (uint32_t)text.size();
    result->colour = colour;
    return 0;
}

std::u16string NumFmt_formatText(const std::u16string &text, const char16_t *code, const char *language)
{
    std::u16string out = formatText(text, code);
    localise(&out, language);
    return out;
}

namespace {

std::u16string formatText(const std::u16string &text, const char16_t *code)
{
    if (!code)
        return text;
    std::vector<Section> secs = splitSections(code);
    const Section *s = secs.size() >= 4 ? &secs[3] : nullptr;
    if (!s) {
        for (const Section &t : secs)
            if (t.body.find(u'@') != std::u16string::npos)
                s = &t;
    }
    if (!s)
        return text;
    std::u16string out;
    const std::u16string &b = s->body;
    for (size_t i = 0; i < b.size(); i++) {
        if (b[i] == u'@') {
            out += text;
        } else if (b[i] == u'"') {
            size_t e = b.find(u'"', i + 1);
            if (e == std::u16string::npos) e = b.size();
            out += b.substr(i + 1, e - i - 1);
            i = e;
        } else if (b[i] == u'\\' && i + 1 < b.size()) {
            out += b[++i];
        } else if (b[i] == u'_' && i + 1 < b.size()) {
            i++;
            out += u' ';
        } else {
            out += b[i];
        }
    }
    return out;
}

const char *const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Windows-1252's characters for the bytes 0x80 to 0x9F (0 where the code page has none).
const char16_t kCp1252High[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                  0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

bool isLanguage(const char *language, const char *name)
{
    return language && strcmp(language, name) == 0;
}

// What a result text shows: the yen sign for a backslash under Japanese, and the characters
// Windows-1252 gives the C1 controls.
void localise(std::u16string *t, const char *language)
{
    const bool japanese = isLanguage(language, "ja-jp");
    for (char16_t &c : *t) {
        if (japanese && c == u'\\')
            c = 0x00A5;
        else if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80])
            c = kCp1252High[c - 0x80];
    }
}

std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Thousands separators as the format asks: "," for "#,##", a space for "# ##", else none.
void groupByFormat(std::string *number, const char16_t *format)
{
    if (!format)
        return;
    const std::u16string f = format;
    char separator = 0;
    if (f.find(u"#,##") != std::u16string::npos)
        separator = ',';
    else if (f.find(u"# ##") != std::u16string::npos)
        separator = ' ';
    if (!separator)
        return;
    const size_t point = number->find('.');
    size_t end = point == std::string::npos ? number->size() : point;
    size_t begin = 0;
    while (begin < end && !isdigit((unsigned char)(*number)[begin]))
        begin++;
    for (size_t at = end; at > begin + 3; at -= 3)
        number->insert(at - 3, 1, separator);
}

// The built-in date and time formats by index; false for an index that is not one.
bool builtinDate(uint16_t index, double value, int date1904, const char *language, std::u16string *out)
{
    const bool dateIndex = (index >= 14 && index <= 22) || (index >= 30 && index <= 33) ||
                           (index >= 45 && index <= 47) || (index >= 55 && index <= 58);
    if (!dateIndex)
        return false;
    if (!serialIsDate(value, date1904)) {
        *out = u"########";
        return true;
    }
    NumFmtDate d;
    NumFmt_splitSerial(value, date1904, &d);
    const bool japanese = isLanguage(language, "ja-jp");
    const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    const char *half = d.hour < 12 ? "AM" : "PM";
    const char *mon = kShortMonths[(d.month + 11) % 12];
    std::string s;
    std::u16string wide;
    auto cjk = [&](std::initializer_list<std::pair<int, char16_t>> parts, bool padded) {
        for (const auto &p : parts)
            wide += widen(printed(padded ? "%02d" : "%d", p.first).c_str()) + p.second;
    };
    switch (index) {
    case 14: s = japanese ? printed("%04d/%d/%d", d.year, d.month, d.day) : printed("%02d/%02d/%04d", d.day, d.month, d.year); break;
    case 15: s = printed("%d-%s-%02d", d.day, mon, d.year % 100); break;
    case 16: s = printed("%d-%s", d.day, mon); break;
    case 17: s = printed("%s-%02d", mon, d.year % 100); break;
    case 18: s = printed("%d:%02d %s", hour12, d.minute, half); break;
    case 19: s = printed("%d:%02d:%02d %s", hour12, d.minute, d.second, half); break;
    case 20: s = printed("%d:%02d", d.hour, d.minute); break;
    case 21: s = printed("%d:%02d:%02d", d.hour, d.minute, d.second); break;
    case 22:
        s = japanese ? printed("%04d/%02d/%02d %d:%02d", d.year, d.month, d.day, d.hour, d.minute)
                     : printed("%02d/%02d/%02d %d:%02d", d.day, d.month, d.year % 100, d.hour, d.minute);
        break;
    case 30: s = printed("%02d/%02d/%02d", d.month, d.day, d.year % 100); break;
    case 31: case 57: case 58: cjk({{d.year, 0x5E74}, {d.month, 0x6708}, {d.day, 0x65E5}}, false); break;
    case 32: cjk({{d.hour, 0x6642}, {d.minute, 0x5206}}, true); break;
    case 33: cjk({{d.hour, 0x6642}, {d.minute, 0x5206}, {d.second, 0x79D2}}, true); break;
    case 45: s = printed("%02d:%02d", d.minute, d.second); break;
    case 47:
        // The tenths of a second the format names show (and the seconds are not rounded up past them).
        *out = NumFmt_formatNumber(value, u"mm:ss.0", date1904, nullptr);
        return true;
    case 46: {
        // Elapsed time: the hours run on past a day (a day and a half is 36 hours, not 12).
        const long long hours = value >= 0 && value < 1e7 ? (long long)(value * 86400 + 0.5) / 3600 : d.hour;
        s = hours ? printed("%lld:%02d:%02d", hours, d.minute, d.second) : printed("%02d:%02d", d.minute, d.second);
        break;
    }
    case 55: cjk({{d.year, 0x5E74}, {d.month, 0x6708}}, false); break;
    case 56: cjk({{d.month, 0x6708}, {d.day, 0x65E5}}, false); break;
    default: return false;
    }
    *out = wide.empty() ? widen(s.c_str()) : wide;
    return true;
}

// A number with a fixed count of decimals, halves rounded away from zero as spreadsheets round
// them (printf rounds an exact half to even: 2.5 would show as 2), and no minus on a zero.
std::string fixed(double x, int decimals)
{
    const double unit = std::pow(10.0, decimals);
    if (std::isfinite(x) && std::fabs(x) * unit < 1e15)
        x = std::copysign(std::floor(std::fabs(x) * unit + 0.5), x) / unit;
    std::string s = printed("%*.*f", 0, decimals, x);
    if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos)
        s.erase(0, 1);
    return s;
}

// Engineering notation: a mantissa with one decimal and an exponent that is a multiple of 3.
std::string engineering(double x)
{
    const size_t n = printed("%.*f", 0, x).size();
    if (n == 0)
        return printed("%*.*E", 0, 1, x);
    const int e = (int)(n % 3 ? n / 3 : n / 3 - 1);
    return printed("%.1fE+%d", x / std::pow(1000.0, e), 3 * e);
}

} // namespace

void NumFmt_freeResult(NumFmtResult *result)
{
    if (!result)
        return;
    Pal_Mem_free(result->text);
    Pal_Mem_free(result->runs);
    memset(result, 0, sizeof *result);
}

int NumFmt_format(const NumFmtRequest *request, NumFmtResult *result)
{
    if (!request || !result)
        return NUMFMT_NULL;
    memset(result, 0, sizeof *result);
    if (request->kind == NUMFMT_EMPTY || request->kind == NUMFMT_PENDING)
        return 0;
    if (!request->value)
        return NUMFMT_NULL;
    const int date1904 = (request->flags & NUMFMT_DATE1904) != 0;
    std::u16string text;
    try {
        // The plain rules: the value by its kind alone.
        auto plain = [&]() -> std::u16string {
            switch (request->kind) {
            case NUMFMT_BOOLEAN:
                return *(const int32_t *)request->value ? u"TRUE" : u"FALSE";
            case NUMFMT_INTEGER: {
                const int32_t v = *(const int32_t *)request->value;
                if (request->width == -1)
                    return widen(printed("%d", v).c_str());
                return NumFmt_generalInWidth((double)v, request->width);
            }
            case NUMFMT_DOUBLE:
                return NumFmt_generalInWidth(*(const double *)request->value, request->width);
            case NUMFMT_BYTES:
                return widen(*(const char *const *)request->value ? *(const char *const *)request->value : "");
            case NUMFMT_ARRAY:
                return u"array type";
            default:
                return u"unsupport";
            }
        };
        if (request->kind == NUMFMT_STRING) {
            // A string record goes over as it is, runs and all; only its characters are localised.
            const NumFmtString *s = (const NumFmtString *)request->value;
            text.assign(s->text ? s->text : u"", s->text ? s->length : 0);
            localise(&text, request->language);
            if (s->runs && s->runCount) {
                if (s->runCount > 0x1FFFFFFFu || !(result->runs = (uint8_t *)Pal_Mem_malloc((size_t)s->runCount * 8)))
                    return NUMFMT_NO_MEMORY;
                memcpy(result->runs, s->runs, (size_t)s->runCount * 8);
                result->runCount = s->runCount;
            }
        } else if (request->kind != NUMFMT_INTEGER && request->kind != NUMFMT_DOUBLE) {
            text = plain();
        } else {
            const double x = request->kind == NUMFMT_INTEGER ? (double)*(const int32_t *)request->value
                                                              : *(const double *)request->value;
            const uint16_t index = request->formatIndex;
            const bool japanese = isLanguage(request->language, "ja-jp");
            // A format string applied as a workbook's own format is.
            auto custom = [&](const char16_t *format) {
                NumFmtResult own;
                const int e = NumFmt_formatCustom(format, x, request->flags, &own, request->width, request->language);
                if (e)
                    throw std::bad_alloc();
                std::u16string t(own.text ? own.text : u"", own.length);
                result->colour = own.colour;
                NumFmt_freeResult(&own);
                return t;
            };
            if (!(request->flags & NUMFMT_SHOW_ZERO) && std::fabs(x) < kTiny) {
                text = u" ";
            } else if (!std::isfinite(x)) {
                // No format can show an infinity or a NaN (printf would print "inf" or "nan").
                text = u"#NUM!";
            } else if (index == 0 || index == 49) {
                text = plain();
            } else if (index == 1 || index == 2) {
                text = widen(fixed(x, index == 1 ? 0 : 2).c_str());
            } else if (index == 3 || index == 37 || index == 38 || index == 4) {
                std::string s = fixed(x, index == 4 ? 2 : 0);
                groupByFormat(&s, request->format);
                text = widen(s.c_str());
                if (index == 38 && x < kEpsilon)
                    result->colour = 1;
            } else if (index == 9 || index == 10) {
                // A percentage past the largest double is as much an error as an infinity.
                text = std::isfinite(x * 100) ? widen((fixed(x * 100, index == 9 ? 0 : 2) + "%").c_str()) : u"#NUM!";
            } else if (index == 11) {
                text = widen(printed("%.*E", 2, x).c_str());
            } else if (index == 12 || index == 13) {
                text = NumFmt_formatNumber(x, index == 12 ? u"# ?/?" : u"# ?\?/?\?", date1904, nullptr);
            } else if (builtinDate(index, x, date1904, request->language, &text)) {
            } else if (index == 39) {
                text = custom(japanese ? u"#,##0.00;-#,##0.00" : u"#,##0.00_);(#,##0.00)");
            } else if (index == 40) {
                text = custom(japanese ? u"#,##0.00;[Red]-#,##0.00" : u"#,##0.00_);[Red](#,##0.00)");
            } else if (index == 48) {
                text = widen(engineering(x).c_str());
            } else if (request->format) {
                text = custom(request->format);
            } else {
                text = plain();
            }
        }
    } catch (...) {
        NumFmt_freeResult(result);
        return NUMFMT_NO_MEMORY;
    }
    result->text = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (text.size() + 1));
    if (!result->text) {
        NumFmt_freeResult(result);
        return NUMFMT_NO_MEMORY;
    }
    memcpy(result->text, text.data(), sizeof(char16_t) * text.size());
    result->text[text.size()] = 0;
    result->length = (uint32_t)text.size();
    return 0;
}
