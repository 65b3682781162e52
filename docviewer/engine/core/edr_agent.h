#pragma once
// Document agents describe themselves with one table; the registry keeps a copy of each in
// registration order, and the agent choice picks one for a byte stream.
#include "edr_types.h"
#include "pal_thread.h"

enum {
    EDR_AGENT_NO_MIME = 20480,
    EDR_AGENT_NO_DATA = 20482,
    EDR_AGENT_ZERO_CONFIDENCE = 20483,
    EDR_AGENT_SLOTS = 14
};

struct Edr_AgentOps {
    int (*mimeConfidence)(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
    int (*sniff)(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
    int (*open)(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
                Edr_Node *root);
    int (*buildPage)(Edr_Doc *doc, int page, intptr_t a, intptr_t b);
    void (*closeDocument)(Edr_Doc *doc);
    int (*getInnerMarkup)(void *data, intptr_t word, Edr_Doc *doc, Edr_Node *start, char16_t **out);
    int (*getInnerText)(void *data, intptr_t word, Edr_Doc *doc, Edr_Node *start, char16_t **out);
    int (*insertMarkup)(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Doc *doc, Edr_Node *node,
                        const char16_t *text, intptr_t word);
    int (*insertText)(void *data, intptr_t word, Edr_Doc *doc, Edr_Node *node, const char16_t *text, size_t length);
    int (*getAttribute)(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, char16_t **out);
    void (*finalise)(Engine_Context *ctx, const Edr_AgentOps *self);
    void *data;
    intptr_t flagWord;
    intptr_t enabled;
};

typedef struct Edr_AgentEntry {
    Edr_AgentOps ops; /* first, so that an entry is also its table */
    struct Edr_AgentEntry *next;
} Edr_AgentEntry;

struct Edr_AgentRegistry {
    Edr_AgentEntry *first;
    Pal_Mutex mutex;
};

typedef int (*Edr_AgentRegisterFn)(Engine_Context *ctx, Edr_AgentOps *ops);

int Edr_AgentRegistry_create(Engine_Context *ctx, Edr_AgentRegistry **out);
void Edr_AgentRegistry_destroy(Engine_Context *ctx, Edr_AgentRegistry *registry);
int Edr_registerAgent(Engine_Context *ctx, Edr_AgentRegisterFn routine);
// mime: Pal_Mem UTF-16 text (null when the content kind has none).
int Edr_chooseAgent(Engine_Context *ctx, Edr_Stream *stream, char16_t **mime, const Edr_AgentOps **agent);
int Edr_rateMimeType(Engine_Context *ctx, const Edr_AgentEntry *first, const char16_t *mime,
                     const Edr_AgentOps **best, int *bestConfidence);
int Edr_filterAgentError(Engine_Context *ctx, int error);
