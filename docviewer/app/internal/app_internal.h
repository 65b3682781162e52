#pragma once
// The application's records, shared by the files of the application and its tests.
#include "app.h"
#include <string>
#include "loadlist.h"
#include "geom_matrix.h"
#include "geom_rect.h"
#include "pal_thread.h"

#include <cstddef>
#include <cstdint>

struct Config_Store;
struct Edr_Doc;
struct Edr_ProgressList;
struct Url;
struct Event;
struct UiScreen;
struct UiTree;
struct UiWidget;
struct UiDocView;
struct MessagePanel;
struct App_Display;
struct BookmarkList;
struct NavTrail;
struct ExploreRoots;
struct UiPointerState;
struct UiControl;
struct UiCharRecord;

struct App_Options {
    char16_t *documentUrl; /* already normalised */
    char16_t *libs;
    char16_t *fonts;
    char16_t *start;
    char16_t *img;
    uint32_t flags;        /* bit 0 "gx", bit 1 "landscape" */
    int pendingKind;
};


// Pending calls of the facade, run newest first on the application thread.
typedef struct App_CallNode {
    void (*routine)(void *arg);
    void *arg;
    struct App_CallNode *next;
} App_CallNode;

typedef struct App_CallQueue {
    Pal_Mutex mutex;
    App_CallNode *head;
    void (*wake)(void *arg);
    void *wakeArg;
} App_CallQueue;

typedef struct App_InputQueue {
    Pal_Mutex mutex;
    int32_t kind[APP_INPUT_RING];
    int32_t value[APP_INPUT_RING];
    int read, write, count;
} App_InputQueue;

// Pointer presses, moves and releases in the order they came, so a quick tap between two ticks
// still arrives as a press and a release. Consecutive moves fold into the newest.
enum { APP_POINTER_RING = 32, APP_POINTER_PRESS = 1, APP_POINTER_MOVE = 2, APP_POINTER_RELEASE = 3 };
typedef struct App_PointerEvent {
    int32_t phase, x, y, buttons;
} App_PointerEvent;
typedef struct App_PointerQueue {
    App_PointerEvent events[APP_POINTER_RING];
    int read, count;
} App_PointerQueue;
// Under the input queue's mutex. A full queue drops its oldest move, never a press or release
// unless it holds nothing else.
void App_PointerQueue_push(App_PointerQueue *q, const App_PointerEvent *e);
int App_PointerQueue_pop(App_PointerQueue *q, App_PointerEvent *out);

typedef struct App_TickResult {
    uint32_t frames;
    uint32_t elapsedMs;
    int32_t busy;
    int32_t idleState; /* 2 sleep until woken, 1 one more frame, 0 at once */
} App_TickResult;

// One engine event the application keeps until its tick handles it.
typedef struct App_InboxEvent {
    int32_t type;      /* 0 load result, 1 document notification, 2 host request, 6 navigation, 8 thumbnails ready */
    int32_t kind;      /* load status kind or notification code */
    int32_t code;      /* load result code */
    Edr_Doc *hold;     /* a hold on the document concerned, or null */
    char16_t *detail;  /* owned, may be null */
    struct Url *url;   /* a navigation request's URL, owned */
    uint32_t flags;    /* a navigation request's flags */
    struct Event *request; /* a question's copy: the asking thread waits until it is destroyed */
    intptr_t words[2];     /* a host request's two words */
    intptr_t target[4];    /* a navigation request's link target (its Edr_LinkTarget), owned */
} App_InboxEvent;

typedef struct App_EventInbox {
    AppContext *ctx;
    App_InboxEvent *events;
    int count;
    Pal_Mutex mutex;
} App_EventInbox;

typedef struct App_RunState {
    volatile int stop;
    App_ExitRoutine exitRoutine;
    int switching;
    struct BackgroundControl *background; /* under every control; its routine is App_menuItem */
    int redisplayRequest;
    volatile int timerArmed;
    int cardChanged;
    App_EventInbox *inbox;
    App_InputQueue input;
    int inputMade;
    App_PointerQueue pointer; /* guarded by input.mutex */
} App_RunState;

