#pragma once
// Objects, embeds and applets (html_objects.cpp) and the child documents that show frames and
// the documents and pictures objects name.
#include <cstdint>

#include "engine.h"
#include "html_parser.h"

struct Url;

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
