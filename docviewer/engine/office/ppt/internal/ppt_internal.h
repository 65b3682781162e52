#pragma once
// The records of one presentation being translated, shared by the agent's files.
#include "ppt.h"

#include "edr_types.h"
#include "ole.h"

#include <ctime>

enum {
    PPT_REC_DOCUMENT = 1000,
    PPT_REC_DOCUMENT_ATOM = 1001,
    PPT_REC_SLIDE = 1006,
    PPT_REC_SLIDE_ATOM = 1007,
    PPT_REC_ENVIRONMENT = 1010,
    PPT_REC_SLIDE_PERSIST = 1011,
    PPT_REC_MAIN_MASTER = 1016,
    PPT_REC_DRAWING = 1036,
    PPT_REC_DRAWING_GROUP = 1035,
    PPT_REC_FONT_COLLECTION = 2005,
    PPT_REC_COLOUR_SCHEME = 2032,
    PPT_REC_OUTLINE_TEXT_REF = 3998,
    PPT_REC_TEXT_HEADER = 3999,
    PPT_REC_TEXT_CHARS = 4000,
    PPT_REC_STYLE_TEXT_PROPS = 4001,
    PPT_REC_TEXT_RULER = 4006,
    PPT_REC_TEXT_MASTER_STYLE = 4003,
    PPT_REC_TEXT_BYTES = 4008,
    PPT_REC_FONT_ENTITY = 4023,
    PPT_REC_SLIDE_NUMBER_FIELD = 4056,
    PPT_REC_HEADERS_FOOTERS = 4057,
    PPT_REC_SLIDE_LIST = 4080,
    PPT_REC_DATE_FIELD = 4088,
    PPT_REC_FOOTER_FIELD = 4090,
    PPT_REC_USER_EDIT = 4085,
    PPT_REC_CURRENT_USER = 4086,
    PPT_REC_PLACEHOLDER = 3011,
    PPT_REC_HEADERS_FOOTERS_ATOM = 4058,
    PPT_REC_CSTRING = 4026,
    PPT_HF_SLIDES = 3,       /* the instance of the slides' headers/footers (4 is the notes') */
    PPT_HF_DATE = 1,
    PPT_HF_TODAY = 2,
    PPT_HF_USER_DATE = 4,
    PPT_HF_SLIDE_NUMBER = 8,
    PPT_HF_HEADER = 0x10,
    PPT_HF_FOOTER = 0x20,
    PPT_HF_TEXT = 256,       /* characters kept of a header, footer or user date */

    PPT_HEADER_SIGNATURE = (int)0xE391C05F,
    PPT_ENCRYPTED_SIGNATURE = (int)0xF3D1C4DF,
    PPT_FILE_VERSION = 1012,
    PPT_MAX_TEXTS = 8,       /* text entries of one slide in the slide list */
    PPT_MAX_PERSIST = 1 << 20,
    PPT_MAX_DEPTH = 32,      /* nesting of containers walked */
    PPT_SCHEME_COLOURS = 8,
    PPT_TEXT_TYPES = 9,      /* text types with master styles: 0 title ... 8 quarter body */
    PPT_LEVELS = 5,          /* indentation levels with master styles */
    PPT_MAX_MASTER_STYLE = 300 /* the longest text master style record read */
};
// A persist id no edit gives an offset (offset 0 is the document container's own).
const uint32_t PPT_UNKNOWN_OFFSET = 0xFFFFFFFFu;

// A record header; body and end are offsets in the stream's bytes.
typedef struct PptRecord {
    uint32_t version;
    uint32_t instance;
    uint32_t type;
    uint32_t length;
    uint32_t body;
} PptRecord;

typedef struct PptText {
    int32_t type;        /* text type: 0 title, 1 body, ... 4 other */
    char16_t *chars;     /* owned, NUL-terminated */
    uint32_t count;
    const uint8_t *props; /* style text properties (in the stream bytes), null when none */
    uint32_t propsLength;
    const uint8_t *ruler; /* text ruler (in the stream bytes), null when none */
    uint32_t rulerLength;
    int32_t fieldPos;     /* the placeholder character a field replaces, -1 for none */
    char16_t field[128];  /* the field's text */
} PptText;

// Character properties of a run or master level; a has* of zero means the field is absent.
typedef struct PptCharProps {
    int hasStyle, style;     /* style bits: 1 bold, 2 italic, 4 underline, 0x10 shadow */
    int hasFont, font;       /* index in the font list */
    int hasSize, size;       /* points */
    int hasColour;
    uint32_t colour;         /* red, green, blue, index byte (below 8: a scheme colour) */
    int hasPosition, position; /* positive superscript, negative subscript */
} PptCharProps;

