#pragma once
// The drawing code's words in the engine context. The context record belongs to the document core,
// which defines Engine_renderWords for it; tests define it for their own small context.
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct LinkHook;
struct ScreenNode;

typedef struct Render_EngineWords {
    struct LinkHook *linkHook;  /* optional link hook; nothing installs one */
    uint8_t *edgeTable;         /* 256-byte edge tuning table, null before Render_initEdgeTable */
    struct ScreenNode **screens; /* the renderer's screen list (head word), null before Render_init */
} Render_EngineWords;

Render_EngineWords *Engine_renderWords(Engine_Context *ctx);
