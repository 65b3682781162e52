/* The engine's session classes: factories the editor registers with the framework, and the
 * extension slots of each session's table. */
#ifndef PIXWRIGHT_IMGSESSIONS_H
#define PIXWRIGHT_IMGSESSIONS_H

#include "imgjpegregion.h"
#include "imgpicture.h"
#include "imgsession.h"

enum {
    IMG_VIEW_RESERVE = 51200,
    IMG_TRANSFORM_RESERVE = 102400,
    IMG_EFFECTS_RESERVE = 102400,
    IMG_DRAW_RESERVE = 102400,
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
    ImgResult (*rotate)(ImgSession *s, uint32_t code);              /* 1, 2, 3 quarter turns */
    ImgResult (*mirror)(ImgSession *s, uint32_t code);              /* 4 left-right, 5 top-bottom */
    ImgResult (*enableCrop)(ImgSession *s, int on);
    ImgResult (*setFrameMode)(ImgSession *s, uint32_t mode, int *aspect);
    ImgResult (*selectAdjustment)(ImgSession *s, uint32_t kind);
    ImgResult (*setBrightness)(ImgSession *s, int value);           /* 0..100, 50 none */
    ImgResult (*setContrast)(ImgSession *s, int value);
    ImgResult (*setEditMode)(ImgSession *s, uint32_t mode);
    ImgResult (*commitEdit)(ImgSession *s);
    ImgResult (*revertAll)(ImgSession *s);
    ImgResult (*setGridTrim)(ImgSession *s, int on);
    ImgResult (*getAdjustmentRange)(ImgSession *s, uint32_t kind, int *range);
} ImgTransformOps;

/* The transform session's information record. */
typedef struct ImgTransformInfo {
    int32_t width, height;
    int32_t frameMode;
    int32_t cropOn;
    ImgRect frameDisplay;
    int32_t brightness, contrast;  /* 0..100 */
    int32_t gridTrim;
    ImgRect framePicture;
} ImgTransformInfo;

ImgResult ImgTransform_Create(ImgFwContext *ctx, ImgSession **out);

/* Brightness and contrast (-100..100 each) through their table, on the rectangle rect of a buffer
 * in its own pixel format (24-bit, 8-bit grey or 16-bit 5-6-5); rect is in rows counted from the
 * top whether the buffer's rows run top-down or bottom-up, and is clipped to the buffer. Both 0:
 * nothing changes. */
ImgResult ImgTransform_ApplyLut(const ImgPixelBuffer *buf, int topDown, const ImgRect *rect, int brightness,
                                int contrast);

/* An additional effect a caller registers (types from 25 up): create gets {picture width,
 * height, bits, region left, top, right, bottom} and the type and answers an instance; start
 * fills the eight-word parameter area (word 0: band begin required, words 3-6: margins left,
 * top, right, bottom); apply gets the whole picture top-down (B, G, R rows padded to 4 bytes);
 * band apply gets rows read with the margins it asked for, as far as the picture has them. */
typedef struct ImgExtEffectOps {
    void *(*create)(const int info[7], uint32_t type);
    int (*start)(void *instance, int params[8]);
    void *reserved[2];          /* never called */
    int (*apply)(void *instance, uint8_t *pixels, int size[2], int margins[4]);
    int (*bandBegin)(void *instance, ImgDocument *document, int, int);
    int (*bandApply)(void *instance, uint8_t *rows, int rowCount, int margins[4]);
    void (*destroy)(void *instance);
} ImgExtEffectOps;

/* Range of an effect's level: {min, max, start, step}; start is the level it starts at. */
typedef struct ImgEffectRange {
    int32_t min, max, start, step;
} ImgEffectRange;

/* The effects session's table: the common slots 0-26, then slots 27-40. The session starts in
 * selection mode (the picture shown unchanged, a rectangle of it may be chosen); choosing an
 * effect (SelectNone, SelectLast, SelectType) enters effect mode, where the chosen effect is
 * tried on a display-size base picture holding the applied ones. */
