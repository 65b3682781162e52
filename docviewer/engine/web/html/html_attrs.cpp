// Attributes: the attribute table, which elements accept which attribute, the value readers
// (lengths, pixels, integers) and the handlers that turn attributes into presentational style
// properties, values of the element's attribute rule, or node data. Links, forms, frames,
// objects and image maps keep their attributes in the attribute rule until their own handlers
// exist.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "colour.h"
#include "css.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "stylevalues.h"
#include "ustring.h"

namespace {

// The kind decides how storeDefault keeps an attribute in the attribute rule. build() starts every
// named attribute as KIND_TEXT and then overwrites the ones in the lists below; KIND_URL has no
// case of its own in storeDefault, so such a value is kept as text, just as written.
enum { KIND_IGNORED = 0, KIND_LENGTH = 1, KIND_KEYWORD = 2, KIND_COLOUR = 3, KIND_NUMBER = 5, KIND_URL = 7, KIND_TEXT = 8 };

// An attribute's id is its index here. HtmlAttr_lookup searches the table by halving, so names
// must stay in ascending character order, a shorter name before a longer one that begins with it
// ("accept" before "accept-charset"), and in lower case, since only the searched name is folded.
// Slot 0 is the "not found" id. Adding a name shifts the ids after it, and those ids also serve as
// property numbers in attribute rules.
const char *const kNames[] = {
    "", "abbr", "above", "accept", "accept-charset", "accesskey", "action", "align", "alink", "alt", "archive",
    "autocomplete", "axis", "background", "behavior", "below", "bgcolor", "blink", "border", "bordercolor",
    "bordercolordark", "bordercolorlight", "cellpadding", "cellspacing", "char", "charoff", "charset", "checked",
    "cite", "class", "classid", "clear", "clip", "code", "codebase", "codetype", "color", "cols", "colspan",
    "compact", "content", "controls", "coords", "data", "datetime", "declare", "defer", "dir", "direction",
    "disabled", "dynsrc", "encoding", "enctype", "event", "face", "for", "frame", "frameborder", "frames",
    "framespacing", "gutter", "headers", "height", "hidden", "href", "hreflang", "hspace", "http-equiv", "id", "ie",
    "ismap", "label", "lang", "language", "left", "leftmargin", "link", "longdesc", "loop", "lowsrc", "marginheight",
    "marginwidth", "maxlength", "mayscript", "media", "method", "multiple", "n", "name", "nohref", "noresize",
    "noshade", "notab", "nowrap", "object", "onabort", "onblur", "onchange", "onclick", "ondblclick", "onerror",
    "onfocus", "onkeydown", "onkeypress", "onkeyup", "onload", "onmousedown", "onmousemove", "onmouseout",
    "onmouseover", "onmouseup", "onreset", "onselect", "onsubmit", "onunload", "palette", "pluginspace", "profile",
    "prompt", "readonly", "rel", "rev", "rows", "rowspan", "rules", "scheme", "scope", "scrollamount", "scrolldelay",
    "scrolling", "selected", "shape", "size", "span", "src", "standby", "start", "style", "summary", "tabindex",
    "taborder", "target", "text", "title", "top", "topmargin", "type", "units", "usemap", "valign", "value",
    "valuetype", "version", "visible", "vlink", "vspace", "width", "wrap", "zindex",
};
// The arrays in Tables are sized by a literal 160 and indexed by these ids, so that number has to
// grow along with the name table.
const int kCount = (int)(sizeof kNames / sizeof kNames[0]); /* 160: ids 1..159 */

// build() turns these space-separated lists into per-id entries. Each word must be spelled as in
// kNames: a word that is not found resolves to id 0 and its real attribute stays KIND_TEXT.
const char kLengths[] = "above below border cellpadding cellspacing charoff framespacing gutter height hspace left "
                        "leftmargin marginheight marginwidth top topmargin vspace width";
const char kColours[] = "alink bgcolor bordercolor bordercolordark bordercolorlight color link text vlink";
const char kNumbers[] = "cols colspan loop maxlength rows rowspan scrollamount scrolldelay size span start tabindex "
                        "taborder zindex";
const char kUrls[] = "action background cite classid codebase data dynsrc href longdesc lowsrc src usemap";
const char kKeywords[] = "checked compact declare defer disabled ismap mayscript multiple nohref noresize noshade "
                         "nowrap readonly selected";
// Attributes that mean something without a value. For these HtmlAttr_find returns the name itself
// as the value, so a bare border reads as "border"; for others a missing value counts as no
// attribute at all.
const char kValueless[] = "border checked compact declare defer disabled ismap multiple nohref noresize noshade "
                          "nowrap readonly selected";
// Attributes for which HtmlAttr_isReturned answers 0. Names left out, such as alt, src and title,
// answer 1.
const char kNotReturned[] =
    "action align alink archive autocomplete background bgcolor border bordercolor cellpadding cellspacing checked "
    "class classid clear codebase codetype color cols colspan compact coords data declare dir disabled enctype event "
    "face for frame frameborder height href hspace http-equiv id language leftmargin link marginheight marginwidth "
    "maxlength method multiple noshade nowrap onblur onchange onclick ondblclick onfocus onkeydown onkeypress onkeyup "
    "onload onmousedown onmousemove onmouseout onmouseover onmouseup onreset onselect onsubmit onunload readonly rows "
    "rowspan rules scrollamount scrolldelay scrolling selected shape size span standby style tabindex target text "
    "topmargin type usemap valign value vlink vspace width";

// The elements that "U" stands for in kMatrix. Elements such as bdo, basefont, param, html and
// meta are not among them, so rows that want those name them explicitly.
const char kU[] = "a abbr acronym address applet area b big blink blockquote body br button caption center cite code "
                  "col colgroup dd dfn dir div dl dt em fieldset font form frame frameset h1 h2 h3 h4 h5 h6 hr i "
                  "iframe ilayer image img input isindex kbd label layer legend li link map menu multicol noframes "
                  "noscript object ol optgroup option p pre q s samp select small span strike strong sub sup table "
                  "tbody td textarea tfoot th thead tr tt u ul var";

// One row of kMatrix: every attribute in the first list is accepted on every element of the
// second. The element list is read from left to right, and "U" replaces what was gathered before
// it, so it has to come first, ahead of additions and removals.
struct Applies {
    const char *attributes;
    const char *elements; /* "U" is the common set; "-x" takes x out of it */
};

const char kMouse[] = "U -applet -body -br -font -frame -frameset -iframe -ilayer -isindex -layer -multicol";
// HtmlParser_applyAttributes drops an attribute found on an element its row does not give. For
// example, height on a tr is applied, but width on a tr is skipped because the width row has no
// tr. If an attribute appears in several rows, their element sets are joined.
const Applies kMatrix[] = {
    {"style", "U"},
    {"class", "U bdo"},
    {"id", "U basefont bdo param -ilayer -layer -multicol"},
    {"title", "U bdo style -ilayer -layer -multicol"},
    {"lang", "U bdo html meta style -applet -body -br -frame -frameset -iframe -ilayer -layer -multicol"},
    {"dir", "U bdo html meta style -applet -area -br -form -frame -frameset -hr -iframe -ilayer -layer -multicol"},
    {"onclick ondblclick onkeydown onkeypress onkeyup onmousedown onmousemove onmouseout onmouseover onmouseup", kMouse},
    {"align", "abbr acronym applet b big blink caption center cite code col colgroup dfn div em embed h1 h2 h3 h4 h5 "
              "h6 hr i iframe image img input kbd legend marquee object p pre s samp small strike strong sub sup "
              "table tbody td tfoot th thead tr tt u var"},
    {"abbr axis headers scope", "td th"},
    {"above below clip left top visible zindex", "ilayer layer"},
    {"accept", "form input"},
    {"accept-charset enctype method onreset onsubmit", "form"},
    {"accesskey", "a area button input label legend textarea"},
    {"action", "form isindex"},
    {"alink link vlink text leftmargin topmargin", "body"},
    {"alt", "applet area image img input"},
    {"archive", "applet object"},
    {"autocomplete", "form input"},
    {"background", "body ilayer layer table td th"},
    {"behavior direction scrollamount scrolldelay", "marquee"},
    {"bgcolor", "body ilayer layer marquee table td th tr"},
    {"border", "embed frameset image img input object table"},
    {"bordercolor", "frame frameset table td th tr"},
    {"bordercolordark bordercolorlight", "table td th tr"},
    {"cellpadding cellspacing frame rules summary", "table"},
    {"char charoff", "col colgroup tbody td tfoot th thead tr"},
    {"charset", "a link meta script"},
    {"checked maxlength", "input"},
    {"cite", "blockquote q"},
    {"classid codetype data declare standby", "object"},
    {"clear", "br"},
    {"code mayscript object", "applet"},
    {"codebase", "applet object"},
    {"color", "basefont font hr"},
    {"cols", "frameset multicol table textarea"},
    {"colspan rowspan", "td th"},
    {"compact", "dd dl dt ol ul"},
    {"content http-equiv scheme", "meta"},
    {"controls dynsrc ismap lowsrc onabort onerror", "image img"},
    {"coords", "a area"},
    {"defer event language", "script"},
    {"disabled", "button input optgroup option select textarea"},
    {"encoding version", "?xml"},
    {"face", "basefont font"},
    {"for", "label script"},
    {"frameborder", "frame frameset iframe"},
    {"framespacing", "frameset"},
    {"onload onunload", "frameset body"},
    {"gutter", "multicol"},
    {"height", "applet embed iframe image img input marquee object table td th tr"},
    {"hidden palette pluginspace units", "embed"},
    {"href", "a area base link"},
    {"hreflang rel rev", "a link"},
    {"hspace", "applet embed image img marquee object table"},
    {"ie", "!--[if ![if"},
    {"label", "optgroup option"},
    {"longdesc", "frame iframe image img"},
    {"loop", "image img marquee"},
    {"marginheight marginwidth", "body frame iframe"},
    {"media", "link style"},
    {"multiple", "select"},
    {"n", "nextid"},
    {"name", "a applet basefont button embed form frame iframe ilayer image img input layer map meta object param "
             "select textarea"},
    {"nohref", "area"},
    {"noresize", "frame"},
    {"noshade", "hr"},
    {"notab", "area input object"},
    {"nowrap", "div hr object table td th tr"},
    {"onblur", "a area button input label select textarea"},
    {"onchange", "input select textarea"},
    {"onfocus", "a button input label select textarea"},
    {"onselect", "input optgroup option select textarea"},
    {"prompt", "isindex"},
    {"readonly", "input textarea"},
    {"rows", "frameset textarea"},
    {"scrolling", "frame iframe"},
    {"selected", "option"},
    {"shape", "a area object"},
    {"size", "basefont font hr input select"},
    {"span", "col colgroup"},
    {"src", "embed frame iframe ilayer image img input layer script"},
    {"start", "image img ol"},
    {"tabindex", "a area button input select textarea"},
    {"taborder", "area input"},
    {"target", "a area base form input link"},
    {"type", "a applet button embed input li link object ol param script style ul"},
    {"usemap", "image img input object"},
    {"valign", "caption col colgroup table tbody td tfoot th thead tr"},
    {"value", "button input li option param"},
    {"valuetype", "param"},
    {"vspace", "applet embed image img marquee object table"},
    {"width", "applet col colgroup embed hr iframe ilayer image img input layer marquee multicol object pre table td "
              "th"},
    {"wrap", "textarea"},
};

// Everything here is indexed by attribute id. build() fills it once and the rest of the code reads
// it through T().
struct Tables {
    HtmlElementSet applies[160];
    uint8_t kind[160];
    uint8_t valueless[160];
    uint8_t notReturned[160];
};
// Static storage starts zeroed, which build() relies on: it only ORs bits into applies and only
// sets the flags that are 1.
Tables gT;
std::once_flag gOnce;

// Widens a plain character name so that it can go through HtmlAttr_lookup. Returns 0 when the name
// is unknown.
int lookup8(const char *name, size_t n)
{
    char16_t wide[24];
    // Guards the buffer and loses no match, since the longest table name, "bordercolorlight", has
    // 16 characters.
    if (n >= 24)
        return 0;
    for (size_t i = 0; i < n; i++)
        wide[i] = (unsigned char)name[i];
    return HtmlAttr_lookup(wide, n);
}

// Calls f with a pointer and a length for each word of a space-separated list. The words point
// into the list and are not zero-terminated, so f must use the length.
template <typename F> void eachWord(const char *list, F f)
{
    for (const char *p = list; *p;) {
        while (*p == ' ')
            p++;
        const char *s = p;
        while (*p && *p != ' ')
            p++;
        // With trailing spaces the last round finds no word; this keeps f from being called with
        // length 0.
        if (p > s)
            f(s, (size_t)(p - s));
    }
}

// Fills gT from the lists above. It runs inside call_once, so nothing it calls may go through T(),
// or the one-time call would wait on itself. It can use HtmlAttr_lookup because that works from
// kNames alone.
void build()
{
    HtmlElementSet u{};
    // The common set is built first because the rows below copy it. The buffer has no length
    // check, so element names in these lists must fit in 24 characters.
    eachWord(kU, [&](const char *w, size_t n) {
        char16_t wide[24];
        for (size_t i = 0; i < n; i++)
            wide[i] = (unsigned char)w[i];
        HtmlSet_add(&u, HtmlElement_lookup(wide, n));
    });
    for (const Applies &a : kMatrix) {
        HtmlElementSet set{};
        eachWord(a.elements, [&](const char *w, size_t n) {
            // The capital letter keeps the common set apart from the element u, which some rows
            // list by name.
            if (n == 1 && w[0] == 'U') {
                set = u;
                return;
            }
            // A leading minus is skipped when the name is copied, and the element's bit is then
            // cleared from this row's set only; u itself and other rows are untouched.
            bool remove = w[0] == '-';
            char16_t wide[24];
            size_t k = 0;
            for (size_t i = remove ? 1 : 0; i < n; i++)
                wide[k++] = (unsigned char)w[i];
            int id = HtmlElement_lookup(wide, k);
            // Sets are arrays of 32-bit words: id 37, for instance, is bit 5 of word 1.
            if (remove)
                set.bits[id >> 5] &= ~(1u << (id & 31));
            else
                HtmlSet_add(&set, id);
        });
        eachWord(a.attributes, [&](const char *w, size_t n) {
            int id = lookup8(w, n);
            // OR rather than assignment, so a later row for the same attribute adds elements
            // instead of replacing them.
            for (int k = 0; k < HTML_SET_WORDS; k++)
                gT.applies[id].bits[k] |= set.bits[k];
        });
    }
    // Text is the fallback, so this has to run before the lists assign the other kinds. Where a
    // name stands in two lists, the later call wins.
    for (int i = 1; i < kCount; i++)
        gT.kind[i] = KIND_TEXT;
    eachWord(kLengths, [](const char *w, size_t n) { gT.kind[lookup8(w, n)] = KIND_LENGTH; });
    eachWord(kColours, [](const char *w, size_t n) { gT.kind[lookup8(w, n)] = KIND_COLOUR; });
    eachWord(kNumbers, [](const char *w, size_t n) { gT.kind[lookup8(w, n)] = KIND_NUMBER; });
    eachWord(kUrls, [](const char *w, size_t n) { gT.kind[lookup8(w, n)] = KIND_URL; });
    eachWord(kKeywords, [](const char *w, size_t n) { gT.kind[lookup8(w, n)] = KIND_KEYWORD; });
    eachWord(kValueless, [](const char *w, size_t n) { gT.valueless[lookup8(w, n)] = 1; });
    eachWord(kNotReturned, [](const char *w, size_t n) { gT.notReturned[lookup8(w, n)] = 1; });
    // A list word that is not in the name table would have written its kind into entry 0; this
    // restores it, so that the "not found" id is never stored.
    gT.kind[0] = KIND_IGNORED;
}

// The first caller builds the tables and any caller arriving meanwhile waits for the build to
// finish. Code outside build() should reach the tables this way and not through gT, which may
// still be empty.
const Tables &T()
{
    std::call_once(gOnce, build);
    return gT;
}

// Gives the id of an attribute by name, searching afresh on each call. A misspelt name gives 0,
// for which HtmlAttr_find returns null, so the mistake looks like an absent attribute.
int A(const char *name) { return lookup8(name, strlen(name)); }

// Property number for a CSS property name. Css_stylePropertyOfName gets no length, so the loop
// runs to i <= n to copy the terminator too; names may therefore have at most 39 characters.
int prop(const char *name)
{
    char16_t wide[40];
    size_t n = strlen(name);
    for (size_t i = 0; i <= n; i++)
        wide[i] = (unsigned char)name[i];
    return Css_stylePropertyOfName(wide);
}

// Keyword number for a CSS keyword. Here the length is passed along, so no terminator is copied.
int kw(const char *name)
{
    char16_t wide[40];
    size_t n = strlen(name);
    for (size_t i = 0; i < n; i++)
        wide[i] = (unsigned char)name[i];
    return Css_keywordEntry(wide, n, nullptr);
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Compares a whole attribute value with a word, ignoring ASCII case. The lengths must agree and
// nothing is trimmed, so "LEFT" equals "left" but " left" does not. A null value equals nothing,
// which lets callers pass the result of HtmlAttr_find unchecked.
bool eq(const char16_t *v, size_t n, const char *word)
{
    return v && strlen(word) == n && Ustring_strnicmpAscii(v, word, n) == 0;
}

// What the handlers share while one tag's attributes are applied. HtmlParser_applyAttributes sets
// it up, and it also stores or destroys the two rules at the end, so handlers only add to them.
struct Ctx {
    Engine_Context *ctx;
    HtmlParser *p;
    const char16_t *token;
    const HtmlAttrSlots *slots;
    int element;
    Edr_Node *node;   /* the element's node */
    Edr_Node *target; /* where presentational data goes (the root section for body) */
    // Keyed by attribute ids: it remembers what the tag said, for later queries.
    Edr_Rule *attrRule;
    // Keyed by CSS property numbers: it holds the styling that the attributes amount to.
    Edr_Rule *presRule;
};

// A property of 0 or less, or a negative keyword, is skipped and reported as success. An error
// would end the processing of the tag, so a name without a number costs only its own setting.
int HtmlAttr_setKeyword(Edr_Rule *rule, int property, int keyword)
{
    if (property <= 0 || keyword < 0)
        return 0;
    Edr_StyleValue v;
    Edr_Style_initKeyword(&v, property, (uint16_t)keyword);
    int changed = 0;
    return Edr_Rule_setProperty(rule, &v, &changed);
}

} // namespace

// Defined outside the unnamed namespace, unlike its neighbours, so that it can be linked from
// elsewhere.
int HtmlAttr_setInteger(Edr_Rule *rule, int property, int32_t value)
{
    Edr_StyleValue v;
    Edr_Style_initInteger(&v, property, value);
    int changed = 0;
    return Edr_Rule_setProperty(rule, &v, &changed);
}

namespace {

// Takes a value and kind as HtmlAttr_parseLength delivers them: 16.16 fixed point, counting inches
// for a plain length and per cent or em otherwise. Plain lengths have their own initialiser; for
// the rest the kind becomes the type of the value, with 6 mapped to EDR_STYLE_EM.
int HtmlAttr_setTypedLength(Edr_Rule *rule, int property, int32_t value, int kind)
{
    Edr_StyleValue v;
    if (kind == EDR_STYLE_LENGTH)
        Edr_Style_initLength(&v, property, value);
    else
        Edr_Style_initTyped(&v, property, (uint16_t)(kind == 6 ? EDR_STYLE_EM : kind), value);
    int changed = 0;
    return Edr_Rule_setProperty(rule, &v, &changed);
}

// Unpacks the parsed colour from its lowest byte upwards, so 0x0000FF becomes 255, 0, 0, with
// alpha fixed at 255. The parser's result is not checked; c starts at 0, so text that leaves it
// untouched gives black.
int setColour(Edr_Rule *rule, int property, const char16_t *v, size_t n)
{
    uint32_t c = 0;
    Colour_parseAttribute(v, n, &c);
    uint8_t rgba[4] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 255};
    Edr_StyleValue sv;
    Edr_Style_initColour(&sv, property, rgba);
    int changed = 0;
    return Edr_Rule_setProperty(rule, &sv, &changed);
}

// The value points into the token and is not terminated, hence the terminated copy. A failed copy
// returns 1, the code used for running out of memory here.
int setText(Edr_Rule *rule, int property, const char16_t *v, size_t n)
{
    char16_t *copy = Ustring_strndup(v, n);
    if (!copy)
        return 1;
    Edr_StyleValue sv;
    Edr_Style_initString(&sv, property, copy, (int32_t)Ustring_strlen(copy));
    int changed = 0;
    int rc = Edr_Rule_setProperty(rule, &sv, &changed);
    // Runs whether or not the property was set, so the string held by sv is released on both
    // paths.
    Edr_Style_destroyValue(&sv);
    return rc;
}

// Stores the attribute's value in the attribute rule under its own id, by its kind.
int storeDefault(Ctx &c, int attr, const char16_t *v, size_t n)
{
    switch (T().kind[attr]) {
    case KIND_IGNORED: return 0;
    case KIND_LENGTH: {
        int kind = 0;
        int32_t len = HtmlAttr_parseLength(v, n, &kind, c.element);
        return HtmlAttr_setTypedLength(c.attrRule, attr, len, kind);
    }
    // The attribute's id serves as property and as keyword, which is how HtmlAttr_valueText can
    // later turn the stored value back into the attribute's name.
    case KIND_KEYWORD: return HtmlAttr_setKeyword(c.attrRule, attr, attr);
    case KIND_COLOUR: return setColour(c.attrRule, attr, v, n);
    // Reads the number again from the token instead of from v, so it follows HtmlAttr_getInteger:
    // text that does not start with a digit is stored as 0.
    case KIND_NUMBER: return HtmlAttr_setInteger(c.attrRule, attr, (int32_t)HtmlAttr_getInteger(c.token, c.slots, attr));
    default: return setText(c.attrRule, attr, v, n);
    }
}

// Handles width and height. A percentage keeps its kind: "50%" is stored as 50 * 65536 with
// EDR_STYLE_PERCENT, while "50" becomes 34133, that is 50/96 of an inch.
int HtmlAttr_setLengthAttr(Ctx &c, int property, const char16_t *v, size_t n)
{
    int kind = 0;
    int32_t len = HtmlAttr_parseLength(v, n, &kind, c.element);
    int e = c.element;
    if (e == HTML_EMBED || e == HTML_OBJECT)
        return 0; /* the object record takes them once objects are built */
    // An image keeps at least one pixel: 65536 / 96 is 682 in 16.16 inches, so width="0" is stored
    // as 682.
    if (e == HTML_IMAGE || e == HTML_IMG) {
        if (len <= 0)
            len = 682;
    }
    // Among inputs only type="image" takes a size. Without a type attribute the value is null, eq
    // says no and the size is ignored.
    if (e == HTML_INPUT) {
        size_t tn = 0;
        const char16_t *type = HtmlAttr_find(c.token, c.slots, A("type"), &tn);
        if (!eq(type, tn, "image"))
            return 0;
    }
    return HtmlAttr_setTypedLength(c.presRule, property, len, kind);
}

// True for images and for input type="image". applyAlign uses it to choose between placing the box
// itself and aligning text.
bool imageLike(const Ctx &c)
{
    if (c.element == HTML_IMAGE || c.element == HTML_IMG)
        return true;
    if (c.element != HTML_INPUT)
        return false;
    size_t tn = 0;
    const char16_t *type = HtmlAttr_find(c.token, c.slots, A("type"), &tn);
    return eq(type, tn, "image");
}

// Maps align to CSS according to the element: images and tables move themselves, a caption moves
// above or below, and the others align their text. A value with no meaning for the element returns
// 0 and changes nothing.
int applyAlign(Ctx &c, const char16_t *v, size_t n)
{
    Edr_Rule *r = c.presRule;
    bool img = imageLike(c);
    if (eq(v, n, "left") || eq(v, n, "right")) {
        // An image or table floats to the side, so that text flows round it; elsewhere the same
        // word aligns the content.
        int side = kw(eq(v, n, "left") ? "left" : "right");
        return HtmlAttr_setKeyword(r, (img || c.element == HTML_TABLE) ? prop("float") : prop("text-align"), side);
    }
    if (eq(v, n, "justify"))
        return HtmlAttr_setKeyword(r, prop("text-align"), kw("justify"));
    if (eq(v, n, "center")) {
        // text-align would centre the contents of the table; automatic margins on both sides
        // centre the table itself.
        if (c.element == HTML_TABLE) {
            int rc = HtmlAttr_setKeyword(r, prop("margin-left"), kw("auto"));
            return rc ? rc : HtmlAttr_setKeyword(r, prop("margin-right"), kw("auto"));
        }
        if (img)
            return HtmlAttr_setKeyword(r, prop("vertical-align"), kw("middle"));
        return HtmlAttr_setKeyword(r, prop("text-align"), kw("center"));
    }
    if (eq(v, n, "middle") || eq(v, n, "absmiddle")) {
        if (img)
            return HtmlAttr_setKeyword(r, prop("vertical-align"), kw("middle"));
        return HtmlAttr_setKeyword(r, prop("text-align"), kw("center"));
    }
    if (eq(v, n, "top")) {
        if (img || c.element == HTML_CAPTION)
            return HtmlAttr_setKeyword(r, prop("vertical-align"), kw("top"));
        return 0;
    }
    if (eq(v, n, "bottom")) {
        if (c.element == HTML_CAPTION)
            return HtmlAttr_setKeyword(r, prop("vertical-align"), kw("bottom"));
        // For an image "bottom" means standing on the baseline. The bottom of the line is asked
        // for with "absbottom", handled below.
        if (img)
            return HtmlAttr_setKeyword(r, prop("vertical-align"), kw("baseline"));
        return 0;
    }
    if (img && (eq(v, n, "texttop") || eq(v, n, "baseline") || eq(v, n, "absbottom")))
        return HtmlAttr_setKeyword(r, prop("vertical-align"),
                          kw(eq(v, n, "texttop") ? "text-top" : eq(v, n, "baseline") ? "baseline" : "bottom"));
    return 0;
}

// Applies one length to four properties and stops at the first error. Sides already set stay in
// the rule; that does no harm, as the error makes HtmlParser_applyAttributes destroy it.
int setFourLengths(Edr_Rule *r, const char *const names[4], int32_t len, int kind)
{
    for (int i = 0; i < 4; i++) {
        int rc = HtmlAttr_setTypedLength(r, prop(names[i]), len, kind);
        if (rc)
            return rc;
    }
    return 0;
}

int setFourKeywords(Edr_Rule *r, const char *const names[4], int keyword)
{
    for (int i = 0; i < 4; i++) {
        int rc = HtmlAttr_setKeyword(r, prop(names[i]), keyword);
        if (rc)
            return rc;
    }
    return 0;
}

// Widths and styles must keep the same order (left, right, top, bottom), because the frame
// attribute picks entries of both with one index. The colours below have another order and are
// only used all together.
const char *const kBorderWidths[4] = {"border-left-width", "border-right-width", "border-top-width",
                                      "border-bottom-width"};
const char *const kBorderStyles[4] = {"border-left-style", "border-right-style", "border-top-style",
                                      "border-bottom-style"};
const char *const kBorderColours[4] = {"border-top-color", "border-bottom-color", "border-left-color",
                                       "border-right-color"};

// Gives the event number for a handler attribute, or -1 if there is none. 0 is a real result
// (onload), so callers must test for >= 0. onabort and onerror are not listed and end up stored as
// plain text.
int eventKind(const char *name)
{
    if (name[0] != 'o' || name[1] != 'n')
        return -1; /* every event attribute's name starts so; most attributes' names do not */
    static const char *const names[] = {"onblur", "onchange", "onclick", "ondblclick", "onfocus", "onkeydown",
                                        "onkeypress", "onkeyup", "onload", "onmousedown", "onmousemove",
                                        "onmouseout", "onmouseover", "onmouseup", "onreset", "onselect",
                                        "onsubmit", "onunload"};
    // Matched to names by position, so both arrays must change together, along with the 18 in the
    // loop.
    static const int kinds[] = {9, 5, 20, 21, 8, 12, 13, 14, 0, 15, 17, 19, 16, 18, 7, 4, 6, 1};
    for (int i = 0; i < 18; i++)
        if (!strcmp(names[i], name))
            return kinds[i];
    return -1;
}

// Whether an attribute's table name is the given one: the first letters tell most of them apart
// without a call (every attribute of every tag goes down the list below).
inline bool nameIs(const char *name, const char *literal) { return name[0] == literal[0] && !strcmp(name, literal); }

// Acts on a single attribute whose value is known to be present. It returns 0 both when the
// attribute was applied and when it was ignored; any other result ends the tag. The tests run from
// top to bottom and the special cases for certain elements precede the general ones, so their
// order matters.
int applyOne(Ctx &c, int attr, const char16_t *v, size_t n)
{
    const char *name = kNames[attr];
    Edr_Doc *doc = c.p->doc;
    int e = c.element;
    Edr_Rule *r = c.presRule;
    int ev = eventKind(name);
    // Handlers go on the target, so those of a body tag are attached to the root section when
    // there is one.
    if (ev >= 0)
        return Edr_Obj_addEventHandler(doc, c.target, ev, v, n, 0, 0, 0);
    if (nameIs(name, "align"))
        return applyAlign(c, v, n);
    if (nameIs(name, "alink") || nameIs(name, "link") || nameIs(name, "vlink")) {
        uint32_t col = 0;
        Colour_parseAttribute(v, n, &col);
        uint8_t rgba[4] = {(uint8_t)col, (uint8_t)(col >> 8), (uint8_t)(col >> 16), 255};
        // The first letter tells the three names apart. The colour becomes a rule in the built-in
        // style sheet, not a property of the body, because it concerns every link; without that
        // sheet it is dropped.
        int bits = name[0] == 'a' ? 64 : name[0] == 'l' ? 8 : 16;
        return c.p->builtIn ? HtmlParser_addLinkRule(c.p->builtIn, bits, rgba) : 0;
    }
    if (nameIs(name, "alt")) {
        char16_t *norm = Ustring_normaliseSpace(v, n);
        if (!norm)
            return 1;
        int rc = Edr_Obj_setExtraText(doc, c.node, norm);
        // The normalised copy belongs to this function and is freed whether or not the node
        // accepted the text.
        Pal_Mem_free(norm);
        return rc;
    }
    if (nameIs(name, "background")) {
        int rc = setText(r, prop("background-image"), v, n);
        // The address is always recorded as a property, but HtmlParser_setBackground is called
        // only when images are enabled.
        if (!rc && c.p->enableImages)
            rc = HtmlParser_setBackground(c.p, r, v, n);
        return rc;
    }
    if (nameIs(name, "bgcolor"))
        return setColour(r, prop("background-color"), v, n);
    if (nameIs(name, "text"))
        return setColour(r, prop("color"), v, n);
    if (nameIs(name, "color")) {
        int rc = setColour(r, prop("color"), v, n);
        // A rule's colour is set as background as well, so that the area between its borders is
        // coloured too.
        if (!rc && e == HTML_HR)
            rc = setColour(r, prop("background-color"), v, n);
        return rc;
    }
    if (nameIs(name, "border")) {
        int kind = 0;
        int32_t len = HtmlAttr_parseLength(v, n, &kind, e);
        // HtmlAttr_find hands back the name for a border without a value, so this catches both a
        // bare border and border="border".
        bool word = eq(v, n, "border");
        if (word)
            len = 0;
        if (e == HTML_TABLE) {
            int rc = 0;
            if (word || len > 0)
                rc = HtmlAttr_setKeyword(r, 99, 178);
            // With a usable frame attribute the table's sides are left to the frame branch, which
            // reads this border's width itself. Setting all four here would also draw the sides
            // that frame leaves out.
            size_t fn = 0;
            if (rc || HtmlAttr_find(c.token, c.slots, A("frame"), &fn))
                return rc;
        }
        if (e == HTML_EMBED || e == HTML_INPUT || e == HTML_OBJECT)
            return 0;
        int rc = setFourLengths(r, kBorderWidths, len, kind);
        return rc ? rc : setFourKeywords(r, kBorderStyles, kw("ridge"));
    }
    if (nameIs(name, "bordercolor")) {
        for (int i = 0; i < 4; i++) {
            int rc = setColour(r, prop(kBorderColours[i]), v, n);
            if (rc)
                return rc;
        }
        return 0;
    }
    if (nameIs(name, "cellpadding")) {
        int kind = 0;
        int32_t len = HtmlAttr_parseLength(v, n, &kind, e);
        return HtmlAttr_setTypedLength(r, 93, len, kind);
    }
    if (nameIs(name, "cellspacing")) {
        int kind = 0;
        int32_t len = HtmlAttr_parseLength(v, n, &kind, e);
        int rc = HtmlAttr_setTypedLength(r, 12, len, kind);
        // One number gives both directions: the same length goes into properties 12 and 13.
        return rc ? rc : HtmlAttr_setTypedLength(r, 13, len, kind);
    }
    if (nameIs(name, "class"))
        return Edr_Obj_setClassAttribute(doc, c.target, v, n);
    if (nameIs(name, "clear")) {
        // Only "all" needs translating, to the CSS word "both". An unknown value leaves side null
        // and sets nothing.
        const char *side = eq(v, n, "left") ? "left" : eq(v, n, "right") ? "right" : eq(v, n, "all") ? "both" : nullptr;
        return side ? HtmlAttr_setKeyword(r, prop("clear"), kw(side)) : 0;
    }
    // colspan and span share property 97, rowspan has 98, and the first letter decides. A value
    // that is not a number is stored as 0.
    if (nameIs(name, "colspan") || nameIs(name, "span") || nameIs(name, "rowspan"))
        return HtmlAttr_setInteger(r, name[0] == 'r' ? 98 : 97, (int32_t)HtmlAttr_getInteger(c.token, c.slots, attr));
    if (nameIs(name, "compact")) {
        static const char *const props[] = {"line-height", "font-size", "letter-spacing"};
        for (const char *pn : props) {
            // 80 per cent in 16.16 is 80 << 16, or 5242880. Line height, font size and letter
            // spacing all shrink by the same share.
            int rc = HtmlAttr_setTypedLength(r, prop(pn), 80 << 16, EDR_STYLE_PERCENT);
            if (rc)
                return rc;
        }
        return 0;
    }
    if (nameIs(name, "dir")) {
        if (!eq(v, n, "ltr") && !eq(v, n, "rtl"))
            return 0;
        int rc = HtmlAttr_setKeyword(r, prop("direction"), kw(eq(v, n, "ltr") ? "ltr" : "rtl"));
        // direction alone does not open a new embedding level for inline text, so unicode-bidi is
        // set too. bdo is left out and gets only its direction.
        if (!rc && e != HTML_BDO)
            rc = HtmlAttr_setKeyword(r, prop("unicode-bidi"), kw("embed"));
        return rc;
    }
    if (nameIs(name, "encoding"))
        return HtmlParser_setMetaCharset(c.ctx, c.p, v, n);
    // A form keeps its method and encoding for its submission.
    if ((nameIs(name, "enctype") || nameIs(name, "method")) && e == HTML_FORM)
        return storeDefault(c, attr, v, n);
    // A label's for names a control by its id; the control open around the label takes the text
    // and drops it (labels do not move the focus here).
    if (nameIs(name, "for") && e == HTML_LABEL)
        return HtmlParser_setControlValue(c.p, c.p->control, c.node, attr, e, v, n);
    // enctype and method are accepted on form only and were stored above, so what arrives here is
    // event and the for of a script; both are dropped.
    if (nameIs(name, "enctype") || nameIs(name, "event") || nameIs(name, "method") || nameIs(name, "for"))
        return 0;
    if (nameIs(name, "face"))
        return setText(r, prop("font-family"), v, n);
    if (nameIs(name, "frame") && e == HTML_TABLE) {
        size_t bn = 0;
        const char16_t *bv = HtmlAttr_find(c.token, c.slots, A("border"), &bn);
        int kind = EDR_STYLE_LENGTH;
        // For frame="hsides" border="2" the width is 2 * 65536 / 96 = 1365, and the top and bottom
        // get ridge borders of that width. A missing, bare or zero border gives 0, which selects
        // "medium" instead.
        int32_t width = bv ? HtmlAttr_parseLength(bv, bn, &kind, e) : 0;
        bool medium = width <= 0;
        bool top = eq(v, n, "above") || eq(v, n, "hsides") || eq(v, n, "box") || eq(v, n, "border");
        bool bottom = eq(v, n, "below") || eq(v, n, "hsides") || eq(v, n, "box") || eq(v, n, "border");
        bool left = eq(v, n, "lhs") || eq(v, n, "vsides") || eq(v, n, "box") || eq(v, n, "border");
        bool right = eq(v, n, "rhs") || eq(v, n, "vsides") || eq(v, n, "box") || eq(v, n, "border");
        // Same order as kBorderStyles and kBorderWidths. A frame value that is not recognised
        // leaves all four false and sets nothing.
        const bool sides[4] = {left, right, top, bottom};
        for (int i = 0; i < 4; i++) {
            if (!sides[i])
                continue;
            int rc = HtmlAttr_setKeyword(r, prop(kBorderStyles[i]), kw("ridge"));
            if (!rc)
                rc = medium ? HtmlAttr_setKeyword(r, prop(kBorderWidths[i]), kw("medium"))
                            : HtmlAttr_setTypedLength(r, prop(kBorderWidths[i]), width, kind);
            if (rc)
                return rc;
        }
        return 0;
    }
    // The CSS properties have the same names as the attributes, so the name is passed straight on.
    if (nameIs(name, "height") || nameIs(name, "width"))
        return HtmlAttr_setLengthAttr(c, prop(name), v, n);
    if (nameIs(name, "hspace") || nameIs(name, "vspace")) {
        int kind = 0;
        int32_t len = HtmlAttr_parseLength(v, n, &kind, e);
        bool h = name[0] == 'h';
        int rc = HtmlAttr_setTypedLength(r, prop(h ? "margin-left" : "margin-top"), len, kind);
        return rc ? rc : HtmlAttr_setTypedLength(r, prop(h ? "margin-right" : "margin-bottom"), len, kind);
    }
    if (nameIs(name, "id"))
        return Edr_Obj_setId(doc, c.target, v, n);
    // On a frame, marginwidth and marginheight are not styling; they fail this test and are stored
    // further down.
    if (nameIs(name, "leftmargin") || nameIs(name, "topmargin") ||
        ((nameIs(name, "marginwidth") || nameIs(name, "marginheight")) && (e == HTML_BODY || e == HTML_IFRAME))) {
        // Already converted to 16.16 inches in spite of its name, so it goes in as a plain length.
        // -1 stands for missing or unusable text and leaves the margins alone, whereas 0 is valid
        // and removes them.
        int32_t px = HtmlAttr_getPixels(c.token, c.slots, attr);
        if (px < 0)
            return 0;
        bool horizontal = name[0] == 'l' || nameIs(name, "marginwidth");
        int rc = HtmlAttr_setTypedLength(r, prop(horizontal ? "margin-left" : "margin-top"), px, EDR_STYLE_LENGTH);
        return rc ? rc : HtmlAttr_setTypedLength(r, prop(horizontal ? "margin-right" : "margin-bottom"), px, EDR_STYLE_LENGTH);
    }
    if (nameIs(name, "name"))
        return HtmlParser_setNameAttr(c.p, e, c.node, v, n);
    if (nameIs(name, "usemap") && (e == HTML_IMG || e == HTML_IMAGE)) {
        // The reference is recorded first and the value stored only if that succeeded; several
        // branches below follow the same pattern. On input and object, usemap is only stored.
        int rc = ImageMap_addReference(c.p, v, n, c.node);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    // Textareas take this path too, in spite of the name of the function called. cols on a table
    // or multicol is just stored.
    if ((nameIs(name, "cols") || nameIs(name, "rows")) && (e == HTML_FRAMESET || e == HTML_TEXTAREA)) {
        int rc = HtmlParser_setFramesetSizes(c.p, c.token, c.slots, attr, e, c.node);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    if (nameIs(name, "noshade"))
        return setFourKeywords(r, kBorderStyles, kw("solid"));
    if (nameIs(name, "nowrap"))
        return HtmlAttr_setKeyword(r, prop("white-space"), kw("nowrap"));
    // "rows" gives medium lines above and below and none at the sides, "cols" the reverse, "all"
    // both and "none" neither. Other words, such as "groups", change nothing. Because attributes
    // run in table order, this comes after border and frame, which set the same widths.
    if (nameIs(name, "rules") && e == HTML_TABLE) {
        bool rows = eq(v, n, "rows") || eq(v, n, "all"), cols = eq(v, n, "cols") || eq(v, n, "all");
        if (!rows && !cols && !eq(v, n, "none"))
            return 0;
        int medium = kw("medium"), none = kw("none");
        int rc = HtmlAttr_setKeyword(r, prop("border-top-width"), rows ? medium : none);
        if (!rc)
            rc = HtmlAttr_setKeyword(r, prop("border-bottom-width"), rows ? medium : none);
        if (!rc)
            rc = HtmlAttr_setKeyword(r, prop("border-left-width"), cols ? medium : none);
        if (!rc)
            rc = HtmlAttr_setKeyword(r, prop("border-right-width"), cols ? medium : none);
        return rc;
    }
    if (nameIs(name, "size") && (e == HTML_FONT || e == HTML_BASEFONT)) {
        int kind = 0;
        // Passing HTML_FONT instead of the real element makes basefont use the font size scale as
        // well.
        int32_t len = HtmlAttr_parseLength(v, n, &kind, HTML_FONT);
        return HtmlAttr_setTypedLength(r, prop("font-size"), len, kind);
    }
    if (nameIs(name, "size") && e == HTML_HR) {
        int kind = 0;
        int32_t t = HtmlAttr_parseLength(v, n, &kind, e);
        // Takes 1364, twice the 682 of one pixel, off the height and splits the rest between top
        // and bottom padding. size="10" is 6826, leaving 5462, or 2731 on each side; size="1" goes
        // negative and adds no padding. Anything above one inch is held at 65536 - 1364 = 64172.
        t = t >= 65537 ? 64172 : t - 1364;
        if (t <= 0)
            return 0;
        int rc = HtmlAttr_setTypedLength(r, prop("padding-top"), t / 2, EDR_STYLE_LENGTH);
        // t - t / 2 rather than t / 2, so that an odd remainder is not lost.
        return rc ? rc : HtmlAttr_setTypedLength(r, prop("padding-bottom"), t - t / 2, EDR_STYLE_LENGTH);
    }
    if (nameIs(name, "style")) {
        Edr_Rule *style = nullptr;
        int rc = Edr_Rule_create(&style);
        if (rc)
            return rc;
        rc = Css_parseDeclarations(v, n, style);
        // Only code 1 gives up. After any other result the declarations that were understood are
        // still used.
        if (rc == 1) {
            Edr_Rule_destroy(style);
            return rc;
        }
        if (Edr_Rule_isEmpty(style)) {
            Edr_Rule_destroy(style);
            return 0;
        }
        // The rule is handed over with this call and not destroyed here, unlike on the early exits
        // above.
        return Edr_Obj_setStyleProps(doc, c.target, style);
    }
    if (nameIs(name, "type") && (e == HTML_OL || e == HTML_UL)) {
        static const struct {
            const char *value;
            const char *keyword;
            bool exact;
        } types[] = {{"1", "decimal", true},       {"A", "upper-alpha", true}, {"I", "upper-roman", true},
                     {"a", "lower-alpha", true},   {"i", "lower-roman", true}, {"disc", "disc", false},
                     {"circle", "circle", false}, {"square", "square", false}};
        for (const auto &t : types) {
            // The one-letter types are compared exactly, because "a" and "A" ask for different
            // numbering; the words ignore case. The length is tested first, so v[0] is read only
            // when it is the whole value.
            bool match = t.exact ? (n == 1 && v[0] == (char16_t)t.value[0]) : eq(v, n, t.value);
            if (match)
                return HtmlAttr_setKeyword(r, prop("list-style-type"), kw(t.keyword));
        }
        return 0;
    }
    if (nameIs(name, "valign")) {
        static const char *const values[] = {"top", "middle", "bottom", "baseline"};
        for (const char *val : values)
            if (eq(v, n, val))
                return HtmlAttr_setKeyword(r, prop("vertical-align"), kw(val));
        return 0;
    }
    if (nameIs(name, "lang") || nameIs(name, "title"))
        return setText(c.attrRule, attr, v, n);
    // Links, sources and meta data act on the document and keep the value for attribute queries.
    if (nameIs(name, "href") || nameIs(name, "action")) {
        // The value is stored only when the parser has accepted the address, so an error leaves
        // nothing behind for queries.
        int rc = HtmlParser_setUrlAttr(c.ctx, c.p, c.node, c.token, c.slots, attr, e);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    if (nameIs(name, "src")) {
        int rc = HtmlParser_setSrcAttr(c.ctx, c.p, e, c.token, c.slots, c.node);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    // A link's target names the frame it opens in; a base element's names the page's default.
    if (nameIs(name, "target") && n && (e == HTML_A || e == HTML_AREA || e == HTML_BASE)) {
        int rc = e == HTML_BASE ? Edr_Doc_setBaseTarget(doc, v, n) : Edr_Obj_setTargetName(doc, c.node, v, n);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    if (nameIs(name, "http-equiv") && e == HTML_META) {
        // The whole tag is passed on, not just this value, because the meaning of http-equiv
        // depends on the tag's content attribute.
        int rc = HtmlParser_applyMeta(c.ctx, c.p, c.token, c.slots);
        return rc ? rc : storeDefault(c, attr, v, n);
    }
    if (nameIs(name, "marginwidth") || nameIs(name, "marginheight") || nameIs(name, "frameborder") ||
        nameIs(name, "noresize") || nameIs(name, "scrolling") || nameIs(name, "coords") ||
        nameIs(name, "shape") || nameIs(name, "usemap") || nameIs(name, "target") || nameIs(name, "value"))
        return storeDefault(c, attr, v, n); /* kept until links, maps, frames and controls exist */
    return storeDefault(c, attr, v, n);
}

// Up to four digits after the point: one digit times 6554, two as a number times 655, three
// times 66, four times 7 (65536 to the unit).
int32_t fraction(const char16_t *digits, size_t n)
{
    // Indexed by the number of digits used. ".5" gives 5 * 6554 = 32770 and ".25" gives 25 * 655 =
    // 16375; no digits give 0, and digits after the fourth are ignored.
    static const int32_t scale[5] = {0, 6554, 655, 66, 7};
    size_t k = n < 4 ? n : 4;
    int32_t value = 0;
    for (size_t i = 0; i < k; i++)
        value = value * 10 + (digits[i] - '0');
    return value * scale[k];
}

} // namespace

// Finds an attribute's id by binary search, ignoring ASCII case in the given name, which needs no
// terminator. Returns 0 for an unknown name.
int HtmlAttr_lookup(const char16_t *name, size_t length)
{
    // Every attribute of every tag is looked up: the names' lengths are measured once.
    static const std::array<uint8_t, kCount> lengths = [] {
        std::array<uint8_t, kCount> a{};
        for (int i = 1; i < kCount; i++)
            a[i] = (uint8_t)strlen(kNames[i]);
        return a;
    }();
    // The range includes lo and excludes hi. It starts at 1 so that the empty slot 0 can never
    // match.
    int lo = 1, hi = kCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const char *cand = kNames[mid];
        size_t cl = lengths[mid];
        int c = 0;
        size_t common = length < cl ? length : cl;
        for (size_t i = 0; i < common && !c; i++) {
            int a = name[i] >= 'A' && name[i] <= 'Z' ? name[i] + 32 : name[i];
            c = a - (unsigned char)cand[i];
        }
        // When the common part is equal the shorter name sorts first: "accept" against
        // "accept-charset" gives -1 and the search goes on to the left.
        if (!c)
            c = length < cl ? -1 : length > cl ? 1 : 0;
        if (!c)
            return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

// An id out of range gives an empty string and never null, so the result can be used as a string
// directly.
const char *HtmlAttr_name(int id) { return id > 0 && id < kCount ? kNames[id] : ""; }

int HtmlAttr_isReturned(int id) { return id > 0 && id < kCount && !T().notReturned[id]; }

// Returns a pointer into the token, without a terminator, and its length; null with length 0 means
// absent. The first slot with the name decides, even if it has no value, so later duplicates are
// not looked at. The list ends at a negative nameOffset, and slot 0 is never examined.
const char16_t *HtmlAttr_find(const char16_t *token, const HtmlAttrSlots *slots, int attr, size_t *length)
{
    *length = 0;
    if (attr <= 0 || attr >= kCount)
        return nullptr;
    const char *name = kNames[attr];
    size_t nl = strlen(name);
    for (int i = 1; slots[i].nameOffset >= 0; i++) {
        if ((size_t)slots[i].nameLength != nl || Ustring_strnicmpAscii(token + slots[i].nameOffset, name, nl) != 0)
            continue;
        if (slots[i].valueOffset < 0) {
            if (T().valueless[attr]) {
                *length = nl;
                // The name stands in for the missing value, which lets callers test for words such
                // as "border" without a special case.
                return token + slots[i].nameOffset;
            }
            return nullptr;
        }
        // An empty value counts as absent: alt="" is never passed to applyOne.
        if (slots[i].valueLength == 0)
            return nullptr;
        *length = (size_t)slots[i].valueLength;
        return token + slots[i].valueOffset;
    }
    return nullptr;
}

// Reads a length attribute into 16.16 fixed point and reports its kind. Absolute units become
// inches: "1in" is 65536, "12pt" is 10922, and "10" or "10px" is 6826, as a number without a known
// unit counts as pixels at 96 to the inch. Text without digits gives 0. For HTML_FONT the number
// is a step on the size scale instead.
int32_t HtmlAttr_parseLength(const char16_t *text, size_t length, int *kind, int element)
{
    *kind = EDR_STYLE_LENGTH;
    size_t i = 0;
    while (i < length && isSpace(text[i]))
        i++;
    // The signs affect only the font sizes below; for other lengths they are stepped over.
    bool minus = false, plus = false;
    if (i < length && text[i] == '-')
        minus = true, i++;
    if (i < length && text[i] == '+')
        plus = true, i++;
    // Lengths saturate rather than overflow 16.16.
    int64_t whole = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        // Stops growing after at most nine digits, which leaves room for the multiplications by
        // 65536 and 100 in 64 bits. The remaining digits are still consumed so that the unit after
        // them is found.
        if (whole < 100000000)
            whole = whole * 10 + (text[i] - '0');
        i++;
    }
    bool hasFraction = false;
    int32_t frac = 0;
    if (i < length && text[i] == '.') {
        i++;
        size_t s = i;
        while (i < length && text[i] >= '0' && text[i] <= '9')
            i++;
        // "3." has a point but no digits and therefore no fraction.
        hasFraction = i > s;
        frac = fraction(text + s, i - s);
    }
    // Signed sizes are relative to step 3: "+1" is step 4, 18 pixels, 12288 in 16.16 inches, and
    // "-1" is step 2, 13 pixels. Any fraction adds one to the number. The step is held between 1
    // and 7, so entry 0 is never used, and whatever follows the number is ignored.
    if (element == HTML_FONT) {
        static const int sizes[8] = {0, 10, 13, 16, 18, 24, 32, 48};
        int64_t index = whole + (hasFraction ? 1 : 0);
        if (plus)
            index += 3;
        if (minus)
            index = 3 - index;
        if (index < 1)
            index = 1;
        if (index > 7)
            index = 7;
        return (int32_t)((int64_t)sizes[index] * 65536 / 96);
    }
    while (i < length && isSpace(text[i]))
        i++;
    int64_t value = whole * 65536 + frac;
    // Tests the two characters at the current position, and only if two are left. Text after the
    // unit does not matter, so "5px;" still counts as pixels.
    auto unit = [&](const char *u) {
        return i + 2 <= length && Ustring_strnicmpAscii(text + i, u, 2) == 0;
    };
    if (unit("pt"))
        value /= 72;
    else if (unit("px"))
        value /= 96;
    else if (unit("pc"))
        value /= 6;
    else if (unit("mm"))
        value = value * 10 / 254;
    else if (unit("cm"))
        value = value * 100 / 254;
    else if (unit("in"))
        ;
    else if (unit("em") || unit("ex"))
        *kind = EDR_STYLE_EM;
    else if (i < length && text[i] == '%')
        *kind = EDR_STYLE_PERCENT;
    else
        value /= 96;
    // Very large numbers stop at the top of the 32-bit range instead of wrapping to a negative
    // length.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return (int32_t)value;
}

// Reads an unsigned number after optional white space and ignores what follows it: "12abc" is 12.
// Missing, empty or signed text gives 0, so callers that must tell that from a real 0 check for a
// digit themselves.
uint32_t HtmlAttr_getInteger(const char16_t *token, const HtmlAttrSlots *slots, int attr)
{
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, attr, &n);
    uint64_t value = 0;
    size_t i = 0;
    while (i < n && isSpace(v[i]))
        i++;
    if (i >= n || v[i] < '0' || v[i] > '9')
        return 0;
    while (i < n && v[i] >= '0' && v[i] <= '9') {
        value = value * 10 + (v[i] - '0');
        // Checked after each digit, so value never gets far enough to overflow its 64 bits,
        // however long the text is.
        if (value > UINT32_MAX)
            return UINT32_MAX;
        i++;
    }
    return (uint32_t)value;
}

// Reads a pixel count and returns it in 16.16 inches: "8" becomes 5461. Missing or non-numeric
// text and counts of 32768 or more return -1.
int32_t HtmlAttr_getPixels(const char16_t *token, const HtmlAttrSlots *slots, int attr)
{
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, attr, &n);
    size_t i = 0;
    while (v && i < n && isSpace(v[i]))
        i++;
    // Needed because HtmlAttr_getInteger would return 0 here, which is a valid margin.
    if (!v || i >= n || v[i] < '0' || v[i] > '9')
        return -1;
    uint32_t px = HtmlAttr_getInteger(token, slots, attr);
    if (px >= 32768)
        return -1;
    return (int32_t)((int64_t)px * 65536 / 96);
}

int HtmlParser_setMarquee(HtmlParser *p, Edr_Node *node, const char16_t *token, const HtmlAttrSlots *slots)
{
    // The marquee value (defaults: scroll, left, 6 pixels every 85 ms, for ever) with what the
    // element's attributes say; values it does not know keep the default.
    Marquee *m = nullptr;
    if (Marquee_create(&m))
        return 1;
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, A("behavior"), &n);
    // The position in the list is the number stored, so the order is part of the meaning: scroll
    // 0, alternate 1, slide 2. The directions below work the same way.
    static const char *const behaviours[] = {"scroll", "alternate", "slide"};
    for (int i = 0; v && i < 3; i++)
        if (eq(v, n, behaviours[i]))
            m->behaviour = i;
    v = HtmlAttr_find(token, slots, A("direction"), &n);
    static const char *const directions[] = {"left", "right", "up", "down"};
    for (int i = 0; v && i < 4; i++)
        if (eq(v, n, directions[i]))
            m->direction = i;
    // Writes *out only if the text starts with a digit. An absent attribute, or loop="-1",
    // therefore keeps the default instead of becoming 0.
    auto number = [&](const char *name, int32_t *out) {
        const int attr = A(name);
        size_t len = 0;
        const char16_t *text = HtmlAttr_find(token, slots, attr, &len);
        size_t i = 0;
        while (text && i < len && isSpace(text[i]))
            i++;
        if (text && i < len && text[i] >= '0' && text[i] <= '9') {
            const uint32_t value = HtmlAttr_getInteger(token, slots, attr);
            *out = value > INT32_MAX ? INT32_MAX : (int32_t)value;
        }
    };
    number("scrollamount", &m->amount);
    number("scrolldelay", &m->delay);
    number("loop", &m->loop);
    // The record is copied by type: the style layer's routines must be the ones in use.
    StyleValues_installPayloadOps();
    Edr_StyleValue value;
    Edr_Style_initMarqueeProperty(&value, m);
    const int rc = HtmlParser_addPresentational(p->doc, node, [&](Edr_Rule *rule) {
        int changed = 0;
        return Edr_Rule_setProperty(rule, &value, &changed);
    });
    // The marquee record was put into value, so it is released here on success and failure alike.
    Edr_Style_destroyValue(&value);
    return rc;
}

// Applies all attributes of one tag. It fetches or creates the two rules, sends each accepted
// attribute through applyOne, and then gives the filled rules to the nodes. Node data such as ids,
// classes and event handlers is set during the loop, so a later error does not undo it here.
int HtmlParser_applyAttributes(Engine_Context *ctx, const char16_t *token, int element, Edr_Node *node,
                               const HtmlAttrSlots *slots, HtmlParser *p, int newNode)
{
    (void)newNode;
    // Slot 1 is the first attribute; a tag without any returns before tables or rules are touched.
    if (slots[1].nameOffset < 0)
        return 0;
    const Tables &t = T();
    Ctx c{ctx, p, token, slots, element, node, node, nullptr, nullptr};
    if (element == HTML_BODY && p->rootSection)
        c.target = p->rootSection;
    int rc = Edr_Obj_getAttributeProps(p->doc, node, &c.attrRule);
    // Rules left from earlier are added to; a new one is made only if there was none.
    if (!rc && !c.attrRule)
        rc = Edr_Rule_create(&c.attrRule);
    if (!rc)
        rc = Edr_Obj_getSecondaryProps(p->doc, c.target, &c.presRule);
    if (!rc && !c.presRule)
        rc = Edr_Rule_create(&c.presRule);
    if (!rc && element == HTML_AREA)
        rc = ImageMap_startArea(p, token, slots);
    // The tag's own attributes, each known one once (its first occurrence), applied in the
    // table's order: one pass over the few the tag has, not a search of them for each of the
    // many attributes the element takes.
    int present[kCount];
    int count = 0;
    bool seen[kCount] = {};
    for (int i = 1; slots[i].nameOffset >= 0; i++) {
        const int attr = HtmlAttr_lookup(token + slots[i].nameOffset, (size_t)slots[i].nameLength);
        // seen drops repeated attributes, which also keeps count within the kCount entries of
        // present.
        if (attr > 0 && attr < kCount && !seen[attr] && HtmlSet_has(&t.applies[attr], element)) {
            seen[attr] = true;
            present[count++] = attr;
        }
    }
    // Ids follow the alphabet, so the result does not depend on how the author ordered the tag:
    // border is always handled before frame, and frame before rules.
    std::sort(present, present + count);
    for (int k = 0; !rc && k < count; k++) {
        size_t n = 0;
        const char16_t *v = HtmlAttr_find(token, slots, present[k], &n);
        // An attribute without a usable value is skipped. Once rc is set the loop ends.
        if (v)
            rc = applyOne(c, present[k], v, n);
    }
    // When the parse is to restart, the rules are dropped just as on an error, although rc may be
    // 0.
    if (rc || p->restart) {
        Edr_Rule_destroy(c.attrRule);
        Edr_Rule_destroy(c.presRule);
        return rc;
    }
    // A rule with content is handed to the node; an empty one is destroyed here, since nobody else
    // will take it.
    if (!Edr_Rule_isEmpty(c.attrRule))
        rc = Edr_Obj_setAttributeProps(p->doc, node, c.attrRule);
    else
        Edr_Rule_destroy(c.attrRule);
    if (!Edr_Rule_isEmpty(c.presRule)) {
        int r2 = Edr_Obj_setSecondaryProps(p->doc, c.target, c.presRule);
        // The presentational rule is stored even if storing the attribute rule failed; the first
        // error is the one reported.
        rc = rc ? rc : r2;
        p->classCounter++;
    } else {
        Edr_Rule_destroy(c.presRule);
    }
    return rc;
}

// Turns a value from the attribute rule back into text, by its type. A null value gives null.
char16_t *HtmlAttr_valueText(int id, const Edr_StyleValue *value)
{
    if (!value)
        return nullptr;
    int type = value->type;
    if (type == EDR_STYLE_STRING)
        return Edr_Style_copyString(value);
    if (type > 18) /* a keyword attribute stored under its own id: its name is its value */
        return Ustring_fromAscii(HtmlAttr_name(id));
    if (type == EDR_STYLE_INTEGER) {
        // Sixteen characters are enough for the longest case, "-2147483648" with its terminator.
        char buf[16];
        snprintf(buf, sizeof buf, "%d", (int)value->v1);
        return Ustring_fromAscii(buf);
    }
    // What is left, such as lengths and colours, is written the way CSS writes it, which need not
    // be the spelling used in the tag.
    return Css_valueToText(value);
}
