/* Date: the phone's local date and time and calendar arithmetic on a broken-down record, in
 * integers. Where the published class returns milliseconds since 1970, this one gives days
 * since 1 January 1970. Every fourth year is a leap year (no century rule). */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

typedef struct {
    int32_t year, month, dayOfWeek, day, hours, minutes, seconds, ms, zone;
} ASDate;

static const int32_t DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

/* Days since 1 January 1970; a month outside the year adds nothing. Wide, so a hostile year
 * cannot overflow. */
static int64_t dayNumber(int64_t y, int64_t m, int64_t d)
{
    int64_t n = 365 * y + y / 4 + d - 719543;
    if (m >= 0 && m <= 11) n += DaysBefore[m] - (y % 4 == 0 && m <= 1 ? 1 : 0);
    return n;
}

static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

static void carry(int32_t *low, int32_t *high, int32_t base)
{
    int64_t l = *low, h = *high;
    int64_t q = floorDiv(l, base);
    l -= q * base;
    h += q;
    *low = (int32_t)l;
    *high = (int32_t)(uint32_t)(uint64_t)h;
}

static void normalize(ASDate *d)
{
    carry(&d->ms, &d->seconds, 1000);
    carry(&d->seconds, &d->minutes, 60);
    carry(&d->minutes, &d->hours, 60);
    carry(&d->hours, &d->day, 24);
    if (d->year <= 99) d->year = (int32_t)((int64_t)d->year + 1900);
    carry(&d->month, &d->year, 12);
    int64_t n = dayNumber(d->year, d->month, d->day);
    /* Four-year cycles of 1461 days from 1970; floored so days before 1970 stay in range. */
    int64_t q = floorDiv(n, 1461), r = n - 1461 * q;
    int64_t year = 1970 + 4 * q;
    if (r >= 365 && r <= 729) { year += 1; r -= 365; }
    else if (r >= 730 && r <= 1095) { year += 2; r -= 730; }
    else if (r > 1095) { year += 3; r -= 1096; }
    static const int32_t Lengths[11] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    int32_t month = 0;
    for (; month < 11; ++month) {
        int32_t len = month == 1 && year % 4 == 0 ? 29 : Lengths[month];
        if (r - len < 0) break;
        r -= len;
    }
    d->year = (int32_t)(uint32_t)(uint64_t)year;
    d->month = month;
    d->day = (int32_t)r + 1;
    d->dayOfWeek = (int32_t)(n + 4 - 7 * floorDiv(n + 4, 7));
}

static ASDate *dateOf(const ZovValue *recv, int *isDate)
{
    *isDate = recv && recv->tag == ASKindDate && recv->payload;
    return *isDate ? (ASDate *)((ZovScriptObject *)recv->payload)->native : NULL;
}

/* An argument as a whole number (a fixed-point value floored); 0 when it is NaN or none. */
static int dateArg(ASContext *ctx, const ZovValue *v, int32_t *out)
{
    return ASArgNumber(ctx, v, ASRoundFloor, out);
}

static int intResult(ZovValue *r, int64_t n) { r->tag = ASTagInt; r->payload = (int32_t)(uint32_t)(uint64_t)n; return 1; }
static int nanResult(ZovValue *r) { r->tag = ASTagNaN; r->payload = 0; return 1; }

int ASDateConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[12]) { ASFreeArgs(ctx, argc, args); return 0; }
    ASDate *d = (ASDate *)ZovPortMalloc(sizeof *d);
    if (!d) { ASFreeArgs(ctx, argc, args); ASReportMemory(ctx); return 0; }
    ZovPortMemZero(d, sizeof *d);
    if (argc == 0) {
        ZovDateRecord host;
        ZovPortMemZero(&host, sizeof host);
        ZovPortGetDateTime(&host);
        d->year = host.year;
        d->month = host.month - 1;
        d->dayOfWeek = host.dayOfWeek % 7;   /* 1 Monday .. 7 Sunday to 0 Sunday .. 6 */
        d->day = host.day;
        d->hours = host.hour;
        d->minutes = host.minute;
        d->seconds = host.second;
    } else {
        int32_t *fields[7] = {&d->year, &d->month, &d->day, &d->hours, &d->minutes, &d->seconds, &d->ms};
        int valid = 1;
        for (int i = (argc < 7 ? argc : 7) - 1; i >= 0 && valid; --i) valid = dateArg(ctx, &args[i], fields[i]);
        if (valid) normalize(d);
        else { ZovPortFree(d); d = NULL; }
    }
    ASFreeArgs(ctx, argc, args);
    ZovScriptObject *o = ASObjectNew();
    if (!o) { ZovPortFree(d); ctx->outOfMemory = 1; return 0; }
    ASObjectLink(ctx, o, ASKindDate, d);
    ZovScriptObject *proto = ASClassPrototype(ctx, 12);
    if (proto) {
        ZovValue pv = {ASKindPlain, (intptr_t)proto};
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &o->vars, "__proto__", &pv);
    }
    result->tag = ASKindDate;
    result->payload = (intptr_t)o;
    return 1;
}

/* Getters: one field of the record. */
enum { FYear, FMonth, FDayOfWeek, FDay, FHours, FMinutes, FSeconds, FMs, FZone, FTime, FYear1900 };

static int get(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result, int field)
{
    ASFreeArgs(ctx, argc, args);
    int isDate;
    ASDate *d = dateOf(recv, &isDate);
    if (!isDate) return 0;
    if (!d) return nanResult(result);
    switch (field) {
    case FTime: return intResult(result, dayNumber(d->year, d->month, d->day));
    case FYear1900: return intResult(result, (int64_t)d->year - 1900);
    default: return intResult(result, (&d->year)[field]);
    }
}

