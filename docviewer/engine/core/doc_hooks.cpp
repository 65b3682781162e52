// Document hooks and document serial numbers: see doc_hooks.h.
#include "doc_hooks.h"

#include <cstring>

#include "edr_doc.h"
#include "engine.h"
#include "pal_mem.h"

// The copy is filled before the old table is touched, so an EDR_NO_MEMORY return leaves the
// previous hooks in force, and table may even be the pointer Doc_getHookTable returned.
int Engine_setDocHooks(Engine_Context *ctx, const Doc_HookTable *table)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    Doc_HookTable *copy = nullptr;
    if (table) {
        copy = (Doc_HookTable *)Pal_Mem_malloc(sizeof *copy);
        if (!copy)
            return EDR_NO_MEMORY;
        *copy = *table;
    }
    // With a null table, copy is still null here: the old hooks go and none replace them.
    Pal_Mem_free(ctx->docHooks);
    ctx->docHooks = copy;
    return EDR_OK;
}

// Looked up through the engine at each call, so a newly set table also serves documents already
// open. The pointer is borrowed: the next Engine_setDocHooks frees it, so don't keep it.
const Doc_HookTable *Doc_getHookTable(Edr_Doc *doc)
{
    return doc && doc->engine ? static_cast<const Doc_HookTable *>(doc->engine->docHooks) : nullptr;
}

intptr_t Doc_callHook0(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    // A hook's own 0 looks the same to the caller as an empty slot.
    return t && t->hook0 ? t->hook0(doc, a, b, c, d, e, f, g) : 0;
}

intptr_t Doc_callHook2(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    return t && t->hook2 ? t->hook2(doc, a, b, c) : 0;
}

intptr_t Doc_callHook4(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    return t && t->hook4 ? t->hook4(doc, a, b, c) : 0;
}

intptr_t Doc_callHook5(Edr_Doc *doc)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    return t && t->hook5 ? t->hook5(doc) : 0;
}

intptr_t Doc_callHook6(Edr_Doc *doc, intptr_t a)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    return t && t->hook6 ? t->hook6(doc, a) : 0;
}

void Doc_notifyHostClosing(Edr_Doc *doc)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    if (t && t->hook1)
        t->hook1(doc);
}

void Doc_notifyHostUpdated(Edr_Doc *doc)
{
    const Doc_HookTable *t = Doc_getHookTable(doc);
    if (t && t->hook3)
        t->hook3(doc);
}

// A null document also answers 0.
uint32_t Edr_Doc_getSerial(const Edr_Doc *doc) { return doc ? doc->serial : 0; }
