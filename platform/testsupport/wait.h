#pragma once
// Tests wait on the condition itself, never on a fixed sleep: a loaded machine may take many
// times longer than an idle one, so the deadline is generous and only bounds a real failure.
#include <functional>

enum { SUITE_WAIT_MS = 30000 };

// Polls condition until it holds (true) or timeoutMs pass (false). Between polls, Qt events of
// the calling thread are processed when an application exists, so signals keep arriving.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = SUITE_WAIT_MS, int pollMs = 10);
