/*
 * Keeps the table of volume steps and turns its values into gain percentages for the device layer.
 * The table starts from built-in defaults, and loadVolumeTable lays the sections of a text file
 * over them. Output volume picks a section by path and call state and scales the chosen step;
 * input gain uses either one fixed percentage per input or a table step. g_tableMutex guards
 * g_table and its ready flag, and tableLocked fills in the defaults on first use.
 */
#include "volumetable.h"

#include "device/devicelayer.h"
#include "phonepath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A name's position is its section number, which the rows of VolumeTable, the defaults and the
// section switches below rely on, so an entry cannot be moved alone.
const char *const kNames[VT_SECTIONS] = {
    "pcap_loudspk_music", "pcap_headset_stero", "pcap_loudspk_hfree", "pcap_handset_vcall", "pcap_headset_mono",
    "pcap_car_kit_vcall", "pcap_3mm5_nomic_st", "pcap_mic_normalrec", "pcap_mic_voicecall", "pcap_mic_handsfree",
    "pcap_headmic_music", "pcap_headmic_vcall", "pcap_carkit_mic_in", "pcap_emukit_spk_ou", "pcap_emukit_mic_in",
    "pcap_emukit_spk_cl", "pcap_emukit_mic_cl", "pcap_emustr_spk_ou", "pcap_fmradi_spk_ou", "pcap_3mm5_nomic_cl",
    "pcap_3mm5_st_miccl"};

const int8_t kHeadset[VT_STEPS] = {-24, -21, -21, -18, -18, -15, -12, -12, -9, -6};
const int8_t kCarKit[VT_STEPS] = {-24, -24, -24, -24, -24, -21, -18, -15, -12, -9};
const int8_t kLoudMusic[VT_STEPS] = {-21, -18, -15, -12, -9, -6, -3, 0, 3, 6};
const int8_t kLoudCall[VT_STEPS] = {-21, -18, -15, -12, -9, -6, -3, 0, 0, 0};
const int8_t kMicRec[VT_STEPS] = {9, 11, 13, 15, 17, 19, 21, 23, 25, 27};
const int8_t kHeadMic[VT_STEPS] = {13, 15, 17, 19, 21, 23, 25, 27, 29, 31};

std::mutex g_tableMutex;
VolumeTable g_table;
bool g_tableReady = false;

void fill(int8_t *row, int8_t v)
{
    for (int i = 0; i < VT_STEPS; ++i)
        row[i] = v;
}

std::vector<std::string> splitLines(const char *text, size_t length)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs one past the end so that a last line without a newline is kept; the empty piece after a
    // final newline is not.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || text[i] == '\n') {
            std::string l(text + start, i - start);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            if (l.size() > 255)
                l.resize(255);
            if (i < length || !l.empty())
                lines.push_back(l);
            start = i + 1;
        }
    }
    return lines;
}

bool skipped(const std::string &l) { return l.empty() || l[0] == ';'; }
bool isHeader(const std::string &l) { return !l.empty() && (l[0] == '[' || l[0] == '{'); }

// Needs a non-empty line. The closing mark must match the opening one and the name between them
// must be equal in full; text after the closing mark is ignored.
bool headerNames(const std::string &l, const char *name)
{
    const char close = l[0] == '[' ? ']' : '}';
    size_t end = l.find(close, 1);
    return end != std::string::npos && l.compare(1, end - 1, name) == 0;
}

// The data line of a section, or false when the section is not taken.
bool findDataLine(const std::vector<std::string> &lines, const char *name, std::string &data)
{
    size_t i = 0;
    for (; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (skipped(l))
            continue;
        // Ahead of the wanted header, a line of one or two characters ends the search, and the
        // section then keeps the values it had.
        if (l.size() <= 2)
            return false;
        if (isHeader(l) && headerNames(l, name))
            break;
    }
    if (i == lines.size())
        return false;
    // Of several data lines the last one before the next header counts. That header is required,
    // so the final section of a file is taken only if another header line follows it.
    bool have = false;
    for (++i; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (skipped(l))
            continue;
        if (isHeader(l))
            return have;
        data = l;
        have = true;
    }
    // The file ended before another header.
    return false;
}

// The fields of a data line; false rejects the line.
bool splitFields(const std::string &line, std::vector<long> &fields)
{
    // Each field, the last included, must end in a comma or semicolon: "-24,-21," gives two
    // fields, while "-24,-21" is rejected as a whole. Reading stops after ten fields, and what
    // follows them is not checked.
    size_t p = 0;
    while (p < line.size() && fields.size() < VT_STEPS) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
            ++p;
        if (p == line.size())
            break;
        if (line[p] == ',')
            return false;
        size_t end = line.find_first_of(",;", p);
        // The limit of nine characters also keeps the number within the range of long.
        if (end == std::string::npos || end - p > 9)
            return false;
        std::string field = line.substr(p, end - p);
        fields.push_back(std::strtol(field.c_str(), nullptr, 10));
        p = end + 1;
    }
    return true;
}

