// The incremental MIME parser: lines are cut from each block, delimiter lines open and close
// parts, header lines collect into the part's header text and body bytes are kept (and in decode
// mode decoded) as they come. Only the largest single part is ever held as raw body text.
#include "mime.h"

#include <cstring>

#include "charref.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

// MimeParser_feed cuts a block into lines and hands each to handleLine, which moves p->state from
// headers (0, 1, 3) to body (2) to after a closing delimiter (4) and grows the part tree under
// p->root. Body lines gather in p->body, and decodeInto drains them into the current part's data.
// The blank line that ends a header triggers MimePart_parseHeaders, which must run before any body
// line because it sets the encoding and the boundary that later lines are tested against. The
// lookups at the end read only a part's stored header text, so they also work after the parser
// record is gone.
const char *const kHeaders[] = {"Unknown", "Content-Disposition", "Content-ID", "Content-Location",
                                "Content-Transfer-Encoding", "Content-Transfer-Location", "Content-Type"};
// The position in each of these tables is the code stored in a part or passed to a lookup, so the
// order must stay in step with the enum in mime.h.
const char *const kParams[] = {"", "boundary", "charset", "filename", "name", "start", "type"};
const char *const kEncodings[] = {"7bit", "8bit", "binary", "quoted-printable", "base64"};
const char *const kTypes[] = {"Message", "multipart", "text", "hlif", "image", "application"};
const char *const kSubtypes[] = {"mixed", "alternative", "related", "octet-stream", "plain", "enriched", "html",
                                 "png", "gif", "jpeg", "bmp", "", "none"};

// Folds ASCII letters only, so header names compare the same whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

bool startsWithI(const char *text, size_t n, const char *word)
{
    size_t wl = strlen(word);
    if (n < wl)
        return false;
    for (size_t i = 0; i < wl; i++)
        if (lower(text[i]) != lower(word[i]))
            return false;
    return true;
}