// One open document of the list. The front entry's document, URL and load words live in the
// list's own fields while it is in front (the controls read them there); its slot here is
// written back only when the order changes.
typedef struct DocEntry {
    Edr_Doc *doc;
    Url *url;
    int loadState;
    int failed;
    int visitRecorded;
    int32_t page;  /* the page shown when the entry left the front, 0 the first */
    int32_t zoom;  /* its scale (16.16), 0 when never shown */
    // The document this entry's page replaced (or the list's last closed one), held until the
    // engine reports it freed; only then does the pending URL load into doc.
    Edr_Doc *waitFor;
    Url *pending;
    // Who the document is: a number no other document of the list has had, unlike its address,
    // which a later document may be given once this one is freed. 0 while there is none.
    uint64_t serial;
} DocEntry;

// The open documents, most recently shown first: index 0 is the current one, the one the
// display shows.
typedef struct DocList {
    Engine_Context *engine;
    Edr_Doc *doc;         /* entry 0's document, or null */
    Url *url;             /* its URL */
    Edr_Doc *closing;     /* hold on the most recently closed document */
    int loadState;        /* 0 none, 1 loading, 2 laid out, 4 complete, 32 all complete */
    int failed;           /* the load ended in an error */
    int viewMode;         /* how keys act on the view: 0 or 1 normal, 3 pages or zoom, 4 focus */
    int visitRecorded;    /* the history has this load's visit */
    uint64_t docSerial;   /* its serial (DocEntry) */
    uint64_t fittedSerial; /* the serial of the document last given its first fit */
    uint64_t lastSerial;  /* the serial given last */
    LoadList loads;       /* the loads in progress */
    struct Edr_ProgressList *progress; /* how far each document has loaded; null: not tracked */
    DocEntry *entries;    /* every open document; [0] mirrors the fields above when stored */
    int length;
    // Moving pans and zooms reach the display at most once a drawn frame: after one is sent the
    // flag is 0 until App_render draws; moving pans meanwhile add up in the front page's
    // offsets, sent with the next pan or at the next frame, and moving zooms are dropped. -1
    // until App_render first draws: with no frames drawn nothing is held back.
    int frameDrawn;
    int32_t panAccX, panAccY;
    // A page opened at a place in it (its URL's fragment) goes there once layout has given that
    // place a box: the serial of the document that still owes it (0 none), and whether a pass has
    // ended since the place was last looked for.
    uint64_t fragmentSerial;
    int fragmentLook;
    // A page opened from its history entry comes back where the user left it (the entry's pan
    // from the page's top-left corner and its scale) once laid out and first fitted: the serial of
    // the document that still owes it (0 none), whether a pass has ended since the last try, the
    // step reached (0 the scale, 1 the pan, 2 the pan asked and being checked) and the view.
    uint64_t viewSerial;
    int viewLook;
    int viewStep;
    int32_t viewPanX, viewPanY, viewZoom;
} DocList;

// A control that follows the engine's events about documents (the page strip), called by the
// inbox's drain on the App_run thread after the application handled each event.
typedef void (*App_DocListenerFn)(void *arg, const struct App_InboxEvent *ev);
typedef struct App_DocListener {
    App_DocListenerFn fn;
    void *arg;
} App_DocListener;
enum { APP_DOC_LISTENERS = 4 };

