#include "wtls_wim.h"

int wtls_wim_isPresent(void) { return 0; }

int wtls_wim_openSession(uint8_t *, uint8_t *) { return 0; }

int wtls_wim_closeSession(uint8_t session) { return session; }

int C_GetMechanismList(uint8_t, uint8_t *, uint8_t *) { return 0; }

int C_GetMechanismInfo(uint8_t, uint8_t, uint16_t *flags)
{
    if (flags)
        *flags = 0;
    return 0;
}

int C_FindObjectsInit(uint8_t, const wtls_TokenAttribute *, int, uint16_t *) { return 0; }

int C_GenerateRandom(uint8_t, uint8_t *, int) { return 0; }

int device_Get_clientCertificate(int, const uint8_t *) { return 0; }
