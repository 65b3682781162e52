#pragma once
// The engine's pull streams and pictures meeting URL streams: a Stream over a UrlStream (held
// whole in a growing buffer, or one chunk at a time), and the BMP writer aimed at a URL.
#include "stream.h"
#include "urlstream.h"

struct Bitmap;

int Stream_openResource(UrlStream *urlStream, Stream **out, int buffered, int closeUrlStream);
int Bitmap_writeBmp(const struct Bitmap *bitmap, Url *url, Engine_Context *ctx);
