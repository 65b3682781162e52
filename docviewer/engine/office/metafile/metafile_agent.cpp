// The metafile agent: WMF and EMF documents as one fixed-size page holding the picture.
#include "metafile.h"

#include "atom.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

namespace {

enum {
    PAGE_TYPE = 2,
    PAGE_WIDTH = 0x88000,  /* 8.5 inches */
    PAGE_HEIGHT = 412876,  /* 6.3 inches */
    PROP_WIDTH = 90,
    PROP_HEIGHT = 44,
    PROP_BACKGROUND = 2,
    PROP_DISPLAY = 34,
    PROP_PAGE_START = 137,
    PROP_PAGE_START2 = 138,
    KW_BLOCK = 39,
    KW_HIDDEN = 68,
    KW_PAGE_START = 193,
    // Limit on the bytes readAll gathers for one document, 64 MiB.
    MAX_FILE = 64 << 20
};

const char kAtoms[] = "Block\0";

// Nothing to free: the agent keeps no state, and its data pointer is set to null in
// Wmf_fillAgentOps.
void Wmf_finalise(Engine_Context *, const Edr_AgentOps *) {}

uint16_t u16(const uint8_t *b) { return (uint16_t)(b[0] | b[1] << 8); }
// Built byte by byte, so neither alignment nor the host's byte order matters. The casts keep a
// high top byte from shifting into a sign bit.
uint32_t u32(const uint8_t *b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }

// The WMF header test of the sniff: with a known size, the header's file size must match it.
int Wmf_isHeader(const uint8_t *b, const uint64_t *size)
{
    // The test reads 18 bytes from b, so even the candidate at offset 16 in Wmf_sniff ends well
    // inside the 52 bytes fetched there.
    if (u16(b) != 1 || u16(b + 2) != 9 || u16(b + 16) != 0)
        return 0;
    if (!size)
        return u32(b + 12) >= 5;
    // The header counts its size in 16-bit words: 100 words must match a stream of 200 bytes.
    // Widening comes first so that the doubling cannot overflow.
    return (uint64_t)u32(b + 6) * 2 == *size && u32(b + 12) >= 5;
}

// Gives the document a style sheet with one rule that fixes the page's size, white background and
// block display. The rule selects by PAGE_TYPE, the element type Wmf_open puts on the page group.
int pageRule(Engine_Context *ctx, Edr_Doc *doc)
{
    Edr_StyleSheet *sheet = nullptr;
    int e = Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet);
    if (e)
        return e;
    if ((e = Edr_Doc_addStyleSheet(doc, sheet)) != 0) {
        Edr_StyleSheet_release(sheet);
        return e;
    }
    Edr_StyleSheet_release(sheet); // the document holds it
    Edr_Rule *rule = nullptr;
    if ((e = Edr_Rule_create(&rule)) != 0)
        return e;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, PROP_WIDTH, PAGE_WIDTH);
    // From here each step runs only if the one before succeeded, so the single check at the end
    // destroys the rule whichever step failed.
    e = Edr_Rule_appendProperty(rule, &v);
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PROP_HEIGHT, PAGE_HEIGHT);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        const uint8_t white[4] = {255, 255, 255, 255};
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PROP_BACKGROUND, white);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PROP_DISPLAY, KW_BLOCK);
        e = Edr_Rule_appendProperty(rule, &v);
    }
    if (!e)
        e = Edr_Rule_addTypeSelector(rule, PAGE_TYPE);
    if (!e)
        e = Edr_StyleSheet_appendRule(sheet, &rule);
    if (e)
        Edr_Rule_destroy(rule);
    return e;
}

// Gathers the whole stream in one buffer, which the caller must free. An empty stream succeeds
// with a null buffer and size 0; on failure the buffer is freed here and the outputs stay
// untouched.
int readAll(Edr_Stream *stream, uint8_t **out, size_t *size)
{
    size_t cap = 0, used = 0;
    uint8_t *buf = nullptr;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        int e = Edr_Stream_read(stream, EDR_STREAM_READ_MAX, &data, &n);
        // Checked before the chunk is copied. A file of exactly MAX_FILE bytes still passes; one
        // byte more is refused.
        if (!e && n && used + n > MAX_FILE)
            e = METAFILE_ERR_NOT_METAFILE;
        if (!e && used + n > cap) {
            const size_t grown = cap ? cap * 2 : 65536;
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, grown));
            if (!g)
                e = 1;
            else {
                buf = g;
                cap = grown;
            }
        }
        if (e) {
            Pal_Mem_free(buf);
            return e;
        }
        // An empty read marks the end. Leaving before the copy also keeps memcpy away from a
        // buffer that may still be null.
        if (n == 0)
            break;
        memcpy(buf + used, data, n);
        used += n;
        // The chunk is consumed only after it was copied, since data is not to be relied on once
        // the stream has moved on.
        if ((e = Edr_Stream_consume(stream, n)) != 0) {
            Pal_Mem_free(buf);
            return e;
        }
    }
    *out = buf;
    *size = used;
    return 0;
}

} // namespace

