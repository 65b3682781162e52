#pragma once
// The daemon's own push application for Service Indication, Service Loading and Cache Operation
// documents: SI and SL become the messaging centre's 744-byte record, CO goes to the browser.
#include "wsppush.h"

#include <stdint.h>

enum {
    WAP_PUSH_RECORD_SIZE = 744,
    WAP_PUSH_KIND_SI = 0,
    WAP_PUSH_KIND_SL = 1
};

// The record's byte layout (little-endian 16-bit fields, NUL-terminated UTF-8 texts).
#pragma pack(push, 1)
struct WapPushDate {
    uint8_t day, month;
    uint16_t year;
    uint8_t hour, minute, second, unused;
};
struct WapPushRecord {
    char origAddr[18];
    uint16_t kind;
    union {
        struct {
            char siId[101];
            char href[101];
            char indication[501];
            uint8_t unused1;
            WapPushDate created;
            WapPushDate expires;
            uint16_t action;
            uint16_t unused2;
        } si;
        struct {
            char href[101];
            uint8_t unused1;
            uint16_t action;
            uint8_t unused2[620];
        } sl;
    };
};
#pragma pack(pop)
static_assert(sizeof(WapPushRecord) == WAP_PUSH_RECORD_SIZE, "the messaging centre reads 744 bytes");

class WmlPushApplication : public PushApp {
public:
    // False only for a content type that is none of SI, SL and CO.
    bool HandlePush(WspPushMessage &message) override;
};
