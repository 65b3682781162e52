/* String: the constructor and the String.prototype methods, on String objects and on plain
 * string values. Texts are bytes: positions and lengths count bytes and case conversion knows
 * only ASCII letters. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <string.h>

/* The receiver's text, or null when it has none. */
static const char *receiverText(const ZovValue *recv)
{
    // The text is borrowed from the value or the String object: callers must not free it, and they
    // copy what they return. A String object whose native is null gives null as well.
    if (!recv) return NULL;
    if (recv->tag == ASTagString) return (const char *)recv->payload;
    if (recv->tag == ASKindString && recv->payload) return (const char *)((ZovScriptObject *)recv->payload)->native;
    return NULL;
}

static void undefinedResult(ZovValue *result)
{
    // Callers return 1 after this, so undefined is handed over as a set result.
    result->tag = ASTagUndefined;
    result->payload = 0;
}

static int intResult(ZovValue *result, int32_t n)
{
    result->tag = ASTagInt;
    result->payload = n;
    return 1;
}

/* An argument's text: a string as it is (borrowed), anything else converted (owned). */
static const char *argText(ASContext *ctx, const ZovValue *v, char **owned)
{
    *owned = NULL;
    // A string payload is returned without a copy and is valid until the arguments are freed.
    // Callers may free *owned in either case, as it is NULL here. An undefined argument has no
    // text and gives NULL.
    if (v->tag == ASTagString) return (const char *)v->payload;
    *owned = ASToString(ctx, v->payload, v->tag);
    return *owned;
}

int ASStringConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[1]) { ASFreeArgs(ctx, argc, args); return 0; }
    char *text = NULL;
    // A string argument is not copied: its text moves into the new object, and retagging the
    // argument as undefined keeps ASFreeArgs from freeing it as a string. Any other kind yields a
    // fresh text, or NULL for undefined.
    if (argc == 0) text = ASStrDup("");
    else if (args[0].tag == ASTagString) { text = (char *)args[0].payload; args[0].tag = ASTagUndefined; }
    else if (args[0].tag == ASTagNaN) text = ASStrDup("NaN");
    else text = ASToString(ctx, args[0].payload, args[0].tag);
    ASFreeArgs(ctx, argc, args);
    ZovScriptObject *o = ASObjectNew();
    // Until ASObjectLink hands the text to the object it belongs to this function, so it is freed
    // here.
    if (!o) { ZovPortFree(text); ASReportMemory(ctx); return 0; }
    ASObjectLink(ctx, o, ASKindString, text);
    ZovScriptObject *proto = ASClassPrototype(ctx, 1);
    if (proto) {
        ZovValue pv = {ASKindPlain, (intptr_t)proto};
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &o->vars, "__proto__", &pv);
    }
    // The length is stored as an ordinary member when the object is made, not worked out on
    // reading. A missing text counts as 0.
    ZovValue len = {ASTagInt, text ? (intptr_t)strlen(text) : 0};
    ASTreeSet(ctx, &o->vars, "length", &len);
    result->tag = ASKindString;
    result->payload = (intptr_t)o;
    return 1;
}

int ASStringCharAt(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    int32_t pos = 0;
    int numeric = argc > 0 && ASArgNumber(ctx, &args[0], ASRoundNearest, &pos);
    ASFreeArgs(ctx, argc, args);
    if (!t) { undefinedResult(result); return 1; }
    // In "abc" position 2 gives "c"; position 3, a negative position and a missing or non-numeric
    // argument all give the empty text.
    if (numeric && pos >= 0 && (size_t)pos < strlen(t)) return ASTextResult(ctx, t + pos, 1, result);
    return ASTextResult(ctx, "", 0, result);
}

int ASStringCharCodeAt(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    if (argc == 0 || !t) { ASFreeArgs(ctx, argc, args); return 0; }
    int32_t pos = 0;
    ASArgNumber(ctx, &args[0], ASRoundTrunc, &pos);
    ASFreeArgs(ctx, argc, args);
    // A negative position answers with the text "NaN", while one beyond the terminator answers
    // with the NaN tag; a script can tell the two apart by type.
    if (pos < 0) return ASTextResult(ctx, "NaN", 3, result);
    /* The terminator answers for its own position; there is no byte beyond it. */
    if ((size_t)pos > strlen(t)) { result->tag = ASTagNaN; result->payload = 0; return 1; }
    // The cast keeps bytes from 128 up positive, so byte 0xE9 gives 233. In "abc" position 3 gives
    // 0.
    return intResult(result, (uint8_t)t[pos]);
}

