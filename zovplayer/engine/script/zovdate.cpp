/* Date: the phone's local date and time and calendar arithmetic on a broken-down record, in
 * integers. Where the published class returns milliseconds since 1970, this one gives days
 * since 1 January 1970. Every fourth year is a leap year (no century rule). */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

// Keeps each date as a ZovDateRecord in the native field of a script object, and calculates by
// turning the calendar fields into a day number and back. ZovDateNormalize does this round trip
// after a construction from arguments and after a setter, and shiftZone runs it around UTC access.
// The script methods are thin wrappers that hand get or set a field code and a few flags. A date
// object whose native is NULL is an invalid date and answers NaN. Months count from 0; DaysBefore
// holds a common year, and days corrects it for leap years.
static const int32_t DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// C++ division cuts towards zero; this one rounds down, so floorDiv(-1, 1461) is -1 and the
// remainder taken from it is never negative. b must be positive.
static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

/* Days since 1 January 1970 of y, m, d; a month outside the year adds nothing. Wide, so a
 * hostile year cannot overflow. */
static int64_t days(int64_t y, int64_t m, int64_t d)
{
    // 719543 makes 1 January 1970 day 0: 365 * 1970 is 719050, plus 492 leap days, plus day 1.
    int64_t n = 365 * y + y / 4 + d - 719543;
    // y / 4 already counts the leap day of y itself, so January and February of a leap year give
    // it back. 1 January 1972 is 731 - 1 = 730, two common years after the start.
    if (m >= 0 && m <= 11) n += DaysBefore[m] - (y % 4 == 0 && m <= 1 ? 1 : 0);
    return n;
}

// The time of day plays no part, so the number changes once a day.
int64_t ZovDateDayNumber(const ZovDateRecord *d) { return days(d->year, d->month, d->day); }

// Returns 0 for Sunday to 6 for Saturday; month counts from 0. For 1 January 1970 t is 25567, the
// remainder by 7 is 3, and adding 1 gives 4, a Thursday.
int ZovDateWeekday(int32_t year, int32_t month, int32_t day)
{
    /* Day 0 of this count is a Saturday; floored so years before 1970 stay in 0..6 too. */
    int64_t t = days(year, month, day) + 719543 - 693976;
    return (int)((t - 7 * floorDiv(t, 7) + 1) % 7);
}

// Leaves low in 0..base-1 and moves the rest into high. 125 seconds become 5 with 2 minutes
// carried; -1 ms becomes 999 with one second borrowed.
void ZovDateCarry(int32_t *low, int32_t *high, int32_t base)
{
    int64_t l = *low, h = *high;
    int64_t q = floorDiv(l, base);
    l -= q * base;
    h += q;
    *low = (int32_t)l;
    *high = (int32_t)(uint32_t)(uint64_t)h;
}

void ZovDateNormalize(ZovDateRecord *d)
{
    // Smallest unit first, since each carry may push the next unit out of range. Days are not
    // carried into months here, as months differ in length; the day number below settles that.
    ZovDateCarry(&d->ms, &d->second, 1000);
    ZovDateCarry(&d->second, &d->minute, 60);
    ZovDateCarry(&d->minute, &d->hour, 60);
    ZovDateCarry(&d->hour, &d->day, 24);
    // Two-digit years mean 19xx. This comes before the month carry, so year 99 with month 12
    // becomes January 2000.
    if (d->year <= 99) d->year = (int32_t)((int64_t)d->year + 1900);
    ZovDateCarry(&d->month, &d->year, 12);
    // The month is within 0..11 by now, which days needs to count it. A day beyond its month is
    // fine: 30 February 2005 has the number of 2 March and is read back as that.
    int64_t n = ZovDateDayNumber(d);
    /* Four-year cycles of 1461 days from 1970; floored so days before 1970 stay in range. */
    int64_t q = floorDiv(n, 1461), r = n - 1461 * q;
    int64_t year = 1970 + 4 * q;
    // The years of a cycle have 365, 365, 366 and 365 days, the leap year third, so they start at
    // r = 0, 365, 730 and 1096.
    if (r >= 365 && r <= 729) { year += 1; r -= 365; }
    else if (r >= 730 && r <= 1095) { year += 2; r -= 730; }
    else if (r > 1095) { year += 3; r -= 1096; }
    // December needs no entry: what is left after eleven months falls in it.
    static const int32_t Lengths[11] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
    int32_t month = 0;
    for (; month < 11; ++month) {
        int32_t len = month == 1 && year % 4 == 0 ? 29 : Lengths[month];
        // r stays a day index from 0 within the month. For 1 March 1972, r is 60; January leaves
        // 29, February takes 29 and leaves 0, and March stops the loop.
        if (r - len < 0) break;
        r -= len;
    }
    d->year = (int32_t)(uint32_t)(uint64_t)year;
    d->month = month;
    d->day = (int32_t)r + 1;
    // Worked out last, from the corrected date, so it overrides whatever weekday the record held.
    d->dayOfWeek = ZovDateWeekday(d->year, d->month, d->day);
}

