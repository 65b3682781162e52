#pragma once
// What the Pinyin keyboard learns from the user's picks: per spelling entry a list of the picked
// Hanzi with weights, so they come first ("pyfreq.dat"), and the 50 syllables picked most, so a
// short spelling brings up the most used syllable it begins ("freq_data.prn"). Process-wide, GUI
// thread only.
#include <QChar>
#include <QString>
#include <cstdint>

#include "pinyintables.h"

enum { PYFREQ_MAGIC = 1545, PYFREQ_END = -258, PYFREQ_NEW_WEIGHT = 10, PYFREQ_STEP = 10, PYFREQ_AGE_AT = 200,
       PYFREQ_USE_COUNT = 50, PYFREQ_KEEP_FIRST = 9 };

// One learned item; the list ends at the first item whose offset is negative, and that item's
// offset tells how many slots the allocation has left, itself included.
struct PYFreqItem {
    uint8_t weight;
    int8_t offset;  // of the Hanzi within its entry's range
    uint8_t unused[2];
};

struct PYFreqUse {
    uint16_t syllable;  // index into pinyinTable
    uint16_t padding;
    int32_t count;      // picks; 0 marks an unused record
};

// The learned list of each pinyinTable entry, null when it has learned nothing.
extern PYFreqItem *freqListEntry[IM_PINYIN_COUNT];
extern PYFreqUse g_freq_list[PYFREQ_USE_COUNT];
// The shown range, set by the candidate picker: its entry (-1 when the candidates did not come
// from a spelling), first and end index in hanziTable, and its size.
extern int freqIndex;
extern int freqFirstPos;
extern int freqLastPos;
extern int freqUpper;

int PYFreq_count(const PYFreqItem *list);
bool PYFreq_dirty();
// Forgets everything learned in memory, as a new keyboard process starts.
void PYFreq_forgetAll();

bool freqListUpdate(QChar c);
int freqFind(const PYFreqItem *list, int offset);
int freqInsert(PYFreqItem **list, int offset, int weight);
void freqListSort(PYFreqItem *list);
void freqDel(PYFreqItem **list, int k);
void freePYFreqList();
int freqFileUpdate();
int freqFileAccess();
void updateFreqList(uint16_t syllable);
int findInList(uint16_t syllable);
int loadFreqFile();
void updateFreqFile();

// Full paths of the two files ("" when the data folder cannot be had).
QString PYFreq_learnedPath();
QString PYFreq_usePath();
