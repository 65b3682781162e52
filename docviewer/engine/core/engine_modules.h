#pragma once
// Modules that stand above the document core (fonts, images, the render state, form controls,
// the display manager, the document agents) take their places in the start and stop orders
// through slots the program fills before Engine_init. The core calls them at their places and
// so depends on none of them: the libraries stack one way.
#include "edr_types.h"

struct Edr_AgentOps;

// Places in the orders, named after the first module that sits there.
typedef enum Engine_ModuleSlot {
    ENGINE_SLOT_FONT_BASE,    /* Engine_init: the font engine's base state */
    ENGINE_SLOT_URL_SERVICES, /* Engine_init: URL mapping and URL schemes */
    ENGINE_SLOT_FONTS,        /* Engine_start: the font engine on its folder (arg: the folder's Url) */
    ENGINE_SLOT_IMAGES,       /* Engine_start: sound output, the image manager (arg: the data folder) */
    ENGINE_SLOT_RENDER_STATE, /* Engine_start: placeholders, image cache, drawing lock, form classes */
    ENGINE_SLOT_DISPLAY,      /* Engine_start: display-list defaults, screen list, display manager */
    ENGINE_SLOT_COUNT
} Engine_ModuleSlot;

typedef struct Engine_Module {
    // 0 or an error; an error stops the start, and the teardown of every slot follows.
    int (*start)(Engine_Context *ctx, const void *arg);
    // Asks the module's threads to stop and joins them (Engine_shutdown); may be null.
    void (*shutdown)(Engine_Context *ctx);
    // Frees what start made; called whether or not start ran or succeeded; may be null.
    void (*teardown)(Engine_Context *ctx);
} Engine_Module;

// The agents register in this fixed order, whatever order the program installs them in.
typedef enum Engine_AgentSlot {
    ENGINE_AGENT_WORD,
    ENGINE_AGENT_PDF,
    ENGINE_AGENT_HTML,
    ENGINE_AGENT_TEXT,
    ENGINE_AGENT_POWERPOINT,
    ENGINE_AGENT_METAFILE,
    ENGINE_AGENT_IMAGE,
    ENGINE_AGENT_MHTML,
    ENGINE_AGENT_EXCEL,
    ENGINE_AGENT_COUNT
} Engine_AgentSlot;

// Drawing as the document core meets it, filled by the renderer (Render_installEngineDrawing),
// which stands above the core: the renderer's words of the engine made at Engine_init and freed
// at its teardown, and the pictures the core keeps for its views (their thumbnails), which only
// the renderer makes. A program that draws installs it before Engine_init; without it the core
// keeps no pictures (Edr_View_setThumbnail answers EDR_NULL_ARGUMENT).
struct Bitmap;
typedef struct Engine_Drawing {
    int (*start)(Engine_Context *ctx);    /* 0 or an error, which fails Engine_init */
    void (*teardown)(Engine_Context *ctx); /* called whether or not start ran */
    void (*destroyPicture)(struct Bitmap *picture);
    int (*copyPicture)(const struct Bitmap *picture, struct Bitmap **out); /* 0, or 1 out of memory */
    // Cuts or extends the picture to width x height keeping its top-left corner, new parts
    // white; 0 (also when it has that size already), or 1 when memory is short (unchanged then).
    int (*fitPicture)(Engine_Context *ctx, struct Bitmap **picture, int32_t width, int32_t height);
} Engine_Drawing;
// Copies the table (null empties it). EDR_NULL_ARGUMENT without a context.
int Engine_setDrawing(Engine_Context *ctx, const Engine_Drawing *drawing);

typedef int (*Engine_AgentRegisterFn)(Engine_Context *ctx, struct Edr_AgentOps *ops);

// Both copy what they are given; a null module or routine empties the slot. Call them before
// Engine_init; EDR_NULL_ARGUMENT for a slot out of range.
int Engine_setModule(Engine_Context *ctx, Engine_ModuleSlot slot, const Engine_Module *module);
int Engine_setAgent(Engine_Context *ctx, Engine_AgentSlot slot, Engine_AgentRegisterFn routine);

// Loading of a document's external resources (pictures): the image library installs the
// routine; without one a resource finishes at once without content. The routine runs on the
// document manager's thread without the document's lock and with a reference on the node; it
// answers 0 when the load started (the routine then settles the node's load state itself,
// through Edr_Doc_queueResourceSettle) or an error, after which the load counts as finished.
typedef int (*Engine_ResourceLoadFn)(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *node);
int Engine_setResourceLoader(Engine_Context *ctx, Engine_ResourceLoadFn routine);
// Whether a document may load a picture its style sheets name (1 yes): the web agents install the
// page's rules for sub-resources (secure pages, archives).
typedef int (*Engine_ResourceCheckFn)(Edr_Doc *doc, const struct Url *url);
int Engine_setResourceCheck(Engine_Context *ctx, Engine_ResourceCheckFn routine);
