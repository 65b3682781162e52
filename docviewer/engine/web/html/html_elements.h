#pragma once
// The HTML element vocabulary: ids (the document's atom ids), the element classes the tree
// builder asks about, and the two nesting matrices that say which open element a token closes.
#include <cstddef>
#include <cstdint>

enum {
    HTML_UNKNOWN = 0,
    HTML_COND_IF = 1, /* "!--[if" */
    HTML_CDATA = 2, /* "![cdata" */
    HTML_ENDIF = 3, /* "![endif" */
    HTML_ENDIF_COMMENT = 4, /* "![endif]--" */
    HTML_MS_IF = 5, /* "![if" */
    HTML_IGNORE = 6, /* "![ignore" */
    HTML_INCLUDE = 7, /* "![include" */
    HTML_DOCTYPE = 8, /* "!doctype" */
    HTML_XML = 9, /* "?xml" */
    HTML_MS_END = 10, /* "]]" */
    HTML_A = 11, /* "a" */
    HTML_ABBR = 12, /* "abbr" */
    HTML_ACRONYM = 13, /* "acronym" */
    HTML_ADDRESS = 14, /* "address" */
    HTML_APPLET = 15, /* "applet" */
    HTML_AREA = 16, /* "area" */
    HTML_B = 17, /* "b" */
    HTML_BASE = 18, /* "base" */
    HTML_BASEFONT = 19, /* "basefont" */
    HTML_BDO = 20, /* "bdo" */
    HTML_BIG = 21, /* "big" */
    HTML_BLINK = 22, /* "blink" */
    HTML_BLOCKQUOTE = 23, /* "blockquote" */
    HTML_BODY = 24, /* "body" */
    HTML_BR = 25, /* "br" */
    HTML_BUTTON = 26, /* "button" */
    HTML_CAPTION = 27, /* "caption" */
    HTML_CENTER = 28, /* "center" */
    HTML_CITE = 29, /* "cite" */
    HTML_CODE = 30, /* "code" */
    HTML_COL = 31, /* "col" */
    HTML_COLGROUP = 32, /* "colgroup" */
    HTML_DD = 33, /* "dd" */
    HTML_DEL = 34, /* "del" */
    HTML_DFN = 35, /* "dfn" */
    HTML_DIR = 36, /* "dir" */
    HTML_DIV = 37, /* "div" */
    HTML_DL = 38, /* "dl" */
    HTML_DT = 39, /* "dt" */
    HTML_EM = 40, /* "em" */
    HTML_EMBED = 41, /* "embed" */
    HTML_HOLLOFH = 42, /* "hollofh" */
    HTML_HOLLOSECTION = 43, /* "hollosection" */
    HTML_HOLLOWIDGET = 44, /* "hollowidget" */
    HTML_FIELDSET = 45, /* "fieldset" */
    HTML_FONT = 46, /* "font" */
    HTML_FORM = 47, /* "form" */
    HTML_FRAME = 48, /* "frame" */
    HTML_FRAMESET = 49, /* "frameset" */
    HTML_H1 = 50, /* "h1" */
    HTML_H2 = 51, /* "h2" */
    HTML_H3 = 52, /* "h3" */
    HTML_H4 = 53, /* "h4" */
    HTML_H5 = 54, /* "h5" */
    HTML_H6 = 55, /* "h6" */
    HTML_HEAD = 56, /* "head" */
    HTML_HR = 57, /* "hr" */
    HTML_HTML = 58, /* "html" */
    HTML_I = 59, /* "i" */
    HTML_IFRAME = 60, /* "iframe" */
    HTML_ILAYER = 61, /* "ilayer" */
    HTML_IMAGE = 62, /* "image" */
    HTML_IMG = 63, /* "img" */
    HTML_INPUT = 64, /* "input" */
    HTML_INS = 65, /* "ins" */
    HTML_ISINDEX = 66, /* "isindex" */
    HTML_KBD = 67, /* "kbd" */
    HTML_LABEL = 68, /* "label" */
    HTML_LAYER = 69, /* "layer" */
    HTML_LEGEND = 70, /* "legend" */
    HTML_LI = 71, /* "li" */
    HTML_LINK = 72, /* "link" */
    HTML_MAP = 73, /* "map" */
    HTML_MARQUEE = 74, /* "marquee" */
    HTML_MENU = 75, /* "menu" */
    HTML_META = 76, /* "meta" */
    HTML_MULTICOL = 77, /* "multicol" */
    HTML_NEXTID = 78, /* "nextid" */
    HTML_NOBR = 79, /* "nobr" */
    HTML_NOEMBED = 80, /* "noembed" */
    HTML_NOFRAMES = 81, /* "noframes" */
    HTML_NOLAYER = 82, /* "nolayer" */
    HTML_NOSCRIPT = 83, /* "noscript" */
    HTML_OBJECT = 84, /* "object" */
    HTML_OL = 85, /* "ol" */
    HTML_OPTGROUP = 86, /* "optgroup" */
    HTML_OPTION = 87, /* "option" */
    HTML_P = 88, /* "p" */
    HTML_PARAM = 89, /* "param" */
    HTML_PLAINTEXT = 90, /* "plaintext" */
    HTML_PRE = 91, /* "pre" */
    HTML_Q = 92, /* "q" */
    HTML_S = 93, /* "s" */
    HTML_SAMP = 94, /* "samp" */
    HTML_SCRIPT = 95, /* "script" */
    HTML_SELECT = 96, /* "select" */
    HTML_SMALL = 97, /* "small" */
    HTML_SPAN = 98, /* "span" */
    HTML_STRIKE = 99, /* "strike" */
    HTML_STRONG = 100, /* "strong" */
    HTML_STYLE = 101, /* "style" */
    HTML_SUB = 102, /* "sub" */
    HTML_SUP = 103, /* "sup" */
    HTML_TABLE = 104, /* "table" */
    HTML_TBODY = 105, /* "tbody" */
    HTML_TD = 106, /* "td" */
    HTML_TEXTAREA = 107, /* "textarea" */
    HTML_TFOOT = 108, /* "tfoot" */
    HTML_TH = 109, /* "th" */
    HTML_THEAD = 110, /* "thead" */
    HTML_TITLE = 111, /* "title" */
    HTML_TR = 112, /* "tr" */
    HTML_TT = 113, /* "tt" */
    HTML_U = 114, /* "u" */
    HTML_UL = 115, /* "ul" */
    HTML_VAR = 116, /* "var" */
    HTML_XMP = 117, /* "xmp" */
    HTML_ELEMENT_COUNT = 118, /* ids 0..117 */
    HTML_SET_WORDS = 4        /* 128 bits */
};

