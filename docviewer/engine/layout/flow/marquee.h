#pragma once
// Marquees: a block whose style holds a marquee value keeps its content in one marquee item that
// draws it inside the block's content box; one engine timer per document moves the content of
// every marquee of the document's first view sideways every 42 ms and asks the host to redraw.
#include <cstdint>

#include "boxlist.h"
#include "edr_types.h"
#include "layout_item.h"
#include "rectlist.h"

enum {
    MARQUEE_TICK_MS = 42,
    MARQUEE_MIN_DELAY = 60,
    /* the words of a marquee style value (the style layer's Marquee record) */
    MARQUEE_BY_SCROLL = 0,
    MARQUEE_BY_ALTERNATE = 1,
    MARQUEE_BY_SLIDE = 2,
    MARQUEE_TO_LEFT = 0,
    MARQUEE_TO_RIGHT = 1
};

// The marquee style value as the style layer keeps it (type 18: five words).
typedef struct MarqueeSettings {
    int32_t behaviour;
    int32_t direction;
    int32_t amount; /* pixels per step */
    int32_t delay;  /* milliseconds between steps */
    int32_t loop;
} MarqueeSettings;

typedef struct MarqueeItem {
    DisplayItem head;      /* must stay first; its box is the clip (origin 0) */
    DisplayItem *content;  /* the block's content items (owned), moved by the ticks */
    Rect clip;             /* the block's content box, absolute */
    MarqueeSettings value;
    LayoutUnit step;       /* layout units per step */
    int32_t perPass, total, done;
} MarqueeItem;

extern const DisplayItemOps Layout_marqueeOps;

// Every item of list moves into a new marquee item (appended to list) drawn inside box; the
// content starts where the value's behaviour and direction say. 0 or EDR_NO_MEMORY (the list
// is left as it was).
int Layout_makeMarquee(BoxList *list, Edr_Node *node, const MarqueeSettings *value, const Rect *box);
// The runtime words for a box of width W and content width K, and the content at its start.
void Marquee_prepare(MarqueeItem *m, LayoutUnit contentWidth);
void Layout_freeMarqueeContent(DisplayItem *item);
void Layout_moveMarquee(DisplayItem *item, int32_t dx, int32_t dy);

// The timer (see the clock in edr_doc.h). Marquee_restart: after a layout pass, armed again
// when the first view holds a marquee.
int Marquee_armTimer(Edr_Doc *doc);
void Marquee_cancelTimer(Edr_Doc *doc);
int Marquee_restart(Edr_Doc *doc);
// One tick: due marquees move and their boxes join the list. 0 or an error.
int Marquee_step(Edr_Doc *doc, RectList list);
