/* The WTLS session cache file "wtls_file": a 10-byte slot array (record bitmap and the marker "U")
 * and up to 50 records of 232 bytes, each a resumable session keyed by its server's address. The
 * records hold master secrets: the stack's file layer creates the file for its own user only. */
#include "wtls_internal.h"

#include "stackfile.h"

#include <string.h>

namespace {
const char kFile[] = "wtls_file";

bool openFile(const char *mode, uint16_t *fd) { return device_File_open(kFile, mode, fd) == 1; }

int storeSlotArray(const uint8_t *bytes)
{
    uint16_t fd;
    if (!openFile(device_File_exist(kFile) ? "rb+" : "wb+", &fd))
        return 0;
    size_t n = 0;
    int ok = device_File_seek(fd, 0, SEEK_SET) == 1 && device_File_write(bytes, 1, WTLS_SLOT_BYTES, fd, &n) == 1 &&
             n == WTLS_SLOT_BYTES;
    device_File_close(fd);
    return ok;
}

int getSlotArray(uint16_t fd, uint8_t *buf)
{
    memset(buf, 0, WTLS_SLOT_BYTES);
    size_t n = 0;
    if (device_File_seek(fd, 0, SEEK_SET) != 1 || device_File_read(buf, 1, WTLS_SLOT_BYTES, fd, &n) != 1 ||
        n != WTLS_SLOT_BYTES) {
        memset(buf, 0, WTLS_SLOT_BYTES);
        return 0;
    }
    return 1;
}

bool slotSet(const uint8_t *slots, int r) { return r >= 0 && r < 72 && (slots[r / 8] >> (r % 8)) & 1; }

int retrieveRecord(uint16_t fd, int r, std::string *rec)
{
    if (!slotSet(g_wtls.slotArray, r))
        return 0;
    char buf[WTLS_RECORD_SIZE];
    size_t n = 0;
    if (device_File_seek(fd, 10 + (long)WTLS_RECORD_SIZE * r, SEEK_SET) != 1 ||
        device_File_read(buf, 1, sizeof buf, fd, &n) != 1 || n != sizeof buf)
        return 0;
    rec->assign(buf, sizeof buf);
    return 1;
}

int storeRecord(const std::string &rec, int r)
{
    uint16_t fd;
    if (!openFile(device_File_exist(kFile) ? "rb+" : "wb+", &fd))
        return 0;
    size_t n = 0;
    int ok = device_File_seek(fd, 10 + (long)WTLS_RECORD_SIZE * r, SEEK_SET) == 1 &&
             device_File_write(rec.data(), 1, rec.size(), fd, &n) == 1 && n == rec.size();
    device_File_close(fd);
    return ok;
}

void setSlot(int r)
{
    if (r < 0 || r >= 72)
        return;
    g_wtls.slotArray[r / 8] |= (uint8_t)(1 << (r % 8));
    storeSlotArray(g_wtls.slotArray);
}

void resetSlot(int r)
{
    uint16_t fd;
    if (!device_File_exist(kFile) || !openFile("rb", &fd))
        return;
    getSlotArray(fd, g_wtls.slotArray);
    device_File_close(fd);
    if (r >= 0 && r < 72)
        g_wtls.slotArray[r / 8] &= (uint8_t)~(1 << (r % 8));
    storeSlotArray(g_wtls.slotArray);
}

/* The fields of a record, located; false when its lengths run past its 232 bytes. */
struct RecordView {
    uint8_t bearer = 0;
    std::string addr, identity, sid;
    const uint8_t *master = nullptr;
    uint8_t kx = 0, bulk = 0, mac = 0;
    size_t certAt = 0;
};

bool viewRecord(const std::string &rec, RecordView *v)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(rec.data());
    size_t len = rec.size(), pos = 0;
    if (len < 2)
        return false;
    v->bearer = p[pos++];
    std::string *parts[3] = {&v->addr, &v->identity, &v->sid};
    for (int i = 0; i < 3; ++i) {
        if (pos >= len)
            return false;
        size_t n = p[pos++];
        if (len - pos < n || (i == 0 && n > 99))
            return false;
        parts[i]->assign(reinterpret_cast<const char *>(p + pos), n);
        pos += n;
    }
    if (len - pos < 23)
        return false;
    v->master = p + pos;
    pos += 20;
    v->kx = p[pos++];
    v->bulk = p[pos++];
    v->mac = p[pos++];
    v->certAt = pos;
    return true;
}

bool recordMatches(const std::string &rec, const wap_addr &a)
{
    RecordView v;
    return viewRecord(rec, &v) && v.bearer == (uint8_t)a.bearer && v.addr.size() == a.addr_len &&
           memcmp(v.addr.data(), a.addr_data, a.addr_len) == 0;
}
} // namespace

