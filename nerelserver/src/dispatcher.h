#pragma once
/* device_main: the thread every stack module runs on. */
#include <stdint.h>

void *device_main(void *arg);
int device_Post_exit(void);

/* Init-done callbacks the modules are given. */
int device_BM_initDone(uint8_t status);
int device_CDB_initDone(uint8_t status);
int device_SM_initDone(uint8_t status);
int device_FA_initDone(uint8_t status);

/* Held by ADAPT_SET_SESSHDRS until the connection database takes it over. */
const char *device_Get_heldSessionHeaders(void);
