#pragma once
// The optional table of document hooks through which an embedding host hears of document events.
// The engine keeps one copy (Engine_setDocHooks) and frees it when it stops; without a table, or
// with a slot left null, every call does nothing and answers 0. Slot 1 runs before the program
// closes a document, slot 3 after a pass swapped in new views and when the layout job finds its
// queue empty; the other slots have only their call forms.
#include "edr_types.h"

typedef struct Doc_HookTable {
    intptr_t (*hook0)(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                      intptr_t g);
    void (*hook1)(Edr_Doc *doc);
    intptr_t (*hook2)(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c);
    void (*hook3)(Edr_Doc *doc);
    intptr_t (*hook4)(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c);
    intptr_t (*hook5)(Edr_Doc *doc);
    intptr_t (*hook6)(Edr_Doc *doc, intptr_t a);
} Doc_HookTable;

// A copy of table (null removes it). 0, EDR_NULL_ARGUMENT or EDR_NO_MEMORY.
int Engine_setDocHooks(Engine_Context *ctx, const Doc_HookTable *table);
const Doc_HookTable *Doc_getHookTable(Edr_Doc *doc);
intptr_t Doc_callHook0(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g);
intptr_t Doc_callHook2(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c);
intptr_t Doc_callHook4(Edr_Doc *doc, intptr_t a, intptr_t b, intptr_t c);
intptr_t Doc_callHook5(Edr_Doc *doc);
intptr_t Doc_callHook6(Edr_Doc *doc, intptr_t a);
void Doc_notifyHostClosing(Edr_Doc *doc); /* slot 1 */
void Doc_notifyHostUpdated(Edr_Doc *doc); /* slot 3 */

// The document's serial number on its engine's list (1 for the first document opened, 0 when the
// engine keeps no list).
uint32_t Edr_Doc_getSerial(const Edr_Doc *doc);