// Controls, blank, DEL and the MIME separators end a token. The c < 33 test also catches the
// terminating NUL, which strchr would otherwise find in its own list.
bool isTokenEnd(unsigned char c)
{
    return c < 33 || c == 127 || strchr("()<>@,;:\\\"/[]=", c) != nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Doubles from 256 until need fits: need 1000 gives 1024. On failure it returns 1 and leaves the
// buffer and capacity as they were, so the caller still owns a valid buffer.
int grow(uint8_t **buf, size_t *capacity, size_t need)
{
    if (need <= *capacity)
        return 0;
    size_t cap = *capacity ? *capacity : 256;
    while (cap < need) {
        if (cap > SIZE_MAX / 2)
            return 1;
        cap *= 2;
    }
    uint8_t *n = (uint8_t *)Pal_Mem_realloc(*buf, cap);
    if (!n)
        return 1;
    *buf = n;
    *capacity = cap;
    return 0;
}

// Reserves one byte beyond the content for a NUL that length does not count, so header text built
// here can be read as a C string.
int append(uint8_t **buf, size_t *length, size_t *capacity, const uint8_t *bytes, size_t n)
{
    if (grow(buf, capacity, *length + n + 1))
        return 1;
    memcpy(*buf + *length, bytes, n);
    *length += n;
    (*buf)[*length] = 0;
    return 0;
}

// The length of the line end the collected body ends with (0 when none).
size_t trailingLineEnd(const MimeParser *p)
{
    size_t n = p->bodyLength;
    if (n >= 2 && p->body[n - 2] == '\r' && p->body[n - 1] == '\n')
        return 2;
    return n >= 1 && (p->body[n - 1] == '\n' || p->body[n - 1] == '\r') ? 1 : 0;
}

// Decodes as much of the collected body into the part as its decoder takes; the rest stays
// collected. Before the part's end the body's last line end is kept back: when a delimiter
// follows, that line end belongs to the delimiter, not to the content.
int decodeInto(MimeParser *p, MimePart *part, int final, Engine_Context *ctx)
{
    // A multipart's own text before its first delimiter is never decoded; it stays collected until
    // handleLine drops it at that delimiter.
    if (!p->decode || !part || part->type == MIME_TYPE_MULTIPART || !p->bodyLength)
        return 0;
    Charset_Converter conv = MimePart_blockDecoder(part);
    Charset_State st = {0, final};
    // Example: with "TWFu\r\n" collected and more input to come, limit is 4. Once those four bytes
    // are decoded, "\r\n" stays at the front of the buffer and is either joined by the next line
    // or cut off as the delimiter's.
    const size_t limit = final ? p->bodyLength : p->bodyLength - trailingLineEnd(p);
    size_t done = 0;
    while (done < limit) {
        if (grow(&part->data, &part->dataCapacity, part->dataLength + (limit - done) + 8))
            return 1;
        size_t used = 0, made = 0;
        int rc = conv(p->body + done, limit - done, part->data + part->dataLength,
                      part->dataCapacity - part->dataLength, &used, &made, &st, ctx);
        if (rc)
            return rc;
        part->dataLength += made;
        done += used;
        // No progress means the decoder is waiting for more input, such as the rest of a
        // quadruple. Without this exit the loop would spin forever.
        if (!used && !made)
            break;
    }
    if (final)
        done = p->bodyLength; /* a cut quadruple at the very end is dropped */
    // The undecoded rest moves to the front, so the next appended line continues it without a gap.
    memmove(p->body, p->body + done, p->bodyLength - done);
    p->bodyLength -= done;
    return 0;
}

// Numbers parts in the order they appear, the root being 0, and links each at the end of its
// parent's children so the tree keeps message order. The zeroed record also means 7bit encoding
// until a header says otherwise.
MimePart *newPart(MimeParser *p, MimePart *parent)
{
    MimePart *part = (MimePart *)Pal_Mem_calloc(1, sizeof *part);
    if (!part)
        return nullptr;
    part->type = MIME_TYPE_OTHER;
    part->subtype = MIME_SUB_NONE;
    part->id = p->counter++;
    part->parent = parent;
    part->depth = parent ? parent->depth + 1 : 0;
    if (parent) {
        if (parent->lastChild)
            parent->lastChild->next = part;
        else
            parent->firstChild = part;
        parent->lastChild = part;
    }
    return part;
}

// The token after the header's ':' (or after '/' for the subtype), for the code tables.
size_t tokenAt(const char *s, const char **start)
{
    while (*s && (isBlank(*s) || *s == '\r' || *s == '\n'))
        s++;
    *start = s;
    size_t n = 0;
    while (s[n] && !isTokenEnd((unsigned char)s[n]))
        n++;
    return n;
}

// The last name that the token begins (compared ignoring case over the token's length).
int match(const char *token, size_t n, const char *const *names, int count, int current)
{
    // An empty token would match every name, so it leaves the current code alone. An unknown token
    // does the same, which is how unrecognised types keep MIME_TYPE_OTHER.
    if (!n)
        return current;
    for (int i = 0; i < count; i++) {
        size_t nl = strlen(names[i]);
        bool same = nl && n <= nl;
        for (size_t k = 0; same && k < n; k++)
            same = lower(token[k]) == lower(names[i][k]);
        // The search goes on after a hit, so for an abbreviated token the later name wins: "p" as
        // a subtype matches plain (4) and then png (7), giving 7.
        if (same)
            current = i;
    }
    return current;
}

// Turns the collected header text into codes. For "text/html; charset=x" the header value is
// "text/html"; the first token stops at '/', giving type 2, and the second gives subtype 6.
int MimePart_parseHeaders(MimePart *part)
{
    char *enc = MimePart_headerValue(part, MIME_HDR_ENCODING);
    if (enc) {
        const char *t;
        size_t n = tokenAt(enc, &t);
        part->encoding = match(t, n, kEncodings, 5, part->encoding);
        Pal_Mem_free(enc);
    }
    char *type = MimePart_headerValue(part, MIME_HDR_TYPE);
    if (type) {
        const char *t;
        size_t n = tokenAt(type, &t);
        part->type = match(t, n, kTypes, 6, part->type);
        if (t[n] == '/') {
            n = tokenAt(t + n + 1, &t);
            part->subtype = match(t, n, kSubtypes, 13, part->subtype);
        }
        Pal_Mem_free(type);
    }
    if (part->type == MIME_TYPE_MULTIPART) {
        if (part->depth >= MIME_MAX_DEPTH) {
            // With no boundary set, the part's inner delimiter lines are just body text, so the
            // tree cannot grow deeper through it.
            part->type = MIME_TYPE_OTHER; /* read as an opaque part */
            return 0;
        }
        char *b = MimePart_headerParam(part, MIME_HDR_TYPE, MIME_PARAM_BOUNDARY);
        if (!b || !*b) {
            Pal_Mem_free(b);
            return MIME_ERR_NO_BOUNDARY;
        }
        // The part takes over the string, which MimePart_destroy frees later.
        part->boundary = b;
        part->boundaryLength = strlen(b);
    }
    return 0;
}

// Widens a header line from ISO-8859-1, decodes character references and narrows it back
// (characters above 255 become '?'); Content-Location lines stay as received.
int addHeaderLine(MimePart *part, const uint8_t *line, size_t n)
{
    // The part stores no capacity, so only the bytes known to be in use are claimed. The real
    // block may be larger, which costs an extra realloc per line but cannot overrun.
    size_t cap = part->headerLength + 1;
    if (startsWithI((const char *)line, n, "Content-Location")) {
        uint8_t *h = (uint8_t *)part->header;
        int rc = append(&h, &part->headerLength, &cap, line, n);
        // Stored back even when append fails, because the block may have moved and h is the
        // pointer that is valid in either case.
        part->header = (char *)h;
        return rc;
    }
    // References are decoded in UTF-16 because one may name a character that does not fit in a
    // byte.
    char16_t *w = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (!w)
        return 1;
    for (size_t i = 0; i < n; i++)
        w[i] = line[i];
    size_t wn = n;
    CharRef_decode(w, n, &wn);
    uint8_t *narrow = (uint8_t *)Pal_Mem_malloc(wn + 1);
    if (!narrow) {
        Pal_Mem_free(w);
        return 1;
    }
    for (size_t i = 0; i < wn; i++)
        narrow[i] = w[i] > 255 ? '?' : (uint8_t)w[i];
    Pal_Mem_free(w);
    uint8_t *h = (uint8_t *)part->header;
    int rc = append(&h, &part->headerLength, &cap, narrow, wn);
    part->header = (char *)h;
    Pal_Mem_free(narrow);
    return rc;
}

// Handles one line, with n counting its line end and offset being its position in the message.
// Delimiters are looked for first in every state; only a line that is none is treated as epilogue,
// body, blank line or header, depending on p->state.
int handleLine(MimeParser *p, const uint8_t *line, size_t n, size_t endLength, uint64_t offset, Engine_Context *ctx)
{
    size_t content = n - endLength;
    // Delimiters of the current part and every enclosing multipart.
    if (content >= 2 && line[0] == '-' && line[1] == '-') {
        // Walks from the innermost part outwards. A delimiter of an outer multipart therefore also
        // ends any inner ones that were never closed.
        for (MimePart *m = p->current; m; m = m->parent) {
            if (!m->boundary || content < 2 + m->boundaryLength ||
                memcmp(line + 2, m->boundary, m->boundaryLength) != 0)
                continue;
            MimePart *cur = p->current;
            if (p->state == 2 || p->state == 3 || cur != m) {
                // The line end before the delimiter is the delimiter's (as MIME defines it).
                size_t lineEnd = p->state == 2 ? trailingLineEnd(p) : 0;
                p->bodyLength -= lineEnd;
                int rc = decodeInto(p, cur, 1, ctx);
                if (rc)
                    return rc;
                if (!cur->hasLength) {
                    // Lengths count raw message bytes, not decoded ones. A body starting at 500
                    // with a delimiter line at 620 and CRLF before it ends at 618, so its length
                    // is 118.
                    uint64_t end = offset - (offset >= lineEnd ? lineEnd : 0);
                    cur->bodyLength = end > cur->bodyStart ? end - cur->bodyStart : 0;
                    // When cur is m itself, the text just ended was only what precedes its first
                    // part, so the multipart's own length stays open.
                    cur->hasLength = cur != m;
                }
            }
            // The collected text is dropped here in both modes, so the next part starts with an
            // empty buffer.
            p->bodyLength = 0;
            bool closing = content >= 4 + m->boundaryLength && line[2 + m->boundaryLength] == '-' &&
                           line[3 + m->boundaryLength] == '-';
            if (closing) {
                // A closed multipart's length includes its closing delimiter line together with
                // that line's end.
                m->bodyLength = offset + n - m->bodyStart;
                m->hasLength = 1;
                p->current = m;
                p->state = 4;
            } else {
                MimePart *part = newPart(p, m);
                if (!part)
                    return 1;
                // A provisional start right after the delimiter line; the blank line that ends the
                // part's headers moves it to the real body.
                part->bodyStart = offset + n;
                p->current = part;
                p->state = 3;
            }
            return 0;
        }
    }
    // Comes after the delimiter search, so text behind a closed inner multipart is skipped while a
    // delimiter of an enclosing one still opens the next part.
    if (p->state == 4)
        return 0;
    if (p->state == 2)
        return append(&p->body, &p->bodyLength, &p->bodyCapacity, line, n);
    // The first blank line ends the headers, even straight after a delimiter, where the part then
    // has no headers and keeps its default codes.
    if (content == 0) {
        int rc = MimePart_parseHeaders(p->current);
        p->current->bodyStart = offset + n;
        p->state = 2;
        return rc;
    }
    p->state = 1;
    return addHeaderLine(p->current, line, n);
}

// Gives parts still open at the end of input a length reaching to end; lengths already fixed are
// left alone. Siblings are looped over and only children recurse, so MIME_MAX_DEPTH bounds the
// recursion.
void setMissingLengths(MimePart *part, uint64_t end)
{
    for (MimePart *c = part; c; c = c->next) {
        if (!c->hasLength) {
            c->bodyLength = end > c->bodyStart ? end - c->bodyStart : 0;
            c->hasLength = 1;
        }
        if (c->firstChild)
            setMissingLengths(c->firstChild, end);
    }
}

} // namespace

