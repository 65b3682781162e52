/* Script operators: arithmetic in 32-bit integers and 16.16 numbers, where the extreme
 * integers stand for the infinities, comparisons, logic, texts and bits. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <string.h>

// The markers are compared as raw bits whatever the kind, and a computed infinity is pushed as an
// integer.
enum { PlusInf = 0x7FFFFFFF };
#define MinusInf ((int32_t)0x80000000)

// Here kind can also be ASNumNone or ASNumNaN, since popNum hands on what ASToNumber reports. Each
// operator decides what those two mean for it.
typedef struct {
    int kind;
    int32_t n;
} Num;

static int isInf(int32_t n) { return n == PlusInf || n == MinusInf; }

// Pops one value, converts it and then frees it, in that order because the conversion reads the
// payload. The right operand lies on top of the stack, so the first call in an operator yields the
// right operand and the second the left.
static Num popNum(ASContext *ctx)
{
    ZovValue v;
    ASPop(ctx, &v);
    Num r;
    r.kind = ASToNumber(ctx, v.payload, v.tag, &r.n);
    ASValueFree(ctx, &v);
    return r;
}

// Gives the operand as 16.16. Integers outside -32768 to 32767 lose their high bits, so infinity
// markers must be handled before this.
static int32_t mix(const Num *a) { return a->kind == ASNumFixed ? a->n : (int32_t)((uint32_t)a->n << 16); }

// The shift alone rounds down; a negative number with a fraction gets one added back. -1.5 is
// -98304, shifts to -2 and becomes -1, while -2.0 has no low bits and stays -2.
static int32_t towardZero(int32_t f) { return f >= 0 ? f >> 16 : (f >> 16) + ((f & 0xFFFF) ? 1 : 0); }

/* Integer operands: kind 0 counts as 0. */
static void asInt(Num *a) { if (a->kind == ASNumNone) { a->kind = ASNumInt; a->n = 0; } }

// Takes over t: callers do not free it afterwards. NULL becomes an empty text, and if even that
// cannot be allocated undefined is pushed, so the stack always gains one value and operators need
// no failure path of their own.
static void pushText(ASContext *ctx, char *t)
{
    if (!t) { t = ASStrDup(""); }
    if (!t) { ASPush(ctx, 0, ASTagUndefined); return; }
    ASPush(ctx, (intptr_t)t, ASTagString);
}

/* The text of a value: strings and String objects directly, others converted; null: none. */
static char *textOf(ASContext *ctx, ZovValue *v)
{
    // Moves the text out instead of copying it. The value is reset to undefined so that the later
    // ASValueFree does not release the text, which the caller must now free with ZovPortFree.
    if (v->tag == ASTagString) { char *t = (char *)v->payload; v->tag = ASTagUndefined; v->payload = 0; return t; }
    return ASToString(ctx, v->payload, v->tag);
}

// Builds a new text and leaves both inputs with the caller. A null input counts as empty. NULL
// comes back when the result would exceed ASTextMax, when the charge is refused or when memory
// runs out; pushText turns that into an empty text.
static char *concat(ASContext *ctx, const char *a, const char *b)
{
    size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0;
    if (la + lb > ASTextMax || !ASTextCharge(ctx, la + lb + 1)) return NULL;
    char *r = (char *)ZovPortMalloc(la + lb + 1);
    if (!r) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return NULL; }
    if (la) memcpy(r, a, la);
    if (lb) memcpy(r + la, b, lb);
    r[la + lb] = 0;
    return r;
}

