#pragma once
#include <string>
#include "pal_engine.h"

// A bare engine context for the platform layer's own tests.
struct Engine_Context {
    Pal_EngineBase pal;
};

std::u16string u16(const char *s);
std::string narrow(const char16_t *s);
