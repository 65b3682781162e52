/*
 * Feeds the whole buffer to a new uchardet detector and translates the charset name it reports
 * into one of the UTIL_ENCODING codes. Names without a code, and failures, stay UNKNOWN.
 */
#include "util_encodingdetect.h"

#include <uchardet.h>

#include <cstring>
#include <strings.h>

int UTIL_EncodingAutoDetectBuff(const char *buf, unsigned int len)
{
    if (!buf || len == 0)
        return UTIL_ENCODING_UNKNOWN;
    uchardet_t ud = uchardet_new();
    if (!ud)
        return UTIL_ENCODING_UNKNOWN;
    int code = UTIL_ENCODING_UNKNOWN;
    if (uchardet_handle_data(ud, buf, len) == 0) {
        // Ending the data makes uchardet settle on its answer, so it comes before the charset is
        // asked for.
        uchardet_data_end(ud);
        const char *name = uchardet_get_charset(ud);
        if (!name || !*name)
            code = UTIL_ENCODING_UNKNOWN;
        else if (!strcasecmp(name, "ASCII"))
            code = UTIL_ENCODING_ASCII;
        else if (!strcasecmp(name, "UTF-8"))
            code = UTIL_ENCODING_UTF8;
        else if (!strcasecmp(name, "GB18030") || !strcasecmp(name, "GB2312") || !strcasecmp(name, "GBK"))
            code = UTIL_ENCODING_GBK;
        else if (!strcasecmp(name, "BIG5") || !strcasecmp(name, "BIG5-HKSCS"))
            code = UTIL_ENCODING_BIG5;
    }
    // The name belongs to the detector, so it is compared before this.
    uchardet_delete(ud);
    return code;
}
