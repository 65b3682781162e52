#pragma once
// The OfficeArt drawing reader shared by the Word, Excel and PowerPoint agents: the records of a
// drawing group (picture store, drawing-group record) and of one drawing per page, sheet or slide
// (shape containers with their property tables and anchors) read into plain tables; and the
// renderer that turns those shapes into style-change, path, group and picture nodes.
//
// Every routine returns 0, 1 (out of memory), a code of the table below or a code passed up from
// the byte source (the OLE reader's among them), unless its comment says otherwise.
#include <cstddef>
#include <cstdint>

#include "edr_types.h"
#include "engine.h"

struct OleStream;
struct Path;
struct Gradient;
struct Image;

enum {
    OFFICEART_ERR_NO_SOURCE = 14592,   /* a source of kind none used; an open without bytes */
    OFFICEART_ERR_NO_STYLE = 14593,    /* the default style hook was asked for a class */
    OFFICEART_ERR_ORDER = 14594,       /* a group or shape before the drawing record */
    OFFICEART_ERR_BLIP = 14595,        /* a picture record of the wrong kind for its entry */
    OFFICEART_ERR_MEMORY_END = 14848,  /* a memory source read or moved past its end */

    OFFICEART_SOURCE_MEMORY = 0,
    OFFICEART_SOURCE_STREAM = 1,
    OFFICEART_SOURCE_NONE = 2,

    OFFICEART_PROP_PLAIN = 0,
    OFFICEART_PROP_PICTURE = 1,
    OFFICEART_PROP_COMPLEX = 2,

    OFFICEART_SHAPE_GROUP = 0x1,
    OFFICEART_SHAPE_CHILD = 0x2,
    OFFICEART_SHAPE_PATRIARCH = 0x4,
    OFFICEART_SHAPE_DELETED = 0x8,
    OFFICEART_SHAPE_FLIP_H = 0x40,
    OFFICEART_SHAPE_FLIP_V = 0x80,
    OFFICEART_SHAPE_BACKGROUND = 0x400,

    OFFICEART_MIN_SHAPES = 8,
    OFFICEART_MAX_SHAPES = 4000,
    OFFICEART_MAX_DEPTH = 64,          /* nested group containers walked */
    /* A compressed metafile picture inflates to its declared size, never beyond this. */
    OFFICEART_MAX_INFLATED = 64 << 20
};

typedef struct OfficeArtRecordHeader {
    uint32_t version;  /* 4 bits; 15 for containers */
    uint32_t instance; /* 12 bits */
    uint32_t type;
    uint32_t length;   /* body bytes, the header not counted */
} OfficeArtRecordHeader;

typedef struct OfficeArtSource {
    int kind;                  /* OFFICEART_SOURCE_* */
    const uint8_t *buffer;     /* memory: the bytes, borrowed */
    uint32_t length;
    uint32_t position;
    struct OleStream *stream;  /* stream: the handle, borrowed */
} OfficeArtSource;

// A complex array value: count elements of size bytes each, then the bytes.
typedef struct OfficeArtArray {
    int32_t count;
    int32_t elementSize;
    uint8_t data[1];
} OfficeArtArray;

typedef struct OfficeArtProp {
    uint16_t id;   /* 14 bits */
    uint8_t kind;  /* OFFICEART_PROP_* */
    uint32_t value; /* the value; for a complex property the length of its data */
    void *complex;  /* complex only: UTF-16 or 8-bit text with its terminator, or an
                       OfficeArtArray; null when the data was empty or did not fit */
} OfficeArtProp;

typedef struct OfficeArtPropTable {
    int32_t count;
    OfficeArtProp *props; /* in file order, which is ascending id order */
} OfficeArtPropTable;

typedef struct OfficeArtPair {
    uint16_t id;
    uint32_t value;
} OfficeArtPair;

typedef struct OfficeArtShape {
    uint32_t type;                 /* preset shape type (the shape record's instance) */
    uint32_t id;
    uint32_t flags;                /* 12 bits: OFFICEART_SHAPE_* */
    int32_t anchor[4];             /* child anchor: x, y, width, height as 16.16 fractions of the parent group */
    int hasChildAnchor;
    OfficeArtPropTable *props;     /* null when the shape has none */
    uint8_t *textBox;              /* client text box bytes */
    uint32_t textBoxLength;
    uint8_t *clientData;
    uint32_t clientDataLength;
    uint8_t *clientAnchor;
    uint32_t clientAnchorLength;
    uint8_t *tertiary;             /* tertiary property bytes */
    uint32_t tertiaryLength;
    OfficeArtPair *pairs;          /* the tertiary bytes as id/value pairs */
    int32_t pairCount;
    int32_t level;                 /* group containers around the shape, less one for a group's own shape */
} OfficeArtShape;

