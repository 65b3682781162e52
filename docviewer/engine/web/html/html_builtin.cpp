// Built-in style: the first time an element type appears in a document, one rule with the
// element's default properties goes into the document's built-in sheet. The defaults are data:
// one line per element, a property written as name, a sign for the kind of value, and the value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "css.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "ustring.h"

const char HtmlParser_compatStyleText[] =
    "table, caption {font-size:12pt;font-weight: normal;font-style: normal;font-variant: normal;}"
    "table{text-align:none}";

namespace {

// Kinds of values, as signs between property and value:
//   =keyword  :length (1/65536 inch)  *em factor (16.16)  #colour rrggbbaa  ~integer  $text
// A property written @N is engine slot N; a keyword written as a number is an engine keyword.
struct Row {
    int element;
    const char *entries;
};

#define MARGINS_EM133 "margin-top*87381 margin-bottom*87381 "
#define GREY_INSET_BOX                                                                                        \
    "border-top-style=inset border-bottom-style=inset border-left-style=inset border-right-style=inset "     \
    "border-top-color#808080ff border-bottom-color#808080ff border-left-color#808080ff "                     \
    "border-right-color#808080ff "
#define THIN_BORDERS "border-top-width:682 border-bottom-width:682 border-left-width:682 border-right-width:682"
#define CONTROL_MARGINS "margin-top:1365 margin-bottom:1365 margin-left:1365 margin-right:1365 "
#define MONO_PRE "display=block font-family$monospace white-space=pre @102:78506"

const Row kRows[] = {
    {HTML_CDATA, "display=none"},
    {HTML_IGNORE, "display=none"},
    {HTML_INCLUDE, "display=none"},
    {HTML_ABBR, "font-variant=small-caps letter-spacing*6553"},
    {HTML_ACRONYM, "font-variant=small-caps letter-spacing*6553"},
    {HTML_ADDRESS, "display=block font-style=italic"},
    {HTML_APPLET, "display=block"},
    {HTML_B, "font-weight=bold"},
    {HTML_BDO, "unicode-bidi=bidi-override"},
    {HTML_BIG, "font-size=larger"},
    {HTML_BLOCKQUOTE, "display=block " MARGINS_EM133 "margin-left:27306 margin-right:27306"},
    {HTML_BR, "@112=185"},
    {HTML_BUTTON, "display=175"},
    {HTML_CAPTION, "display=table-caption text-align=center"},
    {HTML_CENTER, "display=block text-align=center"},
    {HTML_CITE, "font-style=italic"},
    {HTML_CODE, "font-family$monospace"},
    {HTML_COL, "display=table-column"},
    {HTML_COLGROUP, "display=table-column-group"},
    {HTML_DD, "display=block margin-left:27306"},
    {HTML_DEL, "text-decoration=line-through"},
    {HTML_DFN, "font-style=italic"},
    {HTML_DIR, "display=block " MARGINS_EM133 "margin-left:27306 margin-right:0"},
    {HTML_DIV, "display=block"},
    {HTML_DL, "display=block " MARGINS_EM133 "margin-left:0 margin-right:0"},
    {HTML_DT, "display=block"},
    {HTML_EM, "font-style=italic"},
    {HTML_EMBED, "display=173"},
    {HTML_HOLLOFH, "display=172"},
    {HTML_HOLLOSECTION, "display=block margin-top:10240 margin-bottom:10240 margin-left:6144 margin-right:6144 "
                        "background-color#ffffffff"},
    {HTML_HOLLOWIDGET, "display=inherit font-size:7281"},
    {HTML_FIELDSET, "display=block " GREY_INSET_BOX MARGINS_EM133 "margin-left:0 margin-right:0 margin-top:4778 "
                    "margin-bottom:4778 margin-left:0 margin-right:0 " THIN_BORDERS},
    {HTML_FORM, "display=block"},
    {HTML_FRAME, "display=174"},
    {HTML_FRAMESET, "display=171"},
    {HTML_H1, "display=block font-size:21845 font-weight=bold margin-top*43690 margin-bottom*43690 margin-left:0 "
              "margin-right:0"},
    {HTML_H2, "display=block font-size:16384 font-weight=bold margin-top*54395 margin-bottom*54395 margin-left:0 "
              "margin-right:0"},
    {HTML_H3, "display=block font-size:14563 font-weight=bold margin-top*65536 margin-bottom*65536 margin-left:0 "
              "margin-right:0"},
    {HTML_H4, "display=block font-weight=bold " MARGINS_EM133 "margin-left:0 margin-right:0"},
    {HTML_H5, "display=block font-size:9102 font-weight=bold margin-top*109226 margin-bottom*109226 margin-left:0 "
              "margin-right:0"},
    {HTML_H6, "display=block font-size:7281 font-weight=bold margin-top*152917 margin-bottom*152917 margin-left:0 "
              "margin-right:0"},
    {HTML_HR, "display=block " GREY_INSET_BOX "margin-top:4778 margin-bottom:4778 margin-left:0 margin-right:0 "
              THIN_BORDERS},
    {HTML_I, "font-style=italic"},
    {HTML_IFRAME, "display=173"},
    {HTML_IMAGE, "display=173"},
    {HTML_IMG, "display=173"},
    {HTML_INPUT, "font-size:9102 " CONTROL_MARGINS "display=175"},
    {HTML_INS, "text-decoration=underline"},
    {HTML_ISINDEX, "display=175"},
    {HTML_KBD, "font-family$monospace"},
    {HTML_LEGEND, "display=block border-bottom-style=inset border-bottom-color#808080ff margin-bottom:4778 "
                  "border-bottom-width:682 font-weight=bold"},
    {HTML_LI, "display=list-item"},
    {HTML_MARQUEE, "display=block overflow=hidden"},
    {HTML_MENU, "display=block " MARGINS_EM133 "margin-left:27306 margin-right:0"},
    {HTML_NOBR, "white-space=nowrap"},
    {HTML_NOFRAMES, "display=block"},
    {HTML_NOSCRIPT, "display=block"},
    {HTML_OL, "display=block list-style-type=decimal " MARGINS_EM133 "margin-left:27306 margin-right:0 "
              "counter-reset=list-item list-style-position=outside"},
    {HTML_OPTGROUP, CONTROL_MARGINS "display=175"},
    {HTML_OPTION, CONTROL_MARGINS "display=175"},
    {HTML_P, "display=block " MARGINS_EM133 "margin-left:0 margin-right:0"},
    {HTML_PARAM, "display=none"},
    {HTML_PLAINTEXT, MONO_PRE},
    {HTML_PRE, MONO_PRE},
    {HTML_S, "text-decoration=line-through"},
    {HTML_SAMP, "font-family$monospace"},
    {HTML_SELECT, "font-size:9102 " CONTROL_MARGINS "display=175"},
    {HTML_SMALL, "font-size=smaller"},
    {HTML_STRIKE, "text-decoration=line-through"},
    {HTML_STRONG, "font-weight=bold"},
    {HTML_SUB, "vertical-align=sub"},
    {HTML_SUP, "vertical-align=super"},
    {HTML_TABLE, "display=table @12:682 @13:682 @93:682"},
    {HTML_TBODY, "display=table-row-group"},
    {HTML_TD, "display=table-cell background-color=inherit background-image=inherit white-space=normal"},
    {HTML_TEXTAREA, "display=175"},
    {HTML_TFOOT, "display=table-footer-group"},
    {HTML_TH, "display=table-cell text-align=center font-weight=bold background-color=inherit "
              "background-image=inherit"},
    {HTML_THEAD, "display=table-header-group"},
    {HTML_TR, "display=table-row"},
    {HTML_TT, "font-family$monospace"},
    {HTML_U, "text-decoration=underline"},
    {HTML_UL, "display=block " MARGINS_EM133 "margin-left:27306 margin-right:0 list-style-type=disc "
              "counter-reset=list-item list-style-position=outside"},
    {HTML_VAR, "font-style=italic"},
    {HTML_XMP, MONO_PRE},
};

const char *rowOf(int element)
{
    for (const Row &r : kRows)
        if (r.element == element)
            return r.entries;
    return nullptr;
}

int propertyOf(const char *name, size_t n)
{
    if (name[0] == '@')
        return atoi(name + 1);
    char16_t wide[40];
    if (n >= 40)
        return 0;
    for (size_t i = 0; i < n; i++)
        wide[i] = (unsigned char)name[i];
    wide[n] = 0;
    return Css_stylePropertyOfName(wide);
}

int keywordOf(const char *text, size_t n)
{
    if (text[0] >= '0' && text[0] <= '9')
        return atoi(text);
    char16_t wide[40];
    if (n >= 40)
        return -1;
    for (size_t i = 0; i < n; i++)
        wide[i] = (unsigned char)text[i];
    return Css_keywordEntry(wide, n, nullptr);
}

// Adds one entry ("name<sign>value") unless the rule already has the property.
int HtmlParser_addBuiltInProperty(const char *entry, size_t length, Edr_Rule *rule, int index)
{
    size_t sign = 0;
    while (sign < length && !strchr("=:*#~$", entry[sign]))
        sign++;
    int property = sign < length ? propertyOf(entry, sign) : 0;
    if (!property) {
        fprintf(stderr, "Hit bad property %u for selector'\n", (unsigned)index);
        return 0;
    }
    const char *value = entry + sign + 1;
    size_t valueLength = length - sign - 1;
    char buffer[40];
    if (valueLength >= sizeof buffer)
        return HTML_ERR_BAD_PROPERTY;
    memcpy(buffer, value, valueLength);
    buffer[valueLength] = 0;
    Edr_StyleValue v;
    Edr_Style_clear(&v);
    switch (entry[sign]) {
    case '=': {
        int k = keywordOf(buffer, valueLength);
        if (k < 0)
            return HTML_ERR_BAD_PROPERTY;
        Edr_Style_initKeyword(&v, property, (uint16_t)k);
        break;
    }
    case ':': Edr_Style_initLength(&v, property, (int32_t)strtol(buffer, nullptr, 10)); break;
    case '*': Edr_Style_initTyped(&v, property, EDR_STYLE_EM, (intptr_t)strtol(buffer, nullptr, 10)); break;
    case '~': Edr_Style_initInteger(&v, property, (int32_t)strtol(buffer, nullptr, 10)); break;
    case '#': {
        uint32_t c = (uint32_t)strtoul(buffer, nullptr, 16);
        uint8_t rgba[4] = {(uint8_t)(c >> 24), (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c};
        Edr_Style_initColour(&v, property, rgba);
        break;
    }
    case '$': {
        // Text values are only ever the monospace font family.
        if (property != Css_stylePropertyOfName(u"font-family"))
            return 0;
        char16_t *text = Ustring_fromAscii(buffer);
        if (!text)
            return 1;
        Edr_Style_initString(&v, property, text, (int32_t)Ustring_strlen(text));
        break;
    }
    default: return HTML_ERR_BAD_PROPERTY;
    }
    int rc = Edr_Rule_addPropertyIfAbsent(rule, &v);
    Edr_Style_destroyValue(&v);
    return rc;
}

int buildRule(const char *entries, Edr_Rule *rule, int *added)
{
    *added = 0;
    int index = 0;
    for (const char *p = entries; *p;) {
        while (*p == ' ')
            p++;
        const char *start = p;
        while (*p && *p != ' ')
            p++;
        if (p == start)
            continue;
        int rc = HtmlParser_addBuiltInProperty(start, (size_t)(p - start), rule, index++);
        if (rc)
            return rc;
        *added = 1;
    }
    return 0;
}

bool hasBit(const uint32_t *bits, int id) { return (bits[id >> 5] >> (id & 31)) & 1; }
void setBit(uint32_t *bits, int id) { bits[id >> 5] |= 1u << (id & 31); }

int appendTypeRule(Edr_StyleSheet *sheet, int element, const char *entries)
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    int added = 0;
    rc = buildRule(entries, rule, &added);
    if (!rc && added && Edr_Rule_isEmpty(rule))
        added = 0;
    if (!rc && added)
        rc = Edr_Rule_addTypeSelector(rule, element);
    if (!rc && added)
        rc = Edr_StyleSheet_appendRule(sheet, &rule);
    Edr_Rule_destroy(rule);
    return rc;
}

} // namespace