// Only the low byte counts, read as signed: 200 becomes -56 and is raised to -24 in section 0.
// Sections 7 to 12 are held to 0 to 31, the others to -24 to 21.
int clampValue(int section, long raw)
{
    int v = int8_t(uint8_t(raw & 0xff));
    if (section >= 7 && section <= 12)
        return v < 0 ? 0 : v > 31 ? 31 : v;
    return v < -24 ? -24 : v > 20 ? 21 : v;
}

// Maps 0 to 31 onto 1 to 100: 15 gives 1500 / 31 + 1 = 49, and 31 gives 101, which is cut to 100.
uint16_t inputPercent(int v)
{
    int p = v * 100 / 31 + 1;
    return uint16_t(p > 100 ? 100 : p);
}

// True means the file could be opened, so an empty file succeeds with empty text. O_NOFOLLOW makes
// the open fail when the last part of the path is a symbolic link.
bool readWhole(const std::string &path, std::string &out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    char buf[4096];
    out.clear();
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any data arrives; that is not the end of the
        // file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
        if (out.size() > 1024 * 1024)   // far beyond any real table: the rest is not read
            break;
    }
    ::close(fd);
    return true;
}

// The caller must hold g_tableMutex. The defaults are written on first use and again after
// resetVolumeTable has cleared the flag.
const VolumeTable &tableLocked()
{
    if (!g_tableReady) {
        volumeTableDefaults(&g_table);
        g_tableReady = true;
    }
    return g_table;
}
} // namespace

void volumeTableDefaults(VolumeTable *t)
{
    std::memcpy(t->values[0], kLoudMusic, VT_STEPS);
    std::memcpy(t->values[1], kHeadset, VT_STEPS);
    std::memcpy(t->values[2], kLoudCall, VT_STEPS);
    std::memcpy(t->values[3], kLoudCall, VT_STEPS);
    std::memcpy(t->values[4], kHeadset, VT_STEPS);
    std::memcpy(t->values[5], kCarKit, VT_STEPS);
    std::memcpy(t->values[6], kHeadset, VT_STEPS);
    std::memcpy(t->values[7], kMicRec, VT_STEPS);
    fill(t->values[8], 54);
    fill(t->values[9], 74);
    std::memcpy(t->values[10], kHeadMic, VT_STEPS);
    fill(t->values[11], 93);
    fill(t->values[12], 6);
    std::memcpy(t->values[13], kCarKit, VT_STEPS);
    fill(t->values[14], 6);
    std::memcpy(t->values[15], kCarKit, VT_STEPS);
    fill(t->values[16], 6);
    for (int s = 17; s <= 20; ++s)
        std::memcpy(t->values[s], kHeadset, VT_STEPS);
    // These are set directly as percentages, without the inputPercent scaling that
    // volumeTableParse applies.
    t->carKitInput = 6;
    t->headsetMicCallInput = 93;
    t->handsetCallInput = 54;
    t->handsFreeInput = 74;
    t->headsetStereoCallInput = 74;
}

// Changes only what the text supplies, so the table must be filled beforehand. A line is split
// completely before any value is stored, so a rejected one leaves its section intact, and one with
// three fields changes only steps 0 to 2.
void volumeTableParse(VolumeTable *t, const char *text, size_t length)
{
    std::vector<std::string> lines = splitLines(text, length);
    for (int s = 0; s < VT_SECTIONS; ++s) {
        std::string data;
        std::vector<long> fields;
        if (!findDataLine(lines, kNames[s], data) || !splitFields(data, fields))
            continue;
        for (size_t i = 0; i < fields.size(); ++i)
            t->values[s][i] = int8_t(clampValue(s, fields[i]));
    }
    // The single percentages come from step 9 of their sections, whatever microphone step is in
    // use.
    t->carKitInput = inputPercent(t->values[12][9]);
    t->headsetMicCallInput = inputPercent(t->values[11][9]);
    t->handsetCallInput = inputPercent(t->values[8][9]);
    t->handsFreeInput = inputPercent(t->values[9][9]);
    t->headsetStereoCallInput = inputPercent(t->values[20][9]);
}