// A set of element ids.
typedef struct HtmlElementSet {
    uint32_t bits[HTML_SET_WORDS];
} HtmlElementSet;

static inline int HtmlSet_has(const HtmlElementSet *s, int id)
{
    return id >= 0 && id < HTML_ELEMENT_COUNT && (s->bits[id >> 5] >> (id & 31)) & 1;
}
static inline void HtmlSet_add(HtmlElementSet *s, int id)
{
    if (id >= 0 && id < HTML_ELEMENT_COUNT)
        s->bits[id >> 5] |= 1u << (id & 31);
}

typedef enum HtmlElementClass {
    HTML_CLASS_VOID,          /* never made the current node */
    HTML_CLASS_SELF_CLOSING,  /* '/>' closes it at once */
    HTML_CLASS_FORMATTING,    /* keeps a node stack, re-opened after an implied close */
    HTML_CLASS_CLOSABLE,      /* formatting elements a block opener closes */
    HTML_CLASS_BLOCK_OPENER,
    HTML_CLASS_FORM_CONTROL,
    HTML_CLASS_RAW_TEXT,
    HTML_CLASS_SINGLE,        /* single-instance */
    HTML_CLASS_COUNT
} HtmlElementClass;

typedef struct HtmlTables {
    HtmlElementSet classes[HTML_CLASS_COUNT];
    HtmlElementSet start[HTML_ELEMENT_COUNT]; /* START matrix: current elements a start token closes */
    HtmlElementSet end[HTML_ELEMENT_COUNT];   /* END matrix */
} HtmlTables;

// The constant tables, built on first use (read-only afterwards, shared by every parse).
const HtmlTables *HtmlTables_get(void);
int HtmlElement_is(int id, HtmlElementClass cls);
// Id of a name (ignoring ASCII case), 0 when unknown.
int HtmlElement_lookup(const char16_t *name, size_t length);
const char *HtmlElement_name(int id);
// The names one after another for Atom_createTable.
const char *HtmlElement_atomNames(void);