struct AppContext {
    int32_t screenWidth, screenHeight;
    Pal_Mutex mutex;
    int mutexMade;
    App_HostCallback hostCallback;
    Engine_Context *engine;
    int ownsEngine;
    struct Edr_ProgressList *progress; /* made once the engine has started */
    UiScreen *screen;
    int32_t orientation, requestedOrientation;
    int displayResetPending;
    int32_t displayRequest[5];
    int started, threadStarted;
    Pal_Thread *thread;
    uint32_t lastTickMs;
    int pointerBusy;
    int32_t pointerButtons, pointerX, pointerY;
    int frameDemand;
    Pal_Sem wakeSem;
    int wakeSemMade;
    int fixedScreen, secondStartFlag;
    UiTree *uiTree;
    UiWidget *root, *backgroundLayer, *overlayLayer, *listLayer, *backgroundWidget, *messageLayer;
    int previousMode, mode, requestedMode, retryMode;
    int relayoutPending;
    MessagePanel *messagePanel, *memoryPanel;
    int lastErrorInfo;
    Config_Store *settingsStore;
    App_Settings *settings;
    int bookmarkRequest;
    int navigationNotice;
    int navigationPending;
    App_CallQueue *callQueue;
    // An open asked for on the shell's own thread: its failure message, which waits for the
    // shell, is shown later by the application thread (openFailure holds the code until then).
    int openFromShell;
    int openFailure;
    int lowMemoryReported;
    App_RunState *runState;
    DocList *documents;
    UiDocView *docView;
    struct DocControls *docControls; /* the controls around the view in document mode */
    struct UiSkin *skin;             /* the interface's pictures */
    int startPageLoaded;
    char16_t *appName;
    int32_t tickTimerId, wakeTimerId;
    int32_t *visibleRect;
    int exitStatus;      /* what App_run ended with: 0, 1 after a failure, or
                            APP_EXIT_NOT_SHOWN when the command line's document failed */
    uint64_t startSerial; /* the command line's document (its serial) while its load runs */
    App_Display *display; /* the display manager's view of the open document, or null */
    struct BookmarkList *bookmarks, *history;
    struct NavTrail *trail;       /* back and forward over the history */
    struct ExploreRoots *exploreRoots;
    int32_t lastCategory;         /* the category of the last bookmark added */
    int listsChanged;
    int listsEmptyAtStart;
    struct ListView *bookmarkView, *historyView; /* the lists on screen in modes 3 and 4 */
    struct ExploreView *explorer;                /* the engine-drawn explorer of mode 2 */
    App_DocListener docListeners[APP_DOC_LISTENERS];
    struct UiPointerState *pointerState; /* hands the pointer to the engine-drawn controls */
    struct UiControl *viewControl;       /* the document view's place among them, or null */
};

// The pointer as the controls see it (App_start makes the state): moves steadied by the jitter
// filters, the buttons (UI_BUTTON_... bits), one dispatch per tick to the controls under the
// pointer, and the active control that keys and characters reach outside document mode.
void App_feedPointerMove(AppContext *ctx, int32_t x, int32_t y);
void App_setPointerButtons(AppContext *ctx, int bits);
void App_dispatchPointer(AppContext *ctx);
void App_setActive(AppContext *ctx, struct UiControl *control);
int App_keyToActive(AppContext *ctx, uint32_t flags);
int App_charToActive(AppContext *ctx, const struct UiCharRecord *record);
// Hands the pointer events queued since the last tick to the controls, each in its turn.
void App_pumpPointer(AppContext *ctx);
// A key-flag word from the input queue, to what the mode shows: the list in modes 3 and 4, the
// document view in mode 1, the active control in any other mode.
void App_handleKey(AppContext *ctx, uint32_t flags);
// A character from the input queue: the focused form control or the document view in mode 1,
// the active control in the other modes.
void App_handleChar(AppContext *ctx, uint16_t character);
// The mode's own work of a tick (the list views' rebuild after the lists changed, the explorer's
// selections and folder changes). A failure shows its message and goes back to the document; the
// code is answered only when the document was already asked for.
int App_modeTick(AppContext *ctx);
// Leaves the current mode and enters the requested one (the document view when that cannot be
// entered); host callback 32 tells the shell the mode entered. 0, or the code of a failed entry
// into the document view.
int App_applyMode(AppContext *ctx, int displayReset);
// The document view's control: a press on the view (and on nothing above it) goes to the
// document controls, which hand what is not theirs to the view. 1 without memory.
int App_makeViewControl(AppContext *ctx);

// 1 when every place is taken (the control then follows no events).
int App_addDocListener(AppContext *ctx, App_DocListenerFn fn, void *arg);
void App_removeDocListener(AppContext *ctx, App_DocListenerFn fn, void *arg);