/* Setters: up to three fields from the given one on (year, month, day for the year setters),
 * taken from the last argument to the first. */
static int set(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result, int field, int count, int shortYear)
{
    int isDate;
    ASDate *d = dateOf(recv, &isDate);
    if (!isDate) { ASFreeArgs(ctx, argc, args); return 0; }
    if (!d || argc == 0) { ASFreeArgs(ctx, argc, args); return nanResult(result); }
    static const int Order[] = {FYear, FMonth, FDay};
    int n = argc < count ? argc : count;
    int valid = 1;
    for (int i = n - 1; i >= 0 && valid; --i) {
        int32_t v;
        valid = dateArg(ctx, &args[i], &v);
        if (!valid) break;
        int f = count > 1 ? Order[i] : field;
        if (f == FYear && shortYear && v < 100) v += 1900;
        (&d->year)[f] = v;
    }
    ASFreeArgs(ctx, argc, args);
    if (!valid) return nanResult(result);
    normalize(d);
    return intResult(result, dayNumber(d->year, d->month, d->day));
}

static const char *const DayNames[7] = {"Sun ", "Mon ", "Tue ", "Wed ", "Thu ", "Fri ", "Sat "};
static const char *const MonthNames[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                           "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

static int dateToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    int isDate;
    ASDate *d = dateOf(recv, &isDate);
    if (!isDate) return 0;
    if (!d) return nanResult(result);
    char buf[64];
    int32_t zone = d->zone < 0 ? -d->zone : d->zone;
    int n = snprintf(buf, sizeof buf, "%s%s%d %02d:%02d:%02d GMT%c%02d00 ",
                     d->dayOfWeek >= 0 && d->dayOfWeek <= 6 ? DayNames[d->dayOfWeek] : "",
                     d->month >= 0 && d->month <= 11 ? MonthNames[d->month] : "", d->day, d->hours, d->minutes,
                     d->seconds, d->zone <= 0 ? '+' : '-', zone / 60);
    if (n < 0 || n >= (int)sizeof buf) n = (int)strlen(buf);
    char year[16];
    int yl = snprintf(year, sizeof year, "%d", d->year);
    if (n + yl < (int)sizeof buf) { memcpy(buf + n, year, (size_t)yl + 1); n += yl; }
    return ASTextResult(ctx, buf, n, result);
}

static int noResult(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *)
{
    ASFreeArgs(ctx, argc, args);
    return 0;
}

#define GETTER(name, field) \
    static int name(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *out) { return get(c, r, n, a, out, field); }
#define SETTER(name, field, count, shortYear) \
    static int name(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *out) { return set(c, r, n, a, out, field, count, shortYear); }
GETTER(getDate, FDay) GETTER(getDay, FDayOfWeek) GETTER(getFullYear, FYear) GETTER(getHours, FHours)
GETTER(getMilliseconds, FMs) GETTER(getMinutes, FMinutes) GETTER(getMonth, FMonth) GETTER(getSeconds, FSeconds)
GETTER(getTime, FTime) GETTER(getZone, FZone) GETTER(getYear, FYear1900)
SETTER(setDate, FDay, 1, 0) SETTER(setFullYear, FYear, 3, 0) SETTER(setYear, FYear, 3, 1) SETTER(setHours, FHours, 1, 0)
SETTER(setMs, FMs, 1, 0) SETTER(setMinutes, FMinutes, 1, 0) SETTER(setMonth, FMonth, 1, 0) SETTER(setSeconds, FSeconds, 1, 0)
#undef GETTER
#undef SETTER

/* The time-zone offset is always 0 (no routine changes it), so the UTC members read and write
 * the same fields as the local ones. */
static const struct {
    const char *name;
    ASNative routine;
} Routines[] = {
    {"getDate", getDate}, {"getDay", getDay}, {"getFullYear", getFullYear}, {"getHours", getHours},
    {"getMilliseconds", getMilliseconds}, {"getMinutes", getMinutes}, {"getMonth", getMonth},
    {"getSeconds", getSeconds}, {"getTime", getTime}, {"getTimezoneOffset", getZone},
    {"getUTCDate", getDate}, {"getUTCDay", getDay}, {"getUTCFullYear", getFullYear}, {"getUTCHours", getHours},
    {"getUTCMilliseconds", getMilliseconds}, {"getUTCMinutes", getMinutes}, {"getUTCMonth", getMonth},
    {"getUTCSeconds", getSeconds}, {"getYear", getYear},
    {"setDate", setDate}, {"setFullYear", setFullYear}, {"setHours", setHours}, {"setMilliseconds", setMs},
    {"setMinutes", setMinutes}, {"setMonth", setMonth}, {"setSeconds", setSeconds}, {"setTime", noResult},
    {"setUTCDate", setDate}, {"setUTCFullYear", setFullYear}, {"setUTCHours", setHours},
    {"setUTCMilliseconds", setMs}, {"setUTCMinutes", setMinutes}, {"setUTCMonth", setMonth},
    {"setUTCSeconds", setSeconds}, {"setYear", setYear}, {"toString", dateToString}, {"UTC", noResult}};

ASNative ASDateRoutine(const char *name)
{
    for (size_t i = 0; i < sizeof Routines / sizeof Routines[0]; ++i)
        if (!ZovPortStrCaseCmp(Routines[i].name, name)) return Routines[i].routine;
    return NULL;
}
