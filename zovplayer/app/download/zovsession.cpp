/*
 * Drives one package download as a state machine fed by ZovSessionHandleEvent. ZovSessionCreate
 * checks what the package already holds, picks the host and connects; a connected event then
 * writes a request, a written event starts reading, and a read passes through processHeader or
 * ZovSessionBody to nextStep, which reads on, opens the next connection or ends. Body bytes gather
 * in writeBuffer and reach the package in blocks; curlen counts the stored ones, so a later
 * session can ask for the rest. An event whose result is not ResOk ends the session through
 * report.
 */
#include "zovsession.h"

#include "zovhost.h"
#include "zovhttp.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

namespace {

// StateNew and StateRequestDue both wait for a download request to go out, the second after a
// redirect or restart; StateReportDue waits for the completion report. ResComplete differs from
// ResOk so that it stops the flow like a failure, yet is announced as success.
enum {
    StateNew = 0,
    StateHeader = 1,
    StateBody = 2,
    StateRequestDue = 3,
    StateReportDue = 4,
    StateDone = 5,
    StateEnded = 6,

    /* Internal results. */
    ResComplete = 2,
    ResNoStorage = 263,
    ResNoSocket = -10,
    ResNoField = -9,
    ResSecondType = -6,
    ResNotHttp = -5,
    ResMissing = -4,
    ResNoMemory = -3,
    ResStatus = -2,
    ResFailed = -1,
    ResOk = 0,

