// The HTML agent's table and operations, and the translation driver that feeds the parser block
// by block and finishes the document.
#include <cstring>
#include <mutex>

#include "atom.h"
#include "config.h"
#include "css.h"
#include "edr_url.h"
#include "html.h"
#include "html_markup.h"
#include "html_objects.h"
#include "html_parser.h"
#include "html_redirect.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "url.h"
#include "ustring.h"

namespace {

// Runs HTML through the parser and offers this to the engine as a table of operations.
// HtmlAgent_open parses a page from a stream and HtmlAgent_insertMarkup parses a fragment into an
// existing node; both reach HtmlAgent_parse, which sets up an HtmlParser, lets runParser feed it
// block by block, carries out the steps that need the whole page, and tidies up on success or
// failure. Page and fragment parses share the document's record of emitted built-in rules, guarded
// by g_bitsLock. Status codes are 0 for success, 1 for lack of memory and 8 for missing arguments.
enum {
    SNIFF_BYTES = 1024,
    SNIFF_CONFIDENCE = 90,
    TEXT_CONFIDENCE = 10,
    DOC_STATE_HTML = 225,
    NOTE_FIRST_BLOCK = 34,
    NOTE_UNKNOWN_CHARSET = 14,
    USER_SHEET_LOAD_MODE = 16
};

// The one-word cell of agent data pointing at the constant tables.
struct AgentData {
    const HtmlTables *tables;
};

// The word must be in lower case, since only the data is folded. The data has no terminator, so a
// tag cut off by the end of the sample does not match.
bool startsWithI(const uint8_t *p, size_t left, const char *word)
{
    size_t n = strlen(word);
    if (left < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        int c = p[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        if (c != word[i])
            return false;
    }
    return true;
}

// Plain text: no NUL, and control characters other than white space and escape are rare.
bool looksLikeText(const uint8_t *p, size_t n)
{
    size_t odd = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (c == 0)
            return false;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 27 && c != '\v')
            odd++;
    }
    // At most one byte in sixteen may be odd: 64 in a full sample of 1024 pass, 65 do not.
    return odd * 16 <= n;
}

// Given to Edr_Doc_setNodeUserData as the release routine for bits kept on a root node.
void freeBits(void *bits) { Pal_Mem_free(bits); }

// A page parse and markup inserted from the host's thread may both start a document's bits.
std::mutex g_bitsLock;

// The bits of emitted built-in rules live in the document's agent slot when this agent is the
// document's (its close frees them); a document parsed without it (a test's, a fragment's
// scratch document) keeps them on its root, freed with the tree.
int documentBits(Edr_Doc *doc, int create, uint32_t **out)
{
    *out = nullptr;
    // Held over both the look-up and the creation, so two threads cannot each find no bits and
    // each store a set of their own.
    std::lock_guard<std::mutex> hold(g_bitsLock);
    const Edr_AgentOps *agent = doc ? Edr_Doc_getAgent(doc) : nullptr;
    // The agent is recognised by its close routine because that routine is what frees the slot;
    // bits stored under another agent's table would not be freed by it.
    if (agent && agent->closeDocument == HtmlAgent_closeDocument) {
        uint32_t *bits = static_cast<uint32_t *>(Edr_Doc_getAgentData(doc));
        if (!bits && create) {
            if (!(bits = (uint32_t *)Pal_Mem_calloc(HTML_SET_WORDS, sizeof(uint32_t))))
                return 1;
            Edr_Doc_setAgentData(doc, bits);
        }
        *out = bits;
        return 0;
    }
    Edr_Node *root = Edr_Doc_getRoot(doc);
    void *datum = nullptr;
    if (root)
        Edr_Doc_getNodeUserData(doc, root, &datum);
    // The result can be null with status 0, when nothing is stored and none was asked for, or when
    // the document has no root.
    if (datum || !create || !root) {
        *out = (uint32_t *)datum;
        return 0;
    }
    uint32_t *bits = (uint32_t *)Pal_Mem_calloc(HTML_SET_WORDS, sizeof(uint32_t));
    if (!bits)
        return 1;
    // Until this succeeds the tree does not own the bits, so a failure frees them here.
    int rc = Edr_Doc_setNodeUserData(doc, root, bits, freeBits);
    if (rc) {
        Pal_Mem_free(bits);
        return rc;
    }
    *out = bits;
    return 0;
}

