#pragma once
// The engine's key codes of special keys (from 0x10000 up) and the codes document key events
// carry; characters (below 0x10000) pass unchanged both ways.
#include <cstdint>

int32_t Key_toEventCode(int32_t engineKey);   /* 0 for a special key without an event code */
int32_t Key_fromEventCode(int32_t eventKey);  /* unknown codes pass unchanged */
