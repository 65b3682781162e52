#pragma once
/* The session manager's programming interface. The check-and-post calls refuse bad arguments
 * (0) and otherwise post their message to the session manager (1 when posted); the queries read
 * its tables and run on the stack's dispatcher thread, as every caller in this program does. */
#include "sm_tables.h"
#include "wap_types.h"

#include <stdint.h>

/* Request types of a session request. */
enum { SM_REQUEST_URL = 1, SM_REQUEST_GATEWAY = 2 };

/* Where a connection-oriented session goes. */
typedef struct {
    wap_addr addr;
    uint8_t valid; /* 1 when filled */
    uint16_t port;
} sm_gwAddress;

/* What a user of the session manager is told: its registration, how its session requests end, the
 * prompts put to it and the progress of its requests. */
typedef struct {
    sm_RegistrationInd registration;
    sm_SessionInd session;
    sm_PromptInd prompt;
    sm_ProgressInd progress;
} sm_Callbacks;

/* Starts the session manager: its tables from a copy of the configuration (null: the stored one,
 * the defaults until one is set) and its own WSP user; done then hears 1 ready or 0 failed. 0 for
 * a null callback or when the start could not be posted. */
int wapSM_initialize(const sm_config *config, int (*done)(uint8_t status));
/* Stops it with the stack (on the dispatcher thread): pending requests dropped, open sessions
 * disconnected and released, its users and WSP user deregistered. */
void wapSM_shutdown(void);

/* Registers a user of type SM_USER_FA or SM_USER_PH; the answer comes through its registration
 * callback (status 0 with its user id, 1 no free row, 2 no WSP user of its own could be had). The
 * record must stay while the user is registered, and its first two callbacks are required. */
int wapSM_register(int32_t type, const sm_Callbacks *callbacks);
/* Frees a registered user's row (a phone-type user's own WSP user first; 0 when WSP refuses); its
 * pending requests and sessions stay. */
int wapSM_deregister(int16_t user);

/* A session for the user's request: type 1 needs the URL; the user must be registered and below
 * the configured user count, the request id not negative. Only URL requests are served. */
int wapSM_establishSession(int16_t user, int16_t req, int32_t type, const char *url);
/* The user's answer to a prompt (type 0, 3, 4, 5 or 6): answer points to two words. The id is the
 * request's, or the session's handle for the close prompts. */
int wapSM_resp_sessPrompt(int16_t user, int16_t id, int32_t type, const int32_t *answer);
/* Ends the user's pending requests and its sessions. */
int wapSM_halt(int16_t user);
/* Ends one request: the one being served stops its set-up, one waiting leaves the queue. */
int wapSM_cancel(int16_t user, int16_t req);
/* Option kind 0 (progress) or 1 (prompts, value 1 read as four bytes), set at once. */
int wapSM_set_userOption(int16_t user, int32_t kind, const int32_t *values);
/* The gateway of the connection-oriented session with that handle; 0 when there is none. */
int wapSM_get_gwAddress(int16_t handle, sm_gwAddress *out);
/* Whether the user's session with that handle is connection-oriented (out 1) or not (out 0); 0 when
 * the user has no such session. */
int wapSM_is_connOriented(int16_t user, int16_t handle, uint8_t *out);
/* Read by the bearer manager when it clears a call, and set back to 1: 1 the clear is final; 0 the
 * user gave the call up for a fallback bearer, so the call stays until the network reports it
 * released, which makes the fallback call. */
int wapSM_get_callClearFlag(void);