// Without a context or a configuration the default applies, so a parse can run with neither.
int readInt(Engine_Context *ctx, const char *key, int def)
{
    return ctx && ctx->pal.config ? Config_getIntA(ctx, ctx->pal.config, u"Core", key, def) : def;
}

// The caller frees the text with Pal_Mem_free; it is null when there is no configuration to ask.
char16_t *readString(Engine_Context *ctx, const char *key)
{
    return ctx && ctx->pal.config ? Config_getStringA(ctx, ctx->pal.config, u"Core", key, nullptr) : nullptr;
}

// Takes the URL over and destroys it on each path, so a caller must not use it afterwards. A sheet
// that fails to parse is not added to the document.
int loadStyleSheet(Engine_Context *ctx, Edr_Doc *doc, Url *url, int origin)
{
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(ctx, origin, &sheet);
    if (rc) {
        Url_destroy(url);
        return rc;
    }
    rc = Css_parseUrl(ctx, doc, url, sheet);
    if (!rc)
        rc = Edr_Doc_addStyleSheet(doc, sheet);
    Edr_StyleSheet_release(sheet);
    Url_destroy(url);
    return rc;
}

// Everything is zeroed first because HtmlParser_finish runs even when this fails part way, and
// must then find null where nothing was set up.
int HtmlParser_init(Engine_Context *ctx, HtmlParser *p, Edr_Doc *doc, int mode)
{
    memset(p, 0, sizeof *p);
    p->ctx = ctx;
    p->doc = doc;
    p->mode = mode;
    p->classCounter = HTML_CLASS_FIRST;
    p->tokState = HTML_TOK_START;
    p->keepRaw = 1;
    HtmlSet_add(&p->single, HTML_DOCTYPE);
    HtmlSet_add(&p->single, HTML_XML);
    HtmlSet_add(&p->single, HTML_BODY);
    HtmlSet_add(&p->single, HTML_HEAD);
    HtmlSet_add(&p->single, HTML_HTML);
    p->enableImages = readInt(ctx, "EnableImages", 1);
    p->enableAnimations = readInt(ctx, "EnableAnimations", 1);
    // The host's option overrides both configuration settings and can only switch pictures and
    // animations off.
    if (ctx && ctx->hostOptions && ctx->hostOptions->word[0])
        p->enableImages = p->enableAnimations = 0;
    int rc = 0;
    if (mode == HTML_MODE_PAGE) {
        p->autoDetect = readInt(ctx, "EnableAutoDetect", 1);
        char16_t *name = readString(ctx, "DefaultCharacterSet");
        int id = 0;
        // Only a name that is given but not usable is reported to the host; a missing or empty one
        // quietly leaves the id at 0. The id is reset as well, because it may be negative here.
        if (name && *name && (Charset_idFromName(name, &id) != 0 || id < 0)) {
            id = 0;
            intptr_t note[4] = {NOTE_UNKNOWN_CHARSET, 0, 0, 0};
            if (ctx && ctx->pal.eventProcessor)
                Edr_postLoadEvent(doc, ctx->pal.eventProcessor, note);
        }
        Pal_Mem_free(name);
        p->charset = id;
        Charset_resetState(&p->decoderState);
        p->decoder = Charset_findConverter(id, CHARSET_UTF16, &p->decoderState, nullptr);
        if (!p->decoder)
            p->decoder = Charset_decodeLatin1;
        Edr_Doc_setEncoding(doc, id);
        rc = documentBits(doc, 1, &p->emitted);
        if (!rc)
            rc = Edr_StyleSheet_create(ctx, EDR_ORIGIN_BUILTIN, &p->builtIn);
        if (!rc) {
            rc = Edr_Doc_addStyleSheet(doc, p->builtIn);
            // The pointer is cleared so that HtmlParser_finish does not release the sheet again
            // and no rules go into a sheet the document lacks.
            if (rc) {
                Edr_StyleSheet_release(p->builtIn);
                p->builtIn = nullptr;
            }
        }
    } else {
        // A fragment arrives as UTF-16 text from HtmlAgent_insertMarkup, so its bytes are copied
        // without conversion and the document's encoding is left as it is.
        p->charset = Edr_Doc_getEncoding(doc);
        p->decoder = Charset_copyBytes;
        Charset_resetState(&p->decoderState);
        rc = documentBits(doc, 1, &p->emitted);
        Edr_StyleSheet *sheet = nullptr;
        if (!rc && Edr_Doc_nextStyleSheet(doc, nullptr, &sheet) == 0) {
            // The document's own built-in sheet is its first sheet of built-in origin.
            while (sheet && sheet->origin != EDR_ORIGIN_BUILTIN) {
                // The next sheet is looked up from the current one, so the current one can be
                // released only afterwards. The sheet found stays held until HtmlParser_finish; if
                // there is none, builtIn is null.
                Edr_StyleSheet *next = nullptr;
                Edr_Doc_nextStyleSheet(doc, sheet, &next);
                Edr_StyleSheet_release(sheet);
                sheet = next;
            }
            p->builtIn = sheet;
        }
    }
    if (rc)
        return rc;
    // The atom table belongs to the document, so a fragment parsed into a finished page goes on
    // using the table made for the page.
    if (!Edr_Doc_hasAtomTable(doc)) {
        Atom_Table *atoms = Atom_createTable(HtmlElement_atomNames());
        if (!atoms)
            return 1;
        Edr_Doc_setAtomTable(doc, atoms);
    }
    if (mode == HTML_MODE_PAGE)
        Edr_Doc_setLayoutMode(doc, 1);
    // Only a page parse adds the link colours. A fragment uses the sheet that is already there,
    // and would repeat the rules with every insertion.
    if (mode == HTML_MODE_PAGE && p->builtIn) {
        static const uint8_t blue[4] = {0, 0, 255, 255}, purple[4] = {128, 0, 128, 255};
        rc = HtmlParser_addLinkRule(p->builtIn, 8, blue);
        if (!rc)
            rc = HtmlParser_addLinkRule(p->builtIn, 16, purple);
    }
    return rc;
}

