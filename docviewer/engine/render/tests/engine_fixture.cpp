// The engine context these tests run with: the platform layer's words and the render words the
// document core keeps in its own context record.
#include "geom_fixed.h"
#include "pal_engine.h"

struct Engine_Context {
    Pal_EngineBase pal;
    LinkHook *linkHook;
};

LinkHook **Engine_linkHookSlot(Engine_Context *ctx) { return &ctx->linkHook; }

Engine_Context *TestEngine_create() { return new Engine_Context{}; }
void TestEngine_destroy(Engine_Context *ctx) { delete ctx; }