    ReportStatus = 900,
    ValidateZov = 1,
    ValidateSecond = 2
};

/* A metadata key as UTF-16. */
struct Key {
    // Fifteen characters and a terminator; a longer key is cut, so new key names must stay within
    // 15. A temporary Key lives to the end of the full expression, which covers the call its units
    // are passed to.
    ZovWChar units[16];
    explicit Key(const char *ascii)
    {
        int i = 0;
        for (; ascii[i] && i < 15; ++i)
            units[i] = (ZovWChar)(unsigned char)ascii[i];
        units[i] = 0;
    }
};

int getInt(ZovPackage *pkg, const char *key, uint32_t *value)
{
    return ZovPackageGetInt(pkg, Key(key).units, value) == 1;
}

int setInt(ZovPackage *pkg, const char *key, uint32_t value)
{
    return ZovPackageSetInt(pkg, Key(key).units, value) == 1;
}

/* A field's text, or null when absent or empty. */
const ZovWChar *getText(ZovPackage *pkg, const char *key)
{
    const ZovWChar *text = nullptr;
    if (ZovPackageGetString(pkg, Key(key).units, &text) != 1 || !text || !text[0])
        return nullptr;
    return text;
}

/* UTF-16 text as 8-bit text (each unit cut to its low byte), owned; null when out of memory. */
char *narrowCopy(const ZovWChar *text)
{
    // Only the low byte survives: 0x0141 becomes 0x41, "A", and 0x010A becomes a line feed. Checks
    // on characters therefore have to run on the narrow copy, as ZovSessionResolve does with
    // urlUsable.
    int n = 0;
    while (text[n])
        ++n;
    char *out = (char *)ZovPortMalloc((size_t)n + 1);
    if (!out)
        return nullptr;
    for (int i = 0; i < n; ++i)
        out[i] = (char)(text[i] & 0xff);
    out[n] = 0;
    return out;
}

/* A field as 8-bit text, owned; null when absent. */
char *getNarrow(ZovPackage *pkg, const char *key)
{
    const ZovWChar *text = getText(pkg, key);
    return text ? narrowCopy(text) : nullptr;
}

/* An address goes into the request line: anything that would end it or start a header is refused. */
int urlUsable(const char *url)
{
    for (const char *p = url; *p; ++p)
        if ((unsigned char)*p <= ' ' || *p == 0x7f)
            return 0;
    return 1;
}

int payloadLength(ZovPackage *pkg)
{
    const uint8_t *bytes = nullptr;
    int length = 0;
    if (ZovPackageGetPayload(pkg, &bytes, &length) != 1)
        return -1;
    return length;
}

// Payload and curlen are reset together, since startChecks compares them and the Range header is
// made from curlen. The size field stays as it was.
void dropPayload(ZovPackage *pkg)
{
    ZovPackageSetPayload(pkg, nullptr, 0, 0);
    setInt(pkg, "curlen", 0);
}

// The old host is freed only once the new copy exists, so a failed allocation leaves it in place.
// With minRoom 16 a ten-character host needs 11 units but gets 16, the spare ones zero.
int setHost(ZovDownloadSession *s, const char *text, int minRoom)
{
    const int n = (int)strlen(text);
    const int room = n + 1 > minRoom ? n + 1 : minRoom;
    ZovWChar *host = (ZovWChar *)ZovPortMalloc((size_t)room * sizeof(ZovWChar));
    if (!host)
        return ResNoMemory;
    for (int i = 0; i < room; ++i)
        host[i] = i < n ? (ZovWChar)(unsigned char)text[i] : 0;
    ZovPortFree(s->host);
    s->host = host;
    s->hostRoom = room;
    return ResOk;
}

int setHostUnits(ZovDownloadSession *s, const ZovWChar *text)
{
    char *narrow = narrowCopy(text);
    if (!narrow)
        return ResNoMemory;
    const int r = setHost(s, narrow, 16);
    ZovPortFree(narrow);
    return r;
}

// Mode and port change only after the host copy has succeeded, so the three stay in step. The host
// gets no spare room here; ZovSessionConnect adds it for names.
int hostFromUrl(ZovDownloadSession *s)
{
    char *host = nullptr;
    int mode = 0, port = 0;
    if (!s->url || ZovHttpParseUrl(&host, &mode, &port, s->url) != 0)
        return ResNotHttp;
    const int r = setHost(s, host, 0);
    ZovPortFree(host);
    if (r != ResOk)
        return r;
    s->mode = mode;
    s->port = port;
    return ResOk;
}

// Chooses the host for the next connection. With a gateway the connection goes there while the
// request line still carries the full s->url; without one the host comes from the address itself.
// A new session reads zovurl; later rounds use the s->url left by ZovSessionParseStatus or
// ZovSessionBody.
int ZovSessionResolve(ZovDownloadSession *s)
{
    const ZovWChar *gateway = getText(s->package, "wapgw");
    if (s->state == StateNew) {
        if (s->url)
            return ResFailed;
        s->url = getNarrow(s->package, "zovurl");
        if (!s->url)
            return ResMissing;
        if (!urlUsable(s->url))
            return ResNotHttp;
        if (gateway) {
            uint32_t port = 0;
            // The gateway's port is read only in StateNew and must lie in 1 to 65535; later rounds
            // through the gateway reuse s->port and s->mode.
            if (!getInt(s->package, "wapgwport", &port) || port == 0 || port > 65535)
                return ResMissing;
            s->port = (int)port;
            s->mode = 1;
            return setHostUnits(s, gateway);
        }
        return hostFromUrl(s);
    }
    if (s->state == StateRequestDue || s->state == StateReportDue) {
        if (!s->url || !urlUsable(s->url))
            return ResNotHttp;
        if (gateway)
            return setHostUnits(s, gateway);
        return hostFromUrl(s);
    }
    return ResFailed;
}

void letGoOfSocket(ZovDownloadSession *s)
{
    if (s->socket && s->socket->reset)
        s->socket->reset(s->socket->self);
}

int ZovSessionConnect(ZovDownloadSession *s)
{
    letGoOfSocket(s);
    if (!getText(s->package, "apn"))
        return ResMissing;
    s->socket = s->transport.currentSocket ? s->transport.currentSocket(s->transport.self) : nullptr;
    if (!s->socket)
        return ResNoSocket;
    // The socket may write a numeric address over the name, and the longest dotted IPv4 text takes
    // 15 characters and a terminator. A five-character name has 6 units from hostFromUrl and grows
    // to 16 here.
    if (s->mode == 2 && s->hostRoom < 16 && setHostUnits(s, s->host) != ResOk)
        return ResNoMemory;
    if (s->mode != 1 && s->mode != 2)
        return ResFailed;
    if (s->socket->connect(s->socket->self, s->host, s->hostRoom, s->port) != 0)
        return ResNoSocket;
    return ResOk;
}

// Builds the request for the current state in s->buffer and hands it to the socket. The code field
// is the body of a download request and the text of the report document. Line, headers and body
// must be added in that order; the && chain leaves length at -1 as soon as one part does not fit.
int ZovSessionBuildRequest(ZovDownloadSession *s)
{
    char *code = getNarrow(s->package, "code");
    if (!code)
        return ResMissing;
    char *buffer = (char *)s->buffer;
    const int size = ZovSessionBufferSize;
    int length = -1;
    if (s->state == StateNew || s->state == StateRequestDue) {
        uint32_t curlen = 0;
        if (!getInt(s->package, "curlen", &curlen)) {
            ZovPortFree(code);
            return ResMissing;
        }
        char range[32], count[16];
        // With 5000 bytes stored this reads "bytes=5000-": offsets count from 0, so 5000 is the
        // first missing byte.
        snprintf(range, sizeof range, "bytes=%u-", curlen);
        snprintf(count, sizeof count, "%d", (int)strlen(code));
        if (ZovHttpRequestLine(buffer, size, "POST", s->url, "1.0") > 0 &&
            ZovHttpAddHeader(buffer, size, "Range", range) > 0 &&
            ZovHttpAddHeader(buffer, size, "Content-Length", count) > 0)
            length = ZovHttpAppendBody(buffer, size, (const uint8_t *)code, (int)strlen(code));
    } else if (s->state == StateReportDue) {
        char document[ZovSessionBufferSize];
        const int n = ZovNotificationBuild(document, sizeof document, ReportStatus, code);
        char count[16];
        snprintf(count, sizeof count, "%d", n);
        if (n >= 0 && ZovHttpRequestLine(buffer, size, "POST", s->url, "1.0") > 0 &&
            ZovHttpAddHeader(buffer, size, "Content-Length", count) > 0)
            length = ZovHttpAppendBody(buffer, size, (const uint8_t *)document, n);
    } else {
        ZovPortFree(code);
        return ResFailed;
    }
    ZovPortFree(code);
    /* A request that does not fit is refused whole; the package keeps what it holds. */
    if (length < 0)
        return ResFailed;
    s->bufferLength = length;
    if (!s->socket || s->socket->write(s->socket->self, s->buffer, length) != 0)
        return ResNoSocket;
    return ResOk;
}

// Adds the gathered bytes to the stored payload and moves curlen on by the same number: 20480
// stored and 5000 gathered give 25480.
int flushWriteBuffer(ZovDownloadSession *s)
{
    if (!s->writeBuffer || s->writeFill == 0)
        return ResOk;
    uint32_t curlen = 0;
    getInt(s->package, "curlen", &curlen);
    const int fill = s->writeFill;
    // Cleared before the store, so that the flush in ZovSessionDestroy cannot add the same bytes
    // again.
    s->writeFill = 0;
    if (ZovPackageSetPayload(s->package, s->writeBuffer, fill, 1) != 1)
        return ResNoMemory;
    if (!setInt(s->package, "curlen", curlen + (uint32_t)fill))
        return ResMissing;
    return ResOk;
}

int startRead(ZovDownloadSession *s)
{
    // bufferLength goes in as the room wanted and comes back as the count read, so it is set to
    // the full size before each read. The read overwrites buffer, so the previous bytes must be
    // used up by then.
    s->bufferLength = ZovSessionBufferSize;
    if (!s->socket || s->socket->read(s->socket->self, s->buffer, &s->bufferLength) != 0)
        return ResFailed;
    return ResOk;
}

/* The request starts over from the beginning of the payload (or at the new address). */
int startOver(ZovDownloadSession *s)
{
    // Eight restarts pass and the ninth fails, which ends a redirect loop.
    if (++s->restarts > ZovSessionMaxRestarts)
        return ResFailed;
    s->state = StateRequestDue;
    return ResOk;
}

// Gathers body bytes of the current response and finishes the payload once received reaches
// contentLength. ResOk means either more to come or finished; the state tells which, as it leaves
// StateBody at the end. A zero append, which processHeader passes when curlen is 0, first clears
// the stored payload.
int ZovSessionBody(ZovDownloadSession *s, const uint8_t *bytes, int count, int append)
{
    if (ZovHttpStartsWithHttp(bytes, count))
        return ResOk;
    if (s->received < s->contentLength) {
        if (!append && ZovPackageSetPayload(s->package, nullptr, 0, 0) != 1)
            return ResNoMemory;
        /* Bytes past the announced length are not the payload's. */
        if (count > s->contentLength - s->received)
            count = s->contentLength - s->received;
        if (!s->writeBuffer) {
            s->writeBuffer = (uint8_t *)ZovPortMalloc(ZovSessionWriteBufferSize);
            if (!s->writeBuffer)
                return ResNoMemory;
        }
        // With 20000 bytes waiting and 1024 arriving, 480 fill the buffer, a flush empties it and
        // the other 544 start it again.
        while (count > 0) {
            if (s->writeFill == ZovSessionWriteBufferSize) {
                const int r = flushWriteBuffer(s);
                if (r != ResOk)
                    return r;
            }
            int take = ZovSessionWriteBufferSize - s->writeFill;
            if (take > count)
                take = count;
            memcpy(s->writeBuffer + s->writeFill, bytes, (size_t)take);
            s->writeFill += take;
            s->received += take;
            bytes += take;
            count -= take;
        }
        uint32_t curlen = 0, size = 0;
        if (!getInt(s->package, "curlen", &curlen) || !getInt(s->package, "size", &size))
            return ResMissing;
        // curlen counts stored bytes only, so those still waiting in writeBuffer are added.
        if (s->socket)
            s->socket->notify(s->socket->self, ZovNtProgress, (long)curlen + s->writeFill, (long)size);
        if (s->received < s->contentLength)
            return ResOk;
    }
    int r = flushWriteBuffer(s);
    if (r != ResOk)
        return r;
    uint32_t curlen = 0, size = 0;
    if (!getInt(s->package, "curlen", &curlen) || !getInt(s->package, "size", &size))
        return ResMissing;
    if (curlen != size)
        setInt(s->package, "size", curlen);
    ZovPortFree(s->url);
    // The report's address takes the place of the download's. The new state also makes nextStep
    // run finishPackage before a report is sent.
    s->url = getNarrow(s->package, "reporturl");
    s->state = s->url ? StateReportDue : StateDone;
    return ResOk;
}

// Judges a complete response header. It returns ResOk in StateBody when the body is wanted, ResOk
// in StateRequestDue when the request must be made again, or an error result.
int ZovSessionParseStatus(ZovDownloadSession *s)
{
    s->status = ZovHttpStatus(s->header);
    if (s->status < 0)
        return ResNotHttp;
    if (s->status == 302) {
        char *location = nullptr;
        int length = 0;
        const int r = ZovHttpHeaderValue(&location, &length, "location", s->header);
        if (r == -2)
            return ResNotHttp;
        if (r != 0)
            return r == -1 ? ResNoMemory : ResNoField;
        ZovPortFree(s->url);
        // Ownership of location moves to s->url; ZovSessionResolve tests the new address with
        // urlUsable before it is used.
        s->url = location;
        return startOver(s);
    }
    if (s->status != 200)
        return ResStatus;
    char *type = nullptr;
    int length = 0;
    int r = ZovHttpHeaderValue(&type, &length, "content-type", s->header);
    if (r == -2)
        return ResNotHttp;
    if (r != 0)
        return r == -1 ? ResNoMemory : ResNoField;
    for (char *p = type; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p + 32);
    const int zov = strcmp(type, "application/quibrel-zov") == 0;
    const int second = strcmp(type, "application/quibrel-wfd") == 0;
    ZovPortFree(type);
    if (second) {
        // Stored before leaving, so that startChecks turns this package away next time without a
        // connection.
        setInt(s->package, "validate", ValidateSecond);
        return ResSecondType;
    }
    if (!zov)
        return ResFailed;
    setInt(s->package, "validate", ValidateZov);

    char *lengthText = nullptr;
    r = ZovHttpHeaderValue(&lengthText, &length, "content-length", s->header);
    if (r != 0)
        return r == -1 ? ResNoMemory : ResNoField;
    long value = -1;
    // One to ten plain digits: an empty value, "-5" or "12a" gives ResNoField, while a number
    // above ZovImageMaxLength gives ResFailed.
    int ok = length > 0 && length <= 10;
    for (int i = 0; ok && i < length; ++i)
        ok = lengthText[i] >= '0' && lengthText[i] <= '9';
    if (ok)
        sscanf(lengthText, "%ld", &value);
    ZovPortFree(lengthText);
    /* The whole payload is held in memory: no more than the engine would ever play. */
    if (!ok || value < 0 || value > ZovImageMaxLength)
        return ok ? ResFailed : ResNoField;
    s->contentLength = (int)value;

    uint32_t curlen = 0, size = 0;
    if (!getInt(s->package, "curlen", &curlen) || !getInt(s->package, "size", &size))
        return ResMissing;
    // With no bytes held the server's length wins: a size of 50000 against a length of 48000
    // becomes 48000, and the repeated request then matches.
    if (curlen == 0 && (uint32_t)s->contentLength != size) {
        setInt(s->package, "size", (uint32_t)s->contentLength);
        dropPayload(s->package);
        return startOver(s);
    }
    // 20000 held and 30000 announced fit a size of 50000. If the server announces all 50000, the
    // sum is 70000, so the held part is dropped and the request starts from 0. The 64-bit sum
    // cannot wrap.
    if (curlen > 0 && (uint64_t)curlen + (uint64_t)s->contentLength != size) {
        dropPayload(s->package);
        return startOver(s);
    }
    return ResOk;
}

// Collects the header over as many reads as it takes, then passes on the body bytes that came in
// the same read. The blank line is looked for at the end of s->header, not in buffer, so one split
// between two reads is still found.
int processHeader(ZovDownloadSession *s)
{
    if (!s->header) {
        // Kept for later responses too. The extra byte is for the terminator, written after each
        // byte so that the ZovEvReadError case can read a partial header as text.
        s->header = (char *)ZovPortMalloc(ZovSessionBufferSize + 1);
        if (!s->header)
            return ResNoMemory;
        s->headerLength = 0;
    }
    int i = 0;
    for (; i < s->bufferLength; ++i) {
        if (s->headerLength >= ZovSessionBufferSize)
            return ResFailed;  /* a header that does not fit: the download ends, the package stays */
        s->header[s->headerLength++] = (char)s->buffer[i];
        s->header[s->headerLength] = 0;
        if (s->headerLength >= 4 && memcmp(s->header + s->headerLength - 4, "\r\n\r\n", 4) == 0) {
            // Steps past the last line feed: a 300-byte header in a 1024-byte read gives bodyStart
            // 300 and 724 body bytes.
            ++i;
            break;
        }
    }
    if (s->headerLength < 4 || memcmp(s->header + s->headerLength - 4, "\r\n\r\n", 4) != 0)
        return ResOk;  /* more header to come */
    /* A zero byte inside the header would hide the rest of it from the text routines. */
    if ((int)strlen(s->header) != s->headerLength)
        return ResNotHttp;
    // Set before parsing, so that a restart, which sets StateRequestDue, shows in the test after
    // the call.
    s->state = StateBody;
    s->bodyStart = i;
    const int r = ZovSessionParseStatus(s);
    if (r != ResOk || s->state != StateBody)
        return r;
    uint32_t curlen = 0, size = 0;
    if (!getInt(s->package, "curlen", &curlen) || !getInt(s->package, "size", &size))
        return ResMissing;
    if (curlen > 0 && (uint64_t)curlen + (uint64_t)s->contentLength != size)
        return ResFailed;
    // With an empty body there are no bytes to wait for, so the payload is finished here instead
    // of after another read.
    if (s->contentLength == 0 && s->bodyStart == s->bufferLength)
        return ZovSessionBody(s, s->buffer, 0, curlen > 0);
    if (s->bodyStart == s->bufferLength)
        return ResOk;
    return ZovSessionBody(s, s->buffer + s->bodyStart, s->bufferLength - s->bodyStart, curlen > 0);
}

/* The payload's digest and the animation's info strings, once the body is complete. */
int finishPackage(ZovDownloadSession *s)
{
    const uint8_t *bytes = nullptr;
    int length = 0;
    if (ZovPackageGetPayload(s->package, &bytes, &length) != 1 || length <= 0 || !bytes)
        return ResNoMemory;
    char *hex = nullptr;
    if (!ZovSha1Hex(bytes, length, &hex) || !hex)
        return ResNoMemory;
    /* A digest the descriptor announced proves the payload; one computed here only records it. */
    char *announced = getNarrow(s->package, "reference");
    int matches = 1;
    if (announced) {
        for (char *p = announced; *p; ++p)
            if (*p >= 'A' && *p <= 'Z')
                *p = (char)(*p + 32);
        matches = strcmp(announced, hex) == 0;
        ZovPortFree(announced);
    }
    // curlen falls to 0 with the payload, so the next session fetches it from the start.
    if (!matches) {
        ZovPortFree(hex);
        dropPayload(s->package);
        return ResFailed;
    }
    ZovWChar units[41];
    for (int i = 0; i < 40; ++i)
        units[i] = (ZovWChar)(unsigned char)hex[i];
    units[40] = 0;
    ZovPortFree(hex);
    if (ZovPackageSetString(s->package, Key("reference").units, units) != 1)
        return ResMissing;
    static const struct {
        int line;
        const char *key;
    } infos[] = {{3, "company"}, {2, "author"}};
    for (const auto &info : infos) {
        uint16_t *text = ZovGetInfoString(bytes, length, info.line);
        if (text) {
            ZovPackageSetString(s->package, Key(info.key).units, (const ZovWChar *)text);
            ZovPortFree(text);
        }
    }
    return ResOk;
}

// Chooses what follows a read that went well. The digest is checked before StateReportDue leads to
// a connection, so completion is not reported for a payload that fails it.
int nextStep(ZovDownloadSession *s)
{
    if (s->state == StateReportDue || s->state == StateDone) {
        const int r = finishPackage(s);
        if (r != ResOk)
            return r;
    }
    switch (s->state) {
    case StateDone:
        return ResComplete;
    case StateHeader:
    case StateBody:
        return startRead(s);
    case StateRequestDue:
    case StateReportDue: {
        const int r = ZovSessionResolve(s);
        return r != ResOk ? r : ZovSessionConnect(s);
    }
    default:
        return ResFailed;
    }
}

// p1 carries the detail: ResNoField gives -9, while for ResStatus it stays 0 here and report puts
// in the HTTP status, for instance 404.
void notificationFor(int result, int *code, long *p1)
{
    *p1 = 0;
    switch (result) {
    case ResComplete: *code = ZovNtComplete; break;
    case ResNoStorage: *code = ZovNtNoStorage; break;
    case ResNoSocket: *code = ZovNtConnectFailed; *p1 = -9; break;
    case ResNoField:
    case -8:
    case -7: *code = ZovNtFailedDetail; *p1 = result; break;
    case ResSecondType: *code = ZovNtSecondType; break;
    case ResNotHttp: *code = ZovNtNotHttp; break;
    case ResMissing: *code = ZovNtFieldMissing; break;
    case ResNoMemory: *code = ZovNtNoMemory; break;
    case ResStatus: *code = ZovNtFailedDetail; break;
    default: *code = ZovNtFailed; break;
    }
}

/* Ends the session with a notification; the transport may destroy the session inside. */
void endWith(ZovDownloadSession *s, int code, long p1, long p2)
{
    // Set first, since s may be gone once notify returns. If it survives, later events get -1 and
    // no second ending is sent.
    s->state = StateEnded;
    if (s->socket)
        s->socket->notify(s->socket->self, code, p1, p2);
}

void report(ZovDownloadSession *s, int result)
{
    int code = 0;
    long p1 = 0;
    notificationFor(result, &code, &p1);
    if (result == ResStatus)
        p1 = s->status;
    endWith(s, code, p1, 0);
}

void finishWithoutSession(const ZovSessionTransport *t, int result)
{
    if (!t || !t->finish)
        return;
    t->finish(t->self, result == ResNoStorage ? -3 : result == ResComplete ? 0 : -1);
}

int startChecks(ZovPackage *pkg)
{
    uint32_t validate = 0;
    if (getInt(pkg, "validate", &validate) && validate == ValidateSecond)
        return ResSecondType;
    uint32_t curlen = 0, size = 0;
    if (!getInt(pkg, "curlen", &curlen))
        return ResMissing;
    // If curlen says 20480 but 12000 bytes are stored, the count cannot be used to resume, so the
    // payload is dropped. curlen is then read again below because it may have become 0.
    const int held = payloadLength(pkg);
    if (held < 0 || (uint32_t)held != curlen)
        dropPayload(pkg);
    if (!getInt(pkg, "size", &size) || !getInt(pkg, "curlen", &curlen))
        return ResMissing;
    if (size == curlen)
        return ResComplete;
    if (size < curlen) {
        dropPayload(pkg);
        curlen = 0;
    }
    const int64_t remaining = (int64_t)size - (int64_t)curlen;
    if (remaining <= 0 || size > (uint32_t)ZovImageMaxLength)
        return ResFailed;
    if (ZovPortFreeSpace() < remaining)
        return ResNoStorage;
    return ResOk;
}

} // namespace

