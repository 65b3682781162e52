// Framesets: the rows and cols size lists divided over the area of a frameset. Sizes are worked
// out in 64 bits so a list of huge numbers or percentages cannot overflow a length.
#include <cstdint>

#include "css.h"
#include "html_parser.h"
#include "pal_mem.h"

namespace {

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Sums saturate: a list of many ten-digit items must not wrap.
int64_t add(int64_t a, int64_t b) { return a > INT64_MAX / 2 - b ? INT64_MAX / 2 : a + b; }

// Percentages and weights beyond a billion act as a billion (no size differs at that point),
// which keeps every product below 2^62.
const int64_t kNumberCap = 1000000000;

} // namespace

int HtmlParser_parseFrameSizes(const char16_t *text, size_t length, HtmlFrameSize **out, int32_t *count,
                               int32_t total)
{
    *out = nullptr;
    *count = 0;
    size_t items = 1;
    for (size_t i = 0; i < length; i++)
        items += text[i] == ',';
    HtmlFrameSize *list = (HtmlFrameSize *)Pal_Mem_calloc(items, sizeof *list);
    if (!list)
        return 1;
    const int64_t t = total;
    if (items == 1) {
        list[0].kind = HTML_FRAME_PIXELS;
        list[0].size = total;
        *out = list;
        *count = 1;
        return 0;
    }
    // Each item: its number (pixels already as a length), its kind.
    int64_t *num = (int64_t *)Pal_Mem_calloc(items, sizeof(int64_t));
    if (!num) {
        Pal_Mem_free(list);
        return 1;
    }
    size_t k = 0, i = 0;
    while (k < items) {
        int64_t n = 0;
        int digits = 0;
        bool huge = false, percent = false, relative = false;
        for (; i < length && text[i] != ','; i++) {
            char16_t c = text[i];
            if (huge || c == ' ')
                continue;
            if (isDigit(c)) {
                if (++digits > 10)
                    huge = true;
                else
                    n = n * 10 + (c - '0');
            } else if (c == '%') {
                percent = true;
            } else if (c == '*') {
                relative = true;
            }
        }
        i++; /* past ',' */
        if (huge) {
            list[k].kind = HTML_FRAME_PIXELS;
            num[k] = t;
        } else if (percent) {
            list[k].kind = HTML_FRAME_PERCENT;
            num[k] = n < kNumberCap ? n : kNumberCap;
        } else if (relative) {
            list[k].kind = HTML_FRAME_RELATIVE;
            num[k] = !digits ? 1 : n < kNumberCap ? n : kNumberCap;
        } else {
            list[k].kind = HTML_FRAME_PIXELS;
            num[k] = n * 65536 / 96;
        }
        k++;
    }
    int64_t x = 0, p = 0, pctSum = 0, r = 0;
    bool onlyPixels = true;
    for (k = 0; k < items; k++) {
        switch (list[k].kind) {
        case HTML_FRAME_PIXELS: x = add(x, num[k]); break;
        case HTML_FRAME_PERCENT: p = add(p, t * num[k] / 100), pctSum = add(pctSum, num[k]), onlyPixels = false; break;
        default: r = add(r, num[k]), onlyPixels = false; break;
        }
    }
    auto clamp = [](int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
    for (k = 0; k < items; k++) {
        int64_t size = 0;
        int kind = list[k].kind;
        if (onlyPixels && x > 0 && x < t) {
            size = t * num[k] / x;
        } else if (p < 1 || r > 0 || t - x <= p) {
            if (kind == HTML_FRAME_PIXELS)
                size = num[k];
            else if (kind == HTML_FRAME_PERCENT)
                size = x + p < t ? t * num[k] / 100 : x < t ? (t - x) * num[k] / 100 : 0;
            else
                size = x + p < t ? (t - x - p) * num[k] / r : num[k];
        } else {
            size = kind == HTML_FRAME_PIXELS ? num[k] : (t - x) * num[k] / pctSum;
        }
        list[k].size = clamp(size);
    }
    Pal_Mem_free(num);
    *out = list;
    *count = (int32_t)items;
    return 0;
}

int HtmlParser_setFrameBorder(Edr_Doc *doc, Edr_Node *node)
{
    // A sunken frame: darker grey above and left, lighter below and right, 1.5 points wide;
    // whatever the page's own attributes set already stays.
    Edr_Rule *rule = nullptr;
    int rc = Edr_Obj_getSecondaryProps(doc, node, &rule);
    if (!rc && !rule)
        rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    static const uint8_t dark[4] = {128, 128, 128, 255}, light[4] = {160, 160, 160, 255};
    static const struct {
        const char16_t *style, *width, *colour;
        const uint8_t *rgba;
    } sides[] = {
        {u"border-top-style", u"border-top-width", u"border-top-color", dark},
        {u"border-left-style", u"border-left-width", u"border-left-color", dark},
        {u"border-bottom-style", u"border-bottom-width", u"border-bottom-color", light},
        {u"border-right-style", u"border-right-width", u"border-right-color", light},
    };
    int solid = Css_keywordEntry(u"solid", 5, nullptr);
    for (const auto &s : sides) {
        Edr_StyleValue v;
        Edr_Style_initKeyword(&v, Css_stylePropertyOfName(s.style), (uint16_t)solid);
        if (!rc)
            rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
        Edr_Style_initLength(&v, Css_stylePropertyOfName(s.width), 1365);
        if (!rc)
            rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
        Edr_Style_initColour(&v, Css_stylePropertyOfName(s.colour), s.rgba);
        if (!rc)
            rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
    }
    if (rc) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    return Edr_Obj_setSecondaryProps(doc, node, rule);
}
