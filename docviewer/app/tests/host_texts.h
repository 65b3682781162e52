// Host services for the interface's tests: texts measured 6 pixels a character and as tall as their
// size, labels that read "T<number>" (so a test sees which label a control asked for), and a
// clock the test sets.
#pragma once
#include "app.h"
#include "ustring.h"

#include <cstdint>
#include <cstdio>

namespace host_texts {

inline int measure(const char16_t *t, int size, int *w, int *h)
{
    *w = 6 * (int)Ustring_strlen(t);
    *h = size;
    return 1;
}

inline char16_t *numberedText(int id)
{
    char ascii[16];
    snprintf(ascii, sizeof ascii, "T%d", id);
    return Ustring_fromAscii(ascii);
}

inline uint32_t g_clock = 0;
inline uint32_t testClock() { return g_clock; }

inline const App_HostServices kHost = {nullptr, nullptr, measure, nullptr};
inline const App_HostServices kNumberedHost = {numberedText, nullptr, measure, nullptr};

} // namespace host_texts

using namespace host_texts;
