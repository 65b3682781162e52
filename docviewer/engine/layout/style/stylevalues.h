#pragma once
// Style values that carry a heap record: gradients (type 15), column lists (type 16) and marquee
// settings (type 18). The value's first word points at the record.
#include <cstddef>
#include <cstdint>

enum {
    GRADIENT_MIN_STOPS = 2,
    GRADIENT_MAX_STOPS = 20,
    GRADIENT_ERR_COUNT = 5123,
    GRADIENT_ERR_INDEX = 5124,

    COLUMNS_EQUAL_WIDTH = 1,
    COLUMNS_LINE_BETWEEN = 2,

    MARQUEE_SCROLL = 0,
    MARQUEE_ALTERNATE = 1,
    MARQUEE_SLIDE = 2,
    MARQUEE_LEFT = 0,
    MARQUEE_RIGHT = 1,
    MARQUEE_UP = 2,
    MARQUEE_DOWN = 3
};

typedef struct GradientStop {
    int32_t position; /* 16.16, 0 to 0x10000 along the gradient */
    uint8_t colour[4]; /* red, green, blue, alpha */
} GradientStop;

typedef struct Gradient {
    uint32_t header[8]; /* filled by the agent that makes the gradient */
    uint32_t count;
    GradientStop stops[1];
} Gradient;

typedef struct ColumnPair {
    int32_t width; /* LayoutUnits */
    int32_t space; /* after the column */
} ColumnPair;

typedef struct ColumnList {
    uint32_t count;
    uint32_t flags;
    uint32_t third;
    ColumnPair columns[1];
} ColumnList;

typedef struct Marquee {
    int32_t behaviour;
    int32_t direction;
    int32_t amount; /* pixels per step */
    int32_t delay;  /* milliseconds between steps */
    int32_t loop;
} Marquee;

int Gradient_create(Gradient **out, int count);
int Gradient_copy(Gradient **out, const Gradient *g);
int Gradient_setStop(Gradient *g, int index, int32_t position, const uint8_t colour[4]);
void Style_freeGradient(Gradient *g);

int ColumnList_create(ColumnList **out, int count, uint32_t flags, uint32_t third);
int ColumnList_copy(ColumnList **out, const ColumnList *list);
void ColumnList_setColumn(ColumnList *list, int index, int32_t width, int32_t space);
void ColumnList_getInfo(const ColumnList *list, uint32_t *count, uint32_t *flags, uint32_t *third);
void ColumnList_getColumn(const ColumnList *list, int index, int32_t *width, int32_t *space);
int Style_equalColumnLists(const ColumnList *a, const ColumnList *b);
void Style_freeColumnList(ColumnList *list);

int Marquee_create(Marquee **out);
int Marquee_copy(Marquee **out, const Marquee *m);
void Style_freeMarquee(Marquee *m);

// Lets the document core's style values copy, compare and free these records by type.
void StyleValues_installPayloadOps(void);
