// The standard security handler: revisions 2 and 3 with RC4 keys of 40 to 128 bits. Only the
// empty password is tried (as owner, then as user password); the key then decrypts strings as
// they are parsed and streams through a layer above their raw data.
#include "pdf_crypto.h"
#include "pdf_document.h"

#include "pal_mem.h"

#include <cstring>

// Derives a document's RC4 key from its encryption dictionary and decrypts strings and streams
// with it. Pdf_setupSecurity fills a PdfSecurity, tests the empty password and attaches the record
// to the document only once a check succeeds. Both password checks end in Pdf_checkUserPassword,
// the one place that stores the file key. Decryption then mixes that key with an object's number
// and generation in objectKey, so each object gets its own cipher key. Strings are changed in
// place, while streams are decrypted block by block as they are read.
struct PdfSecurity {
    uint8_t owner[32];
    uint8_t user[32];
    int32_t permissions;
    int32_t keyBits;
    int32_t revision;
    uint8_t key[16];
};

namespace {

// Serves twice: it fills short passwords up to 32 bytes, and it is the known text that the user
// password check encrypts.
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Always writes 32 bytes: an empty password gives the padding alone, and a 40-byte one is cut to
// its first 32. The length test keeps memcpy from being called with the null pointer used for the
// empty password.
void padPassword(const uint8_t *password, size_t length, uint8_t out[32])
{
    if (length > 32)
        length = 32;
    if (length)
        memcpy(out, password, length);
    memcpy(out + length, kPadding, 32 - length);
}

// Hashes the padded password, owner entry, permissions and document ID in that fixed order;
// another order gives another key. All 16 bytes of digest are written, but only the first keyBits
// / 8 are the key.
void Pdf_computeFileKey(const PdfSecurity *sec, const uint8_t *password, size_t length, const PdfString *id,
                    uint8_t digest[16])
{
    uint8_t padded[32];
    padPassword(password, length, padded);
    Md5Context c;
    Md5_init(&c);
    Md5_update(&c, padded, 32);
    Md5_update(&c, sec->owner, 32);
    uint8_t p[4];
    // The permissions go in low byte first whatever the machine's byte order: -4 becomes FC FF FF
    // FF. The unsigned cast makes the shifts of a negative value well defined.
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(uint32_t(sec->permissions) >> (8 * i));
    Md5_update(&c, p, 4);
    Md5_update(&c, id->bytes, size_t(id->length));
    Md5_final(&c, digest);
    const size_t n = size_t(sec->keyBits / 8);
    if (sec->revision >= 3)
        for (int i = 0; i < 50; i++)
            Md5_digest(digest, n, digest);
}

// Repeats the calculation that produced the stored user entry and compares the results. Returns 1
// and stores the file key on a match; on 0 sec->key is untouched, so another password can be tried
// with the same record.
int Pdf_checkUserPassword(PdfSecurity *sec, const uint8_t *password, size_t length, const PdfString *id)
{
    uint8_t key[16];
    Pdf_computeFileKey(sec, password, length, id, key);
    const size_t n = size_t(sec->keyBits / 8);
    Rc4State rc4;
    if (sec->revision == 2) {
        uint8_t u[32];
        memcpy(u, kPadding, 32);
        Rc4_init(key, 5, &rc4);
        Rc4_crypt(u, 32, &rc4);
        if (memcmp(u, sec->user, 32) != 0)
            return 0;
    } else {
        Md5Context c;
        uint8_t u[16];
        Md5_init(&c);
        Md5_update(&c, kPadding, 32);
        Md5_update(&c, id->bytes, size_t(id->length));
        Md5_final(&c, u);
        // Twenty RC4 passes, each with every key byte XORed with the pass number: byte 0x3A in
        // pass 5 becomes 0x3F. Pass 0 uses the key unchanged.
        for (int pass = 0; pass < 20; pass++) {
            uint8_t k[16];
            for (size_t i = 0; i < n; i++)
                k[i] = uint8_t(key[i] ^ pass);
            Rc4_init(k, n, &rc4);
            Rc4_crypt(u, 16, &rc4);
        }
        // Only 16 bytes are compared, as this revision's check value is a single MD5 digest; the
        // rest of the 32-byte entry plays no part.
        if (memcmp(u, sec->user, 16) != 0)
            return 0;
    }
    memcpy(sec->key, key, n);
    return 1;
}

// The owner entry holds the user password encrypted under a key made from the owner password. This
// recovers it and lets Pdf_checkUserPassword decide, so a wrong owner password simply yields a
// user password that fails there.
int Pdf_checkOwnerPassword(PdfSecurity *sec, const uint8_t *password, size_t length, const PdfString *id)
{
    uint8_t padded[32], digest[16];
    padPassword(password, length, padded);
    Md5_digest(padded, 32, digest);
    if (sec->revision >= 3)
        for (int i = 0; i < 50; i++)
            Md5_digest(digest, 16, digest);
    const size_t n = sec->revision == 2 ? 5 : size_t(sec->keyBits / 8);
    uint8_t user[32];
    memcpy(user, sec->owner, 32);
    Rc4State rc4;
    if (sec->revision == 2) {
        Rc4_init(digest, n, &rc4);
        Rc4_crypt(user, 32, &rc4);
    } else {
        // RC4 XORs data with a key stream, so running the same twenty keys again removes the
        // encryption.
        for (int pass = 19; pass >= 0; pass--) {
            uint8_t k[16];
            for (size_t i = 0; i < n; i++)
                k[i] = uint8_t(digest[i] ^ pass);
            Rc4_init(k, n, &rc4);
            Rc4_crypt(user, 32, &rc4);
        }
    }
    // The recovered password is already padded to 32 bytes, so padPassword passes it on unchanged.
    return Pdf_checkUserPassword(sec, user, 32, id);
}

// Appends three bytes of the object number and two of the generation, low byte first: object 500,
// generation 0 adds F4 01 00 00 00. The buffer's 21 bytes are the 16-byte maximum key plus these
// 5. A 5-byte file key gives a 10-byte result, and from 11 bytes up the length is held at MD5's
// 16.
size_t objectKey(const PdfSecurity *sec, int32_t number, int32_t generation, uint8_t out[16])
{
    const size_t n = size_t(sec->keyBits / 8);
    uint8_t buf[21];
    memcpy(buf, sec->key, n);
    buf[n] = uint8_t(number);
    buf[n + 1] = uint8_t(number >> 8);
    buf[n + 2] = uint8_t(number >> 16);
    buf[n + 3] = uint8_t(generation);
    buf[n + 4] = uint8_t(generation >> 8);
    Md5_digest(buf, n + 5, out);
    return n + 5 > 16 ? 16 : n + 5;
}

// The exact length check protects the fixed 32-byte copy; a missing entry or another length is
// reported as an encryption error.
int getFixedString(PdfDocument *pdf, PdfObject *dict, const char *key, uint8_t out[32])
{
    PdfObject *v = nullptr;
    PdfString *s = nullptr;
    int e = Pdf_dictGet(pdf, dict, key, &v);
    if (!e && !v)
        return PDF_ERR_ENCRYPTION;
    if (!e)
        e = Pdf_getString(pdf, v, &s);
    if (!e && s->length != 32)
        e = PDF_ERR_ENCRYPTION;
    if (!e)
        memcpy(out, s->bytes, 32);
    return e;
}

// base must stay the first member, because the callbacks cast the Stream pointer back to this type
// and decryptClose frees the block through it.
struct DecryptStream {
    Stream base;
    Stream *source;
    Rc4State rc4;
    uint8_t buffer[PDF_STREAM_BUFFER];
};

// Refills the buffer and returns its first byte, which is why cur starts one past it. The RC4
// state carries on from block to block, so source bytes must pass through once and in order.
int decryptFill(Stream *s)
{
    auto *d = reinterpret_cast<DecryptStream *>(s);
    if (s->pendingError)
        return -1;
    const int avail = Pdf_available(d->source);
    if (avail <= 0) {
        // The source's error is moved to this layer, and the buffer is left empty so that no old
        // bytes are read again.
        s->pendingError = Stream_takeError(d->source);
        s->cur = s->end = d->buffer;
        return -1;
    }
    size_t n = size_t(avail) < sizeof d->buffer ? size_t(avail) : sizeof d->buffer;
    memcpy(d->buffer, d->source->cur, n);
    d->source->cur += n;
    Rc4_crypt(d->buffer, n, &d->rc4);
    s->cur = d->buffer + 1;
    s->end = d->buffer + n;
    return d->buffer[0];
}

int decryptControl(Stream *s, int request, void *out)
{
    return Stream_control(reinterpret_cast<DecryptStream *>(s)->source, request, out);
}

// Frees this layer only; the source is left open for its owner.
void decryptClose(Stream *s) { Pal_Mem_free(s); }

} // namespace

