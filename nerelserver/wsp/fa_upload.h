#pragma once
/* Bodies sent in parts: what the caller's thread (wapFA_get_URL, fa_continue_urlRequest) and the
 * dispatcher share about them, under one lock. A user's post_pending counts its requests issued
 * with more body to follow that the dispatcher has not taken up yet: until it has, nothing is
 * known of where such a request stands, and its next part must wait. */
#include <mutex>
#include <stdint.h>

enum { FA_UPLOAD_USERS = 10 };

std::mutex &fa_uploadLock();
/* The caller holds fa_uploadLock(). Users outside 0 to FA_UPLOAD_USERS - 1 have none pending. */
int fa_postPending(int16_t user);
void fa_addPostPending(int16_t user, int delta);

/* The users the agent takes: the caller's thread refuses a request naming any other (until the
 * agent says otherwise, all FA_UPLOAD_USERS). */
void fa_setUserLimit(int users);
int fa_userLimit();