typedef struct ImgEffectsOps {
    ImgSessionOps common;
    ImgResult (*setChoices)(ImgSession *s, const uint32_t *types, int count);   /* the list to step through */
    /* selection mode: 0 makes the middle-half selection (or removes it), 1 resize, 2 keep the
     * ratio (ratio[0] / ratio[1] when both are positive), 3 move; in effect mode 3 goes back to
     * selection mode */
    ImgResult (*setSelectionKind)(ImgSession *s, uint32_t kind, const int ratio[2]);
    ImgResult (*selectNone)(ImgSession *s);
    ImgResult (*selectNext)(ImgSession *s);
    ImgResult (*selectPrevious)(ImgSession *s);
    ImgResult (*selectLast)(ImgSession *s);
    ImgResult (*selectType)(ImgSession *s, uint32_t type);   /* the first choice of that type, else none */
    /* adds an additional effect; its type number (25, then one more each time) in *typeOut */
    ImgResult (*registerEffect)(ImgSession *s, const ImgExtEffectOps *ops, uint32_t *typeOut);
    ImgResult (*reserved35)(ImgSession *s);
    ImgResult (*setLevel)(ImgSession *s, int level);          /* clamped to the effect's range */
    /* the channel (0 red, 1 green, 2 blue) the level of colour adjusting (type 24) sets; reserved 0 */
    ImgResult (*setChannel)(ImgSession *s, int reserved, int channel);
    ImgResult (*getRange)(ImgSession *s, uint32_t type, ImgEffectRange *out);
    ImgResult (*apply)(ImgSession *s);                        /* the current effect joins the applied list */
    ImgResult (*discardAll)(ImgSession *s);                   /* every applied effect dropped */
} ImgEffectsOps;

/* GetInfo of the effects session. */
typedef struct ImgEffectsInfo {
    int32_t pictureWidth, pictureHeight;
    int32_t selectionKind;      /* 3 move, 1 resize, 2 keep ratio, 0 none */
    ImgRect selection;          /* display; zeros unless in selection mode with a kind */
    int32_t choiceCount;
    int32_t current;            /* index in the choice list, -1 none */
    uint32_t type;              /* current effect, 0 none */
    int32_t level;              /* for type 24 the selected channel's */
    int32_t selectionMode;
    ImgRect selectionPicture;   /* the selection in picture pixels */
} ImgEffectsInfo;

ImgResult ImgEffectsSession_Create(ImgFwContext *ctx, ImgSession **out);

/* The drawing session's table: the common slots and the pen, the fill and the tool. */
typedef struct ImgDrawOps {
    ImgSessionOps common;
    ImgResult (*setPen)(ImgSession *s, int pen[3]);      /* width in pixels, colour 0x00BBGGRR, unused */
    ImgResult (*setFill)(ImgSession *s, int fill[2]);    /* colour, on */
    ImgResult (*selectTool)(ImgSession *s, uint32_t tool);   /* 0 none, 1 line, 2 rectangle, 3 circle, 4 ellipse,
                                                                5 polyline, 6 polygon, 7 free hand */
} ImgDrawOps;

ImgResult ImgDraw_Create(ImgFwContext *ctx, ImgSession **out);

/* GetInfo of the drawing session: the pen, fill and tool, and the display rectangle of the shape
 * being drawn (else of the last one), limited to the display, with the same rectangle in picture
 * pixels; both zero while no tool is chosen. */
typedef struct ImgDrawInfo {
    int32_t pictureWidth, pictureHeight;
    int32_t tool;
    int32_t penWidth;
    uint32_t penColour;
    int32_t penExtra;
    uint32_t fillColour;        /* with 0xFF in the top byte */
    int32_t fillOn;
    ImgRect display;
    ImgRect picture;
} ImgDrawInfo;

/* The host's cursor: asked for its size (size out, request 2, 0, the display's user word). A
 * cursor with a size may leave the display while no shape is drawn. */