// Builds the record in a local pointer and gives it to the document at the very end, so a failure
// at any step leaves pdf->security as it was.
int Pdf_setupSecurity(PdfDocument *pdf, PdfObject *encrypt, PdfObject *id)
{
    const char *filter = nullptr;
    PdfObject *v = nullptr;
    int e = Pdf_dictGet(pdf, encrypt, "Filter", &v);
    if (!e)
        e = Pdf_getName(pdf, v, &filter);
    if (e)
        return e;
    if (strcmp(filter, "Standard") != 0)
        return PDF_ERR_ENCRYPTION;
    int32_t version = 0, revision = 0, length = 40, permissions = 0;
    int present = 0;
    if ((e = Pdf_dictGetInt(pdf, encrypt, "V", &version, &present)) != 0)
        return e;
    if (!present || (version != 1 && version != 2))
        return PDF_ERR_ENCRYPTION;
    if ((e = Pdf_dictGetInt(pdf, encrypt, "R", &revision, &present)) != 0)
        return e;
    if (!present || (revision != 2 && revision != 3))
        return PDF_ERR_ENCRYPTION;
    auto *sec = static_cast<PdfSecurity *>(Pal_Mem_calloc(1, sizeof(PdfSecurity)));
    if (!sec)
        return PDF_NO_MEMORY;
    sec->revision = revision;
    e = getFixedString(pdf, encrypt, "O", sec->owner);
    if (!e)
        e = getFixedString(pdf, encrypt, "U", sec->user);
    if (!e && (e = Pdf_dictGetInt(pdf, encrypt, "P", &permissions, &present)) == 0 && !present)
        e = PDF_ERR_ENCRYPTION;
    PdfString *first = nullptr;
    if (!e) {
        PdfObject *f = nullptr;
        if (!id)
            e = PDF_ERR_ENCRYPTION;
        else if ((e = Pdf_arrayGet(pdf, id, 0, &f)) == 0 && !f)
            e = PDF_ERR_ENCRYPTION;
        if (!e)
            e = Pdf_getString(pdf, f, &first);
    }
    // Version 1 keeps the default of 40 bits; version 2 must state a length. The range and the
    // multiple of 8 ensure a key of 5 to 16 bytes, which fits the 16-byte arrays used throughout.
    if (!e && version == 2) {
        if ((e = Pdf_dictGetInt(pdf, encrypt, "Length", &length, &present)) == 0 &&
            (!present || length < 40 || length > 128 || length % 8 != 0))
            e = PDF_ERR_ENCRYPTION;
    }
    if (e) {
        Pal_Mem_free(sec);
        return e;
    }
    // Both fields must be set before the checks below, which read them to derive the key.
    sec->permissions = permissions;
    sec->keyBits = length;
    if (!Pdf_checkOwnerPassword(sec, nullptr, 0, first) && !Pdf_checkUserPassword(sec, nullptr, 0, first)) {
        Pal_Mem_free(sec);
        return PDF_ERR_PASSWORD;
    }
    pdf->security = sec;
    return 0;
}

