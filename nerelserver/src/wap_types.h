#pragma once
/* The three plain records every module of the stack exchanges (message header, data buffer
 * descriptor, transport address), the stack allocator and the UCS-2 text helpers. */
#include <stddef.h>
#include <stdint.h>

enum {
    DEVICE_MEM_ENOMEM = 22,          /* error code of a failed device_Mem_alloc */
    DEVICE_MEM_IGNORED_BELOW = 200000 /* device_Mem_free ignores these small "addresses" */
};

/* Header in front of every message's data area; modules only ever hold the data pointer. */
typedef struct {
    uint32_t msg_flags : 8;   /* zero */
    uint32_t msg_length : 24; /* number of data bytes */
    uint32_t msg_id;          /* message id */
    uint32_t msg_port;        /* destination port handle, written on send */
    uint32_t msg_pad;         /* keeps the data area 16-byte aligned */
} wap_message;

typedef struct dbuff {
    uint8_t *buff_start;   /* start of the buffer, or null */
    struct dbuff *next;    /* next descriptor of a segment chain */
    uint16_t buff_length;  /* capacity in bytes */
    uint16_t data_offset;  /* first data byte, from buff_start */
    uint16_t data_length;  /* number of data bytes */
    uint8_t psn;           /* packet sequence number of a stored WTP segment */
    uint8_t record_type;   /* WTLS record type while the record layer holds it */
    uint8_t flags;         /* DBUFF_CALLER_OWNED: the buffer stays the caller's */
} dbuff;

enum { DBUFF_CALLER_OWNED = 0x01, WAP_ADDR_MAX = 16 };

typedef struct {
    uint32_t bearer;                 /* WDP bearer type */
    uint8_t addr_len;                /* number of address bytes */
    uint8_t addr_data[WAP_ADDR_MAX]; /* the address, first octet first */
} wap_addr;

void dbuff_init(dbuff *d);
/* Frees the buffer of a stack-owned descriptor; leaves a caller-owned one alone. */
void dbuff_release(dbuff *d);

void *device_Mem_alloc(size_t size, int *err);
void *device_Mem_calloc(uint16_t count, uint16_t size);
void device_Mem_free(void *block);

void device_Str_asciiToUcs2(const char *src, uint16_t *dst);
void device_Str_ucs2ToAscii(const uint16_t *src, char *dst);
void device_Str_ucs2ToAscii4(const uint16_t *src, char *dst);
uint16_t *device_Str_ucs2Copy(uint16_t *dst, const uint16_t *src);

/* Text utilities on 8-bit protocol words. */
int device_Str_iequal(const char *a, const char *b);
int device_Str_niequal(const char *a, const char *b, size_t n);
char *device_Str_fromUint64(uint64_t value, char *buf);