// Writes margins and size as one rule in the built-in sheet, tied to the root section by a class
// of its own. A size of 0 and a negative margin mean "not given": with marginX 10, marginY -1 and
// no size, only the left and right margins are set.
int HtmlParser_setPageBox(HtmlParser *p, const HtmlOpenOptions *given)
{
    // A frameset document fills its area without margins; sizes passed negated (a frame the
    // user may not resize) are the same sizes.
    HtmlOpenOptions own{};
    // For a frameset the zeroed record makes both margins 0, which counts as given, so the rule is
    // written even when the caller passed no options.
    const HtmlOpenOptions *o = given;
    if (HtmlFrameset_isFramesetDocument(p)) {
        own.width = given ? given->width : 0;
        own.height = given ? given->height : 0;
        o = &own;
    }
    if (!o || !p->builtIn)
        return 0;
    HtmlOpenOptions sized = *o;
    // A width of -300 becomes 300. INT32_MIN has no positive counterpart in 32 bits, so it becomes
    // the largest value instead of overflowing.
    sized.width = sized.width == INT32_MIN ? INT32_MAX : sized.width < 0 ? -sized.width : sized.width;
    sized.height = sized.height == INT32_MIN ? INT32_MAX : sized.height < 0 ? -sized.height : sized.height;
    o = &sized;
    if (o->width == 0 && o->height == 0 && o->marginX < 0 && o->marginY < 0)
        return 0;
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    // Once one step has failed the later calls add nothing, so rc keeps the first error through to
    // the end.
    auto add = [&](const char16_t *name, int32_t value) {
        Edr_StyleValue v;
        Edr_Style_initLength(&v, Css_stylePropertyOfName(name), value);
        if (!rc)
            rc = Edr_Rule_appendProperty(rule, &v);
    };
    if (o->marginY >= 0) {
        add(u"margin-top", o->marginY);
        add(u"margin-bottom", o->marginY);
    }
    if (o->marginX >= 0) {
        add(u"margin-left", o->marginX);
        add(u"margin-right", o->marginX);
    }
    if (o->width)
        add(u"width", o->width);
    if (o->height)
        add(u"height", o->height);
    // A fresh class number keeps the rule from matching anything but the root section it is
    // attached to below.
    int atom = p->classCounter++;
    if (!rc)
        rc = Edr_Rule_addClassSelector(rule, atom);
    if (!rc)
        rc = Edr_Obj_addStyleClass(p->doc, p->rootSection, atom);
    if (!rc)
        rc = Edr_StyleSheet_appendRule(p->builtIn, &rule);
    Edr_Rule_destroy(rule);
    return rc;
}

