// The engine's default text size: what the viewer's text-size choice sets. Each engine keeps its
// own value here (the engine record has no slot for it), read when a document's root style is
// made, so a change takes effect at the next pass of every open document. A document may carry a
// size of its own, which goes before the engine's.
#include <mutex>

#include "edr_doc.h"
#include "layout.h"
#include "pal_mem.h"

namespace {

struct TextSizeEntry {
    Engine_Context *ctx;
    int32_t size; /* 16.16 points, above 0 */
    TextSizeEntry *next;
};

std::mutex gLock;
TextSizeEntry *gEntries = nullptr;

// Larger sizes are taken as this: a root font above it only makes every line overflow.
const int32_t kLargestSize = 1000 << 16;

} // namespace

int Layout_setDefaultFontSize(Engine_Context *ctx, int32_t size)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    if (size < 0)
        return LAYOUT_BAD_TEXT_SIZE;
    if (size > kLargestSize)
        size = kLargestSize;
    {
        std::lock_guard<std::mutex> hold(gLock);
        TextSizeEntry **link = &gEntries;
        while (*link && (*link)->ctx != ctx)
            link = &(*link)->next;
        if (size == 0) {
            if (*link) {
                TextSizeEntry *gone = *link;
                *link = gone->next;
                Pal_Mem_free(gone);
            }
        } else if (*link) {
            (*link)->size = size;
        } else {
            auto *e = (TextSizeEntry *)Pal_Mem_calloc(1, sizeof(TextSizeEntry));
            if (!e)
                return EDR_NO_MEMORY;
            e->ctx = ctx;
            e->size = size;
            e->next = gEntries;
            gEntries = e;
        }
    }
    // Note 23 schedules a pass in every open document of the engine.
    return ctx->edrModule ? Edr_postDocNote(ctx, 23, nullptr, 0) : 0;
}

LayoutUnit Layout_defaultFontSize(Engine_Context *ctx)
{
    if (ctx) {
        std::lock_guard<std::mutex> hold(gLock);
        for (TextSizeEntry *e = gEntries; e; e = e->next)
            if (e->ctx == ctx)
                return (LayoutUnit)(e->size / 72); /* one point is 1/72 of the 65536-unit inch */
    }
    return LAYOUT_DEFAULT_FONT_SIZE;
}

int Layout_setDocFontSize(Edr_Doc *doc, int32_t size)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    if (size < 0)
        return LAYOUT_BAD_TEXT_SIZE;
    // Written on the application's thread, read by passes on the document's layout thread.
    __atomic_store_n(&doc->textSize, size > kLargestSize ? kLargestSize : size, __ATOMIC_RELEASE);
    // A whole pass of this document, now rather than after the manager's usual delay.
    int rc = Edr_Doc_wakeManager(doc, nullptr);
    return rc ? rc : Edr_Doc_requestPass(doc);
}

LayoutUnit Layout_docDefaultFontSize(Edr_Doc *doc)
{
    if (!doc)
        return LAYOUT_DEFAULT_FONT_SIZE;
    const int32_t own = __atomic_load_n(&doc->textSize, __ATOMIC_ACQUIRE);
    return own > 0 ? (LayoutUnit)(own / 72) : Layout_defaultFontSize(Edr_Doc_getEngine(doc));
}

void Layout_forgetDefaultFontSize(Engine_Context *ctx)
{
    std::lock_guard<std::mutex> hold(gLock);
    for (TextSizeEntry **link = &gEntries; *link; link = &(*link)->next)
        if ((*link)->ctx == ctx) {
            TextSizeEntry *gone = *link;
            *link = gone->next;
            Pal_Mem_free(gone);
            return;
        }
}
