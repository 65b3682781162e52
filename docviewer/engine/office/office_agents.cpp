// The Office agents in the engine's slots.
#include "office_agents.h"

#include "ppt.h"

int Office_installAgents(Engine_Context *ctx) { return Ppt_installAgent(ctx); }