int wtls_readSlotArray(uint8_t slots[WTLS_SLOT_BYTES])
{
    memset(slots, 0, WTLS_SLOT_BYTES);
    if (!device_File_exist(kFile))
        return 1;
    uint16_t fd;
    if (!openFile("rb", &fd))
        return 0;
    getSlotArray(fd, slots);
    device_File_close(fd);
    return 1;
}

int wtls_prepareSlotArray(void)
{
    if (!wtls_readSlotArray(g_wtls.slotArray))
        return 0;
    if (g_wtls.slotArray[9] != 'U') {
        memset(g_wtls.slotArray, 0, WTLS_SLOT_BYTES);
        g_wtls.slotArray[9] = 'U';
        if (!storeSlotArray(g_wtls.slotArray))
            return 0;
    }
    return 1;
}

int wtls_count_records(void)
{
    int n = 0;
    for (int i = 0; i < 9; ++i)
        n += __builtin_popcount(g_wtls.slotArray[i]);
    return n;
}

int wtls_find_freeRecord(int from)
{
    if (from > 71)
        return WTLS_NO_RECORD;
    for (int r = from; r < 72; ++r)
        if (!slotSet(g_wtls.slotArray, r))
            return r;
    return 72;
}

int wtls_initialize_moduleContextBlock(void)
{
    for (WtlsAddr &a : g_wtls.addrs)
        a = WtlsAddr();
    g_wtls.cachedCount = wtls_count_records();
    if (device_File_exist(kFile)) {
        uint16_t fd;
        if (!openFile("rb", &fd))
            return 0;
        getSlotArray(fd, g_wtls.slotArray);
        size_t next = 0;
        for (int r = 0; r < WTLS_RECORDS && next < g_wtls.addrs.size(); ++r) {
            if (!slotSet(g_wtls.slotArray, r))
                continue;
            std::string rec;
            RecordView v;
            if (!retrieveRecord(fd, r, &rec)) {
                device_File_close(fd);
                return 0;
            }
            if (!viewRecord(rec, &v) || v.addr.size() > WAP_ADDR_MAX)
                continue;
            WtlsAddr &e = g_wtls.addrs[next++];
            e.flags = ADDR_IN_USE;
            memset(&e.addr, 0, sizeof e.addr);
            e.addr.bearer = v.bearer;
            e.addr.addr_len = (uint8_t)v.addr.size();
            memcpy(e.addr.addr_data, v.addr.data(), v.addr.size());
            e.record = (uint16_t)r;
            e.sess = WTLS_E_NO_SESSION;
        }
        device_File_close(fd);
    }
    for (WtlsScb &s : g_wtls.scbs)
        s.addr = -1;
    for (WtlsConn &c : g_wtls.conns)
        c.timer = -1;
    return 1;
}

int wtls_get_addrIndex(const wap_addr *addr, int claim)
{
    if (!addr)
        return -1;
    for (size_t i = 0; i < g_wtls.addrs.size(); ++i)
        if ((g_wtls.addrs[i].flags & ADDR_IN_USE) && wtls_addrEqual(g_wtls.addrs[i].addr, *addr))
            return (int)i;
    if (!claim)
        return -1;
    for (size_t i = 0; i < g_wtls.addrs.size(); ++i)
        if (!(g_wtls.addrs[i].flags & ADDR_IN_USE)) {
            WtlsAddr &e = g_wtls.addrs[i];
            e.flags = ADDR_IN_USE;
            e.sess = WTLS_E_NO_SESSION;
            e.record = WTLS_NO_RECORD;
            e.addr = *addr;
            return (int)i;
        }
    for (size_t i = 0; i < g_wtls.addrs.size(); ++i)
        if (g_wtls.addrs[i].sess == WTLS_E_NO_SESSION) {
            g_wtls.addrs[i].addr = *addr;
            g_wtls.addrs[i].record = WTLS_NO_RECORD;
            return (int)i;
        }
    return -1;
}

uint16_t wtls_find_cachedRecord(const wap_addr *addr, std::string *rec)
{
    if (!addr || !device_File_exist(kFile))
        return WTLS_NO_RECORD;
    uint16_t fd;
    if (!openFile("rb", &fd))
        return WTLS_NO_RECORD;
    getSlotArray(fd, g_wtls.slotArray);
    uint16_t found = WTLS_NO_RECORD;
    for (int r = 0; r < WTLS_RECORDS && found == WTLS_NO_RECORD; ++r) {
        std::string buf;
        if (slotSet(g_wtls.slotArray, r) && retrieveRecord(fd, r, &buf) && recordMatches(buf, *addr)) {
            found = (uint16_t)r;
            if (rec)
                *rec = buf;
        }
    }
    device_File_close(fd);
    return found;
}

std::string wtls_record_identity(const std::string &rec)
{
    RecordView v;
    return viewRecord(rec, &v) ? v.identity : std::string();
}