int ASStringConcat(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    // A receiver without text takes part as a single space.
    if (!t) t = " ";
    size_t total = strlen(t);
    // The work is done in two passes: the arguments are first turned into texts and measured, then
    // one buffer of the exact size is filled. For a call without arguments no list is needed and
    // texts stays NULL.
    char **texts = argc ? (char **)ZovPortMalloc(sizeof(char *) * (size_t)argc) : NULL;
    if (argc && !texts) { ASFreeArgs(ctx, argc, args); ASReportMemory(ctx); return 0; }
    for (int i = 0; i < argc; ++i) {
        char *owned;
        const char *a = argText(ctx, &args[i], &owned);
        // A converted text is taken over and a borrowed one is copied, so the loop at the end can
        // free all entries alike. An argument without text leaves NULL and adds nothing.
        texts[i] = owned ? owned : a ? ASStrDup(a) : NULL;
        if (texts[i]) total += strlen(texts[i]);
    }
    int r = 0;
    // Both limits are tested before the buffer is allocated; the extra byte is the terminator.
    if (total <= ASTextMax && ASTextCharge(ctx, total + 1)) {
        char *out = (char *)ZovPortMalloc(total + 1);
        if (out) {
            char *w = out;
            size_t l = strlen(t);
            memcpy(w, t, l);
            w += l;
            for (int i = 0; i < argc; ++i)
                if (texts[i]) { l = strlen(texts[i]); memcpy(w, texts[i], l); w += l; }
            *w = 0;
            result->tag = ASTagString;
            result->payload = (intptr_t)out;
            r = 1;
        } else {
            ASReportMemory(ctx);
        }
    } else if (!ctx->outOfMemory) {
        // ASTextCharge has reported already when the allowance for the run is spent. What is left
        // to report here is a text longer than ASTextMax.
        ASReportMemory(ctx);
    }
    // Success and failure both come through here; the result is in a buffer of its own and does
    // not refer to these texts.
    for (int i = 0; i < argc; ++i) ZovPortFree(texts[i]);
    ZovPortFree(texts);
    ASFreeArgs(ctx, argc, args);
    return r;
}

int ASStringFromCharCode(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    // Holds up to 256 characters; arguments after the 256th are ignored.
    char buf[257];
    int n = 0;
    for (int i = 0; i < argc && i < 256; ++i) {
        int32_t c;
        // The first argument that is no number ends the text, and the characters before it are
        // kept.
        if (!ASArgNumber(ctx, &args[i], ASRoundNearest, &c)) break;
        // The low byte alone is kept, so 321 gives 65, the letter A.
        buf[n++] = (char)(uint8_t)c;
        /* A zero byte ends the text as the terminator would. */
        if (!buf[n - 1]) { --n; break; }
    }
    ASFreeArgs(ctx, argc, args);
    return ASTextResult(ctx, buf, n, result);
}

/* The search text of indexOf and lastIndexOf and the start position; 0 when there is no
 * argument (the result is undefined then). */
static int searchArgs(ASContext *ctx, int argc, ZovValue *args, char **owned, const char **needle)
{
    // owned and needle stay unset in this case, so a caller must not free or read them after a 0.
    if (argc == 0) return 0;
    *needle = argText(ctx, &args[0], owned);
    return 1;
}

static int32_t fromArg(ASContext *ctx, int argc, ZovValue *args, int32_t length, int32_t missing)
{
    // missing is the caller's default: 0 for a search forward, the last position for a search
    // backward.
    if (argc < 2) return missing;
    int32_t from;
    if (!ASArgNumber(ctx, &args[1], ASRoundNearest, &from) || from < 0) from = 0;
    // A start past the end is moved to the last byte and not refused: for length 6, 99 becomes 5.
    // With an empty text this gives -1, which both searches must cope with.
    if (from >= length) from = length - 1;
    return from;
}

int ASStringIndexOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    char *owned;
    const char *needle;
    if (!t || !searchArgs(ctx, argc, args, &owned, &needle)) { ASFreeArgs(ctx, argc, args); undefinedResult(result); return 1; }
    int32_t length = (int32_t)strlen(t);
    int32_t from = fromArg(ctx, argc, args, length, 0);
    int32_t found = -1;
    // An empty or missing search text skips the loop and answers -1.
    size_t nl = needle ? strlen(needle) : 0;
    // The start is raised to 0 for the -1 an empty text produces. strncmp stops at the terminator,
    // so a match cannot run past the end. In "banana", "an" is found at 1, or at 3 when the search
    // starts at 2.
    if (nl)
        for (int32_t p = from < 0 ? 0 : from; p < length; ++p)
            if (t[p] == needle[0] && !strncmp(t + p, needle, nl)) { found = p; break; }
    ZovPortFree(owned);
    ASFreeArgs(ctx, argc, args);
    return intResult(result, found);
}

int ASStringLastIndexOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    char *owned;
    const char *needle;
    if (!t || !searchArgs(ctx, argc, args, &owned, &needle)) { ASFreeArgs(ctx, argc, args); undefinedResult(result); return 1; }
    int32_t length = (int32_t)strlen(t);
    int32_t from = fromArg(ctx, argc, args, length, length - 1);
    int32_t found = -1;
    int32_t nl = needle ? (int32_t)strlen(needle) : 0;
    // i walks down over the last byte of a possible match. In "banana" with "na", i = 5 is an "a"
    // and the match begins at 5 - 2 + 1 = 4. The test for a start of at least 0 keeps the
    // comparison from reading before the text.
    if (nl)
        for (int32_t i = from; i >= 0; --i)
            if (t[i] == needle[nl - 1] && i - nl + 1 >= 0 && !strncmp(t + i - nl + 1, needle, (size_t)nl)) {
                found = i - nl + 1;
                break;
            }
    ZovPortFree(owned);
    ASFreeArgs(ctx, argc, args);
    return intResult(result, found);
}

int ASStringSlice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    if (!t || argc == 0) { ASFreeArgs(ctx, argc, args); undefinedResult(result); return 1; }
    int32_t length = (int32_t)strlen(t), start = 0, end = length;
    ASArgNumber(ctx, &args[0], ASRoundNearest, &start);
    // A negative start counts from the end: in "hello", -3 becomes 2, and -9 is held at 0.
    if (start < 0) { start += length; if (start < 0) start = 0; }
    if (argc > 1) {
        ASArgNumber(ctx, &args[1], ASRoundNearest, &end);
        if (end > length) end = length;
        // With "hello", start 1 and end -1, the end becomes 4 and the result is "ell". An end that
        // is still negative after this falls to the empty case below.
        if (end < 0) end += length;
    }
    ASFreeArgs(ctx, argc, args);
    if (start >= length || start >= end) return ASTextResult(ctx, "", 0, result);
    return ASTextResult(ctx, t + start, end - start, result);
}

int ASStringSplit(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    if (!t) { ASFreeArgs(ctx, argc, args); undefinedResult(result); return 1; }
    char *owned = NULL;
    const char *sep = argc > 0 ? argText(ctx, &args[0], &owned) : NULL;
    int32_t limit = -1;
    // Without a second argument the limit stays -1, meaning none. A negative or non-numeric limit
    // becomes 0, which leaves the array empty when the separator is a single byte.
    if (argc > 1 && (!ASArgNumber(ctx, &args[1], ASRoundNearest, &limit) || limit < 0)) limit = 0;
    ZovScriptObject *a = ASArrayNew(ctx);
    if (!a) { ZovPortFree(owned); ASFreeArgs(ctx, argc, args); return 0; }
    result->tag = ASKindArray;
    result->payload = (intptr_t)a;
    int32_t n = 0;
    // Text is cut only at a separator of exactly one byte. With any other separator, or none, the
    // whole text becomes element 0 and the limit is not looked at.
    if (!sep || strlen(sep) != 1) {
        ZovValue v = {ASTagUndefined, 0};
        if (ASTextResult(ctx, t, -1, &v)) ASArraySetElement(ctx, a, 0, &v);
    } else if (limit != 0) {
        const char *piece = t;
        int stopped = 0;
        for (const char *p = t; *p && !ctx->outOfMemory; ++p) {
            if (*p != sep[0]) continue;
            ZovValue v = {ASTagUndefined, 0};
            // If a piece cannot be stored, the loop ends and the array is still returned with the
            // pieces it has.
            if (!ASTextResult(ctx, piece, (int)(p - piece), &v) || !ASArraySetElement(ctx, a, (uint32_t)n++, &v)) break;
            piece = p + 1;
            // Marks that the limit ended the loop, so that the rest is not added below: "a,b,c"
            // with limit 2 gives "a" and "b".
            if (limit > 0 && n >= limit) { stopped = 1; break; }
        }
        // The text after the last separator has no separator behind it to trigger the loop. It may
        // be empty: "a," gives "a" and "".
        if (!stopped && !ctx->outOfMemory) {
            ZovValue v = {ASTagUndefined, 0};
            if (ASTextResult(ctx, piece, -1, &v)) ASArraySetElement(ctx, a, (uint32_t)n, &v);
        }
    }
    // sep may point into owned or into the arguments, so both must last until the cutting is done.
    ZovPortFree(owned);
    ASFreeArgs(ctx, argc, args);
    return 1;
}

