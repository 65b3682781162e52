#pragma once
// Data links of the phone (NAPI_*), stood in by loopback networking.
//
// A profile names a data link; opening one gives a link id (1..15) whose outcome arrives later as
// a 112-byte event on the descriptor NAPI_Init returned (type 16 link up, 17 link failed). Sockets
// bound to an up link are bound to the link's local address (127.0.0.1).
//
// What each profile does is scripted: an INI file (NAPI_SCRIPT, else the phone path
// "/usr/setup/napi_links.ini"), one group per profile:
//   [wap]               profile name
//   apn=qrtnwap         access point name (stored at byte 8 of the profile record)
//   bearer=1            1 GPRS (the default), 2 CSD
//   result=up           up (at once) | delayed (up once its event is read) | fail | refuse (NAPI_OpenLink
//                       answers 0) | pending (no event ever)
// Every call is appended to a journal (NAPI_JOURNAL, if set), one line per call, for tests to read.
#include <stdint.h>

enum {
    NAPI_OK = 0,
    NAPI_ERR = -1,
    NAPI_PROFILE_NAME_LEN = 64,
    NAPI_EVENT_SIZE = 112,
    NAPI_EVENT_LINK_UP = 16,
    NAPI_EVENT_LINK_FAILED = 17,
    NAPI_MAX_LINKS = 15,
};

typedef struct {
    uint32_t size;         // bytes of the record
    uint32_t bearer;       // 1 GPRS, 2 CSD
    char apn[64];          // access point name, zero-terminated (byte offset 8)
    char name[64];         // profile name, zero-terminated
    char gateway[16];      // gateway address text
    uint16_t gatewayPort;
} NAPI_PROFILE_T;

// Event record as written to the NAPI_Init descriptor.
typedef struct {
    uint32_t type;     // NAPI_EVENT_*
    int32_t linkId;
    char profile[NAPI_PROFILE_NAME_LEN];
    uint8_t spare[NAPI_EVENT_SIZE - 8 - NAPI_PROFILE_NAME_LEN];
} NAPI_EVENT_T;

#ifdef __cplusplus
extern "C" {
#endif
// Opens the link service; returns the descriptor link events arrive on, or -1.
int NAPI_Init(int mode);
int NAPI_Fini(void);
// 1..15: the link is being opened (its event follows); 0 or below: refused.
int NAPI_OpenLink(const char *profileName);
int NAPI_CloseLink(int linkId);
// 0 when the link came up at once inside NAPI_OpenLink (no wait for its event), else -1.
int NAPI_LinkIsUp(int linkId);
int NAPI_ReadProfile(const char *profileName, NAPI_PROFILE_T *record, int a, int b);
// buffer: *count entries of 64 bytes; *count returns the number of profiles (possibly more than fit).
int NAPI_ListAllProfile(char *buffer, int *count);
// Binds a socket to the default link's local address.
int NAPI_BindSocket(int fd);
// Binds a socket to the link with the given id; 0 on success.
int NAPI_BindSocket2Link(int fd, int linkId);
// Tests: forget every open link and the service descriptor.
void NAPI_Reset(void);
#ifdef __cplusplus
}
#endif
