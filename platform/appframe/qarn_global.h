#pragma once
// QARN_Global: the phone's storage partitions. Partition 1 is the phone's own storage; the memory
// card follows when one is inserted (its mount folder, CARD1_MOUNT_PATH, exists).
#include <QString>

class QARN_Global {
public:
    // Number of partitions present (1 without a card, 2 with one).
    static int getPartiActNumber();
    // The mount path of partition i (1-based); empty for a number out of range.
    static QString getPartiName(int i);
    // Whether partition i is the phone's own storage.
    static bool isPhone(int i);
};