int ASStringSubstr(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    if (!t) { ASFreeArgs(ctx, argc, args); return ASTextResult(ctx, "", 0, result); }
    if (argc == 0) { undefinedResult(result); return 1; }
    int32_t length = (int32_t)strlen(t), start, count = 0;
    int numericStart = ASArgNumber(ctx, &args[0], ASRoundTrunc, &start);
    int hasCount = argc > 1;
    // A count that is zero, negative or not numeric is treated as unusable and gives the empty
    // text below, whereas a missing count means up to the end.
    int countOk = hasCount && ASArgNumber(ctx, &args[1], numericStart ? ASRoundTrunc : ASRoundFloor, &count) && count > 0;
    ASFreeArgs(ctx, argc, args);
    if (!numericStart) start = 0;
    else if (start < 0) { start += length; if (start < 0) start = 0; }
    if (start > length) return ASTextResult(ctx, "", 0, result);
    if (!hasCount) return ASTextResult(ctx, numericStart ? t + start : t, -1, result);
    if (!countOk) return ASTextResult(ctx, "", 0, result);
    // Comparing with what is left avoids adding start and count, a sum that could overflow. In
    // "hello", start 3 and count 9 leave 2 bytes, "lo".
    if (count > length - start) count = length - start;
    return ASTextResult(ctx, t + start, count, result);
}

int ASStringSubstring(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    const char *t = receiverText(recv);
    if (!t) { ASFreeArgs(ctx, argc, args); return ASTextResult(ctx, " ", 1, result); }
    if (argc == 0) { undefinedResult(result); return 1; }
    int32_t length = (int32_t)strlen(t), start, end = 0;
    int numericStart = ASArgNumber(ctx, &args[0], ASRoundTrunc, &start);
    int hasEnd = argc > 1;
    int endOk = hasEnd && ASArgNumber(ctx, &args[1], ASRoundFloor, &end);
    ASFreeArgs(ctx, argc, args);
    if (!numericStart) {
        if (!hasEnd) return ASTextResult(ctx, t, -1, result);
        // With an unusable start and an end that is unusable or not positive, the answer is a
        // single space and not the empty text.
        if (!endOk || end <= 0) return ASTextResult(ctx, " ", 1, result);
        return ASTextResult(ctx, t, end < length ? end : length, result);
    }
    if (!hasEnd) {
        if (start <= 0) return ASTextResult(ctx, t, -1, result);
        return ASTextResult(ctx, start < length ? t + start : "", -1, result);
    }
    // An unusable or negative end acts as position 0, and the two ends change places: "hello" with
    // 3 and -1 gives "hel".
    if (!endOk || end < 0) {
        if (start <= 0) return ASTextResult(ctx, "", 0, result);
        return ASTextResult(ctx, t, start < length ? start : length, result);
    }
    // The ends may come in either order: "hello" with 4 and 1 gives bytes 1 to 3, "ell". The
    // clamps must follow the swap, since before it start could be the one beyond the length: 9 and
    // 2 become 2 and 5, "llo".
    if (end < start) { int32_t s = start; start = end; end = s; }
    if (start < 0) start = 0;
    if (end > length) end = length;
    if (start >= end) return ASTextResult(ctx, "", 0, result);
    return ASTextResult(ctx, t + start, end - start, result);
}

static int changeCase(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result, int upper)
{
    ASFreeArgs(ctx, argc, args);
    const char *t = receiverText(recv);
    // The result is a fresh copy that is then changed in place, so the receiver's text stays as it
    // was. A receiver without text gives a single space.
    if (!ASTextResult(ctx, t ? t : " ", -1, result)) return 0;
    for (char *p = (char *)result->payload; *p; ++p) {
        // Upper and lower case ASCII letters lie 32 apart. Other bytes are left alone, so the
        // length does not change.
        if (upper && *p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
        else if (!upper && *p >= 'A' && *p <= 'Z') *p = (char)(*p + 32);
    }
    return 1;
}

int ASStringToLowerCase(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    return changeCase(ctx, recv, argc, args, result, 0);
}

int ASStringToUpperCase(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    return changeCase(ctx, recv, argc, args, result, 1);
}
