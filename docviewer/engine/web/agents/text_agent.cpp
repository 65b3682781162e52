// The plain-text agent: claims "text/plain" and anything that reads as text, decodes the stream
// block by block into UTF-16 and puts it under one group of a monospace page whose style sheet
// gives an A4-wide page with tab stops, margins and link colours.
#include <cstring>

#include "agents_internal.h"
#include "charset.h"
#include "charset_detect.h"
#include "config.h"
#include "css.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "font.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

namespace {

// Lengths are inches in 16.16 fixed point, so 65536 is one inch and 541983 / 65536 is 8.27.
enum {
    NO_CHARSET = 36,            /* what the detector answers when it cannot tell */
    A4_WIDTH = 541983,          /* 8.27 inches */
    PAGE_HEIGHT = 786432,       /* 12 inches */
    // About 0.8 inch, used when no font can be measured.
    TAB_INTERVAL_FALLBACK = 52434,
    TAB_ORIGIN = 81920,         /* 1.25 inches */
    // 8 points are 8/72 inch, and 65536 * 8 / 72 = 7281 after the fraction is dropped.
    FONT_SIZE_8PT = 7281,
    DEFAULT_MARGIN_Y = 65536,   /* 1 inch */
    DEFAULT_MARGIN_X = 81920,   /* 1.25 inches */
    PROP_TAB_INTERVAL = 102,
    PROP_TAB_ORIGIN = 103,
    KEYWORD_WRAPPED_PRE = 207,  /* pre-formatted text that wraps */
    PSEUDO_UNVISITED = 8,
    PSEUDO_VISITED = 16,
    STOCK_BLUE = 2,
    STOCK_PURPLE = 11,
    STOCK_WHITE = 16,
    CAP_FIT_WIDTH = 1,
    CAP_TRANSLATING = 2
};

// The bytes ISO-8859-1 gives a letter, digit, punctuation mark or white space to, and ESC.
inline bool isTextByte(uint8_t b)
{
    // Refuses 0 to 8, 14 to 26, 28 to 31 and 127 to 159. NUL is among them, which catches many
    // binary headers.
    return (b >= 9 && b <= 13) || b == 27 || (b >= 32 && b <= 126) || b >= 160;
}

// The length is tested first, so data shorter than the mark is never read past its end.
bool startsWith(const uint8_t *p, size_t n, const uint8_t *mark, size_t m) { return n >= m && !memcmp(p, mark, m); }

const uint8_t kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};
const uint8_t kUtf16LeBom[2] = {0xFF, 0xFE};
const uint8_t kUtf16BeBom[2] = {0xFE, 0xFF};

// The character set a byte-order mark names, or -1.
int charsetOfBom(const uint8_t *p, size_t n)
{
    // The three marks differ in their first byte, so the order of the tests does not matter.
    if (startsWith(p, n, kUtf8Bom, 3))
        return CHARSET_UTF8;
    if (startsWith(p, n, kUtf16LeBom, 2))
        return CHARSET_UTF16LE;
    if (startsWith(p, n, kUtf16BeBom, 2))
        return CHARSET_UTF16BE;
    return -1;
}

// Creates a detector for one buffer and destroys it again. The fallback also comes back when no
// detector can be made, so the caller cannot tell that case from an undecided one.
int detect(Engine_Context *ctx, const uint8_t *bytes, size_t n, int def)
{
    CharsetDetector *d = nullptr;
    if (CharsetDetector_create(ctx, &d))
        return def;
    CharsetDetector_feed(d, bytes, n);
    int id = CharsetDetector_decide(d, def);
    CharsetDetector_destroy(d);
    return id;
}

// The decoder of the document and the character set it decodes.
struct TextDecoder {
    Charset_Converter convert;
    // Belongs to convert and lives across blocks. Whoever changes the converter must reset it, or
    // the new one would start from the old one's leftovers.
    Charset_State state;
    int charset;
};

