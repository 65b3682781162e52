#pragma once
// The HTML parser's records: the byte source, the decoded input window, the attribute slots of
// the token being read and the per-parse state of the tree builder.
#include <cstddef>
#include <cstdint>

#include "charset.h"
#include "charset_detect.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "html_elements.h"

struct LoadProgress;
struct Widget;

enum {
    HTML_ERR_BAD_PROPERTY = 11776,   /* a built-in property entry of unknown kind */
    HTML_ERR_MAP_COORDS = 11777,
    HTML_ERR_ODD_DECODE = 11778,     /* a decoder produced an odd number of bytes */
    HTML_ERR_BASE_URL = 11779,
    HTML_ERR_NO_PARENT = 11784,      /* an element to close has no parent */

    HTML_BLOCK = 4096,               /* raw bytes read at a time */
    HTML_WINDOW_BYTES = 8192,        /* initial decoded window */
    HTML_YIELD_EVERY = 256,
    HTML_REOPEN_LIMIT = 3,           /* copies of one formatting element re-opened at a time */
    HTML_CLASS_FIRST = 5000,

    HTML_MODE_PAGE = 0,
    HTML_MODE_FRAGMENT = 1,

    HTML_TOK_COMMENT = 0,            /* states 0 to 4 are inside a comment */
    HTML_TOK_COMMENT_LAST = 4,
    HTML_TOK_START = 5,
    HTML_TOK_TEXT = 26
};

// Where the bytes come from: the agent's source stream or a URL stream. Query 0 answers the
// size (uint64_t), query 2 the transport's character-set name (Pal_Mem UTF-16, may be null).
typedef struct HtmlSource {
    void *stream;
    int (*read)(void *stream, size_t max, const uint8_t **data, size_t *length);
    int (*consume)(void *stream, size_t count);
    int (*size)(void *stream, uint64_t *size);
    int (*charset)(void *stream, char16_t **name);
} HtmlSource;

void HtmlSource_fromEdrStream(HtmlSource *source, Edr_Stream *stream);
void HtmlSource_fromUrlStream(HtmlSource *source, struct UrlStream *stream);

// One entry of the attribute slots: offsets in UTF-16 units from the token start; value offset
// -1 when the attribute has no value. Entry 0 is the token's name.
typedef struct HtmlAttrSlots {
    int32_t nameOffset, nameLength;
    int32_t valueOffset, valueLength;
} HtmlAttrSlots;

typedef struct HtmlInput {
    const HtmlSource *source;      /* null: the window is all there is (markup text) */
    struct LoadProgress *progress; /* channel 0, may be null */
    char16_t *window;
    size_t capacity;               /* units */
    size_t pos, end;               /* read position, end of the decoded text */
    size_t tokenStart, textStart;
    size_t commentEnd;             /* after the first '>' inside a comment; 0 when none */
    const uint8_t *block;          /* unconsumed bytes of the current raw block */
    size_t blockLeft, blockUsed;
    int outstanding;
    int targetFull;
    int firstBlock;
    uint8_t *raw;                  /* raw bytes kept while the charset may still change */
    size_t rawLength, rawCapacity;
    int rawStopped;                /* the copy could not grow */
    char16_t *prefix;              /* restart prefix: units before the next decoded block */
    size_t prefixLength;
    CharsetDetector *detector;
    int atEnd;
} HtmlInput;

typedef struct HtmlNodeStack {
    Edr_Node **nodes;
    int32_t count, capacity;
} HtmlNodeStack;