// The caller owns the tree. If it passes no root pointer, it must take p->root before destroying
// the parser, which does not free the parts.
MimeParser *MimeParser_create(MimePart **root, int decode)
{
    if (root)
        *root = nullptr;
    MimeParser *p = (MimeParser *)Pal_Mem_calloc(1, sizeof *p);
    if (!p)
        return nullptr;
    p->decode = decode;
    p->root = newPart(p, nullptr);
    if (!p->root) {
        Pal_Mem_free(p);
        return nullptr;
    }
    p->current = p->root;
    if (root)
        *root = p->root;
    return p;
}

// Handles whole lines only. The caller must pass the unconsumed bytes again at the front of the
// next block, with offset advanced by *consumed. After an error *consumed is 0 although earlier
// lines may already have changed the tree, so the same block must not be fed again.
int MimeParser_feed(const uint8_t *bytes, size_t length, size_t *consumed, uint64_t offset, int final,
                    MimeParser *p, Engine_Context *ctx)
{
    *consumed = 0;
    if (!p || (!bytes && length))
        return 8;
    size_t pos = 0;
    int rc = 0;
    unsigned lines = 0;
    while (pos < length && !rc) {
        size_t i = pos;
        while (i < length && bytes[i] != '\n' && bytes[i] != '\r')
            i++;
        size_t endLength = 0;
        if (i < length && bytes[i] == '\n') {
            endLength = 1;
        } else if (i < length) { /* CR: wait to see whether LF follows */
            // If a block ends between CR and LF, taking the CR alone would make the LF look like a
            // blank line and end the headers too early.
            if (i + 1 < length)
                endLength = bytes[i + 1] == '\n' ? 2 : 1;
            else if (final)
                endLength = 1;
            else
                break;
        } else if (!final) {
            break; /* an unfinished line waits for the next block */
        }
        size_t n = i - pos + endLength;
        rc = handleLine(p, bytes + pos, n, endLength, offset + pos, ctx);
        pos += n;
        // Gives other work a turn every 256 lines, so a large block does not hog the thread.
        if (++lines % 256 == 0)
            Pal_yield(0);
    }
    if (rc)
        return rc;
    *consumed = pos;
    if (p->state == 4)
        *consumed = length; /* after the closing delimiter nothing more is read */
    p->end = offset + *consumed;
    if (p->decode && p->state == 2 && !final) {
        // Keep a trailing line that might begin a delimiter; decode the rest now.
        rc = decodeInto(p, p->current, 0, ctx);
        if (rc)
            return rc;
    }
    if (final) {
        uint64_t end = offset + length;
        // A message with no parts and no usable type is read as plain text. The replacement header
        // makes later lookups agree with the new codes, but the original header lines are lost;
        // the encoding parsed earlier still applies.
        if (p->root->firstChild == nullptr && p->current == p->root && p->state == 2 &&
            (p->root->type == MIME_TYPE_OTHER || p->root->subtype == MIME_SUB_NONE)) {
            static const char plain[] = "Content-type: text/plain\n";
            char *h = (char *)Pal_Mem_malloc(sizeof plain);
            if (!h)
                return 1;
            memcpy(h, plain, sizeof plain);
            Pal_Mem_free(p->root->header);
            p->root->header = h;
            p->root->headerLength = sizeof plain - 1;
            p->root->type = MIME_TYPE_TEXT;
            p->root->subtype = MIME_SUB_PLAIN;
        }
        // Must follow the retyping above: a multipart root that never met its delimiter would be
        // refused by decodeInto, but as text its body is decoded.
        if (p->state == 2) {
            rc = decodeInto(p, p->current, 1, ctx);
            if (rc)
                return rc;
        }
        setMissingLengths(p->root, end);
        if (!pos && length && p->state == 2)
            return MIME_ERR_TRUNCATED;
    }
    return 0;
}

