#pragma once
// Guesses the character set of unlabelled text from its first bytes: small state machines that
// each rule their encoding out, and a fixed order of preference among the survivors.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
typedef struct CharsetDetector CharsetDetector;

int CharsetDetector_create(Engine_Context *ctx, CharsetDetector **out);
void CharsetDetector_feed(CharsetDetector *detector, const uint8_t *bytes, size_t length);
int CharsetDetector_decide(CharsetDetector *detector, int defaultId);
void CharsetDetector_destroy(CharsetDetector *detector);
