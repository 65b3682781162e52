// The engine context these tests run with: the platform layer's words and the drawing code's words,
// as the document core keeps them in its own context record.
#include "pal_engine.h"
#include "render_engine.h"

struct Engine_Context {
    Pal_EngineBase pal;
    Render_EngineWords render;
};

Engine_Context *TestEngine_create()
{
    Engine_Context *ctx = new Engine_Context{};
    ctx->pal.renderWords = &ctx->render;
    return ctx;
}
void TestEngine_destroy(Engine_Context *ctx) { delete ctx; }
