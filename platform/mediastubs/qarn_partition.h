#pragma once
// The file manager's knowledge of the phone's storage partitions that the media library asks for:
// the folder level of the partition a path lies in, and the fixed mount points of the memory cards.
// (QARN_Global::getPartiFolderLevel and the card mount table on the phone.)
#include <QString>
#include <QStringList>

class QARN_Partition {
public:
    // Number of "/" in the mount path of the partition holding path (the phone storage
    // QARNEL_DATA_PATH, a memory card's mount point, or the root file system, level 0). A folder's
    // depth inside its partition is its own "/" count minus this level minus one.
    static int getPartiFolderLevel(const QString &path);
    // The memory-card partitions the phone mounts: "/mmc/mmca1" to "/mmc/mmca4", then "/sd/sda1"
    // to "/sd/sda4", under the phone root.
    static QStringList cardMountPoints();
};
