#pragma once
// The Office agents the program plugs into the engine.
#include "engine.h"

// Puts the Office agents into the engine's agent slots; call before Engine_start.
int Office_installAgents(Engine_Context *ctx);