// Releases the body buffer but keeps the record usable. Clearing the pointer and sizes lets
// MimeParser_destroy call this again without a double free.
void MimeParser_freeData(MimeParser *p)
{
    if (!p)
        return;
    Pal_Mem_free(p->body);
    p->body = nullptr;
    p->bodyLength = p->bodyCapacity = 0;
}

void MimeParser_destroy(MimeParser *p)
{
    MimeParser_freeData(p);
    Pal_Mem_free(p);
}

// Takes the first child off, moves that child's own children to the front of the list and frees
// it, until the part has none left. Parent links of moved children may point to freed records, but
// they are overwritten before anything reads them.
void MimePart_destroy(MimePart *part)
{
    // Iterative over siblings and children so deep trees cannot exhaust the stack.
    while (part) {
        if (part->firstChild) {
            MimePart *c = part->firstChild;
            part->firstChild = c->next;
            c->next = nullptr;
            c->parent = nullptr;
            // Splice the child's children in front of the remaining ones.
            if (c->firstChild) {
                MimePart *last = c->firstChild;
                while (last->next)
                    last = last->next;
                last->next = part->firstChild;
                part->firstChild = c->firstChild;
                c->firstChild = nullptr;
            }
            Pal_Mem_free(c->data);
            Pal_Mem_free(c->header);
            Pal_Mem_free(c->boundary);
            Pal_Mem_free(c);
            continue;
        }
        // A part that still has a parent is freed without its siblings; one without a parent takes
        // its whole sibling chain along.
        MimePart *next = part->parent ? nullptr : part->next;
        Pal_Mem_free(part->data);
        Pal_Mem_free(part->header);
        Pal_Mem_free(part->boundary);
        Pal_Mem_free(part);
        part = next;
    }
}