typedef struct HtmlParser {
    Engine_Context *ctx;
    Edr_Doc *doc;
    int mode;
    Edr_Node *parent;              /* the node given to the parse */
    Edr_Node *rootSection;         /* not held */
    Edr_Node *startNode;           /* held */
    Edr_Node *current;             /* held */
    int32_t currentElement;
    Edr_StyleSheet *builtIn;       /* held */
    uint32_t *emitted;             /* per-document bit set of built-in rules added */
    int32_t classCounter;
    // Counters do not wrap: they are 32-bit and a page cannot open 2^31 elements.
    int32_t open[HTML_ELEMENT_COUNT];
    int32_t reopen[HTML_ELEMENT_COUNT];
    HtmlNodeStack stacks[HTML_ELEMENT_COUNT];
    Edr_Node *html, *head, *body;  /* held */
    HtmlElementSet single, started;
    int markupSeen;
    int tokState;
    HtmlAttrSlots *slots;
    int32_t slotCount, slotCapacity;
    // Character set (see html_input.cpp).
    Charset_Converter decoder;
    Charset_State decoderState;
    int32_t charset;
    int32_t transportCharset;      /* 0: the transport named none */
    int transportNamed;
    int autoDetect;
    int keepRaw;
    int restart;
    int restarted;
    int settled;
    int enableImages, enableAnimations;
    int32_t tableDepth;
    int32_t condKind, condVersion, condOp;
    int32_t markupDepth;           /* nested markup-text parses */
    struct HtmlImageMaps *maps;    /* image maps and the images naming them, resolved at the end */
    struct ObjectList *objects; /* objects, embeds and applets, shown at the end */
    struct FramesetBuilder *frames;   /* frameset structure, frames and iframes; page parses only */
    struct Url *refreshUrl;        /* the page's refresh target, scheduled at the end of the parse */
    int32_t refreshDelay;          /* milliseconds */
    // Form controls being read (html_forms.cpp); the nodes are held.
    struct Widget *control;        /* the open button or textarea, or the select */
    Edr_Node *controlNode;
    int32_t controlElement;
    struct Widget *select;         /* the open select */
    Edr_Node *selectNode;
    struct Widget *option;         /* the pending option of the open select */
    Edr_Node *optionNode;
    int optionHasValue;
    int controlOpen, selectOpen, optionPending, buttonOpen, textareaOpen;
    int32_t openAtButton[HTML_ELEMENT_COUNT]; /* the open counters when the open button started */
    int optionDropped;             /* an option start outside any select was dropped: its text goes too */
    Edr_Node *form;                /* the document's current form */
    Edr_Node *controlForm;         /* the current form when the open control started */
    HtmlInput *input;              /* the input being scanned */
    int (*tokenHook)(void *user, struct HtmlParser *p, HtmlInput *in, int emptyElement);
    void *hookUser;
} HtmlParser;

// ---- input (html_input.cpp) ----
int HtmlInput_init(Engine_Context *ctx, HtmlInput *in, Edr_Doc *doc, const HtmlSource *source);
int HtmlInput_fill(HtmlInput *in, HtmlParser *p, Engine_Context *ctx, int *atEnd);
int HtmlInput_restart(Engine_Context *ctx, HtmlInput *in, HtmlParser *p);
void HtmlInput_final(HtmlInput *in);
int HtmlParser_setMetaCharset(Engine_Context *ctx, HtmlParser *p, const char16_t *label, size_t length);
// The label as it is looked up: junk before it, an "x-" prefix and a "-19xx" ending removed.
size_t HtmlParser_cleanCharsetLabel(const char16_t *label, size_t length, char16_t *out, size_t room);

// ---- tokenizer (html_tokenizer.cpp) ----
int HtmlTokenizer_run(Engine_Context *ctx, HtmlInput *in, HtmlParser *p);
int HtmlElement_isRawTextId(int id);

// Observer used by the tokenizer tests: called for every dispatched token instead of the tree
// builder when set on the parser through HtmlParser_setTokenHook.
typedef int (*HtmlTokenHook)(void *user, HtmlParser *p, HtmlInput *in, int emptyElement);
void HtmlParser_setTokenHook(HtmlParser *p, HtmlTokenHook hook, void *user);

// ---- tree building (html_tree.cpp) ----
int HtmlParser_dispatchToken(Engine_Context *ctx, HtmlParser *p, HtmlInput *in, int emptyElement);
int HtmlParser_insertText(HtmlParser *p, char16_t *text, size_t length);
int HtmlParser_insertMarkupText(Engine_Context *ctx, HtmlParser *p, const char16_t *text, size_t length);
// Scans the window to its end; at the end of the input also ends comments and raw text and
// inserts the pending text.
int HtmlParser_scanToEnd(Engine_Context *ctx, HtmlParser *p, HtmlInput *in, int atEnd);
int HtmlParser_closeElement(Engine_Context *ctx, HtmlParser *p, int element, int implied);
int HtmlParser_closeToRoot(Engine_Context *ctx, HtmlParser *p);
void HtmlParser_reopenFormatting(HtmlParser *p);
int HtmlParser_checkDoctype(HtmlParser *p, const char16_t *token, size_t length, int *strict);
int HtmlParser_conditionHolds(const HtmlParser *p);
void HtmlParser_readCondition(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots);
void HtmlParser_releaseStacks(HtmlParser *p);
// A row of frames: a new hollofh group, the current node's last child, becomes the current node.
int HtmlParser_openRowGroup(Engine_Context *ctx, HtmlParser *p);

