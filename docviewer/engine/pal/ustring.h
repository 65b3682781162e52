#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Engine text: NUL-terminated UTF-16 (machine order) and 8-bit strings, the case mapping they
// share, and the engine's own formatter. Heap strings come from Pal_Mem_malloc; the caller frees
// them with Pal_Mem_free.

// Unicode simple case mapping below U+0180 (only where the result stays below U+0180).
int Pal_toLower(int c);
int Pal_toUpper(int c);

size_t Ustring_strlen(const char16_t *s);
char16_t *Ustring_strcpy(char16_t *dst, const char16_t *src);
char16_t *Ustring_strcat(char16_t *dst, const char16_t *src);
char16_t *Ustring_strncpy(char16_t *dst, const char16_t *src, size_t n);
char16_t *Ustring_strncat(char16_t *dst, const char16_t *src, size_t n);
char16_t *Ustring_strncpyAscii(char16_t *dst, const char *src, size_t n);
char16_t *Ustring_strdup(const char16_t *s);
char16_t *Ustring_strndup(const char16_t *s, size_t n);
char16_t *Ustring_fromAscii(const char *s);
char16_t *Ustring_fromAsciiN(const char *s, size_t n);
char *Pal_narrowN(const char16_t *s, size_t n);
char16_t *Ustring_append(char16_t *heapString, const char16_t *s);
char16_t *Ustring_appendAscii(char16_t *heapString, const char *s);
char16_t *Ustring_join(const char16_t *const *strings, size_t count, const char16_t *separator);

int Ustring_strcmp(const char16_t *a, const char16_t *b);
int Ustring_strncmp(const char16_t *a, const char16_t *b, size_t n);
int Ustring_strcmpAscii(const char16_t *a, const char *b);
int Ustring_strncmpAscii(const char16_t *a, const char *b, size_t n);
int Ustring_stricmp(const char16_t *a, const char16_t *b);
int Ustring_strnicmp(const char16_t *a, const char16_t *b, size_t n);
int Ustring_stricmpAscii(const char16_t *a, const char *b);
int Ustring_strnicmpAscii(const char16_t *a, const char *b, size_t n);

char16_t *Ustring_strchr(const char16_t *s, char16_t c);
char16_t *Ustring_strrchr(const char16_t *s, char16_t c);
char16_t *Ustring_strnchr(const char16_t *s, char16_t c, size_t n);
char16_t *Ustring_strstr(const char16_t *haystack, const char16_t *needle);
char16_t *Ustring_strstrAscii(const char16_t *haystack, const char *needle);
const char16_t *Ustring_findAsciiN(const char16_t *start, size_t n, const char *needle,
                                   size_t needleLength);
int Ustring_isAscii(const char16_t *s);
int Ustring_hasComplexScript(const char16_t *s, size_t n);

// One code point at *cursor (end may be null for a terminated string): 0 and the value, or 1
// when the cursor is at the end or a high surrogate is the last unit (cursor unchanged).
int Ustring_decodeCodePoint(const char16_t **cursor, const char16_t *end, uint32_t *codePoint);
// 0, or 1 when the code point does not fit before end (end may be null: no limit).
int Ustring_encodeCodePoint(char16_t **cursor, char16_t *end, uint32_t codePoint);

size_t Ustring_removeChar(char16_t *s, size_t n, char16_t c);
void Ustring_reverse(char16_t *s, size_t n);
char16_t *Ustring_normaliseSpace(const char16_t *s, size_t n);
char16_t *Ustring_normaliseSpaceAll(const char16_t *s);
void Ustring_toLowerInPlace(char16_t *s);
void Ustring_toUpperInPlace(char16_t *s);
void Ustring_capitaliseWords(char16_t *s);

// end null: up to the terminator. 1 and the value when the whole range parses, else 0 and the
// value untouched; *endPos (may be null) is where parsing stopped.
int Ustring_parseUint(const char16_t *s, const char16_t *end, uint32_t *value, const char16_t **endPos);
int Ustring_parseUint16(const char16_t *s, const char16_t *end, uint16_t *value, const char16_t **endPos);
int Ustring_parseInt(const char16_t *s, const char16_t *end, int32_t *value, const char16_t **endPos);
double Ustring_toFloat(const char16_t *s, const char16_t **endPos);
void Ustring_unescapePercent(char16_t *s);
char16_t *Ustring_escapeChar(const char16_t *s, char16_t c);
char16_t *Ustring_escapeChars(const char16_t *s, const char16_t *set);

char *Pal_strdup(const char *s);
char *Pal_strndup(const char *s, size_t n);
int Pal_stricmp(const char *a, const char *b);
int Pal_strnicmp(const char *a, const char *b, size_t n);
int Pal_stricmpByLength(const char *a, const char *b);
int Pal_toLowerAscii(int c);
int Pal_toUpperAscii(int c);
int Pal_isUpperAscii(int c);
int Pal_isLowerAscii(int c);
size_t Pal_strlenOrZero(const char *s);

// The engine's formatter. Always terminates; returns the characters produced, or the size
// when the output was cut; a null buffer only counts.
// Besides the usual conversions: %S a UTF-16 string, %C a UTF-16 unit; "l" reads a long and
// "ll"/"q" a long long, as on the host's own printf.
int Pal_snprintf(char *buf, size_t size, const char *format, ...);
int Pal_vsnprintf(char *buf, size_t size, const char *format, va_list args);
int Pal_fprintf(FILE *stream, const char *format, ...);
int Pal_vfprintf(FILE *stream, const char *format, va_list args);
int Pal_printf(const char *format, ...);
int Pal_vprintf(const char *format, va_list args);

// An extra conversion: receives the pointer argument, returns a new 8-bit string (Pal_Mem).
typedef char *(*Pal_ConversionFn)(const void *arg);
int Pal_addConversion(char letter, Pal_ConversionFn routine);
void Pal_removeConversion(char letter, Pal_ConversionFn routine);