typedef int (*ImgDrawCursorFn)(int32_t size[2], int request, int zero, void *user);
ImgResult ImgDraw_SetCursorWord(ImgSession *s, intptr_t word);
ImgResult ImgDraw_SetCursorCallback(ImgSession *s, ImgDrawCursorFn callback);

/* The resize session: the picture written at a new size. */
typedef struct ImgResizeState {
    int32_t pictureWidth, pictureHeight;
    int32_t fitMode;            /* 1 inside, 2 cover, 3 stretch */
    int32_t smoothing;          /* 1 plain, 2 smooth */
    int32_t targetWidth, targetHeight;
} ImgResizeState;

typedef struct ImgResizeOps {
    ImgSessionOps common;
    ImgResult (*setTarget)(ImgSession *s, uint32_t fitMode, uint32_t smoothing, const int size[2]);
} ImgResizeOps;

ImgResult ImgResizeSession_Create(ImgFwContext *ctx, ImgSession **out);
/* The output size of a w x h picture for the target (fit modes 1, 2, 3). */
void ImgResize_OutputSize(int w, int h, const ImgResizeState *st, int *outW, int *outH);

/* The text overlay session: texts rendered by the host, placed, moved and blended in. */
typedef struct ImgTextStyle {
    uint32_t colour;            /* red in bits 0-7, green 8-15, blue 16-23 */
    int32_t pointSize;
} ImgTextStyle;

typedef struct ImgTextInfo {
    int32_t width, height;      /* the picture */
    ImgRect display;            /* the current item on the display */
    const char *text;
    uint32_t colour;
    int32_t pointSize;
    int32_t count;
    int32_t current;            /* index, -1 without */
    ImgRect picture;            /* the current item in picture pixels */
} ImgTextInfo;

typedef struct ImgTextOps {
    ImgSessionOps common;
    ImgResult (*addText)(ImgSession *s, const char *text, ImgTextStyle *style, int point[2]);
    ImgResult (*removeCurrent)(ImgSession *s);
    ImgResult (*selectFirst)(ImgSession *s);
    ImgResult (*selectLast)(ImgSession *s);
    ImgResult (*selectNext)(ImgSession *s);
    ImgResult (*selectPrevious)(ImgSession *s);
    ImgResult (*setFitMode)(ImgSession *s, uint32_t mode);
    ImgResult (*changeText)(ImgSession *s, const char *text, ImgTextStyle *style);
} ImgTextOps;

ImgResult ImgTextSession_Create(ImgFwContext *ctx, ImgSession **out);
ImgResult ImgTextSession_AddText(ImgSession *s, const char *text, ImgTextStyle *style, int point[2]);
ImgResult ImgTextSession_ChangeText(ImgSession *s, const char *text, ImgTextStyle *style);
ImgResult ImgTextSession_RemoveCurrent(ImgSession *s);
ImgResult ImgTextSession_SelectFirst(ImgSession *s);
ImgResult ImgTextSession_SelectLast(ImgSession *s);
ImgResult ImgTextSession_SelectNext(ImgSession *s);
ImgResult ImgTextSession_SelectPrevious(ImgSession *s);
ImgResult ImgTextSession_GetInfo(ImgSession *s, void *info);
ImgResult ImgTextSession_Undo(ImgSession *s);
ImgResult ImgTextSession_Reset(ImgSession *s);
ImgResult ImgTextSession_SetFitMode(ImgSession *s, uint32_t mode);
/* Blends a grey text bitmap (24-bit rows padded to 4 bytes; the first byte of a pixel its
 * coverage: 5 or less the colour, 250 or more untouched) scaled into the destination rectangle
 * of a pixel buffer, clipped to the clip rectangle (or the buffer). Rows of stride bytes,
 * bottom-up unless topDown. */
ImgResult ImgText_BlendRows(uint8_t *pixels, int32_t width, int32_t height, int32_t stride, uint32_t format,
                            const ImgRect *clip, const uint8_t *bitmap, const int32_t bitmapSize[2],
                            const ImgRect *dest, uint32_t bitmapFormat, uint32_t colour, int topDown,
                            int bitmapBottomUp);
