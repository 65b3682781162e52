#pragma once
// Requests to show another URL (followed links, submitted forms, frames and embedded objects,
// the address entry, meta refreshes), the referrer decision every request of a document passes
// through, and the question asked before a frame of a secure page leaves for an insecure address.
#include "edr_types.h"

struct Url;

enum {
    EDR_NAVIGATE_EVENT_TYPE = 6, /* engine event type of a navigation request */
    EDR_NAV_FLAG_LINK = 1,       /* made by following a link */
    EDR_NAV_FLAG_INTERNAL = 16,  /* made by the engine itself: embedded documents, redirections */

    EDR_QUESTION_REFERRER = 1, /* request kind of the referrer question */
    EDR_QUESTION_INSECURE = 3, /* request kind of the insecure-transition question */

    EDR_REFERRER_SEND = 0,
    EDR_REFERRER_WITHHOLD = 1,
    EDR_REFERRER_UNDECIDED = 3,

    EDR_INSECURE_NEVER_ASKED = 0,
    EDR_INSECURE_REFUSED = 1,
    EDR_INSECURE_ALLOWED = 2
};

// Where the result is shown: layout's link target carried as four words. All zero means the
// source document itself. Only layout knows what the words hold, so it installs the routines
// that copy and release one; without them targets travel empty.
typedef struct Edr_LinkTarget {
    intptr_t word[4];
} Edr_LinkTarget;

typedef struct Edr_LinkTargetOps {
    int (*copy)(const Edr_LinkTarget *from, Edr_LinkTarget *to); /* 0 or an error; to is empty on error */
    void (*release)(Edr_LinkTarget *target);
} Edr_LinkTargetOps;

// Copied; null removes them.
void Edr_setLinkTargetOps(const Edr_LinkTargetOps *ops);
int Edr_LinkTarget_isEmpty(const Edr_LinkTarget *target);
// Releases the target through the installed routines and empties it.
void Edr_LinkTarget_release(Edr_LinkTarget *target);

// The requester's object: destroying it tells the requester that its request ended.
typedef struct Edr_NavClosure Edr_NavClosure;
struct Edr_NavClosure {
    void (*destroy)(Edr_NavClosure *self);
};
void Edr_NavClosure_destroy(Edr_NavClosure *closure);

// Payload of a navigation event. The listener may take any field over by nulling it; the event's
// destroy releases what is left (the hold, the URL, the target and the closure).
typedef struct Edr_NavRequest {
    Edr_Doc *source; /* with a hold; null without a document */
    struct Url *url;
    Edr_LinkTarget target;
    uint32_t flags;
    Edr_NavClosure *closure;
} Edr_NavRequest;

// Takes over url and closure; target may be null (the source document). 0, or the posting's error.
int Edr_navigate(Engine_Context *ctx, Edr_Doc *source, struct Url *url, const Edr_LinkTarget *target,
                 uint32_t flags, Edr_NavClosure *closure);

// 1 when a request of doc may carry referrer as its referrer. Settles the document's decision
// with its first request that leaves the engine's own loaders.
int Edr_Doc_allowsReferrer(Edr_Doc *doc, const struct Url *request, const struct Url *referrer);
void Edr_Doc_setReferrerDecision(Edr_Doc *doc, int32_t decision);
int32_t Edr_Doc_getReferrerDecision(Edr_Doc *doc);

// 1 when a request from inside secureDoc may go to request; may ask the user once.
int Edr_Doc_allowInsecureTransition(Engine_Context *ctx, Edr_Doc *secureDoc, const struct Url *request, int mayAsk);
int32_t Edr_Doc_getInsecureAnswer(Edr_Doc *doc);
// A page's sub-resource check: the same question, asked once per document and remembered
// (flag as mayAsk above).
int Edr_Doc_checkMixedContent(Engine_Context *ctx, Edr_Doc *doc, const struct Url *url, int flag);
int Edr_Doc_setInsecureAnswer(Edr_Doc *doc, int32_t answer);

// A new URL resolved against the document's base URL (else its URL, else a plain copy), with the
// document's URL as referrer when allowed and the load mode of the document's URL.
int Edr_Doc_makeRequestUrl(Edr_Doc *doc, const struct Url *url, struct Url **out);