// Returns a new copy of the first header with this code, from its name through all its
// continuation lines, which the caller frees. Null means no such header, a bad code or no memory.
char *MimePart_findHeader(const char *header, int code)
{
    if (!header || code < 1 || code > 6)
        return nullptr;
    const char *name = kHeaders[code];
    size_t nl = strlen(name);
    const char *s = header;
    while (*s) {
        const char *lineEnd = s;
        // The header with its continuation lines.
        for (;;) {
            while (*lineEnd && *lineEnd != '\n' && *lineEnd != '\r')
                lineEnd++;
            while (*lineEnd == '\r' || *lineEnd == '\n')
                lineEnd++;
            // A line starting with a blank continues the header, so the scan carries on and a
            // folded parameter stays in the same copy.
            if (*lineEnd == ' ' || *lineEnd == '\t')
                continue;
            break;
        }
        // The colon test rejects longer names that merely start with this one.
        if (startsWithI(s, (size_t)(lineEnd - s), name) && s[nl] == ':') {
            size_t n = (size_t)(lineEnd - s);
            char *copy = (char *)Pal_Mem_malloc(n + 1);
            if (!copy)
                return nullptr;
            memcpy(copy, s, n);
            copy[n] = 0;
            return copy;
        }
        s = lineEnd;
    }
    return nullptr;
}

