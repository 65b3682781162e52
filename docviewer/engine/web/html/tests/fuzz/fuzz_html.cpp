// Web pages come from anywhere: whatever bytes a page holds, the tokenizer and tree builder end in
// a tree or an error, never a fault, a hang or a runaway allocation.
#include "config.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "html.h"
#include "html_parser.h"
#include "urlservices.h"

#include <cstddef>
#include <cstdint>

namespace {

int hostStart(Engine_Context *) { return 0; }

// One engine for every input, as a viewer keeps one while pages come and go.
Engine_Context *engine()
{
    static Engine_Context *ctx = [] {
        static Engine_HostOptions options{};
        Engine_Context *c = Engine_newContext();
        if (!c || Html_installAgent(c) || Engine_init(c, &options))
            return (Engine_Context *)nullptr;
        c->pal.config = Config_create(c, u"ZQKHTMLFUZZ");
        if (!c->pal.config || Engine_start(c, nullptr, u"file:///fonts", u"/nonexistent-data", hostStart))
            return (Engine_Context *)nullptr;
        Web_installUrlServices();
        return c;
    }();
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Engine_Context *ctx = engine();
    if (!ctx)
        return 0;
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    if (Edr_Doc_create(ctx, &doc, &root))
        return 0;
    Edr_Stream *s = nullptr;
    if (!Edr_Stream_createMemory(reinterpret_cast<const char *>(data), size, "text/html", "page.html", &s)) {
        HtmlSource src;
        HtmlSource_fromEdrStream(&src, s);
        HtmlParser_run(ctx, doc, nullptr, &src, Edr_Doc_getRoot(doc), HTML_MODE_PAGE);
        Edr_Stream_close(s);
    }
    Edr_Doc_release(doc);
    return 0;
}
