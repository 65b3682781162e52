// The Office agents in the engine's slots.
#include "office_agents.h"

#include "metafile.h"
#include "officeart.h"
#include "ppt.h"
#ifdef OFFICE_HAVE_WORD
#include "word_agent.h"
#endif
#ifdef OFFICE_HAVE_EXCEL
#include "xls_agent.h"
#endif

int Office_installAgents(Engine_Context *ctx)
{
    // The drawing reader the agents share is ready before any of them opens a document.
    int e = OfficeArt_moduleInit(ctx);
    if (!e)
        e = Ppt_installAgent(ctx);
    if (!e)
        e = Wmf_installAgent(ctx);
#ifdef OFFICE_HAVE_WORD
    if (!e)
        e = Word_installAgent(ctx);
#endif
#ifdef OFFICE_HAVE_EXCEL
    if (!e)
        e = Excel_installAgent(ctx);
#endif
    return e;
}
