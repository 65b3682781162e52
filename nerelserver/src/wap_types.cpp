/* The stack allocator draws on the process heap; descriptors and text helpers are plain loops. */
#include "wap_types.h"

#include <stdlib.h>
#include <string.h>

void dbuff_init(dbuff *d)
{
    if (d)
        memset(d, 0, sizeof(*d));
}

void dbuff_release(dbuff *d)
{
    if (!d || (d->flags & DBUFF_CALLER_OWNED))
        return;
    device_Mem_free(d->buff_start);
    d->buff_start = nullptr;
}

void *device_Mem_alloc(size_t size, int *err)
{
    void *p = calloc(1, size ? size : 1);
    if (err)
        *err = p ? 0 : DEVICE_MEM_ENOMEM;
    return p;
}

void *device_Mem_calloc(uint16_t count, uint16_t size)
{
    /* The product is taken in full width: 300 x 300 is 90,000 bytes, not a 16-bit remainder. */
    size_t total = (size_t)count * (size_t)size;
    if (total == 0)
        return nullptr;
    return calloc(1, total);
}

void device_Mem_free(void *block)
{
    if ((uintptr_t)block < DEVICE_MEM_IGNORED_BELOW)
        return;
    free(block);
}

void device_Str_asciiToUcs2(const char *src, uint16_t *dst)
{
    if (!dst)
        return;
    size_t i = 0;
    if (src)
        for (; src[i]; ++i)
            dst[i] = (uint8_t)src[i];
    dst[i] = 0;
}

void device_Str_ucs2ToAscii(const uint16_t *src, char *dst)
{
    if (!dst)
        return;
    size_t i = 0;
    if (src)
        for (; src[i]; ++i)
            dst[i] = (char)(src[i] & 0xFF);
    dst[i] = 0;
}

void device_Str_ucs2ToAscii4(const uint16_t *src, char *dst)
{
    if (!dst)
        return;
    for (int i = 0; i < 4; ++i)
        dst[i] = src ? (char)(src[i] & 0xFF) : 0;
    dst[4] = 0;
}

uint16_t *device_Str_ucs2Copy(uint16_t *dst, const uint16_t *src)
{
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

static int foldAscii(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

int device_Str_iequal(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    for (;; ++a, ++b) {
        if (foldAscii((uint8_t)*a) != foldAscii((uint8_t)*b))
            return 0;
        if (!*a)
            return 1;
    }
}

int device_Str_niequal(const char *a, const char *b, size_t n)
{
    if (!a || !b)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        if (foldAscii((uint8_t)a[i]) != foldAscii((uint8_t)b[i]))
            return 0;
        if (!a[i])
            return 1;
    }
    return 1;
}

char *device_Str_fromUint64(uint64_t value, char *buf)
{
    char tmp[21];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = 0; i < n; ++i)
        buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return buf;
}
