#pragma once
// Routines the core's files share but nobody else calls.
#include "edr_doc.h"
#include "edr_node.h"
#include "config.h"

struct Event_Processor;

enum {
    EDR_MADE_JOB_MUTEX = 1,
    EDR_MADE_TREE = 2,
    EDR_MADE_VIEW = 4,
    EDR_MADE_RECORD = 8,
    EDR_MADE_MANAGER = 16,
    EDR_MADE_CALLBACK = 32,
    EDR_MADE_QUESTION = 64
};

Config_Store *Edr_config(Engine_Context *ctx);
int Edr_configInt(Engine_Context *ctx, const char *section, const char *key, int def);
// Engine-wide list of open documents.
void Edr_Doc_linkToEngine(Edr_Doc *doc);
void Edr_Doc_unlinkFromEngine(Edr_Doc *doc);
// Node internals (callers hold the locks noted).
Edr_Node *Edr_Node_alloc(int type, size_t extra);
int Edr_Node_insertLocked(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node *node);
void Edr_Node_cleanup(Edr_Doc *doc, Edr_Node *node);
int Edr_Node_setResourceStateLocked(Edr_Doc *doc, Edr_Node *node, int state);
void Edr_Doc_freeParkedHandlers(Edr_Doc *doc);
int Edr_Doc_stylesInit(Edr_Doc *doc);
void Edr_Doc_stylesFinal(Edr_Doc *doc);
void Edr_Doc_freeViews(Edr_Doc *doc);
void Edr_Doc_startResourceLoadNow(Edr_Doc *doc, Edr_Node *node);
// Attachment of a node, read or write lock held: 1 and the datum and routine when it has one.
int Edr_Doc_getNodeUserDataLocked(Edr_Doc *doc, const Edr_Node *node, void **datum, Edr_DatumDestroyFn *destroy);
// The loading pace's shortest wake delay (0: the usual 1000 ms). Tests make it longer than
// their deadline, so that a page that shows only on the pace's timer fails them.
void Edr_Manager_setLoadingDelayFloor(int32_t ms);
