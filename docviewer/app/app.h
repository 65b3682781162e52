#pragma once
// The viewer application: the engine-side half of the document viewer. It owns the engine, the
// settings, the open documents and the engine-drawn interface, and does all its work on one
// thread, "App_run". The window shell talks to it only through the routines of this header (the
// facade) and hears from it only through the host callback and the host services.
#include <cstdint>

struct AppContext;
typedef struct AppContext AppContext;
struct App_Options;
struct Engine_Context;
struct Engine_HostOptions;
struct ScreenBuffer;

enum {
    APP_ERR_NULL = 5376,        /* a missing context or argument */
    APP_ERR_KIND = 5377,        /* an argument of the wrong kind */
    APP_ERR_START = 5378,       /* the engine or the application could not start */
    APP_ERR_NO_ENTRY = 5393,    /* an empty list index where an entry is needed */
    APP_ERR_RETRY_NONE = 13,    /* no mode for the out-of-memory panel to retry */
    APP_EXIT_NOT_SHOWN = 2,     /* exit status: the command line's document could not be shown */

    APP_MODE_DOCUMENT = 1,
    APP_MODE_EXPLORER = 2,
    APP_MODE_BOOKMARKS = 3,
    APP_MODE_HISTORY = 4,

    APP_FRAME_MS = 40,
    APP_MAX_GAP_MS = 2000,
    APP_INPUT_RING = 8,
    APP_INPUT_KEYFLAGS = 1,
    APP_INPUT_CHAR = 2
};

// Codes of the host callback (what the application asks of the shell).
enum {
    APP_HOST_BOOKMARK_DIALOG = 1,
    APP_HOST_PREFERENCES = 2,
    APP_HOST_MESSAGE = 7,
    APP_HOST_SHOW_KEYBOARD = 8,
    APP_HOST_HIDE_KEYBOARD = 9,
    APP_HOST_LOADER_FLAGS = 10,
    APP_HOST_TEXT_INPUT = 11,
    APP_HOST_TIMER = 14,
    APP_HOST_BIT_CHANGED = 15,
    APP_HOST_KEEP_BIT = 16,
    APP_HOST_STARTED = 23,
    APP_HOST_DISPLAY_RESET = 27,
    APP_HOST_QUIT_ON_CLOSE = 28,
    APP_HOST_NEXT_FRAME = 30,
    APP_HOST_CONTROLS = 31,
    APP_HOST_MODE = 32,
    APP_HOST_NAVIGATED = 34,
    APP_HOST_SAVE_PROGRESS = 37,
    APP_HOST_DATE_FORMAT = 39,
    APP_HOST_LANGUAGE = 42,
    APP_HOST_FULLSCREEN_STATE = 43,
    APP_HOST_LEAVE_FULLSCREEN = 44,
    APP_HOST_DESKTOP_SIZE = 48,
    APP_HOST_MODE_SWITCHED = 49,
    APP_HOST_VIEW_CHANGED = 54,
    APP_HOST_VIEW_MODE = 55,
    APP_HOST_REOPEN_VIEW = 56,
    APP_HOST_TITLE = 57,
    APP_HOST_NAVIGATING = 59,
    APP_HOST_LOW_MEMORY = 61,
    APP_HOST_MANY_PAGES = 62,
    APP_HOST_DISPLAY_DONE = 67,
    APP_HOST_ENGINE_READY = 68,
    APP_HOST_ENGINE_REQUEST_10 = 64,
    APP_HOST_ENGINE_REQUEST_11 = 65,
    APP_HOST_DOC_FREED = 69
};

typedef void (*App_HostCallback)(int code, void *data);
// Called once when App_run ends: 1 after an error, 0 otherwise.
typedef void (*App_ExitRoutine)(int status);

// Prompt record of host callback 7: a message, a question, a line of text or a choice.
typedef struct PromptRequest {
    intptr_t kind;        /* 0 information, 1 question, 2 and 3 the other prompt layouts */
    char16_t *title;
    char16_t *text;
    intptr_t reserved;
    intptr_t answer;      /* set to 1 before the call; the shell stores the user's answer */
    intptr_t spare[2];
} PromptRequest;
// The record's earlier name, still used by some tests.
typedef PromptRequest App_Message;

