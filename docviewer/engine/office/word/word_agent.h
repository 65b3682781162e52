#pragma once
// The Word document agent: recognises Word 6/95 and Word 97 files in OLE compound files by their
// "WordDocument" stream and translates the whole main text during the open.
#include "edr_agent.h"
#include "engine.h"

#include "word_reader.h"

enum {
    WORD_MIME_CONFIDENCE = 100,
    WORD_SNIFF_CONFIDENCE = 100,
    WORD_LOOK_CONFIDENCE = 50,    /* a compound file whose streams could not be looked at */
    WORD_CONTENT_KIND = 6         /* "application/msword" in the MIME table */
};

// Puts the agent into the engine's Word slot; call before Engine_start.
int Word_installAgent(Engine_Context *ctx);

int Word_registerAgent(Engine_Context *ctx, Edr_AgentOps *ops);
int Word_mimeConfidence(Engine_Context *ctx, const Edr_AgentOps *self, const char16_t *mime, int *confidence);
int Word_sniff(Engine_Context *ctx, const Edr_AgentOps *self, Edr_Stream *stream, int *confidence, int *kind);
// Closes the stream in every case.
int Word_open(Engine_Context *ctx, const Edr_AgentOps *self, void *options, Edr_Stream *stream, Edr_Doc *doc,
              Edr_Node *parent);

// Translates a document whose streams are already in memory (the agent's open after reading the
// compound file; tests call it with streams of their own). table and data may be empty.
int Word_translateBytes(Engine_Context *ctx, WordBytes main, WordBytes table, WordBytes data, Edr_Doc *doc,
                        Edr_Node *root);