int wtls_save_sessionInfo(int16_t s)
{
    if (!wtls_validSession(s) || g_wtls.scbs[s].addr < 0)
        return 0;
    if (!wtls_readSlotArray(g_wtls.slotArray) || !device_File_exist(kFile))
        return 0;
    WtlsScb &scb = g_wtls.scbs[s];
    WtlsAddr &entry = g_wtls.addrs[(size_t)scb.addr];
    int r = entry.record;
    bool fresh = r == WTLS_NO_RECORD;
    if (fresh) {
        if (g_wtls.cachedCount >= WTLS_RECORDS)
            return 0;
        r = wtls_find_freeRecord(0);
        if (r >= WTLS_RECORDS)
            return 0;
    }
    const wap_addr &a = entry.addr;
    if ((size_t)a.addr_len + scb.sid.size() > 37 || scb.clientId.size() > 32)
        return 0;
    std::string rec;
    rec.push_back((char)(uint8_t)a.bearer);
    rec.push_back((char)a.addr_len);
    rec.append(reinterpret_cast<const char *>(a.addr_data), a.addr_len);
    rec.push_back((char)scb.clientId.size());
    rec += scb.clientId;
    rec.push_back((char)scb.sid.size());
    rec += scb.sid;
    rec.append(reinterpret_cast<const char *>(scb.master), 20);
    rec.push_back((char)scb.kx);
    rec.push_back((char)scb.bulk);
    rec.push_back((char)scb.mac);
    const wtls_CertInfo &ci = g_wtls.certInfo;
    if (ci.valid && wtls_addrEqual(ci.server, a) && ci.subject_len && ci.issuer_len &&
        ci.subject_len + ci.issuer_len <= 140) {
        rec.push_back((char)ci.subject_len);
        rec.append(ci.subject, ci.subject_len);
        rec.push_back((char)ci.issuer_len);
        rec.append(ci.issuer, ci.issuer_len);
        for (uint32_t t : {ci.not_before, ci.not_after})
            for (int sh = 24; sh >= 0; sh -= 8)
                rec.push_back((char)(t >> sh));
        rec.push_back((char)ci.status);
        rec.push_back((char)ci.subject_type);
    }
    if (rec.size() > WTLS_RECORD_SIZE)
        return 0;
    rec.resize(WTLS_RECORD_SIZE, '\xFF');
    if (!storeRecord(rec, r))
        return 0;
    setSlot(r);
    entry.record = (uint16_t)r;
    if (fresh)
        ++g_wtls.cachedCount;
    return 1;
}

int wtls_store_sessionInfo(int16_t s, const std::string &rec)
{
    RecordView v;
    if (!wtls_validSession(s) || !viewRecord(rec, &v))
        return 0;
    WtlsScb &scb = g_wtls.scbs[s];
    scb.sid = v.sid;
    memcpy(scb.master, v.master, 20);
    scb.kx = v.kx;
    scb.bulk = v.bulk;
    scb.mac = v.mac;
    scb.clientId = v.identity;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(rec.data());
    size_t pos = v.certAt, len = rec.size();
    if (pos < len && p[pos] != 0xFF) {
        wtls_CertInfo ci;
        memset(&ci, 0, sizeof ci);
        size_t n1 = p[pos++];
        if (len - pos < n1 + 1)
            return 1;
        memcpy(ci.subject, p + pos, n1);
        ci.subject_len = (uint8_t)n1;
        pos += n1;
        size_t n2 = p[pos++];
        if (len - pos < n2 + 10)
            return 1;
        memcpy(ci.issuer, p + pos, n2);
        ci.issuer_len = (uint8_t)n2;
        pos += n2;
        ci.not_before = (uint32_t)p[pos] << 24 | (uint32_t)p[pos + 1] << 16 | (uint32_t)p[pos + 2] << 8 | p[pos + 3];
        ci.not_after = (uint32_t)p[pos + 4] << 24 | (uint32_t)p[pos + 5] << 16 | (uint32_t)p[pos + 6] << 8 | p[pos + 7];
        ci.status = p[pos + 8];
        ci.subject_type = p[pos + 9];
        if (scb.addr >= 0)
            ci.server = g_wtls.addrs[(size_t)scb.addr].addr;
        ci.valid = 1;
        ci.restored = 1;
        g_wtls.certInfo = ci;
    }
    return 1;
}

void wtls_delete_sessionInfo(uint16_t record, int16_t addrIndex)
{
    if (record >= WTLS_NO_RECORD)
        return;
    if (addrIndex >= 0 && (size_t)addrIndex < g_wtls.addrs.size()) {
        g_wtls.addrs[(size_t)addrIndex].flags = 0;
        g_wtls.addrs[(size_t)addrIndex].sess = WTLS_E_NO_SESSION;
    }
    for (WtlsAddr &e : g_wtls.addrs)
        if (e.record == record)
            e.record = WTLS_NO_RECORD;
    resetSlot(record);
    if (g_wtls.cachedCount > 0)
        --g_wtls.cachedCount;
}
