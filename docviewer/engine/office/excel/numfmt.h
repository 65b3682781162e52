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
// A text cell by a format code: the text section's "@" is replaced by the text.
std::u16string NumFmt_formatText(const std::u16string &text, const char16_t *code);