// Paragraph properties of a run or master level.
typedef struct PptParaProps {
    int hasBulletFlags, bulletFlags; /* bit 0: the paragraph has a bullet */
    int hasBulletChar, bulletChar;
    int hasBulletFont, bulletFont;     /* used when bullet flag 2 is set */
    int hasBulletColour;
    uint32_t bulletColour;             /* as a run's colour; used when bullet flag 4 is set */
    int hasBulletSize, bulletSize;     /* percent of the text's size; used when bullet flag 8 is set */
    int hasAlign, align;     /* 0 left, 1 centre, 2 right, 3 justify */
    int hasLeftMargin, leftMargin; /* master units: where the text of every line but the first starts */
    int hasIndent, indent;   /* master units: where the first line (its bullet) starts */
    int hasLineSpacing, lineSpacing; /* percent of a line, or master units when negative */
    int hasSpaceBefore, spaceBefore; /* likewise */
    int hasSpaceAfter, spaceAfter;
    int hasDefaultTab, defaultTab; /* master units between the default tab stops */
    int hasDirection, direction; /* 1: right to left */
} PptParaProps;

// The defaults text takes by its text type and indentation level.
typedef struct PptMasterStyles {
    PptCharProps chars[PPT_TEXT_TYPES][PPT_LEVELS];
    PptParaProps paras[PPT_TEXT_TYPES][PPT_LEVELS];
} PptMasterStyles;

// The headers/footers settings of the document or a slide.
typedef struct PptHeadersFooters {
    int read;                /* 0 until a record was read */
    uint32_t flags;          /* PPT_HF_* */
    uint32_t formatId;       /* the date format */
    char16_t userDate[PPT_HF_TEXT], footer[PPT_HF_TEXT], header[PPT_HF_TEXT];
} PptHeadersFooters;

typedef struct PptFont {
    char16_t name[33];
} PptFont;

typedef struct PptMaster {
    uint32_t slideId;
    uint32_t drawing;        /* offset of its drawing container body, 0 when none */
    uint32_t drawingLength;
    uint8_t scheme[PPT_SCHEME_COLOURS][4];
    int hasScheme;
} PptMaster;

typedef struct PptSlideRef {
    uint32_t persistId;
    uint32_t slideId;
    PptText texts[PPT_MAX_TEXTS]; /* the slide list's texts, for outline references */
    int textCount;
} PptSlideRef;

typedef struct PptDoc {
    Engine_Context *engine;
    Edr_Doc *doc;
    Edr_Node *parent;
    OleFile *ole;
    uint8_t *data;           /* the stream "PowerPoint Document" */
    uint32_t size;
    uint32_t currentEdit;    /* offset of the current user edit */
    uint32_t *persist;       /* stream offsets by persist id, PPT_UNKNOWN_OFFSET when none */
    uint32_t persistCount;
    uint32_t documentPersist;
    int32_t slideWidth, slideHeight; /* master units (1/576 inch) */
    int32_t firstSlideNumber;
    PptFont *fonts;
    uint32_t fontCount;
    PptMaster mainMaster, titleMaster;
    PptSlideRef *slides;
    uint32_t slideCount;
    uint32_t slideCapacity;
    int32_t slideNumber;     /* the number of the slide being built */
    int slidesOutput;        /* pages made, built or pending */
    uint32_t *pageSlides;    /* the slide list index of each page */
    struct Edr_StyleSheet *styleSheet;
    int32_t nextClass;
    uint32_t drawingGroup;   /* offset of the drawing group's container, 0 when none */
    uint32_t drawingGroupLength;
    uint8_t *pictures;       /* the stream "Pictures", null when there is none */
    uint32_t picturesSize;
    struct OfficeArtReader *art; /* the drawing reader over the document's bytes */
    PptMasterStyles *styles; /* owned; null when none could be made */
    int omitTitlePlaceholders; /* the document atom's flag: title slides show no master footers */
    int rightToLeft;         /* the document atom's flag: text runs right to left unless a style says */
    PptHeadersFooters *docHeadersFooters;   /* owned */
    PptHeadersFooters *slideHeadersFooters; /* owned: the slide being drawn's own */
    const PptHeadersFooters *headersFooters; /* in force while a slide is drawn */
    struct PptClassTables *classes; /* owned: the style rules made for text, by their properties */
    const uint8_t (*scheme)[4];     /* the colour scheme of the slide being drawn, null when none */
} PptDoc;

// Reads the record header at offset within end; PPT_ERR_FORMAT when it or its body does not fit.
int Ppt_readRecord(const PptDoc *p, uint32_t offset, uint32_t end, PptRecord *rec);
uint16_t Ppt_u16(const uint8_t *b);
uint32_t Ppt_u32(const uint8_t *b);

