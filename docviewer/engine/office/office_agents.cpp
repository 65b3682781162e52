// The Office agents in the engine's slots.
#include "office_agents.h"

#include "metafile.h"
#include "ppt.h"
#ifdef OFFICE_HAVE_WORD
#include "word_agent.h"
#endif
#ifdef OFFICE_HAVE_EXCEL
#include "xls_agent.h"
#endif

int Office_installAgents(Engine_Context *ctx)
{
    int e = Ppt_installAgent(ctx);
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
