/*
 * Gives the document core one set of result codes and forward names for its records, so that a
 * header can pass pointers to them without their layouts.
 */
#pragma once
// Result codes and the records every part of the document core names.
#include <cstddef>
#include <cstdint>
#include "pal_engine.h"

// Success is 0, so callers can test a result with a plain if (rc) and pass other codes up
// unchanged.
enum {
    EDR_OK = 0,
    EDR_NO_MEMORY = 1,
    EDR_NULL_ARGUMENT = 8,
    EDR_STOPPED = 47,
    EDR_NOT_LIVE = 1537,
    EDR_NO_FORM = 1538,
    EDR_NOT_GROUP = 1540,
    EDR_NOT_TEXT = 1541,
    EDR_NOT_GRID = 1542,
    EDR_NO_PARENT = 1543,
    EDR_DESTROYING = 1545,
    EDR_MISSING_OBJECT = 1546,
    EDR_BAD_PATH = 1548,
    EDR_FRAME_TOO_DEEP = 1550,
    EDR_DELETED = 1551,
    EDR_NO_VALUE_HOOK = 1552,
    EDR_NO_CELL_HOOK = 1553,
    EDR_NO_ANCESTOR_HOOK = 1554,
    EDR_VIEW_BUSY = 1556,
    EDR_NO_VIEW = 4097,
    EDR_TOO_LARGE = 843
};

struct Url;
struct UrlStream;
typedef struct Edr_Doc Edr_Doc;
typedef struct Edr_Node Edr_Node;
typedef struct Edr_Module Edr_Module;
typedef struct Edr_Rule Edr_Rule;
typedef struct Edr_StyleSheet Edr_StyleSheet;
typedef struct Edr_AgentOps Edr_AgentOps;
typedef struct Edr_AgentRegistry Edr_AgentRegistry;
typedef struct Edr_Stream Edr_Stream;
typedef struct Edr_ViewEntry Edr_ViewEntry;
typedef struct Edr_ChangeQueue Edr_ChangeQueue;
typedef struct Edr_Grid Edr_Grid;

// An object whose first word is its own destroy routine (load options, closures).
typedef void (*Edr_SelfDestroyFn)(void *object);
// The object must begin with the routine's pointer, because its address is read as a pointer to
// that function pointer. Null is ignored.
static inline void Edr_destroySelf(void *object)
{
    if (object)
        (*static_cast<Edr_SelfDestroyFn *>(object))(object);
}