int Ppt_readDocument(PptDoc *p);
// The slides of a slide list (its record), each with at most PPT_MAX_TEXTS texts of those that
// follow its slide-persist atom.
int Ppt_readSlideList(PptDoc *p, const PptRecord &list);
// The drawing reader over the document's drawing group, with pictures from the picture stream.
int Ppt_openDrawings(PptDoc *p);
void Ppt_freeDocument(PptDoc *p);
// Builds the page of slide index (0-based in the slide list) as a new page, or into the pending
// page given; with pendingOnly it only adds the page, marked pending. A slide without a drawing
// makes no page.
int Ppt_outputSlide(PptDoc *p, uint32_t index, Edr_Node *into, int pendingOnly);

// Character and paragraph exceptions; variant 0 is slide text, 1 level 0 and 2 the later levels
// of master text types 0 to 4, 3 master text types 5 to 8. Bytes consumed, 0 when a field does
// not fit.
uint32_t Ppt_parseCharProps(const uint8_t *b, uint32_t n, PptCharProps *cp, int variant);
uint32_t Ppt_parseParaProps(const uint8_t *b, uint32_t n, PptParaProps *pp, int variant);
// A text master style record of text type `type` fills the slots of its levels field by field
// (a later record overrides what an earlier one gave); PPT_ERR_FORMAT for a body over 300 bytes.
int Ppt_readTextMasterStyle(PptMasterStyles *m, const uint8_t *b, uint32_t length, uint32_t type);
// Each slot inherits what it lacks: body and title from "other", later levels from earlier ones,
// the centred and part bodies from body, the centred title from title.
void Ppt_resolveMasterStyles(PptMasterStyles *m, int rightToLeft = 0);
void Ppt_CharProps_inherit(PptCharProps *to, const PptCharProps *from);
void Ppt_ParaProps_inherit(PptParaProps *to, const PptParaProps *from);

// A headers/footers container's body: the atom's format id and flags, then its texts (each
// replacing the earlier one of its kind). PPT_ERR_FORMAT for a malformed container.
int Ppt_readHeadersFooters(PptHeadersFooters *hf, const uint8_t *b, uint32_t length);
// Prints a date field's text by its format id into out (at most 28 bytes with the NUL).
void Ppt_formatDate(const struct tm *t, uint32_t formatId, char out[28]);

// Draws the text of a client text box (or the slide list text it refers to) into the page at
// the box (16.16 inches), with the shape's text margins and anchor already applied.
typedef struct PptTextBox {
    int32_t x, y, w, h;      /* the inner box, 16.16 inches */
    int anchor;              /* 0 top, 1 middle, 2 bottom */
    const uint8_t (*scheme)[4];
    int turn;                /* quarter turns of the text, counter-clockwise, about the box's centre */
    int noWrap;              /* lines break only where the text breaks them */
    int32_t rotation;        /* the shape's own turn, clockwise, 16.16 degrees: the text turns with it */
    int aboutShape;          /* 1: the text turns about (cx, cy), the shape's centre, not the box's */
    int32_t cx, cy;
} PptTextBox;
int Ppt_drawText(PptDoc *p, Edr_Node *page, const PptTextBox *box, const PptText *text);
// The quarter turns (counter-clockwise) of a shape's text: its font direction (0 to 3), the
// shape's flags (a mirror across the text's lines adds half a turn) and its text flow.
int Ppt_textTurn(uint32_t fontDirection, uint32_t shapeFlags, uint32_t flow);
// The paragraphs of a text box, as groups the layout flows (and turns, for a turned box): one per
// paragraph (element type its master's character style, class its paragraph style), a bullet
// group, spans for runs with properties and line groups after line breaks, into parent.
int Ppt_outputText(PptDoc *p, Edr_Node *parent, const PptText *text);
// The style rule ids of character and paragraph properties, made on first use.
int Ppt_charStyleClass(PptDoc *p, const PptCharProps *cp, int32_t *id);
int Ppt_paragraphStyleClass(PptDoc *p, const PptParaProps *pp, const PptCharProps *cp, int32_t *id);
// Appends rule to the document's style sheet under a new class id (taking it, also on failure).
int Ppt_registerRuleClass(PptDoc *p, struct Edr_Rule *rule, int32_t *id);
void Ppt_freeClassTables(PptDoc *p);
// The text of a client text box's records; chars owned by the caller.
int Ppt_readTextBox(PptDoc *p, const PptSlideRef *slide, uint32_t body, uint32_t end, PptText *out, int *borrowed);
