// The agent's table and its entry points: recognising a presentation, opening it (the current
// user, the document stream, every slide) and closing.
#include "ppt_internal.h"

#include "officeart.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine_modules.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

#include <cstring>
#include <mutex>

namespace {

enum {
    CURRENT_USER_FIXED = 20,
    READ_CHUNK = 65536,
    CAP_PRESENTATION = 6 /* the capability bits a presentation document has */
};

void Ppt_finalise(Engine_Context *, const Edr_AgentOps *) {}

// The whole of a stream in memory; what the file holds bounds it, whatever size the directory claims.
int readStream(OleFile *ole, const char16_t *name, uint8_t **out, uint32_t *size)
{
    *out = nullptr;
    *size = 0;
    OleStream *s = nullptr;
    int e = Ole_openStream(ole, &s, 0, name);
    if (e)
        return e;
    uint32_t cap = 0, used = 0;
    uint8_t *buf = nullptr;
    for (;;) {
        if (used + READ_CHUNK > cap) {
            const uint32_t n = cap ? cap * 2 : (uint32_t)READ_CHUNK;
            auto *g = static_cast<uint8_t *>(Pal_Mem_realloc(buf, n));
            if (!g) {
                e = PPT_NO_MEMORY;
                break;
            }
            buf = g;
            cap = n;
        }
        uint32_t got = 0;
        e = OleStream_read(s, READ_CHUNK, &got, buf + used);
        used += got;
        if (e == OLE_ERR_END) {
            e = 0;
            break;
        }
        if (e || got == 0)
            break;
    }
    Ole_closeStream(&s);
    if (e) {
        Pal_Mem_free(buf);
        return e;
    }
    *out = buf;
    *size = used;
    return 0;
}

// The current-user atom: where the current edit lies, or why the file cannot be read.
int Ppt_readCurrentUserAtom(OleFile *ole, uint32_t *edit)
{
    uint8_t *b = nullptr;
    uint32_t n = 0;
    int e = readStream(ole, u"Current User", &b, &n);
    if (e)
        return e == OLE_ERR_NO_STREAM ? PPT_ERR_NO_CURRENT_USER : e;
    e = PPT_ERR_FORMAT;
    if (n >= 8 + CURRENT_USER_FIXED && Ppt_u16(b + 2) == PPT_REC_CURRENT_USER) {
        const uint8_t *a = b + 8;
        const uint32_t signature = Ppt_u32(a + 4);
        const bool versions = Ppt_u16(a + 14) == PPT_FILE_VERSION && a[16] == 3 && a[17] == 0;
        const uint32_t nameLength = Ppt_u16(a + 12);
        if (versions && signature == (uint32_t)PPT_ENCRYPTED_SIGNATURE) {
            e = PPT_ERR_ENCRYPTED;
        } else if (versions && signature == (uint32_t)PPT_HEADER_SIGNATURE) {
            // The release version after the user name must be 8, 9 or 10.
            const uint32_t at = 8 + CURRENT_USER_FIXED + nameLength;
            if (at + 4 <= n) {
                const uint32_t release = Ppt_u32(b + at);
                if (release >= 8 && release <= 10) {
                    *edit = Ppt_u32(a + 8);
                    e = 0;
                }
            }
        }
    }
    Pal_Mem_free(b);
    return e;
}

int Ppt_openDocument(PptDoc *p, Edr_Stream *stream)
{
    int e = Ole_openEdrStream(stream, &p->ole, p->engine);
    if (e)
        return e;
    if ((e = Ppt_readCurrentUserAtom(p->ole, &p->currentEdit)) != 0)
        return e;
    if ((e = readStream(p->ole, u"PowerPoint Document", &p->data, &p->size)) != 0)
        return e == OLE_ERR_NO_STREAM ? PPT_ERR_NO_DOCUMENT : e;
    if ((e = Ppt_readDocument(p)) != 0)
        return e;
    // Pictures live in their own stream; a presentation without one shows no pictures.
    // A damaged one is left out like a missing one.
    if ((e = readStream(p->ole, u"Pictures", &p->pictures, &p->picturesSize)) == PPT_NO_MEMORY)
        return e;
    if ((e = Ppt_openDrawings(p)) != 0)
        return e;
    p->pageSlides = static_cast<uint32_t *>(Pal_Mem_malloc((p->slideCount ? p->slideCount : 1) * sizeof(uint32_t)));
    if (!p->pageSlides)
        return PPT_NO_MEMORY;
    // Page by page, the first slide shown is built now and the others wait until asked for.
    const int onDemand = Edr_Doc_isPageOnDemand(p->doc);
    for (uint32_t i = 0; i < p->slideCount && !e; i++) {
        if (Pal_Thread_isStopRequested())
            return PPT_STOPPED;
        e = Ppt_outputSlide(p, i, nullptr, onDemand && p->slidesOutput > 0);
        if (!e && onDemand && p->slidesOutput == 1)
            Edr_Doc_setCurrentPage(p->doc, 0);
    }
    if (!e && p->slidesOutput == 0)
        e = PPT_ERR_FORMAT; // counted, not read off the slide counter, which starts at the first slide's number
    return e;
}

// Presentations opened page by page, found again by their engine document.
struct OpenEntry {
    Edr_Doc *doc;
    PptDoc *ppt;
    OpenEntry *next;
};
std::mutex gOpenLock;
OpenEntry *gOpen = nullptr;

int attach(Edr_Doc *doc, PptDoc *ppt)
{
    auto *o = static_cast<OpenEntry *>(Pal_Mem_malloc(sizeof(OpenEntry)));
    if (!o)
        return PPT_NO_MEMORY;
    std::lock_guard<std::mutex> g(gOpenLock);
    *o = OpenEntry{doc, ppt, gOpen};
    gOpen = o;
    return 0;
}

PptDoc *find(Edr_Doc *doc)
{
    std::lock_guard<std::mutex> g(gOpenLock);
    for (OpenEntry *o = gOpen; o; o = o->next)
        if (o->doc == doc)
            return o->ppt;
    return nullptr;
}

PptDoc *detach(Edr_Doc *doc)
{
    std::lock_guard<std::mutex> g(gOpenLock);
    for (OpenEntry **o = &gOpen; *o; o = &(*o)->next) {
        if ((*o)->doc == doc) {
            OpenEntry *gone = *o;
            *o = gone->next;
            PptDoc *ppt = gone->ppt;
            Pal_Mem_free(gone);
            return ppt;
        }
    }
    return nullptr;
}

void destroy(PptDoc *p)
{
    Ppt_freeDocument(p);
    Pal_Mem_free(p);
}

} // namespace

