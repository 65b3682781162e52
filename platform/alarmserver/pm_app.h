#pragma once
// The power management's application messages. The stand-in keeps no power state of its own; it
// records every call in the "pm" log ("connect H", "send H MSG VALUE", "disconnect H"), and
// PM_APP_FAIL ("connect" or "send") makes that call fail, as a busy power manager would.
#include <cstdint>

// A handle of 0 or more, or -1 when the power manager cannot be reached.
int PM_app_connect();
// The number of bytes taken (positive) on success, 0 or less on failure.
int PM_app_sendMsg(int handle, int msg, const void *data, int length);
int PM_app_disconnect(int handle);