int HtmlParser_addBuiltInRule(Edr_StyleSheet *sheet, uint32_t *emitted, int element, Engine_Context *ctx)
{
    (void)ctx;
    if (!sheet || !emitted || element < 0 || element >= HTML_ELEMENT_COUNT || hasBit(emitted, element))
        return 0;
    const char *entries = rowOf(element);
    int rc = entries ? appendTypeRule(sheet, element, entries) : 0;
    if (rc)
        return rc;
    // The bit says the rule is in the sheet: it is set only once it is.
    setBit(emitted, element);
    if (HtmlElement_is(element, HTML_CLASS_FORM_CONTROL) && !hasBit(emitted, HTML_HOLLOWIDGET)) {
        rc = appendTypeRule(sheet, HTML_HOLLOWIDGET, "display=inherit");
        if (rc)
            return rc;
        setBit(emitted, HTML_HOLLOWIDGET);
    }
    return 0;
}

int HtmlParser_addLinkRule(Edr_StyleSheet *sheet, int pseudoBits, const uint8_t rgba[4])
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    rc = Edr_Rule_addSelector(rule, HTML_A, (void *)(intptr_t)pseudoBits, 11);
    Edr_StyleValue v;
    if (!rc) {
        Edr_Style_initColour(&v, Css_stylePropertyOfName(u"color"), rgba);
        rc = Edr_Rule_appendProperty(rule, &v);
    }
    if (!rc) {
        Edr_Style_initKeyword(&v, Css_stylePropertyOfName(u"text-decoration"),
                              (uint16_t)Css_keywordEntry(u"underline", 9, nullptr));
        rc = Edr_Rule_appendProperty(rule, &v);
    }
    if (!rc)
        rc = Edr_StyleSheet_appendRule(sheet, &rule);
    Edr_Rule_destroy(rule);
    return rc;
}
