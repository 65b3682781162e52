#pragma once
// What the Office agents share in reaching their compound files: a look at a document's stream
// that leaves the stream where it was, and whole streams read into memory.
#include <cstdint>
#include <vector>

#include "edr_url.h"
#include "engine.h"
#include "ole.h"

enum { OFFICE_LOOK_FIRST = 4096, OFFICE_LOOK_MAX = 64 * 1024 * 1024 };

// Opens the compound file of a stream without consuming the stream: the bytes are looked at,
// copied into a memory stream (*copy, closed by the caller after *file) and given back, so that
// the agent chosen next reads them from the start (a file stream cannot be rewound once
// consumed). A stream that gives only its first block to a look leaves *file null and says in
// *compound whether that block starts a compound file.
int OfficeLook_open(Engine_Context *ctx, Edr_Stream *stream, Edr_Stream **copy, OleFile **file, int *compound);
// Reads a whole stream of the top storage; the buffer grows with what arrives, so a size field
// that lies costs nothing. OLE_ERR_NO_STREAM when there is no such stream.
int OfficeLook_readStream(OleFile *file, const char16_t *name, std::vector<uint8_t> *out);
