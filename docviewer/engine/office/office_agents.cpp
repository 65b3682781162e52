// The Office agents in the engine's slots.
#include "office_agents.h"

#include "metafile.h"
#include "officeart.h"
#include "ppt.h"
#include "word_agent.h"
#include "xls_agent.h"

int Office_installAgents(Engine_Context *ctx)
{
    // The drawing reader the agents share is ready before any of them opens a document.
    int e = OfficeArt_moduleInit(ctx);
    if (!e)
        e = Ppt_installAgent(ctx);
    if (!e)
        e = Wmf_installAgent(ctx);
    if (!e)
        e = Word_installAgent(ctx);
    if (!e)
        e = Excel_installAgent(ctx);
    return e;
}
