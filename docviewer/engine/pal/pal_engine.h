#pragma once
// What the platform layer keeps in the engine context.
//
// The engine context record (`Engine_Context`) belongs to the document core. The platform layer
// only needs a handful of its members, so the record must begin with a `Pal_EngineBase`: the
// layer reaches its modules through `Pal_engineBase(ctx)` without knowing the rest of the record.
// A host that only uses the platform layer (its tests, tools) may define
//     struct Engine_Context { Pal_EngineBase pal; };

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

struct Pal_ThreadManager;
struct Worker_Pool;
struct Event_Processor;
struct Config_Store;
struct Map;
struct Pal_ScreenList;
struct Pal_StreamObserver;
struct Render_EngineWords;

typedef struct Pal_EngineBase {
    struct Pal_ThreadManager *threadManager; /* thread registry and engine mutex */
    struct Worker_Pool *workerPool;          /* the eight workers */
    struct Event_Processor *eventProcessor;  /* the main processor; its timer set is the engine's */
    struct Config_Store *config;             /* the settings store "ZQK" */
    struct Map *configWatchers;              /* "section.key" -> watcher list */
    struct Pal_ScreenList *screens;          /* screens in insertion order */
    struct Pal_StreamObserver *streamObserver; /* a host's view of stream traffic, usually none */
    /* The drawing code's words. Their record lives further down the context, which the drawing
     * code cannot see: whoever makes the context points this at them, so drawing depends only on
     * this layer and never on the document core. */
    struct Render_EngineWords *renderWords;
} Pal_EngineBase;

static inline Pal_EngineBase *Pal_engineBase(Engine_Context *ctx)
{
    return reinterpret_cast<Pal_EngineBase *>(ctx);
}
