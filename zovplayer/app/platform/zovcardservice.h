#pragma once
// What the player asks of the file manager about the memory card: whether a path lies in the
// card's partition and whether the card is write-protected. The file manager's own service is
// not available to the player here, so this small bridge answers from the file system: the
// card is write-protected when its mount folder is missing or carries no write permission.
#include <QString>

class ZovCardService {
public:
    static QString cardRoot();   // "/mmc/mmca1" through the phone root
    static bool isOnCard(const QString &path);
    static bool writeProtected();
};
