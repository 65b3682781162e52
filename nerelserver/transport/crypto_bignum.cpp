/* Big numbers of 16-bit words and the RSA public operations over them. Words are kept most
 * significant first, as the bytes on the wire; the loops below index from the low end. */
#include "crypto_primitives.h"

#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include <errno.h>

namespace {

/* Word i counted from the least significant end; 0 past the top. */
inline uint32_t low(const uint16_t *x, size_t len, size_t i) { return i < len ? x[len - 1 - i] : 0; }

// Counts the words left after the leading zero words; the number zero gives 0.
size_t significant(const uint16_t *x, size_t len)
{
    size_t skip = 0;
    while (skip < len && x[skip] == 0)
        ++skip;
    return len - skip;
}

// The lengths may differ, since the shorter number reads as zero-extended: {0, 5} equals {5}. The
// highest differing word decides.
int compare(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen)
{
    size_t n = aLen > bLen ? aLen : bLen;
    for (size_t i = n; i-- > 0;) {
        uint32_t x = low(a, aLen, i), y = low(b, bLen, i);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

/* x -= m over len words where x >= m (x may have one more word at x[-1]'s place: xTop). */
void subtractInPlace(uint16_t *x, size_t len, const uint16_t *m, uint32_t *xTop)
{
    int32_t borrow = 0;
    for (size_t i = 0; i < len; ++i) {
        // The signed difference goes negative exactly when a borrow is needed: 3 - 5 is -2, stored
        // as 0xFFFE with borrow 1.
        int32_t d = (int32_t)x[len - 1 - i] - (int32_t)m[len - 1 - i] - borrow;
        borrow = d < 0;
        x[len - 1 - i] = (uint16_t)d;
    }
    // A borrow out of the highest word is paid by the extra top word.
    if (xTop)
        *xTop -= (uint32_t)borrow;
}

/* The byte count of a piece without its leading zero bytes. */
size_t trimmedLength(const crypto_block *p, const uint8_t **start)
{
    size_t skip = 0;
    while (skip < p->length && p->data[skip] == 0)
        ++skip;
    *start = p->data + skip;
    // A piece of zero bytes only gives length 0, with start just past its end, so callers test the
    // length before reading through start.
    return p->length - skip;
}

// A null pointer is acceptable only for an empty piece.
bool validPiece(const crypto_block *p) { return p && (p->data || p->length == 0); }

/* base^exponent mod modulus as modulus-length bytes in out. */
int powerBytes(const uint8_t *base, size_t baseLen, const crypto_block *modulus, const crypto_block *exponent,
               uint8_t *out, size_t *modLen)
{
    const uint8_t *m, *e;
    size_t k = trimmedLength(modulus, &m);
    size_t eLen = trimmedLength(exponent, &e);
    *modLen = k;
    // The size limit protects the fixed arrays below, and k == 0 is tested first so that m[k - 1]
    // exists. The modulus must be odd because Montgomery reduction needs the inverse of its lowest
    // word modulo 2^16.
    if (k == 0 || k > 2 * CRYPTO_BN_MAX_WORDS || !(m[k - 1] & 1))
        return CRYPTO_EMODULUS;
    // Without this test, k - baseLen would wrap around in the copy below.
    if (baseLen > k)
        return CRYPTO_ELONGER;
    size_t n = (k + 1) / 2;
    uint16_t mw[CRYPTO_BN_MAX_WORDS], bw[CRYPTO_BN_MAX_WORDS] = {0}, rw[CRYPTO_BN_MAX_WORDS];
    uint8_t padded[2 * CRYPTO_BN_MAX_WORDS] = {0};
    bn_from_bytes(mw, m, k);
    // The base is right-aligned in k bytes, so that it converts to the same n words as the
    // modulus; bn_mod_exp takes one length for both.
    memcpy(padded + k - baseLen, base, baseLen);
    bn_from_bytes(bw, padded, k);
    // bn_mont_mul stays within its bounds only for operands below the modulus, so a larger base is
    // rejected, not reduced.
    if (bn_not_less(bw, n, mw, n))
        return CRYPTO_ESIZE;
    int rc = bn_mod_exp(bw, e, eLen, mw, n, rw);
    if (rc == CRYPTO_OK)
        bn_to_bytes(out, rw, k);
    // The base and the result may be message contents, so the copies on the stack are wiped on
    // success and on failure of the exponentiation.
    memset(bw, 0, sizeof bw);
    memset(rw, 0, sizeof rw);
    memset(padded, 0, sizeof padded);
    return rc;
}
} // namespace

// With an odd byte count the top word receives a single byte: 01 02 03 becomes 0x0001, 0x0203. The
// caller provides room for (byteCount + 1) / 2 words.
size_t bn_from_bytes(uint16_t *words, const uint8_t *bytes, size_t byteCount)
{
    size_t n = (byteCount + 1) / 2;
    for (size_t i = 0; i < n; ++i) {
        /* Word i from the low end holds bytes count-2i-2 and count-2i-1. */
        size_t lo = byteCount - 1 - 2 * i;
        uint16_t w = bytes[lo];
        if (lo >= 1)
            w |= (uint16_t)(bytes[lo - 1] << 8);
        words[n - 1 - i] = w;
    }
    return n;
}

// The inverse of bn_from_bytes. words must hold exactly (byteCount + 1) / 2 words; for an odd
// count the high byte of the top word is not written.
void bn_to_bytes(uint8_t *bytes, const uint16_t *words, size_t byteCount)
{
    size_t n = (byteCount + 1) / 2;
    for (size_t i = 0; i < n; ++i) {
        size_t lo = byteCount - 1 - 2 * i;
        uint16_t w = words[n - 1 - i];
        bytes[lo] = (uint8_t)w;
        if (lo >= 1)
            bytes[lo - 1] = (uint8_t)(w >> 8);
    }
}

// The sum is built in tmp, low end first, and copied at the end, so out may overlap either
// operand.
int bn_add(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen, uint16_t *out, size_t outLen)
{
    size_t n = aLen > bLen ? aLen : bLen;
    uint16_t tmp[2 * CRYPTO_BN_MAX_WORDS + 2];
    // One word beyond the longer operand is needed for the final carry.
    if (n + 1 > sizeof tmp / sizeof tmp[0])
        return CRYPTO_ESIZE;
    uint32_t carry = 0;
    for (size_t i = 0; i <= n; ++i) {
        uint32_t s = low(a, aLen, i) + low(b, bLen, i) + carry;
        tmp[i] = (uint16_t)s;
        carry = s >> 16;
    }
    size_t used = n + 1;
    while (used > 0 && tmp[used - 1] == 0)
        --used;
    // The size of the value decides, not the operand lengths: 0xFFFF + 1 needs two words and fails
    // with outLen 1, while long operands with leading zeros may fit a short out.
    if (used > outLen)
        return CRYPTO_ESIZE;
    for (size_t i = 0; i < outLen; ++i)
        out[outLen - 1 - i] = i < used ? tmp[i] : 0;
    return CRYPTO_OK;
}

// Gives the absolute difference: the operands are swapped when a is smaller, so 3 and 5 give 2,
// and the caller is not told of the swap.
int bn_sub(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen, uint16_t *out, size_t outLen)
{
    if (compare(a, aLen, b, bLen) < 0) {
        const uint16_t *t = a;
        a = b;
        b = t;
        size_t tl = aLen;
        aLen = bLen;
        bLen = tl;
    }
    // The larger operand must fit, even where the difference would be shorter: 0x10000 - 0xFFFF is
    // refused with outLen 1.
    if (significant(a, aLen) > outLen)
        return CRYPTO_ESIZE;
    int32_t borrow = 0;
    for (size_t i = 0; i < outLen; ++i) {
        int32_t d = (int32_t)low(a, aLen, i) - (int32_t)low(b, bLen, i) - borrow;
        borrow = d < 0;
        out[outLen - 1 - i] = (uint16_t)d;
    }
    return CRYPTO_OK;
}

int bn_mul_word(const uint16_t *a, size_t aLen, uint16_t w, uint16_t *out, size_t outLen)
{
    uint16_t tmp[2 * CRYPTO_BN_MAX_WORDS + 2];
    // The extra word receives the last carry, as low() reads 0 there.
    size_t n = significant(a, aLen) + 1;
    if (n > sizeof tmp / sizeof tmp[0])
        return CRYPTO_ESIZE;
    uint32_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        // This cannot overflow 32 bits: 0xFFFF * 0xFFFF plus a carry of at most 0xFFFF is no more
        // than 0xFFFF0000.
        uint32_t p = low(a, aLen, i) * (uint32_t)w + carry;
        tmp[i] = (uint16_t)p;
        carry = p >> 16;
    }
    while (n > 0 && tmp[n - 1] == 0)
        --n;
    if (n > outLen)
        return CRYPTO_ESIZE;
    for (size_t i = 0; i < outLen; ++i)
        out[outLen - 1 - i] = i < n ? tmp[i] : 0;
    return CRYPTO_OK;
}

int bn_greater(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen)
{
    return compare(a, aLen, b, bLen) > 0;
}

int bn_not_less(const uint16_t *a, size_t aLen, const uint16_t *b, size_t bLen)
{
    return compare(a, aLen, b, bLen) >= 0;
}

// out needs room only for the significant words of m; a longer out is filled with leading zeros. A
// zero modulus is refused.
int bn_mod(const uint16_t *a, size_t aLen, const uint16_t *m, size_t mLen, uint16_t *out, size_t outLen)
{
    size_t ms = significant(m, mLen);
    if (ms == 0)
        return CRYPTO_EMODULUS;
    if (outLen < ms)
        return CRYPTO_ESIZE;
    // Skipping the leading zero words makes mt[0] nonzero, which gives the quick comparison of top
    // words its meaning.
    const uint16_t *mt = m + (mLen - ms);
    /* Shift a in bit by bit from the top, keeping the remainder below m (one spare word holds the
     * bit shifted out before the subtraction). */
    uint16_t *r = static_cast<uint16_t *>(calloc(ms, sizeof(uint16_t)));
    if (!r)
        return CRYPTO_ENOMEM;
    for (size_t wi = 0; wi < aLen; ++wi) {
        for (int bit = 15; bit >= 0; --bit) {
            // As r was below m, the shifted value is below 2m and one subtraction is enough. The
            // bit shifted out cancels against the final borrow: with m = 0xFFF1 and r = 0xC000,
            // shifting in a 0 gives 0x8000 with top 1, and 0x8000 - 0xFFF1 wraps to 0x800F, which
            // is 0x18000 - 0xFFF1.
            uint32_t top = r[0] >> 15;
            for (size_t j = 0; j + 1 < ms; ++j)
                r[j] = (uint16_t)((r[j] << 1) | (r[j + 1] >> 15));
            r[ms - 1] = (uint16_t)((r[ms - 1] << 1) | ((a[wi] >> bit) & 1));
            /* The top words decide most comparisons without a walk over the rest. */
            if (top || (r[0] >= mt[0] && compare(r, ms, mt, ms) >= 0))
                subtractInPlace(r, ms, mt, nullptr);
        }
    }
    // out is written only after all of a has been read, so it may lie inside a; bn_mod_exp relies
    // on that.
    for (size_t i = 0; i < outLen; ++i)
        out[outLen - 1 - i] = i < ms ? r[ms - 1 - i] : 0;
    memset(r, 0, ms * sizeof(uint16_t));
    free(r);
    return CRYPTO_OK;
}

// Returns the negated inverse of m0 modulo 2^16, the factor k for bn_mont_mul. For m0 = 3 the
// inverse is 0xAAAB and the result 0x5555, since 3 * 0x5555 = 0xFFFF, which is -1. An even m0 has
// no inverse; the 0xFFFC returned then cannot be mistaken for a result, because real results are
// odd.
uint16_t bn_mont_inverse(uint16_t m0)
{
    if (!(m0 & 1))
        return 0xFFFC;
    /* Extended Euclid on (2^16, m0): keep x with x * m0 = r (mod 2^16) for each remainder r. */
    int32_t r0 = 0x10000, r1 = m0, x0 = 0, x1 = 1;
    while (r1 != 0) {
        int32_t q = r0 / r1, t = r0 - q * r1;
        r0 = r1;
        r1 = t;
        t = x0 - q * x1;
        x0 = x1;
        x1 = t;
    }
    /* r0 is 1 and x0 is m0's inverse. */
    return (uint16_t)(0x10000 - ((uint32_t)x0 & 0xFFFF));
}

// Computes a * b / R mod m with R = 2^(16 len), interleaving one multiplication row with one
// reduction step. It needs a and b below m, m odd, and k from bn_mont_inverse of the lowest word
// of m. out may be a or b, as it is written only at the end.
int bn_mont_mul(const uint16_t *a, const uint16_t *b, uint16_t *out, const uint16_t *m, size_t len, uint16_t k)
{
    if (len == 0 || len > CRYPTO_BN_MAX_WORDS)
        return CRYPTO_ESIZE;
    /* Low end first, widened once so the inner loops are plain multiply-adds. */
    uint32_t t[CRYPTO_BN_MAX_WORDS + 2] = {0}, bw[CRYPTO_BN_MAX_WORDS], mw[CRYPTO_BN_MAX_WORDS];
    for (size_t i = 0; i < len; ++i) {
        bw[i] = b[len - 1 - i];
        mw[i] = m[len - 1 - i];
    }
    for (size_t i = 0; i < len; ++i) {
        uint32_t ai = a[len - 1 - i], carry = 0;
        for (size_t j = 0; j < len; ++j) {
            // The largest case just fits: 0xFFFF + 0xFFFF * 0xFFFF + 0xFFFF is 0xFFFFFFFF.
            uint32_t s = t[j] + ai * bw[j] + carry;
            t[j] = s & 0xFFFF;
            carry = s >> 16;
        }
        uint32_t s = t[len] + carry;
        t[len] = s & 0xFFFF;
        t[len + 1] = s >> 16;
        // q is chosen so that adding q * m clears the lowest word. With m[0] = 3, k = 0x5555 and
        // t[0] = 1, q is 0x5555 and t[0] + q * 3 is 0x10000.
        uint32_t q = (t[0] * k) & 0xFFFF;
        s = t[0] + q * mw[0];
        carry = s >> 16;
        // Storing to t[j - 1] drops the cleared lowest word, which divides by 2^16 exactly.
        for (size_t j = 1; j < len; ++j) {
            s = t[j] + q * mw[j] + carry;
            t[j - 1] = s & 0xFFFF;
            carry = s >> 16;
        }
        s = t[len] + carry;
        t[len - 1] = s & 0xFFFF;
        t[len] = t[len + 1] + (s >> 16);
        t[len + 1] = 0;
    }
    uint16_t r[CRYPTO_BN_MAX_WORDS];
    for (size_t i = 0; i < len; ++i)
        r[len - 1 - i] = (uint16_t)t[i];
    uint32_t top = t[len];
    /* Below 2m now; one subtraction leaves it below m. */
    if (top || compare(r, len, m, len) >= 0)
        subtractInPlace(r, len, m, &top);
    memcpy(out, r, len * sizeof(uint16_t));
    memset(t, 0, sizeof t);
    memset(bw, 0, sizeof bw);
    memset(r, 0, sizeof r);
    return CRYPTO_OK;
}

// Moves the base into Montgomery form, raises it by one of three methods picked by exponent size,
// and converts back. The base must have len words and be below m. An empty or all-zero exponent
// runs no step, so the result stays at one.
int bn_mod_exp(const uint16_t *base, const uint8_t *exponent, size_t expLen, const uint16_t *m, size_t len,
               uint16_t *out)
{
    if (len == 0 || len > CRYPTO_BN_MAX_WORDS || !(m[len - 1] & 1) || significant(m, len) == 0)
        return CRYPTO_EMODULUS;
    // Besides saving work, this lets a zero-padded short exponent take a short path: 00 01 00 01
    // counts as three bytes.
    while (expLen > 0 && exponent[0] == 0) {
        ++exponent;
        --expLen;
    }
    /* R^2 mod m, R = 2^(16 len): a one followed by 2 len zero words. */
    size_t rrLen = 2 * len + 1;
    // The 18 * len words are one, acc and 16 table slots; slot 0 of the table stays unused.
    uint16_t *work = static_cast<uint16_t *>(calloc(rrLen + 18 * len, sizeof(uint16_t)));
    if (!work)
        return CRYPTO_ENOMEM;
    uint16_t *rr = work, *one = work + rrLen, *acc = one + len, *table = acc + len; /* 16 powers */
    rr[0] = 1;
    // The remainder overwrites the low len words of rr itself, where r2 then points.
    int rc = bn_mod(rr, rrLen, m, len, rr + rrLen - len, len);
    if (rc == CRYPTO_OK) {
        const uint16_t *r2 = rr + rrLen - len;
        uint16_t k = bn_mont_inverse(m[len - 1]);
        one[len - 1] = 1;
        bn_mont_mul(one, r2, acc, m, len, k); /* R mod m: one in Montgomery form */
        uint16_t *pw = table; /* pw + i * len: base^i in Montgomery form, i = 1..15 */
        // base * R^2 / R leaves base * R, the Montgomery form.
        bn_mont_mul(base, r2, pw + len, m, len, k);
        // For a tiny exponent plain repeated multiplication does: with exponent 3, acc goes from
        // one through base and base^2 to base^3.
        if (expLen == 1 && exponent[0] <= 15) {
            for (int i = 0; i < exponent[0]; ++i)
                bn_mont_mul(acc, pw + len, acc, m, len, k);
        } else if (expLen <= 4) {
            /* A short exponent (65537 and the like) is cheaper bit by bit than with the table. */
            bool started = false;
            for (size_t byte = 0; byte < expLen; ++byte) {
                for (int bit = 7; bit >= 0; --bit) {
                    // Squaring doubles the exponent gathered so far, and a set bit adds one. The
                    // first set bit just loads the base, so 65537 costs 16 squarings and one
                    // multiplication.
                    if (started)
                        bn_mont_mul(acc, acc, acc, m, len, k);
                    if ((exponent[byte] >> bit) & 1) {
                        if (started)
                            bn_mont_mul(acc, pw + len, acc, m, len, k);
                        else
                            memcpy(acc, pw + len, len * sizeof(uint16_t));
                        started = true;
                    }
                }
            }
        } else {
            // Each power is the previous one times the base, so the order of filling matters.
            for (int i = 2; i < 16; ++i)
                bn_mont_mul(pw + (i - 1) * len, pw + len, pw + i * len, m, len, k);
            bool started = false;
            for (size_t byte = 0; byte < expLen; ++byte) {
                // The exponent is taken four bits at a time, high half first. Four squarings shift
                // the gathered exponent by one hex digit: for the digits 3 and 5, base^3 becomes
                // base^48, and the table's base^5 makes it base^53, which is 0x35. A zero digit
                // needs only the squarings.
                for (int half = 1; half >= 0; --half) {
                    int nibble = (exponent[byte] >> (4 * half)) & 0xF;
                    if (started)
                        for (int s = 0; s < 4; ++s)
                            bn_mont_mul(acc, acc, acc, m, len, k);
                    if (nibble) {
                        if (started)
                            bn_mont_mul(acc, pw + nibble * len, acc, m, len, k);
                        else
                            memcpy(acc, pw + nibble * len, len * sizeof(uint16_t));
                        started = true;
                    }
                }
            }
        }
        // Multiplying by a plain 1 divides by R and so leaves Montgomery form.
        bn_mont_mul(acc, one, out, m, len, k);
    }
    memset(work, 0, (rrLen + 18 * len) * sizeof(uint16_t));
    free(work);
    return rc;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the buffer is full. On -1 the buffer may be partly filled.
int random_bytes(uint8_t *buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        ssize_t n = getrandom(buffer + got, length - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        got += (size_t)n;
    }
    return 0;
}

int random_nonzero_bytes(uint8_t *buffer, size_t length)
{
    if (random_bytes(buffer, length) != 0)
        return -1;
    // Only zero bytes are drawn again, one at a time and until nonzero; the others keep their
    // values.
    for (size_t i = 0; i < length; ++i) {
        while (buffer[i] == 0)
            if (random_bytes(buffer + i, 1) != 0)
                return -1;
    }
    return 0;
}

// Fills in the front of the block as 00, type, padding, 00; the data must already stand in, or be
// put into, the last dataLen bytes. The minimum of 11 is those three fixed bytes plus eight of
// padding. With a 128-byte block and 48 data bytes, pad is 77, the separator is at index 79 and
// the data starts at 80.
int pkcs1_pad(uint8_t *block, size_t blockLen, size_t dataLen, int blockType)
{
    if (!block || dataLen > blockLen || blockLen - dataLen < 11 || (blockType != 1 && blockType != 2))
        return CRYPTO_ESIZE;
    size_t pad = blockLen - dataLen - 3;
    block[0] = 0;
    block[1] = (uint8_t)blockType;
    if (blockType == 1)
        memset(block + 2, 0xFF, pad);
    else if (random_nonzero_bytes(block + 2, pad) != 0)
        return CRYPTO_ENOMEM;
    block[2 + pad] = 0;
    return CRYPTO_OK;
}

int pkcs1_check(const uint8_t *block, size_t blockLen, int blockType, size_t dataLen)
{
    if (!block || dataLen > blockLen || blockLen - dataLen < 11 || (blockType != 1 && blockType != 2))
        return CRYPTO_ESIZE;
    // The expected data length fixes where the separator must be; it is not searched for. A block
    // whose data is shorter or longer than dataLen therefore fails.
    size_t sep = blockLen - dataLen - 1;
    /* Judge every byte, so the time taken does not tell where a bad block went wrong. */
    unsigned bad = block[0] | (block[1] ^ (unsigned)blockType) | block[sep];
    for (size_t i = 2; i < sep; ++i)
        bad |= blockType == 1 ? (block[i] ^ 0xFFu) : (unsigned)(block[i] == 0);
    return bad ? CRYPTO_ESIZE : CRYPTO_OK;
}

// Writes as many bytes to out as the modulus has without its leading zeros, so out must have room
// for that many.
int rsa_public_encrypt(const crypto_block *data, const crypto_block *modulus, const crypto_block *exponent,
                       uint8_t *out, int blockType)
{
    if (!validPiece(data) || !validPiece(modulus) || !validPiece(exponent) || !out)
        return CRYPTO_ESIZE;
    const uint8_t *m;
    size_t k = trimmedLength(modulus, &m);
    if (k == 0 || k > 2 * CRYPTO_BN_MAX_WORDS)
        return CRYPTO_EMODULUS;
    // Checked before the copy, as k - data->length would otherwise wrap.
    if (data->length + 11u > k)
        return CRYPTO_ESIZE;
    uint8_t block[2 * CRYPTO_BN_MAX_WORDS];
    // The data goes to the end of the block first; pkcs1_pad then writes only the bytes in front
    // of it.
    memcpy(block + k - data->length, data->data, data->length);
    int rc = pkcs1_pad(block, k, data->length, blockType == 1 ? 1 : 2);
    if (rc == CRYPTO_OK)
        rc = powerBytes(block, k, modulus, exponent, out, &k);
    memset(block, 0, sizeof block);
    return rc;
}

// The caller must know the exact length of the recovered data and pass it as outLen. out is
// written only after the padding has passed the check.
int rsa_public_decrypt(const crypto_block *signature, const crypto_block *modulus, const crypto_block *exponent,
                       uint8_t *out, size_t outLen, int blockType)
{
    if (!validPiece(signature) || !validPiece(modulus) || !validPiece(exponent) || (!out && outLen))
        return CRYPTO_ESIZE;
    const uint8_t *m, *s;
    // Leading zeros of the signature are dropped here and put back by powerBytes, so a signature
    // padded beyond the modulus length is still accepted.
    size_t k = trimmedLength(modulus, &m), sLen = trimmedLength(signature, &s);
    if (sLen > k)
        return CRYPTO_ELONGER;
    uint8_t block[2 * CRYPTO_BN_MAX_WORDS];
    int rc = powerBytes(s, sLen, modulus, exponent, block, &k);
    if (rc == CRYPTO_OK)
        rc = pkcs1_check(block, k, blockType, outLen);
    if (rc == CRYPTO_OK)
        memcpy(out, block + k - outLen, outLen);
    return rc;
}

// No padding is added or checked. The result loses its leading zeros, so a zero result gives
// outLen 0, but out should have room for the full modulus length. On an error neither out nor
// outLen is written.
int rsa_public_raw(const crypto_block *base, const crypto_block *modulus, const crypto_block *exponent,
                   uint8_t *out, size_t *outLen)
{
    if (!validPiece(base) || !validPiece(modulus) || !validPiece(exponent) || !out || !outLen)
        return CRYPTO_ESIZE;
    const uint8_t *b;
    size_t bLen = trimmedLength(base, &b), k = 0;
    uint8_t result[2 * CRYPTO_BN_MAX_WORDS];
    int rc = powerBytes(b, bLen, modulus, exponent, result, &k);
    if (rc == CRYPTO_OK) {
        size_t skip = 0;
        while (skip < k && result[skip] == 0)
            ++skip;
        memcpy(out, result + skip, k - skip);
        *outLen = k - skip;
    }
    memset(result, 0, sizeof result);
    return rc;
}