// Runs once for each parser, after success and after failure alike. The built-in sheet has to be
// released after the compatibility text is parsed into it.
void HtmlParser_finish(HtmlParser *p)
{
    // Page setup put the layout mode at 1; if the parse has changed it since, the compatibility
    // rules are left out. Addresses in them are resolved against the page's base URL, or its own
    // URL when it has no base.
    if (p->mode == HTML_MODE_PAGE && p->builtIn && Edr_Doc_getLayoutMode(p->doc) == 1) {
        Url *base = nullptr;
        Edr_Doc_getBaseUrl(p->doc, &base);
        if (!base)
            Edr_Doc_getUrl(p->doc, &base);
        char16_t *text = Ustring_fromAscii(HtmlParser_compatStyleText);
        if (text)
            Css_parseSheetText(p->ctx, p->doc, base, text, Ustring_strlen(text), p->builtIn);
        Pal_Mem_free(text);
        Edr_Url_destroy(base);
    }
    HtmlParser_endControls(p, 0);
    Edr_Obj_release(p->doc, p->html);
    Edr_Obj_release(p->doc, p->head);
    Edr_Obj_release(p->doc, p->body);
    HtmlParser_releaseStacks(p);
    for (int id = 0; id < HTML_ELEMENT_COUNT; id++)
        Pal_Mem_free(p->stacks[id].nodes);
    // current and startNode each carry a hold of their own, even when both name the same node, so
    // both are released. rootSection has none and is left alone.
    Edr_Obj_release(p->doc, p->current);
    Edr_Obj_release(p->doc, p->startNode);
    Edr_StyleSheet_release(p->builtIn);
    Pal_Mem_free(p->slots);
    Url_destroy(p->refreshUrl);
    ImageMap_free(p);
    HtmlObject_free(p);
    FramesetBuilder_destroy(p);
}

