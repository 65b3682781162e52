// The parser's input: raw blocks from the source decoded into a growing UTF-16 window, the
// character-set choice on the first block, byte-order marks, and the one restart a meta
// declaration may ask for while the raw bytes are still kept.
#include <cstring>

#include "edr_url.h"
#include "html_objects.h"
#include "html_parser.h"
#include "html_progress.h"
#include "pal_mem.h"
#include "urlstream.h"
#include "ustring.h"

namespace {

int edrRead(void *s, size_t max, const uint8_t **data, size_t *length)
{
    return Edr_Stream_read((Edr_Stream *)s, max, data, length);
}
int edrConsume(void *s, size_t n) { return Edr_Stream_consume((Edr_Stream *)s, n); }
int edrSize(void *s, uint64_t *size)
{
    uint32_t words[2] = {0, 0};
    // The query fills two 32-bit halves, low word first, which are joined into one 64-bit count:
    // words of 0 and 1 give 4294967296.
    int rc = Edr_Stream_query((Edr_Stream *)s, EDR_STREAM_QUERY_SIZE, words);
    *size = (uint64_t)words[0] | ((uint64_t)words[1] << 32);
    return rc;
}
int edrCharset(void *, char16_t **name)
{
    *name = nullptr; /* the core's source record carries no transport character set */
    return 0;
}

int urlRead(void *s, size_t max, const uint8_t **data, size_t *length)
{
    return UrlStream_read((UrlStream *)s, max, data, length);
}
int urlConsume(void *s, size_t n) { return UrlStream_consume((UrlStream *)s, n); }
int urlSize(void *s, uint64_t *size)
{
    const uint64_t *record = nullptr;
    int rc = UrlStream_query((UrlStream *)s, URLSTREAM_QUERY_SIZE, &record);
    // A query that succeeds without a record still counts as a failure, so HtmlInput_init sets the
    // total to -1 instead of using a size that was never filled in.
    if (rc || !record)
        return rc ? rc : 1;
    *size = *record;
    return 0;
}
int urlCharset(void *s, char16_t **name)
{
    const char16_t *text = nullptr;
    *name = nullptr;
    int rc = UrlStream_query((UrlStream *)s, URLSTREAM_QUERY_CHARSET, &text);
    // With no character set named, rc is 0 and the name stays null, which lets chooseCharset turn
    // to the detector.
    if (rc || !text)
        return rc;
    *name = Ustring_strdup(text);
    // The copy belongs to the caller, who releases it with Pal_Mem_free; a failed copy is reported
    // as an error rather than as a missing name.
    return *name ? 0 : 1;
}

// Calls the parser's decoder, falling back to ISO-8859-1 widening for the rest of the parse when
// the chosen decoder cannot handle the page.
int decode(HtmlParser *p, Engine_Context *ctx, const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap,
           size_t *consumed, size_t *produced)
{
    *consumed = *produced = 0;
    int rc = p->decoder(src, srcLen, dst, dstCap, consumed, produced, &p->decoderState, ctx);
    if (rc == CHARSET_ERR_UNKNOWN || rc == CHARSET_ERR_NO_TABLE) {
        // The replacement is stored in the parser, so later blocks go straight to it. The state
        // and both counts are cleared because the same source bytes are decoded again from the
        // start.
        p->decoder = Charset_decodeLatin1;
        Charset_resetState(&p->decoderState);
        *consumed = *produced = 0;
        rc = p->decoder(src, srcLen, dst, dstCap, consumed, produced, &p->decoderState, ctx);
    }
    return rc;
}

int reportBlock(HtmlInput *in)
{
    // At most one block is on loan from the source. The flag is cleared before the calls below, so
    // an error in them cannot make a later call consume the same block twice.
    if (!in->outstanding)
        return 0;
    in->outstanding = 0;
    if (in->progress) {
        int rc = Progress_addDone(in->progress, PROGRESS_STREAM, (int32_t)in->blockUsed);
        if (rc && rc != PROGRESS_LIMIT_EXCEEDED)
            return rc;
    }
    // The count is of bytes decoded, not bytes read. If 4096 bytes were read and the last 2 begin
    // an unfinished character, 4094 are consumed.
    return in->source->consume(in->source->stream, in->blockUsed);
}

void chooseCharset(HtmlInput *in, HtmlParser *p, Engine_Context *ctx, const uint8_t *bytes, size_t length)
{
    int id = p->charset;
    // The transport's name comes first, then the detector. A name that is given but not recognised
    // leads to neither, and the parser's current character set stays.
    if (p->autoDetect) {
        char16_t *name = nullptr;
        int rc = in->source->charset(in->source->stream, &name);
        int known = -1;
        if (!rc && name && Charset_idFromName(name, &known) == 0 && known >= 0) {
            id = known;
            p->transportCharset = known;
            // Once this is set, HtmlParser_setMetaCharset ignores what the page declares about
            // itself.
            p->transportNamed = 1;
        } else if ((rc || !name) && length && in->detector) {
            CharsetDetector_feed(in->detector, bytes, length < (size_t)HTML_BLOCK ? length : (size_t)HTML_BLOCK);
            id = CharsetDetector_decide(in->detector, p->charset);
        }
        Pal_Mem_free(name);
    }
    // Decoder, state and id change together, and only when a converter exists; otherwise the
    // earlier choice stays whole.
    if (id != p->charset) {
        Charset_State state;
        Charset_resetState(&state);
        Charset_Converter c = Charset_findConverter(id, CHARSET_UTF16, &state, nullptr);
        if (c) {
            p->decoder = c;
            p->decoderState = state;
            p->charset = id;
            Edr_Doc_setEncoding(p->doc, id);
        }
    }
    (void)ctx;
}

size_t bomLength(int id, const uint8_t *b, size_t n)
{
    // A mark counts only when it fits the chosen character set: EF BB BF gives 3 under UTF-8 but 0
    // under ISO-8859-1, where the three bytes are decoded as text.
    if (id == CHARSET_UTF8 && n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return 3;
    if (id == CHARSET_UTF16 && n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
        return 4;
    if ((id == CHARSET_UTF16BE || id == CHARSET_UTF16LE) && n >= 2 &&
        ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))
        return 2;
    return 0;
}

void keepRaw(HtmlInput *in, HtmlParser *p, const uint8_t *bytes, size_t n)
{
    if (!p->keepRaw || in->rawStopped || !n)
        return;
    // The buffer starts at two blocks and doubles. With 4096-byte blocks, a third block needs
    // 12288 bytes, so 8192 becomes 16384.
    if (in->rawLength + n > in->rawCapacity) {
        size_t cap = in->rawCapacity ? in->rawCapacity : HTML_BLOCK * 2;
        while (cap < in->rawLength + n)
            cap *= 2;
        uint8_t *grown = (uint8_t *)Pal_Mem_realloc(in->raw, cap);
        if (!grown) {
            // Running out of memory here does not stop the load. The copy is now incomplete, so
            // the flag ends further copying and makes HtmlParser_setMetaCharset refuse a restart.
            in->rawStopped = 1;
            return;
        }
        in->raw = grown;
        in->rawCapacity = cap;
    }
    memcpy(in->raw + in->rawLength, bytes, n);
    in->rawLength += n;
}

int growWindow(HtmlInput *in, size_t units)
{
    // Sizes here are in UTF-16 units, not bytes, and the window never shrinks. Growing may move
    // it, so positions are held as indexes and pointers into it must be taken afresh afterwards.
    if (units <= in->capacity)
        return 0;
    char16_t *w = (char16_t *)Pal_Mem_realloc(in->window, units * sizeof(char16_t));
    if (!w)
        return 1;
    in->window = w;
    in->capacity = units;
    return 0;
}

} // namespace

void HtmlSource_fromEdrStream(HtmlSource *s, Edr_Stream *stream)
{
    s->stream = stream;
    s->read = edrRead;
    s->consume = edrConsume;
    s->size = edrSize;
    s->charset = edrCharset;
}

void HtmlSource_fromUrlStream(HtmlSource *s, UrlStream *stream)
{
    s->stream = stream;
    s->read = urlRead;
    s->consume = urlConsume;
    s->size = urlSize;
    s->charset = urlCharset;
}

int HtmlInput_init(Engine_Context *ctx, HtmlInput *in, Edr_Doc *doc, const HtmlSource *source)
{
    memset(in, 0, sizeof *in);
    // The source record is borrowed, not copied, so it must outlive the input.
    in->source = source;
    in->firstBlock = 1;
    in->capacity = HTML_WINDOW_BYTES / sizeof(char16_t);
    in->window = (char16_t *)Pal_Mem_malloc(in->capacity * sizeof(char16_t));
    if (!in->window)
        return 1;
    int rc = CharsetDetector_create(ctx, &in->detector);
    // An error from here on leaves the window allocated; HtmlInput_final releases it.
    if (rc)
        return rc;
    in->progress = doc ? (LoadProgress *)doc->progress : nullptr;
    if (in->progress && source) {
        uint64_t size = 0;
        // The progress total is a signed 32-bit number, so larger sizes are capped at INT32_MAX. A
        // size that cannot be had sets the total to -1 and is not an error.
        if (source->size(source->stream, &size) == 0)
            rc = Progress_addTotal(in->progress, PROGRESS_STREAM, size > INT32_MAX ? INT32_MAX : (int32_t)size);
        else
            rc = Progress_setTotal(in->progress, PROGRESS_STREAM, -1);
        if (rc == PROGRESS_LIMIT_EXCEEDED)
            rc = 0;
    }
    return rc;
}

void HtmlInput_final(HtmlInput *in)
{
    // The last block is still on loan when parsing stops, so it is handed back first. The result
    // is dropped, since the clean-up goes on either way.
    if (in->source)
        reportBlock(in);
    CharsetDetector_destroy(in->detector);
    Pal_Mem_free(in->window);
    Pal_Mem_free(in->raw);
    Pal_Mem_free(in->prefix);
    memset(in, 0, sizeof *in);
}

int HtmlInput_fill(HtmlInput *in, HtmlParser *p, Engine_Context *ctx, int *atEnd)
{
    *atEnd = 0;
    if (!in->source) {
        *atEnd = 1;
        return 0;
    }
    // The previous block is returned now rather than straight after decoding, because
    // HtmlInput_restart may still take bytes from it in between.
    int rc = reportBlock(in);
    if (rc)
        return rc;

    // Compact: keep everything from the earlier of token start and text start.
    size_t keep = in->tokenStart < in->textStart ? in->tokenStart : in->textStart;
    if (keep > in->end)
        keep = in->end;
    // With nothing to drop and the last decode stopped for lack of room, the window must grow or
    // the next pass could stop at the same place.
    if (keep == 0 && in->targetFull && growWindow(in, in->capacity * 2))
        return 1;
    if (keep) {
        // With tokenStart 900, textStart 700 and end 1000, keep is 700: 300 units move to the
        // front, tokenStart becomes 200 and textStart 0.
        memmove(in->window, in->window + keep, (in->end - keep) * sizeof(char16_t));
        in->end -= keep;
        // The read position and commentEnd may lie before the kept part, so they stop at 0 instead
        // of wrapping round as unsigned values.
        in->pos = in->pos > keep ? in->pos - keep : 0;
        in->tokenStart -= keep;
        in->textStart -= keep;
        in->commentEnd = in->commentEnd > keep ? in->commentEnd - keep : 0;
    }
    // Room for one block at the least (a 4096-byte block decodes to at most 4096 units). A text run
    // or token kept whole (a text area's content) grows the window block by block: doubling it
    // keeps the copies of a long run linear, where growing by one block copied a 5 MB text area
    // some thousand times over.
    if (in->capacity - in->end < HTML_BLOCK) {
        // With capacity 8192 and end 6000, only 2192 units are free; want is first 10096 and is
        // then raised to 16384.
        size_t want = in->end + HTML_BLOCK;
        if (want < in->capacity * 2)
            want = in->capacity * 2;
        if (growWindow(in, want))
            return 1;
    }

    const uint8_t *data = nullptr;
    size_t got = 0;
    rc = in->source->read(in->source->stream, HTML_BLOCK, &data, &got);
    if (rc)
        return rc;
    in->block = data;
    in->blockLeft = got;
    in->blockUsed = 0;
    in->outstanding = 1;

    if (in->firstBlock) {
        in->firstBlock = 0;
        chooseCharset(in, p, ctx, data, got);
        size_t bom = bomLength(p->charset, data, got);
        if (bom) {
            // The mark goes into the raw copy too, so that the copy starts at the source's first
            // byte and HtmlInput_restart can look for a mark there again.
            keepRaw(in, p, data, bom);
            in->block += bom;
            in->blockLeft -= bom;
            in->blockUsed += bom;
        }
    }

    size_t consumed = 0, produced = 0;
    uint8_t *dst = (uint8_t *)(in->window + in->end);
    size_t room = (in->capacity - in->end) * sizeof(char16_t);
    int drc = decode(p, ctx, in->block, in->blockLeft, dst, room, &consumed, &produced);
    // An odd byte count cannot be whole UTF-16 units, and the window's end could not be placed on
    // a unit boundary.
    if (produced & 1)
        return HTML_ERR_ODD_DECODE;
    size_t units = produced / sizeof(char16_t);
    if (in->prefix) {
        // The prefix goes in once, ahead of the newly decoded units. With end 0, 100 units and a
        // prefix of 3, the units move to index 3 and end becomes 103. Growing may move the window,
        // so dst is not used after this.
        if (growWindow(in, in->end + units + in->prefixLength))
            return 1;
        memmove(in->window + in->end + in->prefixLength, in->window + in->end, units * sizeof(char16_t));
        memcpy(in->window + in->end, in->prefix, in->prefixLength * sizeof(char16_t));
        units += in->prefixLength;
        Pal_Mem_free(in->prefix);
        in->prefix = nullptr;
        in->prefixLength = 0;
    }
    in->end += units;
    // Bytes the decoder left over are not copied, as they are not consumed either and would
    // otherwise be stored twice.
    keepRaw(in, p, in->block, consumed);
    in->block += consumed;
    in->blockLeft -= consumed;
    in->blockUsed += consumed;

    in->targetFull = 0;
    // This test comes before the short-block test: a full window means bytes are still waiting,
    // even if the block was the last. Any other error except an incomplete character ends the
    // input with the text decoded so far, and the call still returns 0.
    if (drc == CHARSET_ERR_FULL)
        in->targetFull = 1;
    else if (drc && drc != CHARSET_ERR_INCOMPLETE)
        *atEnd = 1;
    else if (got < HTML_BLOCK)
        *atEnd = 1;
    in->atEnd = *atEnd;
    return 0;
}

int HtmlInput_restart(Engine_Context *ctx, HtmlInput *in, HtmlParser *p)
{
    p->restarted = 1;
    p->restart = 0;
    p->tokState = HTML_TOK_TEXT;
    // The tree is emptied before the text is decoded again, as the second pass builds the whole
    // document anew from the root section.
    int rc = HtmlParser_closeToRoot(ctx, p);
    if (rc)
        return rc;
    Edr_Doc_setTitle(p->doc, nullptr, 0);
    Edr_Obj_release(p->doc, p->html);
    Edr_Obj_release(p->doc, p->head);
    Edr_Obj_release(p->doc, p->body);
    p->html = p->head = p->body = nullptr;
    HtmlParser_releaseStacks(p);
    HtmlParser_endControls(p, 0); /* the controls read so far belong to the tree being dropped */
    HtmlObject_free(p); /* the objects and frames read so far belong to the tree being dropped */
    HtmlFrameset_reset(p);
    memset(p->open, 0, sizeof p->open);
    memset(p->reopen, 0, sizeof p->reopen);
    while (Edr_Node *child = Edr_Obj_getFirstChild(p->doc, p->rootSection)) {
        rc = Edr_Obj_remove(p->doc, child); /* takes the reference the look-up gave */
        if (rc) {
            Edr_Obj_release(p->doc, child);
            return rc;
        }
    }
    memset(&p->started, 0, sizeof p->started);

    // Two units for each raw byte, plus 2 so that the size is not zero when the raw copy is empty.
    size_t cap = in->rawLength * 2 + 2;
    char16_t *w = (char16_t *)Pal_Mem_malloc(cap * sizeof(char16_t));
    if (!w)
        return 1;
    Charset_resetState(&p->decoderState);
    size_t start = bomLength(p->charset, in->raw, in->rawLength);
    size_t consumed = 0, produced = 0;
    // The result code is not looked at; what matters is how many bytes were consumed, since the
    // rest becomes the cut handled below.
    decode(p, ctx, in->raw + start, in->rawLength - start, (uint8_t *)w, cap * sizeof(char16_t), &consumed, &produced);
    if (produced & 1) {
        Pal_Mem_free(w);
        return HTML_ERR_ODD_DECODE;
    }
    size_t units = produced / sizeof(char16_t);
    Pal_Mem_free(in->window);
    in->window = w;
    in->capacity = cap;
    in->end = units;
    // The old indexes referred to units of the replaced window, so all of them return to 0 and
    // tokenizing starts over.
    in->pos = in->tokenStart = in->textStart = in->commentEnd = 0;
    Pal_Mem_free(in->prefix);
    in->prefix = nullptr;
    in->prefixLength = 0;
    // The block being decoded continues after the raw copy; bytes cut in the middle of a
    // character at the copy's end are completed from the rest of that block.
    size_t cut = in->rawLength - start - consumed;
    if (cut && in->source) {
        uint8_t tail[16];
        size_t have = cut < sizeof tail ? cut : sizeof tail;
        memcpy(tail, in->raw + in->rawLength - have, have);
        // Bytes are added singly so that decoding stops at the character's end and the rest of the
        // block stays unconsumed for the next fill. With E3 81 left over in UTF-8, taking 82
        // completes one character: c2 is 3, p2 is 2 and have drops to 0.
        while (in->blockLeft && have < sizeof tail) {
            tail[have++] = *in->block++;
            in->blockLeft--;
            in->blockUsed++;
            size_t c2 = 0, p2 = 0;
            if (growWindow(in, in->end + 8))
                return 1;
            // The output limit of 16 bytes matches the 8 units of room just secured.
            int drc = decode(p, ctx, tail, have, (uint8_t *)(in->window + in->end), 16, &c2, &p2);
            if (p2) {
                in->end += p2 / sizeof(char16_t);
                memmove(tail, tail + c2, have - c2);
                have -= c2;
            }
            if (have == 0 || (drc && drc != CHARSET_ERR_INCOMPLETE))
                break;
        }
    }
    in->rawLength = 0;
    return 0;
}

size_t HtmlParser_cleanCharsetLabel(const char16_t *label, size_t length, char16_t *out, size_t room)
{
    // The test amounts to codes 33 to 126: printable ASCII without the space.
    auto isKept = [](char16_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c > ' ' && c < 127 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
    };
    size_t i = 0;
    while (i < length && !isKept(label[i]) && label[i] != ' ')
        i++;
    while (i < length && label[i] == ' ')
        i++;
    if (i + 2 <= length && (label[i] == 'x' || label[i] == 'X') && label[i + 1] == '-')
        i += 2;
    size_t n = 0;
    // One place is held back for the terminator, so room must be at least 1 and longer labels are
    // cut. Copying ends at the first space or control character.
    while (i < length && isKept(label[i]) && n + 1 < room)
        out[n++] = label[i++];
    // A trailing year of the form -19dd is dropped, so "gb2312-1980" becomes "gb2312".
    if (n >= 5 && out[n - 5] == '-' && out[n - 4] == '1' && out[n - 3] == '9' && out[n - 2] >= '0' &&
        out[n - 2] <= '9' && out[n - 1] >= '0' && out[n - 1] <= '9')
        n -= 5;
    out[n] = 0;
    return n;
}

int HtmlParser_setMetaCharset(Engine_Context *ctx, HtmlParser *p, const char16_t *label, size_t length)
{
    // A declaration that cannot be used is ignored with a return of 0; a non-zero return comes
    // only from closing the tree.
    if (p->transportNamed || !p->autoDetect || !label || !length)
        return 0;
    char16_t clean[64];
    if (!HtmlParser_cleanCharsetLabel(label, length, clean, 64))
        return 0;
    int id = -1;
    if (Charset_idFromName(clean, &id) != 0 || id < 0)
        return 0;
    Charset_State state;
    Charset_resetState(&state);
    Charset_Converter c = Charset_findConverter(id, CHARSET_UTF16, &state, p->decoder);
    Edr_Doc_setEncoding(p->doc, id);
    // Nothing needs decoding again in these cases, although the document's encoding has been
    // recorded. A declaration that matches the current decoder also settles the matter, so a later
    // one cannot cause a restart.
    if (c == p->decoder || c == Charset_copyBytes || p->settled) {
        if (c == p->decoder)
            p->settled = 1;
        return 0;
    }
    // Only a complete raw copy can be decoded again.
    if (!p->keepRaw || !p->input || p->input->rawStopped || !p->input->source)
        return 0;
    int rc = HtmlParser_closeToRoot(ctx, p);
    if (rc)
        return rc;
    // The id changes along with the decoder because HtmlInput_restart uses it to find the
    // byte-order mark.
    p->decoder = c;
    p->decoderState = state;
    p->charset = id;
    // Clearing this ends raw copying and makes the check above turn down later declarations, which
    // limits the parse to one restart. The flag below is a request that HtmlInput_restart carries
    // out and clears.
    p->keepRaw = 0;
    p->restart = 1;
    return 0;
}
