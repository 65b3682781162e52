// The engine's formatter: printf conversions plus UTF-16 strings and units and the conversions
// other modules register. Output is always bounded by the caller's buffer.
#include "ustring.h"
#include "pal_mem.h"

#include <pthread.h>
#include <cstdlib>
#include <cstring>

namespace {

// Expands printf-style formats into a bounded buffer and counts what the full text would need. The
// parser reads flags, width, precision and length into a Spec, fetches the matching argument and
// passes it to an emit function, which writes through a Sink. Letters it does not know are looked
// up in a table of registered conversions, shared by all threads under a lock. The print functions
// format into a fixed local buffer and mark text that was cut.
struct Sink {
    char *buf;      /* null: only count */
    size_t room;    /* bytes that may be written before the terminator */
    size_t produced;
    // Counts characters even when they are dropped, so the caller can tell afterwards that the
    // text did not fit.
    void put(char c)
    {
        if (buf && produced < room)
            buf[produced] = c;
        produced++;
    }
    void put(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            put(s[i]);
    }
    void pad(char c, long n)
    {
        for (long i = 0; i < n; i++)
            put(c);
    }
};

struct Spec {
    bool space = false, alt = false, plus = false, left = false, zero = false;
    long width = 0;
    // -1 means none was given, which differs from 0: a zero value printed with precision 0 has no
    // digits.
    long precision = -1;
    int length = 0; /* 'h', 'l', 'L' (long long) */
};

struct Conversion {
    char letter;
    Pal_ConversionFn routine;
};
enum { MAX_CONVERSIONS = 16 };
Conversion g_conversions[MAX_CONVERSIONS];
int g_conversionCount = 0;
pthread_mutex_t g_conversionLock = PTHREAD_MUTEX_INITIALIZER;

// The lock is released before the caller runs the routine, so a conversion may itself format text.
Pal_ConversionFn findConversion(char letter)
{
    Pal_ConversionFn fn = nullptr;
    pthread_mutex_lock(&g_conversionLock);
    for (int i = 0; i < g_conversionCount; i++)
        if (g_conversions[i].letter == letter)
            fn = g_conversions[i].routine;
    pthread_mutex_unlock(&g_conversionLock);
    return fn;
}

// Width is a minimum and never cuts the text. Padding is always spaces here, even with the zero
// flag.
void emitPadded(Sink &out, const Spec &spec, const char *text, size_t len)
{
    long padding = spec.width > (long)len ? spec.width - (long)len : 0;
    if (!spec.left)
        out.pad(' ', padding);
    out.put(text, len);
    if (spec.left)
        out.pad(' ', padding);
}

// Builds the digits lowest first, then writes padding, prefix, zeros and digits. "%8.3d" of 5 has
// two zeros and a body of 3, so five spaces come before 005.
void emitInteger(Sink &out, const Spec &spec, unsigned long long magnitude, bool negative, int base,
                 bool upper, bool isPointer)
{
    char digits[72];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (unsigned long long v = magnitude; v; v /= base)
        digits[n++] = set[v % base];
    long precision = spec.precision;
    // The digit loop yields nothing for 0, so a single 0 is added unless a precision was given.
    if (precision < 0 && (n == 0))
        digits[n++] = '0';
    // Signs occur with base 10 and 0x with base 16, so two characters are the most it holds.
    char prefix[3] = {0};
    int prefixLen = 0;
    if (negative)
        prefix[prefixLen++] = '-';
    else if (spec.plus && base == 10 && !isPointer)
        prefix[prefixLen++] = '+';
    else if (spec.space && base == 10 && !isPointer)
        prefix[prefixLen++] = ' ';
    long zeros = precision > n ? precision - n : 0;
    if (spec.alt && !isPointer) {
        // Octal gets one leading zero unless the text already starts with one: 8 prints as 010,
        // but 0 stays 0.
        if (base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
            zeros = 1;
        if (base == 16 && magnitude != 0) {
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = upper ? 'X' : 'x';
        }
    }
    long body = prefixLen + zeros + n;
    long padding = spec.width > body ? spec.width - body : 0;
    // A precision, left alignment or a pointer turns zero padding off.
    bool zeroPad = spec.zero && !spec.left && precision < 0 && !isPointer;
    if (!spec.left && !zeroPad)
        out.pad(' ', padding);
    out.put(prefix, prefixLen);
    // Zero padding goes after the sign: "%06d" of -42 gives -00042.
    if (zeroPad)
        out.pad('0', padding);
    out.pad('0', zeros);
    while (n)
        out.put(digits[--n]);
    if (spec.left)
        out.pad(' ', padding);
}

// Rebuilds the conversion for the C library's snprintf, passing width and precision as arguments
// after capping them at 4096 and 512.
void emitFloat(Sink &out, const Spec &spec, char conv, double value)
{
    char fmt[32];
    int f = 0;
    fmt[f++] = '%';
    if (spec.space) fmt[f++] = ' ';
    if (spec.alt) fmt[f++] = '#';
    if (spec.plus) fmt[f++] = '+';
    if (spec.left) fmt[f++] = '-';
    if (spec.zero) fmt[f++] = '0';
    fmt[f++] = '*';
    fmt[f++] = '.';
    fmt[f++] = '*';
    fmt[f++] = conv;
    fmt[f] = 0;
    long precision = spec.precision;
    // Without a precision, g and G use 11 digits here, not the C default of 6.
    if (precision < 0)
        precision = (conv == 'g' || conv == 'G') ? 11 : 6;
    int width = spec.width > 4096 ? 4096 : (int)spec.width;
    if (precision > 512)
        precision = 512;
    char small[128];
    int len = snprintf(small, sizeof small, fmt, width, (int)precision, value);
    if (len < 0)
        return;
    if ((size_t)len < sizeof small) {
        out.put(small, len);
        return;
    }
    // Reached for results of 128 characters or more, such as a large value under f. If memory runs
    // out, the conversion prints nothing.
    char *big = static_cast<char *>(malloc(len + 1));
    if (!big)
        return;
    snprintf(big, len + 1, fmt, width, (int)precision, value);
    out.put(big, len);
    free(big);
}

// UTF-16 to 8-bit: code points below 255 as they are, any other "?".
char *narrowForPrint(const char16_t *s)
{
    size_t len = Ustring_strlen(s);
    char *d = static_cast<char *>(Pal_Mem_malloc(len + 1));
    if (!d)
        return nullptr;
    size_t w = 0;
    const char16_t *cur = s;
    uint32_t cp;
    // A code point gives one byte, so a surrogate pair becomes a single question mark.
    while (Ustring_decodeCodePoint(&cur, nullptr, &cp) == 0)
        d[w++] = cp < 255 ? (char)cp : '?';
    if (*cur) /* a high surrogate as the last unit */
        d[w++] = '?';
    d[w] = 0;
    return d;
}

void format(Sink &out, const char *fmt, va_list ap)
{
    while (*fmt) {
        if (*fmt != '%') {
            out.put(*fmt++);
            continue;
        }
        fmt++;
        Spec spec;
        // A lowercase letter right after the percent sign cannot start flags, width or precision,
        // so their parsing is skipped. Length letters are handled further down.
        if (!(*fmt >= 'a' && *fmt <= 'z')) {
            for (bool more = true; more;) {
                switch (*fmt) {
                case ' ': spec.space = true; fmt++; break;
                case '#': spec.alt = true; fmt++; break;
                case '+': spec.plus = true; fmt++; break;
                case '-': spec.left = true; fmt++; break;
                case '0': spec.zero = true; fmt++; break;
                case '{':
                    /* text for a registered conversion; kept by none of ours */
                    while (*fmt && *fmt != '}')
                        fmt++;
                    if (*fmt)
                        fmt++;
                    break;
                default: more = false;
                }
            }
            if (*fmt == '*') {
                int w = va_arg(ap, int);
                // As in C, a negative width argument means left alignment with the positive width.
                if (w < 0) {
                    spec.left = true;
                    w = -w;
                }
                spec.width = w;
                fmt++;
            } else {
                while (*fmt >= '0' && *fmt <= '9')
                    spec.width = spec.width * 10 + (*fmt++ - '0');
            }
            if (*fmt == '.') {
                fmt++;
                spec.precision = 0;
                if (*fmt == '*') {
                    int p = va_arg(ap, int);
                    // A negative precision argument counts as 0.
                    spec.precision = p < 0 ? 0 : p;
                    fmt++;
                } else {
                    while (*fmt >= '0' && *fmt <= '9')
                        spec.precision = spec.precision * 10 + (*fmt++ - '0');
                }
            }
        }
        // Bounds the padding loops, which run once per character even when nothing is stored.
        if (spec.width > 1 << 20)
            spec.width = 1 << 20;
        if (*fmt == 'h') {
            spec.length = 'h';
            fmt++;
        } else if (*fmt == 'l') {
            spec.length = 'l';
            fmt++;
            if (*fmt == 'l') {
                spec.length = 'L';
                fmt++;
            }
        } else if (*fmt == 'q') {
            spec.length = 'L';
            fmt++;
        }
        char conv = *fmt;
        // A format that ends inside a conversion stops here and prints nothing for it.
        if (!conv)
            break;
        fmt++;
        switch (conv) {
        case 'd':
        case 'i': {
            // The type read must match what the caller passed, or later arguments are read from
            // the wrong place. Short values arrive as int and are narrowed afterwards: 70000 under
            // "%hd" prints 4464.
            long long v = spec.length == 'L' ? va_arg(ap, long long)
                          : spec.length == 'l' ? va_arg(ap, long) : va_arg(ap, int);
            if (spec.length == 'h')
                v = (short)v;
            // Negating in unsigned arithmetic also works for the lowest long long, whose positive
            // value does not fit the signed type.
            unsigned long long mag = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
            emitInteger(out, spec, mag, v < 0, 10, false, false);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v = spec.length == 'L' ? va_arg(ap, unsigned long long)
                                   : spec.length == 'l' ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
            if (spec.length == 'h')
                v = (unsigned short)v;
            int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            emitInteger(out, spec, v, false, base, conv == 'X', false);
            break;
        }
        case 'p':
            emitInteger(out, spec, (uintptr_t)va_arg(ap, void *), false, 16, false, true);
            break;
        case 'c': {
            char c = (char)va_arg(ap, int);
            emitPadded(out, spec, &c, 1);
            break;
        }
        case 'C': {
            unsigned u = va_arg(ap, unsigned) & 0xFFFF;
            char c = u < 256 ? (char)u : '?';
            emitPadded(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char *s = va_arg(ap, const char *);
            if (!s)
                s = "(NULL)";
            // With a precision, strnlen reads no further than that many bytes, so the text then
            // needs no terminator.
            size_t len = spec.precision >= 0 ? strnlen(s, spec.precision) : strlen(s);
            emitPadded(out, spec, s, len);
            break;
        }
        case 'S': {
            const char16_t *s = va_arg(ap, const char16_t *);
            if (!s) {
                const char *t = "(NULL)";
                size_t len = spec.precision >= 0 ? strnlen(t, spec.precision) : strlen(t);
                emitPadded(out, spec, t, len);
                break;
            }
            char *narrow = narrowForPrint(s);
            const char *t = narrow ? narrow : "(*error*)";
            // The precision counts bytes of the narrowed text, not UTF-16 units.
            size_t len = spec.precision >= 0 ? strnlen(t, spec.precision) : strlen(t);
            emitPadded(out, spec, t, len);
            Pal_Mem_free(narrow);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            emitFloat(out, spec, conv, va_arg(ap, double));
            break;
        case 'n':
            if (spec.length == 'h')
                *va_arg(ap, short *) = (short)out.produced;
            else
                *va_arg(ap, int *) = (int)out.produced;
            break;
        case '%':
            out.put('%');
            break;
        default: {
            // Built-in letters are matched first, so registering one of them has no effect. An
            // unknown letter is printed after a percent sign and takes no argument.
            Pal_ConversionFn fn = findConversion(conv);
            if (!fn) {
                out.put('%');
                out.put(conv);
                break;
            }
            // The routine gets one pointer argument and returns text from the engine allocator,
            // which is freed here. Null prints as empty text.
            char *text = fn(va_arg(ap, const void *));
            const char *t = text ? text : "";
            size_t len = spec.precision >= 0 ? strnlen(t, spec.precision) : strlen(t);
            emitPadded(out, spec, t, len);
            Pal_Mem_free(text);
        }
        }
    }
}

} // namespace

// Returns the text length, or size if it was cut, not the length needed as C does. With size 8,
// ten characters leave seven and a terminator and return 8, while seven return 7. A null buf with
// a non-zero size returns the full length.
int Pal_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
    if (size == 0)
        return 0;
    Sink out{buf, buf ? size - 1 : 0, 0};
    va_list copy;
    // Formatting uses up a copy, so the caller's argument list stays where it was.
    va_copy(copy, ap);
    format(out, fmt, copy);
    va_end(copy);
    if (!buf)
        return (int)out.produced;
    if (out.produced > out.room) {
        buf[out.room] = 0;
        return (int)size;
    }
    buf[out.produced] = 0;
    return (int)out.produced;
}

int Pal_snprintf(char *buf, size_t size, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = Pal_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

namespace {
enum { PRINT_BUFFER = 1024 };
// The tail overwrites the end of cut text, so cut plus the tail and its terminator must fit the
// buffer: 1008 + 15 + 1 and 1007 + 16 + 1 both make 1024.
int formatForPrint(char *buf, size_t cut, const char *tail, const char *fmt, va_list ap)
{
    int n = Pal_vsnprintf(buf, PRINT_BUFFER, fmt, ap);
    if (n >= PRINT_BUFFER) { /* the output did not fit */
        strcpy(buf + cut, tail);
        n = (int)strlen(buf);
    }
    return n;
}
} // namespace

// Returns the length of the formatted text even when nothing is written. Text over 1023 characters
// ends in the truncation mark.
int Pal_vfprintf(FILE *stream, const char *fmt, va_list ap)
{
    char buf[PRINT_BUFFER];
    int n = formatForPrint(buf, 1008, "** truncated **", fmt, ap);
    // Console output is dropped: the phone has no console.
    if (stream && stream != stdout && stream != stderr)
        fputs(buf, stream);
    return n;
}

int Pal_fprintf(FILE *stream, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = Pal_vfprintf(stream, fmt, ap);
    va_end(ap);
    return n;
}

// Writes nothing anywhere; the text is formatted for its length and for the effects of its
// conversions.
int Pal_vprintf(const char *fmt, va_list ap)
{
    char buf[PRINT_BUFFER];
    return formatForPrint(buf, 1007, "** truncated **\n", fmt, ap);
}

int Pal_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = Pal_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

// Returns 1 when added, 0 when the letter is taken or all 16 places are in use. An existing
// registration is never replaced.
int Pal_addConversion(char letter, Pal_ConversionFn routine)
{
    pthread_mutex_lock(&g_conversionLock);
    int added = 0;
    bool taken = false;
    for (int i = 0; i < g_conversionCount; i++)
        if (g_conversions[i].letter == letter)
            taken = true;
    if (!taken && g_conversionCount < MAX_CONVERSIONS) {
        g_conversions[g_conversionCount++] = Conversion{letter, routine};
        added = 1;
    }
    pthread_mutex_unlock(&g_conversionLock);
    return added;
}

// Letter and routine must both match, so a module whose registration was refused cannot remove
// another's.
void Pal_removeConversion(char letter, Pal_ConversionFn routine)
{
    pthread_mutex_lock(&g_conversionLock);
    for (int i = 0; i < g_conversionCount; i++) {
        if (g_conversions[i].letter == letter && g_conversions[i].routine == routine) {
            // The last entry fills the gap. Order does not matter because a letter occurs once in
            // the table.
            g_conversions[i] = g_conversions[--g_conversionCount];
            break;
        }
    }
    pthread_mutex_unlock(&g_conversionLock);
}
