#pragma once
// Volume steps to gains: 21 sections of 10 signed values, built in or read from
// "kelvo_volumetable.cfg", and the rules that pick a section for the output and input paths.
#include <cstddef>
#include <cstdint>

enum {
    VT_SECTIONS = 21,
    VT_STEPS = 10,
    VT_STEP_TOO_HIGH = -8001,
    VT_NO_SECTION = -8004
};

struct VolumeTable {
    int8_t values[VT_SECTIONS][VT_STEPS];
    // Fixed input gains in percent for the call and accessory inputs.
    uint16_t carKitInput, headsetMicCallInput, handsetCallInput, handsFreeInput, headsetStereoCallInput;
};

// The built-in table and input gains.
void volumeTableDefaults(VolumeTable *table);
// Applies a file's text over the table (sections missing or malformed keep their values) and, as
// after every successful read, derives the fixed input gains from it.
void volumeTableParse(VolumeTable *table, const char *text, size_t length);

// The daemon's table: loadVolumeTable reads "/kelvolocal/kelvo_volumetable.cfg", else
// "/usr/SYSqtapp/sound/kelvo_volumetable.cfg"; 0, or -1 when neither opens (built-in table kept).
int loadVolumeTable();
void resetVolumeTable();
// -1 when the section is above 20 or the step above 9 (or either is negative).
int volumeTableValue(int section, int step, int *value);
const VolumeTable &currentVolumeTable();

// Section of an output path's volume (FM radio on top uses its own whatever the path); -1 for none.
int outputVolumeSection(int outputPath, bool inCall, bool fmRadioOnTop);
// Percent of a table value of an output section.
int outputGainPercent(int value);
// Sets the output gain of a step on a path: 0, VT_STEP_TOO_HIGH (nothing changes), VT_NO_SECTION.
// deviceBits is the mix configuration's device set; bit 0x10 is the call flag.
int setOutputVolumeStepOnPath(int step, int outputPath, int deviceBits, bool fmRadioOnTop);
// Percent of an input gain for the paths, the microphone step and the device set.
int inputGainPercent(int outputPath, int inputPath, bool inCall, int deviceBits, int micStep);
// Sets it on the device: 0 or -1.
int updateInputGain(int outputPath, int inputPath, bool inCall, int deviceBits, int micStep);