/* ---- bookmarks, history and the explorer's folder (app_history.cpp) ---- */
int App_Lists_open(AppContext *ctx);
void App_Lists_close(AppContext *ctx);
void App_recordVisit(AppContext *ctx);
// Keeps where the user is on the page shown (its pan and scale) in its history entry, stored at
// once; nothing when the page has no entry or is not on the screen.
void App_recordView(AppContext *ctx);
int App_bookmarkRequest(AppContext *ctx, int kind);
int App_applyBookmarkEdit(AppContext *ctx, char16_t *text, int kind, int32_t extra);
void App_runBookmarkRequest(AppContext *ctx);
// The preferences flow (host callbacks 16, 2 and 15) and its checks of the answer.
void App_preferences(AppContext *ctx);
// Replaces a typed home page by its full URL text; 1 when it was refused for the current page's.
int App_validateHomePage(App_Settings *s, const char16_t *currentUrl);
int32_t App_clampHistoryLife(int32_t days);
// The start page by the settings' start-page mode (a new text, or null for none).
char16_t *App_chooseStartPage(AppContext *ctx);

/* ---- opening a URL that needs a connection ---- */
enum { APP_ERR_NOT_ALLOWED = 5394 }; /* the shell refused the URL (host callback 10) */
// The record of host callback 10: the URL about to be opened and the allow word, 1 on the call;
// the shell clears it to refuse.
typedef struct App_LoaderRequest {
    struct Url *url;
    intptr_t reserved;
    intptr_t allow;
} App_LoaderRequest;
// Which URLs need a loader with a connection (the resource layer's; tests put their own in its
// place, since no loader of this build has one). Null restores the resource layer's.
typedef intptr_t (*App_LoaderFlagsFn)(struct Engine_Context *engine, struct Url *url);
void App_setLoaderFlagsQuery(App_LoaderFlagsFn fn);

/* ---- frame rules ---- */
typedef uint32_t (*App_ClockFn)(void);
// Replaces the millisecond clock (tests); null restores the engine's.
void App_setClock(App_ClockFn clock);
uint32_t App_now(void);
// The frames and elapsed time of a tick at now after a tick at last (the 2000 ms and backwards rules).
void App_frameAdvance(uint32_t last, uint32_t now, App_TickResult *result);
// Step 17 and 18 of the tick: what the frame demand becomes; *armTimer tells whether a 40 ms
// timer is to be set.
int App_nextFrameDemand(int frameDemand, const App_TickResult *r, int pointerBusy, int *armTimer);

/* ---- call queue and input ---- */
int App_CallQueue_create(App_CallQueue **out, void (*wake)(void *), void *wakeArg);
void App_CallQueue_destroy(App_CallQueue *queue);
int App_CallQueue_push(App_CallQueue *queue, void (*routine)(void *), void *arg);
int App_CallQueue_run(App_CallQueue *queue);
int App_InputQueue_init(App_InputQueue *q);
void App_InputQueue_final(App_InputQueue *q);
void App_InputQueue_push(App_InputQueue *q, int kind, int value);
int App_InputQueue_pop(App_InputQueue *q, int *value);
// Direction bits of a key-flag word turned by a screen rotation (0 to 3).
uint32_t App_rotateKeyFlags(uint32_t flags, int rotation);
void App_rotatePoint(int rotation, int width, int height, int *x, int *y);
void App_callHost(AppContext *ctx, int code, void *data);

/* ---- options and settings ---- */
int App_charsetId(const char16_t *name);
const char *App_charsetName(int id);
int App_textSizeId(const char16_t *name);
const char *App_textSizeName(int id);
// The engine's default text size for a text-size choice: 0x60000 small, 0xa0000 large, 0x80000
// otherwise (16.16, in the interface's text units).
int32_t App_textSizeValue(int id);
// The same in 16.16 points, as layout takes it: the interface draws its text units at twice their
// number in pixels (the display's scale), and a pixel is 3/4 of a point, so "Medium" is the
// engine's built-in 12 points.
int32_t App_textSizePoints(int id);
// Hands the choice to the engine's layout (every open document gets a new pass); 0 when this
// build lays nothing out.
int App_applyTextSize(Engine_Context *engine, int id);
// Lays the document's pages out again (doc may be null: every open document) in a layout mode of the
// zoom control (UI_LAYOUT_...) for a screen of width x height pixels; 0, or layout's error.
int App_layoutPages(AppContext *ctx, Edr_Doc *doc, int mode, int32_t width, int32_t height);
// The layout mode chosen (UI_LAYOUT_REFLOW until another is).
int App_layoutMode(AppContext *ctx);
// Forgets what App_applyTextSize gave the engine, before the engine goes.
void App_forgetTextSize(Engine_Context *engine);
char16_t *App_helpPagePath(AppContext *ctx);
App_Settings *App_Settings_create(void);
int App_loadSettings(AppContext *ctx, App_Settings *s, Engine_Context *engine, Config_Store *store);
int App_saveSettings(App_Settings *s, Engine_Context *engine, Config_Store *store);
char16_t *App_readStartPath(AppContext *ctx, const char *key, const char *def);

