#pragma once
// Spreadsheet number formats: the built-in formats by index, the "General" format and format
// strings with sections, conditions, colours, dates and times, thousands, percentages,
// scientific notation and fractions. Texts have no length limit of their own.
#include <cstdint>
#include <string>

// A serial date split into its parts.
typedef struct NumFmtDate {
    int year, month, day;        /* month 1-12 */
    int hour, minute, second;
    int weekday;                 /* 0 Sunday */
    double fraction;             /* of the second, for ".0" codes */
} NumFmtDate;

// The date and time of a serial in the 1900 system (serial 60 is 29 February 1900) or the 1904 one.
void NumFmt_splitSerial(double serial, int date1904, NumFmtDate *out);
// The built-in format code of an index, or null.
const char16_t *NumFmt_builtinCode(uint16_t index);
// "General": up to 15 significant digits, trailing zeros dropped; very large or small values
// in scientific notation.
std::u16string NumFmt_general(double value);
// "General" in a column width (1/256 character; 0 or less: no limit): at most nine characters
// by the width, fewer decimals or a shorter mantissa where the number does not fit, and
// "#########" where it still does not.
std::u16string NumFmt_generalInWidth(double value, int32_t width);
// A number by a format code (null or "General": the general format). colour, when given, is set
// to 1 when the section used names a colour.
std::u16string NumFmt_formatNumber(double value, const char16_t *code, int date1904, int *colour);
// The palette slot (0 to 55) of the colour the section used for value names, -1 when it names none.
// named, when given, is set as NumFmt_formatNumber sets its colour: 1 when the section names a
// colour, known or not.
int NumFmt_sectionColour(double value, const char16_t *code, int *named = nullptr);
// A text cell by a format code: the text section's "@" is replaced by the text; the result is
// localised for the language as a string record is (a yen sign for a backslash under "ja-jp").
std::u16string NumFmt_formatText(const std::u16string &text, const char16_t *code, const char *language = nullptr);

// ---- the one entry: a value of any kind by a cell's number format ----

enum {
    NUMFMT_EMPTY = 0,
    NUMFMT_BOOLEAN = 1,     /* value: a 32-bit word */
    NUMFMT_INTEGER = 2,     /* value: a 32-bit word */
    NUMFMT_DOUBLE = 3,      /* value: a double */
    NUMFMT_BYTES = 4,       /* value: a pointer to 8-bit text (Latin-1), NUL-ended */
    NUMFMT_STRING = 5,      /* value: a NumFmtString */
    NUMFMT_ARRAY = 7,
    NUMFMT_PENDING = 8,     /* a formula whose result is not known yet */

    NUMFMT_SHOW_ZERO = 1,   /* flags */
    NUMFMT_DATE1904 = 2,

    NUMFMT_NULL = 16,
    NUMFMT_NO_MEMORY = 1
};

// A text with its formatting runs (8 bytes each: character position, font index), as a shared
// string keeps it.
typedef struct NumFmtString {
    const char16_t *text;
    uint32_t length;
    const uint8_t *runs;
    uint32_t runCount;
} NumFmtString;

typedef struct NumFmtRequest {
    uint16_t formatIndex;          /* the built-in format's index */
    const char16_t *format;        /* the cell's own number format, or null */
    int32_t kind;                  /* NUMFMT_* value kind */
    const void *value;
    uint32_t flags;                /* NUMFMT_SHOW_ZERO, NUMFMT_DATE1904 */
    int32_t width;                 /* column width in 1/256 character for "General"; 0 or less: none;
                                      -1 with an integer: the integer as it is */
    const char *language;          /* "ja-jp", "zh-tw", "zh-cn"; anything else is the default */
} NumFmtRequest;

typedef struct NumFmtResult {
    char16_t *text;                /* Pal_Mem-allocated, NUL-ended, the caller's; null: nothing to show */
    uint32_t length;
    uint8_t *runs;                 /* a string record's runs, copied (Pal_Mem, the caller's) */
    uint32_t runCount;
    int colour;                    /* 1 when the applied section names a colour */
} NumFmtResult;

// ---- format strings ----

// A number by a workbook's format string into result (cleared first): scientific, template and
// conditional, fraction, date and time, digit-template formats in that order of recognition,
// anything else "General" in the width. flags are the request's NUMFMT_SHOW_ZERO and
// NUMFMT_DATE1904; language as in the request. 0, 16 for a null format or result, 1 out of memory.
int NumFmt_formatCustom(const char16_t *format, double value, uint32_t flags, NumFmtResult *result,
                        int32_t width, const char *language);
// 1 when the first bracket of the format holds a colour code. With rgba, the colour is written
// (4 bytes: red, green, blue, 255) wherever that bracket stands; without, only a bracket in the
// first section counts.
int NumFmt_sectionColour(const char16_t *format, uint8_t *rgba);
// Inserts the separator the format asks for ("," for "#,##", a space for "# ##", else none) after
// every third digit of the integer part of text, a NUL-ended number of at most size - 1 bytes
// (a text not ended within size, or one that would grow past it, is left as it is).
void NumFmt_groupThousands(const char16_t *format, char *text, size_t size);
// The number of "0" directly following the first "." of the format's first section.
int NumFmt_countDecimals(const char16_t *format);
// Moves *p past the next ";" (to the end when there is none).
void NumFmt_nextSection(const char16_t **p);
// For a format starting with "[": the hexadecimal number after it, past any "$" and "-"; else 0.
uint32_t NumFmt_localeId(const char16_t *format);
// Whether a format is a template or conditional one: "00000", a "##-#" or "##\-#" digit
// template, or a bracket holding only digits and comparison signs.
int NumFmt_isTemplate(const char16_t *format);
// A template section filled with the digits of a whole number from right to left: "0" takes a
// digit or "0", "#" a digit or nothing, literal text stays where it stands, "," between digits
// groups thousands; digits left over go in front.
std::u16string NumFmt_fillTemplate(const std::u16string &section, const std::string &digits);
// Date and time tokens of a format for a serial (flags: NUMFMT_DATE1904); language selects the
// Japanese long date under [$-F800], the 24-hour clock under [$-F400] and the day names of "aaa".
std::u16string NumFmt_formatDateTokens(const char16_t *format, double value, uint32_t flags, const char *language);

// Formats the request's value into result (cleared first): 0, 16 for a null request, result or
// value, 1 when out of memory (no text then). Unknown kinds give the text "unsupport".
int NumFmt_format(const NumFmtRequest *request, NumFmtResult *result);
// Frees a result's text and runs and clears it.
void NumFmt_freeResult(NumFmtResult *result);
