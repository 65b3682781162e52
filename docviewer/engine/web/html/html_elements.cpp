// The element table and the nesting matrices, written as names so that they read like the
// tables they come from, and turned into bit sets once.
#include "html_elements.h"

#include <cstring>
#include <mutex>

namespace {

const char kNames[] =
    "!--[if\0""![cdata\0""![endif\0""![endif]--\0""![if\0""![ignore\0""![include\0""!doctype\0""?xml\0""]]\0""a\0""abbr\0""acronym\0""address\0""applet\0""area\0""b\0""base\0""basefont\0""bdo\0""big\0""blink\0""blockquote\0""body\0""br\0""button\0""caption\0""center\0""cite\0""code\0""col\0""colgroup\0""dd\0""del\0""dfn\0""dir\0""div\0""dl\0""dt\0""em\0""embed\0""hollofh\0""hollosection\0""hollowidget\0""fieldset\0""font\0""form\0""frame\0""frameset\0""h1\0""h2\0""h3\0""h4\0""h5\0""h6\0""head\0""hr\0""html\0""i\0""iframe\0""ilayer\0""image\0""img\0""input\0""ins\0""isindex\0""kbd\0""label\0""layer\0""legend\0""li\0""link\0""map\0""marquee\0""menu\0""meta\0""multicol\0""nextid\0""nobr\0""noembed\0""noframes\0""nolayer\0""noscript\0""object\0""ol\0""optgroup\0""option\0""p\0""param\0""plaintext\0""pre\0""q\0""s\0""samp\0""script\0""select\0""small\0""span\0""strike\0""strong\0""style\0""sub\0""sup\0""table\0""tbody\0""td\0""textarea\0""tfoot\0""th\0""thead\0""title\0""tr\0""tt\0""u\0""ul\0""var\0""xmp\0";

const char *gById[HTML_ELEMENT_COUNT];
int gSorted[HTML_ELEMENT_COUNT - 1]; /* ids ordered by name */
HtmlTables gTables;
std::once_flag gOnce;

struct Row {
    const char *token;
    const char *closes;
};

const char *const kClasses[HTML_CLASS_COUNT] = {
    /* void */ "!doctype ?xml area base basefont br col embed frame hr image img input isindex link meta param",
    /* '/>' */ "?xml a area base basefont br col frame hr ilayer img input isindex link meta nobr param",
    /* formatting */ "b bdo big blink font i nobr small span strike strong sub sup tt u",
    /* closable */ "b big font i u sub sup strike small strong nobr bdo",
    /* block openers */ "dd dir div dl dt iframe ol p pre ul",
    /* form controls */ "button input optgroup option select textarea",
    /* raw text */ "!--[if ![cdata ![endif ![endif]-- ![if ![ignore ![include ]] iframe noembed noframes noscript "
                   "plaintext script style textarea title xmp",
    /* single */ "!doctype ?xml body head html",
};

const char kCellCloses[] = "b bdo big blink blockquote center dir div font i map menu nobr ol p small span strike strong "
                           "sub sup td th tt u ul";

// An object or applet start closes no open object: what an object holds is its fallback, one
// object nested in another included, so only the outermost one's choice is shown.
const Row kStart[] = {
    {"a", "a"},
    {"address", "p"},
    {"blockquote", "p"},
    {"body", "head meta"},
    {"center", "p"},
    {"colgroup", "colgroup"},
    {"dd", "dd li p"},
    {"dir", "p"},
    {"div", "p"},
    {"dl", "p"},
    {"dt", "dd dt li p"},
    {"fieldset", "p"},
    {"frameset", "head"},
    {"h1", "p"}, {"h2", "p"}, {"h3", "p"}, {"h4", "p"}, {"h5", "p"}, {"h6", "p"},
    {"hr", "p"},
    {"isindex", "p"},
    {"li", "li p"},
    {"menu", "p"},
    {"ol", "p"},
    {"option", "option"},
    {"p", "p"},
    {"pre", "p"},
    {"select", "option"},
    {"table", "a table tr"},
    {"tbody", "col colgroup dir div menu ol span tbody tfoot thead ul"},
    {"td", kCellCloses},
    {"tfoot", "dir div menu ol span tbody td tfoot th thead tr ul"},
    {"th", "b bdo big blink blockquote center dir div font i menu nobr ol p small span strike strong sub sup th tt "
           "u ul"},
    {"thead", "colgroup dir div menu ol span tbody td tfoot th thead tr ul"},
    {"tr", "b bdo big blink blockquote center col colgroup dir div font i menu nobr ol p small span strike strong sub "
           "sup td th tr tt u ul"},
    {"ul", "p"},
};

const char kTableEnd[] = "b bdo big blink blockquote center colgroup dd dl dt font form h1 h2 h3 h4 h5 h6 i li nobr "
                         "option p pre small span strike strong sub sup tbody td tfoot th thead tr tt u";
const char kSectionEnd[] = "a b bdo big blink blockquote center cite colgroup dd dir div dl dt font form i menu nobr ol "
                           "option small span strike strong sub sup td tfoot thead tr tt u ul";

const Row kEnd[] = {
    {"![endif", "![if"},
    {"![endif]--", "!--[if"},
    {"]]", "![cdata ![ignore ![include"},
    {"a", "div p span"},
    {"address", "dir menu ol ul"},
    {"b", "li"}, {"bdo", "li"}, {"big", "li"}, {"blink", "li"},
    {"blockquote", "dir li menu ol p ul"},
    {"body", "button object p"},
    {"button", "button dir menu ol p ul"},
    {"center", "a li p"},
    {"colgroup", "colgroup tbody td tfoot thead tr"},
    {"dd", "a dt li p"},
    {"dir", "dd li menu ol p ul"},
    {"div", "a dd dir dl dt form menu ol p ul"},
    {"dl", "dd dir dt li menu ol p ul"},
    {"dt", "a dd dt p"},
    {"fieldset", "p"},
    {"font", "li"},
    {"form", "button"},
    {"frameset", "hollofh"},
    {"h1", "h2 h3 h4 h5 h6 p span"},
    {"h2", "h1 h3 h4 h5 h6 p span"},
    {"h3", "h1 h2 h4 h5 h6 p span"},
    {"h4", "h1 h2 h3 h5 h6 p span"},
    {"h5", "h1 h2 h3 h4 h6 p span"},
    {"h6", "h1 h2 h3 h4 h5 p span"},
    {"head", "meta"},
    {"hr", "p"},
    {"html", "button object"},
    {"i", "li"},
    {"iframe", "iframe p"},
    {"input", "button option"},
    {"isindex", "option p"},
    {"li", "a li p"},
    {"map", "map"},
    {"marquee", "a dir menu ol ul"},
    {"menu", "dd dir li ol p ul"},
    {"nobr", "li"},
    {"noembed", "noembed"},
    {"noframes", "noframes"},
    {"noscript", "noscript"},
    {"object", "param"},
    {"ol", "dd dir li menu p ul"},
    {"option", "button option"},
    {"p", "li p"},
    {"plaintext", "plaintext"},
    {"pre", "dir menu ol p ul"},
    {"script", "script"},
    {"select", "button option select"},
    {"small", "li small"},
    {"span", "dd dt form li p"},
    {"strike", "li"}, {"strong", "li"},
    {"style", "style"},
    {"sub", "li"}, {"sup", "li"},
    {"table", kTableEnd},
    {"tbody", kSectionEnd},
    {"td", "a b bdo big blink blockquote center cite dd dir div dl dt font form h1 h2 h3 h4 h5 h6 i li map menu nobr "
           "ol option p pre select small span strike strong sub sup tbody tfoot thead tt u ul"},
    {"textarea", "option textarea"},
    {"tfoot", "a b bdo big blink blockquote center cite colgroup dd dir div dl dt font form i menu nobr ol option "
              "small span strike strong sub sup tbody td th thead tr tt u ul"},
    {"th", "a b bdo big blink blockquote center cite dd dir div dl dt font form h1 h2 h3 h4 h5 h6 i li menu nobr ol "
           "option small span strike strong sub sup tbody td tfoot thead tt u ul"},
    {"thead", "a b bdo big blink blockquote center cite colgroup dd dir div dl dt font form i menu nobr ol option "
              "small span strike strong sub sup tbody td tfoot th tr tt u ul"},
    {"title", "title"},
    {"tr", "a b bdo big blink blockquote center cite dd dir div dl dt font form h1 h2 h3 h4 h5 h6 i li menu nobr ol "
           "option p pre small span strike strong sub sup tbody td tfoot th thead tt u ul"},
    {"tt", "li"}, {"u", "li"},
    {"ul", "dd dir li menu ol p"},
    {"xmp", "xmp"},
};

int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int compareName(const char16_t *name, size_t length, const char *candidate)
{
    size_t i = 0;
    for (; i < length && candidate[i]; i++) {
        int a = fold(name[i]), b = (unsigned char)candidate[i];
        if (a != b)
            return a - b;
    }
    if (i < length)
        return 1;
    return candidate[i] ? -1 : 0;
}

int lookupRaw(const char16_t *name, size_t length)
{
    int lo = 0, hi = HTML_ELEMENT_COUNT - 1;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = compareName(name, length, gById[gSorted[mid]]);
        if (!c)
            return gSorted[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

int idOf8(const char *name, size_t length)
{
    char16_t wide[16];
    if (length >= 16)
        return 0;
    for (size_t i = 0; i < length; i++)
        wide[i] = (unsigned char)name[i];
    return lookupRaw(wide, length);
}

void fillSet(HtmlElementSet *set, const char *list)
{
    const char *p = list;
    while (*p) {
        while (*p == ' ')
            p++;
        const char *start = p;
        while (*p && *p != ' ')
            p++;
        if (p > start)
            HtmlSet_add(set, idOf8(start, (size_t)(p - start)));
    }
}

void build()
{
    const char *p = kNames;
    for (int id = 1; id < HTML_ELEMENT_COUNT; id++) {
        gById[id] = p;
        p += strlen(p) + 1;
    }
    for (int i = 0; i < HTML_ELEMENT_COUNT - 1; i++)
        gSorted[i] = i + 1;
    // Insertion sort: 117 names, once.
    for (int i = 1; i < HTML_ELEMENT_COUNT - 1; i++) {
        int v = gSorted[i], j = i;
        while (j > 0 && strcmp(gById[gSorted[j - 1]], gById[v]) > 0) {
            gSorted[j] = gSorted[j - 1];
            j--;
        }
        gSorted[j] = v;
    }
    for (int c = 0; c < HTML_CLASS_COUNT; c++)
        fillSet(&gTables.classes[c], kClasses[c]);
    for (const Row &r : kStart)
        fillSet(&gTables.start[idOf8(r.token, strlen(r.token))], r.closes);
    for (const Row &r : kEnd)
        fillSet(&gTables.end[idOf8(r.token, strlen(r.token))], r.closes);
}

void ensure() { std::call_once(gOnce, build); }

} // namespace

const HtmlTables *HtmlTables_get(void)
{
    ensure();
    return &gTables;
}

int HtmlElement_is(int id, HtmlElementClass cls)
{
    ensure();
    return HtmlSet_has(&gTables.classes[cls], id);
}

int HtmlElement_lookup(const char16_t *name, size_t length)
{
    ensure();
    return lookupRaw(name, length);
}

const char *HtmlElement_name(int id)
{
    ensure();
    return id > 0 && id < HTML_ELEMENT_COUNT ? gById[id] : "";
}

const char *HtmlElement_atomNames(void) { return kNames; }
