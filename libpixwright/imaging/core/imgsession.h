/* Sessions and the shared picture: the session record with its inline operation table, the
 * document every open session holds a reference to, the workspace that binds it to the host's
 * display, the hooks through which the shared operations reach a session's own code, session
 * switching, the progress adapters, and the picture file services. */
#ifndef PIXWRIGHT_IMGSESSION_H
#define PIXWRIGHT_IMGSESSION_H

#include "imgrender.h"
#include "imgundo.h"

struct ImgExifInfo;

enum {
    IMG_CLASS_VIEW = (int)0x90840300u,
    IMG_CLASS_TRANSFORM = (int)0x90840301u,
    IMG_CLASS_RESIZE = (int)0x90840302u,
    IMG_CLASS_BORDER = (int)0x90840305u,
    IMG_CLASS_OVERLAY = (int)0x90840306u,
    IMG_CLASS_TEXT = (int)0x90840307u,
    IMG_CLASS_EFFECTS = (int)0x90840309u,
    IMG_CLASS_DRAW = (int)0x9084030Au,
    IMG_CLASS_PANORAMA = (int)0x9084030Bu,
    IMG_CLASS_CLIPBOARD = (int)0x9084030Cu,
    IMG_SESSION_COMMON_SLOTS = 27,
    IMG_WORKSPACE_LIBRARY_LIMIT = 102400,
};

/* The types ImgSession_Control dispatches on. A document's pointer state holds the code of the
 * last pen or pan event its session handled. */
enum {
    IMG_KEY_UP = 1,
    IMG_KEY_DOWN = 2,
    IMG_KEY_LEFT = 3,
    IMG_KEY_RIGHT = 4,
    IMG_KEY_SELECT = 5,             /* the middle key */
    IMG_KEY_UP_HELD = 6,            /* the same four keys repeating while held */
    IMG_KEY_DOWN_HELD = 7,
    IMG_KEY_LEFT_HELD = 8,
    IMG_KEY_RIGHT_HELD = 9,
    IMG_STEP_UP = 10,               /* the selected adjustment or level one step up */
    IMG_STEP_DOWN = 11,
    IMG_PEN_RELEASED = 16,
    IMG_PEN_PRESSED = 17,
    IMG_PEN_MOVED = 18,
    IMG_ZOOM_IN = 32,               /* one of the view's zoom steps */
    IMG_ZOOM_OUT = 33,
    IMG_SCROLL_UP = 35,
    IMG_SCROLL_DOWN = 36,
    IMG_SCROLL_LEFT = 37,
    IMG_SCROLL_RIGHT = 38,
    IMG_PAN_RELEASED = 39,          /* a drag that only moves the view */
    IMG_PAN_PRESSED = 40,
    IMG_PAN_MOVED = 41,
};

typedef struct ImgSession ImgSession;
typedef struct ImgDocument ImgDocument;
typedef struct ImgWorkspace ImgWorkspace;

typedef struct ImgOpenParams {
    uint32_t kind;              /* 0 a file (or take over the current document), 1 a blank picture */
    const char *path;
    int32_t width, height;
    uint32_t colour;            /* 0x00BBGGRR */
} ImgOpenParams;

typedef struct ImgDrawAttributes {
    uint32_t frameColour;
    int32_t penWidth;
    int32_t lineStyle;
    int32_t shape;              /* 0 rectangle, 1 ellipse */
    int32_t freePlacement;
} ImgDrawAttributes;

typedef struct ImgViewInfo {
    int32_t width, height;
    ImgRect source;             /* whole picture pixels */
    int32_t zoom;               /* thousandths */
    int32_t fitMode;
    int32_t rotation;           /* 0..3 quarter turns */
} ImgViewInfo;

typedef ImgResult (*ImgCommitHook)(ImgSession *s, int a, int b);
typedef ImgResult (*ImgLeaveHook)(ImgSession *s);
typedef ImgResult (*ImgCloseHook)(ImgDocument *doc, ImgWorkspace *ws);
typedef ImgResult (*ImgDisplayHook)(ImgSession *s, ImgDisplayPart *part);
typedef ImgResult (*ImgRedrawHook)(ImgDocument *doc, uint32_t flags);
typedef ImgResult (*ImgScrollHook)(ImgSession *s, int dx, int dy);

