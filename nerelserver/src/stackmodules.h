#pragma once
/* The stack modules the dispatcher runs, as one table of entry points. Each module of the stack
 * fills in its entries as it is added to the program; a null entry stands for a module that is not
 * in this program yet (its start-up counts as done, its messages and time-outs are dropped). */
#include <stdint.h>

typedef int (*device_InitDone)(uint8_t status);

typedef struct {
    int (*bm_initialize)(const void *config, device_InitDone done);
    void (*bm_shutdown)(void);
    int (*bm_recv_dataStatus)(int fd, int type, uint16_t length);
    int (*bm_recv_callStatus)(uint16_t callId, int status);
    void (*bm_timeout)(int slot, uint16_t info);

    int (*cdb_initialize)(device_InitDone done); /* reads its configuration itself */
    void (*cdb_shutdown)(void);
    void (*cdb_store_web_session)(void *msg);
    void (*cdb_store_call_id)(void *msg);
    void (*cdb_store_session_headers)(void *msg);

    int (*wdp_initialize)(void);
    int (*certlist_load)(void);
    void (*certlist_release)(void);
    int (*wtls_initialize)(void);
    void (*wtls_shutdown)(void);
    void (*wtls_timeout)(int slot, uint16_t info);
    int (*wtp_initialize)(void);
    void (*wtp_shutdown)(void);
    void (*wtp_timeout)(int slot, uint16_t info);
    int (*wsp_initialize)(void); /* 32767 on success */
    void (*wsp_shutdown)(void);
    void (*wsp_timeout)(int slot, uint16_t info);
    int (*sm_initialize)(uint32_t config, device_InitDone done);
    void (*sm_shutdown)(void);
    /* Read by the bearer manager when it clears a call, and set back to 1: 1 the clear is final, 0
     * the call's requests stay until the network reports the call released. */
    int (*sm_get_callClearFlag)(void);
    int (*fa_initialize)(const void *limits, device_InitDone done);
    void (*fa_shutdown)(void);
    void (*fa_timeout)(int slot, uint16_t info);
    int (*uap_initialize)(void);

    /* Handlers of the modules' message ids; each frees the message it is given. */
    void (*handle_bm)(uint32_t id, void *msg);
    void (*handle_fa)(uint32_t id, void *msg);
    void (*handle_sm)(uint32_t id, void *msg);
    void (*handle_cdb)(uint32_t id, void *msg);
    void (*handle_wtls)(uint32_t id, void *msg);
} device_StackModules;

/* Installs the table used by the next device_main; copied. Null restores the empty table. */
void device_Set_stackModules(const device_StackModules *modules);
const device_StackModules *device_Get_stackModules(void);
