// The look at a document's stream and whole-stream reads of the Office agents.
#include "office_look.h"

#include <cstring>

namespace {

// Both functions turn engine streams into bytes in memory for the agents. The first peeks at a
// document in doubling looks, giving each back with a zero-length consume, and opens a private
// copy only once a look has held the whole stream. The second then pulls a named stream out of the
// opened file in steps.
enum { READ_STEP = 65536, NO_MEMORY = 1 };

} // namespace

int OfficeLook_open(Engine_Context *ctx, Edr_Stream *stream, Edr_Stream **copy, OleFile **file, int *compound)
{
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    *copy = nullptr;
    *file = nullptr;
    *compound = 0;
    const uint8_t *data = nullptr;
    size_t n = 0;
    int rc = Edr_Stream_read(stream, OFFICE_LOOK_FIRST, &data, &n);
    if (rc)
        return rc;
    *compound = n >= sizeof kSignature && memcmp(data, kSignature, sizeof kSignature) == 0;
    // A read shorter than asked means the stream ended: 10000 bytes fill the looks of 4096 and
    // 8192, and the look of 16384 shows the end.
    bool whole = n < OFFICE_LOOK_FIRST;
    // Larger looks, while the stream allows them, until one holds the whole stream; a stream
    // that refuses a larger look is left as it was.
    for (size_t want = OFFICE_LOOK_FIRST * 2; *compound && !whole && want <= OFFICE_LOOK_MAX; want *= 2) {
        if ((rc = Edr_Stream_consume(stream, 0)) != 0)
            return rc;
        if (Edr_Stream_read(stream, want, &data, &n) != 0)
            return 0;
        whole = n < want;
    }
    if (!whole || !*compound)
        return Edr_Stream_consume(stream, 0);
    rc = Edr_Stream_createMemory(data, n, nullptr, nullptr, copy);
    // The copy is made before the look is given back; if this or the opening fails, *copy stays
    // set for the caller to close.
    const int given = Edr_Stream_consume(stream, 0);
    if (!rc)
        rc = given;
    if (!rc)
        rc = Ole_openEdrStream(*copy, file, ctx);
    return rc;
}

int OfficeLook_readStream(OleFile *file, const char16_t *name, std::vector<uint8_t> *out)
{
    out->clear();
    OleStream *s = nullptr;
    int rc = Ole_openStream(file, &s, OLE_ROOT_INDEX, name);
    if (rc)
        return rc;
    const uint32_t size = OleStream_size(s);
    try {
        while (!rc && out->size() < size) {
            const uint32_t have = (uint32_t)out->size();
            const uint32_t step = size - have < (uint32_t)READ_STEP ? size - have : (uint32_t)READ_STEP;
            out->resize((size_t)have + step);
            uint32_t got = 0;
            rc = OleStream_readAt(s, have, step, &got, out->data() + have);
            // Trimmed to what arrived, so the next read starts there: 150000 bytes take steps of
            // 65536, 65536 and 18928.
            out->resize((size_t)have + got);
            if (!rc && !got)
                break;
        }
    } catch (...) {
        // Caught here so that the stream is still closed below.
        rc = NO_MEMORY;
    }
    // Data ending before the stated size is success with a shorter buffer.
    if (rc == OLE_ERR_END)
        rc = 0;
    Ole_closeStream(&s);
    return rc;
}
