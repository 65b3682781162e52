// The one place where the engine's modules and document agents are plugged in. Each module is a
// library the application links by name, so a module that is missing, or whose install routine
// has been renamed, stops the build instead of leaving the viewer without it.
#include "app_internal.h"

#include "agents.h"
#include "displaymodule.h"
#include "dispman.h"
#include "edr_doc.h"
#include "edr_navigate.h"
#include "engine.h"
#include "font.h"
#include "html.h"
#include "image.h"
#include "layout.h"
#include "mhtml.h"
#include "office_agents.h"
#include "pdf_agent.h"
#include "urlservices.h"

void App_installModules(Engine_Context *engine)
{
    // URL services first: the engine's start already opens its data folder through them.
    Web_installUrlServices();
    App_installProgressOps();
    Font_installEngineModule(engine);
    Image_installEngineModules(engine);
    // Stop (and a page left while loading) stops the pictures still loading.
    static const Edr_ImageStopper stopper = {ImageManager_blockJobs, ImageManager_unblockJobs,
                                             [](void *image) { Image_stopLoading((Image *)image); },
                                             [](void *image) { Image_stopIfQueued((Image *)image); }};
    Edr_setImageStopper(&stopper);
    DisplayList_installEngineModule(engine);
    Html_installAgent(engine);
    Agents_installAgents(engine);
    Layout_installHooks(engine);
    Dispman_installEngineModule(engine);
    Pdf_installAgent(engine);
    Office_installAgents(engine);
    Mhtml_installAgent(engine);
}

int App_loadChildRequest(Engine_Context *engine, Edr_NavRequest *request)
{
    return Html_loadChildRequest(engine, request);
}
