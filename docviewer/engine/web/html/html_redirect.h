#pragma once
// The refresh redirector: one pending redirection per document (a refresh header or meta
// element). An engine timer armed with the delay starts the "doRedirectionWorker" job, which asks
// the engine's redirection policy and then asks for the target in the document's own place.
#include <cstdint>

#include "edr_types.h"

struct Url;

enum {
    REDIRECT_NAV_FLAGS = 33,        /* the navigation flags a refresh asks with */
    REDIRECT_JOB_STACK = 8192
};

// 0, or 1 when the state cannot be allocated. Scheduling makes it when it is missing.
int Doc_createRedirector(Edr_Doc *doc);
// Replaces whatever is pending. Takes the target in every case; a delay of 0 (or less) waits 1 ms.
// The timer layer's result.
int Doc_scheduleRedirect(Edr_Doc *doc, int32_t delayMs, struct Url *target);
// Cancels the timer and the job (waiting for a running one) and frees the pending target; the
// state stays for the next schedule.
void Doc_cancelRedirect(Edr_Doc *doc);
// Cancels everything and frees the state: the document is going away.
void Doc_stopRedirector(Edr_Doc *doc);
// 1 while a redirection is armed or running.
int Doc_redirectPending(Edr_Doc *doc);