/* The 27 common slots; a session's extension slots follow in its own table record. */
typedef struct ImgSessionOps {
    ImgResult (*open)(ImgSession *s, const ImgOpenParams *p);
    ImgResult (*close)(ImgSession *s);
    ImgResult (*getClassId)(ImgSession *s, uint32_t *id);
    ImgResult (*getVersion)(ImgSession *s, int *major, int *minor, int *build, char *text, int size);
    ImgResult (*reset)(ImgSession *s);
    ImgResult (*control)(ImgSession *s, uint32_t type, int *params);
    ImgResult (*setDisplay)(ImgSession *s, const ImgDisplayDesc *d);
    ImgResult (*getDisplay)(ImgSession *s, ImgDisplayDesc *d);
    ImgResult (*redraw)(ImgSession *s, uint32_t flags);
    ImgResult (*getInfo)(ImgSession *s, void *info);
    ImgResult (*setDisplayCallbacks)(ImgSession *s, const ImgDisplayCallbacks *c);
    ImgResult (*isModified)(ImgSession *s, int *modified);
    ImgResult (*undo)(ImgSession *s);
    ImgResult (*saveAs)(ImgSession *s, const char *path, const int *quality, uint32_t next, ImgHostProgressFn fn,
                        void *user, ImgSession **out);
    ImgResult (*commit)(ImgSession *s, uint32_t next, ImgSession **out);
    ImgResult (*reserved15)(ImgSession *s);
    ImgResult (*reserved16)(ImgSession *s);
    ImgResult (*setRect)(ImgSession *s, ImgRect *rect, int flag);
    ImgResult (*imageToDisplay)(ImgSession *s, ImgPoint *p);
    ImgResult (*displayToImage)(ImgSession *s, ImgPoint *p);
    ImgResult (*setFitMode)(ImgSession *s, uint32_t mode);
    ImgResult (*scrollTo)(ImgSession *s, ImgPoint *p, int pictureUnits);
    ImgResult (*setZoom)(ImgSession *s, int zoom);
    ImgResult (*setAutoRefresh)(ImgSession *s, int on);
    ImgResult (*setDrawAttributes)(ImgSession *s, const ImgDrawAttributes *a);
    ImgResult (*getViewInfo)(ImgSession *s, ImgViewInfo *info);
    ImgResult (*attach)(ImgSession *s);
} ImgSessionOps;

struct ImgSession {
    const ImgSessionOps *ops;   /* the inline table right behind this header */
    uint32_t classId;
    ImgFwContext *ctx;
    ImgDocument *document;
};

struct ImgDocument {
    int32_t refs;
    uint32_t owner;
    ImgWorkspace *workspace;
    ImgCommitHook commitHook;
    ImgLeaveHook leaveHook;
    ImgCloseHook closeHook;
    ImgDisplayHook displayHook;
    ImgRedrawHook redrawHook;
    ImgScrollHook scrollHook;
    void *priv;                 /* the owning session's data */
    ImgUndoStack *undo;
    int32_t penState, penX, penY;
    int32_t repeatStep;
    uint32_t lastKey;
    uint32_t saveNext;
    ImgHostProgressFn saveProgress;
    void *saveUser;
    int32_t saving;
    int32_t saveQuality;
    const char *savePath;
};

struct ImgWorkspace {
    ImgMemSettings *settings;
    ImgDisplayPart display;
    intptr_t cursorWord;         /* the drawing session's cursor word and the host's cursor-size callback */
    void *cursorCallback;
    struct ImgLibrary *library;
    ImgPool *pool;
    ImgView *view;
    ImgClipboard *clipboard;
    int32_t autoRefresh;
    ImgRenderer *renderer;
    int32_t rotation;           /* degrees the viewing session applies on attach */
    ImgDrawAttributes attributes;
};

typedef struct ImgHostProgress {
    ImgHostProgressFn callback;
    void *user;
    int32_t phase, from, to, last;
} ImgHostProgress;

