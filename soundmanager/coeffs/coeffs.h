#pragma once
// The audio-processing coefficient file "apm_flex.cfg": exactly 5188 bytes of fixed tables, two
// path blocks, a common block, filter tables and preset lists, loaded once at start and read by the
// effect-block builders. Every read is checked against the file's size; a damaged file leaves no
// tables loaded.
#include <cstddef>
#include <cstdint>

enum {
    COEFFS_FILE_SIZE = 5188,
    COEFFS_VERSION = 0x0004,
    COEFFS_RATES = 9,
    COEFFS_PROFILE_BYTES = 114,
    COEFFS_BAD_VERSION = -6
};

// 0; -2 null path, no such file or not 5188 bytes; -3 no status; -4 no buffer; -5 short read;
// -1 a table cannot be allocated or the content does not fit; COEFFS_BAD_VERSION.
int am_coeffs_init(const char *path);
// Loads "/kelvolocal/apm_flex.cfg", else "/usr/SYSqtapp/sound/apm_flex.cfg" (phone paths).
int loadCoeffsFile();
void freeCoeffs();
bool coeffsLoaded();

int rateIndex(int rate);
int rateForIndex(int index);

int filterTableLength(int set, int rateIdx);
int copyFilterTable(int set, int rateIdx, uint8_t *destination);
int commonWord(int k);             // K1..K4 for k = 1..4
int commonStepValue(int step);
int commonEntrySize(int rateIdx);
int writeCommonEntry(int rateIdx, uint8_t *destination);
int pathWordU(int block);
int pathWordV(int block);
int pathWordW(int block);
int pathStepValue(int block, int step);
int pathPairFirst(int block, int rateIdx);
int pathPairSecond(int block, int rateIdx);
int pathEntrySize(int block, int rateIdx);
int writePathEntry(int block, int rateIdx, uint8_t *destination);
int tableERow0(int column);
int tableERow(int row, int column);
int profileFlags(int profile);
int copyProfileHead(int profile, uint8_t *destination);
// The 86 body bytes with the three time constants rescaled for a rate; 0 or -1.
int copyProfileBody(int rate, int profile, uint8_t *destination);
int tableDFlags(int rateIdx);
int copyTableDBody(int rateIdx, uint8_t *destination);
int trailingWordX();
int trailingWordY();
int tableAValue(int i);
int tableBValue(int i);
// Block D of a stream's effect 1: 0; -1 null block; -2 / -3 preset past list 0 / 1; -4 bad set.
int buildBlockD(uint32_t first, int mode, int set, int presetNumber, int rateIdx, uint8_t *block);
// Block A of effect 2 (the common block), B of effect 3 (path block 0 for selector 2 or more, else
// 1) and P of the base effect (a 120-byte block with the table-E profile, rescaled for the rate,
// and table D when fill is set): 0, or negative as each builder's failures (P: -1 profile head,
// -2 rescaling, -3 table D).
int buildBlockA(uint32_t first, int mode, int flag, int fill, int step, int rateIdx, uint8_t *block);
int buildBlockB(uint32_t first, int mode, int selector, int step, int rateIdx, uint8_t *block);
int buildBlockP(uint32_t first, int column, int routeCode, int mode, int flag, int fill, int rateIdx, uint8_t *block);
