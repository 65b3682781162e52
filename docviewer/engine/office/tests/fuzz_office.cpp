// Office documents come from anywhere: whatever bytes they hold, the readers end with a code or
// a partial document, never a crash, a hang or a runaway allocation. The first byte chooses the
// reader: 0 the compound-file reader (every stream read to its end), 1 the PowerPoint agent,
// 2 the metafile agent, 3 the OfficeArt reader (a drawing group, then drawings whose shapes are
// rendered), 4 the Word agent on whole files (pictures in their data stream included).
#include "metafile.h"
#include "officeart.h"
#include "ole.h"
#include "ppt.h"
#include "word_agent.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "urlstream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void readOle(const uint8_t *data, size_t size)
{
    UrlStream *s = nullptr;
    if (UrlStream_openMemory(data, size, 0, URLSTREAM_READ, &s, nullptr, nullptr))
        return;
    OleFile *f = nullptr;
    if (Ole_open(s, &f) == 0) {
        OleEntryInfo info;
        std::vector<uint8_t> buf(4096);
        for (uint32_t i = 0; Ole_entryAt(f, i, &info) == 0; i++) {
            OleStream *st = nullptr;
            if (info.type != OLE_TYPE_STREAM || Ole_openStreamByIndex(f, info.index, &st))
                continue;
            uint32_t got = 0;
            while (OleStream_read(st, (uint32_t)buf.size(), &got, buf.data()) == 0 && got)
                ;
            Ole_closeStream(&st);
        }
        Ole_close(&f);
    }
    UrlStream_close(s);
}

Engine_Context *engine()
{
    static Engine_Context *ctx = [] {
        Engine_Context *c = Engine_newContext();
        static Engine_HostOptions options{};
        Engine_init(c, &options);
        OfficeArt_moduleInit(c);
        return c;
    }();
    return ctx;
}

void readDrawings(const uint8_t *data, size_t size)
{
    Engine_Context *ctx = engine();
    OfficeArtReader *r = nullptr;
    if (size > 0xFFFFFFFFu || OfficeArt_openMemory(ctx, data, (uint32_t)size, &r, nullptr, nullptr, nullptr, nullptr))
        return;
    r->positioned = 1;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    if (Edr_Doc_create(ctx, &doc, &root) == 0) {
        for (int d = 0; d < 4; d++) {
            OfficeArtShapeList *list = nullptr;
            if (OfficeArt_readDrawing(r, &list) || !list)
                break;
            for (int32_t i = -1; i < list->count; i++) {
                int32_t rect[4] = {0, 0, 65536, 65536};
                OfficeArt_renderShape(doc, root, r, list, i, rect, 0);
            }
            OfficeArt_freeShapeListAndBlips(r, list);
        }
        Edr_Doc_release(doc);
    }
    OfficeArt_destroy(r);
}

void openAgent(int which, const uint8_t *data, size_t size)
{
    Engine_Context *ctx = engine();
    Edr_AgentOps ops{};
    if (which == 1)
        Ppt_fillAgentOps(ctx, &ops);
    else if (which == 4)
        Word_registerAgent(ctx, &ops);
    else
        Wmf_fillAgentOps(ctx, &ops);
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    if (Edr_Doc_create(ctx, &doc, &root))
        return;
    Edr_Stream *s = nullptr;
    if (Edr_Stream_createMemory(data, size, nullptr, nullptr, &s) == 0)
        ops.open(ctx, &ops, nullptr, s, doc, root);
    Edr_Doc_release(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int which = data[0] % 5;
    if (which == 0)
        readOle(data + 1, size - 1);
    else if (which == 3)
        readDrawings(data + 1, size - 1);
    else
        openAgent(which, data + 1, size - 1);
    return 0;
}