int Wmf_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_METAFILE, Wmf_fillAgentOps); }

int Wmf_fillAgentOps(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = Wmf_mimeConfidence;
    ops->sniff = Wmf_sniff;
    ops->open = Wmf_open;
    ops->finalise = Wmf_finalise;
    ops->data = nullptr;
    ops->flagWord = 0;
    ops->enabled = 1;
    return 0;
}

int Wmf_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && (Ustring_stricmpAscii(mime, "application/x-msmetafile") == 0 ||
                           Ustring_stricmpAscii(mime, "image/x-wmf") == 0 || Ustring_stricmpAscii(mime, "image/x-emf") == 0)
                      ? WMF_MIME_CONFIDENCE
                      : 0;
    return 0;
}

// Judges the first 52 bytes and leaves them in the stream. Bytes that match nothing are no error:
// the confidence stays 0 and kind is not written.
int Wmf_sniff(Engine_Context *, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    uint32_t words[2] = {0, 0};
    uint64_t size = 0;
    const uint64_t *known = nullptr;
    // The size comes as two words, the low one first. If the query fails, known stays null: the
    // WMF test then skips its size comparison and the last test below cannot match.
    if (Edr_Stream_query(stream, EDR_STREAM_QUERY_SIZE, words) == 0) {
        size = (uint64_t)words[1] << 32 | words[0];
        known = &size;
    }
    const uint8_t *b = nullptr;
    size_t n = 0;
    int e = Edr_Stream_read(stream, WMF_SNIFF_BYTES, &b, &n);
    if (e)
        return e;
    // A stream shorter than this is never recognised, as the tests below read up to the last of
    // these bytes.
    if (n >= WMF_SNIFF_BYTES) {
        uint16_t x = 0;
        // XOR of the ten 16-bit words in bytes 0..19, compared below with the checksum word stored
        // at byte 20.
        for (int i = 0; i < 10; i++)
            x ^= u16(b + 2 * i);
        if (u32(b) == 0x9AC6CDD7u && x == u16(b + 20) && u16(b + 4) == 0 && u16(b + 16) == 0)
            *confidence = 100;
        else if (Wmf_isHeader(b, known) || Wmf_isHeader(b + 8, known) || Wmf_isHeader(b + 16, known))
            *confidence = 100;
        else if (u32(b) == 1 && u32(b + 40) == 0x464D4520u && known)
            *confidence = size < ((uint64_t)1 << 32) && size == u32(b + 48) ? 100 : 50;
    }
    // Consuming zero bytes ends the read without taking anything, so Wmf_open can still read from
    // the start.
    e = Edr_Stream_consume(stream, 0);
    if (*confidence && kind)
        *kind = WMF_CONTENT_KIND;
    return e;
}

// Sets up the document and its page, reads the file, then plays it into the page. The first error
// skips the remaining steps but not the cleanup, so the buffer, the page reference and the stream
// are dealt with on each path.
int Wmf_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    Edr_Doc_setKind(doc, WMF_DOC_KIND);
    Atom_Table *atoms = Atom_createTable(kAtoms);
    int e = atoms ? 0 : 1;
    if (!e)
        Edr_Doc_setAtomTable(doc, atoms);
    if (!e)
        e = pageRule(ctx, doc);
    Edr_Node *page = nullptr;
    if (!e)
        e = Edr_Obj_insertNewGroup(doc, parent, EDR_POS_LAST_CHILD, PAGE_TYPE, &page);
    // Without this type the rule from pageRule would not select the page.
    if (!e)
        e = Edr_Obj_setElementType(doc, page, PAGE_TYPE);
    // The picture is a positioned page: nothing in it flows.
    for (int i = 0; !e && i < 2; i++) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, i ? PROP_PAGE_START2 : PROP_PAGE_START, i ? KW_PAGE_START : KW_HIDDEN);
        e = Edr_Obj_insertNewStyleChange(doc, page, EDR_POS_LAST_CHILD, nullptr, &v);
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!e)
        e = readAll(stream, &data, &size);
    if (!e) {
        // The target is the same size as the page rule sets. Null bounds select the file's own,
        // and the final 1 keeps the aspect ratio.
        const int32_t target[4] = {0, 0, PAGE_WIDTH, PAGE_HEIGHT};
        e = Metafile_render(data, size, doc, page, target, nullptr, 1);
    }
    Pal_Mem_free(data);
    if (page)
        Edr_Obj_release(doc, page);
    Edr_Stream_close(stream);
    return e;
}