/* The same over rows at the buffer's 4-byte padding. */
ImgResult ImgText_Blend(uint8_t *pixels, int32_t width, int32_t height, uint32_t format, const ImgRect *clip,
                        const uint8_t *bitmap, const int32_t bitmapSize[2], const ImgRect *dest,
                        uint32_t bitmapFormat, uint32_t colour, int topDown, int bitmapBottomUp);

/* The clipboard session: a selection copied or cut into the engine's clipboard and pasted back
 * as a floating piece. */
typedef struct ImgClipInfo {
    int32_t width, height;      /* the picture */
    int32_t hasClipboard;
    int32_t selectionShown, piece;
    int32_t handleMode;         /* 3 move, 1 free resize, 2 keep ratio, 0 none */
    ImgRect display;            /* the selection when shown, else the piece, else zeros */
    int32_t clipWidth, clipHeight;
    ImgRect picture;            /* the same in picture pixels */
} ImgClipInfo;

typedef struct ImgClipOps {
    ImgSessionOps common;
    ImgResult (*clearClipboard)(ImgSession *s);
    ImgResult (*copy)(ImgSession *s);
    ImgResult (*cut)(ImgSession *s, uint32_t colour);
    ImgResult (*paste)(ImgSession *s, ImgRect *rect, int keepAspect, uint32_t anchor);
    ImgResult (*dropPiece)(ImgSession *s);
    ImgResult (*showSelection)(ImgSession *s, int on);
    ImgResult (*setHandleMode)(ImgSession *s, uint32_t kind, int *ratio);
} ImgClipOps;

ImgResult ImgClipSession_Create(ImgFwContext *ctx, ImgSession **out);
ImgResult ImgClip_ClearClipboard(ImgSession *s);
ImgResult ImgClip_Copy(ImgSession *s);
ImgResult ImgClip_Cut(ImgSession *s, uint32_t colour);
/* rect in display pixels or none (the middle half of the visible picture); anchor bits 1 right,
 * 2 centred, else left; 4 bottom, 8 centred, else top */
ImgResult ImgClip_Paste(ImgSession *s, ImgRect *rect, int keepAspect, uint32_t anchor);
ImgResult ImgClip_DropPiece(ImgSession *s);
ImgResult ImgClip_ShowSelection(ImgSession *s, int on);
/* kinds 0 none, 3 move, 1 free resize, 2 keep ratio (ratio[0] / ratio[1], or the frame's own) */
ImgResult ImgClip_SetHandleMode(ImgSession *s, uint32_t kind, int *ratio);

/* The image overlay session: picture files placed, sized, turned and mirrored over the picture. */
typedef struct ImgOverlayInfo {
    int32_t pictureWidth, pictureHeight;
    int32_t currentSourceWidth, currentSourceHeight;
    int32_t mode;               /* arrow keys: 1 resize, 2 keep ratio, 3 move, 4 turn, 5 mirror */
    ImgRect currentDisplayRect;
    const char *currentPath;
    int32_t reserved;
    int32_t itemCount;
    int32_t currentIndex;       /* -1 without */
    ImgRect currentPictureRect;
    int32_t orientation;        /* the block-grid orientation code of the current item */
    int32_t angle;
} ImgOverlayInfo;

typedef struct ImgOverlayOps {
    ImgSessionOps common;
    ImgResult (*addImage)(ImgSession *s, const char *path, int reserved, const int *rect, int placement, int flags);
    ImgResult (*removeCurrent)(ImgSession *s);
    ImgResult (*selectFirst)(ImgSession *s);
    ImgResult (*selectLast)(ImgSession *s);
    ImgResult (*selectNext)(ImgSession *s);
    ImgResult (*selectPrevious)(ImgSession *s);
    ImgResult (*setMode)(ImgSession *s, int mode);
} ImgOverlayOps;

ImgResult ImgOverlaySession_Create(ImgFwContext *ctx, ImgSession **out);
/* rect (display pixels) or none (half the shown part, centred); placement non-zero fits the
 * file's proportions into rect, placed by the anchor flags (1 right, 2 centred; 4 bottom, 8
 * centred) */
