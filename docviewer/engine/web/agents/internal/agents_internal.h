#pragma once
// What the two agents share among their files: the reading of the document options and settings,
// the style-rule helpers, and the text agent's address scanner.
#include <cstddef>
#include <cstdint>

#include "agents.h"
#include "edr_style.h"

// ---- Settings and options ----
int Agents_configInt(Engine_Context *ctx, const char16_t *section, const char *key, int def);
// The document options' margins (document units; negative when not given).
void Agents_optionMargins(const void *options, int32_t *horizontal, int32_t *vertical);

// ---- Style rules ----
// Appends a length, keyword, colour or string value of the CSS property named (sets *rc on
// failure; does nothing once *rc is set, so a rule is built in one run and checked once).
void Agents_addLength(Edr_Rule *rule, const char16_t *property, int32_t value, int *rc);
void Agents_addKeyword(Edr_Rule *rule, const char16_t *property, const char16_t *keyword, int *rc);
void Agents_addColour(Edr_Rule *rule, const char16_t *property, const uint8_t rgba[4], int *rc);
void Agents_addString(Edr_Rule *rule, const char16_t *property, const char16_t *text, int *rc);
// The four margins: vertical ones from vertical, horizontal ones from horizontal, each only when
// it is 0 or more.
void Agents_addMargins(Edr_Rule *rule, int32_t horizontal, int32_t vertical, int *rc);
// Appends the rule to the sheet with a class selector (the rule is consumed either way).
int Agents_appendClassRule(Edr_StyleSheet *sheet, Edr_Rule *rule, int classId);

// ---- Addresses in plain text ----
// The text not yet put into the document: a tail that may still be, or be part of, an address.
typedef struct TextLinks {
    Edr_Doc *doc;
    Edr_Node *group;     /* the text group the nodes go into (not owned) */
    char16_t *buf;       /* pending text from index start to length */
    size_t start, length, capacity;
    size_t scan;         /* the first index not yet looked at */
    size_t address;      /* start of the open address, or SIZE_MAX when none */
} TextLinks;

void TextLinks_init(TextLinks *l, Edr_Doc *doc, Edr_Node *group);
void TextLinks_final(TextLinks *l);
// Adds decoded text; with final set (text may be empty) everything kept is put into the document.
int TextAgent_addText(TextLinks *l, const char16_t *text, size_t count, int final);