// Returns a new string that the caller frees. A header with nothing after the colon gives an empty
// string, not null, so callers test for both.
char *MimePart_headerValue(const MimePart *part, int code)
{
    char *h = part ? MimePart_findHeader(part->header, code) : nullptr;
    if (!h)
        return nullptr;
    // The strchr cannot fail, since MimePart_findHeader only returns text with a colon after the
    // name.
    const char *s = strchr(h, ':') + 1;
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        s++;
    const char *start = s, *end;
    if (*s == '"') {
        start = ++s;
        while (*s && *s != '"')
            s++;
        end = s;
    } else if (code == MIME_HDR_TYPE) {
        // Only Content-Type stops at ';', where its parameters begin. In other headers it may
        // belong to the value: a Content-Location of "pic.png;v=1" is returned whole.
        while (*s && *s != ';' && !isBlank(*s) && *s != '\r' && *s != '\n')
            s++;
        end = s;
    } else {
        // A folded continuation starts with a blank, so the value ends there too.
        while (*s && !isBlank(*s) && *s != '\r' && *s != '\n')
            s++;
        end = s;
    }
    size_t n = (size_t)(end - start);
    char *v = (char *)Pal_Mem_malloc(n + 1);
    if (v) {
        memcpy(v, start, n);
        v[n] = 0;
    }
    Pal_Mem_free(h);
    return v;
}

char *MimePart_headerParam(const MimePart *part, int code, int param)
{
    if (param < 1 || param > 6)
        return nullptr;
    char *h = part ? MimePart_findHeader(part->header, code) : nullptr;
    if (!h)
        return nullptr;
    const char *name = kParams[param];
    size_t nl = strlen(name);
    char *result = nullptr;
    // Parameters are matched by their whole name after ';', so "name" is not found in "filename".
    for (const char *s = strchr(h, ';'); s && !result; s = strchr(s, ';')) {
        s++;
        while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
            s++;
        if (!startsWithI(s, strlen(s), name))
            continue;
        const char *v = s + nl;
        while (isBlank(*v))
            v++;
        // The name must be followed by '=', blanks aside, so asking for "type" passes over
        // "typeface=x" and tries after the next ';'.
        if (*v != '=')
            continue;
        v++;
        while (isBlank(*v))
            v++;
        const char *start = v, *end;
        if (*v == '"') {
            start = ++v;
            while (*v && *v != '"')
                v++;
            end = v;
        } else {
            while (*v && *v != ';' && !isBlank(*v) && *v != '\r' && *v != '\n')
                v++;
            end = v;
        }
        size_t n = (size_t)(end - start);
        result = (char *)Pal_Mem_malloc(n + 1);
        if (result) {
            memcpy(result, start, n);
            result[n] = 0;
        }
        break;
    }
    Pal_Mem_free(h);
    return result;
}

// 7bit, 8bit and binary bodies, and a null part, get the plain byte copy, so decodeInto can run
// the same loop for every encoding.
Charset_Converter MimePart_blockDecoder(const MimePart *part)
{
    if (part && part->encoding == MIME_ENC_QP)
        return Mime_decodeQpBlock;
    if (part && part->encoding == MIME_ENC_BASE64)
        return Mime_decodeBase64Block;
    return Charset_copyBytes;
}

// Works from the raw body length, so it is meaningful only once that is set. 1000 bytes give 755
// for base64 and 1001 otherwise.
size_t MimePart_decodedSizeEstimate(const MimePart *part)
{
    size_t n = (size_t)part->bodyLength;
    return part->encoding == MIME_ENC_BASE64 ? n * 3 / 4 + 5 : n + 1;
}

// Returns static text that must not be freed; a code outside 1 to 6 gives "Unknown".
const char *Mime_headerName(int code) { return code >= 1 && code <= 6 ? kHeaders[code] : kHeaders[0]; }

const char *Mime_subtypeName(int code) { return code >= 0 && code <= 12 ? kSubtypes[code] : ""; }
