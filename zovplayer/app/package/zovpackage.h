/* Animation packages (".zov"): a 24-byte "ZVP" header, a metadata block holding the package's
 * metadata document, and an animation image as payload. One record serves the descriptor that
 * starts a download, the download that fills the payload, and the play road that checks the
 * payload against its SHA-1 "reference" and creates an engine instance from it. */
#ifndef ZOVPACKAGE_H
#define ZOVPACKAGE_H

#include <stdint.h>

#include "zovengine.h"
#include "zovxml.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZovPackageHeaderSize = 24,
    ZovPackageVersion    = 1,
    ZovPackageStatusBad  = 2   /* creating a player: no valid payload or digest mismatch */
};

typedef struct {
    int payloadLength;        /* bytes held, or announced by the header of a truncated file */
    ZovXmlElement *document;  /* owned; null in a new package */
    uint8_t *payload;         /* owned; null when no payload bytes are held */
    uint8_t *savedImage;      /* owned; the last ZovPackageSave's buffer */
    int payloadRoom;          /* bytes allocated at payload: appends grow it by doubling, so a
                                 download appending piece by piece copies its bytes a bounded
                                 number of times rather than once per piece */
} ZovPackage;

ZovPackage *ZovPackageOpen(const uint8_t *bytes, int length);
void ZovPackageFree(ZovPackage *pkg);
int ZovPackageSetMetadataText(ZovPackage *pkg, const uint8_t *utf8, int length);
int ZovPackageSetPayload(ZovPackage *pkg, const uint8_t *bytes, int length, int mode);
int ZovPackageGetPayload(ZovPackage *pkg, const uint8_t **bytes, int *length);
int ZovPackageSave(ZovPackage *pkg, const uint8_t **bytes, int *size);
int ZovPackageGetInt(ZovPackage *pkg, const ZovWChar *key, uint32_t *value);
int ZovPackageGetString(ZovPackage *pkg, const ZovWChar *key, const ZovWChar **text);
int ZovPackageSetInt(ZovPackage *pkg, const ZovWChar *key, uint32_t value);
int ZovPackageSetString(ZovPackage *pkg, const ZovWChar *key, const ZovWChar *text);
int ZovPackageRemoveField(ZovPackage *pkg, const ZovWChar *key);
int ZovPackageCheckReference(ZovPackage *pkg);
ZovInstance *ZovPackageCreatePlayer(ZovPackage *pkg, void *userData, uint32_t runFlags, int *status);

int ZovSha1Hex(const uint8_t *bytes, int length, char **text);
uint8_t *ZovSha1(const uint8_t *bytes, int length, uint8_t *digest);
int ZovUtf8ToUtf16(const uint8_t *utf8, int length, ZovWChar **units, int *size);

#ifdef __cplusplus
}
#endif

#endif
