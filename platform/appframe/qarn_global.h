#pragma once
// QARN_Global: the file manager's service over the phone's storage partitions. Partition 1 is the
// phone's own storage; the memory card follows when one is inserted (its mount folder,
// CARD1_MOUNT_PATH, exists). The file manager itself does not run here: the answers come from the
// file system.
#include <QString>

class QARN_Global {
public:
    // Number of partitions present (1 without a card, 2 with one).
    static int getPartiActNumber();
    // The mount path of partition i (1-based); empty for a number out of range.
    static QString getPartiName(int i);
    // Whether partition i is the phone's own storage.
    static bool isPhone(int i);

    // The service object, for the calls programs make on it.
    static QARN_Global *instance();
    // The memory card's mount folder ("/mmc/mmca1" through the phone root), inserted or not.
    static QString cardRoot();
    // Whether path lies in the memory card's partition.
    bool isPartiSubFolder(const QString &path) const;
    // Whether the memory card is write-protected: its mount folder is missing or carries no write
    // permission.
    bool writeProtected() const;

private:
    QARN_Global() = default;
};
