#pragma once
// The drawing code's words in the engine context. The context record belongs to the document core,
// which hands these words over through the platform layer's part of the context when it makes the
// record (tests do the same for their own small context).
#include <cstdint>
#include "pal_engine.h"

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct LinkHook;
struct ScreenNode;

typedef struct Render_EngineWords {
    struct LinkHook *linkHook;  /* optional link hook; nothing installs one */
    uint8_t *edgeTable;         /* 256-byte edge tuning table, null before Render_initEdgeTable */
    struct ScreenNode **screens; /* the renderer's screen list (head word), null before Render_init */
} Render_EngineWords;

static inline Render_EngineWords *Engine_renderWords(Engine_Context *ctx)
{
    return Pal_engineBase(ctx)->renderWords;
}