// Computes B + A or B - A, where A is popped first and is the right operand.
static void addSub(ASContext *ctx, int sub)
{
    Num A = popNum(ctx);
    // An infinite A settles the result before B is looked at, even if B is NaN. Subtracting it
    // flips the sign: x - PlusInf is MinusInf. B is still popped and freed to keep the stack
    // balanced.
    if (isInf(A.n) && A.kind != ASNumNaN) {
        int32_t m = sub ? (A.n == PlusInf ? MinusInf : PlusInf) : A.n;
        ZovValue b; ASPop(ctx, &b); ASValueFree(ctx, &b);
        ASPush(ctx, m, ASTagInt);
        return;
    }
    if (A.kind == ASNumNaN) { ZovValue b; ASPop(ctx, &b); ASValueFree(ctx, &b); ASPush(ctx, 0, ASTagNaN); return; }
    Num B = popNum(ctx);
    // From here a kind of ASNumNone counts as integer 0, while NaN stays NaN and is caught next
    // for B.
    asInt(&A); asInt(&B);
    if (B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagNaN); return; }
    if (isInf(B.n)) { ASPush(ctx, B.n, ASTagInt); return; }
    if (A.kind == ASNumInt && B.kind == ASNumInt) {
        // Added as unsigned so that overflow wraps instead of being undefined.
        ASPush(ctx, (int32_t)(sub ? (uint32_t)B.n - (uint32_t)A.n : (uint32_t)B.n + (uint32_t)A.n), ASTagInt);
        return;
    }
    // As soon as one side is 16.16 both are: 1 + 0.5 is 65536 + 32768 = 98304, which is 1.5.
    int32_t a = mix(&A), b = mix(&B);
    ASPush(ctx, (int32_t)(sub ? (uint32_t)b - (uint32_t)a : (uint32_t)b + (uint32_t)a), ASTagFixed);
}

static void multiply(ASContext *ctx)
{
    Num A = popNum(ctx);
    // Zero, an infinity or ASNumNone on the right settles the product as an integer, so B is
    // removed without being converted.
    if (A.n == 0 || isInf(A.n) || A.kind == ASNumNone) {
        ZovValue b; ASPop(ctx, &b); ASValueFree(ctx, &b);
        ASPush(ctx, A.kind == ASNumNone ? 0 : A.n, ASTagInt);
        return;
    }
    Num B = popNum(ctx);
    if (B.n == 0 || isInf(B.n) || B.kind == ASNumNone) { ASPush(ctx, B.kind == ASNumNone ? 0 : B.n, ASTagInt); return; }
    if (B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagNaN); return; }
    if (A.kind == ASNumInt && B.kind == ASNumInt) {
        ASPush(ctx, (int32_t)((uint32_t)B.n * (uint32_t)A.n), ASTagInt);
        return;
    }
    ASPush(ctx, ZovFixedMul(mix(&B), mix(&A)), ASTagFixed);
}

// A is the divisor and B the dividend. The divisor is popped first but converted last, after
// popNum has popped and converted the dividend.
static void divide(ASContext *ctx)
{
    ZovValue av;
    ASPop(ctx, &av);
    Num B = popNum(ctx);
    Num A;
    A.kind = ASToNumber(ctx, av.payload, av.tag, &A.n);
    ASValueFree(ctx, &av);
    if (B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagNaN); return; }
    asInt(&B);
    if (A.kind == ASNumNaN) { A.kind = ASNumInt; A.n = 0; }
    asInt(&A);
    // Must precede the divisions below. 0 / 0 is NaN, 5 / 0 is PlusInf and -5 / 0 is MinusInf.
    if (A.n == 0) {
        if (B.n == 0) ASPush(ctx, 0, ASTagNaN);
        else ASPush(ctx, B.n > 0 ? PlusInf : MinusInf, ASTagInt);
        return;
    }
    if (isInf(A.n)) {
        // A finite number over an infinity is 0; two infinities give 1 when their signs agree and
        // -1 when they differ.
        ASPush(ctx, isInf(B.n) ? (A.n == B.n ? 1 : -1) : 0, ASTagInt);
        return;
    }
    if (A.kind == ASNumInt && B.kind == ASNumInt) {
        /* The most negative integer divided by -1 wraps as other integer overflow does. */
        if (A.n == -1) { ASPush(ctx, (int32_t)(0u - (uint32_t)B.n), ASTagInt); return; }
        // An exact quotient stays an integer, as 6 / 3 = 2. Otherwise the unscaled integers go to
        // ZovFixedDivWide for a 16.16 result, as 7 / 2 = 3.5, so operands above 32767 need not
        // pass through mix.
        if (B.n % A.n == 0) ASPush(ctx, B.n / A.n, ASTagInt);
        else ASPush(ctx, ZovFixedDivWide(B.n, A.n), ASTagFixed);
        return;
    }
    int32_t q = ZovFixedDiv(mix(&B), mix(&A));
    // A quotient with no fraction returns as an integer: 3.0 / 1.5 is 131072, its low sixteen bits
    // are zero, and 2 is pushed.
    if ((q & 0xFFFF) == 0) ASPush(ctx, q >> 16, ASTagInt);
    else ASPush(ctx, q, ASTagFixed);
}

