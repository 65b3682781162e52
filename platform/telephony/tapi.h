#pragma once
// The telephony library's calls (TAPI_*) and the status helpers of the application frame
// (UTIL_Get*). Values come from the scripted state of TelephonyScript.

// Registration state of the network (UTIL_GetNetworkStatus).
typedef enum {
    TAPI_NETWORK_STATUS_UNKNOWN = 0,
    TAPI_NETWORK_STATUS_SEARCHING = 1,
    TAPI_NETWORK_STATUS_REGISTERING = 2,
    TAPI_NETWORK_STATUS_REGISTERED = 3,
    TAPI_NETWORK_STATUS_NO_SERVICE = 4,
    TAPI_NETWORK_STATUS_BUSY = 5,
    TAPI_NETWORK_STATUS_EMERGENCY_ONLY = 6,
    TAPI_NETWORK_STATUS_BLANK = 7
} TAPI_NETWORK_STATUS_E;

typedef enum { TAPI_FALSE = 0, TAPI_TRUE = 1 } TAPI_BOOL_STATUS_E;

enum { TAPI_RF_MODE_ON = 0, TAPI_RF_MODE_OFF = 1 };
enum { TAPI_SERVICE_NAME_SIZE = 64, TAPI_IMEI_SIZE = 16 };
// Result codes of the calls below.
enum { TAPI_OK = 0, TAPI_ERR_NO_SIM = 1, TAPI_ERR_ARGUMENT = 2 };

// The service provider's name as the SIM gives it.
typedef struct {
    char spnName[TAPI_SERVICE_NAME_SIZE];  // NUL-terminated UTF-8
    int displayCondition;
} SERVICE_PROVIDER_DATA_S;

// The SIM's identity split into its parts, each a NUL-terminated digit text.
typedef struct {
    char mcc[4];    // mobile country code
    char mnc[4];    // mobile network code
    char msin[12];  // subscriber number
} TAPI_IMSI_EXT_S;

#ifdef __cplusplus
extern "C" {
#endif

// Registers the program as a telephony client for the given message types (none: 0, 0).
// Returns a descriptor above 0, or 0 / -1 on failure.
int TAPI_CLIENT_Init(const int *msgTypes, int count);
void TAPI_CLIENT_Fini(void);

// Recording of the voice call: telephony starts or stops handing the call's audio to the phone's
// recording path. TAPI_OK; the state is kept with the scripted phone ("VoiceRecording"), so
// every process sees whether a recording runs.
int TAPI_VOICE_StartRecordAudio(void);
int TAPI_VOICE_StopRecordAudio(void);

// The SIM's identity; TAPI_OK, or TAPI_ERR_NO_SIM without a SIM (the record is then zeroed).
int TAPI_SIM_GetImsiExt(TAPI_IMSI_EXT_S *imsi);
// The phone's IMEI as NUL-terminated digits into a buffer of at least TAPI_IMEI_SIZE bytes.
int TAPI_ACCE_GetImei(char *imei);

#ifdef __cplusplus
}
#endif

// Radio mode: TAPI_RF_MODE_OFF (1) while the radio is switched off.
int UTIL_GetRFMode();
int UTIL_GetNetworkStatus();
// True when the SIM asks for its provider name to be shown instead of the network's.
bool UTIL_GetSpnDisplayedStatus();
// The names as NUL-terminated UTF-8 into a buffer of size bytes (64 on the phone); 0 on success.
int UTIL_GetServiceName(char *buf, int size = TAPI_SERVICE_NAME_SIZE);
int UTIL_GetOrgSpnName(char *buf, int size = TAPI_SERVICE_NAME_SIZE);
// 0 while the phone can take telephony requests.
int UTIL_GetPhoneSystemStatus();
