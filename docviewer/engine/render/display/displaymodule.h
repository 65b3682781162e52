#pragma once
// The display list's place in the engine's start and stop orders (ENGINE_SLOT_DISPLAY): the
// render state with its colour effects, the drawing cache and the renderer's screen list.
//
// The display manager starts in the same slot, after this module. It wraps it by reading the slot
// back and chaining, for example:
//     DisplayList_installEngineModule(ctx);
//     static Engine_Module inner; inner = DisplayList_engineModule();
//     Engine_Module mine = {myStart, myShutdown, myTeardown}; Engine_setModule(ctx, ENGINE_SLOT_DISPLAY, &mine);
// where myStart calls inner.start first, and myTeardown calls inner.teardown last.
#include "engine_modules.h"

// The module record itself (start, shutdown, teardown).
Engine_Module DisplayList_engineModule(void);
// Fills ENGINE_SLOT_DISPLAY with it; call before Engine_init.
int DisplayList_installEngineModule(Engine_Context *ctx);

int DisplayList_startModule(Engine_Context *ctx, const void *arg);
void DisplayList_teardownModule(Engine_Context *ctx);