static void modulo(ASContext *ctx)
{
    // The initialisers run from left to right, so A is the top of the stack, the divisor.
    Num A = popNum(ctx), B = popNum(ctx);
    if (A.kind == ASNumNaN || A.kind == ASNumNone || A.n == 0) { ASPush(ctx, 0, ASTagNaN); return; }
    if (A.kind == ASNumFixed || B.kind == ASNumFixed) {
        if (B.kind == ASNumNaN || B.kind == ASNumNone) { B.kind = ASNumInt; B.n = 0; }
        int32_t a = mix(&A), b = mix(&B);
        // Tested again after scaling, because a nonzero integer can become 0 in mix: 65536 shifted
        // left by sixteen leaves no bits.
        if (a == 0) { ASPush(ctx, 0, ASTagNaN); return; }
        // Here -1 is the smallest negative 16.16 step, and any value leaves remainder 0 by it; the
        // division itself could trap for the most negative dividend. Otherwise the raw remainder
        // is already 16.16: 5.5 % 2 is 360448 % 131072 = 98304, or 1.5.
        ASPush(ctx, a == -1 ? 0 : b % a, ASTagFixed);
        return;
    }
    if (B.kind == ASNumNaN || B.kind == ASNumNone) { ASPush(ctx, 0, ASTagNaN); return; }
    /* The remainder of the most negative integer by -1 is 0 (the division would trap). */
    ASPush(ctx, A.n == -1 ? 0 : B.n % A.n, ASTagInt);
}

static void compare(ASContext *ctx, int code)
{
    Num A = popNum(ctx), B = popNum(ctx);
    switch (code) {
    case 0x0E:
        if (A.kind == ASNumNaN || B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagBool); return; }
        asInt(&A); asInt(&B);
        if (isInf(A.n) || isInf(B.n)) { ASPush(ctx, 1, ASTagBool); return; }
        // Equal kinds compare raw numbers; mixed kinds are brought to 16.16 first, so 2 and 2.0
        // are both 131072.
        ASPush(ctx, A.kind == B.kind ? A.n == B.n : mix(&A) == mix(&B), ASTagBool);
        return;
    case 0x0F:
        // Less-than with a NaN has no answer and pushes undefined, whereas equality above pushes
        // false.
        if (A.kind == ASNumNaN || B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagUndefined); return; }
        asInt(&A); asInt(&B);
        ASPush(ctx, A.kind == B.kind ? B.n < A.n : mix(&B) < mix(&A), ASTagBool);
        return;
    default:   /* And, Or */
        if (A.kind == ASNumNaN || B.kind == ASNumNaN) { ASPush(ctx, 0, ASTagNaN); return; }
        asInt(&A); asInt(&B);
        // Both operands were popped and converted beforehand, so there is no short circuit here,
        // and the result is a boolean rather than one of the operands.
        ASPush(ctx, code == 0x10 ? (B.n != 0 && A.n != 0) : (B.n != 0 || A.n != 0), ASTagBool);
        return;
    }
}

static int isTextValue(const ZovValue *v) { return v->tag == ASTagString || v->tag == ASKindString; }

// Joins texts when at least one operand is text, and adds numbers otherwise. The text b comes
// first because it was pushed first and is the left operand.
static void add2(ASContext *ctx)
{
    ZovValue a, b;
    ASPop(ctx, &a);
    ASPop(ctx, &b);
    if (isTextValue(&a) || isTextValue(&b)) {
        char *ta = textOf(ctx, &a), *tb = textOf(ctx, &b);
        char *r = concat(ctx, tb, ta);
        ZovPortFree(ta); ZovPortFree(tb);
        // Still needed after textOf: a plain string was moved out and left as undefined, but a
        // String object is still held by its value.
        ASValueFree(ctx, &a); ASValueFree(ctx, &b);
        pushText(ctx, r);
        return;
    }
    Num A, B;
    ZovValue *vs[2] = {&a, &b};
    Num *ns[2] = {&A, &B};
    for (int i = 0; i < 2; ++i) {
        ZovValue *v = vs[i];
        if (v->tag == ASTagInt || v->tag == ASTagFixed || v->tag == ASTagBool) {
            ns[i]->kind = v->tag == ASTagFixed ? ASNumFixed : ASNumInt;
            ns[i]->n = (int32_t)v->payload;
            // An infinite operand is the result itself. The loop looks at a first, so the right
            // operand wins if both are infinite.
            if (isInf(ns[i]->n)) {
                ZovValue keep = *v;
                // The value now lives in keep; the tag is cleared so that freeing a and b leaves
                // it alone.
                v->tag = ASTagUndefined;
                ASValueFree(ctx, &a); ASValueFree(ctx, &b);
                ASPushValue(ctx, &keep);
                return;
            }
        } else {
            ns[i]->kind = ASToNumber(ctx, v->payload, v->tag, &ns[i]->n);
            // What does not convert to a number counts as integer 0, so this addition never pushes
            // NaN, unlike addSub.
            if (ns[i]->kind != ASNumInt && ns[i]->kind != ASNumFixed) { ns[i]->kind = ASNumInt; ns[i]->n = 0; }
        }
    }
    ASValueFree(ctx, &a); ASValueFree(ctx, &b);
    if (A.kind == ASNumInt && B.kind == ASNumInt) ASPush(ctx, (int32_t)((uint32_t)B.n + (uint32_t)A.n), ASTagInt);
    else ASPush(ctx, (int32_t)((uint32_t)mix(&B) + (uint32_t)mix(&A)), ASTagFixed);
}