// Tells two failures apart: isDate 0 means a receiver that is not a date, while isDate 1 with a
// NULL return means a date without a valid record.
static ZovDateRecord *dateOf(const ZovValue *recv, int *isDate)
{
    *isDate = recv && recv->tag == ASKindDate && recv->payload;
    return *isDate ? (ZovDateRecord *)((ZovScriptObject *)recv->payload)->native : NULL;
}

/* An argument as a whole number (a fixed-point value floored); 0 when it is NaN or none. */
static int dateArg(ASContext *ctx, const ZovValue *v, int32_t *out)
{
    return ASArgNumber(ctx, v, ASRoundFloor, out);
}

static int intResult(ZovValue *r, int64_t n) { r->tag = ASTagInt; r->payload = (int32_t)(uint32_t)(uint64_t)n; return 1; }
static int nanResult(ZovValue *r) { r->tag = ASTagNaN; r->payload = 0; return 1; }

// With no arguments the record comes from the host clock, otherwise from up to seven numbers in
// the order year, month, day, hour, minute, second, ms.
int ASDateConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[12]) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovDateRecord *d = (ZovDateRecord *)ZovPortMalloc(sizeof *d);
    if (!d) { ASFreeArgs(ctx, argc, args); ASReportMemory(ctx); return 0; }
    ZovPortMemZero(d, sizeof *d);
    if (argc == 0) {
        ZovDateRecord host;
        // Host milliseconds and zone are not copied, so both stay 0 in the new record.
        ZovPortMemZero(&host, sizeof host);
        ZovPortGetDateTime(&host);
        d->year = host.year;
        // The host counts months from 1, the record from 0.
        d->month = host.month - 1;
        d->dayOfWeek = host.dayOfWeek % 7;   /* 1 Monday .. 7 Sunday to 0 Sunday .. 6 */
        d->day = host.day;
        d->hour = host.hour;
        d->minute = host.minute;
        d->second = host.second;
    } else {
        int32_t *fields[7] = {&d->year, &d->month, &d->day, &d->hour, &d->minute, &d->second, &d->ms};
        int valid = 1;
        // Runs from the last argument to the first and stops at the first that is no number;
        // arguments after the seventh are ignored.
        for (int i = (argc < 7 ? argc : 7) - 1; i >= 0 && valid; --i) valid = dateArg(ctx, &args[i], fields[i]);
        // One bad argument drops the record but not the construction: the script still gets a date
        // object, and its getters answer NaN.
        if (valid) ZovDateNormalize(d);
        else { ZovPortFree(d); d = NULL; }
    }
    ASFreeArgs(ctx, argc, args);
    ZovScriptObject *o = ASObjectNew();
    // The record has no owner until ASObjectLink, so it is freed here.
    if (!o) { ZovPortFree(d); ctx->outOfMemory = 1; return 0; }
    ASObjectLink(ctx, o, ASKindDate, d);
    ZovScriptObject *proto = ASClassPrototype(ctx, 12);
    if (proto) {
        ZovValue pv = {ASKindPlain, (intptr_t)proto};
        // The __proto__ entry holds a reference of its own, hence the count is raised before the
        // prototype is stored.
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &o->vars, "__proto__", &pv);
    }
    result->tag = ASKindDate;
    result->payload = (intptr_t)o;
    return 1;
}

/* Getters: one field of the record. A UTC getter reads it with the time-zone offset added to
 * the minutes and takes it off again afterwards. */
enum { FYear, FMonth, FDayOfWeek, FDay, FHours, FMinutes, FSeconds, FMs, FZone, FTime, FYear1900 };

// The array follows the order of the F codes and must be kept in step with them. FTime and
// FYear1900 lie past its end; get handles both before it comes here.
static int32_t *field(ZovDateRecord *d, int f)
{
    int32_t *const fields[] = {&d->year, &d->month, &d->dayOfWeek, &d->day, &d->hour, &d->minute, &d->second, &d->ms, &d->zone};
    return fields[f];
}

// sign 1 goes from local time to UTC, -1 back again; zone is in minutes. Normalising at once lets
// the shift reach hour, day, month and year.
static void shiftZone(ZovDateRecord *d, int sign)
{
    d->minute = (int32_t)(uint32_t)((uint64_t)(int64_t)d->minute + (uint64_t)((int64_t)sign * d->zone));
    ZovDateNormalize(d);
}