int runParser(Engine_Context *ctx, HtmlParser *p, const HtmlOpenOptions *options, const HtmlSource *source,
              Edr_Node *parent)
{
    HtmlInput in;
    int rc = HtmlInput_init(ctx, &in, p->doc, source);
    if (!rc && p->mode == HTML_MODE_PAGE) {
        char16_t *sheet = readString(ctx, "Drovan_userStyleSheet");
        Url *url = sheet && *sheet ? Url_fromString(sheet) : nullptr;
        Pal_Mem_free(sheet);
        if (url) {
            Url_setLoadMode(url, USER_SHEET_LOAD_MODE);
            int r = loadStyleSheet(ctx, p->doc, url, EDR_ORIGIN_USER);
            // Only these two results stop the page. Any other failure of the user's style sheet is
            // ignored, and the page is shown without it.
            if (r == 1 || r == 47)
                rc = r;
        }
    }
    if (!rc) {
        if (p->mode == HTML_MODE_PAGE) {
            // A page gets a new root section under the parent. The hold that comes with it belongs
            // to startNode, and current takes a second one.
            rc = Edr_Obj_insertNewGroup(p->doc, parent, EDR_POS_LAST_CHILD, HTML_HOLLOSECTION, &p->startNode);
            if (!rc) {
                p->rootSection = p->startNode;
                Edr_Obj_addRef(p->doc, p->startNode, &p->current);
                p->currentElement = HTML_HOLLOSECTION;
            }
        } else {
            // The caller need not hold the node it inserts into: take the parse's own holds.
            rc = Edr_Node_addRefUnlessDeleted(p->doc, parent);
            // The first hold keeps the node alive while the second is taken for current. If the
            // node is already deleted, neither field is set and the parse ends with the error.
            if (!rc) {
                p->startNode = parent;
                Edr_Node_addRefUnlessDeleted(p->doc, parent);
                p->current = parent;
            }
            Edr_Node *page = Edr_Doc_getPage(p->doc, 0);
            // The first page's section serves as root, or the target node when there is none. The
            // hold from the look-up is dropped at once, since rootSection only borrows the node.
            p->rootSection = page ? page : parent;
            Edr_Obj_release(p->doc, page);
            int32_t type = 0;
            Edr_Obj_getElementType(p->doc, parent, &type);
            p->currentElement = type;
        }
    }
    // The input lives on this function's stack, so the pointer is cleared again before returning;
    // the later steps and HtmlParser_finish must not read through it.
    p->input = &in;
    bool first = true;
    while (!rc) {
        int atEnd = 0;
        rc = HtmlInput_fill(&in, p, ctx, &atEnd);
        if (rc)
            break;
        if (first && p->mode == HTML_MODE_PAGE) {
            first = false;
            Edr_postDocNote(ctx, NOTE_FIRST_BLOCK, p->doc, 0);
        }
        // The parser is told when a block is the last, because only then can it treat unfinished
        // markup as complete. An error leaves the loop through its condition.
        rc = HtmlParser_scanToEnd(ctx, p, &in, atEnd);
        if (rc || !atEnd)
            continue;
        if (p->mode == HTML_MODE_PAGE)
            rc = HtmlParser_addBuiltInRule(p->builtIn, p->emitted, HTML_HOLLOSECTION, ctx);
        // Left until all the input is read, because whether the page is a frameset depends on its
        // markup, and that decides the margins.
        if (!rc)
            rc = HtmlParser_setPageBox(p, options);
        break;
    }
    HtmlInput_final(&in);
    p->input = nullptr;
    return rc;
}

int HtmlAgent_parse(Engine_Context *ctx, Edr_Doc *doc, const HtmlOpenOptions *options, const HtmlSource *source,
          Edr_Node *parent, int mode, HtmlTokenHook hook, void *user)
{
    if (!doc || !source || !parent)
        return 8;
    HtmlParser *p = (HtmlParser *)Pal_Mem_malloc(sizeof(HtmlParser));
    if (!p)
        return 1;
    int rc = HtmlParser_init(ctx, p, doc, mode);
    if (!rc && mode == HTML_MODE_PAGE)
        rc = FramesetBuilder_create(p, options);
    if (!rc && mode == HTML_MODE_FRAGMENT)
        rc = HtmlParser_beginFragmentForm(p, parent);
    // Must follow HtmlParser_init, which zeroes the whole parser and would wipe out a hook set
    // earlier.
    HtmlParser_setTokenHook(p, hook, user);
    if (!rc)
        rc = runParser(ctx, p, options, source, parent);
    if (!rc)
        rc = HtmlParser_endControls(p, 1);
    // This and the following steps work from what the parse gathered in p, so they come before
    // HtmlParser_finish, which frees the maps, objects, frames and refresh URL. The first failure
    // skips those that remain.
    if (!rc && mode == HTML_MODE_PAGE)
        rc = ImageMap_resolve(p);
    if (!rc && mode == HTML_MODE_PAGE)
        rc = HtmlParser_scheduleRefresh(p);
    if (!rc && mode == HTML_MODE_PAGE)
        rc = HtmlObject_instantiate(ctx, p);
    if (!rc && mode == HTML_MODE_PAGE)
        rc = FramesetBuilder_createFrames(ctx, p);
    HtmlParser_finish(p);
    Pal_Mem_free(p);
    return rc;
}

// The text becomes a last child as it stands; it does not pass through the parser, so a '<' in it
// remains a character.
int HtmlAgent_insertText(void *, intptr_t, Edr_Doc *doc, Edr_Node *node, const char16_t *text, size_t length)
{
    return Edr_Obj_insertNewText(doc, node, EDR_POS_LAST_CHILD, nullptr, text, length);
}