// Chooses the decoder from the first block: a byte-order mark names it outright; otherwise the
// detector decides when the settings allow, with the configured default as its fallback.
void TextAgent_pickDecoder(Engine_Context *ctx, const uint8_t *bytes, size_t n, TextDecoder *dec)
{
    int def = CHARSET_WINDOWS_1252;
    char16_t *name = ctx && ctx->pal.config
                         ? Config_getStringA(ctx, ctx->pal.config, u"Core", "DefaultCharacterSet", nullptr)
                         : nullptr;
    int named = -1;
    // A name that is empty, unknown or gives a negative number leaves windows-1252 in force.
    if (name && *name && Charset_idFromName(name, &named) == 0 && named >= 0)
        def = named;
    Pal_Mem_free(name);
    // The mark is looked for before auto-detection is consulted, so neither setting can override
    // it.
    int id = charsetOfBom(bytes, n);
    if (id < 0)
        id = Agents_configInt(ctx, u"Core", "EnableAutoDetect", 1) ? detect(ctx, bytes, n, def) : def;
    // Tried in order until one has a converter to UTF-16. If the detected set has none, the
    // configured default is next, then windows-1252, and after the loop ISO-8859-1, so convert is
    // never null on return.
    const int choices[3] = {id, def, CHARSET_WINDOWS_1252};
    for (int c : choices) {
        Charset_resetState(&dec->state);
        dec->convert = Charset_findConverter(c, CHARSET_UTF16, &dec->state, nullptr);
        dec->charset = c;
        if (dec->convert)
            return;
    }
    dec->convert = Charset_decodeLatin1;
    dec->charset = CHARSET_LATIN1;
}

// Measures the tab interval: eight digits of the monospace font at 8 points.
int32_t tabInterval(Engine_Context *ctx)
{
    static const char *const names[] = {"monospace"};
    Font *font = nullptr;
    // A missing font is no error: the page is still built, with the fixed interval.
    if (Font_open(ctx, names, 1, FONT_WEIGHT_REGULAR, nullptr, &font) || !font)
        return TAB_INTERVAL_FALLBACK;
    Rect box = {0, 0, 0, 0};
    // The size is 8 points in 16.16 fixed point. The width of the box around the eight digits
    // becomes the distance between tab stops.
    int rc = Font_measureText(font, 8 << 16, 0, nullptr, A4_WIDTH, u"01234567", 8, 0, 0, nullptr, &box);
    Font_close(font);
    int32_t width = box.x1 - box.x0;
    // A failed measurement or an empty box also takes the fallback, so the result is always above
    // zero.
    return rc || width <= 0 ? TAB_INTERVAL_FALLBACK : width;
}

// Adds one underlined, coloured rule for links in the given state. buildStyleSheet calls it twice,
// for unvisited and for visited links.
int TextAgent_addLinkRule(Edr_StyleSheet *sheet, int pseudoBits, int stockColour)
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    // The bits travel inside the pointer argument as a plain number; there is no object behind it.
    rc = Edr_Rule_addSelector(rule, 2, (void *)(intptr_t)pseudoBits, 11);
    uint8_t rgba[4];
    Edr_Style_copyStockColour(rgba, stockColour);
    Agents_addColour(rule, u"color", rgba, &rc);
    Agents_addKeyword(rule, u"text-decoration", u"underline", &rc);
    if (!rc)
        rc = Edr_StyleSheet_appendRule(sheet, &rule);
    Edr_Rule_destroy(rule);
    return rc;
}

// The document options' margins, or 1 inch above and below and 1.25 inches at the sides.
void TextAgent_setMargins(Edr_Rule *rule, const void *options, int *rc)
{
    int32_t marginX, marginY;
    Agents_optionMargins(options, &marginX, &marginY);
    // Each axis falls back on its own and zero is kept as a real margin: 1000 and -1 give 1000 at
    // the sides and one inch above and below.
    Agents_addMargins(rule, marginX >= 0 ? marginX : DEFAULT_MARGIN_X, marginY >= 0 ? marginY : DEFAULT_MARGIN_Y, rc);
}

