// The Office agents in the engine's slots.
#include "office_agents.h"

#include "metafile.h"
#include "ppt.h"

int Office_installAgents(Engine_Context *ctx)
{
    int e = Ppt_installAgent(ctx);
    return e ? e : Wmf_installAgent(ctx);
}
