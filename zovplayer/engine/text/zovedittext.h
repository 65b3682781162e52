/* Edit-text fields: the editable text of each placed DefineEditText object, its caret,
 * selection, scrolling and line table, its binding to a script variable, and its layout and
 * drawing with the font's glyph outlines or the host's device font. */
#ifndef ZOVEDITTEXT_H
#define ZOVEDITTEXT_H

#include "zovmovie.h"

/* The flag word of the DefineEditText record. */
enum {
    ZovEditHasText = 0x80, ZovEditWordWrap = 0x40, ZovEditMultiline = 0x20, ZovEditPassword = 0x10,
    ZovEditReadOnly = 0x08, ZovEditHasColour = 0x04, ZovEditHasMaxLength = 0x02, ZovEditHasFont = 0x01,
    ZovEditHasLayout = 0x2000, ZovEditNoSelect = 0x1000, ZovEditBorder = 0x0800, ZovEditOutlines = 0x0100
};

enum { ZovEditTextMax = 1 << 16,        /* units a field holds; longer texts are cut */
       ZovEditDoubleClickMs = 500 };

typedef struct ZovEditText {
    struct ZovEditText *next, *prev;     /* the display's list of fields */
    uint16_t *text;                      /* zero-terminated */
    int32_t length, capacity;            /* units; capacity includes the terminator */
    int32_t anchor, caret;
    int32_t hscroll;                     /* units of the caret's line hidden at the left */
    int32_t firstLine;
    ZovMatrix matrix;                    /* twips to sub-pixels, from the last render */
    int32_t down, lastX, lastY, dragging;
    uint32_t lastPress;                  /* engine time of the last press, ms */
    int32_t pressed;                     /* a press was seen: lastPress is meaningful */
    int32_t caretAtLineEnd;
    int32_t flags, maxLength;
    int32_t fontHeight;                  /* twips */
    int32_t *lines;                      /* line starts, then the text length */
    int32_t lineCount, lineCapacity;
    void   *hostFont;
    int32_t hostFontSize;
    ZovObject *object;
    ZovCharacter *character;
    int32_t laidOut, scrollRequest;
    int32_t alignment, leftMargin, rightMargin, indent, leading;
    ZovRect box;                         /* twips */
    int32_t ascent, lineHeight;          /* twips */
    int32_t *lineX;                      /* x of each visible line's first character, twips */
    int32_t lineXCapacity;
    int32_t *widths;                     /* one advance per unit, twips */
    int32_t widthsCapacity;
    uint32_t colour;                     /* R, G, B, A bytes */
    const char *variable;                /* inside the character data; may be empty */
    const char *initial;                 /* inside the character data, or null */
    char   *seen;                        /* the variable's text when last taken or written */
    int32_t lineHeightPx;
    ZovBitmap image;                     /* device text, premultiplied, the field's pixels */
    int32_t imageX, imageY;              /* the image's top left, sub-pixels */
} ZovEditText;

/* Font choice of a field. */
typedef struct {
    char name[256];
    int32_t height;                      /* twips */
    int32_t bold, italic, shiftJis;
    ZovCharacter *font;
    int32_t codeTable;                   /* image position of the code table, -1: device text */
    int32_t wideCodes, codeCount;
    int32_t advances;                    /* image position of the advance table, or -1 */
    int32_t fontAscent, fontDescent;     /* 1024-unit em square */
} ZovFontDescription;

/* Fields. */
ZovEditText *ZovEditTextCreate(ZovObject *o, ZovCharacter *ch);
void ZovEditTextFree(ZovEditText *f);
/* Connects the field to its variable, or shows the initial text. */
void ZovEditTextBind(ZovEditText *f);
/* Takes the variable's text into every bound field whose variable a script has changed. */
void ZovEditTextSyncAll(ZovDisplay *d);
int  ZovEditTextReplaceText(ZovEditText *f, const char *gb);
char *ZovEditTextGetBytes(ZovEditText *f);
void ZovEditTextSetText(ZovObject *o, const char *gb);
/* A pointer point handed to the field of a placed edit-text object (down: the button state). */
void ZovEditTextPointer(ZovObject *o, int x, int y, int down, uint32_t now);
int  ZovEditTextKey(ZovEditText *f, int key, int modifier);
void ZovEditTextTrackPointer(ZovEditText *f, int x, int y, int down, uint32_t now);
void ZovEditTextClearSelection(ZovEditText *f);
/* The focus snapshot: cleared, or taken from the display's focused field. */
void ZovFocusSnapshotClear(ZovFocusSnapshot *snapshot);
void ZovFocusSnapshotTake(ZovFocusSnapshot *snapshot, const ZovDisplay *d);
/* Focuses the field with this selection and drag state (kept within its text). */
void ZovEditTextTakeFocus(ZovEditText *f, int32_t anchor, int32_t caret, int32_t dragging);
void ZovEditTextInsert(ZovEditText *f, const uint16_t *units, int count);
/* Writes the field's text to its variable. */
void ZovEditTextStore(ZovEditText *f);
/* After a key: when the bound variable no longer holds the field's text, queues a call of the
 * frame named by the variable's name and "_changed" in the field's clip; 1 when queued. */
int  ZovEditTextQueueChanged(ZovEditText *f);

/* Lines. */
int  ZovEditTextLineOf(const ZovEditText *f, int index);
int  ZovEditTextLineStart(const ZovEditText *f, int line);
int  ZovEditTextLineEnd(const ZovEditText *f, int line);
int  ZovEditTextVisibleLines(const ZovEditText *f);

/* Layout and drawing. */
void ZovEditTextFontDescription(ZovEditText *f, ZovFontDescription *out);
int  ZovEditTextGlyphIndex(ZovEditText *f, int unit, const ZovFontDescription *desc);
int  ZovEditTextBreakLines(ZovEditText *f, const int32_t *widths, int32_t available, int32_t indent);
/* Lays the field out under the full matrix and, with draw, builds its edges and paints. */
int  ZovEditTextLayout(ZovEditText *f, const ZovMatrix *full, const ZovColorTransform *cx, int draw);
void ZovEditTextScrollToCaret(ZovEditText *f);

/* Input from the instance. */
void ZovEditTextFocus(ZovDisplay *d, ZovEditText *f);

#endif