// ---- form controls (html_forms.cpp) ----
// Before a tag is handled: kind 1 start or 2 end; set to 0 when the tag is dropped and to 2 when a
// select start closes the open select instead.
int HtmlParser_filterControlTag(Engine_Context *ctx, HtmlParser *p, int element, int *kind);
// Whether text at this point is dropped (inside a select with no pending option).
int HtmlParser_dropsControlText(const HtmlParser *p);
// After a control element's node got its attributes: its widget made and fed (an input is
// attached at once); a form's record made and the form made current.
int HtmlParser_createControl(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, Edr_Node *node,
                             int element);
// The default value (value) of the current control from the node's attributes; a label's for
// (its text, given as text and length) is handed to the current control, which drops it.
int HtmlParser_setControlValue(HtmlParser *p, struct Widget *w, Edr_Node *node, int attr, int element,
                               const char16_t *text = nullptr, size_t length = 0);
// size, maxlength, rows and cols of the current control.
int HtmlParser_setControlNumber(HtmlParser *p, struct Widget *w, Edr_Node *node, int attr, int element);
// When a control element really closes: its text taken, the widget built and attached to node.
int HtmlParser_finishControl(HtmlParser *p, int element, Edr_Node *node);
// When a form element closes; implied closes keep the form current for the controls that follow.
// Markup inserted into a page starts in the form that holds the place it goes to.
int HtmlParser_beginFragmentForm(HtmlParser *p, Edr_Node *parent);
void HtmlParser_endForm(HtmlParser *p, int implied);
// At the end of a parse: controls left open are finished (ok) or dropped, and nodes released.
int HtmlParser_endControls(HtmlParser *p, int ok);

// ---- built-in rules (html_builtin.cpp) ----
int HtmlParser_addBuiltInRule(Edr_StyleSheet *sheet, uint32_t *emitted, int element, Engine_Context *ctx);
int HtmlParser_addLinkRule(Edr_StyleSheet *sheet, int pseudoBits, const uint8_t rgba[4]);
extern const char HtmlParser_compatStyleText[];

// ---- attributes (html_attrs.cpp) ----
int HtmlParser_applyAttributes(Engine_Context *ctx, const char16_t *token, int element, Edr_Node *node,
                               const HtmlAttrSlots *slots, HtmlParser *p, int newNode);
int HtmlAttr_lookup(const char16_t *name, size_t length);
const char *HtmlAttr_name(int id);
const char16_t *HtmlAttr_find(const char16_t *token, const HtmlAttrSlots *slots, int attr, size_t *length);
// As HtmlAttr_find, with white space around the value left out (html_links.cpp).
const char16_t *HtmlAttr_findTrimmed(const char16_t *token, const HtmlAttrSlots *slots, int attr, size_t *length);
int HtmlAttr_setInteger(Edr_Rule *rule, int property, int32_t value);
int32_t HtmlAttr_parseLength(const char16_t *text, size_t length, int *kind, int element);
int32_t HtmlAttr_getPixels(const char16_t *token, const HtmlAttrSlots *slots, int attr);
uint32_t HtmlAttr_getInteger(const char16_t *token, const HtmlAttrSlots *slots, int attr);
// Adds what fill(rule) puts into the node's presentational rule (made when missing) and sets the
// rule again; fill's non-zero result is returned with the rule dropped.
template <typename Fill> int HtmlParser_addPresentational(Edr_Doc *doc, Edr_Node *node, Fill fill)
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Obj_getSecondaryProps(doc, node, &rule);
    if (!rc && !rule)
        rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    if ((rc = fill(rule)) != 0) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    return Edr_Obj_setSecondaryProps(doc, node, rule);
}
// A marquee element's marquee value (engine slot 111) from its behavior, direction, scrollamount,
// scrolldelay and loop attributes, in its presentational rule.
int HtmlParser_setMarquee(HtmlParser *p, Edr_Node *node, const char16_t *token, const HtmlAttrSlots *slots);
int HtmlAttr_isReturned(int id);
char16_t *HtmlAttr_valueText(int id, const Edr_StyleValue *value);

