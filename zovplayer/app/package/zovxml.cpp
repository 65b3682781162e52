/* The metadata reader and writer. The parser is deliberately forgiving: descriptors come from
 * servers of uneven quality, and a document that half parses still names its animation. */
#include "hexdigit.h"
#include "zovxml.h"

#include "zovport.h"

#include <string.h>

// Turns UTF-16LE bytes into a tree of elements, attributes and text, and such a tree back into
// bytes. ZovXmlParse runs documentParse over a stream, reading one unit at a time with one unit of
// push-back, and hangs new nodes under the element currently open. ZovXmlWrite walks the tree into
// a growing stream and hands its buffer to the caller. Nodes work through function pointers set in
// elementNew and textNew, and destroying a node also unlinks it from its parent. The lookup and
// edit functions at the end use the same tree.
enum {
    // Negative, so it can't collide with a unit, which readUnit returns as 0 to 0xFFFF.
    kEnd = -1,
    kTextChunk = 128,
    kStreamFirst = 2048,
    kStreamStep = 1024,
    kBom = 0xFEFF
};

/* ---- UTF-16 helpers ---------------------------------------------------------------------- */

int ZovWLen(const ZovWChar *s)
{
    // A null string counts as empty, which lets appendUnits start from a null text.
    int n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

ZovWChar *ZovWDup(const ZovWChar *s)
{
    if (!s)
        return nullptr;
    const int n = ZovWLen(s);
    ZovWChar *copy = (ZovWChar *)ZovPortMalloc((size_t)(n + 1) * sizeof(ZovWChar));
    if (copy)
        memcpy(copy, s, (size_t)(n + 1) * sizeof(ZovWChar));
    return copy;
}

static ZovWChar foldAscii(ZovWChar c) { return (c >= 'A' && c <= 'Z') ? (ZovWChar)(c + 32) : c; }

// Only A to Z are folded; other letters must match exactly. Null equals nothing, not even another
// null, so nameless attributes are never found.
int ZovWEqualNoCase(const ZovWChar *a, const ZovWChar *b)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b)
        if (foldAscii(*a) != foldAscii(*b))
            return 0;
    // At least one string has ended here, so this is true only when both have: "ab" against "abc"
    // compares 0 with 'c' and fails.
    return *a == *b;
}

ZovWChar *ZovWFromAscii(const char *s)
{
    if (!s)
        return nullptr;
    const size_t n = strlen(s);
    ZovWChar *w = (ZovWChar *)ZovPortMalloc((n + 1) * sizeof(ZovWChar));
    if (!w)
        return nullptr;
    for (size_t i = 0; i <= n; ++i)
        w[i] = (uint8_t)s[i];
    return w;
}

/* ---- numbers ----------------------------------------------------------------------------- */