static void less2(ASContext *ctx)
{
    ZovValue a, b;
    ASPop(ctx, &a);
    ASPop(ctx, &b);
    // Texts are compared only when both operands are text; with one text and one number both go
    // through the numeric path, where add2 would have joined them.
    if (isTextValue(&a) && isTextValue(&b)) {
        char *ta = textOf(ctx, &a), *tb = textOf(ctx, &b);
        int r;
        if (!tb) r = 0;
        else if (!ta) r = 1;
        else if (!*ta) r = *tb != 0;
        else r = strcmp(tb, ta) < 0;
        ZovPortFree(ta); ZovPortFree(tb);
        ASValueFree(ctx, &a); ASValueFree(ctx, &b);
        ASPush(ctx, r, ASTagBool);
        return;
    }
    Num A, B;
    ZovValue *vs[2] = {&a, &b};
    Num *ns[2] = {&A, &B};
    int bad = 0;
    for (int i = 0; i < 2; ++i) {
        ZovValue *v = vs[i];
        if (v->tag == ASTagInt || v->tag == ASTagBool || v->tag == ASTagUndefined) { ns[i]->kind = ASNumInt; ns[i]->n = (int32_t)v->payload; }
        else if (v->tag == ASTagFixed) { ns[i]->kind = ASNumFixed; ns[i]->n = (int32_t)v->payload; }
        else {
            ns[i]->kind = ASToNumber(ctx, v->payload, v->tag, &ns[i]->n);
            // Remembered rather than returned at once, so that both values are freed before
            // undefined is pushed.
            if (ns[i]->kind != ASNumInt && ns[i]->kind != ASNumFixed) bad = 1;
        }
    }
    ASValueFree(ctx, &a); ASValueFree(ctx, &b);
    if (bad) { ASPush(ctx, 0, ASTagUndefined); return; }
    int r;
    // The order of these tests settles ties: PlusInf < PlusInf and MinusInf < MinusInf both come
    // out false. They also have to precede mix, which would turn an integer PlusInf into -1.0.
    if (B.n == PlusInf) r = 0;
    else if (A.n == PlusInf) r = 1;
    else if (A.n == MinusInf) r = 0;
    else if (B.n == MinusInf) r = 1;
    else r = A.kind == B.kind ? B.n < A.n : mix(&B) < mix(&A);
    ASPush(ctx, r, ASTagBool);
}