// The record of host callback 37, how a link save goes: phase 1 starting, 2 copying (after each
// piece), 3 finished, 4 ended (after everything else, whatever the outcome, once the user said
// yes). The texts belong to the save and live only during the call.
typedef struct App_SaveProgress {
    intptr_t phase;
    const char16_t *target;  /* the name of the file written */
    const char16_t *source;  /* the link's address */
    intptr_t startSeconds;   /* when the copy started (seconds since 1970) */
    int64_t copied;          /* bytes so far */
    intptr_t answer;         /* the shell's, unused */
    intptr_t extra;          /* phase 3: the bytes copied; phase 4: the save's result code */
} App_SaveProgress;

// The record of host callback 6: a user name and a password. Proposals are freed by the shell
// once shown; the typed answers are new texts the application frees (none after a cancel).
typedef struct AuthRequest {
    intptr_t mode;        /* 1 the password only, 2 the user name only, else both */
    intptr_t remember;    /* not used by the dialog */
    char16_t *spare[2];   /* not used by the dialog */
    char16_t *message;
    char16_t *userName;
    char16_t *password;
} AuthRequest;
typedef AuthRequest App_AuthRequest;

// The record of host callback 1: the shell frees text and puts the typed title in its place, or
// leaves it null when the user cancels.
typedef struct App_BookmarkRequest {
    char16_t *text;
    intptr_t kind;   /* 1: add the current page */
    intptr_t extra;  /* the category */
} App_BookmarkRequest;

// The settings record (the preferences dialog edits a copy: host callback of the preferences flow).
typedef struct App_Settings {
    uint32_t userFlags;
    char16_t *startPage;
    char16_t *appName;
    char16_t *homeUrl;
    char16_t *homeTitle;
    char16_t *currentUrl;
    char16_t *currentTitle;
    int32_t historyLife;
    int32_t historyMax;
    int32_t bookmarkMax;
    int32_t exploreList;
    int32_t defaultCharset;
    int32_t textSize;
    int32_t reserved[8];
    int32_t loadedWord;
    char16_t *further;
    int32_t httpProxyEnable;
    char16_t *httpProxy;
    char16_t *noProxyFor;
    int32_t rotateDirection;
    char16_t *domainHints;
} App_Settings;
App_Settings *App_Settings_copy(const App_Settings *s);
void App_Settings_free(App_Settings *s);
// The explorer's start folder, from the command line, before the application starts.
void App_setStartFolder(const char *folder);

// What the application needs of its host besides the callback: texts, screens and a way to draw
// interface text. The shell fills one record before App_create; tests give their own.
typedef struct App_HostServices {
    // Localized text by number, a copy on the engine allocator (null when missing or short of memory).
    char16_t *(*getText)(int id);
    // Lends the engine the host's screens (true when it could).
    int (*attachScreen)(Engine_Context *engine);
    // Width and height of a text at a pixel size (0 when it cannot be measured).
    int (*measureText)(const char16_t *text, int pixelSize, int *width, int *height);
    // Draws a text into 16-bit RGB565 pixels (stride in pixels) with its top-left at (x, y).
    int (*drawText)(const char16_t *text, int pixelSize, uint32_t rgb, uint16_t *pixels, int stride,
                    int width, int height, int x, int y);
} App_HostServices;

void App_setHostServices(const App_HostServices *services);
const App_HostServices *App_hostServices(void);
// Localized text N through the host (null when none).
char16_t *App_getText(int id);

/* ---- start and stop ---- */
char16_t *App_create(App_ExitRoutine exitRoutine, App_Options *options, App_HostCallback hostCallback,
                     void *initArg, const char16_t *const *fontFolders, int startThread,
                     Engine_HostOptions *startParams, Engine_Context *engine, AppContext **out);
void App_requestQuit(AppContext *ctx);
int App_isStopping(AppContext *ctx);
// Joins App_run, stores the settings and ends the process with the status App_run ended with
// (0 after a normal quit).
int App_exit(AppContext *ctx);
void App_wake(AppContext *ctx);
void App_lock(AppContext *ctx);
void App_unlock(AppContext *ctx);
Engine_Context *App_engine(AppContext *ctx);
int App_mode(AppContext *ctx);