void ZovXmlFormatUInt8(char *bytes, uint32_t value)
{
    char tmp[11];
    int n = 0;
    // Digits come out lowest first (305 gives "503") and are reversed below. The test sits at the
    // end so that zero still yields "0".
    do {
        tmp[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i)
        bytes[i] = tmp[n - 1 - i];
    bytes[n] = 0;
}

void ZovXmlFormatUInt(ZovWChar *units, uint32_t value)
{
    char digits[11];
    ZovXmlFormatUInt8(digits, value);
    int i = 0;
    for (; digits[i]; ++i)
        units[i] = (ZovWChar)digits[i];
    units[i] = 0;
}

// Reads leading decimal digits and stops at the first other unit: "12px" gives 12, while null or
// "px" gives 0. Values past 32 bits wrap, so 4294967296 gives 0.
uint32_t ZovXmlParseUInt(const ZovWChar *text)
{
    uint32_t v = 0;
    if (text)
        for (; *text >= '0' && *text <= '9'; ++text)
            v = v * 10u + (uint32_t)(*text - '0');
    return v;
}

uint32_t ZovXmlParseHex(const ZovWChar *text)
{
    uint32_t v = 0;
    // A negative result from Plat_hexDigit ends the number. Past eight digits only the low 32 bits
    // remain.
    if (text)
        for (int d; (d = Plat_hexDigit(*text)) >= 0; ++text)
            v = v * 16u + (uint32_t)d;
    return v;
}

/* ---- streams ----------------------------------------------------------------------------- */

static void streamDestroy(ZovXmlStream *s)
{
    // A stream over borrowed bytes leaves them alone; they still belong to whoever passed them in.
    if (s->ownsBuffer)
        ZovPortFree(s->buffer);
    s->buffer = nullptr;
    s->length = s->capacity = s->position = 0;
}

static int streamRead(ZovXmlStream *s, void *buf, int count)
{
    int avail = s->length - s->position;
    if (count > avail)
        count = avail;
    if (count <= 0)
        return 0;
    memcpy(buf, s->buffer + s->position, (size_t)count);
    s->position += count;
    return count;
}

static int streamWrite(ZovXmlStream *s, const void *buf, int count)
{
    if (count <= 0)
        return 0;
    // Streams over borrowed bytes are read-only, so the caller's memory is never written or
    // replaced.
    if (!s->ownsBuffer)
        return -1;
    const int64_t needed = (int64_t)s->position + count;
    if (needed > 0x7fffffff)
        return -1;
    // Example: at capacity 2048 with 2050 bytes needed, want becomes 3072 and cap (3072 / 1024 +
    // 1) * 1024 = 4096. Near the int limit the extra half is given up and cap is clamped, which
    // still covers needed.
    if (needed > s->capacity) {
        /* At least half as much again: growing by the step alone copied the buffer once per
         * kilobyte written, quadratic in the size of a large document. */
        int64_t want = needed > (int64_t)s->capacity * 3 / 2 ? needed : (int64_t)s->capacity * 3 / 2;
        if (want > 0x7fffffff - kStreamStep)
            want = needed;
        int64_t cap = (want / kStreamStep + 1) * kStreamStep;
        if (cap > 0x7fffffff)
            cap = 0x7fffffff;
        uint8_t *grown = (uint8_t *)ZovPortMalloc((size_t)cap);
        if (!grown)
            return -1;
        if (s->length)
            memcpy(grown, s->buffer, (size_t)s->length);
        // The old buffer goes only after its bytes are copied; a failed allocation above leaves
        // the stream as it was.
        ZovPortFree(s->buffer);
        s->buffer = grown;
        s->capacity = (int)cap;
    }
    memcpy(s->buffer + s->position, buf, (size_t)count);
    s->position += count;
    // After seeking back, a write overwrites existing bytes, and length grows only when the
    // position passes the old end.
    if (s->position > s->length)
        s->length = s->position;
    return count;
}

// Origin 1 counts from the current position, 2 from the end, anything else from the start. The
// result is clamped to 0..length, so position never passes length and a later write leaves no gap
// of unset bytes.
static int streamSeek(ZovXmlStream *s, int offset, int origin)
{
    int64_t base = origin == 1 ? s->position : origin == 2 ? s->length : 0;
    int64_t p = base + offset;
    if (p < 0)
        p = 0;
    if (p > s->length)
        p = s->length;
    s->position = (int)p;
    return s->position;
}

static int streamTell(ZovXmlStream *s) { return s->position; }
static int streamSize(ZovXmlStream *s) { return s->length; }

static ZovXmlStream *streamNew(void)
{
    ZovXmlStream *s = (ZovXmlStream *)ZovPortMalloc(sizeof(ZovXmlStream));
    if (!s)
        return nullptr;
    memset(s, 0, sizeof *s);
    s->destroy = streamDestroy;
    s->read = streamRead;
    s->write = streamWrite;
    s->seek = streamSeek;
    s->tell = streamTell;
    s->size = streamSize;
    // Zero is a valid unit, so the empty push-back slot has to be marked with a negative value.
    s->pushedBack = -1;
    return s;
}

ZovXmlStream *ZovXmlStreamOverBytes(const uint8_t *bytes, int length)
{
    ZovXmlStream *s = streamNew();
    if (!s)
        return nullptr;
    // The const is cast away only to fit the shared field. ownsBuffer stays 0, which makes
    // streamWrite refuse and streamDestroy skip the free. The bytes must outlive the stream.
    s->buffer = (uint8_t *)bytes;
    s->length = s->capacity = length > 0 && bytes ? length : 0;
    return s;
}

ZovXmlStream *ZovXmlStreamForWriting(void)
{
    ZovXmlStream *s = streamNew();
    if (!s)
        return nullptr;
    s->buffer = (uint8_t *)ZovPortMalloc(kStreamFirst);
    if (!s->buffer) {
        ZovPortFree(s);
        return nullptr;
    }
    s->capacity = kStreamFirst;
    s->ownsBuffer = 1;
    return s;
}

void ZovXmlStreamFree(ZovXmlStream *s)
{
    if (!s)
        return;
    s->destroy(s);
    ZovPortFree(s);
}

static int readUnit(ZovXmlStream *s)
{
    // A pushed-back unit comes before the bytes at position, which is already past it.
    if (s->pushedBack >= 0) {
        int u = s->pushedBack;
        s->pushedBack = -1;
        return u;
    }
    uint8_t two[2];
    // A single odd byte at the end counts as the end of input.
    if (s->length - s->position < 2)
        return kEnd;
    s->read(s, two, 2);
    // Low byte first: 3C 00 gives 0x003C, which is "<".
    return two[0] | (two[1] << 8);
}

static void pushBack(ZovXmlStream *s, int unit)
{
    // kEnd is ignored here, so callers can push back whatever they last read without testing it.
    // The slot holds one unit; a second push before a read would replace the first.
    if (unit >= 0)
        s->pushedBack = unit;
}

static int writeUnits(ZovXmlStream *s, const ZovWChar *units, int n)
{
    for (int i = 0; i < n; ++i) {
        // Splitting by shifts gives little-endian output whatever the byte order of the host.
        uint8_t two[2] = {(uint8_t)(units[i] & 0xff), (uint8_t)(units[i] >> 8)};
        if (s->write(s, two, 2) != 2)
            return 0;
    }
    return 1;
}

static int writeAscii(ZovXmlStream *s, const char *text)
{
    for (; *text; ++text) {
        ZovWChar u = (uint8_t)*text;
        if (!writeUnits(s, &u, 1))
            return 0;
    }
    return 1;
}

/* ---- entities ---------------------------------------------------------------------------- */

static const struct {
    const char *name;
    ZovWChar unit;
} kEntities[] = {{"quot", 0x22}, {"amp", 0x26}, {"lt", 0x3C}, {"gt", 0x3E}, {"nbsp", 0xA0}, {"apos", 0x27}};

// Writes "a<b" as "a&lt;b". An unknown reference kept as the literal text "&foo;" goes out as
// "&amp;foo;" and reads back as "&foo;", so a round trip keeps the text.
static int writeEscaped(ZovXmlStream *s, const ZovWChar *text)
{
    if (!text)
        return 1;
    for (; *text; ++text) {
        const char *name = nullptr;
        for (const auto &e : kEntities)
            if (e.unit == *text)
                name = e.name;
        if (name) {
            if (!writeAscii(s, "&") || !writeAscii(s, name) || !writeAscii(s, ";"))
                return 0;
        } else if (!writeUnits(s, text, 1)) {
            return 0;
        }
    }
    return 1;
}

// A space is not in this set. It therefore survives trimming in text, and inside a tag readToken
// returns it as a unit of its own, which the tag loops pass over.
static int isBlank(int u) { return u == 13 || u == 9 || u == 10; }

static void skipBlanks(ZovXmlStream *s)
{
    int u;
    while ((u = readUnit(s)) != kEnd && isBlank(u)) {
    }
    pushBack(s, u);
}

/* An unquoted run: ends before "/", "<", ">", TAB, LF, CR (and ";" for entity names). */
static int readUnquoted(ZovXmlStream *s, ZovWChar *out, int max, int stopAtSemicolon)
{
    int n = 0, u;
    while ((u = readUnit(s)) != kEnd) {
        if (u == '/' || u == '<' || u == '>' || isBlank(u) || (stopAtSemicolon && u == ';')) {
            pushBack(s, u);
            break;
        }
        // Units beyond max are read but dropped, so the stream still ends up at the delimiter. The
        // terminator needs one more slot than max.
        if (n < max)
            out[n++] = (ZovWChar)u;
    }
    out[n] = 0;
    return n;
}

/* After "&": the unit the reference stands for. An unknown name gives 0 and leaves its
 * spelling in *literal so the caller can keep the text as written. */
static int readEntity(ZovXmlStream *s, ZovWChar *literal, int *literalLen)
{
    ZovWChar name[ZovXmlNameMax + 1];
    const int n = readUnquoted(s, name, ZovXmlNameMax, 1);
    // readUnquoted left its stop unit pushed back. A ";" belongs to the reference and is consumed;
    // anything else returns to the text, so "&lt<" still shows its "<" to the parser.
    int u = readUnit(s);
    const int hadSemicolon = u == ';';
    if (!hadSemicolon)
        pushBack(s, u);
    *literalLen = 0;
    // Numeric references: "#x41" and "#65" both give 0x41. Only a lower-case x selects hex. A
    // value of 0 comes back with an empty literal, which callers skip.
    if (n >= 1 && name[0] == '#') {
        if (n >= 2 && name[1] == 'x')
            return (ZovWChar)ZovXmlParseHex(name + 2);
        return (ZovWChar)ZovXmlParseUInt(name + 1);
    }
    for (const auto &e : kEntities) {
        size_t len = strlen(e.name);
        // The lengths are compared first, so a name that only begins like a known one, such as
        // "ampere", doesn't match "amp".
        if ((size_t)n != len)
            continue;
        size_t i = 0;
        while (i < len && name[i] == (ZovWChar)e.name[i])
            ++i;
        if (i == len)
            return e.unit;
    }
    // The longest literal is "&", ZovXmlNameMax units and ";", which fits the callers' buffers of
    // ZovXmlNameMax + 3. It has no terminator; callers go by literalLen.
    literal[0] = '&';
    memcpy(literal + 1, name, (size_t)n * sizeof(ZovWChar));
    *literalLen = n + 1;
    if (hadSemicolon)
        literal[(*literalLen)++] = ';';
    return 0;
}

/* ---- attributes -------------------------------------------------------------------------- */

static void attrDestroy(ZovXmlAttr *a)
{
    ZovPortFree(a->name);
    ZovPortFree(a->value);
    a->name = a->value = nullptr;
}

static const char *attrTypeName(const ZovXmlAttr *) { return "str"; }

static int attrWriteValue(ZovXmlAttr *a, ZovXmlStream *s) { return writeEscaped(s, a->value); }

static int attrSetValue(ZovXmlAttr *a, const ZovWChar *value)
{
    // The copy is made before the old value is freed, so a failed allocation keeps the old value,
    // and passing the attribute's own value works.
    ZovWChar *copy = ZovWDup(value);
    if (value && !copy)
        return 0;
    ZovPortFree(a->value);
    a->value = copy;
    return 1;
}

/* ---- nodes ------------------------------------------------------------------------------- */

static void unlinkNode(ZovXmlNode *n)
{
    ZovXmlElement *parent = (ZovXmlElement *)n->parent;
    if (!parent)
        return;
    ZovXmlNode *first = parent->firstChild;
    if (first == n) {
        parent->firstChild = n->next;
        if (n->next)
            n->next->prev = n->prev; /* the new first child points at the last */
    } else {
        n->prev->next = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            first->prev = n->prev;
    }
    n->parent = n->next = n->prev = nullptr;
}

static void appendChild(ZovXmlElement *parent, ZovXmlNode *child)
{
    child->parent = &parent->head;
    child->next = nullptr;
    ZovXmlNode *first = parent->firstChild;
    if (!first) {
        parent->firstChild = child;
        // An only child is its own last sibling.
        child->prev = child;
    } else {
        ZovXmlNode *last = first->prev;
        // first->prev gives the tail directly, so appending doesn't walk the list. With children A
        // and B, adding C sets B.next to C, C.prev to B and A.prev to C.
        last->next = child;
        child->prev = last;
        first->prev = child;
    }
}

static void textDestroy(ZovXmlNode *n)
{
    // This cast, like the ones to ZovXmlElement, relies on head being the first member of the
    // struct.
    ZovXmlText *t = (ZovXmlText *)n;
    ZovPortFree(t->text);
    t->text = nullptr;
    unlinkNode(n);
}

static int textKind(const ZovXmlNode *) { return ZovXmlKindText; }

static int textWrite(ZovXmlNode *n, ZovXmlStream *s) { return writeEscaped(s, ((ZovXmlText *)n)->text); }

/* Appends units to an owned string. */
static int appendUnits(ZovWChar **text, const ZovWChar *units, int n)
{
    if (n <= 0)
        return 1;
    // The length is measured from the existing text on each call. readText therefore collects
    // units in a chunk of 128 and calls this once per chunk rather than once per unit.
    const int old = ZovWLen(*text);
    ZovWChar *grown = (ZovWChar *)ZovPortMalloc((size_t)(old + n + 1) * sizeof(ZovWChar));
    if (!grown)
        return 0;
    if (old)
        memcpy(grown, *text, (size_t)old * sizeof(ZovWChar));
    memcpy(grown + old, units, (size_t)n * sizeof(ZovWChar));
    grown[old + n] = 0;
    ZovPortFree(*text);
    *text = grown;
    return 1;
}

/* Reads text up to "<"; with trim, blanks before the first kept unit and at the end go. */
static int readText(ZovXmlStream *s, ZovWChar **text, int trim)
{
    ZovWChar chunk[kTextChunk];
    int n = 0, kept = 0, u, ok = 1;
    while ((u = readUnit(s)) != kEnd) {
        if (u == '<') {
            pushBack(s, u);
            break;
        }
        // Only blanks before the first kept unit are dropped here. Blanks inside the text stay,
        // and those at the end are cut after the loop, once it is known that nothing follows them.
        if (trim && !kept && isBlank(u))
            continue;
        ZovWChar literal[ZovXmlNameMax + 3];
        int literalLen = 0;
        if (u == '&') {
            u = readEntity(s, literal, &literalLen);
            if (literalLen) {
                // The chunk is flushed before the literal is appended, otherwise the literal would
                // land ahead of text that precedes it.
                if (n && !(ok = appendUnits(text, chunk, n)))
                    break;
                n = 0;
                ok = appendUnits(text, literal, literalLen);
                kept = 1;
                continue;
            }
            if (u == 0)
                continue; /* a zero unit would cut the text short */
        }
        chunk[n++] = (ZovWChar)u;
        kept = 1;
        if (n == kTextChunk) {
            if (!(ok = appendUnits(text, chunk, n)))
                break;
            n = 0;
        }
    }
    if (ok && n)
        ok = appendUnits(text, chunk, n);
    if (trim && *text) {
        int len = ZovWLen(*text);
        while (len > 0 && isBlank((*text)[len - 1]))
            (*text)[--len] = 0;
    }
    return ok;
}

static int textParse(ZovXmlNode *n, ZovXmlStream *s) { return readText(s, &((ZovXmlText *)n)->text, 0); }

static ZovXmlText *textNew(void)
{
    ZovXmlText *t = (ZovXmlText *)ZovPortMalloc(sizeof(ZovXmlText));
    if (!t)
        return nullptr;
    // Zeroing leaves text and the links null, the state that textDestroy and unlinkNode expect of
    // a node not yet attached.
    memset(t, 0, sizeof *t);
    t->head.destroy = textDestroy;
    t->head.kind = textKind;
    t->head.write = textWrite;
    t->head.parse = textParse;
    return t;
}

/* ---- elements ---------------------------------------------------------------------------- */

static ZovXmlElement *elementNew(const ZovWChar *name);

void ZovXmlFree(ZovXmlNode *node)
{
    if (!node)
        return;
    // The destroy pointer releases the contents and unlinks the node; the struct itself is freed
    // only afterwards. The caller must not use the node's links after this call.
    node->destroy(node);
    ZovPortFree(node);
}

// Tells whether a node may be cast to ZovXmlElement; the tree walks test it before they touch
// firstChild.
static int isElement(const ZovXmlNode *n) { return n->kind(n) > 99; }

/* A descriptor nests as deep as its sender likes, so the subtree goes leaf by leaf, walking down
 * and back up through the parent links: the depth never reaches the stack. */
static void freeChildren(ZovXmlElement *e)
{
    ZovXmlNode *cur = e->firstChild;
    while (cur) {
        if (isElement(cur) && ((ZovXmlElement *)cur)->firstChild) {
            cur = ((ZovXmlElement *)cur)->firstChild;
            continue;
        }
        // The parent is saved first because freeing the node clears its links. For e holding a,
        // which holds b: the walk goes down to b, frees it, returns to a, now a leaf, frees that
        // too, and ends with e->firstChild null.
        ZovXmlNode *parent = cur->parent;
        ZovXmlFree(cur); /* a leaf: each destroy unlinks itself */
        cur = parent == &e->head ? e->firstChild : parent;
    }
}

static void elementDestroy(ZovXmlNode *n)
{
    ZovXmlElement *e = (ZovXmlElement *)n;
    // When freeChildren frees a nested element, that element is already childless, so this inner
    // call returns at once and the recursion goes no deeper.
    freeChildren(e);
    for (ZovXmlAttr *a = e->attributes; a;) {
        ZovXmlAttr *next = a->next;
        a->destroy(a);
        ZovPortFree(a);
        a = next;
    }
    e->attributes = nullptr;
    ZovPortFree(e->nameText);
    e->nameText = nullptr;
    unlinkNode(n);
}

static int elementKind(const ZovXmlNode *) { return ZovXmlKindElement; }

static int hasTextChild(ZovXmlElement *e)
{
    for (ZovXmlNode *c = e->firstChild; c; c = c->next)
        if (c->kind(c) == ZovXmlKindText)
            return 1;
    return 0;
}

// Phase 2 comes after an opening tag, phase 4 after the element's end; phases 1 and 3 add nothing.
// With a text child the break after the opening tag is left out, to keep it out of the text: a
// holding b with text "hi" gives <a>, CRLF, <b>hi</b>, CRLF, </a>, CRLF.
static void elementFormatHook(ZovXmlElement *e, ZovXmlStream *s, int phase)
{
    if ((phase == 2 && !hasTextChild(e)) || phase == 4)
        writeAscii(s, "\r\n");
}

static int elementWriteAttributes(ZovXmlElement *e, ZovXmlStream *s)
{
    for (ZovXmlAttr *a = e->attributes; a; a = a->next) {
        if (!a->name)
            continue;
        if (!writeAscii(s, " ") || !writeUnits(s, a->name, ZovWLen(a->name)) || !writeAscii(s, "=\"") ||
            !a->writeValue(a, s) || !writeAscii(s, "\""))
            return 0;
    }
    return 1;
}

/* The start of an element: its tag with the attributes, and ">" when children follow. */
static int writeOpening(ZovXmlElement *e, ZovXmlStream *s)
{
    // Only the first write to a stream finds the position at 0, so the byte order mark appears
    // once, even when the root has no name and writes no tag.
    if (s->tell(s) == 0) {
        const uint8_t bom[2] = {0xFF, 0xFE};
        if (s->write(s, bom, 2) != 2)
            return 0;
    }
    // The root made by ZovXmlParse has no name; only its children are written.
    if (!e->nameText)
        return 1;
    e->formatHook(e, s, 1);
    if (!writeAscii(s, "<") || !writeUnits(s, e->nameText, ZovWLen(e->nameText)) || !e->writeAttributes(e, s))
        return 0;
    // Without children the tag is left open here, and writeClosing completes it with "/>". The two
    // must agree on firstChild, so the tree mustn't change between them.
    if (e->firstChild) {
        if (!writeAscii(s, ">"))
            return 0;
        e->formatHook(e, s, 2);
    }
    return 1;
}

static int writeClosing(ZovXmlElement *e, ZovXmlStream *s)
{
    if (!e->nameText)
        return 1;
    if (e->firstChild) {
        e->formatHook(e, s, 3);
        if (!writeAscii(s, "</") || !writeUnits(s, e->nameText, ZovWLen(e->nameText)) || !writeAscii(s, ">"))
            return 0;
    } else if (!writeAscii(s, "/>")) {
        return 0;
    }
    e->formatHook(e, s, 4);
    return 1;
}

/* Nested elements are written in one loop over the tree, not by recursion (see freeChildren). */
static int elementWrite(ZovXmlNode *n, ZovXmlStream *s)
{
    ZovXmlElement *e = (ZovXmlElement *)n;
    if (!writeOpening(e, s))
        return 0;
    ZovXmlNode *c = e->firstChild;
    while (c) {
        // An element whose write pointer has been replaced isn't unrolled by this loop; its own
        // function writes the whole subtree.
        if (isElement(c) && c->write == elementWrite) {
            ZovXmlElement *child = (ZovXmlElement *)c;
            if (!writeOpening(child, s))
                return 0;
            if (child->firstChild) {
                // Going down leaves the child open; the climb below closes it after its last child
                // is written.
                c = child->firstChild;
                continue;
            }
            if (!writeClosing(child, s))
                return 0;
        } else if (!c->write(c, s)) {
            return 0;
        }
        // A last sibling ends its parent too. With e holding a and c, and a holding b: after b, a
        // is closed and c follows; after c the parent is e, which is closed before returning.
        while (!c->next) {
            ZovXmlElement *parent = (ZovXmlElement *)c->parent;
            if (parent == e)
                return writeClosing(e, s);
            if (!writeClosing(parent, s))
                return 0;
            c = &parent->head;
        }
        c = c->next;
    }
    return writeClosing(e, s);
}

static ZovXmlElement *elementCreateChild(ZovXmlElement *e, const ZovWChar *name)
{
    ZovXmlElement *child = elementNew(name);
    // The child is linked at once, so the tree owns it while its attributes are still being read,
    // and it survives input that ends halfway.
    if (child)
        appendChild(e, &child->head);
    return child;
}

static int elementParseText(ZovXmlElement *e, ZovXmlStream *s)
{
    ZovWChar *text = nullptr;
    const int ok = readText(s, &text, 1);
    // Runs made up only of TAB, CR and LF, such as the line breaks between tags, leave no node.
    if (!text || !text[0]) {
        ZovPortFree(text);
        return ok;
    }
    ZovXmlText *t = textNew();
    if (!t) {
        ZovPortFree(text);
        return 0;
    }
    // The node takes over the string; it isn't copied again.
    t->text = text;
    appendChild(e, &t->head);
    return ok;
}

static int elementAddAttribute(ZovXmlElement *e, const ZovWChar *name, const ZovWChar *value)
{
    ZovXmlAttr *a = (ZovXmlAttr *)ZovPortMalloc(sizeof(ZovXmlAttr));
    if (!a)
        return 0;
    memset(a, 0, sizeof *a);
    a->destroy = attrDestroy;
    a->typeName = attrTypeName;
    a->writeValue = attrWriteValue;
    a->setValue = attrSetValue;
    a->name = ZovWDup(name);
    if ((name && !a->name) || !a->setValue(a, value)) {
        // Works for a half-built attribute because the struct was zeroed, so whatever wasn't
        // allocated is null.
        a->destroy(a);
        ZovPortFree(a);
        return 0;
    }
    // Attributes are appended in document order and duplicates are kept; elementFindAttribute then
    // returns the first of them.
    ZovXmlAttr **tail = &e->attributes;
    while (*tail)
        tail = &(*tail)->next;
    *tail = a;
    return 1;
}

static int elementAddText(ZovXmlElement *e, const ZovWChar *text)
{
    ZovXmlText *t = textNew();
    if (!t)
        return 0;
    t->text = ZovWDup(text);
    if (text && !t->text) {
        // The node isn't linked and holds no text yet, so freeing the struct is enough.
        ZovPortFree(t);
        return 0;
    }
    appendChild(e, &t->head);
    return 1;
}

/* Skips to the next ">" outside single or double quotes. */
static int skipToTagEnd(ZovXmlElement *, ZovXmlStream *s)
{
    int u, quote = 0;
    while ((u = readUnit(s)) != kEnd) {
        // Inside quotes only the same quote character ends the run, so a ">" in a quoted string
        // doesn't end the tag. If the input ends first the result is 0, and documentParse stops.
        if (quote) {
            if (u == quote)
                quote = 0;
        } else if (u == '"' || u == '\'') {
            quote = u;
        } else if (u == '>') {
            return 1;
        }
    }
    return 0;
}

static ZovXmlAttr *elementFindAttribute(ZovXmlElement *e, const ZovWChar *name)
{
    for (ZovXmlAttr *a = e->attributes; a; a = a->next)
        if (ZovWEqualNoCase(a->name, name))
            return a;
    return nullptr;
}

// Goes through findAttribute, so "ID" matches as well. The returned string belongs to the
// attribute and lasts until that is changed or freed.
static const ZovWChar *elementId(ZovXmlElement *e)
{
    static const ZovWChar kId[] = {'i', 'd', 0};
    ZovXmlAttr *a = e->findAttribute(e, kId);
    return a ? a->value : nullptr;
}

static int elementExpectsContent(ZovXmlElement *) { return 0; }
static int elementEnd(ZovXmlElement *) { return 1; }

// Looks at direct children only, and returns the tree's own string, not a copy.
static const ZovWChar *elementFirstText(ZovXmlElement *e)
{
    for (ZovXmlNode *c = e->firstChild; c; c = c->next)
        if (c->kind(c) == ZovXmlKindText)
            return ((ZovXmlText *)c)->text;
    return nullptr;
}

static const ZovWChar *elementName(ZovXmlElement *e)
{
    static const ZovWChar kEmpty[] = {0};
    return e->nameText ? e->nameText : kEmpty;
}

static int elementSetName(ZovXmlElement *e, const ZovWChar *name)
{
    ZovWChar *copy = ZovWDup(name);
    if (name && !copy)
        return 0;
    ZovPortFree(e->nameText);
    e->nameText = copy;
    return 1;
}

/* ---- the parser -------------------------------------------------------------------------- */

enum { kTokEnd = 0, kTokName = 1, kTokUnit = 2 };

// Digits and ":" may start a name, which is looser than XML itself: <2x> opens an element called
// "2x".
static int isNameStart(int u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == ':';
}

static int isNamePart(int u) { return isNameStart(u) || u == '-' || u == '.'; }

/* A name token (truncated to 63 units) or one unit of its own; blanks before it are skipped. */
static int readToken(ZovXmlStream *s, ZovWChar *name, int *unit)
{
    skipBlanks(s);
    int u = readUnit(s);
    if (u == kEnd)
        return kTokEnd;
    if (!isNameStart(u)) {
        *unit = u;
        return kTokUnit;
    }
    int n = 0;
    name[n++] = (ZovWChar)u;
    // The whole name is consumed even when it is too long. Opening and closing tags are thus cut
    // at the same unit and still match each other.
    while ((u = readUnit(s)) != kEnd && isNamePart(u))
        if (n < ZovXmlNameMax)
            name[n++] = (ZovWChar)u;
    pushBack(s, u);
    name[n] = 0;
    return kTokName;
}

// Returns the number of units stored. An empty value gives 0, and documentParse then adds no
// attribute. Units past ZovXmlValueMax are read but dropped.
static int readAttributeValue(ZovXmlStream *s, ZovWChar *value)
{
    skipBlanks(s);
    int u = readUnit(s);
    int n = 0;
    if (u == kEnd) {
        value[0] = 0;
        return 0;
    }
    if (u == '"' || u == '\'') {
        const int quote = u;
        while ((u = readUnit(s)) != kEnd && u != quote) {
            // Raw line breaks and tabs become spaces. The test comes before the entity is decoded,
            // so "&#10;" still yields a real line feed.
            if (isBlank(u))
                u = ' ';
            if (u == '&') {
                ZovWChar literal[ZovXmlNameMax + 3];
                int literalLen = 0;
                u = readEntity(s, literal, &literalLen);
                for (int i = 0; i < literalLen; ++i)
                    if (n < ZovXmlValueMax)
                        value[n++] = literal[i];
                // A literal has already been copied, and a zero unit would end the value early.
                if (literalLen || u == 0)
                    continue;
            }
            if (n < ZovXmlValueMax)
                value[n++] = (ZovWChar)u;
        }
        value[n] = 0;
        return n;
    }
    pushBack(s, u);
    return readUnquoted(s, value, ZovXmlValueMax, 0);
}

// Calls endElement on each open element from the innermost up to and including to. It only
// notifies; nothing is unlinked or freed.
static void endUpTo(ZovXmlElement *from, ZovXmlElement *to)
{
    for (ZovXmlElement *e = from; e; e = (ZovXmlElement *)e->head.parent) {
        e->endElement(e);
        if (e == to)
            break;
    }
}

static int documentParse(ZovXmlNode *n, ZovXmlStream *s)
{
    ZovXmlElement *doc = (ZovXmlElement *)n;
    ZovXmlElement *cur = doc;
    ZovWChar name[ZovXmlNameMax + 1];
    ZovWChar value[ZovXmlValueMax + 1];
    for (;;) {
        // A byte order mark is skipped here, before the text test, so that it doesn't become a
        // text node.
        int u = readUnit(s);
        if (u == kBom)
            u = readUnit(s);
        while (u != '<' && u != kEnd) {
            // The unit belongs to the text, so it goes back before parseText reads up to the next
            // "<" or the end.
            pushBack(s, u);
            cur->parseText(cur, s);
            u = readUnit(s);
        }
        if (u == kEnd)
            break;
        int unit = 0;
        const int tok = readToken(s, name, &unit);
        if (tok == kTokEnd)
            break;
        if (tok == kTokName) {
            ZovXmlElement *child = cur->createChild(cur, name);
            if (!child) {
                endUpTo(cur, doc);
                return 0;
            }
            int selfClosing = 0, closed = 0;
            for (;;) {
                const int t = readToken(s, name, &unit);
                // The input ended inside the tag. closed stays 0, and the element is kept with the
                // attributes read so far.
                if (t == kTokEnd)
                    break;
                if (t == kTokUnit) {
                    if (unit == '>') {
                        closed = 1;
                        break;
                    }
                    if (unit == '/')
                        selfClosing = 1;
                    continue;
                }
                skipBlanks(s);
                const int eq = readUnit(s);
                // A name without "=" adds no attribute. The unit goes back because it may be the
                // ">" or "/" that the loop has to see.
                if (eq != '=') {
                    pushBack(s, eq);
                    continue;
                }
                if (readAttributeValue(s, value) > 0)
                    child->addAttribute(child, name, value);
            }
            if (selfClosing)
                child->endElement(child);
            else
                cur = child;
            if (!closed)
                break;
        } else if (unit == '/') {
            int searched = 0, closed = 0;
            for (;;) {
                const int t = readToken(s, name, &unit);
                if (t == kTokEnd)
                    break;
                if (t == kTokUnit && unit == '>') {
                    closed = 1;
                    break;
                }
                if (t != kTokName || searched)
                    continue;
                // Only the first name in a closing tag is looked up; the rest is skipped up to
                // ">".
                searched = 1;
                // Searches outward from the innermost open element. For <a><b></a>, cur is b: the
                // search finds a, ends b and then a, and goes on in a's parent. A closing name
                // that matches no open element changes nothing. ZovXmlParse's nameless root can't
                // match, so cur stays within the document.
                for (ZovXmlElement *e = cur; e; e = (ZovXmlElement *)e->head.parent) {
                    if (e->nameText && ZovWEqualNoCase(e->nameText, name)) {
                        endUpTo(cur, e);
                        cur = (ZovXmlElement *)e->head.parent;
                        break;
                    }
                }
            }
            if (!closed)
                break;
        } else if (unit == '?') {
            if (!cur->skipInstruction(cur, s))
                break;
        } else if (unit == '!') {
            if (!cur->skipDeclaration(cur, s))
                break;
        } else if (unit != '>') {
            if (!skipToTagEnd(cur, s))
                break;
        }
    }
    // Elements still open when the input ends are ended here, the root included.
    endUpTo(cur, doc);
    return 1;
}

static ZovXmlElement *elementNew(const ZovWChar *name)
{
    ZovXmlElement *e = (ZovXmlElement *)ZovPortMalloc(sizeof(ZovXmlElement));
    if (!e)
        return nullptr;
    memset(e, 0, sizeof *e);
    e->head.destroy = elementDestroy;
    e->head.kind = elementKind;
    e->head.write = elementWrite;
    e->head.parse = documentParse;
    e->formatHook = elementFormatHook;
    e->writeAttributes = elementWriteAttributes;
    e->createChild = elementCreateChild;
    e->parseText = elementParseText;
    e->addAttribute = elementAddAttribute;
    e->addText = elementAddText;
    e->skipDeclaration = skipToTagEnd;
    e->skipInstruction = skipToTagEnd;
    e->id = elementId;
    e->findAttribute = elementFindAttribute;
    e->expectsContent = elementExpectsContent;
    e->endElement = elementEnd;
    e->firstText = elementFirstText;
    e->name = elementName;
    e->setName = elementSetName;
    if (name && !e->setName(e, name)) {
        // Only the name could fail, and it is still null, so there is nothing else to release.
        ZovPortFree(e);
        return nullptr;
    }
    return e;
}

/* ---- the interface ----------------------------------------------------------------------- */

ZovXmlElement *ZovXmlParse(const uint8_t *bytes, int length)
{
    ZovXmlElement *doc = elementNew(nullptr);
    if (!doc || !bytes || length <= 0)
        return doc;
    ZovXmlStream *s = ZovXmlStreamOverBytes(bytes, length);
    if (!s) {
        ZovXmlFree(&doc->head);
        return nullptr;
    }
    // The result isn't looked at: if the parse stops early, the caller gets the part of the tree
    // built so far.
    doc->head.parse(&doc->head, s);
    ZovXmlStreamFree(s);
    return doc;
}

uint8_t *ZovXmlWrite(ZovXmlElement *document, int *length)
{
    if (length)
        *length = 0;
    if (!document)
        return nullptr;
    ZovXmlStream *s = ZovXmlStreamForWriting();
    if (!s)
        return nullptr;
    uint8_t *out = nullptr;
    if (document->head.write(&document->head, s)) {
        out = s->buffer;
        if (length)
            *length = s->length;
        // The buffer now belongs to the caller. Clearing ownsBuffer keeps ZovXmlStreamFree from
        // freeing it; after a failed write it stays set, so the partial output is released.
        s->buffer = nullptr;
        s->ownsBuffer = 0;
    }
    ZovXmlStreamFree(s);
    return out;
}

/* Depth-first in document order, walking the parent links rather than recursing. */
ZovXmlElement *ZovXmlFind(ZovXmlElement *node, const ZovWChar *name)
{
    if (!node || !name)
        return nullptr;
    if (node->nameText && ZovWEqualNoCase(node->nameText, name))
        return node;
    ZovXmlNode *c = node->firstChild;
    while (c) {
        if (isElement(c)) {
            ZovXmlElement *e = (ZovXmlElement *)c;
            if (e->nameText && ZovWEqualNoCase(e->nameText, name))
                return e;
            if (e->firstChild) {
                c = e->firstChild;
                continue;
            }
        }
        // Climbs until a node has a next sibling. Reaching node itself means its subtree is done;
        // the test comes before node's own next is read, so its siblings are never searched.
        while (!c->next) {
            c = c->parent;
            if (c == &node->head)
                return nullptr;
        }
        c = c->next;
    }
    return nullptr;
}

// Hands out the tree's own string. An element without a text child, or with a null text, gives 0
// and sets *text to null.
int ZovXmlGetText(ZovXmlElement *, ZovXmlElement *element, const ZovWChar **text)
{
    const ZovWChar *t = element ? element->firstText(element) : nullptr;
    if (text)
        *text = t;
    return t != nullptr;
}

int ZovXmlGetInt(ZovXmlElement *document, ZovXmlElement *element, uint32_t *value)
{
    const ZovWChar *t = nullptr;
    if (!ZovXmlGetText(document, element, &t))
        return 0;
    // Success means that text was there, not that it was a number: "abc" gives 1 with a value of
    // 0. Without text, *value is left as it was.
    if (value)
        *value = ZovXmlParseUInt(t);
    return 1;
}

int ZovXmlSetText(ZovXmlElement *document, ZovXmlElement *parent, const ZovWChar *name, const ZovWChar *text)
{
    if (!document || !parent || !name)
        return 0;
    // The search covers parent itself and its whole subtree, not just its direct children, and
    // takes the first match in document order.
    ZovXmlElement *e = ZovXmlFind(parent, name);
    if (e) {
        ZovXmlFree(e->firstChild);
        return text ? e->addText(e, text) : 1;
    }
    // With no such element and no text there is nothing to create.
    if (!text)
        return 0;
    return ZovXmlAddElement(parent, name, text);
}

int ZovXmlSetInt(ZovXmlElement *document, ZovXmlElement *parent, const ZovWChar *name, uint32_t value)
{
    ZovWChar digits[11];
    ZovXmlFormatUInt(digits, value);
    return ZovXmlSetText(document, parent, name, digits);
}

int ZovXmlAddElement(ZovXmlElement *parent, const ZovWChar *name, const ZovWChar *text)
{
    if (!parent)
        return 0;
    // Always adds a new element, even if one of that name exists; ZovXmlSetText does the search
    // first.
    ZovXmlElement *e = parent->createChild(parent, name);
    if (!e)
        return 0;
    if (!e->addText(e, text)) {
        // The new element is already linked, and freeing it also takes it out of parent, so a
        // failure leaves the tree as before.
        ZovXmlFree(&e->head);
        return 0;
    }
    return 1;
}

int ZovXmlRemove(ZovXmlElement *, ZovXmlNode *node)
{
    if (!node)
        return 0;
    // The whole subtree goes with the node, so strings obtained from it earlier are no longer
    // valid.
    ZovXmlFree(node);
    return 1;
}
