/* The flex word is written and read on the dispatcher thread only; the feature files are read
 * anew on every question. */
#include "stackfeatures.h"

#include "stackfile.h"
#include "stackmsg.h"
#include "wap_types.h"

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <string>

namespace {
std::atomic<uint32_t> g_flex{0};

const char *featureName(int id)
{
    switch (id) {
    case 0: return "DL_DB_FEATURE_ID_GPRS_APN_AVAILABLE";
    case 96: return "DL_DB_FEATURE_ID_MMS_SIZE_LIMIT";
    default: return nullptr;
    }
}

/* Finds the record of the feature and reads its data lines (comments skipped). */
bool readRecord(const char *file, int id, std::string *lines, int count)
{
    const char *name = featureName(id);
    if (!name)
        return false;
    std::string path = device_File_root() + "/" + file;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[80];
    bool found = false;
    while (fgets(line, sizeof line, f)) {
        if (line[0] == '#')
            continue;
        if (strstr(line, name)) {
            found = true;
            break;
        }
    }
    int got = 0;
    while (found && got < count && fgets(line, sizeof line, f)) {
        if (line[0] == '#')
            continue;
        lines[got++] = line;
    }
    fclose(f);
    return found && got == count;
}

int bit(int n)
{
    return (g_flex.load() >> n) & 1u;
}
} // namespace

void device_Set_FlexNumber(uint32_t word)
{
    g_flex = word;
    device_Log_message(0, "Fendra flex number=%u", word);
}

int device_Post_FlexNumber(uint32_t word)
{
    return device_Post_message(ADAPT_ENABLE_IAACCESS_FEATURE, MOD_ADAPT, &word);
}

int device_Feature_SAR(void) { return bit(0); }
int device_Feature_UAProf(void) { return bit(1); }
int device_Feature_EncodingVersion(void) { return bit(2); }
int device_Feature_ConfirmedPush(void) { return bit(3); }
int device_Feature_WtpOptionTPI(void) { return bit(4); }
int device_if_overwrite_session(void)
{
    device_Log_message(0, " WTLS : device_if_overwrite_session %d", bit(5));
    return bit(5);
}

int device_Feature_WTLS(void) { return 1; }
int device_Feature_ProfileDiff(void) { return 1; }
int device_Feature_TryOnlyIP1(void) { return 0; }
int device_Feature_WtpHoldOnAck(void) { return 1; }
int device_Feature_FaRangeCheck(void) { return 1; }
int device_Feature_WtlsRootCertWarning(void) { return 0; }
int device_Feature_SmSkipCheck(void) { return 0; }
int device_Feature_StrictHeaderValue(void) { return 1; }
int DRM_GetCurrentLanguage(void) { return 0; }
int device_ExtraHeaderLength(uint16_t *length)
{
    if (length)
        *length = 0;
    return 0;
}

uint8_t device_Get_FeatureAvailable(int featureId)
{
    std::string line;
    short v = 0;
    if (!readRecord("dl_db_feature_ava.txt", featureId, &line, 1) || sscanf(line.c_str(), "%hd", &v) != 1)
        return 0;
    return (uint8_t)v;
}

int device_Get_FeatureValue(int featureId, uint32_t *value)
{
    std::string lines[2];
    unsigned short state = 3;
    unsigned v = 0;
    if (!readRecord("dl_db_feature_value.txt", featureId, lines, 2) ||
        sscanf(lines[0].c_str(), "%hu", &state) != 1)
        return 3;
    if (sscanf(lines[1].c_str(), "%u", &v) == 1 && value)
        *value = v;
    return state;
}

int device_Get_MmsSizeLimit(uint32_t *value)
{
    uint32_t v = 0;
    if (device_Get_FeatureValue(96, &v) != 0)
        return 0;
    if (value)
        *value = v;
    return 1;
}

int device_Get_UAProfUrl(char **text)
{
    if (!text)
        return 0;
    *text = nullptr;
    uint16_t fd;
    if (!device_File_open("uaprof_url.txt", "rb", &fd))
        return 0;
    long size = 0;
    int ok = device_File_size(fd, &size);
    char *buf = nullptr;
    if (ok && size >= 0 && size < 65536) {
        int err = 0;
        buf = static_cast<char *>(device_Mem_alloc((size_t)size + 1, &err));
        size_t got = 0;
        ok = buf && device_File_read(buf, 1, (size_t)size, fd, &got) && got == (size_t)size;
        if (ok)
            buf[size] = 0;
    } else {
        ok = 0;
    }
    device_File_close(fd);
    if (!ok) {
        device_Mem_free(buf);
        return 0;
    }
    *text = buf;
    return 1;
}
