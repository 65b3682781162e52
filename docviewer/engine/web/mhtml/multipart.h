#pragma once
// The multipart container behind archive URLs: built over a stream holding a MIME message, it
// serves the message's parts to the Mime loader by Content-Location or Content-ID.
#include "edr_url.h"
#include "mime.h"
#include "url.h"
#include "urlstream.h"

typedef struct MultipartContainer MultipartContainer;

// Parses the whole stream (decoding bodies); source is the archive's own URL (copied, may be null).
int MultipartContainer_create(Engine_Context *ctx, Edr_Stream *stream, const Url *source, MultipartContainer **out);
// A new URL of the first text/html part with the container attached; 838 without one.
int MultipartContainer_findRootUrl(MultipartContainer *c, Url **out);
void MultipartContainer_release(MultipartContainer *c);
MimePart *MultipartContainer_root(MultipartContainer *c);
// The first part of the type and subtype in pre-order, or null.
MimePart *MimePart_findRoot(MimePart *root, int type, int subtype);
