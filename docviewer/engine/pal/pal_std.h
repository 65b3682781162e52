#pragma once
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The engine's one road to the standard library, clock and calendar. Formatting is always bounded
// (Pal_snprintf in ustring.h, and Pal_sprintf below, which takes the size from its array), and a
// program is run without a shell (Pal_system below).

typedef struct Pal_Tm {
    int32_t sec;
    int32_t min;
    int32_t hour;
    int32_t mday;  /* 1-31 */
    int32_t mon;   /* 0-11 */
    int32_t year;  /* since 1900 */
    int32_t wday;  /* 0 = Sunday */
    int32_t yday;  /* 0-365 */
    int32_t isdst; /* 1, 0, or negative: not known */
} Pal_Tm;

uint32_t Pal_getTimeMs(void);
uint64_t Pal_getTimeUs(void);
void Pal_getCpuTimes(uint64_t *userUs, uint64_t *systemUs);
void Pal_gmtime(int64_t seconds, Pal_Tm *tm);
void Pal_localtime(int64_t seconds, Pal_Tm *tm);
int64_t Pal_mktime(Pal_Tm *tm);
// buf must hold 26 bytes at least; returns buf.
char *Pal_asctime(const Pal_Tm *tm, char *buf, size_t size);
size_t Pal_strftime(char *buf, size_t size, const char *format, const Pal_Tm *tm);
char *Pal_itoa(int32_t value, char *buf, int base);
int64_t Pal_time(void);

// setjmp can't be wrapped in a routine of its own: the frame it saves would be gone.
typedef jmp_buf Pal_JmpBuf;
#define Pal_setjmp(buf) setjmp(buf)
#define Pal_longjmp(buf, value) longjmp((buf), (value))

const char *Pal_getSystemLanguage(void);
int Pal_getSystemCharset(void);
int Pal_pollStop(const void *app);

double Pal_fabs(double v);
int Pal_abs(int v);

// Pass-throughs.
inline char *Pal_strcpy(char *d, const char *s) { return strcpy(d, s); }
inline char *Pal_strncpy(char *d, const char *s, size_t n) { return strncpy(d, s, n); }
inline char *Pal_strcat(char *d, const char *s) { return strcat(d, s); }
inline char *Pal_strncat(char *d, const char *s, size_t n) { return strncat(d, s, n); }
inline int Pal_strcmp(const char *a, const char *b) { return strcmp(a, b); }
inline int Pal_strncmp(const char *a, const char *b, size_t n) { return strncmp(a, b, n); }
inline const char *Pal_strchr(const char *s, int c) { return strchr(s, c); }
inline const char *Pal_strrchr(const char *s, int c) { return strrchr(s, c); }
inline const char *Pal_strstr(const char *h, const char *n) { return strstr(h, n); }
inline char *Pal_strtok(char *s, const char *d) { return strtok(s, d); }
inline size_t Pal_strlen(const char *s) { return strlen(s); }
inline const char *Pal_strerror(int e) { return strerror(e); }
inline const void *Pal_memchr(const void *s, int c, size_t n) { return memchr(s, c, n); }
inline int Pal_memcmp(const void *a, const void *b, size_t n) { return memcmp(a, b, n); }
inline double Pal_atof(const char *s) { return atof(s); }
inline int Pal_atoi(const char *s) { return atoi(s); }
inline long Pal_atol(const char *s) { return atol(s); }
inline long Pal_strtol(const char *s, char **e, int b) { return strtol(s, e, b); }
inline double Pal_strtod(const char *s, char **e) { return strtod(s, e); }
inline unsigned long Pal_strtoul(const char *s, char **e, int b) { return strtoul(s, e, b); }
#define Pal_sscanf sscanf
inline double Pal_sin(double v) { return sin(v); }
inline double Pal_cos(double v) { return cos(v); }
inline double Pal_tan(double v) { return tan(v); }
inline double Pal_asin(double v) { return asin(v); }
inline double Pal_acos(double v) { return acos(v); }
inline double Pal_atan(double v) { return atan(v); }
inline double Pal_atan2(double y, double x) { return atan2(y, x); }
inline double Pal_exp(double v) { return exp(v); }
inline double Pal_log(double v) { return log(v); }
inline double Pal_log10(double v) { return log10(v); }
inline double Pal_pow(double a, double b) { return pow(a, b); }
inline double Pal_sqrt(double v) { return sqrt(v); }
inline double Pal_ceil(double v) { return ceil(v); }
inline double Pal_floor(double v) { return floor(v); }
inline double Pal_fmod(double a, double b) { return fmod(a, b); }
inline double Pal_modf(double v, double *i) { return modf(v, i); }
inline FILE *Pal_fopen(const char *p, const char *m) { return fopen(p, m); }
inline int Pal_fclose(FILE *f) { return fclose(f); }
inline int Pal_fflush(FILE *f) { return fflush(f); }
inline size_t Pal_fread(void *b, size_t s, size_t n, FILE *f) { return fread(b, s, n, f); }
inline size_t Pal_fwrite(const void *b, size_t s, size_t n, FILE *f) { return fwrite(b, s, n, f); }
inline int Pal_fseek(FILE *f, long o, int w) { return fseek(f, o, w); }
inline long Pal_ftell(FILE *f) { return ftell(f); }
inline char *Pal_fgets(char *b, int n, FILE *f) { return fgets(b, n, f); }
inline int Pal_fputs(const char *s, FILE *f) { return fputs(s, f); }
inline int Pal_fputc(int c, FILE *f) { return fputc(c, f); }
inline int Pal_getc(FILE *f) { return getc(f); }
inline int Pal_putc(int c, FILE *f) { return putc(c, f); }
inline int Pal_putchar(int c) { return putchar(c); }
inline int Pal_puts(const char *s) { return puts(s); }
inline int Pal_ferror(FILE *f) { return ferror(f); }
inline int Pal_setvbuf(FILE *f, char *b, int m, size_t s) { return setvbuf(f, b, m, s); }
inline int Pal_remove(const char *p) { return remove(p); }
[[noreturn]] inline void Pal_abort(void) { abort(); }
[[noreturn]] inline void Pal_exit(int status) { exit(status); }
inline int Pal_atexit(void (*f)(void)) { return atexit(f); }
inline int Pal_rand(void) { return rand(); }
// Runs a program with its arguments (argv[0] is looked up on PATH; argv ends with a null) and
// waits for it, as system() does but through no shell: no word of argv is ever read as a command,
// so text from a document or a page can at most be an argument. The program's wait status as
// system() gives it (WIFEXITED, WEXITSTATUS), or -1 when it could not be started. A null argv
// answers 1: programs can be run.
int Pal_system(const char *const argv[]);
inline void Pal_srand(unsigned seed) { srand(seed); }
// The system's formatter into an array: the array's own size bounds it, so a result longer than
// the array is cut (and ended with a NUL) rather than written past it. Answers what vsnprintf
// does: the length the whole result would have, or a negative value on a format error.
int Pal_vsprintfBounded(char *buf, size_t size, const char *format, va_list args);
template <size_t N>
__attribute__((format(printf, 2, 3))) inline int Pal_sprintf(char (&buf)[N], const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = Pal_vsprintfBounded(buf, N, format, args);
    va_end(args);
    return n;
}
inline void Pal_qsort(void *b, size_t n, size_t s, int (*c)(const void *, const void *)) { qsort(b, n, s, c); }
inline void *Pal_bsearch(const void *k, const void *b, size_t n, size_t s, int (*c)(const void *, const void *))
{
    return bsearch(k, b, n, s, c);
}