/* ---- events, documents, messages ---- */
int App_EventInbox_create(AppContext *ctx, App_EventInbox **out);
void App_EventInbox_destroy(AppContext *ctx, App_EventInbox **inbox);
int App_EventInbox_drain(App_EventInbox *inbox);
// The localized text number for a failed load (kind and code of the load result), or -1 for the
// out-of-memory panel.
int App_loadErrorText(int kind, int code);
void App_showLoadError(AppContext *ctx, int kind, int code, const char16_t *detail);
// The same, naming the document (its URL; null: none) on the screen and on standard error.
void App_showLoadErrorFor(AppContext *ctx, int kind, int code, const char16_t *detail, const struct Url *url);
// The file (or, for any other address, the URL) a document's URL names, as the user knows it;
// null when there is none or no memory.
char16_t *App_documentName(AppContext *ctx, const struct Url *url);
// 1 when the local PDF file at path holds its cross-reference table as a stream (PDF 1.5),
// which the PDF reader refuses.
int App_pdfHasXrefStream(const char *path);
// UTF-8 of a UTF-16 text (empty for none).
std::string App_toUtf8(const char16_t *text);
// The engine's two questions to the user (a synchronous request of kind 1, send the referrer,
// or 3, leave a secure page for an insecure address): asked with a yes/no prompt; the answer
// cell gets 1 for yes and 0 for no or cancel. Other kinds are left alone (0 returned).
// A redirection (a page's refresh to another address, request kind 2) is asked the same way,
// with the address it leaves and the one it goes to; its fourth word tells a secure page moving
// to an insecure address.
enum {
    APP_TEXT_ASK_REFERRER = 200,
    APP_TEXT_ASK_INSECURE = 201,
    APP_TEXT_ASK_REDIRECT = 202,
    APP_TEXT_ASK_REDIRECT_INSECURE = 203,
    APP_TEXT_PDF_XREF_STREAM = 204, /* a PDF whose cross-reference table is a stream */
    APP_TEXT_FILE_UNREADABLE = 205, /* the file is there, but may not or cannot be opened for reading */
    APP_QUESTION_REDIRECT = 2
};
int App_answerQuestion(AppContext *ctx, struct Event_Request *request);

// What the engine asks of the host (events of type 2): the request code, the document concerned
// and two words. 0 or an error; codes this program has no use for do nothing.
enum { APP_HOST_SHOW_INPUT_REQUEST = 0, APP_HOST_HIDE_INPUT_REQUEST = 1, APP_HOST_HOLD_REQUEST = 4 };
int App_hostRequest(AppContext *ctx, int code, struct Edr_Doc *doc, const intptr_t words[2]);
int App_isQuestionKind(int kind);
// A yes/no question to the user (host callback 7); takes the text over. 1 for yes.
int App_askYesNo(AppContext *ctx, int titleId, char16_t *text);
void App_showMessage(AppContext *ctx, const char16_t *text);
void App_showError(AppContext *ctx, int code);
void App_showTextOrMemory(AppContext *ctx, int code, int textId);

