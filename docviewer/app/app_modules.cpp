// The one place where the engine's modules and document agents are plugged in. The build says
// which exist (DV_HAVE_<MODULE> with the header that declares the module's install routine);
// whatever is missing is named by App_missingModules and the program runs without it.
#include "app_internal.h"

#include "edr_navigate.h"
#include "engine.h"
#include "urlservices.h"

#include <string>

#ifdef DV_HAVE_FONTS
#include DV_FONTS_HEADER
#endif
#ifdef DV_HAVE_IMAGES
#include DV_IMAGES_HEADER
#include "edr_doc.h"
#endif
#ifdef DV_HAVE_DISPLAY
#include DV_DISPLAY_HEADER
#endif
#ifdef DV_HAVE_HTML
#include DV_HTML_HEADER
#endif
#ifdef DV_HAVE_AGENTS
#include DV_AGENTS_HEADER
#endif
#ifdef DV_HAVE_LAYOUT
#include DV_LAYOUT_HEADER
#endif
#ifdef DV_HAVE_DISPMAN
#include DV_DISPMAN_HEADER
#endif
#ifdef DV_HAVE_PDF
#include DV_PDF_HEADER
#endif
#ifdef DV_HAVE_OFFICE
#include DV_OFFICE_HEADER
#endif
#ifdef DV_HAVE_MHTML
#include DV_MHTML_HEADER
#endif

void App_installModules(Engine_Context *engine)
{
    // URL services first: the engine's start already opens its data folder through them.
    Web_installUrlServices();
    (void)engine;
    App_installProgressOps();
#ifdef DV_HAVE_FONTS
    Font_installEngineModule(engine);
#endif
#ifdef DV_HAVE_IMAGES
    Image_installEngineModules(engine);
    // Stop (and a page left while loading) stops the pictures still loading.
    static const Edr_ImageStopper stopper = {ImageManager_blockJobs, ImageManager_unblockJobs,
                                             [](void *image) { Image_stopLoading((Image *)image); },
                                             [](void *image) { Image_stopIfQueued((Image *)image); }};
    Edr_setImageStopper(&stopper);
#endif
#ifdef DV_HAVE_DISPLAY
    DisplayList_installEngineModule(engine);
#endif
#ifdef DV_HAVE_HTML
    Html_installAgent(engine);
#endif
#ifdef DV_HAVE_AGENTS
    DV_AGENTS_INSTALL(engine);
#endif
#ifdef DV_HAVE_LAYOUT
    Layout_installHooks(engine);
#endif
#ifdef DV_HAVE_DISPMAN
    DV_DISPMAN_INSTALL(engine);
#endif
#ifdef DV_HAVE_PDF
    Pdf_installAgent(engine);
#endif
#ifdef DV_HAVE_OFFICE
    Office_installAgents(engine);
#endif
#ifdef DV_HAVE_MHTML
    Mhtml_installAgent(engine);
#endif
}

const char *App_missingModules(void)
{
    static const std::string missing = [] {
        std::string m;
        auto add = [&m](const char *name) { m += (m.empty() ? "" : ", ") + std::string(name); };
        (void)add; /* unused when every module is there */
#ifndef DV_HAVE_FONTS
        add("fonts");
#endif
#ifndef DV_HAVE_IMAGES
        add("images");
#endif
#ifndef DV_HAVE_DISPLAY
        add("display list");
#endif
#ifndef DV_HAVE_HTML
        add("HTML agent");
#endif
#ifndef DV_HAVE_AGENTS
        add("text and image agents");
#endif
#ifndef DV_HAVE_LAYOUT
        add("layout");
#endif
#ifndef DV_HAVE_DISPMAN
        add("display manager");
#endif
#ifndef DV_HAVE_PDF
        add("PDF agent");
#endif
#ifndef DV_HAVE_OFFICE
        add("Office agents");
#endif
#ifndef DV_HAVE_MHTML
        add("web archive agent");
#endif
        return m;
    }();
    return missing.c_str();
}

int App_loadChildRequest(Engine_Context *engine, Edr_NavRequest *request)
{
#ifdef DV_HAVE_HTML
    return Html_loadChildRequest(engine, request);
#else
    (void)engine;
    (void)request;
    return 0;
#endif
}

int App_canDisplayDocuments(void)
{
#if defined(DV_HAVE_LAYOUT) && defined(DV_HAVE_DISPLAY) && defined(DV_HAVE_DISPMAN) && defined(DV_HAVE_FONTS)
    return 1;
#else
    return 0;
#endif
}