typedef struct OfficeArtShapeList {
    int32_t capacity;
    int32_t count;
    OfficeArtShape top;            /* a shape container standing directly in the drawing */
    OfficeArtShape shapes[1];      /* capacity of them, in file order */
} OfficeArtShapeList;

typedef struct OfficeArtBlip {
    int type;                      /* 0 error/none, 2 EMF, 3 WMF, 4 PICT, 5 JPEG, 6 PNG, 7 DIB */
    int format;                    /* 1 JPEG, 2 PNG, 3 anything else */
    uint32_t size;                 /* bytes of the picture record */
    OfficeArtSource source;
    uint32_t offset;
    uint8_t *data;                 /* loaded picture data, null until loaded */
    uint32_t dataLength;
    struct Image *image;           /* made from the data, null until made; owns data when ownsData */
    int imageOwnsData;
    int32_t pixelWidth, pixelHeight; /* what a JPEG or PNG announces, 0 when unknown */
} OfficeArtBlip;

typedef struct OfficeArtDrawingGroup {
    uint32_t maxShapeId;
    uint32_t shapesSaved;
    uint32_t drawingsSaved;
    int32_t slotCount;
    OfficeArtShapeList **slots;    /* lists an agent parks here die with the reader */
} OfficeArtDrawingGroup;

struct OfficeArtReader;
struct OfficeArtWalk;

// Hooks an agent passes (null: the default).
typedef int (*OfficeArtStyleHook)(void *data, struct Edr_Rule **rule, int32_t *classId);
typedef int (*OfficeArtShapeHook)(void *data, Edr_Node *node, OfficeArtShape *shape, int32_t rect[4], int32_t rotation);
typedef int (*OfficeArtEmptyHook)(void *data, uint8_t **slot);
typedef int (*OfficeArtRecordHook)(void *data, struct OfficeArtWalk *walk, const OfficeArtRecordHeader *header);

typedef struct OfficeArtWalk {
    OfficeArtSource *source;
    uint32_t start;     /* where the container's body begins */
    uint32_t consumed;  /* bytes of the body walked, headers included */
    uint32_t length;    /* the container's body length */
    int stop;
} OfficeArtWalk;

typedef struct OfficeArtReader {
    Engine_Context *engine;
    OfficeArtSource main;
    OfficeArtSource pictures;      /* kind none: pictures are embedded in the store */
    int32_t groupRect[4];          /* left, top, width, height of the current group's space */
    OfficeArtStyleHook styleHook;
    OfficeArtShapeHook shapeHook;
    OfficeArtEmptyHook emptyHook;
    void *hookData;
    OfficeArtDrawingGroup *drawingGroup;
    OfficeArtBlip *blips;
    int32_t blipCount;
    int32_t blipCapacity;
    OfficeArtShapeList *master;    /* shapes other shapes inherit from, null when none */
    int positioned;                /* nodes go into positioned pages (pictures placed by matrix) */
    const uint8_t (*scheme)[4];    /* colours that scheme-indexed colour values name, null for none */
} OfficeArtReader;

int OfficeArt_moduleInit(Engine_Context *ctx);
void OfficeArt_moduleRelease(Engine_Context *ctx);

// Sources.
void OfficeArt_initMemorySource(OfficeArtSource *s, const uint8_t *buffer, uint32_t length);
void OfficeArt_initStreamSource(OfficeArtSource *s, struct OleStream *stream);
void OfficeArt_initNoSource(OfficeArtSource *s);
uint32_t OfficeArt_sourceTell(const OfficeArtSource *s); /* the position itself */
int OfficeArt_sourceSeek(OfficeArtSource *s, int32_t offset, int origin);
int OfficeArt_sourceRead(OfficeArtSource *s, void *dst, uint32_t count);
void OfficeArt_decodeHeader(const uint8_t bytes[8], OfficeArtRecordHeader *h);
int OfficeArt_readHeader(OfficeArtSource *s, OfficeArtRecordHeader *h);
// Calls hook for every record of a container of length bytes starting at the source's position;
// leaves the source after the container.
int OfficeArt_walkRecords(OfficeArtSource *s, uint32_t length, OfficeArtRecordHook hook, void *data);
void OfficeArt_stopWalk(OfficeArtWalk *walk);

// Readers. The sources' bytes and streams stay the caller's and must outlive the reader.
int OfficeArt_openStreams(Engine_Context *ctx, struct OleStream *stream, struct OleStream *pictures, OfficeArtReader **out,
                          OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data);
int OfficeArt_openMemory(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, OfficeArtReader **out,
                         OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data);
// As OfficeArt_openMemory, with the pictures' offsets counted in a second buffer (null: none).
int OfficeArt_openMemoryPictures(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, const uint8_t *pictures,
                                 uint32_t picturesLength, OfficeArtReader **out, OfficeArtStyleHook styleHook,
                                 OfficeArtShapeHook shapeHook, OfficeArtEmptyHook emptyHook, void *data);