// Collects the properties of the text group in one rule. The first error stays in rc, the guarded
// steps after it are skipped, and the rule reaches the sheet only if all went well.
int buildPageRule(Engine_Context *ctx, const void *options, Edr_StyleSheet *sheet)
{
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    Agents_addLength(rule, u"width", A4_WIDTH, &rc);
    // Without a height there is nothing to cut the text at, so the whole text becomes one long
    // page.
    if (!Agents_configInt(ctx, u"Core", "Drovan_TextDaSinglePage", 0))
        Agents_addLength(rule, u"height", PAGE_HEIGHT, &rc);
    Edr_StyleValue v;
    // The two tab properties are set by number, while most of the others go through helpers that
    // take the property's name.
    Edr_Style_initLength(&v, PROP_TAB_INTERVAL, tabInterval(ctx));
    if (!rc)
        rc = Edr_Rule_appendProperty(rule, &v);
    Edr_Style_initLength(&v, PROP_TAB_ORIGIN, TAB_ORIGIN);
    if (!rc)
        rc = Edr_Rule_appendProperty(rule, &v);
    Agents_addLength(rule, u"font-size", FONT_SIZE_8PT, &rc);
    TextAgent_setMargins(rule, options, &rc);
    Agents_addString(rule, u"font-family", u"monospace", &rc);
    uint8_t white[4];
    Edr_Style_copyStockColour(white, STOCK_WHITE);
    Agents_addColour(rule, u"background-color", white, &rc);
    Edr_Style_initKeyword(&v, Css_stylePropertyOfName(u"white-space"), KEYWORD_WRAPPED_PRE);
    if (!rc)
        rc = Edr_Rule_appendProperty(rule, &v);
    Agents_addKeyword(rule, u"display", u"block", &rc);
    Edr_ValueTriple *spacing = nullptr;
    // Line spacing of 120 percent in 16.16 fixed point. With 8-point text a line takes 9.6 points.
    if (!rc)
        rc = Edr_ValueTriple_create(&spacing, 1, 120 << 16, 100 << 16);
    if (!rc) {
        Edr_Style_initTripleProperty(&v, spacing);
        rc = Edr_Rule_appendProperty(rule, &v);
    }
    Edr_ValueTriple_destroy(spacing);
    // Only a failure destroys the rule here; on success it goes to Agents_appendClassRule and is
    // not touched again in this function.
    if (rc) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    return Agents_appendClassRule(sheet, rule, TEXT_AGENT_GROUP_CLASS);
}

int TextAgent_buildStyleSheet(Engine_Context *ctx, const void *options, Edr_Doc *doc)
{
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet);
    if (rc)
        return rc;
    rc = buildPageRule(ctx, options, sheet);
    if (!rc)
        rc = TextAgent_addLinkRule(sheet, PSEUDO_UNVISITED, STOCK_BLUE);
    if (!rc)
        rc = TextAgent_addLinkRule(sheet, PSEUDO_VISITED, STOCK_PURPLE);
    // The sheet joins the document only after all three rules are in, so a failure before this
    // leaves no half-filled sheet there.
    if (!rc)
        rc = Edr_Doc_addStyleSheet(doc, sheet);
    Edr_StyleSheet_release(sheet);
    return rc;
}

// Decodes one block into out (grown as needed); *used says how many bytes were decoded. Bytes
// that end inside a character stay for the next block, or become U+FFFD at the end of the text.
int decodeBlock(Engine_Context *ctx, TextDecoder *dec, const uint8_t *src, size_t n, int last, char16_t **out,
                size_t *capacity, size_t *units, size_t *used)
{
    *units = *used = 0;
    for (;;) {
        // Asks for one unit for each byte of the block and one more for a closing U+FFFD. The test
        // runs again on each pass, since units has grown by then.
        if (*capacity - *units < n + 1) {
            size_t cap = (*units + n + 1) * 2;
            char16_t *grown = (char16_t *)Pal_Mem_realloc(*out, cap * sizeof(char16_t));
            if (!grown)
                return 1;
            *out = grown;
            *capacity = cap;
        }
        size_t consumed = 0, produced = 0;
        // The converter counts bytes on both sides, so the free units are turned into bytes going
        // in and the produced bytes into units coming out.
        int rc = dec->convert(src + *used, n - *used, (uint8_t *)(*out + *units), (*capacity - *units) * sizeof(char16_t),
                              &consumed, &produced, &dec->state, ctx);
        *used += consumed;
        *units += produced / sizeof(char16_t);
        // What was converted so far is already counted in used and units. The next pass makes more
        // room and goes on from there.
        if (rc == CHARSET_ERR_FULL)
            continue;
        if (rc == CHARSET_ERR_UNKNOWN || rc == CHARSET_ERR_NO_TABLE) {
            // A set whose tables are missing is read as ISO-8859-1 rather than lost.
            dec->convert = Charset_decodeLatin1;
            // The change is made in dec itself, so later blocks are read as ISO-8859-1 too and do
            // not run into the same error again.
            dec->charset = CHARSET_LATIN1;
            Charset_resetState(&dec->state);
            continue;
        }
        // An incomplete character at the end is not a failure; its bytes are simply left out of
        // used.
        if (rc && rc != CHARSET_ERR_INCOMPLETE)
            return rc;
        // However many bytes are left, they give one U+FFFD. A text that ends after E4 B8, two
        // bytes of a three-byte UTF-8 character, closes with a single mark.
        if (last && *used < n) {
            (*out)[(*units)++] = 0xFFFD;
            *used = n;
        }
        return 0;
    }
}