DocList *DocList_create(Engine_Context *engine);
void DocList_destroy(DocList *list);
int DocList_count(DocList *list);
// The index of the entry holding the document; -1 when absent or either is null.
int DocList_indexOf(DocList *list, const Edr_Doc *doc);
// Opens a URL (taken over) in the entry at *index, in place of its document; *index -1 adds a
// new entry, which goes to the front (*index then reads 0). 5376 for a missing list, index or
// URL, 5393 for an index past the list; the load's own code when it could not start (a new entry
// is then closed again and *index reads -1).
int DocList_replace(DocList *list, int *index, Url *url);
// Brings the entry to index 0, the others keeping their order behind it; notification 19 tells
// of the new front. 5393 for an index outside the list.
int DocList_moveToFront(DocList *list, int index);
// Closes the entry's document and removes it; closing index 0 brings the next to the front.
void DocList_close(DocList *list, int index);
// The entry's document (no reference taken) and its title (a new text: the document's own, or
// its URL's, or null). Null for an index outside the list.
Edr_Doc *DocList_document(DocList *list, int index);
char16_t *DocList_title(DocList *list, int index);
// What the front entry showed (page and scale), kept while another is in front.
void DocList_saveFrontView(DocList *list, int32_t page, int32_t zoom);
int DocList_savedView(DocList *list, int index, int32_t *page, int32_t *zoom);
// A document's load reached a state (2 laid out, 32 complete) or failed, in whichever entry.
void DocList_noteLoad(DocList *list, const Edr_Doc *doc, int state, int failed);
// A document the list or an entry held was freed (notification 3): the holds on it go and every
// entry waiting for it starts loading its pending URL. An entry whose load cannot start is marked
// failed; 1 when that is the front entry.
int DocList_documentFreed(DocList *list, const Edr_Doc *doc);
// Stopped before it could start: the pages waiting to load load nothing when their turn comes
// and count as complete.
void DocList_dropPending(DocList *list);
// Loads a URL (taken over) where a document is shown, as a followed link does: the entry holding
// the document gets a new record for the page (a record's load runs once), in the old one's place
// in the list; *out (may be null) reads the new record. 5376 for a missing list, document or URL,
// 5393 when no entry holds the document; the load's own code when it could not start (the entry
// is then gone).
int DocList_openInCurrent(DocList *list, Edr_Doc *doc, Url *url, Edr_Doc **out);
int DocList_open(DocList *list, Url *url); /* replaces the front entry's page; takes the URL over */
// Loads url (taken over) into the frame node of parent as a new page of the frame, laid out
// width (layout units; 0 the agent's own) wide. 0, or an error (the frame keeps its page).
int DocList_openInFrame(DocList *list, Edr_Doc *parent, struct Edr_Node *frame, Url *url, int32_t width);
// A page of the current one asks for url: target (a navigation request's link target words,
// all 0 for the asking page's own frame) names a frame of the shown pages, into which the page
// loads, or the top-level view, where the current document goes to it. Takes url over.
int App_navigateFrom(AppContext *ctx, Edr_Doc *source, const intptr_t target[4], Url *url, uint32_t flags);
void DocList_closeCurrent(DocList *list);
int App_openDocument(AppContext *ctx, const char16_t *url);
// The message of a failed open (text 3, or the memory panel for code 1); from the shell's thread
// it is handed to the application thread.
void App_reportOpenFailure(AppContext *ctx, int code);
// Opens a URL in place of the current document; takes the URL over.
int App_openDocumentUrl(AppContext *ctx, struct Url *url);
// Opens a URL (taken over) in a new entry that becomes the current document, the one shown
// before staying open behind it.
int App_openDocumentNew(AppContext *ctx, struct Url *url);
// Shows the open document at the index (the one shown before keeps its page and scale), and
// closes one; both on the application thread under its mutex. 5393 for an index outside.
int App_showDocument(AppContext *ctx, int index);
int App_closeDocumentAt(AppContext *ctx, int index);
// A document asked to show a URL (a followed link, a page of an archive): the same document with
// another fragment stays; anything else opens in place of it. Takes the URL over.
int App_navigate(AppContext *ctx, struct Url *url, uint32_t flags);
// 1 when the two URL texts name the same document and b has a fragment.
int App_isFragmentOf(const char16_t *a, const char16_t *b);
// Brings the place the current document's URL names after its "#" to the top of the screen: 1 when
// it has a box on the page and the view was asked there, 0 when it has none (yet) or the URL has no
// fragment.
int App_scrollToFragment(AppContext *ctx);
// The place a page was opened at, once the page shows at its first scale and a pass has given the
// place a box (run every tick, after the engine's events); a page that finishes loading without
// one stays where it is.
void App_followFragment(AppContext *ctx);
// Opens a history entry's page and has it come back to the view the entry keeps
// (App_recordView's): the trail's moves and the history's lists open through it. 0 when the
// page's load began.
int App_openHistoryEntry(AppContext *ctx, struct BookmarkEntry *entry);
// Brings a page opened from its history entry to its kept view, one step a tick (the scale, then
// the pan) once the page is placed; given up when the user moves the page or another page shows.
void App_followView(AppContext *ctx);
// The user moved or zoomed the page: a view still owed is not forced on it.
void App_dropOwedView(AppContext *ctx);
// The tick's answer to the run state's redisplayRequest: back to document mode, where the page is
// shown again in the other fit.
void App_redisplay(AppContext *ctx);
char16_t *App_currentUrlLocked(AppContext *ctx);

