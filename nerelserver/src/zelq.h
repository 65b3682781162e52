#pragma once
/* Named message ports and queues: the only way the stack's threads hand each other work. */
#include "wap_types.h"

#include <stdint.h>

typedef uintptr_t zelq_handle; /* 0 is no handle */

enum {
    ZELQ_OK = 0,
    ZELQ_EMPTY = 2,      /* receive without waiting found the queue empty */
    ZELQ_TAKEN = 3,      /* the name is already registered */
    ZELQ_UNKNOWN = 7,    /* queue, port or message not live */
    ZELQ_TIMEDOUT = 9,   /* a timed name lookup ran out */
    ZELQ_NOTFOUND = 16,  /* the name is not registered and no wait was asked for */
};

enum { ZELQ_WAIT_FOREVER = 0x7FFFFFFF };

zelq_handle zelq_create_queue(int *err);
zelq_handle zelq_create_port(zelq_handle queue, int *err);
void zelq_register_name(const char *name, zelq_handle h, int *err);
void zelq_unregister_name(const char *name);
zelq_handle zelq_find_name(const char *name, int32_t timeout, int *err);
void *zelq_alloc_message(uint32_t length, uint32_t id, int *err);
void zelq_send(void *msg, zelq_handle port, int *err);
void *zelq_receive(zelq_handle queueOrPort, int32_t timeout, int *err);
void zelq_free_message(void *msg, int *err);
void zelq_delete_port(zelq_handle port, int *err);
void zelq_delete_queue(zelq_handle queue, int *err);
/* Appends "Port Handle..., Message ID..., Data Amount..." with the pairs' words to "zelq.log.txt". */
void zelq_log_data(uintptr_t handle, uint32_t id, int pairs, ...);

/* The header in front of a live message's data area, or null for anything that is not one. */
wap_message *zelq_header(void *msg);

int wap_create_port(const char *queueName, const char *portName);
int wap_post_message(const char *portName, uint32_t id, const void *data, uint32_t length);
int wap_recv_message(const char *name, uint32_t *id, void **msg, int32_t timeout);
void wap_delete_port(const char *queueName, const char *portName);
void *wap_alloc_message(uint32_t id, uint32_t size);
int wap_send_message(const char *portName, void *msg);
void wap_free_message(void *msg);
void device_Delete_message(void *msg);

/* Data length of a received message (0 for a dead one). */
uint32_t wap_message_length(void *msg);