void Pdf_freeSecurity(PdfSecurity *security) { Pal_Mem_free(security); }

// Works in place and keeps the length, as RC4 adds no padding. Call it once per string: a second
// call would encrypt the text again. Without security or an owning entry the string is left as it
// is.
void Pdf_decryptString(PdfDocument *pdf, PdfXrefEntry *owner, PdfString *s)
{
    if (!pdf->security || !owner || s->length <= 0)
        return;
    uint8_t key[16];
    const size_t n = objectKey(pdf->security, owner->number, owner->generation, key);
    Rc4State rc4;
    Rc4_init(key, n, &rc4);
    Rc4_crypt(s->bytes, size_t(s->length), &rc4);
}

// Needs pdf->security to be set, since objectKey reads it without a test. The caller keeps
// ownership of source, which has to outlive the returned layer.
int Pdf_openDecryptStream(PdfDocument *pdf, Stream *source, int32_t number, int32_t generation, Stream **out)
{
    *out = nullptr;
    auto *d = static_cast<DecryptStream *>(Pal_Mem_calloc(1, sizeof(DecryptStream)));
    if (!d)
        return PDF_NO_MEMORY;
    uint8_t key[16];
    const size_t n = objectKey(pdf->security, number, generation, key);
    Rc4_init(key, n, &d->rc4);
    d->source = source;
    d->base.fill = decryptFill;
    d->base.close = decryptClose;
    d->base.control = decryptControl;
    // Equal pointers mean an empty buffer, so nothing is read from the source until the first
    // fill.
    d->base.cur = d->base.end = d->buffer;
    *out = &d->base;
    return 0;
}
