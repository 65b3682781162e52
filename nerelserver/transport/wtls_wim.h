#pragma once
/* The security-token binding of the WTLS client. This phone has no wireless identity module, so
 * the binding is a null one: no token is present, a token session never opens and every request
 * answers 0 (not started). The WTLS client still asks it wherever a token would take part, and
 * ends those steps the way a token that cannot be used requires. The certificate manager's
 * client-certificate request is here too: this phone holds no client certificate. */
#include <stdint.h>

/* One attribute of a lookup template: its type and value. */
typedef struct {
    uint8_t type;
    const uint8_t *value;
    uint16_t length;
} wtls_TokenAttribute;

int wtls_wim_isPresent(void);
/* Non-zero: a token session is open (its handles filled). */
int wtls_wim_openSession(uint8_t *session, uint8_t *second);
int wtls_wim_closeSession(uint8_t session);
/* 0: the list and count are valid. */
int C_GetMechanismList(uint8_t session, uint8_t *list, uint8_t *count);
/* 0: the flags are valid. */
int C_GetMechanismInfo(uint8_t session, uint8_t mechanism, uint16_t *flags);
/* Non-zero: the request handle of a started lookup. */
int C_FindObjectsInit(uint8_t session, const wtls_TokenAttribute *attributes, int count, uint16_t *objects);
int C_GenerateRandom(uint8_t session, uint8_t *out, int length);
/* The certificate manager's client-certificate request for the authorities a server names (count,
 * then their bytes as the CertificateRequest carries them); non-zero: accepted. The phone holds no
 * client certificate, so every request is refused. */
int device_Get_clientCertificate(int count, const uint8_t *authorities);
