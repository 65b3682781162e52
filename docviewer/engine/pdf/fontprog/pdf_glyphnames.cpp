// Private-use codes for the glyph names of one font that name no standard character.
#include "pdf_glyphnames.h"

#include "pal_mem.h"
#include "pdf_content.h"

#include <cstring>

namespace {
// Gives the glyph names of one font that have no standard code the private codes from 0xE000 up,
// in the order they are first created. A code is not stored but follows from the name's index, so
// names are only appended and keep their place until the map is destroyed.
enum { FIRST_PRIVATE = 0xE000, LAST_PRIVATE = 0xF8FF };
}

struct GlyphNameMap {
    char **names; /* names[i] has the code FIRST_PRIVATE + i */
    int32_t count, capacity;
};

int GlyphNames_createMap(GlyphNameMap **out)
{
    *out = static_cast<GlyphNameMap *>(Pal_Mem_calloc(1, sizeof(GlyphNameMap)));
    return *out ? 0 : 1;
}

void GlyphNames_destroyMap(GlyphNameMap *names)
{
    if (!names)
        return;
    for (int32_t i = 0; i < names->count; i++)
        Pal_Mem_free(names->names[i]);
    Pal_Mem_free(names->names);
    Pal_Mem_free(names);
}

char16_t GlyphNames_lookup(GlyphNameMap *names, const char *name, int create)
{
    if (!name || !*name)
        return 0;
    const char16_t standard = GlyphNames_standardCode(name);
    // Without a map, standard names still get their code and others give 0.
    if (standard || !names)
        return standard;
    for (int32_t i = 0; i < names->count; i++)
        if (strcmp(names->names[i], name) == 0)
            return char16_t(FIRST_PRIVATE + i);
    // The 6,400th name gets 0xF8FF; after that no name is added.
    if (!create || names->count > LAST_PRIVATE - FIRST_PRIVATE)
        return 0;
    if (names->count == names->capacity) {
        const int32_t cap = names->capacity ? names->capacity * 2 : 64;
        auto *grown = static_cast<char **>(Pal_Mem_realloc(names->names, size_t(cap) * sizeof(char *)));
        if (!grown)
            return 0;
        names->names = grown;
        names->capacity = cap;
    }
    const size_t len = strlen(name);
    char *copy = static_cast<char *>(Pal_Mem_malloc(len + 1));
    if (!copy)
        return 0;
    memcpy(copy, name, len + 1);
    // The count rises only once the copy is stored, so running out of memory leaves the known
    // names and their codes intact.
    names->names[names->count] = copy;
    return char16_t(FIRST_PRIVATE + names->count++);
}