// The first blank of every line becomes a no-break space so that white-space handling keeps it.
void keepLineIndent(char16_t *text, size_t n, bool *atLineStart)
{
    // Only the first blank changes: two blanks and "ab" become a no-break space, a blank and "ab".
    // The flag outlives the call, so a line break at the end of one block still counts for the
    // first character of the next.
    for (size_t i = 0; i < n; i++) {
        if (text[i] == u' ' && *atLineStart)
            text[i] = 0xA0;
        *atLineStart = text[i] == u'\r' || text[i] == u'\n';
    }
}

// Builds the style sheet and the group, then repeats read, decode, mark indents, split into links
// and consume until a short block ends the text. Any error leaves the loop and passes through the
// common release at the end; text already inserted stays in the tree.
int TextAgent_translate(Engine_Context *ctx, const void *options, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    int rc = TextAgent_buildStyleSheet(ctx, options, doc);
    if (rc)
        return rc;
    Edr_Node *group = nullptr;
    rc = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, 2, &group);
    if (rc)
        return rc;
    rc = Edr_Obj_addStyleClass(doc, group, TEXT_AGENT_GROUP_CLASS);
    if (!rc)
        rc = Edr_Doc_setSourceInfo(doc, stream);
    TextLinks links;
    // Set up even when rc already holds an error, because TextLinks_final runs on every path from
    // here on.
    TextLinks_init(&links, doc, group);
    TextDecoder dec = {};
    char16_t *text = nullptr;
    size_t capacity = 0;
    bool first = true, last = false, atLineStart = true;
    while (!rc && !last) {
        // Asked once for each block, so a long load can be stopped between blocks. The stop code
        // becomes the result.
        if ((rc = Pal_Thread_isStopRequested()) != 0)
            break;
        const uint8_t *data = nullptr;
        size_t n = 0;
        // Reading does not move the stream; only the consume below does. Bytes that decodeBlock
        // left over therefore come back at the head of the next read.
        rc = Edr_Stream_read(stream, TEXT_AGENT_BLOCK, &data, &n);
        if (rc)
            break;
        if (n > TEXT_AGENT_BLOCK)
            n = TEXT_AGENT_BLOCK;
        // A short block marks the end. A text that exactly fills its last block needs one more
        // read, which gives 0 bytes and sets this.
        last = n < TEXT_AGENT_BLOCK;
        size_t skip = 0;
        if (first) {
            first = false;
            // Only the UTF-8 mark is cut off here; a UTF-16 mark is passed on to the converter
            // with the text.
            if (startsWith(data, n, kUtf8Bom, 3))
                skip = 3;
            // Gets the data with the mark still in place, since the mark may be what names the
            // character set.
            TextAgent_pickDecoder(ctx, data, n, &dec);
            Edr_Doc_setEncoding(doc, dec.charset);
        }
        size_t units = 0, used = 0;
        rc = decodeBlock(ctx, &dec, data + skip, n - skip, last, &text, &capacity, &units, &used);
        if (rc)
            break;
        // Must come before TextAgent_addText, which copies the units into its own buffer.
        keepLineIndent(text, units, &atLineStart);
        rc = TextAgent_addText(&links, text, units, 0);
        if (!rc)
            rc = Edr_Stream_consume(stream, skip + used);
        // A decoder that takes nothing from a whole block would read it for ever.
        if (!rc && skip + used == 0)
            last = true;
    }
    // The last call carries no text. It releases an address or the start of a scheme that was
    // still waiting for a next block; without it the end of the text could be lost.
    if (!rc)
        rc = TextAgent_addText(&links, nullptr, 0, 1);
    TextLinks_final(&links);
    Pal_Mem_free(text);
    Edr_Obj_release(doc, group);
    return rc;
}

} // namespace