/* ---- facade ---- */
void App_keyChar(AppContext *ctx, uint16_t character);
void App_keyFlags(AppContext *ctx, uint32_t flags);
void App_keyDirection(AppContext *ctx, int direction, int phase);
void App_pointerMove(AppContext *ctx, int x, int y);
void App_pointerButton(AppContext *ctx, int kind, int x, int y);
int App_openUrl(AppContext *ctx, const char16_t *url);
// Shows the engine-drawn bookmark (APP_MODE_BOOKMARKS) or history (APP_MODE_HISTORY) list with
// its thumbnail rows on the application's screen, or the document again (APP_MODE_DOCUMENT), on
// the next tick. APP_ERR_KIND for any other mode; APP_ERR_NULL without a context or before the
// application's thread runs.
int App_showList(AppContext *ctx, int mode);
void App_toggleOrientation(AppContext *ctx);
void App_setDisplay(AppContext *ctx, const int32_t request[5]);
void App_showPreferences(AppContext *ctx);
void App_showHelp(AppContext *ctx);
void App_reload(AppContext *ctx);
void App_stopLoading(AppContext *ctx);
// Queued: the fit-width mode on (the page fitted across the view's width) or off (the page fitted
// whole, the other fit).
void App_setFitWidth(AppContext *ctx, int flag);
// Queued: the current document laid out again as printed (0), reflowed to the screen's width (1,
// as the viewer starts) or in the second reflow mode (2).
void App_setLayoutMode(AppContext *ctx, int mode);
void App_fitPage(AppContext *ctx);
void App_fitPageWidth(AppContext *ctx);
int App_isFitWidth(AppContext *ctx);
int App_documentCount(AppContext *ctx);
// Shows the open document at the index (0 the current one) with the page and scale it was left
// at; closes the one at the index (closing the current one shows the next). Ignored for an
// index outside the list.
void App_selectDocument(AppContext *ctx, int index);
void App_closeDocument(AppContext *ctx, int index);
int App_loadsComplete(AppContext *ctx);
int App_startPageLoaded(AppContext *ctx);
void App_setVisibleRect(AppContext *ctx, const int32_t rect[4]);
void App_requestAddBookmark(AppContext *ctx);
void App_cardChanged(AppContext *ctx);
void App_saveActiveLink(AppContext *ctx);
void App_saveProgress(void *record);
void App_textInputEnded(AppContext *ctx);
// The current document's URL as a new text (null when none).
char16_t *App_currentUrl(AppContext *ctx);

/* ---- bookmarks, history, back and forward, the explorer's folder ---- */
struct BookmarkList;
struct ExploreEntry;
// The two lists the shell's dialogs show (walked with BookmarkList_walk, which takes their lock).
struct BookmarkList *App_bookmarkList(AppContext *ctx);
struct BookmarkList *App_historyList(AppContext *ctx);
// Drops the history entries past the settings' life and count, storing the list (the history
// dialog does it before it shows the list).
void App_trimHistory(AppContext *ctx);
// Opens a bookmark (history 0) or history entry (history 1) on the application thread.
void App_openEntry(AppContext *ctx, int history, uint32_t id);
int App_deleteEntry(AppContext *ctx, int history, uint32_t id);
void App_clearHistory(AppContext *ctx);
void App_goBack(AppContext *ctx);
void App_goForward(AppContext *ctx);
// 1 when there is an entry to go to (steps -1 back, 1 forward).
int App_canGo(AppContext *ctx, int steps);
char16_t *App_getExplorePath(AppContext *ctx);
int App_setExplorePath(AppContext *ctx, const char16_t *path);
// Goes to a folder (a URL text) in the explorer; the explorer on the screen shows it at its next
// turn. Nothing for a null context or path.
void App_explore(AppContext *ctx, const char16_t *path);
// The explorer on the screen goes up one folder at the application thread's next turn.
void App_exploreUp(AppContext *ctx);
int App_getExplorerSort(AppContext *ctx);
// Stores the order of a sort-menu item; with refresh, the engine-drawn explorer on the screen
// is rebuilt in it (the shell's own explorer lists the folder again itself).
void App_setExplorerSort(AppContext *ctx, int item, int refresh);
// The explorer's layout: 1 icons, 2 list; setting it writes the settings at once.
int App_getExplorerState(AppContext *ctx);
void App_setExplorerState(AppContext *ctx, int mode, int refresh);
// The current folder's entries in the "FileOrder" order (free with App_freeFolderList).
int App_listFolder(AppContext *ctx, struct ExploreEntry **entries, int *count, int *isHome);
int App_enterFolder(AppContext *ctx, const char16_t *name, int *changed);
int App_openExploreEntry(AppContext *ctx, const struct ExploreEntry *entry);

/* ---- command line, URLs ---- */
App_Options *App_parseOptions(int argc, const char16_t *const *argv);
App_Options *App_freeOptions(App_Options *options);
char16_t *App_normaliseUrl(const char16_t *text, int kind);
// A path given on the command line, relative to the starting folder or absolute, as a file URL.
char16_t *App_urlFromCommandLine(const char *path, const char *startDir);
