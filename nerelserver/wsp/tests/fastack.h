#pragma once
// The fetch agent in the test's own process with the real stack under it (bearer manager, WDP, WTP,
// WTLS, connection database), and one registered user whose callbacks record what the agent said.
#include "fetchagent.h"

#include <functional>
#include <map>
#include <mutex>
#include <stdint.h>
#include <string>
#include <vector>

// How one request ended, by user and request id.
struct FaOutcome {
    int replyType = -1;
    uint32_t detail = 0; // an error's detail, or a reply's (a 206's entity length)
    uint16_t status = 0;
    std::string body;
    bool ended = false;
    std::vector<int> statuses; // the status codes told, in order
    int offers = 0;            // pieces of the reply offered, taken or not
    uint16_t flags = 0;        // a reply's flags
    std::string headers;       // a reply's header text
};

// What the agent told the user, read by the test thread under its lock.
struct FaSeen {
    std::mutex lock;
    int16_t userId = -1;
    int prompts = 0;
    int promptType = -1;
    int16_t promptReq = -1;
    wapFA_CertPrompt prompt;
    int32_t bearerPrompt[3] = {0, 0, 0}; // the last bearer fallback offered
    int takePrompts = 1; // what the prompt callback returns
    int16_t replyReq = -1;
    int replyType = -1;
    uint16_t status = 0;
    std::string body;
    bool ended = false;
    std::map<std::pair<int16_t, int16_t>, FaOutcome> outcomes;
    // What the user answers to the next pieces of a request's reply, in order (1 hold it, 2 take it
    // and hold the rest, 4 take it, 0 give the request up); once used up, 4. A piece held is not
    // recorded as received.
    std::map<std::pair<int16_t, int16_t>, std::vector<int>> answers;
    // How often the agent told the user it may send a request's next body part.
    std::map<std::pair<int16_t, int16_t>, int> unblocks;
    // Run on the dispatcher thread at each such word, outside the lock (null: none).
    std::function<void(int16_t user, int16_t req)> onUnblock;
};
extern FaSeen g_fa;

// Starts the stack with WTP's retransmission interval (seconds), registers the user with the given
// prompt option values and points its web session at the gateways (0: none). Empty string on
// success, else what failed.
std::string FaStack_start(int wtpRetrySeconds, int promptValue1, int promptValue2, const char *primary,
                          uint16_t primaryPort, const char *secondary, uint16_t secondaryPort);
void FaStack_stop();
// For stacks started after the call: how the dispatcher starts the session manager (the agent's own
// start when null), given the configuration word and the callback that lets start-up go on.
void FaStack_setSessionManagerStart(int (*start)(uint32_t config, int (*done)(uint8_t status)));
// How many users the bearer manager takes (negative: its own limit), for stacks started after the
// call.
void FaStack_setBearerUsers(int users);
// How many data services the bearer manager has (negative: its own limit), for stacks started after
// the call.
void FaStack_setBearerSockets(int sockets);
// How long WTP holds a finished class 2 transaction for retransmissions of its result (seconds),
// for stacks started after the call; WTP's own default until then.
void FaStack_setResultWait(int seconds);
// Asks for url with GET and "Accept: */*"; false when the agent refused the call.
bool FaStack_get(int16_t req, const std::string &url);
// Posts firstPart as a text/plain body to url; more: further parts follow through
// fa_continue_urlRequest. False when the agent refused the call.
bool FaStack_post(int16_t user, int16_t req, const std::string &url, const std::string &firstPart, bool more);
// Posts body to url with the given header text, in one part.
bool FaStack_postWith(int16_t user, int16_t req, const std::string &url, const std::string &headers,
                      const std::string &body);
// The same for another registered user.
bool FaStack_getAs(int16_t user, int16_t req, const std::string &url);
// The same with the given header text in place of "Accept: */*", request flags (by default the
// user takes long bodies) and status option.
bool FaStack_getWith(int16_t user, int16_t req, const std::string &url, const std::string &headers,
                     uint16_t flags = FA_REQ_LONG_REPLY, int statusOption = 0);
// Registers one more user with the same callbacks and web session; -1 when refused.
int16_t FaStack_addUser(const char *name, int16_t webSession);
// The gateway's liveness as the waits below see it: once alive() answers false they give up at once
// (false) rather than wait out their deadline for an answer that cannot come. None: not watched.
void FaStack_watchGateway(std::function<bool()> alive);
// Waits until the request has ended; then its outcome.
bool FaStack_waitEnded(int16_t user, int16_t req, int timeoutMs = 120000);
FaOutcome FaStack_outcome(int16_t user, int16_t req);
// The network drops the data call (the bearer manager reports it cleared), as when the link is lost.
void FaStack_dropCall();
// Waits until the current request has ended (its last reply or a failure), or until n prompts.
bool FaStack_ended(int timeoutMs = 120000);
bool FaStack_prompted(int n, int timeoutMs = 60000);
