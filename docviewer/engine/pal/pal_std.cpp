// Clock, calendar and platform queries of the engine.
#include "pal_std.h"
#include "ustring.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <cerrno>
#include <clocale>

namespace {

const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isLeap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int64_t year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && isLeap(year) ? 29 : days[month];
}

// Days from 1970-01-01 to the first of the given month.
int64_t daysFromEpoch(int64_t year, int month)
{
    int64_t days = 0;
    for (int64_t y = 1970; y < year; y++)
        days += isLeap(y) ? 366 : 365;
    for (int64_t y = year; y < 1970; y++)
        days -= isLeap(y) ? 366 : 365;
    for (int m = 0; m < month; m++)
        days += daysInMonth(year, m);
    return days;
}

long standardOffset()
{
    tzset();
    return -timezone; /* seconds east of UTC */
}

bool daylightAt(int64_t seconds)
{
    time_t t = (time_t)seconds;
    struct tm tmv;
    localtime_r(&t, &tmv);
    return tmv.tm_isdst > 0;
}

void twoDigits(char *out, int v)
{
    out[0] = (char)('0' + (v / 10) % 10);
    out[1] = (char)('0' + v % 10);
}

} // namespace

uint32_t Pal_getTimeMs(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (uint32_t)((uint64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

uint64_t Pal_getTimeUs(void)
{
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    return (uint64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

void Pal_getCpuTimes(uint64_t *userUs, uint64_t *systemUs)
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) {
        *userUs = *systemUs = 0;
        return;
    }
    *userUs = (uint64_t)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec;
    *systemUs = (uint64_t)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec;
}

void Pal_gmtime(int64_t seconds, Pal_Tm *tm)
{
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    tm->hour = (int32_t)(rest / 3600);
    tm->min = (int32_t)(rest % 3600 / 60);
    tm->sec = (int32_t)(rest % 60);
    tm->wday = (int32_t)(((days % 7) + 7 + 4) % 7); /* 1970-01-01 was a Thursday */
    int64_t year = 1970;
    for (;;) {
        int len = isLeap(year) ? 366 : 365;
        if (days < 0) {
            year--;
            days += isLeap(year) ? 366 : 365;
        } else if (days >= len) {
            days -= len;
            year++;
        } else {
            break;
        }
    }
    tm->year = (int32_t)(year - 1900);
    tm->yday = (int32_t)days;
    int month = 0;
    while (days >= daysInMonth(year, month))
        days -= daysInMonth(year, month++);
    tm->mon = month;
    tm->mday = (int32_t)days + 1;
    tm->isdst = 0;
}

void Pal_localtime(int64_t seconds, Pal_Tm *tm)
{
    bool dst = daylightAt(seconds);
    Pal_gmtime(seconds + standardOffset() + (dst ? 3600 : 0), tm);
    tm->isdst = dst ? 1 : 0;
}

int64_t Pal_mktime(Pal_Tm *tm)
{
    int64_t year = 1900 + (int64_t)tm->year + tm->mon / 12;
    int month = tm->mon % 12;
    if (month < 0) {
        month += 12;
        year--;
    }
    int64_t seconds = (daysFromEpoch(year, month) + tm->mday - 1) * 86400 + (int64_t)tm->hour * 3600 +
                      (int64_t)tm->min * 60 + tm->sec;
    seconds -= standardOffset();
    if (tm->isdst > 0 || (tm->isdst < 0 && daylightAt(seconds)))
        seconds -= 3600;
    if (year > 2037 && seconds <= 0)
        seconds = 2147483647;
    return seconds;
}

char *Pal_asctime(const Pal_Tm *tm, char *buf, size_t size)
{
    const char *wd = tm->wday >= 0 && tm->wday < 7 ? kWeekdays[tm->wday] : "???";
    const char *mn = tm->mon >= 0 && tm->mon < 12 ? kMonths[tm->mon] : "???";
    Pal_snprintf(buf, size, "%.3s %.3s %.2d %.2d:%.2d:%.2d %d\n", wd, mn, tm->mday, tm->hour, tm->min,
                 tm->sec, tm->year + 1900);
    return buf;
}

size_t Pal_strftime(char *buf, size_t size, const char *format, const Pal_Tm *tm)
{
    if (size <= 2)
        return 0;
    size_t w = 0;
    for (const char *f = format; *f; f++) {
        char piece[4];
        size_t len = 0;
        if (*f != '%') {
            piece[len++] = *f;
        } else {
            f++;
            if (!*f)
                break;
            switch (*f) {
            case 'H': twoDigits(piece, tm->hour); len = 2; break;
            case 'I': twoDigits(piece, tm->hour % 12 == 0 ? 12 : tm->hour % 12); len = 2; break;
            case 'M': twoDigits(piece, tm->min); len = 2; break;
            case 'S': twoDigits(piece, tm->sec); len = 2; break;
            case 'd': twoDigits(piece, tm->mday); len = 2; break;
            case 'm': twoDigits(piece, tm->mon + 1); len = 2; break;
            case 'y': twoDigits(piece, (tm->year + 1900) % 100); len = 2; break;
            case 'Y': {
                int y = tm->year + 1900;
                twoDigits(piece, y / 100);
                twoDigits(piece + 2, y % 100);
                len = 4;
                break;
            }
            default: break; /* dropped with its letter */
            }
        }
        if (w + len + 1 > size)
            return 0;
        for (size_t i = 0; i < len; i++)
            buf[w++] = piece[i];
    }
    buf[w++] = 0;
    return w;
}

char *Pal_itoa(int32_t value, char *buf, int base)
{
    if (base < 2 || base > 36)
        base = 10;
    char digits[40];
    int n = 0;
    uint32_t mag = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    do {
        int d = (int)(mag % base);
        digits[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        mag /= base;
    } while (mag);
    char *p = buf;
    if (value < 0)
        *p++ = '-';
    while (n)
        *p++ = digits[--n];
    *p = 0;
    return buf;
}

int64_t Pal_time(void)
{
    return (int64_t)time(nullptr);
}

// The phone's language service answers with the code of the phone's language setting
// (PHONE_LANGUAGE, "en-us" when none is set): a language and a region, as "ja-jp" or "zh-tw",
// which the document formats tell their local variants by. Written in lower case with a hyphen.
const char *Pal_getSystemLanguage(void)
{
    static thread_local char code[16];
    const char *value = getenv("PHONE_LANGUAGE");
    while (value && *value && (unsigned char)*value <= ' ')
        value++;
    if (!value || !*value)
        value = "en-us";
    size_t n = 0;
    while ((unsigned char)value[n] > ' ' && n < sizeof code - 1) {
        const char c = value[n];
        code[n] = c == '_' ? '-' : c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
        n++;
    }
    code[n] = 0;
    return code;
}

int Pal_getSystemCharset(void)
{
    return 35;
}

int Pal_pollStop(const void *app)
{
    return app ? 0 : 23;
}

double Pal_fabs(double v)
{
    return v < 0 ? -v : v;
}

int Pal_abs(int v)
{
    return v < 0 ? -v : v;
}

int Pal_vsprintfBounded(char *buf, size_t size, const char *format, va_list args)
{
    return vsnprintf(buf, size, format, args);
}

int Pal_system(const char *const argv[])
{
    if (!argv)
        return 1;
    if (!argv[0] || !argv[0][0])
        return -1;
    extern char **environ;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}