ImgResult ImgOverlay_AddImage(ImgSession *s, const char *path, int reserved, const int *rect, int placement, int flags);
ImgResult ImgOverlay_RemoveCurrent(ImgSession *s);
ImgResult ImgOverlay_SelectFirst(ImgSession *s);
ImgResult ImgOverlay_SelectLast(ImgSession *s);
ImgResult ImgOverlay_SelectNext(ImgSession *s);
ImgResult ImgOverlay_SelectPrevious(ImgSession *s);
ImgResult ImgOverlay_SetMode(ImgSession *s, int mode);
/* a turn by a multiple of 90 degrees, a mirror (top-bottom or left-right) of the current item */
ImgResult ImgOverlay_Turn(ImgSession *s, int step);
ImgResult ImgOverlay_Mirror(ImgSession *s, int topBottom);

/* The panorama session: live camera frames shown centred with the overlap of the last capture
 * blended in, captured frames stitched into a JPEG, cropped (and a horizontal sweep turned) at
 * the end. */
typedef struct ImgPanoInfo {
    int32_t frameWidth, frameHeight;
    int32_t stitchWidth, stitchHeight;
    int32_t reserved;
    uint32_t format;
    int32_t mode;               /* 4 panorama; anything else only shows frames */
    int32_t hostValue;
    int32_t direction;          /* 0 horizontal, else vertical */
    int32_t cleared[3];
    int32_t hostA, hostB;
    const char *output;
    int32_t framesAdded;
} ImgPanoInfo;

typedef struct ImgPanoOps {
    ImgSessionOps common;
    ImgResult (*setFrameFormat)(ImgSession *s, int width, int height, uint32_t format, int mode);
    ImgResult (*start)(ImgSession *s, int direction, int width, int height, int quality, int hostA, int hostB,
                       const char *path);
    ImgResult (*abort)(ImgSession *s);
    ImgResult (*finish)(ImgSession *s, ImgHostProgressFn progress, void *user);
    ImgResult (*addFrame)(ImgSession *s, const void *frame);
    ImgResult (*showFrame)(ImgSession *s, const void *frame);
    ImgResult (*reserved33)(ImgSession *s);
    ImgResult (*reserved34)(ImgSession *s);
    ImgResult (*reserved35)(ImgSession *s);
    ImgResult (*setHostValue)(ImgSession *s, int value);
} ImgPanoOps;

ImgResult ImgPanoSession_Create(ImgFwContext *ctx, ImgSession **out);

/* The border session: a PNG border with alpha over the picture, which moves, zooms, turns and
 * mirrors inside the border's rectangle by the arrow keys (mode 1 zoom, 3 pan, 4 turn, 5 mirror). */
typedef struct ImgBorderInfo {
    int32_t pictureWidth, pictureHeight;
    int32_t borderWidth, borderHeight;
    int32_t borderSet;
    int32_t mode;
} ImgBorderInfo;

typedef struct ImgBorderOps {
    ImgSessionOps common;
    ImgResult (*setMode)(ImgSession *s, int mode);
    ImgResult (*setBorder)(ImgSession *s, const char *path);
} ImgBorderOps;

ImgResult ImgBorderSession_Create(ImgFwContext *ctx, ImgSession **out);

/* Writes rows as the line count of the first start-of-frame segment of the JPEG file at path;
 * 1 when patched, 0 when the file is no JPEG or reaches start of scan or its end first. */
int ImgJpeg_PatchHeight(const char *path, int rows);

/* Shared by the sessions that show the picture through the renderer (sessiondisplay.cpp). */
ImgWorkspace *ImgSessionDisplay_Workspace(ImgSession *s);
void ImgSessionDisplay_RedrawAll(ImgWorkspace *ws);
ImgResult ImgSessionDisplay_Refresh(ImgWorkspace *ws);
ImgResult ImgSessionDisplay_Pan(ImgWorkspace *ws, int dx, int dy);
ImgResult ImgSessionDisplay_OnDisplay(ImgSession *s, ImgDisplayPart *part);
ImgResult ImgSessionDisplay_Redraw(ImgDocument *doc, uint32_t flags);
/* After a save that failed or was stopped the session stays, but the renderer gave up its buffers
 * and the session's drawing for the save: the display is taken again through the session's own
 * display hook (a failure there is not the save's). */