/* ---- the document's display (app_display.cpp) ---- */
// Makes the display over the UI screen's frame buffer once the engine has started; 0 and nothing
// made when the start has no display manager.
int App_Display_open(AppContext *ctx);
void App_Display_close(AppContext *ctx);
// The frame buffer's lock, shared with the display manager's updater.
void App_Display_lockFrame(AppContext *ctx);
void App_Display_unlockFrame(AppContext *ctx);
// Shows the document's first page in the display.
int App_Display_show(AppContext *ctx, struct Edr_Doc *doc);
// A layout pass of the document ended: the display is drawn anew.
void App_Display_pageChanged(AppContext *ctx, struct Edr_Doc *doc);
// 1 when the shown document is made of fixed-size pages (a PDF, slides, a drawing) rather than
// laid out to the window's width.
int App_Display_fixedPages(AppContext *ctx);
// Moves the view over the page by pixels (positive: towards the page's end); 1 when asked.
int App_Display_scroll(AppContext *ctx, int32_t dx, int32_t dy);
// Moves the page on the screen by pixels (the page follows a finger); moving 1 while a gesture
// goes on, 0 for its last pan, which redraws finely. 1 when asked.
int App_Display_panPage(AppContext *ctx, int32_t dx, int32_t dy, int moving);
// Sends the moving pans added up since the last frame was drawn (once a frame, by App_tick).
void App_Display_flushPan(AppContext *ctx);
enum { APP_ZOOM_MIN = 4096, APP_ZOOM_MAX = 0xa0000 };
// Scales the page (16.16, limited to APP_ZOOM_MIN..APP_ZOOM_MAX) around a screen point.
int App_Display_zoomTo(AppContext *ctx, int32_t scale, int32_t cx, int32_t cy, int moving);
int32_t App_Display_scale(AppContext *ctx);
// Called every frame: a final zoom the page does not show yet although the page has a place on
// the screen is asked again after APP_ZOOM_SETTLE_MS, at most APP_ZOOM_SETTLE_TRIES times (the
// display manager passes over a zoom that finds the page without a place). 1 while the watch
// needs further frames.
enum { APP_ZOOM_SETTLE_MS = 400, APP_ZOOM_SETTLE_TRIES = 5 };
int App_Display_settleZoom(AppContext *ctx);
// The display manager's display the page is shown on (tests ask it directly).
struct Dispman_Display *App_Display_dispman(AppContext *ctx);
// The shown page's rectangle on the screen in pixels (left, top, right, bottom), as the display
// manager has placed it; 1 when no page is shown or laid out yet.
int App_Display_pageRect(AppContext *ctx, int32_t out[4]);
// 1 once the display manager shows the page at the scale last asked for (its queued requests,
// such as a new document in the frame, carried out).
int App_Display_placed(AppContext *ctx);
// The shown document's pages: how many (at least 1 once a document shows, 0 before), which one
// shows (0 the first), and a move to another (1 when asked; the page shows from its top-left
// corner at the same scale).
int32_t App_Display_pageCount(AppContext *ctx);
int32_t App_Display_currentPage(AppContext *ctx);
int App_Display_goToPage(AppContext *ctx, int32_t page);
// Brings the shown page's element named name (by name or id, as a URL's fragment names it; "" and
// "top" the page's top) to the screen's top-left corner at the page's scale: 1 when the view was
// asked to go there, 0 when the element has no box on the page (not laid out yet, or none there).
int App_Display_showAnchor(AppContext *ctx, const char16_t *name);
// A page drawn small, fitted into maxWidth x maxHeight: new RGB565 pixels (Pal_Mem_free) and
// their size; nonzero (nothing made) while the page is not laid out.
int App_Display_thumbnail(AppContext *ctx, int32_t page, int32_t maxWidth, int32_t maxHeight, uint16_t **pixels,
                          int32_t *width, int32_t *height);
