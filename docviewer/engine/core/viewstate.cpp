// The per-document focus record and its colours.
#include "viewstate.h"

#include <atomic>

#include "config.h"
#include "edr_doc.h"
#include "engine.h"
#include "pal_mem.h"

namespace {

const int STOCK_AQUA = 0;
const int STOCK_LIME = 6;

// A border colour is the stock colour as it is; its fill halves red, green and blue at alpha 64.
void stockColour(uint8_t out[4], int index, bool fill)
{
    Edr_Style_copyStockColour(out, index);
    if (fill) {
        for (int i = 0; i < 3; i++)
            out[i] = (uint8_t)(out[i] >> 1);
        out[3] = 64;
    }
}

uint32_t packed(const uint8_t c[4])
{
    return (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3];
}

// The setting's value (red in the top byte), the default stored when the key is missing.
void readColour(Engine_Context *ctx, const char *key, int stock, bool fill, uint8_t out[4])
{
    uint8_t def[4];
    stockColour(def, stock, fill);
    Config_Store *store = ctx ? ctx->pal.config : nullptr;
    uint32_t v = packed(def);
    if (store) {
        char16_t *present = Config_getStringA(ctx, store, nullptr, key, nullptr);
        if (present)
            v = (uint32_t)Config_getIntA(ctx, store, nullptr, key, (int)v);
        else
            Config_setIntA(ctx, store, nullptr, key, (int)v, 0);
        Pal_Mem_free(present);
    }
    out[0] = (uint8_t)(v >> 24);
    out[1] = (uint8_t)(v >> 16);
    out[2] = (uint8_t)(v >> 8);
    out[3] = (uint8_t)v;
}

// Written once at layout's start and emptied at its end, read from any thread.
ViewState_FocusOps g_focusOps;
std::atomic<const ViewState_FocusOps *> g_installed{nullptr};

} // namespace

int ViewState_create(Engine_Context *ctx, ViewState **out)
{
    *out = nullptr;
    ViewState *s = (ViewState *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &s->mutex);
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    readColour(ctx, "Drovan_FocusBorderColour", STOCK_LIME, false, s->focusBorder);
    readColour(ctx, "Drovan_FocusFillColour", STOCK_LIME, true, s->focusFill);
    readColour(ctx, "Drovan_ActiveBorderColour", STOCK_AQUA, false, s->activeBorder);
    readColour(ctx, "Drovan_ActiveFillColour", STOCK_AQUA, true, s->activeFill);
    *out = s;
    return 0;
}

void ViewState_destroy(ViewState *state)
{
    if (!state)
        return;
    Pal_Mutex_destroy(&state->mutex);
    Pal_Mem_free(state);
}

ViewState *Edr_Doc_getFocusState(Edr_Doc *doc)
{
    if (!doc || !doc->viewState)
        return nullptr;
    Pal_Mutex_lock(&doc->recordMutex);
    ViewState *s = doc->viewState->focus;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (s)
        return s;
    // Made outside the record's lock (the settings have locks of their own); a record another
    // thread installed first wins.
    ViewState *made = nullptr;
    if (ViewState_create(doc->engine, &made))
        return nullptr;
    Pal_Mutex_lock(&doc->recordMutex);
    if (!doc->viewState->focus) {
        made->closed = doc->closing;
        doc->viewState->focus = made;
        made = nullptr;
    }
    s = doc->viewState->focus;
    Pal_Mutex_unlock(&doc->recordMutex);
    ViewState_destroy(made);
    return s;
}

void Edr_Doc_closeFocusState(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->recordMutex);
    ViewState *s = doc->viewState->focus;
    Pal_Mutex_unlock(&doc->recordMutex);
    if (!s)
        return;
    Pal_Mutex_lock(&s->mutex);
    s->closed = 1;
    s->element = nullptr;
    s->part = nullptr;
    Pal_Mutex_unlock(&s->mutex);
}

void Edr_Doc_freeFocusState(Edr_Doc *doc)
{
    ViewState_destroy(doc->viewState->focus);
    doc->viewState->focus = nullptr;
}

int Focus_lockView(Edr_Doc *doc)
{
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (!s)
        return 1;
    Pal_Mutex_lock(&s->mutex);
    return 0;
}

void Focus_unlockView(Edr_Doc *doc)
{
    ViewState *s = Edr_Doc_getFocusState(doc);
    if (s)
        Pal_Mutex_unlock(&s->mutex);
}

void ViewState_setFocusOps(const ViewState_FocusOps *ops)
{
    if (!ops || !ops->set || !ops->clear || !ops->isFocused) {
        g_installed.store(nullptr);
        return;
    }
    g_focusOps = *ops;
    g_installed.store(&g_focusOps);
}

const ViewState_FocusOps *ViewState_focusOps(void) { return g_installed.load(); }