// Undoes HtmlAgent_register: frees the one-word cell, but not the tables it points at, and removes
// the CSS services.
void HtmlAgent_finalise(Engine_Context *ctx, const Edr_AgentOps *self)
{
    Pal_Mem_free(self->data);
    Css_removeServices(ctx);
}

} // namespace

// As with loadStyleSheet, the URL belongs to this call from here on, whatever the result.
int HtmlParser_loadStyleSheet(Engine_Context *ctx, Edr_Doc *doc, Url *url, int origin)
{
    return loadStyleSheet(ctx, doc, url, origin);
}

int HtmlParser_run(Engine_Context *ctx, Edr_Doc *doc, const HtmlOpenOptions *options, const HtmlSource *source,
                   Edr_Node *parent, int mode)
{
    return HtmlAgent_parse(ctx, doc, options, source, parent, mode, nullptr, nullptr);
}

// Always a page parse, without open options, so no margins or size come from the caller.
int HtmlParser_runWithHook(Engine_Context *ctx, Edr_Doc *doc, const HtmlSource *source, Edr_Node *parent,
                           HtmlTokenHook hook, void *user)
{
    return HtmlAgent_parse(ctx, doc, nullptr, source, parent, HTML_MODE_PAGE, hook, user);
}

int HtmlAgent_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && Ustring_stricmpAscii(mime, "text/html") == 0 ? 100 : 0;
    return 0;
}

int HtmlAgent_sniff(Engine_Context *, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, SNIFF_BYTES, &data, &n);
    if (rc)
        return rc;
    // The stream may hand over more than was asked for; the cap keeps the scan within the sample.
    if (n > SNIFF_BYTES)
        n = SNIFF_BYTES;
    // A tag counts wherever it stands in the sample, so comments or blanks before it do no harm.
    // Markup in UTF-16 does not match, and its NUL bytes rule out the plain-text guess too.
    for (size_t i = 0; i < n; i++) {
        if (data[i] != '<')
            continue;
        size_t left = n - i;
        if (startsWithI(data + i, left, "<html") || startsWithI(data + i, left, "<head") ||
            startsWithI(data + i, left, "<body") || startsWithI(data + i, left, "<!doctype")) {
            *confidence = SNIFF_CONFIDENCE;
            break;
        }
    }
    if (!*confidence && n && looksLikeText(data, n))
        *confidence = TEXT_CONFIDENCE;
    // The kind is written only when the agent claims the data; otherwise the caller's value
    // stands.
    if (*confidence)
        *kind = Mime_kindOfType(u"text/html");
    // Consuming nothing leaves the sample in the stream, so whoever opens the page reads it from
    // the start.
    return Edr_Stream_consume(stream, 0);
}

// Takes the stream over: it is closed here whether the parse succeeds, fails or is never reached.
int HtmlAgent_open(Engine_Context *ctx, const Edr_AgentOps *, void *options, Edr_Stream *stream, Edr_Doc *doc,
                   Edr_Node *parent)
{
    int rc = Edr_Doc_setSourceInfo(doc, stream);
    if (!rc) {
        Edr_Doc_setKind(doc, DOC_STATE_HTML);
        Edr_Doc_setCapabilities(doc, 1);
        Edr_Doc_setCapabilities(doc, 2);
        HtmlSource source;
        HtmlSource_fromEdrStream(&source, stream);
        rc = HtmlParser_run(ctx, doc, (const HtmlOpenOptions *)options, &source, parent, HTML_MODE_PAGE);
    }
    Edr_Stream_close(stream);
    return rc;
}

int HtmlAgent_insertMarkup(Engine_Context *ctx, const Edr_AgentOps *, Edr_Doc *doc, Edr_Node *node,
                           const char16_t *text, intptr_t flag)
{
    // A zero flag means nothing is inserted, and this counts as success even when the other
    // arguments are null.
    if (!flag)
        return 0;
    if (!doc || !node || !text)
        return 8;
    Edr_Stream *stream = nullptr;
    // The length is in bytes and leaves out the terminator. The stream is closed before returning,
    // so the text need only last for this call.
    int rc = Edr_Stream_createMemory(text, Ustring_strlen(text) * sizeof(char16_t), nullptr, nullptr, &stream);
    if (rc)
        return rc;
    HtmlSource source;
    HtmlSource_fromEdrStream(&source, stream);
    rc = HtmlParser_run(ctx, doc, nullptr, &source, node, HTML_MODE_FRAGMENT);
    Edr_Stream_close(stream);
    return rc;
}

