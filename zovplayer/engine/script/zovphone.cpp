/* Phone extensions: the command set of FSCommand2 and the "FSCommand:" words of URL requests.
 * Commands that need a phone service the host does not offer keep their answer of -1. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

static void setTextVariable(ASContext *ctx, const ZovValue *name, const char *text)
{
    char *n = ASToString(ctx, name->payload, name->tag);
    if (!n) return;
    ZovValue v = {ASTagUndefined, 0};
    if (text && !ASTextResult(ctx, text, -1, &v)) { ZovPortFree(n); return; }
    ASSetVariable(ctx, n, &v);
    ZovPortFree(n);
}

static const char *const MonthNames[12] = {"January ", "February ", "March ", "April ", "May ", "June ", "July ",
                                           "August ", "September ", "October ", "November ", "December "};

int ASRunCommand(ASContext *ctx, int argc, ZovValue *args, ZovValue *result)
{
    char *name = argc > 0 ? ASToString(ctx, args[0].payload, args[0].tag) : NULL;
    if (!name) { ASFreeArgs(ctx, argc, args); return 0; }
    int32_t r = -1;
    ZovDateRecord d;
    ZovPortMemZero(&d, sizeof d);
    static const char *const DateWords[] = {"GetDateDay", "GetDateMonth", "GetDateWeekday", "GetDateYear",
                                            "GetTimeHours", "GetTimeMinutes", "GetTimeSeconds"};
    int dateWord = -1;
    for (int i = 0; i < 7; ++i)
        if (!ZovPortStrCaseCmp(name, DateWords[i])) dateWord = i;
    int locale = !ZovPortStrCaseCmp(name, "GetLocaleShortDate") ? 1 : !ZovPortStrCaseCmp(name, "GetLocaleLongDate") ? 2
               : !ZovPortStrCaseCmp(name, "GetLocaleTime") ? 3 : 0;
    if (dateWord >= 0 || locale) ZovPortGetDateTime(&d);
    if (dateWord >= 0) {
        const int values[7] = {d.day, d.month, d.dayOfWeek, d.year, d.hour, d.minute, d.second};
        r = values[dateWord];
    } else if (locale && argc > 1) {
        char buf[64];
        const char *text = NULL;
        if (locale == 1 && d.month >= 1 && d.month <= 12) {
            snprintf(buf, sizeof buf, "%d/%d/%d", d.month, d.day, d.year);
            text = buf;
        } else if (locale == 2 && d.month >= 1 && d.month <= 12) {
            snprintf(buf, sizeof buf, "%s%d, %d", MonthNames[d.month - 1], d.day, d.year);
            text = buf;
        } else if (locale == 3 && d.hour < 24) {
            snprintf(buf, sizeof buf, "%d%s%d%s%d", d.hour, d.minute >= 0 && d.minute <= 9 ? ":0" : ":", d.minute,
                     d.second >= 0 && d.second <= 9 ? ":0" : ":", d.second);
            text = buf;
        }
        setTextVariable(ctx, &args[1], text);
        r = 0;
    } else if (!ZovPortStrCaseCmp(name, "GetNetworkConnectStatus")) {
        r = 0;
    }
    ZovPortFree(name);
    ASFreeArgs(ctx, argc, args);
    result->tag = ASTagInt;
    result->payload = r;
    return 1;
}

/* The phone applications "FSCommand:exec" may open, by their kind. */
static int execKind(const char *target)
{
    static const char *const Kinds[] = {"wap", "telephone", "camera", "message", "contact"};
    for (int i = 0; i < 5; ++i)
        if (target && !ZovPortStrCaseCmp(target, Kinds[i])) return i + 1;
    return 0;
}

void ASRouteUrl(ASContext *, const char *url, const char *target, int flags)
{
    if (!url) return;
    if (ASStartsWithNoCase(url, "FSCommand:")) {
        const char *word = url + 10;
        int kind = !ZovPortStrCaseCmp(word, "exec") ? execKind(target) : 0;
        if (kind) ZovPortOpenUrl(kind, NULL);
        return;
    }
    /* Loading variables or movies has no host service here; a page opens in the browser only
     * for the web's own schemes, never a local file or another program's scheme. */
    if (flags & 0xC0) return;
    if (ASStartsWithNoCase(url, "http://") || ASStartsWithNoCase(url, "https://")) ZovPortOpenUrl(1, url);
}
