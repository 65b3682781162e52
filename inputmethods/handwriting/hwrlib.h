#pragma once
// The entry table a recogniser library fills in its HWRLib_createInstance: one record per process,
// zeroed before each load. Slots are pointer-sized, in the order the handwriting plug-in reads
// them; the data file's name is kept inline at the end.
#include <cstdint>

extern "C" {

struct HWR_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A stroke item as the stroke list keeps it: a point, or (-69, count) for a stroke's header.
struct HWR_POINT {
    int16_t x;
    int16_t y;
};

enum { HWR_MAX_CANDIDATES = 100, HWR_MAX_LANGUAGES = 17, HWR_DATA_NAME_MAX = 100, HWR_WORD_TEXT_MAX = 64,
       HWR_KIND_NONE = 0, HWR_KIND_WORDS = 2, HWR_KIND_CHARACTERS = 1 };

struct HWRLib_EntryTable {
    // Mode word of the panel's mode: nonzero accepted. Null: the recogniser takes no modes.
    int32_t (*setMode)(int32_t mode);
    void *reserved1;
    void *reserved2;
    void (*setSecondBox)(HWR_RECT box);
    void *reserved4;
    void (*setFirstBox)(HWR_RECT box);
    // Readies the recogniser with its folder: nonzero ready.
    int16_t (*init)(const char *folder);
    void *reserved7;
    // One stroke: its point count plus one (the item after its last point ends the run).
    void (*addStroke)(int16_t count, const HWR_POINT *points, int32_t flag);
    // Recognises the strokes added so far and forgets them: *count in the buffer size, out the
    // results; 0 none, HWR_KIND_WORDS word numbers, any other value characters.
    int16_t (*recognize)(int16_t *count, uint16_t *codes);
    // The text of a word number, at most HWR_WORD_TEXT_MAX bytes with its NUL.
    int16_t (*wordText)(uint16_t code, char *out);
    // The characters of a Pinyin syllable with a tone ('0' any, '1'..'4', '5' neutral).
    int16_t (*pinyinCharacters)(int16_t *count, uint16_t *codes, const char *syllable, char tone);
    // Learns from a choice: nonzero when the template block changed.
    int16_t (*learn)(uint16_t code);
    // Lends the template block: nonzero accepted. Null: no user adaptation.
    int16_t (*attachTemplates)(void *block, int32_t size);
    // The language types the mapped data serves, at most max: how many were written.
    int16_t (*readLanguages)(const void *data, uint32_t length, int32_t *types, int32_t max);
    // The exact size the data file must have.
    uintptr_t dataSize;
    // The data file's name in the recogniser folder.
    char dataName[HWR_DATA_NAME_MAX];
};

// What a recogniser library exports: fills the table; -1 when it cannot serve.
typedef int16_t (*HWRLib_createInstance_FN)(HWRLib_EntryTable *table);
}
