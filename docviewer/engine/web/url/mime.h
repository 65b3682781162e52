#pragma once
// One table ties file extensions, MIME types and the engine's content kinds together.
#include <cstddef>
#include <cstdint>

enum {
    MIME_KIND_HTML = 11,
    MIME_KIND_UNKNOWN = 36,
    MIME_CLASS_DOCUMENT = 2048,
    MIME_CLASS_MEDIA = 1024
};

// The kind of a file name by its last extension; type receives a constant text.
int Mime_fromFileName(const char16_t *name, const char16_t **type);
int Mime_kindOfType(const char16_t *type, size_t length);
// The kind itself; type stays null when no row has the kind.
int Mime_typeOfKind(int kind, const char16_t **type);
const char *Mime_extensionOfKind(int kind);
int Mime_classOfFileName(const char16_t *name);