int OfficeArt_openSingleShape(Engine_Context *ctx, struct OleStream *stream, OfficeArtReader **out,
                              OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, void *data);
// As OfficeArt_openSingleShape, over bytes in memory.
int OfficeArt_openSingleShapeMemory(Engine_Context *ctx, const uint8_t *buffer, uint32_t length, OfficeArtReader **out,
                                    OfficeArtStyleHook styleHook, OfficeArtShapeHook shapeHook, void *data);
void OfficeArt_destroy(OfficeArtReader *reader);
int OfficeArt_readDrawing(OfficeArtReader *reader, OfficeArtShapeList **out);
void OfficeArt_freeShapeList(OfficeArtShapeList *list);
void OfficeArt_freeShapeListAndBlips(OfficeArtReader *reader, OfficeArtShapeList *list);
// Reads a picture's data (and with makeImage its image) once. Once the image is made it holds
// the data, which the row no longer shows.
int OfficeArt_loadBlip(OfficeArtReader *reader, OfficeArtBlip *blip, int makeImage);

const OfficeArtProp *OfficeArt_findProp(uint32_t id, const OfficeArtPropTable *table);
const OfficeArtProp *OfficeArt_findPropOrMaster(uint32_t id, const OfficeArtPropTable *table, const OfficeArtShapeList *master);
// Parses a property table body of n entries; *out null for n 0. 1 for a table that fails.
int OfficeArt_parseProps(const uint8_t *body, uint32_t length, uint32_t n, OfficeArtPropTable **out);
void OfficeArt_freeProps(OfficeArtPropTable *table);

int OfficeArt_styleHookDefault(void *data, struct Edr_Rule **rule, int32_t *classId);
int OfficeArt_shapeHookDefault(void *data, Edr_Node *node, OfficeArtShape *shape, int32_t rect[4], int32_t rotation);
int OfficeArt_emptyRecordHook(void *data, uint8_t **slot);

// ---- Rendering ----
// rect is x, y, width, height in the agent's units (16.16 inches), y growing downwards; it is
// changed in place for rotated and flipped shapes. index -1 renders the list's top slot.
int OfficeArt_renderShape(Edr_Doc *doc, Edr_Node *parent, OfficeArtReader *reader, OfficeArtShapeList *list, int32_t index,
                          int32_t rect[4], int32_t rotation);
int OfficeArt_drawShape(OfficeArtReader *reader, Edr_Doc *doc, Edr_Node *parent, OfficeArtShape *shape, int32_t x, int32_t y,
                        int32_t w, int32_t h);
int OfficeArt_drawPicture(OfficeArtReader *reader, Edr_Doc *doc, Edr_Node *parent, int32_t index, int32_t x, int32_t y,
                          int32_t w, int32_t h);
int OfficeArt_shortenForArrows(struct Path *path, int32_t start, int32_t end);
// The extra parts of a shape after its outline (frees every entry, also after a failure).
struct OfficeArtSubpaths;
int OfficeArt_emitSubpaths(struct OfficeArtSubpaths *list, Edr_Doc *doc, Edr_Node *parent, const uint8_t fill[4], int32_t start,
                           int32_t end, int mode);
// The pixel size a PNG or JPEG announces in its header; 0 when none can be found.
int OfficeArt_pictureSize(const uint8_t *data, uint32_t length, int32_t *width, int32_t *height);

// ---- Gradient fills ----
typedef struct OfficeArtStop {
    int32_t position;   /* 16.16 */
    uint8_t colour[4];
} OfficeArtStop;

typedef struct OfficeArtFill {
    int32_t type;              /* 5, 6 and 7 make gradients */
    uint8_t colour[4];
    uint8_t back[4];
    uint32_t backWord;         /* the raw back colour, for one-colour shades */
    int32_t focus;             /* percent */
    OfficeArtStop *stops;      /* null: two stops, or a preset */
    int32_t stopCount;
    int32_t total;             /* stops read from the file, or a preset number 136 to 159 */
    uint32_t shadeType;
    int32_t toLeft, toTop;     /* 16.16: the rectangle a fill of type 5 shades to */
    int32_t toRight, toBottom;
    int32_t angleSteps;        /* |angle| within one turn / 45 degrees: 0 to 7 */
    int32_t exchange;          /* 1: the fill and back colours change places at the ramp's ends */
} OfficeArtFill;

int OfficeArt_readFill(OfficeArtFill *fill, const OfficeArtPropTable *table);
// The gradient record of the fill settings: kind 0 (linear) for fill type 7, kind 3 (rectangular
// rings, geometry centre and half extents) for types 5 and 6; null for other types.
int OfficeArt_buildGradient(OfficeArtFill *fill, struct Gradient **out);
