#pragma once
// Objects, embeds and applets (html_objects.cpp) and the child documents that show frames and
// the documents and pictures objects name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "html_parser.h"

struct Url;

// A param of an object: its kind by name ("src" 0, "movie" 1, "loop" 2, "wmode" 3, "bgcolor" 4,
// "flashvars" 5) and its value.
struct ObjectParam {
    int kind;
    std::u16string value;
};

// What one object, embed or applet element says, filled while its start tag is read. Lengths and
// their kinds are as the attribute parser gives them (kind 0: not given).
struct ObjectRecord {
    ObjectRecord *parent = nullptr;
    std::vector<ObjectRecord *> children; /* nested alternatives, in document order */
    int element = 0;
    struct Url *base = nullptr;           /* the document's base URL when the element started */
    Edr_Node *node = nullptr;             /* held */
    int32_t width = 0, widthKind = 0, height = 0, heightKind = 0;
    std::u16string classId, codeBase, data, archive, standby;
    int codeKind = 0, typeKind = 0;       /* content kinds of codetype and type, 0 when not given */
    bool declared = false;
    std::vector<ObjectParam> params;
};

// The parser's open objects (outermost and innermost) and the alternatives chosen so far.
struct ObjectList;
int ObjectList_create(Edr_Doc *doc, ObjectList **out);
void ObjectList_destroy(ObjectList *list);
// A new record, nested in the innermost open one (or a new outermost one), becomes the innermost.
int ObjectList_begin(ObjectList *list, int element);
// The setters fill the innermost record (nothing when none is open); 0, or 1 when memory ran out.
int ObjectList_setNode(ObjectList *list, Edr_Node *node);
// height 0 sets the width; a length below one pixel counts as one pixel.
int ObjectList_setSize(ObjectList *list, int height, int32_t value, int kind);
int ObjectList_setClassId(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setCodeBase(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setCodeType(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setData(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setType(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setArchive(ObjectList *list, const char16_t *text, size_t length);
int ObjectList_setDeclare(ObjectList *list, int flag);
int ObjectList_setStandby(ObjectList *list, const char16_t *text, size_t length);
// Names outside the six kinds are not kept.
int ObjectList_addParam(ObjectList *list, const char16_t *name, size_t nameLength, const char16_t *value,
                        size_t valueLength);
// The end of the innermost record; an outermost one's end chooses what it shows.
int ObjectList_end(ObjectList *list);
int ObjectList_instantiate(Engine_Context *ctx, ObjectList *list, HtmlParser *parser);
const ObjectRecord *ObjectList_innermost(const ObjectList *list);
size_t ObjectList_chosenCount(const ObjectList *list);
const ObjectRecord *ObjectList_chosen(const ObjectList *list, size_t index, int *kind);

// The start of object, applet or embed (an embed also ends at once), or of a param of the
// innermost open object. 0 or 1 when memory ran out.
int HtmlObject_startTag(Engine_Context *ctx, HtmlParser *p, int element, Edr_Node *node, const char16_t *token,
                        const HtmlAttrSlots *slots);
// The end of object or applet: an outermost object chooses the alternative to show.
int HtmlObject_end(HtmlParser *p);
// At the end of a page parse: shows every chosen object. 0, 1 (memory) or 47 (stopped); other
// failures leave that object out.
int HtmlObject_instantiate(Engine_Context *ctx, HtmlParser *p);
void HtmlObject_free(HtmlParser *p);

// A new document embedded in node (kind 1 an object, 2 a frame), given the parent's URL and
// navigated to url (copied) by an engine request. border: node gets the frame border style.
// Sizes are lengths (negative: fixed), margins -1 when not given.
int HtmlParser_createChildDocument(Engine_Context *ctx, Edr_Doc *doc, int kind, Edr_Node *node, int32_t width,
                                   int32_t height, int32_t marginX, int32_t marginY, int border, const struct Url *url);
