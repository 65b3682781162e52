/*
 * Sorts UTF-16 units into four classes by code range and finds the nearest line break before or
 * after a position from those classes alone.
 */
#include "linebreak.h"

namespace {

enum Class { White, Word, ThaiMark, StandAlone };

Class classOf(char16_t c)
{
    if (c < 127 && (c == ' ' || (c >= 9 && c <= 13)))
        return White;
    if (c < 0x200)
        return Word;
    if (c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || c == 0x0E45 || (c >= 0x0E47 && c <= 0x0E4E))
        return ThaiMark;
    switch (c & 0xFF00) {
    case 0x0300:
    case 0x0400:
    case 0x0500:
    case 0x0600:
    case 0x0900:
    case 0x0A00:
    case 0x0B00:
    case 0x1E00: return Word;
    default: return StandAlone;
    }
}

} // namespace

// When it answers 0, *p is left as it was.
int LineBreak_findPrevious(const char16_t *text, size_t *p)
{
    const Class at = classOf(text[*p]);
    if (at == White || at == StandAlone)
        return 1;
    size_t q = *p;
    for (;;) {
        if (q == 0)
            return 0;
        --q;
        const Class c = classOf(text[q]);
        if (c == White) {
            *p = q;
            return 1;
        }
        if (c == StandAlone || c == ThaiMark)
            break;
    }
    // A break after the stop character, but never between a consonant and the marks after it.
    size_t r = q + 1;
    // With a consonant at 3 and marks at 4 and 5, a start at 5 stops on 4, and r walks back from 5
    // to 3.
    while (r > 0 && classOf(text[r]) == ThaiMark)
        --r;
    *p = r;
    return 1;
}

int LineBreak_findNext(const char16_t *text, size_t *p)
{
    if (*p > 0 && classOf(text[*p - 1]) == StandAlone)
        return 1;
    size_t q = *p;
    while (text[q] && classOf(text[q]) == Word)
        ++q;
    // Marks stay with the word before them, so the break falls after the last one.
    while (text[q] && classOf(text[q]) == ThaiMark)
        ++q;
    *p = q;
    return text[q] ? 1 : 0;
}
