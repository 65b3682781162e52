#pragma once
/* The settings the browser request server hands to the connection database: the web-session
 * gateway record, the data link's call id and the session header text. Each is carried to the
 * dispatcher thread as a message. */
#include <stdint.h>

enum { DEVICE_SESSHDRS_MAX = 1549 };

typedef struct {
    uint8_t primary[4];   /* network order */
    uint16_t primaryPort;
    uint8_t secondary[4];
    uint16_t secondaryPort;
} device_GatewayRecord;

int device_set_internetaccess_profile(int16_t webSession, const device_GatewayRecord *gw);
int device_set_callID(int32_t linkId);
/* Texts of 1 to 1549 characters are taken; anything else gives 0. */
int device_set_sessionHeaders(const char *text);
