/* Package records: open, fields, payload, save and the play road. A package file is outside
 * input (downloads, memory cards): every header length is checked in 64 bits against the file
 * before anything is copied. */
#include "zovpackage.h"

#include "zovport.h"

#include <string.h>

// Byte positions of the little-endian 32-bit header fields. Bytes 0 to 2 hold the letters and byte
// 3 the version, so the fields fill bytes 4 to 23.
enum {
    kOffTotal = 4,
    kOffMetaLength = 8,
    kOffMetaOffset = 12,
    kOffPayloadLength = 16,
    kOffPayloadOffset = 20,
    kIntMax = 0x7fffffff
};

// Field names are zero-terminated UTF-16 arrays, the form ZovXmlFind is given. This field carries
// the payload length as decimal text.
static const ZovWChar kCurlen[] = {'c', 'u', 'r', 'l', 'e', 'n', 0};
static const ZovWChar kReference[] = {'r', 'e', 'f', 'e', 'r', 'e', 'n', 'c', 'e', 0};
static const ZovWChar kAnimation[] = {'a', 'n', 'i', 'm', 'a', 't', 'i', 'o', 'n', 0};

static uint32_t readLe32(const uint8_t *p)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more would otherwise run
    // into the sign bit of int. Bytes 10 02 00 00 read as 0x210, or 528.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void writeLe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// ASCII small letters lie 32 above the capitals, so 'Z' (90) also accepts 'z' (122).
static int isLetter(uint8_t c, char upper) { return c == (uint8_t)upper || c == (uint8_t)(upper + 32); }

/* The metadata block holds the document's UTF-16 text as it is. */
static ZovXmlElement *documentFromBlock(const uint8_t *block, uint32_t length)
{
    return ZovXmlParse(block, (int)length);
}

static uint8_t *blockFromDocument(ZovXmlElement *doc, int *length) { return ZovXmlWrite(doc, length); }

// Null bytes give an empty package without a document, to be filled by the setters; null is
// returned for a bad file or when memory runs out. A file cut off inside its payload still opens,
// so its fields can be read during a download.
ZovPackage *ZovPackageOpen(const uint8_t *bytes, int length)
{
    ZovPackage *pkg = (ZovPackage *)ZovPortMalloc(sizeof(ZovPackage));
    if (!pkg)
        return nullptr;
    memset(pkg, 0, sizeof *pkg);
    if (!bytes)
        return pkg;

    // A negative length becomes 0 and fails the header size test before any byte is read.
    const uint64_t fileLength = length > 0 ? (uint64_t)length : 0;
    if (fileLength < ZovPackageHeaderSize || !isLetter(bytes[0], 'Z') || !isLetter(bytes[1], 'V') ||
        !isLetter(bytes[2], 'P') || bytes[3] != ZovPackageVersion) {
        ZovPortFree(pkg);
        return nullptr;
    }
    const uint64_t total = readLe32(bytes + kOffTotal);
    const uint64_t metaLength = readLe32(bytes + kOffMetaLength);
    const uint64_t payloadLength = readLe32(bytes + kOffPayloadLength);
    /* The header's three lengths must agree with each other and leave the metadata inside the
     * file; a file shorter than the total is a download in progress, a longer one is not ours. */
    if (ZovPackageHeaderSize + metaLength + payloadLength != total || ZovPackageHeaderSize + metaLength > fileLength ||
        fileLength > total || payloadLength > kIntMax) {
        ZovPortFree(pkg);
        return nullptr;
    }
    // The checks above keep metaLength below fileLength, which came from an int, so the narrowing
    // to int inside documentFromBlock loses nothing.
    pkg->document = documentFromBlock(bytes + ZovPackageHeaderSize, (uint32_t)metaLength);
    if (!pkg->document) {
        ZovPortFree(pkg);
        return nullptr;
    }
    // Set even when the payload is not copied: a positive length with a null payload is how
    // payloadAbsent recognises an unfinished file. With 100 metadata and 1000 payload bytes
    // announced but only 400 of the latter present, payloadLength is 1000 and payload stays null.
    pkg->payloadLength = (int)payloadLength;
    if (fileLength == total && payloadLength > 0) {
        pkg->payload = (uint8_t *)ZovPortMalloc((size_t)payloadLength);
        if (!pkg->payload) {
            // From here on the package owns a document, so the full release is needed rather than
            // a plain ZovPortFree.
            ZovPackageFree(pkg);
            return nullptr;
        }
        memcpy(pkg->payload, bytes + ZovPackageHeaderSize + metaLength, (size_t)payloadLength);
        pkg->payloadRoom = (int)payloadLength;
    }
    return pkg;
}