// ---- links, resources and meta data (html_links.cpp) ----
// Removes tab, line feed and carriage return and turns '\\' into '/'; returns the new length.
size_t HtmlUrl_clean(char16_t *text, size_t length);
// Text holding characters above 126 converted to the character set with every byte from 127 up
// written as %XX (UTF-16 pages keep the text); a new string.
int HtmlUrl_escape(Engine_Context *ctx, const char16_t *text, size_t length, int charset, char16_t **out);
// An attribute value trimmed, cleaned and, for the web schemes and relative URLs, escaped.
int HtmlUrl_fromAttribute(Engine_Context *ctx, const char16_t *value, size_t length, int charset, char16_t **out);
// Whether the page may open target as a sub-resource (document: a frame or refresh target).
int HtmlParser_mayLoad(HtmlParser *p, const struct Url *target, int document);
int HtmlDoc_mayLoad(Edr_Doc *doc, const struct Url *target, int document);
// The engine's check of the pictures style sheets name (Engine_setResourceCheck).
int HtmlDoc_mayLoadPicture(Edr_Doc *doc, const struct Url *target);
// The background attribute's picture (the value, resolved against the page) loaded as a resource
// of the document and named in rule by engine slot 144; nothing when the page may not load it.
int HtmlParser_setBackground(HtmlParser *p, Edr_Rule *rule, const char16_t *v, size_t n);
int HtmlParser_setUrlAttr(Engine_Context *ctx, HtmlParser *p, Edr_Node *node, const char16_t *token,
                          const HtmlAttrSlots *slots, int attr, int element);
int HtmlParser_setSrcAttr(Engine_Context *ctx, HtmlParser *p, int element, const char16_t *token,
                          const HtmlAttrSlots *slots, Edr_Node *node);
// The picture of an image input (its src resolved against the page): null when it has none or
// the page may not load it; an empty address while pictures are off. Result 1 when out of memory.
int HtmlParser_inputPicture(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, struct Url **out);
// The name attribute: the node's name, and for map a new image map of that name.
int HtmlParser_setNameAttr(HtmlParser *p, int element, Edr_Node *node, const char16_t *value, size_t length);
int HtmlParser_applyMeta(Engine_Context *ctx, HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots);
int HtmlParser_setRefresh(HtmlParser *p, const char16_t *delay, size_t delayLength, const char16_t *url,
                          size_t urlLength);
// The refresh redirector: called once at the end of a page parse that named a refresh (the
// URL stays the caller's). Without one a refresh is parsed and dropped.
typedef int (*HtmlRedirectScheduler)(Engine_Context *ctx, Edr_Doc *doc, const struct Url *target, int32_t delayMs);
void HtmlParser_setRedirectScheduler(HtmlRedirectScheduler scheduler);
int HtmlParser_scheduleRefresh(HtmlParser *p);
// Loads url (taken over) as a style sheet of the origin into the document.
int HtmlParser_loadStyleSheet(Engine_Context *ctx, Edr_Doc *doc, struct Url *url, int origin);

// ---- framesets (html_frames.cpp) ----
enum { HTML_FRAME_PERCENT = 0, HTML_FRAME_PIXELS = 1, HTML_FRAME_RELATIVE = 2 };
typedef struct HtmlFrameSize {
    int32_t size; /* length */
    int32_t kind; /* HTML_FRAME_* of the item as written */
} HtmlFrameSize;
// Divides total (a length) by a rows or cols list; *out is a new array of *count items.
int HtmlParser_parseFrameSizes(const char16_t *text, size_t length, HtmlFrameSize **out, int32_t *count,
                               int32_t total);
// Gives node the sunken frame border in its presentational rule (properties it has stay).
int HtmlParser_setFrameBorder(Edr_Doc *doc, Edr_Node *node);

