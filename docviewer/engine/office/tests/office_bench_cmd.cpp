// The Office benchmark's driver: opens one file the way the viewer does and walks all of it, in a
// process of its own so that the benchmark measures its wall time and peak memory as it does the
// peers'. Prints one line "first <ms> total <ms> <what was read>".
//
// usage: docviewer_office_bench_cmd ole|wmf|ppt|doc|xls <file> <scratch folder>
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "image.h"
#include "ole.h"
#include "ppt.h"
#include "metafile.h"
#include "url.h"
#include "word_agent.h"
#include "xls_agent.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string readFile(const char *path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Nodes under n, to show the document was built whole.
long countNodes(Edr_Node *n)
{
    long count = 0;
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next)
        count += 1 + countNodes(c);
    return count;
}

// Every stream of the file read to its end, through a file URL as the viewer opens local files.
int readCompoundFile(Engine_Context *ctx, const char *path)
{
    const Clock::time_point start = Clock::now();
    Url *url = nullptr;
    if (Url_fromFilePath(path, &url, 0))
        return 2;
    OleFile *file = nullptr;
    int rc = Ole_openUrl(url, &file, ctx);
    if (rc) {
        fprintf(stderr, "open: %d\n", rc);
        return 1;
    }
    uint64_t bytes = 0;
    uint32_t streams = 0;
    std::vector<uint8_t> buf(65536);
    OleEntryInfo info;
    for (uint32_t i = 0; Ole_entryAt(file, i, &info) == 0; i++) {
        if (info.type != OLE_TYPE_STREAM)
            continue;
        OleStream *s = nullptr;
        if ((rc = Ole_openStreamByIndex(file, info.index, &s)) != 0)
            break;
        streams++;
        for (;;) {
            uint32_t got = 0;
            rc = OleStream_read(s, (uint32_t)buf.size(), &got, buf.data());
            bytes += got;
            if (rc || got == 0)
                break;
        }
        Ole_closeStream(&s);
        rc = rc == OLE_ERR_END ? 0 : rc;
        if (rc)
            break;
    }
    Ole_close(&file);
    if (rc) {
        fprintf(stderr, "read: %d\n", rc);
        return 1;
    }
    printf("first 0 total %.1f streams %u bytes %llu\n", msSince(start), streams, (unsigned long long)bytes);
    return 0;
}

const Edr_AgentOps *installed(Engine_Context *ctx, void *open)
{
    for (const Edr_AgentEntry *e = ctx->agents ? ctx->agents->first : nullptr; e; e = e->next)
        if ((void *)e->ops.open == open)
            return &e->ops;
    return nullptr;
}

// A document opened through its agent; a presentation page by page (the first slide, then the rest).
int openDocument(Engine_Context *ctx, const char *kind, const char *path)
{
    const Clock::time_point start = Clock::now();
    const std::string bytes = readFile(path);
    Edr_AgentOps local{};
    const Edr_AgentOps *ops = nullptr;
    const bool ppt = !strcmp(kind, "ppt");
    if (ppt) {
        if (Ppt_fillAgentOps(ctx, &local))
            return 2;
        ops = &local;
    } else if (!strcmp(kind, "wmf")) {
        if (Wmf_fillAgentOps(ctx, &local))
            return 2;
        ops = &local;
    } else if (!strcmp(kind, "doc")) {
        ops = installed(ctx, (void *)Word_open);
    } else if (!strcmp(kind, "xls")) {
        ops = installed(ctx, (void *)Xls_open);
    }
    if (!ops)
        return 2;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    if (Edr_Doc_create(ctx, &doc, &root))
        return 2;
    doc->pageOnDemand = ppt;
    Edr_Doc_setAgent(doc, ops);
    Edr_Stream *s = nullptr;
    if (Edr_Stream_createMemory(bytes.data(), bytes.size(), nullptr, path, &s))
        return 2;
    int rc = ops->open(ctx, ops, nullptr, s, doc, root);
    const double first = msSince(start);
    int pages = 0;
    if (rc == 0 && ppt) {
        for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next)
            pages++;
        for (int page = 1; page < pages && rc == 0; page++)
            rc = Ppt_buildPage(doc, page, 0, 0);
    }
    const long nodes = countNodes(root);
    Edr_Doc_release(doc);
    if (rc) {
        fprintf(stderr, "open: %d\n", rc);
        return 1;
    }
    printf("first %.1f total %.1f nodes %ld pages %d\n", first, msSince(start), nodes, pages);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: docviewer_office_bench_cmd ole|wmf|ppt|doc|xls <file> <scratch folder>\n");
        return 2;
    }
    Engine_HostOptions options{};
    Engine_Context *ctx = Engine_newContext();
    if (!ctx || Word_installAgent(ctx) || Excel_installAgent(ctx) || Image_installEngineModules(ctx) ||
        Engine_init(ctx, &options))
        return 2;
    std::u16string data;
    for (const char *c = argv[3]; *c; c++)
        data += (char16_t)(unsigned char)*c;
    if (Engine_start(ctx, nullptr, u"file:///fonts", data.c_str(), [](Engine_Context *) { return 0; }))
        return 2;
    const int rc = !strcmp(argv[1], "ole") ? readCompoundFile(ctx, argv[2]) : openDocument(ctx, argv[1], argv[2]);
    Engine_destroy(ctx);
    Engine_freeContext(ctx);
    return rc;
}
