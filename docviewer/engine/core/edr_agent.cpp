// The agent registry and the agent choice: sniffing first, then the stream's MIME type, then
// the type the file name suggests. Ties go to the agent registered first.
#include "edr_agent.h"
#include "edr_url.h"
#include "engine.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

int Edr_AgentRegistry_create(Engine_Context *ctx, Edr_AgentRegistry **out)
{
    Edr_AgentRegistry *r = (Edr_AgentRegistry *)Pal_Mem_calloc(1, sizeof *r);
    if (!r)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &r->mutex);
    if (rc) {
        Pal_Mem_free(r);
        return rc;
    }
    *out = r;
    return EDR_OK;
}

void Edr_AgentRegistry_destroy(Engine_Context *ctx, Edr_AgentRegistry *registry)
{
    if (!registry)
        return;
    for (Edr_AgentEntry *e = registry->first; e; e = e->next)
        if (e->ops.finalise)
            e->ops.finalise(ctx, &e->ops);
    for (Edr_AgentEntry *e = registry->first; e;) {
        Edr_AgentEntry *next = e->next;
        Pal_Mem_free(e);
        e = next;
    }
    Pal_Mutex_destroy(&registry->mutex);
    Pal_Mem_free(registry);
}

int Edr_registerAgent(Engine_Context *ctx, Edr_AgentRegisterFn routine)
{
    if (!ctx || !ctx->agents || !routine)
        return EDR_NULL_ARGUMENT;
    Edr_AgentOps ops;
    memset(&ops, 0, sizeof ops);
    int rc = routine(ctx, &ops);
    if (rc)
        return rc;
    if (!ops.mimeConfidence || !ops.sniff || !ops.open || !ops.finalise) {
        if (ops.finalise)
            ops.finalise(ctx, &ops);
        return EDR_NULL_ARGUMENT;
    }
    Edr_AgentEntry *e = (Edr_AgentEntry *)Pal_Mem_calloc(1, sizeof *e);
    if (!e) {
        // Nothing will ever run this agent's finalise slot otherwise.
        ops.finalise(ctx, &ops);
        return EDR_NO_MEMORY;
    }
    e->ops = ops;
    Edr_AgentRegistry *r = ctx->agents;
    Pal_Mutex_lock(&r->mutex);
    Edr_AgentEntry **link = &r->first;
    while (*link)
        link = &(*link)->next;
    *link = e;
    Pal_Mutex_unlock(&r->mutex);
    return EDR_OK;
}

int Edr_filterAgentError(Engine_Context *, int error)
{
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    if (error == EDR_STOPPED || error == EDR_NO_MEMORY)
        return error;
    return EDR_OK;
}

int Edr_rateMimeType(Engine_Context *ctx, const Edr_AgentEntry *first, const char16_t *mime,
                     const Edr_AgentOps **best, int *bestConfidence)
{
    for (const Edr_AgentEntry *e = first; e && *bestConfidence != 100; e = e->next) {
        int confidence = 0;
        int rc = e->ops.mimeConfidence(ctx, &e->ops, mime, &confidence);
        if (rc) {
            rc = Edr_filterAgentError(ctx, rc);
            if (rc)
                return rc;
            continue;
        }
        if (confidence > *bestConfidence) {
            *bestConfidence = confidence;
            *best = &e->ops;
        }
    }
    return EDR_OK;
}

int Edr_chooseAgent(Engine_Context *ctx, Edr_Stream *stream, char16_t **mimeOut, const Edr_AgentOps **agent)
{
    *mimeOut = nullptr;
    *agent = nullptr;
    if (!ctx || !ctx->agents || !stream)
        return EDR_NULL_ARGUMENT;
    const Edr_AgentEntry *first = ctx->agents->first;
    int best = 0, kind = 0;
    const Edr_AgentOps *chosen = nullptr;
    bool sniffed = false;
    for (const Edr_AgentEntry *e = first; e && best != 100; e = e->next) {
        if (!e->ops.enabled)
            continue;
        int confidence = 0, k = 0;
        int rc = e->ops.sniff(ctx, &e->ops, stream, &confidence, &k);
        if (rc) {
            rc = Edr_filterAgentError(ctx, rc);
            if (rc)
                return rc;
            continue;
        }
        sniffed = true;
        if (confidence > best) {
            best = confidence;
            chosen = &e->ops;
            kind = k;
        }
    }
    if (best == 0)
        return sniffed ? EDR_AGENT_ZERO_CONFIDENCE : EDR_AGENT_NO_DATA;
    if (best != 100) {
        char16_t *mime = nullptr;
        int rc = Edr_Stream_query(stream, EDR_STREAM_QUERY_MIME, &mime);
        if (rc)
            return rc;
        if (!mime)
            return EDR_AGENT_NO_MIME;
        const Edr_AgentOps *sniffedAgent = chosen;
        rc = Edr_rateMimeType(ctx, first, mime, &chosen, &best);
        // An agent chosen by the stream's type reads content of that type, not of the kind a
        // less certain sniff guessed: a compound file whose directory lies past the sniffed bytes
        // (LibreOffice's presentations) is taken by Word's sniff as any compound file, and the
        // document would be typed a Word file though the PowerPoint agent reads it.
        if (!rc && chosen != sniffedAgent && Mime_kindOfType(mime) != EDR_MIME_UNKNOWN_KIND)
            kind = Mime_kindOfType(mime);
        Pal_Mem_free(mime);
        if (rc)
            return rc;
        // An empty stream is reported as such even when its MIME type names an agent: there is
        // nothing for the agent to show.
        uint32_t size[2];
        if (Edr_Stream_query(stream, EDR_STREAM_QUERY_SIZE, size) == 0 && size[0] == 0 && size[1] == 0) {
            const uint8_t *data = nullptr;
            size_t got = 0;
            int read = Edr_Stream_read(stream, 1, &data, &got);
            // A look only: the agent reads the stream from where it is.
            if (read == 0)
                Edr_Stream_consume(stream, 0);
            if (read == 0 && got == 0)
                return EDR_AGENT_NO_DATA;
        }
        if (best < 100) {
            char16_t *name = nullptr;
            rc = Edr_Stream_query(stream, EDR_STREAM_QUERY_NAME, &name);
            if (rc && rc != EDR_STREAM_UNKNOWN_QUERY)
                return rc;
            if (name) {
                const char *nameMime = nullptr;
                kind = Mime_fromFileName(name, &nameMime);
                Pal_Mem_free(name);
                char16_t *wide = Ustring_fromAscii(nameMime);
                if (!wide)
                    return EDR_NO_MEMORY;
                rc = Edr_rateMimeType(ctx, first, wide, &chosen, &best);
                Pal_Mem_free(wide);
                if (rc)
                    return rc;
            }
        }
    }
    const char *text = Mime_typeOfKind(kind);
    if (text && !(*mimeOut = Ustring_fromAscii(text)))
        return EDR_NO_MEMORY;
    *agent = chosen;
    return EDR_OK;
}