typedef struct ImgRangeProgress {
    ImgStepProgressFn callback;
    void *user;
    int32_t from, to, last;
} ImgRangeProgress;

int ImgProgress_ToHost(int percent, void *record);
int ImgProgress_ToRange(int percent, void *record);

/* Common implementations of the table (imgsession.cpp). */
ImgResult ImgSession_Open(ImgSession *s, const ImgOpenParams *p);
ImgResult ImgSession_Close(ImgSession *s);
ImgResult ImgSession_SetDisplay(ImgSession *s, const ImgDisplayDesc *d);
ImgResult ImgSession_Redraw(ImgSession *s, uint32_t flags);
ImgResult ImgSession_SetDisplayCallbacks(ImgSession *s, const ImgDisplayCallbacks *c);
ImgResult ImgSession_IsModified(ImgSession *s, int *modified);
ImgResult ImgSession_SaveAs(ImgSession *s, const char *path, const int *quality, uint32_t next, ImgHostProgressFn fn,
                            void *user, ImgSession **out);
ImgResult ImgSession_Commit(ImgSession *s, uint32_t next, ImgSession **out);
ImgResult ImgSession_Reserved15(ImgSession *s);
ImgResult ImgSession_ImageToDisplay(ImgSession *s, ImgPoint *p);
ImgResult ImgSession_DisplayToImage(ImgSession *s, ImgPoint *p);
ImgResult ImgSession_ScrollTo(ImgSession *s, ImgPoint *p, int pictureUnits);
ImgResult ImgSession_SetAutoRefresh(ImgSession *s, int on);
ImgResult ImgSession_SetDrawAttributes(ImgSession *s, const ImgDrawAttributes *a);
ImgResult ImgSession_GetViewInfo(ImgSession *s, ImgViewInfo *info);
ImgResult ImgSession_NotSupported(ImgSession *s);
ImgResult ImgSession_ReadExif(ImgSession *s, struct ImgExifInfo **out);
/* Fills the common slots of a table with the shared implementations and "not supported". */
void ImgSession_InitCommonOps(ImgSessionOps *ops);
/* The factory's shared part: a zeroed session block with room for a table of tableBytes. */
ImgResult ImgSession_Alloc(ImgFwContext *ctx, uint32_t classId, size_t tableBytes, ImgSession **out);
ImgResult ImgSession_GetVersionCommon(int *major, int *minor, int *build, char *text, int size);

/* Workspace, sharing and switching (imgdoc.cpp). */
ImgResult ImgWorkspace_Create(ImgEngineState *st, const char *path, ImgWorkspace **out, ImgStepProgressFn progress,
                              void *record);
void ImgWorkspace_Destroy(ImgWorkspace *ws);
ImgResult ImgDocument_AddRef(ImgDocument *doc);
ImgResult ImgDocument_Release(ImgFwContext *ctx, ImgDocument *doc);
ImgResult ImgDocument_SetKeyRepeat(ImgDocument *doc, int step, uint32_t command);
ImgResult ImgSession_SwitchTo(ImgSession *s, uint32_t next, ImgSession **out, int *closed);
ImgResult ImgSession_CheckSwitch(ImgDocument *doc, uint32_t next);
ImgDocument *ImgSession_GetDocument(ImgSession *s);
ImgResult ImgEngine_GetProgress(ImgFwContext *ctx, ImgHostProgressFn *fn, void **user);
ImgResult ImgSession_GetProgress(ImgSession *s, ImgHostProgressFn *fn, void **user);

/* Picture file services (imgfileinfo.cpp). */
typedef struct ImgFileInfo {
    int32_t type, width, height, bits;
} ImgFileInfo;
int ImgEngine_CreateCodecLibrary(struct ImgLibrary **out);
int ImgEngine_GetFileInfo(const char *path, ImgFileInfo *out);
ImgResult ImgEngine_ReadExif(const char *path, struct ImgExifInfo **out);
ImgResult ImgEngine_ReadSourceExif(ImgDocument *doc, struct ImgExifInfo **out);
ImgResult ImgEngine_FreeExif(struct ImgExifInfo *info);

#endif
