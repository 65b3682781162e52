/*
 * Keeps the settings of one web session together with the request being served on it, so that a
 * gateway can be chosen or rechecked from a single record. The gateway functions receive the
 * record by pointer and carry their progress in a separate index, which the caller must preserve
 * between calls.
 */
#pragma once
/* The connection database's current-session record, shared by its NAP and gateway halves. */
#include "cdb.h"

/* A first octet of 0 means not configured. With connType 0 the port selects the stack type. */
typedef struct {
    uint8_t gw[4];
    uint16_t port;
    uint32_t connType;
} cdb_Gateway;

typedef struct {
    char number[CDB_NUMBER_MAX + 1];
    char user[CDB_USER_MAX + 1];
    char password[CDB_PASSWORD_MAX + 1];
    uint32_t auth, option, third;
} cdb_Dialup;

typedef struct {
    char apn[CDB_APN_MAX + 1];
    char user[CDB_USER_MAX + 1];
    char password[CDB_PASSWORD_MAX + 1];
} cdb_Packet;

typedef struct {
    uint8_t web_session_index;      /* 255 none */
    int16_t loaded;                 /* -1 none */
    int web_session_record_valid;
    uint8_t call_session;           /* 255 none */
    cdb_Gateway gw1, gw2;
    /* A code, not a duration: cdb_timeout_seconds turns 3 into 300 seconds, and codes outside 1 to
       5 into 0. */
    uint32_t timeoutCode;
    cdb_Dialup nap1, nap2;
    cdb_Packet packet;
    char userBuf[CDB_USER_MAX + 1];
    char passwordBuf[CDB_PASSWORD_MAX + 1];
    /* the pending request */
    int16_t user, req, sysIdx;
    uint32_t bearer;
    int kind;
    cdb_NapRecord prefNap;
    gw_address prefGw;
    char *url;
    char *connectedUrl;
} cdb_SessionRecord;

extern cdb_SessionRecord dbweb_session_record;

uint16_t cdb_timeout_seconds(uint32_t code);
int cdb_get_gw_from_session_record(cdb_SessionRecord *rec, uint32_t bearer, int16_t *sysIdx, const gw_address *pref,
                                   gw_address *out, int kind, const cdb_UrlHolder *urls);
int cdb_copy_gw_from_Session_record(gw_address *out, cdb_SessionRecord *rec, uint32_t bearer, int16_t *sysIdx,
                                    const char *url);
int cdb_comp_gw_address(cdb_SessionRecord *rec, const gw_address *pref, int16_t *sysIdx, uint32_t bearer,
                        const char *url, const char *connectedUrl);