// The rows of the screen the page may use from the top (the rest is covered); 0 all of them.
void App_Display_setContentHeight(AppContext *ctx, int32_t height);
// The address of the link at a screen point (a new text, freed with Pal_Mem_free), or null.
char16_t *App_Display_linkAt(AppContext *ctx, int32_t x, int32_t y);
// The document's click at a screen point: a link there is followed. 1 when a node was hit.
int DocList_clickAt(AppContext *ctx, int32_t x, int32_t y);
// The engine's key code (form and focus keys) for a key-flag word or a character of the shell's,
// 0 when the key is no form control's.
int App_formKeyOfFlags(uint32_t flags);
int App_formKeyOfChar(uint16_t code);
// Focus navigation's keys on a document's focus record: 47 and 43 move it forwards, 45 and 41
// backwards (from nothing, down starts at the first focusable element); 1 when it moved. The
// display's form works on the current document.
int App_focusKeyOnDocument(struct Edr_Doc *doc, int code);
// The page on the screen the focus keys keep to: the top document's view shown, the display's
// matrix from its view units to screen pixels, the screen's part showing the page, and how many
// pixels beyond that part's edge an element still counts as in reach.
typedef struct App_FocusArea {
    int viewIndex;
    Matrix toScreen;
    Rect visible;
    int32_t near;
    int32_t origin; /* where the view's coordinates start on a long page (document units) */
} App_FocusArea;
// The same move kept to the area: the focus goes only to an element showing there (or in reach
// in the key's direction) and never comes round from the page's end to its start or back; 0 when
// there is none, so that the key scrolls the page instead. From nothing, down takes the highest
// element showing. A null area: the plain move.
int App_focusKeyInArea(struct Edr_Doc *doc, int code, const App_FocusArea *area);
int App_Display_focusKey(AppContext *ctx, int code);
// Where the current document's focus stands on the screen (x0, y0, x1, y1); 0 when it shows on
// the page shown.
int App_Display_focusRect(AppContext *ctx, int32_t out[4]);
// Hands a key to the focused form control; 1 when the control used it (typing, cursor, choice,
// Enter submitting, Select activating), 0 when the key goes on to the view.
int App_Display_formKey(AppContext *ctx, int key);
int App_Display_hasFocus(AppContext *ctx);
// The focused control's page is about to close: its reference goes first (a hold on the
// document keeps the record, not its nodes).
void App_Display_dropFocus(AppContext *ctx);
// 1 once after the display manager changed the frame buffer.
int App_Display_takeUpdate(AppContext *ctx);
// Around a change of the frame buffer's size: detach before, resize after.
void App_Display_detach(AppContext *ctx);
int App_Display_resize(AppContext *ctx);

/* ---- saving the active link's target (app_linksave.cpp) ---- */
// Starts a save of target (a URL text) on its own thread; a save started while others run only
// tells the user it was cancelled. 0 started.
int App_saveLink(AppContext *ctx, const char16_t *target);
// On the application thread: saves the link pressed last on the shown page, if any.
void App_saveActiveLinkNow(AppContext *ctx);
// Joins and frees the finished saves (reap) or all of them (cancel, at teardown).
void App_reapSaves(AppContext *ctx);
void App_cancelSaves(AppContext *ctx);

/* ---- the engine modules ---- */
// Installs every engine module and document agent, before Engine_init.
void App_installModules(Engine_Context *engine);
// Load progress: web content's trackers as the engine's, and the
// list of open documents with their trackers, which the event inbox feeds.
void App_installProgressOps(void);
int App_Progress_open(AppContext *ctx);
void App_Progress_close(AppContext *ctx);
// Loads the child document a request of the engine's own asks for (a frame's, iframe's or
// object's page) and takes the request's URL and options over: 1 when it was such a request,
// 0 for any other request.
int App_loadChildRequest(Engine_Context *engine, struct Edr_NavRequest *request);
