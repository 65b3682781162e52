/* The engine's session classes: factories the editor registers with the framework, and the
 * extension slots of each session's table. */
#ifndef PIXWRIGHT_IMGSESSIONS_H
#define PIXWRIGHT_IMGSESSIONS_H

#include "imgsession.h"

enum {
    IMG_VIEW_RESERVE = 51200,
    IMG_TRANSFORM_RESERVE = 61440,
    IMG_VIEW_KEY_UP = 1,
    IMG_VIEW_KEY_DOWN = 2,
    IMG_VIEW_KEY_LEFT = 3,
    IMG_VIEW_KEY_RIGHT = 4,
    IMG_VIEW_HELD_UP = 6,
    IMG_VIEW_HELD_DOWN = 7,
    IMG_VIEW_HELD_LEFT = 8,
    IMG_VIEW_HELD_RIGHT = 9,
    IMG_VIEW_PEN_UP = 16,
    IMG_VIEW_PEN_DOWN = 17,
    IMG_VIEW_PEN_MOVE = 18,
    IMG_VIEW_ZOOM_IN = 32,
    IMG_VIEW_ZOOM_OUT = 33,
};

/* The viewing session's table: the common slots and the turn. */
typedef struct ImgViewSessionOps {
    ImgSessionOps common;
    ImgResult (*rotate)(ImgSession *s, uint32_t code);
} ImgViewSessionOps;

ImgResult ImgViewSession_Create(ImgFwContext *ctx, ImgSession **out);
ImgResult ImgViewSession_Control(ImgSession *s, uint32_t type, int *point);
ImgResult ImgViewSession_Rotate(ImgSession *s, uint32_t code);

/* The transform session's table: the common slots and its edits. */
typedef struct ImgTransformOps {
    ImgSessionOps common;
    ImgResult (*rotate)(ImgSession *s, int quarterTurns);
    ImgResult (*flip)(ImgSession *s, int axis);
    ImgResult (*crop)(ImgSession *s, const ImgRect *rect);
} ImgTransformOps;

ImgResult ImgTransformSession_Create(ImgFwContext *ctx, ImgSession **out);

/* Registers every session class this library builds with the framework. */
ImgResult ImgSessions_RegisterAll(ImgFwContext *ctx);

#endif