// Decides in three steps: empty input or a byte-order mark is text at once, then a detected
// character set that decodes to something, and last a check of each byte.
int TextAgent_looksLikeText(Engine_Context *ctx, const uint8_t *bytes, size_t length)
{
    if (!length || charsetOfBom(bytes, length) >= 0)
        return 1;
    // NO_CHARSET is the fallback here, so an undecided detector can be told from one that found a
    // set.
    int id = detect(ctx, bytes, length, NO_CHARSET);
    Charset_State state;
    Charset_resetState(&state);
    Charset_Converter convert = id != NO_CHARSET ? Charset_findConverter(id, CHARSET_UTF16, &state, nullptr) : nullptr;
    // The limit keeps the doubling below from overflowing. Longer input goes straight to the byte
    // check.
    if (convert && length <= SIZE_MAX / 4) {
        size_t cap = length * 2;
        uint8_t *out = (uint8_t *)Pal_Mem_malloc(cap);
        if (out) {
            size_t consumed = 0, produced = 0;
            int rc = convert(bytes, length, out, cap, &consumed, &produced, &state, ctx);
            if (rc == CHARSET_ERR_UNKNOWN || rc == CHARSET_ERR_NO_TABLE) {
                Charset_resetState(&state);
                consumed = produced = 0;
                Charset_decodeLatin1(bytes, length, out, cap, &consumed, &produced, &state, ctx);
            }
            Pal_Mem_free(out);
            // One decoded unit is enough, and the converter's return code is not asked, so a
            // sample cut in the middle of a character still passes.
            if (produced >= sizeof(char16_t))
                return 1;
        }
    }
    // Reached when nothing could be decoded. A single byte outside the text range, such as 0x7F,
    // is enough to refuse.
    for (size_t i = 0; i < length; i++)
        if (!isTextByte(bytes[i]))
            return 0;
    return 1;
}

// A missing type gives confidence 0, not an error.
int TextAgent_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && Ustring_stricmpAscii(mime, "text/plain") == 0 ? 100 : 0;
    return 0;
}

int TextAgent_sniff(Engine_Context *ctx, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    *kind = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, TEXT_AGENT_SNIFF_BYTES, &data, &n);
    if (rc)
        return rc;
    // The stream may hand out more than was asked for, so the sample is capped at the sniff size.
    if (TextAgent_looksLikeText(ctx, data, n < (size_t)TEXT_AGENT_SNIFF_BYTES ? n : (size_t)TEXT_AGENT_SNIFF_BYTES)) {
        *confidence = TEXT_AGENT_SNIFF_CONFIDENCE;
        *kind = TEXT_AGENT_KIND;
    }
    // Ends the read without moving forward, so whoever opens the stream next still gets the first
    // byte.
    return Edr_Stream_consume(stream, 0);
}

// Takes over the stream: it is closed on every path, refusal included, so the caller must not use
// it afterwards.
int TextAgent_open(Engine_Context *ctx, const Edr_AgentOps *, void *options, Edr_Stream *stream, Edr_Doc *doc,
                   Edr_Node *parent)
{
    if (!stream || !doc || !parent) {
        Edr_Stream_close(stream);
        return EDR_NULL_ARGUMENT;
    }
    // Named before the text arrives, so a layout pass during the load already pages it.
    Edr_Doc_setKind(doc, TEXT_AGENT_DOC_KIND);
    // Marks the document as loading. The second call replaces this value after the translation,
    // whether that succeeded or not, so the mark never outlives the load.
    Edr_Doc_setCapabilities(doc, CAP_TRANSLATING);
    int rc = TextAgent_translate(ctx, options, stream, doc, parent);
    int closed = Edr_Stream_close(stream);
    Edr_Doc_setCapabilities(doc, CAP_FIT_WIDTH);
    // An error from the translation wins; a failure to close is reported only when the text itself
    // came through.
    return rc ? rc : closed;
}

// Nothing to release, because the agent keeps no data of its own between calls.
static void TextAgent_finalise(Engine_Context *, const Edr_AgentOps *) {}

// Fills the table through which the agent is called; the functions above hold no shared state, so
// data stays null.
int TextAgent_register(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = TextAgent_mimeConfidence;
    ops->sniff = TextAgent_sniff;
    ops->open = TextAgent_open;
    ops->finalise = TextAgent_finalise;
    ops->data = nullptr;
    ops->enabled = 1;
    return 0;
}