int Ppt_installAgent(Engine_Context *ctx) { return Engine_setAgent(ctx, ENGINE_AGENT_POWERPOINT, Ppt_fillAgentOps); }

int Ppt_fillAgentOps(Engine_Context *ctx, Edr_AgentOps *ops)
{
    // The agent draws through the OfficeArt reader, whatever the engine's start did.
    OfficeArt_moduleInit(ctx);
    ops->mimeConfidence = Ppt_mimeConfidence;
    ops->sniff = Ppt_sniff;
    ops->open = Ppt_open;
    ops->buildPage = Ppt_buildPage;
    ops->closeDocument = Ppt_closeDocument;
    ops->finalise = Ppt_finalise;
    ops->data = nullptr;
    ops->flagWord = 0;
    ops->enabled = 1;
    return 0;
}

int Ppt_mimeConfidence(Engine_Context *, const Edr_AgentOps *, const char16_t *mime, int *confidence)
{
    *confidence = mime && (Ustring_stricmpAscii(mime, "application/powerpoint") == 0 ||
                           Ustring_stricmpAscii(mime, "application/vnd.ms-powerpoint") == 0)
                      ? PPT_MIME_CONFIDENCE
                      : 0;
    return 0;
}

int Ppt_sniff(Engine_Context *, const Edr_AgentOps *, Edr_Stream *stream, int *confidence, int *kind)
{
    // Only the first bytes can be looked at without consuming the stream: a compound file whose
    // directory there names "PowerPoint Document" is claimed.
    *confidence = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int e = Edr_Stream_read(stream, EDR_STREAM_READ_MAX, &data, &n);
    if (e)
        return e;
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    static const char kName[] = "PowerPoint Document";
    bool hit = false;
    if (n >= 512 && memcmp(data, kSignature, 8) == 0) {
        const size_t len = sizeof kName - 1;
        for (size_t i = 512; !hit && i + 2 * len <= n; i += 128) {
            hit = true;
            for (size_t k = 0; hit && k < len; k++)
                hit = data[i + 2 * k] == (uint8_t)kName[k] && data[i + 2 * k + 1] == 0;
        }
    }
    e = Edr_Stream_consume(stream, 0);
    if (hit) {
        *confidence = PPT_SNIFF_CONFIDENCE;
        if (kind)
            *kind = PPT_CONTENT_KIND;
    }
    return e;
}

int Ppt_open(Engine_Context *ctx, const Edr_AgentOps *, void *, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent)
{
    Edr_Doc_setCapabilities(doc, EDR_CAP_PAGES_ON_DEMAND);
    Edr_Doc_setKind(doc, PPT_DOC_KIND);
    int e = Edr_Doc_setSourceInfo(doc, stream);
    if (e) {
        Edr_Stream_close(stream);
        return e;
    }
    auto *p = static_cast<PptDoc *>(Pal_Mem_calloc(1, sizeof(PptDoc)));
    if (!p) {
        Edr_Stream_close(stream);
        return PPT_NO_MEMORY;
    }
    p->engine = ctx;
    p->doc = doc;
    p->parent = parent;
    p->nextClass = 4;
    e = Ppt_openDocument(p, stream);
    if (!e && Edr_Doc_isPageOnDemand(doc)) {
        // The presentation stays open for the pages still to build, and so does its source.
        if ((e = attach(doc, p)) == 0) {
            Edr_Doc_setSourceStream(doc, stream);
            return 0;
        }
    }
    destroy(p);
    Edr_Stream_close(stream);
    return e;
}

int Ppt_buildPage(Edr_Doc *doc, int page, intptr_t, intptr_t)
{
    PptDoc *p = find(doc);
    if (!p || page < 0 || page >= p->slidesOutput)
        return PPT_ERR_FORMAT; // only a presentation opened page by page has pages to build
    Edr_Node *group = Edr_Doc_getPage(doc, page);
    if (!group)
        return PPT_ERR_FORMAT;
    p->slideNumber = p->firstSlideNumber + page;
    const int e = Ppt_outputSlide(p, p->pageSlides[page], group, 0);
    Edr_Obj_release(doc, group);
    return e;
}

void Ppt_closeDocument(Edr_Doc *doc)
{
    PptDoc *p = detach(doc);
    if (!p)
        return;
    destroy(p);
    Edr_Doc_setSourceStream(doc, nullptr);
}
