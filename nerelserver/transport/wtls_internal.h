#pragma once
/* The WTLS module's tables, shared by its interface, handshake, alert and cache-file code. */
#include "wtls.h"
#include "wtls_record.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

struct WtlsState {
    wtls_conn_state cs;
    int16_t session = -1;
    int stage = 0;
};
typedef std::shared_ptr<WtlsState> WtlsStateP;

enum {
    SCB_RESUMABLE = 0x01, SCB_CLOSE_REQ = 0x02, SCB_IN_USE = 0x04, SCB_CLIENT_CERT = 0x20, SCB_SAVED = 0x40,
    SCB_CREATED = 0x80,
    CONN_IN_USE = 0x01, CONN_CONNECTED = 0x02, CONN_IDENTIFY = 0x04,
    ADDR_IN_USE = 0x01, ADDR_OTHER_ID = 0x02,
    WTLS_NO_RECORD = 50, WTLS_RECORDS = 50, WTLS_RECORD_SIZE = 232, WTLS_SLOT_BYTES = 10
};

struct WtlsScb {
    int16_t user = -1, addr = -1;
    std::string sid;
    uint8_t kx = 0, bulk = 0, mac = 0;
    uint8_t master[20] = {0};
    uint8_t established = 0, inHandshake = 0, critical = 0, flags = 0;
    std::string clientId;
};

struct WtlsOut {
    int type;            /* content type; 0x82: an alert that goes out unprotected */
    std::string content;
};

struct WtlsConn {
    uint8_t flags = 0;
    int16_t user = -1;
    uint16_t port = 0;
    wap_endpoint sock = {0, 0};
    int status = 0;
    uint8_t retx = 0;
    int timer = -1;
    bool retried = false;     /* a restart after unknown_key_id was made */
    bool keyed = false;       /* the master secret of this handshake is known */
    std::string transcript;   /* handshake messages, in order, for the Finished digests */
    std::vector<WtlsOut> out; /* client messages of the flight being built */
    std::string flight;       /* the last flight as sent, for retransmission */
    uint8_t lastChecksum[4] = {0};
    std::vector<std::array<uint8_t, 4>> sentChecksums; /* the last 32 records sent */
    size_t sentPos = 0;
    int warnings = 0;
    WtlsStateP pending, read, write;
    bool hasOffer = false;
    wtls_suites offer;
};

struct WtlsAddr {
    uint8_t flags = 0;
    wap_addr addr;
    int16_t sess = WTLS_E_NO_SESSION;
    uint16_t record = WTLS_NO_RECORD;
};

struct WtlsUser {
    bool inUse = false;
    wtls_connSuccess_cb success = nullptr;
    wtls_connClose_cb connClose = nullptr;
    wtls_sessClose_cb sessClose = nullptr;
    wtls_helloRequest_cb hello = nullptr;
    wtls_warning_cb warning = nullptr;
    wtls_data_cb data = nullptr;
    wtls_status_cb resStatus = nullptr, createStatus = nullptr;
};

struct WtlsModule {
    bool initialized = false;
    int wdpUser = -1;
    wtls_config cfg = {};
    std::vector<WtlsUser> users;
    std::vector<WtlsScb> scbs;
    std::vector<WtlsConn> conns;
    std::vector<WtlsAddr> addrs;
    int16_t cmConn = WTLS_E_NO_CONNECTION;
    std::vector<std::string> rootNames;
    uint8_t deleteSaved = 0;
    wtls_CertInfo certInfo = {};
    uint8_t slotArray[WTLS_SLOT_BYTES] = {0};
    int cachedCount = 0;
    std::string clientIdentity;
    bool tokenPresent = false;
    /* the security token: a token session open for the step under way, and the mechanisms read
     * from it (0: not read yet) */
    bool tokenSessionOpen = false;
    uint8_t tokenSession = 0;
    uint8_t mechCount = 0;
    uint8_t mechs[20] = {0};
};

extern WtlsModule g_wtls;

bool wtls_addrEqual(const wap_addr &a, const wap_addr &b);
bool wtls_validConn(int16_t c);
bool wtls_validSession(int16_t s);
const wap_addr *wtls_sessionAddr(int16_t s);

/* Session cache file. */
int wtls_readSlotArray(uint8_t slots[WTLS_SLOT_BYTES]);
int wtls_prepareSlotArray(void);
int wtls_initialize_moduleContextBlock(void);
int wtls_save_sessionInfo(int16_t s);
void wtls_delete_sessionInfo(uint16_t record, int16_t addrIndex);
int wtls_get_addrIndex(const wap_addr *addr, int claim);
/* The record of an address in the file, read into rec: its number, or 50 when none. */
uint16_t wtls_find_cachedRecord(const wap_addr *addr, std::string *rec);
/* Fills a cleared session from a cached record; 1, or 0 when the record is not usable. */
int wtls_store_sessionInfo(int16_t s, const std::string &rec);
/* The identity field of a cached record. */
std::string wtls_record_identity(const std::string &rec);
int wtls_find_freeRecord(int from);
int wtls_count_records(void);

