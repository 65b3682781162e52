// The agent's table and its entry points: the compound file's "WordDocument", table and data
// streams are read into memory and handed to the translation.
#include "word_agent.h"
#include "word_bytes.h"

#include "edr_doc.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "ole.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

namespace {

enum { READ_STEP = 65536 };
// How much of a stream the content test looks at.
enum { LOOK_FIRST = 4096, LOOK_MAX = 64 * 1024 * 1024 };

void finalise(Engine_Context *, const Edr_AgentOps *) {}

// Opens the compound file of a stream without consuming the stream: the bytes are looked at,
// copied into a memory stream and given back, so that the agent chosen next reads them from the
// start (a file stream cannot be rewound once consumed). A stream that gives only its first
// block to a look leaves *file null and says in *compound whether that block starts a compound
// file.
int openLook(Engine_Context *ctx, Edr_Stream *stream, Edr_Stream **copy, OleFile **file, int *compound)
{
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    *copy = nullptr;
    *file = nullptr;
    *compound = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, LOOK_FIRST, &data, &n);
    if (rc)
        return rc;
    *compound = n >= sizeof kSignature && memcmp(data, kSignature, sizeof kSignature) == 0;
    bool whole = n < LOOK_FIRST;
    // Larger looks, while the stream allows them, until one holds the whole stream.
    for (size_t want = LOOK_FIRST * 2; *compound && !whole && want <= LOOK_MAX; want *= 2) {
        if ((rc = Edr_Stream_consume(stream, 0)) != 0)
            return rc;
        if (Edr_Stream_read(stream, want, &data, &n) != 0)
            return Edr_Stream_read(stream, LOOK_FIRST, &data, &n) ? 0 : Edr_Stream_consume(stream, 0);
        whole = n < want;
    }
    if (!whole || !*compound)
        return Edr_Stream_consume(stream, 0);
    rc = Edr_Stream_createMemory(data, n, nullptr, nullptr, copy);
    const int given = Edr_Stream_consume(stream, 0);
    if (!rc)
        rc = given;
    if (!rc)
        rc = Ole_openEdrStream(*copy, file, ctx);
    return rc;
}


// Reads a whole stream; the buffer grows with what arrives, so a size field that lies costs
// nothing. A missing stream leaves out empty and gives OLE_ERR_NO_STREAM.
int readStream(OleFile *file, const char16_t *name, WordBytes *out)
{
    out->data = nullptr;
    out->size = 0;
    OleStream *s = nullptr;
    int rc = Ole_openStream(file, &s, OLE_ROOT_INDEX, name);
    if (rc)
        return rc;
    const uint32_t size = OleStream_size(s);
    uint8_t *buf = nullptr;
    uint32_t have = 0;
    while (!rc && have < size) {
        const uint32_t step = size - have < (uint32_t)READ_STEP ? size - have : (uint32_t)READ_STEP;
        auto *grown = (uint8_t *)Pal_Mem_realloc(buf, (size_t)have + step);
        if (!grown) {
            rc = WORD_NO_MEMORY;
            break;
        }
        buf = grown;
        uint32_t got = 0;
        rc = OleStream_readAt(s, have, step, &got, buf + have);
        have += got;
        if (!rc && got == 0)
            break;
    }
    if (rc == OLE_ERR_END)
        rc = 0;
    Ole_closeStream(&s);
    if (rc) {
        Pal_Mem_free(buf);
        return rc;
    }
    out->data = buf;
    out->size = have;
    return 0;
}

void freeBytes(WordBytes *b)
{
    Pal_Mem_free((void *)b->data);
    b->data = nullptr;
    b->size = 0;
}

// The streams of a Word file: the main stream, the table stream its FIB names and "Data" when
// there is one. 3843 when the file is not a Word file.
int readStreams(OleFile *file, WordBytes *main, WordBytes *table, WordBytes *data, WordReader *r)
{
    int rc = readStream(file, u"WordDocument", main);
    if (rc)
        return rc == OLE_ERR_NO_STREAM ? WORD_ERR_NOT_WORD : rc;
    memset(r, 0, sizeof *r);
    r->main = *main;
    if ((rc = Word_readFib(r)) != 0)
        return rc;
    if (const char *name = Word_tableStreamName(r)) {
        char16_t wide[8];
        for (size_t i = 0; i <= strlen(name); i++)
            wide[i] = (char16_t)name[i];
        rc = readStream(file, wide, table);
        if (rc)
            return rc == OLE_ERR_NO_STREAM ? WORD_ERR_NOT_WORD : rc;
        rc = readStream(file, u"Data", data);
        if (rc == OLE_ERR_NO_STREAM)
            rc = 0;
    }
    return rc;
}

} // namespace

int Word_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_WORD, Word_registerAgent); }

int Word_registerAgent(Engine_Context *, Edr_AgentOps *ops)
{
    ops->mimeConfidence = Word_mimeConfidence;
    ops->sniff = Word_sniff;
    ops->open = Word_open;
    ops->closeDocument = nullptr;
    ops->finalise = finalise;
    ops->data = nullptr;
    ops->enabled = 1;
    return 0;
}

int Word_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && Ustring_stricmpAscii(mime, "application/msword") == 0 ? WORD_MIME_CONFIDENCE : 0;
    return 0;
}

int Word_sniff(Engine_Context *ctx, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    *confidence = 0;
    OleFile *file = nullptr;
    Edr_Stream *copy = nullptr;
    int compound = 0;
    int rc = openLook(ctx, stream, &copy, &file, &compound);
    if (!rc && !file && compound) {
        // Only the first block could be seen: any compound file may be a Word file, and the
        // stream's type or name decides among the agents that say so.
        *confidence = WORD_LOOK_CONFIDENCE;
        if (kind)
            *kind = WORD_CONTENT_KIND;
    } else if (!rc && file) {
        WordBytes main = {}, table = {}, data = {};
        WordReader r;
        rc = readStreams(file, &main, &table, &data, &r);
        if (!rc) {
            *confidence = WORD_SNIFF_CONFIDENCE;
            if (kind)
                *kind = WORD_CONTENT_KIND;
        }
        freeBytes(&main);
        freeBytes(&table);
        freeBytes(&data);
    }
    Ole_close(&file);
    Edr_Stream_close(copy);
    // A file that is not a Word file is simply not claimed.
    return rc == WORD_NO_MEMORY ? rc : 0;
}

int Word_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc,
              Edr_Node *parent)
{
    OleFile *file = nullptr;
    int rc = Ole_openEdrStream(stream, &file, ctx);
    WordBytes main = {}, table = {}, data = {};
    WordReader r;
    if (!rc)
        rc = readStreams(file, &main, &table, &data, &r);
    Ole_close(&file);
    if (!rc && (r.fib.flags & WORD_FLAG_ENCRYPTED))
        rc = WORD_ERR_ENCRYPTED;
    if (!rc)
        rc = Edr_Doc_setSourceInfo(doc, stream);
    if (!rc)
        rc = Word_translateBytes(ctx, main, table, data, doc, parent);
    freeBytes(&main);
    freeBytes(&table);
    freeBytes(&data);
    Edr_Stream_close(stream);
    return rc;
}
