// The agent's table and its entry points: the compound file's "WordDocument", table and data
// streams are read into memory and handed to the translation.
#include "word_agent.h"
#include "office_look.h"
#include "word_bytes.h"

#include "edr_doc.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "ole.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>
#include <vector>

namespace {

void finalise(Engine_Context *, const Edr_AgentOps *) {}

// The streams of a Word file held in memory.
struct WordStreams {
    std::vector<uint8_t> main, table, data;
    WordBytes mainBytes() const { return {main.data(), main.size()}; }
    WordBytes tableBytes() const { return {table.empty() ? nullptr : table.data(), table.size()}; }
    WordBytes dataBytes() const { return {data.empty() ? nullptr : data.data(), data.size()}; }
};

// The streams of a Word file: the main stream, the table stream its FIB names and "Data" when
// there is one. 3843 when the file is not a Word file.
int readStreams(OleFile *file, WordStreams *st, WordReader *r)
{
    int rc = OfficeLook_readStream(file, u"WordDocument", &st->main);
    if (rc)
        return rc == OLE_ERR_NO_STREAM ? WORD_ERR_NOT_WORD : rc;
    memset(r, 0, sizeof *r);
    r->main = st->mainBytes();
    if ((rc = Word_readFib(r)) != 0)
        return rc;
    if (const char *name = Word_tableStreamName(r)) {
        char16_t wide[8];
        for (size_t i = 0; i <= strlen(name); i++)
            wide[i] = (char16_t)name[i];
        rc = OfficeLook_readStream(file, wide, &st->table);
        if (rc)
            return rc == OLE_ERR_NO_STREAM ? WORD_ERR_NOT_WORD : rc;
        rc = OfficeLook_readStream(file, u"Data", &st->data);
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
    int rc = OfficeLook_open(ctx, stream, &copy, &file, &compound);
    if (!rc && !file && compound) {
        // Only the first block could be seen: any compound file may be a Word file, and the
        // stream's type or name decides among the agents that say so.
        *confidence = WORD_LOOK_CONFIDENCE;
        if (kind)
            *kind = WORD_CONTENT_KIND;
    } else if (!rc && file) {
        WordStreams st;
        WordReader r;
        try {
            rc = readStreams(file, &st, &r);
        } catch (...) {
            rc = WORD_NO_MEMORY;
        }
        if (!rc) {
            *confidence = WORD_SNIFF_CONFIDENCE;
            if (kind)
                *kind = WORD_CONTENT_KIND;
        }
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
    WordStreams st;
    WordReader r;
    try {
        if (!rc)
            rc = readStreams(file, &st, &r);
    } catch (...) {
        rc = WORD_NO_MEMORY;
    }
    Ole_close(&file);
    if (!rc && (r.fib.flags & WORD_FLAG_ENCRYPTED))
        rc = WORD_ERR_ENCRYPTED;
    if (!rc)
        rc = Edr_Doc_setSourceInfo(doc, stream);
    if (!rc)
        rc = Word_translateBytes(ctx, st.mainBytes(), st.tableBytes(), st.dataBytes(), doc, parent);
    Edr_Stream_close(stream);
    return rc;
}