extern "C" {

// Before a null return the transport's finish, if there is one, is told the result; a package that
// is already complete ends this way too, with 0. The transport record is copied, while the package
// is borrowed and must outlive the session.
ZovDownloadSession *ZovSessionCreate(ZovPackage *package, const ZovSessionTransport *transport)
{
    if (!package || !transport) {
        finishWithoutSession(transport, ResFailed);
        return nullptr;
    }
    int r = startChecks(package);
    if (r != ResOk) {
        finishWithoutSession(transport, r);
        return nullptr;
    }
    ZovDownloadSession *s = (ZovDownloadSession *)ZovPortMalloc(sizeof(ZovDownloadSession));
    if (!s) {
        finishWithoutSession(transport, ResFailed);
        return nullptr;
    }
    // Null pointers and zero counts let ZovSessionDestroy run even when creation stops halfway.
    memset(s, 0, sizeof *s);
    s->transport = *transport;
    s->package = package;
    s->state = StateNew;
    s->bufferLength = ZovSessionBufferSize;
    r = ZovSessionResolve(s);
    if (r == ResOk)
        r = ZovSessionConnect(s);
    if (r != ResOk) {
        letGoOfSocket(s);
        s->socket = nullptr;
        ZovSessionDestroy(s);
        finishWithoutSession(transport, r);
        return nullptr;
    }
    return s;
}

// Failures go out as notifications, not through the return value. s must not be touched after
// endWith or report.
int ZovSessionHandleEvent(ZovDownloadSession *s, int event, long, long)
{
    if (!s || s->state == StateEnded)
        return -1;
    int r = ResOk;
    switch (event) {
    case ZovEvConnected:
        memset(s->buffer, 0, sizeof s->buffer);
        r = ZovSessionBuildRequest(s);
        break;
    case ZovEvWritten:
        if (s->state == StateNew || s->state == StateRequestDue)
            s->state = StateHeader;
        else if (s->state == StateReportDue)
            s->state = StateDone;
        // The report counts as done once it is written; its response is not read.
        if (s->state == StateDone) {
            r = ResComplete;
        } else if (s->state != StateHeader && s->state != StateBody) {
            r = ResFailed;
        } else {
            s->headerLength = 0;
            if (s->header)
                s->header[0] = 0;
            s->received = 0;
            r = startRead(s);
        }
        break;
    case ZovEvRead:
        if (s->bufferLength < 0 || s->bufferLength > ZovSessionBufferSize) {
            r = ResFailed;
        } else if (s->state == StateHeader) {
            r = processHeader(s);
        } else if (s->state == StateBody) {
            r = ZovSessionBody(s, s->buffer, s->bufferLength, 1);
        }
        if (r == ResOk)
            r = nextStep(s);
        break;
    case ZovEvReadError:
        // A connection that breaks inside the header may already have given its status line;
        // "HTTP/1.0 404" is then reported as status 404, not as a read failure.
        if (s->state == StateHeader && s->header && ZovHttpStatus(s->header) > 0) {
            s->status = ZovHttpStatus(s->header);
            r = ResStatus;
        } else {
            endWith(s, ZovNtReadFailed, 0, 0);
            return 0;
        }
        break;
    case ZovEvReconnect:
        s->mode = 1;
        r = ZovSessionConnect(s);
        break;
    case ZovEvClose:
        letGoOfSocket(s);
        s->socket = nullptr;
        return 0;
    default: {
        const int code = event == ZovEvRefused        ? ZovNtRefused
                         : event == ZovEvWriteTimeout ? ZovNtWriteTimeout
                         : event == ZovEvHostNotFound ? ZovNtHostNotFound
                                                      : ZovNtFailed;
        endWith(s, code, 0, 0);
        return 0;
    }
    }
    // ResComplete is not ResOk either, so success leaves this way too.
    if (r != ResOk)
        report(s, r);
    return 0;
}

void ZovSessionDestroy(ZovDownloadSession *s)
{
    if (!s)
        return;
    // Saves a partial body before the memory goes: 7000 bytes gathered for an empty package let
    // the next session ask for "bytes=7000-".
    flushWriteBuffer(s);
    letGoOfSocket(s);
    ZovPortFree(s->writeBuffer);
    ZovPortFree(s->header);
    ZovPortFree(s->url);
    ZovPortFree(s->host);
    ZovPortFree(s);
}

} /* extern "C" */