static void equals2(ASContext *ctx)
{
    ZovValue a, b;
    ASPop(ctx, &a);
    ASPop(ctx, &b);
    int r = 0;
    if (a.tag == b.tag) {
        // The same payload under the same tag is equal without looking further, which covers one
        // object compared with itself and two null strings.
        if (a.payload == b.payload) r = 1;
        else if (a.tag == ASTagString) r = a.payload && b.payload && !strcmp((char *)a.payload, (char *)b.payload);
        else if (a.tag == ASKindNumber || a.tag == ASKindString) {
            char *ta = ASToString(ctx, a.payload, a.tag), *tb = ASToString(ctx, b.payload, b.tag);
            r = ta && tb ? !strcmp(ta, tb) : ta == tb;
            ZovPortFree(ta); ZovPortFree(tb);
        } else r = 0;
    } else if ((a.tag == ASTagString && b.tag < 128) || (b.tag == ASTagString && a.tag < 128)) {
        char *ta = ASToString(ctx, a.payload, a.tag), *tb = ASToString(ctx, b.payload, b.tag);
        // When a conversion fails, the pointer comparison is true only if both texts are NULL.
        r = ta && tb ? !strcmp(ta, tb) : ta == tb;
        ZovPortFree(ta); ZovPortFree(tb);
    } else if (a.tag == ASTagEmpty || a.tag == ASTagUndefined || b.tag == ASTagUndefined) {
        r = 0;
    } else {
        Num A, B;
        A.kind = ASToNumber(ctx, a.payload, a.tag, &A.n);
        B.kind = ASToNumber(ctx, b.payload, b.tag, &B.n);
        if (A.kind == ASNumNaN || A.kind == ASNumNone || B.kind == ASNumNaN || B.kind == ASNumNone) r = 0;
        else if (isInf(A.n)) r = 1;
        else if (A.kind == B.kind) r = A.n == B.n;
        else { int32_t d = mix(&A) - mix(&B); r = d >= 0 && d <= 511; }
    }
    ASValueFree(ctx, &a); ASValueFree(ctx, &b);
    ASPush(ctx, r, ASTagBool);
}

// The value a is popped for every code and freed once after the switch. The cases free only the
// further values they pop and the texts they took.
static void stringOps(ASContext *ctx, int code)
{
    ZovValue a;
    ASPop(ctx, &a);
    switch (code) {
    case 0x13: case 0x29: case 0x21: {
        ZovValue b;
        ASPop(ctx, &b);
        char *ta = textOf(ctx, &a), *tb = textOf(ctx, &b);
        if (code == 0x21) pushText(ctx, concat(ctx, tb, ta));
        else if (code == 0x13) ASPush(ctx, ta && tb ? !strcmp(ta, tb) : (!ta && !tb), ASTagBool);
        else ASPush(ctx, ta && tb ? strcmp(tb, ta) < 0 : (tb && !ta), ASTagBool);
        ZovPortFree(ta); ZovPortFree(tb);
        ASValueFree(ctx, &b);
        break;
    }
    case 0x14: { char *t = textOf(ctx, &a); ASPush(ctx, t ? (int32_t)strlen(t) : 0, ASTagInt); ZovPortFree(t); break; }
    case 0x15: {
        /* a is the count; then the index and the text. */
        ZovValue iv, sv;
        ASPop(ctx, &iv);
        ASPop(ctx, &sv);
        int32_t count, index;
        int kc = ASToNumber(ctx, a.payload, a.tag, &count), ki = ASToNumber(ctx, iv.payload, iv.tag, &index);
        // Fractions are cut toward zero, and a count or index that is not a number becomes 0.
        if (kc == ASNumFixed) count = towardZero(count); else if (kc != ASNumInt) count = 0;
        if (ki == ASNumFixed) index = towardZero(index); else if (ki != ASNumInt) index = 0;
        char *t = textOf(ctx, &sv);
        int32_t len = t ? (int32_t)strlen(t) : 0;
        if (index < 0) index = 0;
        if (!t || index > len || count <= 0) pushText(ctx, NULL);
        else {
            // Positions start at 1, and index 0 begins at the same place as 1. For "hello", index
            // 2 and count 3: start is 1, n is min(4, 3) = 3, and the result is "ell".
            int32_t start = index > 0 ? index - 1 : 0;
            // Compares the rest of the text with count instead of adding index and count, which
            // could overflow for a huge count.
            int32_t n = len - index + 1 < count ? len - index + 1 : count;
            // Matters for index 0, where the rest was computed one too long: "hello" with count 10
            // gives n = 6, cut to 5 here.
            if (start + n > len) n = len - start;
            pushText(ctx, ASStrNDup(t + start, n < 0 ? 0 : n));
        }
        ZovPortFree(t);
        ASValueFree(ctx, &iv);
        ASValueFree(ctx, &sv);
        break;
    }
    // Read as an unsigned byte, so codes above 127 do not turn negative. An empty text yields its
    // terminator, 0.
    case 0x32: { char *t = ASToString(ctx, a.payload, a.tag); ASPush(ctx, t ? (uint8_t)t[0] : 0, ASTagInt); ZovPortFree(t); break; }
    case 0x33: {
        int32_t n;
        int k = ASToNumber(ctx, a.payload, a.tag, &n);
        if (k == ASNumFixed) n >>= 16;
        if (k == ASNumInt || k == ASNumFixed) {
            // Only the low byte counts: 321 gives 65, the letter A.
            char c[2] = {(char)(n & 0xFF), 0};
            pushText(ctx, ASStrNDup(c, 1));
        } else pushText(ctx, NULL);
        break;
    }
    // A plain string moves through textOf and back to the stack without a copy; other values are
    // converted, and the original is freed below.
    case 0x4B: pushText(ctx, textOf(ctx, &a)); break;
    }
    ASValueFree(ctx, &a);
}