int loadVolumeTable()
{
    std::string text;
    // The second path is tried only when the first cannot be opened, and if both fail the table
    // stays as it was.
    if (!readWhole(Plat_fixedPath(std::string("/kelvolocal/kelvo_volumetable.cfg")), text) &&
        !readWhole(Plat_fixedPath(std::string("/usr/SYSqtapp/sound/kelvo_volumetable.cfg")), text))
        return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // Fills in the defaults and sets the ready flag before the file is laid over them; without
    // this call the next lookup would overwrite the loaded values with defaults.
    tableLocked();
    volumeTableParse(&g_table, text.data(), text.size());
    return 0;
}

void resetVolumeTable()
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_tableReady = false;
}

const VolumeTable &currentVolumeTable()
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return tableLocked();
}

int volumeTableValue(int section, int step, int *value)
{
    if (section < 0 || section >= VT_SECTIONS || step < 0 || step >= VT_STEPS || !value)
        return -1;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    *value = tableLocked().values[section][step];
    return 0;
}

// FM on top outranks both path and call state. A path without a section gives -1, which the volume
// setter reports as VT_NO_SECTION.
int outputVolumeSection(int path, bool inCall, bool fmTop)
{
    if (fmTop)
        return 18;
    switch (path) {
    case 0: case 4: case 11: return inCall ? 4 : 1;
    case 1: case 14: case 15: return inCall ? 2 : 0;
    case 2: case 5: return 3;
    case 3: return 5;
    case 9: case 10: return inCall ? 15 : 13;
    case 12: return inCall ? 19 : 6;
    default: return -1;
    }
}

// Integer division makes the gain move in steps of three table units: -24 gives 3, 0 gives 8 * 100
// / 15 + 3 = 56, and 21 gives 103, cut to 100.
int outputGainPercent(int v)
{
    int p = ((v + 24) / 3) * 100 / 15 + 3;
    return p > 100 ? 100 : p;
}

int setOutputVolumeStepOnPath(int step, int path, int deviceBits, bool fmTop)
{
    // A step above 9 is refused before any gain is touched, while a negative one is treated as
    // step 0 below.
    if (step > 9)
        return VT_STEP_TOO_HIGH;
    int section = outputVolumeSection(path, (deviceBits & DEV_CALL) != 0, fmTop);
    int v = 0;
    if (section < 0 || volumeTableValue(section, step < 0 ? 0 : step, &v) != 0)
        return VT_NO_SECTION;
    setOutputGain(adjustCallLevel(outputGainPercent(v), 0xE001, path));
    return 0;
}

// Chooses between a fixed percentage and the table value at micStep, which matters only where
// tableGain is used. It must not be called with g_tableMutex held, because the lookups lock it
// themselves and std::mutex is not recursive.
int inputGainPercent(int out, int in, bool inCall, int deviceBits, int micStep)
{
    const VolumeTable &t = currentVolumeTable();
    auto tableGain = [&]() {
        int section;
        switch (out) {
        case 0: case 4: case 11: case 12: section = inCall ? 11 : 10; break;
        case 1: section = inCall ? 9 : 7; break;
        case 2: case 6: section = inCall ? 8 : 7; break;
        case 3: section = 12; break;
        case 5: section = 7; break;
        case 9: section = inCall ? 16 : 14; break;
        case 10: section = inCall ? 16 : (deviceBits & 0x8) ? 14 : 7; break;
        default: return 1;
        }
        int v = 0;
        if (volumeTableValue(section, micStep, &v) != 0)
            return 1;
        // The clamp matters here because the defaults of sections 8, 9 and 11 lie above 31 and
        // sections 14 and 16 may hold negative values: 54 counts as 31 and gives 100 percent.
        return int(inputPercent(v < 0 ? 0 : v > 31 ? 31 : v));
    };
    // Path 10 goes by the table whatever the input is; the other paths are decided by input first.
    if (out == 10)
        return tableGain();
    switch (in) {
    case 0:
        return t.carKitInput;
    case 1:
        if (!inCall)
            return (deviceBits & 0x8) ? tableGain() : t.handsFreeInput;
        return out == 1 ? t.handsFreeInput : out == 12 ? t.headsetStereoCallInput : t.handsetCallInput;
    case 2: case 7:
        return t.headsetMicCallInput;
    case 6:
        return tableGain();
    default:
        return (!inCall || out == 1) ? t.handsFreeInput : t.handsetCallInput;
    }
}

int updateInputGain(int out, int in, bool inCall, int deviceBits, int micStep)
{
    // Only the sign of the device layer's result is passed on: negative becomes -1, anything else
    // 0.
    return setInputGain(adjustCallLevel(inputGainPercent(out, in, inCall, deviceBits, micStep), 0xE002, out)) < 0 ? -1 : 0;
}