// The frameset builder of a page parse: the area of the whole page from the page options.
int FramesetBuilder_create(HtmlParser *p, const struct HtmlOpenOptions *options);
void FramesetBuilder_destroy(HtmlParser *p);
// Forgets what was read (a character-set restart drops the tree it belonged to).
void HtmlFrameset_reset(HtmlParser *p);
// Before a start tag's node is made: body and frameset bookkeeping, the place of a frame or
// nested frameset in its row (which may open a row group). 0, -1 when the token is dropped, or
// an error.
int HtmlFrameset_beforeOpen(Engine_Context *ctx, HtmlParser *p, int element);
// After the node of frame or frameset exists, before its attributes apply: a frameset's level
// (one place covering its area until its rows and cols divide it), a frame's record filled from
// its attributes.
int HtmlFrameset_opened(HtmlParser *p, int element, Edr_Node *node, const char16_t *token, const HtmlAttrSlots *slots);
// The rows or cols attribute (attr) of the element just opened: a frameset's area divided by the
// list into rows or columns; a textarea's control takes the stored number when it is made.
int HtmlParser_setFramesetSizes(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, int attr,
                                int element, Edr_Node *node);
// The end of a frameset: back to the parent level.
void HtmlFrameset_end(HtmlParser *p);
// Whether the page is a frameset document (its text is dropped).
int HtmlFrameset_isFramesetDocument(const HtmlParser *p);
// Notes that the page showed text, so a later frameset is ignored.
void HtmlFrameset_noteContent(HtmlParser *p);
// The source of a frame (the current record) or an iframe (shown at the end of the parse);
// url is taken over.
int HtmlFrameset_setSource(HtmlParser *p, int element, Edr_Node *node, const char16_t *token,
                           const HtmlAttrSlots *slots, struct Url *url);
// After a successful parse: a child document for every frame with a source, then every iframe.
// 0, 1 (memory) or 47 (stopped); other failures leave that frame empty.
int FramesetBuilder_createFrames(Engine_Context *ctx, HtmlParser *p);

// What a frame record holds when its document is made; for observers (tests).
typedef struct HtmlFrameInfo {
    int32_t x, y, width, height;     /* lengths in the page area, before the border is taken off */
    int32_t marginX, marginY;        /* -1 when not given */
    int border, fixedX, fixedY;
    const char16_t *name;            /* may be null */
    const struct Url *url;
} HtmlFrameInfo;
typedef void (*HtmlFrameObserver)(void *user, Edr_Doc *doc, Edr_Node *node, const HtmlFrameInfo *info);
void HtmlFrameset_setObserver(HtmlFrameObserver observer, void *user);

// ---- client-side image maps (html_maps.cpp) ----
enum {
    HTML_SHAPE_DEFAULT = 1, HTML_SHAPE_RECT = 2, HTML_SHAPE_CIRCLE = 3, HTML_SHAPE_POLY = 4,
    HTML_SLOT_REGION = 125,    /* engine slot marking an image-map region */
    HTML_KEYWORD_REGION = 194
};
// Numbers separated by commas and white space; an item that is no number reads 0, one beyond
// 16 bits 65535.
int ImageMap_parseCoords(const char16_t *text, size_t length, uint16_t **list, size_t *count);
int ImageMap_begin(HtmlParser *p, const char16_t *name, size_t length);
void ImageMap_end(HtmlParser *p);
// A new area in the current map (ignored when there is none or it has ended); the setters fill
// that area (nothing when it was ignored). A shape that is absent or empty is the default one.
int ImageMap_addArea(HtmlParser *p);
int ImageMap_setShape(HtmlParser *p, const char16_t *shape, size_t length);
int ImageMap_setCoords(HtmlParser *p, const char16_t *coords, size_t length);
// An area's start tag: the area with its shape, coords, link, title and target.
int ImageMap_startArea(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots);
int ImageMap_addReference(HtmlParser *p, const char16_t *usemap, size_t length, Edr_Node *node);
// Gives every image naming a map one transparent group per area with its outline and link.
int ImageMap_resolve(HtmlParser *p);
void ImageMap_free(HtmlParser *p);

// ---- the driver (html_agent.cpp) ----
typedef struct HtmlOpenOptions {
    intptr_t unused[2];
    int32_t marginX, marginY;      /* negative: not given */
    int32_t width, height;         /* 0: not given */
} HtmlOpenOptions;

// Translates the source into doc (mode 0: below parent as a new page; mode 1: into parent).
int HtmlParser_run(Engine_Context *ctx, Edr_Doc *doc, const HtmlOpenOptions *options, const HtmlSource *source,
                   Edr_Node *parent, int mode);
int HtmlParser_runWithHook(Engine_Context *ctx, Edr_Doc *doc, const HtmlSource *source, Edr_Node *parent,
                           HtmlTokenHook hook, void *user);
