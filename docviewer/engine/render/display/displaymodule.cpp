// Engine start and stop of the display list.
#include "drawing.h"
#include "displaymodule.h"
#include "displaylist.h"

// Brings up the render state and drawing cache before the renderer and takes them down in the
// reverse order, through a module record placed in the engine's display slot.
int DisplayList_startModule(Engine_Context *ctx, const void *)
{
    int rc = DisplayList_initDefaults(ctx);
    if (!rc)
        rc = Render_init(ctx);
    return rc;
}

void DisplayList_teardownModule(Engine_Context *ctx)
{
    Render_shutdown(ctx);
    DisplayList_finalDefaults(ctx);
}

Engine_Module DisplayList_engineModule(void)
{
    return Engine_Module{DisplayList_startModule, nullptr, DisplayList_teardownModule};
}

int DisplayList_installEngineModule(Engine_Context *ctx)
{
    const Engine_Module m = DisplayList_engineModule();
    // The slot is filled only once the engine drawing is installed.
    const int rc = Render_installEngineDrawing(ctx);
    return rc ? rc : Engine_setModule(ctx, ENGINE_SLOT_DISPLAY, &m);
}
