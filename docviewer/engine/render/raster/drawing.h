#pragma once
// The renderer fills the document core's drawing table (Engine_Drawing, engine_modules.h): call
// before Engine_init, in every program whose engine draws. 0, or EDR_NULL_ARGUMENT without a
// context. The image, display and display-manager installers call it themselves.
struct Engine_Context;
typedef struct Engine_Context Engine_Context;

int Render_installEngineDrawing(Engine_Context *ctx);
