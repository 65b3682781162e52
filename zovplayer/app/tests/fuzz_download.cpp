// Fuzz target: a server's answer, read in pieces by a download session, then the header routines
// over the same bytes. The first byte chooses the package's state (fresh or resuming, with or
// without a report address) and the piece size.
#include "zovhost.h"
#include "zovhttp.h"
#include "zovport.h"
#include "zovsession.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The network side of a session. A read only records where the session wants its bytes; the main
// loop fills that buffer later, so pending is null whenever no read is waiting.
struct Socket {
    ZovSessionSocket table;
    uint8_t *pending = nullptr;
    int *count = nullptr;
    int wanted = 0;
    bool ended = false;
};

// Bit 0 of the selector adds the report address and bit 1 gives the package a partial payload. The
// caller owns the result, which is null if the package can't be made.
ZovPackage *makePackage(uint8_t selector)
{
    std::string meta = "<animation><title>t</title><zovurl>http://o.example/a.zov</zovurl><apn>wap</apn>"
                       "<code>c</code><size>3000</size>";
    if (selector & 1)
        meta += "<reporturl>http://o.example/r</reporturl>";
    meta += "</animation>";
    ZovPackage *pkg = ZovPackageOpen(nullptr, 0);
    if (!pkg || !ZovPackageSetMetadataText(pkg, reinterpret_cast<const uint8_t *>(meta.data()), int(meta.size()))) {
        ZovPackageFree(pkg);
        return nullptr;
    }
    if (selector & 2) {
        // 1000 of the declared 3000 bytes are already held, which leaves 2000 to ask for.
        std::vector<uint8_t> held(1000, 'h');
        ZovPackageSetPayload(pkg, held.data(), int(held.size()), 0);
    }
    return pkg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    // A fixed answer of 1 GiB keeps the machine's real free space out of the result.
    ZovStorageSetStatfs([](const char *) -> int64_t { return int64_t(1) << 30; });
    const uint8_t selector = data[0];
    // The upper six bits give 0 to 63, so pieces run from 1 to 1072 bytes; selector 12 gives 52.
    const int piece = 1 + (selector >> 2) * 17;
    ++data;
    --size;

    Socket socket;
    socket.table.self = &socket;
    socket.table.connect = [](void *, ZovWChar *, int, int) { return 0; };
    socket.table.write = [](void *, const uint8_t *, int) { return 0; };
    socket.table.read = [](void *self, uint8_t *buffer, int *count) {
        auto *s = static_cast<Socket *>(self);
        // Both pointers belong to the session and are used after this call returns, when the bytes
        // are ready.
        s->pending = buffer;
        s->count = count;
        s->wanted = *count;
        *count = 0;
        return 0;
    };
    socket.table.notify = [](void *self, int code, long, long) {
        if (code != ZovNtProgress)
            static_cast<Socket *>(self)->ended = true;
    };
    socket.table.reset = [](void *) {};
    ZovSessionTransport transport;
    transport.self = &socket;
    // Each request gets the same table, so a redirect or restart carries on with the same input.
    transport.currentSocket = [](void *self) { return &static_cast<Socket *>(self)->table; };
    transport.finish = [](void *, int) {};

    ZovPackage *pkg = makePackage(selector);
    ZovDownloadSession *session = pkg ? ZovSessionCreate(pkg, &transport) : nullptr;
    if (session) {
        ZovSessionHandleEvent(session, ZovEvConnected, 0, 0);
        ZovSessionHandleEvent(session, ZovEvWritten, 0, 0);
        size_t at = 0;
        // The limit bounds the run even if the session keeps asking: with one-byte pieces at most
        // 4096 bytes are delivered.
        for (int rounds = 0; rounds < 4096 && !socket.ended; ++rounds) {
            if (!socket.pending) {
                /* A new request went out (redirect, restart, report): answer it with the rest. */
                ZovSessionHandleEvent(session, ZovEvConnected, 0, 0);
                ZovSessionHandleEvent(session, ZovEvWritten, 0, 0);
                // Still no read after both events means the session wants nothing more.
                if (!socket.pending)
                    break;
            }
            // Running out of input is played as a broken connection, so truncated answers take the
            // error path.
            if (at >= size) {
                ZovSessionHandleEvent(session, ZovEvReadError, 0, 0);
                break;
            }
            int n = int(size - at);
            if (n > piece)
                n = piece;
            // The session's buffer may be smaller than the piece; without this limit the copy
            // would run past its end.
            if (n > socket.wanted)
                n = socket.wanted;
            std::memcpy(socket.pending, data + at, size_t(n));
            *socket.count = n;
            // Cleared before the event, because the handler may start the next read from inside
            // the call; clearing afterwards would lose that request.
            socket.pending = nullptr;
            at += size_t(n);
            ZovSessionHandleEvent(session, ZovEvRead, 0, 0);
        }
        ZovSessionDestroy(session);
    }
    ZovPackageFree(pkg);

    // The copy supplies the terminating zero that the raw input lacks. A zero byte inside the
    // input ends the text early for these routines.
    std::string header(reinterpret_cast<const char *>(data), size);
    ZovHttpStatus(header.c_str());
    for (const char *name : {"content-type", "content-length", "location"}) {
        char *value = nullptr;
        int length = 0;
        ZovHttpHeaderValue(&value, &length, name, header.c_str());
        ZovPortFree(value);
    }
    char *host = nullptr;
    int mode = 0, port = 0;
    ZovHttpParseUrl(&host, &mode, &port, header.c_str());
    ZovPortFree(host);
    return 0;
}
