/* The certificate queries of the agent's interface, answered from the certificate data the WTLS
 * side keeps for the browser's certificate list (whichever agent the program links provides it).
 * Kept apart from the posting calls so that a program using only those does not need that data. */
#include "fetchagent.h"

int wapFA_get_NoOfCerts(int *out)
{
    if (!out)
        return 0;
    return wtls_get_NoOfcerts(out);
}

int wapFA_get_ServerCertInfo(uint8_t flag, wtls_ServerCertInfo *out)
{
    if (!flag || !out)
        return 0;
    return wtls_get_serverCertInfo(out, 1, flag);
}
