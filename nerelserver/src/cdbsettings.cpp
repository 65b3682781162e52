/*
 * Packs each setting into a message for MOD_ADAPT and returns the result of posting it, or 0 for
 * input refused beforehand.
 */
#include "cdbsettings.h"

#include "stackmsg.h"

#include <string.h>

int device_set_internetaccess_profile(int16_t webSession, const device_GatewayRecord *gw)
{
    if (!gw)
        return 0;
    uint8_t rec[16];
    memset(rec, 0, sizeof rec);
    // Fields are placed by offset, free of struct padding; the reader must use the same offsets,
    // and the last two bytes stay 0.
    memcpy(rec, &webSession, 2);
    memcpy(rec + 2, gw->primary, 4);
    memcpy(rec + 6, &gw->primaryPort, 2);
    memcpy(rec + 8, gw->secondary, 4);
    memcpy(rec + 12, &gw->secondaryPort, 2);
    return device_Post_message(CDB_USR_SETWEBSESS, MOD_ADAPT, rec);
}

int device_set_callID(int32_t linkId)
{
    return device_Post_message(ADAPT_SET_CALLID, MOD_ADAPT, &linkId);
}

int device_set_sessionHeaders(const char *text)
{
    size_t n = text ? strlen(text) : 0;
    if (n < 1 || n > DEVICE_SESSHDRS_MAX)
        return 0;
    return device_Post_message(ADAPT_SET_SESSHDRS, MOD_ADAPT, text);
}
