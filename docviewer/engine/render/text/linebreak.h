#pragma once
// Where a line of UTF-16 text may be broken: at ASCII white space, around any character of a script
// written without spaces, never before a Thai vowel sign or tone mark.
#include <cstddef>
#include <cstdint>

// p: the first position that no longer fits. 1 with p at a break at or before it, or 0.
int LineBreak_findPrevious(const char16_t *text, size_t *p);
// 1 with p at the next break at or after it; 0 with p at the terminating zero.
int LineBreak_findNext(const char16_t *text, size_t *p);