static void numberOps(ASContext *ctx, int code)
{
    ZovValue a;
    ASPop(ctx, &a);
    int32_t n = 0;
    int k;
    // Incrementing undefined starts from 0 and gives 1. For the other codes undefined goes through
    // ASToNumber.
    if (code == 0x50 && a.tag == ASTagUndefined) { k = ASNumInt; n = 0; }
    else k = ASToNumber(ctx, a.payload, a.tag, &n);
    if (a.tag == ASTagString && k == ASNumNone && code != 0x18) k = ASNumNaN;
    ASValueFree(ctx, &a);
    switch (code) {
    case 0x18:
        if (k == ASNumFixed) n = towardZero(n); else if (k != ASNumInt) n = 0;
        ASPush(ctx, n, ASTagInt);
        break;
    case 0x4A:
        if (k == ASNumInt) ASPush(ctx, n, ASTagInt);
        else if (k == ASNumFixed) ASPush(ctx, n, ASTagFixed);
        else ASPush(ctx, 0, ASTagNaN);
        break;
    default: {
        // One is 0x10000 for a 16.16 number, so 1.5 decremented is 98304 - 65536 = 32768, or 0.5.
        // The unsigned sums wrap at the ends of the range.
        int d = code == 0x50 ? 1 : -1;
        if (k == ASNumInt) ASPush(ctx, (int32_t)((uint32_t)n + (uint32_t)d), ASTagInt);
        else if (k == ASNumFixed) ASPush(ctx, (int32_t)((uint32_t)n + (uint32_t)(d * 0x10000)), ASTagFixed);
        else ASPush(ctx, 0, ASTagNaN);
    }
    }
}

// Operands become integers first: 16.16 numbers are cut toward zero and non-numbers count as 0. A,
// the top of the stack, is the shift count for codes 0x63 to 0x65.
static void bitOps(ASContext *ctx, int code)
{
    Num A = popNum(ctx), B = popNum(ctx);
    int32_t a, b;
    if (code == 0x62 && A.kind == ASNumFixed && A.n == PlusInf) a = -1;
    else a = A.kind == ASNumFixed ? towardZero(A.n) : A.kind == ASNumInt ? A.n : 0;
    b = B.kind == ASNumFixed ? towardZero(B.n) : B.kind == ASNumInt ? B.n : 0;
    // Only the low byte of the count is used, so 256 shifts by 0 and -1 shifts by 255.
    int s = a & 0xFF;
    int32_t r = 0;
    switch (code) {
    case 0x60: r = b & a; break;
    case 0x61: r = b | a; break;
    // C leaves shifts of 32 or more undefined, so large counts are answered apart: 0 for this one
    // and for 0x65, while the signed shift stops at 31 and leaves 0 or -1.
    case 0x62: r = b ^ a; break;
    case 0x63: r = s >= 32 ? 0 : (int32_t)((uint32_t)b << s); break;
    case 0x64: r = b >> (s >= 32 ? 31 : s); break;
    // The signed shift copies the sign bit downward and the first mask removes those copies: -8 by
    // 1 gives 0x7FFFFFFC. The last mask clears the top bit even for a count of 0, so the result is
    // never negative.
    case 0x65: r = s >= 32 ? 0 : (int32_t)((uint32_t)(b >> s) & (0xFFFFFFFFu >> s) & 0x7FFFFFFFu); break;
    }
    ASPush(ctx, r, ASTagInt);
}