static int get(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result, int f, int utc)
{
    ASFreeArgs(ctx, argc, args);
    int isDate;
    ZovDateRecord *d = dateOf(recv, &isDate);
    if (!isDate) return 0;
    if (!d) return nanResult(result);
    switch (f) {
    case FTime: return intResult(result, ZovDateDayNumber(d));
    case FYear1900: return intResult(result, (int64_t)d->year - 1900);
    default:
        if (!utc) return intResult(result, *field(d, f));
        shiftZone(d, 1);
        // Must be read between the two shifts, as the record itself is changed for a moment. With
        // 23:30 and zone 60 it holds 0:30 of the next day, so the UTC hour is 0.
        int32_t v = *field(d, f);
        shiftZone(d, -1);
        return intResult(result, v);
    }
}

/* Setters: one field, or for the year setters up to three (year, month, day), taken from the
 * last argument to the first. A UTC setter stores with the offset added to the minutes; its
 * minutes setter stores the argument less the offset instead. */
enum { Local, Utc, UtcMinutes };

// On success the result is the new day number. count is how many arguments may be used; f matters
// just when count is 1, as the year setters take their fields from Order.
static int set(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result, int f, int count, int shortYear, int utc)
{
    int isDate;
    ZovDateRecord *d = dateOf(recv, &isDate);
    if (!isDate) { ASFreeArgs(ctx, argc, args); return 0; }
    // An invalid date cannot be repaired by a setter: there is no record to write to.
    if (!d || argc == 0) { ASFreeArgs(ctx, argc, args); return nanResult(result); }
    if (utc) shiftZone(d, 1);
    static const int Order[] = {FYear, FMonth, FDay};
    int n = argc < count ? argc : count;
    int valid = 1;
    for (int i = n - 1; i >= 0 && valid; --i) {
        int32_t v;
        valid = dateArg(ctx, &args[i], &v);
        if (!valid) break;
        int which = count > 1 ? Order[i] : f;
        // 95 becomes 1995. Without shortYear, ZovDateNormalize still does the same to years up to
        // 99.
        if (which == FYear && shortYear && v < 100) v += 1900;
        // The record is in UTC here, and subtracting the zone brings it back to local time. With
        // local 23:30, zone 60 and argument 15, the hour is 0 and the minute -45, which normalises
        // to 23:15 of the day before.
        if (utc == UtcMinutes) v = (int32_t)(uint32_t)((uint64_t)(int64_t)v - (uint64_t)(int64_t)d->zone);
        *field(d, which) = v;
    }
    ASFreeArgs(ctx, argc, args);
    if (!valid) {
        // Takes the offset off again, so that a failed call does not leave the record in UTC.
        if (utc) shiftZone(d, -1);
        return nanResult(result);
    }
    // shiftZone normalises as well. UtcMinutes must not shift back, since its stored value has the
    // offset taken off already.
    if (utc == Utc) shiftZone(d, -1);
    else ZovDateNormalize(d);
    return intResult(result, ZovDateDayNumber(d));
}