// Also ends the life of the pointers handed out by ZovPackageGetPayload and ZovPackageSave, which
// belong to the package.
void ZovPackageFree(ZovPackage *pkg)
{
    if (!pkg)
        return;
    ZovXmlFree(pkg->document ? &pkg->document->head : nullptr);
    ZovPortFree(pkg->payload);
    ZovPortFree(pkg->savedImage);
    ZovPortFree(pkg);
}

static int payloadAbsent(const ZovPackage *pkg) { return pkg->payloadLength > 0 && !pkg->payload; }

// Returns 1 with a zero-terminated buffer that the caller frees with ZovPortFree; size leaves out
// the terminator. On failure it returns 0, with units null if the output pointers were given.
// Continuation bytes are not checked, and a byte that starts no known sequence becomes a unit of
// its own value.
int ZovUtf8ToUtf16(const uint8_t *utf8, int length, ZovWChar **units, int *size)
{
    if (!units || !size)
        return 0;
    *units = nullptr;
    *size = 0;
    if (length < 0 || (!utf8 && length > 0))
        return 0;
    // No sequence yields more units than it has bytes (four bytes give at most two), so length
    // units plus the terminator are enough.
    ZovWChar *out = (ZovWChar *)ZovPortMalloc((size_t)(length + 1) * sizeof(ZovWChar));
    if (!out)
        return 0;
    int n = 0;
    for (int i = 0; i < length;) {
        const uint8_t lead = utf8[i];
        int follow = 0;
        uint32_t cp = lead;
        if (lead >= 0xC0 && lead <= 0xDF) {
            follow = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            cp = lead & 0x07;
        }
        /* A sequence cut off by the end of the text stands for its lead byte alone: nothing
         * past the buffer is read. */
        if (follow && i + follow >= length) {
            follow = 0;
            cp = lead;
        }
        for (int k = 1; k <= follow; ++k)
            cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += 1 + follow;
        if (follow == 3 && cp >= 0x10000) {
            if (n + 2 > length) {
                ZovPortFree(out);
                return 0;
            }
            // Splits the value into a surrogate pair: F0 9F 98 80 is 0x1F600, less 0x10000 leaves
            // 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out[n++] = (ZovWChar)(0xD800 + (cp >> 10));
            out[n++] = (ZovWChar)(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = (ZovWChar)cp;
        }
    }
    out[n] = 0;
    *units = out;
    *size = n;
    return 1;
}

int ZovPackageSetMetadataText(ZovPackage *pkg, const uint8_t *utf8, int length)
{
    if (!pkg)
        return 0;
    // The old document goes first, so after a failure further down the package has none: field
    // reads then return -1 and ZovPackageSave returns 0.
    ZovXmlFree(pkg->document ? &pkg->document->head : nullptr);
    pkg->document = nullptr;
    ZovWChar *units = nullptr;
    int count = 0;
    if (!ZovUtf8ToUtf16(utf8, length, &units, &count))
        return 0;
    /* The parser reads little-endian bytes; lay the units out that way whatever the host. */
    uint8_t *bytes = (uint8_t *)ZovPortMalloc((size_t)count * 2 + 2);
    if (!bytes) {
        ZovPortFree(units);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        bytes[2 * i] = (uint8_t)(units[i] & 0xff);
        bytes[2 * i + 1] = (uint8_t)(units[i] >> 8);
    }
    ZovPortFree(units);
    pkg->document = ZovXmlParse(bytes, count * 2);
    ZovPortFree(bytes);
    if (!pkg->document)
        return 0;
    // The field starts at 0 here, and ZovPackageSetPayload rewrites it after each change of the
    // payload.
    ZovPackageSetInt(pkg, kCurlen, 0);
    return 1;
}

// Mode 0 replaces the payload and mode 1 appends to it. Returns 1 when done, 0 for bad arguments
// or lack of memory, and -1 while the payload of an unfinished file is absent.
int ZovPackageSetPayload(ZovPackage *pkg, const uint8_t *bytes, int length, int mode)
{
    if (!pkg || (mode != 0 && mode != 1))
        return 0;
    if (payloadAbsent(pkg))
        return -1;
    if (length < 0)
        return 0;
    if (mode == 1) {
        if (!bytes)
            return 0;
        // Added in 64 bits, because the int sum below could overflow without this test.
        if ((int64_t)pkg->payloadLength + length > kIntMax)
            return 0;
        if (length > 0) {
            const int total = pkg->payloadLength + length;
            if (total > pkg->payloadRoom) {
                // Doubling keeps many small appends from copying the payload each time. With room
                // and length both 100, adding 30 bytes makes the room 200, while adding 150 makes
                // it 250.
                int64_t room = (int64_t)pkg->payloadRoom * 2;
                if (room < total)
                    room = total;
                if (room > kIntMax)
                    room = kIntMax;
                uint8_t *grown = (uint8_t *)ZovPortMalloc((size_t)room);
                if (!grown)
                    return 0;
                if (pkg->payloadLength)
                    memcpy(grown, pkg->payload, (size_t)pkg->payloadLength);
                // The old block is released only after the new one is filled, so a failed
                // allocation leaves the payload as it was.
                ZovPortFree(pkg->payload);
                pkg->payload = grown;
                pkg->payloadRoom = (int)room;
            }
            memcpy(pkg->payload + pkg->payloadLength, bytes, (size_t)length);
            pkg->payloadLength = total;
        }
    } else {
        // The copy is made before the old payload is freed. Null or empty bytes leave copy null,
        // which clears the payload.
        uint8_t *copy = nullptr;
        if (bytes && length > 0) {
            copy = (uint8_t *)ZovPortMalloc((size_t)length);
            if (!copy)
                return 0;
            memcpy(copy, bytes, (size_t)length);
        }
        ZovPortFree(pkg->payload);
        pkg->payload = copy;
        pkg->payloadLength = copy ? length : 0;
        pkg->payloadRoom = pkg->payloadLength;
    }
    // Keeps the field in step with the payload. The result is ignored, so a package without a
    // document can still take a payload.
    ZovPackageSetInt(pkg, kCurlen, (uint32_t)pkg->payloadLength);
    return 1;
}

// The pointer is borrowed and holds until the payload is changed or the package freed. An empty
// payload still returns 1, with a null pointer and length 0.
int ZovPackageGetPayload(ZovPackage *pkg, const uint8_t **bytes, int *length)
{
    if (!pkg)
        return 0;
    if (payloadAbsent(pkg))
        return -1;
    if (bytes)
        *bytes = pkg->payload;
    if (length)
        *length = pkg->payload ? pkg->payloadLength : 0;
    return 1;
}

// Returns the image size, 0 on failure or -1 while the payload is absent. The image belongs to the
// package and lasts until the next save or ZovPackageFree.
int ZovPackageSave(ZovPackage *pkg, const uint8_t **bytes, int *size)
{
    if (!pkg)
        return 0;
    if (payloadAbsent(pkg))
        return -1;
    ZovPortFree(pkg->savedImage);
    pkg->savedImage = nullptr;
    int metaLength = 0;
    uint8_t *block = pkg->document ? blockFromDocument(pkg->document, &metaLength) : nullptr;
    if (!block)
        return 0;
    const int payloadLength = pkg->payload ? pkg->payloadLength : 0;
    const uint64_t total = (uint64_t)ZovPackageHeaderSize + (uint64_t)metaLength + (uint64_t)payloadLength;
    uint8_t *image = total <= kIntMax ? (uint8_t *)ZovPortMalloc((size_t)total) : nullptr;
    if (!image) {
        ZovPortFree(block);
        return 0;
    }
    memcpy(image, "ZVP", 3);
    image[3] = ZovPackageVersion;
    writeLe32(image + kOffTotal, (uint32_t)total);
    writeLe32(image + kOffMetaLength, (uint32_t)metaLength);
    // The two offsets are written for the format's sake; ZovPackageOpen finds both blocks from the
    // lengths alone.
    writeLe32(image + kOffMetaOffset, ZovPackageHeaderSize);
    writeLe32(image + kOffPayloadLength, (uint32_t)payloadLength);
    writeLe32(image + kOffPayloadOffset, (uint32_t)(ZovPackageHeaderSize + metaLength));
    memcpy(image + ZovPackageHeaderSize, block, (size_t)metaLength);
    if (payloadLength)
        memcpy(image + ZovPackageHeaderSize + metaLength, pkg->payload, (size_t)payloadLength);
    ZovPortFree(block);
    pkg->savedImage = image;
    if (bytes)
        *bytes = image;
    if (size)
        *size = (int)total;
    return (int)total;
}

static ZovXmlElement *findField(ZovPackage *pkg, const ZovWChar *key)
{
    return pkg && pkg->document ? ZovXmlFind(pkg->document, key) : nullptr;
}

// A missing field or document gives -1, which callers can tell from the 0 for a null package.
int ZovPackageGetString(ZovPackage *pkg, const ZovWChar *key, const ZovWChar **text)
{
    if (!pkg)
        return 0;
    ZovXmlElement *e = findField(pkg, key);
    if (!e)
        return -1;
    return ZovXmlGetText(pkg->document, e, text);
}

int ZovPackageGetInt(ZovPackage *pkg, const ZovWChar *key, uint32_t *value)
{
    if (!pkg)
        return 0;
    ZovXmlElement *e = findField(pkg, key);
    if (!e)
        return -1;
    return ZovXmlGetInt(pkg->document, e, value);
}

int ZovPackageSetString(ZovPackage *pkg, const ZovWChar *key, const ZovWChar *text)
{
    if (!pkg || !pkg->document || !key)
        return 0;
    // An existing field is changed through the root; a new one is added under the "animation"
    // element, and without that element the call returns 0.
    if (findField(pkg, key))
        return ZovXmlSetText(pkg->document, pkg->document, key, text);
    ZovXmlElement *animation = ZovXmlFind(pkg->document, kAnimation);
    if (!animation)
        return 0;
    return ZovXmlSetText(pkg->document, animation, key, text);
}

int ZovPackageSetInt(ZovPackage *pkg, const ZovWChar *key, uint32_t value)
{
    // Room for the ten digits of 4294967295 and the terminator.
    ZovWChar digits[11];
    ZovXmlFormatUInt(digits, value);
    return ZovPackageSetString(pkg, key, digits);
}

int ZovPackageRemoveField(ZovPackage *pkg, const ZovWChar *key)
{
    ZovXmlElement *e = findField(pkg, key);
    if (!e)
        return 0;
    return ZovXmlRemove(pkg->document, &e->head);
}

// Returns 0 when the payload's SHA-1 equals the "reference" field, 1 when it differs, and -1 when
// either is missing or the hash cannot be made.
int ZovPackageCheckReference(ZovPackage *pkg)
{
    const uint8_t *payload = nullptr;
    int length = 0;
    if (ZovPackageGetPayload(pkg, &payload, &length) != 1 || !payload || length <= 0)
        return -1;
    const ZovWChar *reference = nullptr;
    if (ZovPackageGetString(pkg, kReference, &reference) != 1 || !reference)
        return -1;
    char *hex = nullptr;
    if (!ZovSha1Hex(payload, length, &hex))
        return -1;
    int same = 1;
    // Index 40 compares the terminators, so a longer reference fails, and a shorter one stops the
    // loop at its own end. Letter case counts.
    for (int i = 0; i <= 40; ++i)
        if (reference[i] != (ZovWChar)(uint8_t)hex[i]) {
            same = 0;
            break;
        }
    ZovPortFree(hex);
    return same ? 0 : 1;
}

ZovInstance *ZovPackageCreatePlayer(ZovPackage *pkg, void *userData, uint32_t runFlags, int *status)
{
    // Both a mismatch and a failed check stop here, so ZovCreate only gets a payload that matches
    // its reference.
    if (ZovPackageCheckReference(pkg) != 0) {
        if (status)
            *status = ZovPackageStatusBad;
        return nullptr;
    }
    const uint8_t *payload = nullptr;
    int length = 0;
    // The result needs no test, as the check above has already fetched this payload.
    ZovPackageGetPayload(pkg, &payload, &length);
    return ZovCreate(payload, length, runFlags, userData, status);
}
