#pragma once
// The markup writer behind the HTML agent's markup and text getters (html_markup.cpp).
#include <cstdint>

#include "edr_doc.h"
#include "edr_node.h"

// Writes the descendants of node (never node itself): with tags, their markup; without, only their
// text. *out (Pal_Mem, caller frees) is set on success only. 0, 1 when memory ran out, 8 for a
// missing argument, or the walk's error.
int HtmlMarkup_write(Edr_Doc *doc, Edr_Node *node, int withTags, char16_t **out);

// The agent's slots for the markup and the text of a node's descendants.
int HtmlAgent_getMarkup(void *data, intptr_t word, Edr_Doc *doc, Edr_Node *node, char16_t **out);
int HtmlAgent_getText(void *data, intptr_t word, Edr_Doc *doc, Edr_Node *node, char16_t **out);