#define AS_DATE_ARGS ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *out
int ASDateGetDate(AS_DATE_ARGS) { return get(c, r, n, a, out, FDay, 0); }
int ASDateGetDay(AS_DATE_ARGS) { return get(c, r, n, a, out, FDayOfWeek, 0); }
int ASDateGetFullYear(AS_DATE_ARGS) { return get(c, r, n, a, out, FYear, 0); }
int ASDateGetHours(AS_DATE_ARGS) { return get(c, r, n, a, out, FHours, 0); }
int ASDateGetMilliseconds(AS_DATE_ARGS) { return get(c, r, n, a, out, FMs, 0); }
int ASDateGetMinutes(AS_DATE_ARGS) { return get(c, r, n, a, out, FMinutes, 0); }
int ASDateGetMonth(AS_DATE_ARGS) { return get(c, r, n, a, out, FMonth, 0); }
int ASDateGetSeconds(AS_DATE_ARGS) { return get(c, r, n, a, out, FSeconds, 0); }
int ASDateGetTime(AS_DATE_ARGS) { return get(c, r, n, a, out, FTime, 0); }
int ASDateGetTimezoneOffset(AS_DATE_ARGS) { return get(c, r, n, a, out, FZone, 0); }
int ASDateGetUTCDate(AS_DATE_ARGS) { return get(c, r, n, a, out, FDay, 1); }
int ASDateGetUTCDay(AS_DATE_ARGS) { return get(c, r, n, a, out, FDayOfWeek, 1); }
int ASDateGetUTCFullYear(AS_DATE_ARGS) { return get(c, r, n, a, out, FYear, 1); }
int ASDateGetUTCHours(AS_DATE_ARGS) { return get(c, r, n, a, out, FHours, 1); }
int ASDateGetUTCMilliseconds(AS_DATE_ARGS) { return get(c, r, n, a, out, FMs, 1); }
int ASDateGetUTCMinutes(AS_DATE_ARGS) { return get(c, r, n, a, out, FMinutes, 1); }
int ASDateGetUTCMonth(AS_DATE_ARGS) { return get(c, r, n, a, out, FMonth, 1); }
int ASDateGetUTCSeconds(AS_DATE_ARGS) { return get(c, r, n, a, out, FSeconds, 1); }
int ASDateGetYear(AS_DATE_ARGS) { return get(c, r, n, a, out, FYear1900, 0); }
int ASDateSetDate(AS_DATE_ARGS) { return set(c, r, n, a, out, FDay, 1, 0, Local); }
int ASDateSetFullYear(AS_DATE_ARGS) { return set(c, r, n, a, out, FYear, 3, 0, Local); }
int ASDateSetHours(AS_DATE_ARGS) { return set(c, r, n, a, out, FHours, 1, 0, Local); }
int ASDateSetMilliseconds(AS_DATE_ARGS) { return set(c, r, n, a, out, FMs, 1, 0, Local); }
int ASDateSetMinutes(AS_DATE_ARGS) { return set(c, r, n, a, out, FMinutes, 1, 0, Local); }
int ASDateSetMonth(AS_DATE_ARGS) { return set(c, r, n, a, out, FMonth, 1, 0, Local); }
int ASDateSetSeconds(AS_DATE_ARGS) { return set(c, r, n, a, out, FSeconds, 1, 0, Local); }
int ASDateSetUTCDate(AS_DATE_ARGS) { return set(c, r, n, a, out, FDay, 1, 0, Utc); }
int ASDateSetUTCFullYear(AS_DATE_ARGS) { return set(c, r, n, a, out, FYear, 3, 0, Utc); }
int ASDateSetUTCHours(AS_DATE_ARGS) { return set(c, r, n, a, out, FHours, 1, 0, Utc); }
int ASDateSetUTCMilliseconds(AS_DATE_ARGS) { return set(c, r, n, a, out, FMs, 1, 0, Utc); }
// The one setter with UtcMinutes, because the field it replaces is the one that carries the
// offset.
int ASDateSetUTCMinutes(AS_DATE_ARGS) { return set(c, r, n, a, out, FMinutes, 1, 0, UtcMinutes); }
int ASDateSetUTCMonth(AS_DATE_ARGS) { return set(c, r, n, a, out, FMonth, 1, 0, Utc); }
int ASDateSetUTCSeconds(AS_DATE_ARGS) { return set(c, r, n, a, out, FSeconds, 1, 0, Utc); }
int ASDateSetYear(AS_DATE_ARGS) { return set(c, r, n, a, out, FYear, 3, 1, Local); }

/* setTime and UTC take anything and do nothing. */
int ASDateSetTime(AS_DATE_ARGS) { (void)r; (void)out; ASFreeArgs(c, n, a); return 0; }
int ASDateUTC(AS_DATE_ARGS) { (void)r; (void)out; ASFreeArgs(c, n, a); return 0; }
#undef AS_DATE_ARGS

// The trailing spaces separate the parts of the text, so a name left out leaves no gap.
static const char *const DayNames[7] = {"Sun ", "Mon ", "Tue ", "Wed ", "Thu ", "Fri ", "Sat "};
static const char *const MonthNames[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                           "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

// Gives text such as "Thu Jan 1 00:00:00 GMT+0000 1970".
int ASDateToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    int isDate;
    ZovDateRecord *d = dateOf(recv, &isDate);
    if (!isDate) return 0;
    if (!d) return nanResult(result);
    char buf[64];
    // The sign is printed apart from the hours. zone is what must be added to local time to reach
    // UTC, so its sign is turned round: -60 prints as GMT+0100.
    int32_t zone = d->zone < 0 ? -d->zone : d->zone;
    int n = snprintf(buf, sizeof buf, "%s%s%d %02d:%02d:%02d GMT%c%02d00 ",
                     d->dayOfWeek >= 0 && d->dayOfWeek <= 6 ? DayNames[d->dayOfWeek] : "",
                     d->month >= 0 && d->month <= 11 ? MonthNames[d->month] : "", d->day, d->hour, d->minute,
                     d->second, d->zone <= 0 ? '+' : '-', zone / 60);
    // snprintf returns the length it wanted, not what it wrote; after a cut the real length is
    // measured, as it is the offset for the year.
    if (n < 0 || n >= (int)sizeof buf) n = (int)strlen(buf);
    char year[16];
    int yl = snprintf(year, sizeof year, "%d", d->year);
    // The year is added whole or not at all; the strict comparison leaves room for its terminator.
    if (n + yl < (int)sizeof buf) { memcpy(buf + n, year, (size_t)yl + 1); n += yl; }
    return ASTextResult(ctx, buf, n, result);
}
