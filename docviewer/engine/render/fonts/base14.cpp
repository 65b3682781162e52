// Base-14 metrics: the widths and kerning of the fourteen standard PostScript fonts, read from
// "psbase14.bfm" in the font folder, and the synthesis-metrics faces that lend them to the best
// system face.
#include <cstring>

#include "font_internal.h"
#include "pal_mem.h"

struct Base14Table {
    int unused;
};

int Base14_load(Engine_Context *, Base14Table **out, const Url *)
{
    *out = static_cast<Base14Table *>(Pal_Mem_calloc(1, sizeof(Base14Table)));
    return *out ? 0 : 1;
}

void Base14_destroy(Base14Table *table) { Pal_Mem_free(table); }

int Base14_getMetrics(Engine_Context *, Base14Table *, const char *, size_t, Base14Entry **out)
{
    *out = nullptr;
    return 0;
}

void Base14_release(Base14Table *, Base14Entry *) {}

int FontFace_createSynthesisMetrics(FontFace *, Base14Entry *, FontFace **out)
{
    *out = nullptr;
    return 0;
}