// Status 0 with a null result means the attribute is unknown, is not one that is returned, or is
// not set on this node; callers have to test the result and not only the status.
int HtmlAgent_getAttribute(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, char16_t **out)
{
    if (!doc || !node || !name || !out)
        return 8;
    *out = nullptr;
    int id = HtmlAttr_lookup(name, length);
    if (!id || !HtmlAttr_isReturned(id))
        return 0;
    // These two are not looked up among the node's attribute properties: the document keeps them
    // as the node's extra text and its name.
    if (!strcmp(HtmlAttr_name(id), "alt"))
        return Edr_Obj_getExtraText(doc, node, out);
    if (!strcmp(HtmlAttr_name(id), "name"))
        return Edr_Obj_getName(doc, node, out);
    Edr_Rule *rule = nullptr;
    int rc = Edr_Obj_getAttributeProps(doc, node, &rule);
    if (rc || !rule)
        return rc;
    // Attribute ids double as property ids in this rule, so the id from the name look-up finds the
    // value directly. A value that cannot be turned into text is reported as lack of memory.
    const Edr_StyleValue *v = Edr_Rule_findProperty(rule, id);
    if (v && !(*out = HtmlAttr_valueText(id, v)))
        rc = 1;
    Edr_Rule_destroy(rule);
    return rc;
}

void HtmlAgent_closeDocument(Edr_Doc *doc)
{
    Doc_stopRedirector(doc); /* no refresh may fire into a document that is going */
    if (!doc)
        return;
    {
        std::lock_guard<std::mutex> hold(g_bitsLock);
        // The slot is emptied and freed under the same lock that documentBits takes, so another
        // thread cannot pick up a pointer that is about to be freed.
        void *bits = Edr_Doc_getAgentData(doc);
        Edr_Doc_setAgentData(doc, nullptr);
        Pal_Mem_free(bits);
    }
    // Covers bits that documentBits stored on the root because the document did not have this
    // agent at the time.
    if (Edr_Node *root = Edr_Doc_getRoot(doc))
        Edr_Doc_removeNodeUserData(doc, root);
}

// The cell is allocated first, so a lack of memory leaves the table untouched. It is stored in the
// table before the last two steps, which can still fail, and HtmlAgent_finalise frees it from
// there.
int HtmlAgent_register(Engine_Context *ctx, Edr_AgentOps *ops)
{
    AgentData *data = (AgentData *)Pal_Mem_calloc(1, sizeof *data);
    if (!data)
        return 1;
    data->tables = HtmlTables_get();
    ops->mimeConfidence = HtmlAgent_mimeConfidence;
    ops->sniff = HtmlAgent_sniff;
    ops->open = HtmlAgent_open;
    // This pointer is also how documentBits recognises the agent's own documents, so another
    // routine here would send their bits to the root node instead.
    ops->closeDocument = HtmlAgent_closeDocument;
    ops->getInnerMarkup = HtmlAgent_getMarkup;
    ops->getInnerText = HtmlAgent_getText;
    ops->insertMarkup = HtmlAgent_insertMarkup;
    ops->insertText = HtmlAgent_insertText;
    ops->getAttribute = HtmlAgent_getAttribute;
    ops->finalise = HtmlAgent_finalise;
    ops->data = data;
    ops->flagWord = 0;
    ops->enabled = 1;
    // Pictures named by style sheets obey the page's rules for sub-resources.
    if (int rc = Engine_setResourceCheck(ctx, HtmlDoc_mayLoadPicture))
        return rc;
    return Css_installServices(ctx);
}

int Html_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops) { return HtmlAgent_register(ctx, ops); }

// Hands over the registration routine and not a filled table; the allocation and the CSS services
// wait until the engine calls it.
int Html_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_HTML, HtmlAgent_register); }