static void typeOf(ASContext *ctx)
{
    ZovValue a;
    ASPop(ctx, &a);
    const char *name;
    switch (a.tag) {
    case 11: case 66: name = "function"; break;
    case ASTagClipProperty: case ASTagInt: case ASTagFixed: name = "number"; break;
    case ASTagString: name = "string"; break;
    case ASTagBool: name = "boolean"; break;
    case ASTagUndefined: name = "undefined"; break;
    case ASTagEmpty: name = "null"; break;
    default: name = a.tag == ASKindClip ? "movieclip" : "object"; break;
    }
    if (a.tag == ASKindClip) name = "object";
    ASValueFree(ctx, &a);
    // The name is a literal, so a heap copy is pushed that can later be freed like any other text.
    pushText(ctx, ASStrDup(name));
}

// Operands are taken from the stack and the result is left there. An unknown code falls to the
// default and leaves the stack untouched.
void ASOperator(ASContext *ctx, int code)
{
    switch (code) {
    case 0x0A: addSub(ctx, 0); break;
    case 0x0B: addSub(ctx, 1); break;
    case 0x0C: multiply(ctx); break;
    case 0x0D: divide(ctx); break;
    case 0x0E: case 0x0F: case 0x10: case 0x11: compare(ctx, code); break;
    case 0x12: {
        ZovValue a;
        ASPop(ctx, &a);
        int r;
        // Tags 64 to 127 count as true without conversion, so their negation is 0. Below, anything
        // that does not convert to a number counts as false, and its negation is 1.
        if (a.tag >= 64 && a.tag < 128) r = 0;
        else {
            int32_t n;
            int k = ASToNumber(ctx, a.payload, a.tag, &n);
            r = (k != ASNumInt && k != ASNumFixed) || n == 0;
        }
        ASValueFree(ctx, &a);
        ASPush(ctx, r, ASTagBool);
        break;
    }
    case 0x13: case 0x14: case 0x15: case 0x21: case 0x29: case 0x32: case 0x33: case 0x4B: stringOps(ctx, code); break;
    case 0x18: case 0x4A: case 0x50: case 0x51: numberOps(ctx, code); break;
    case 0x3F: modulo(ctx); break;
    case 0x44: typeOf(ctx); break;
    case 0x47: add2(ctx); break;
    case 0x48: less2(ctx); break;
    case 0x49: equals2(ctx); break;
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: bitOps(ctx, code); break;
    case 0x35: case 0x36: case 0x37: break;   /* the multi-byte text actions leave the stack as it is */
    case 0x30: {
        Num A = popNum(ctx);
        int32_t lim = A.kind == ASNumFixed ? ZovFixedRound(A.n) : A.kind == ASNumInt ? A.n : 0;
        uint32_t r = ASNextRandom(ctx);
        // Gives 0 to lim - 1, or 0 for a limit that is not positive; the sequence has advanced by
        // one step either way. The low eight bits are dropped because they repeat quickly in this
        // kind of generator.
        ASPush(ctx, lim > 0 ? (int32_t)((r >> 8) % (uint32_t)lim) : 0, ASTagInt);
        break;
    }
    case 0x2D: {
        Num n = popNum(ctx);
        int32_t count = n.kind == ASNumFixed ? ZovFixedRound(n.n) : n.kind == ASNumInt ? n.n : 0;
        /* The command and its arguments, the command first; more than any command reads are dropped. */
        ZovValue args[8];
        int argc = 0;
        // Also stops when the stack is empty, so a count larger than the stack does no harm.
        for (int32_t i = 0; i < count && ctx->top >= 0; ++i) {
            ZovValue v;
            ASPop(ctx, &v);
            // Values beyond the eighth are still popped and freed, which leaves the stack as if
            // they had been used.
            if (argc < 8) args[argc++] = v; else ASValueFree(ctx, &v);
        }
        ZovValue r = {ASTagInt, -1};
        // Sets the integer -1 again, since a failed command may have changed r before giving up.
        if (!ASRunCommand(ctx, argc, args, &r)) { r.tag = ASTagInt; r.payload = -1; }
        ASPushValue(ctx, &r);
        break;
    }
    default: break;
    }
}

// The context is ignored and the seed is static, so all contexts draw from the same sequence,
// which starts alike in every run. The unsigned product wraps modulo 2^32, as the generator
// requires. Its lowest bit merely alternates, because multiplier and increment are both odd;
// callers shift low bits away.
uint32_t ASNextRandom(ASContext *)
{
    /* One sequence for RandomNumber and Math.random. */
    static uint32_t seed = 0x2545F491u;
    seed = seed * 1103515245u + 12345u;
    return seed;
}