void ImgSessionDisplay_TakeBack(ImgSession *s);
ImgResult ImgSessionDisplay_Scroll(ImgSession *s, int dx, int dy);
/* Where a session's after-draw hook paints on a target the renderer drew: the target's row bytes,
 * the display position of its top-left pixel (a buffer lent for the area alone starts at the
 * area's corner, the display buffer at the display's) and the area in the target's pixels,
 * clipped to it. */
typedef struct ImgDrawnArea {
    int32_t stride;
    int32_t ox, oy;
    ImgRect clip;
} ImgDrawnArea;
/* 1 with the drawn area filled in; 0 when the area misses the target. */
int ImgSessionDisplay_DrawnArea(const ImgWorkspace *ws, const ImgPixelBuffer *t, const ImgRect *area,
                                ImgDrawnArea *out);
ImgResult ImgSession_GetClassIdCommon(ImgSession *s, uint32_t *id);
ImgResult ImgSession_GetVersionSlot(ImgSession *s, int *major, int *minor, int *build, char *text, int size);
/* The attach of an editing session: a zeroed private record, a one-level undo stack, the hooks
 * (leave does nothing; redraw and scroll are the shared ones), the pool reserve raised, a
 * low-memory handler that frees nothing installed for the session (replacing one an earlier
 * session left) and the view clamped. The record, or none when memory ran out. */
void *ImgSessionDisplay_AttachEditing(ImgSession *s, int32_t stateBytes, ImgReleaseFn releaseUndo,
                                      ImgCommitHook commit, ImgCloseHook close, ImgDisplayHook display,
                                      int32_t reserve);
/* The close of an editing session: the pool's low-memory handler cleared and the reserve lowered. */
void ImgSessionDisplay_DetachPool(ImgWorkspace *ws, int32_t reserve);
/* The session's save: the picture read, its 24-bit rows handed top-down in bands to
 * the band filter, written to the document's save path through a temporary file. */
ImgResult ImgSessionDisplay_SaveFiltered(ImgSession *s, ImgBandFilterFn filter, void *arg);
/* The save of a session that draws items over the picture: a JPEG the own codec reads (and a
 * JPEG target) through the region job, only the MCUs under the items' picture rectangles decoded,
 * drawn on by region and encoded again; any other picture whole through SaveFiltered with
 * filter. itemRects(arg, out) gives the item count and, with out, writes the rectangles. */
ImgResult ImgSessionDisplay_SaveItems(ImgSession *s, int (*itemRects)(void *arg, ImgRect *out),
                                      ImgJpegRegionPixelFn region, ImgBandFilterFn filter, void *arg);
/* Bytes of one pixel of a display format. */
int ImgSessionDisplay_PixelBytes(uint32_t format);
/* The fit and zoom slots: the view's geometry, then the picture drawn again. */
ImgResult ImgSessionDisplay_SetFitMode(ImgSession *s, uint32_t mode);
ImgResult ImgSessionDisplay_SetZoom(ImgSession *s, int zoom);

/* A new session of a class with an interface table of opsBytes (the common slots first) right after
 * the record: the common slots filled with the framework's, the class and version slots the
 * shared ones, and for a session that shows the picture (showsPicture) the fit and zoom slots of
 * the display. The session in *out; *ops points at its table. */
ImgResult ImgSessions_New(ImgFwContext *ctx, uint32_t classId, size_t opsBytes, int showsPicture, ImgSession **out,
                          ImgSessionOps **ops);

/* Registers every session class this library builds with the framework. */
ImgResult ImgSessions_RegisterAll(ImgFwContext *ctx);

#endif
