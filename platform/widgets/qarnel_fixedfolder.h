#pragma once
// QARNEL_FixedFolder: the phone's named folders of its data area (pictures, sounds, videos,
// documents), each with the name the phone shows for it. The stand-in names the table's folders
// that exist directly below the data area ("QARNEL_DATA_PATH").
#include <QList>
#include <QString>

struct FixedFolder {
    QString displayName;
    QString path; // absolute, without a trailing "/"
};

class QARNEL_FixedFolder {
public:
    // The named folders directly below folder (with or without a trailing "/"); none when folder
    // is not the data area.
    static QList<FixedFolder> getFixedFolderList(const QString &folder);
    // The record of a named folder's path; false when the path names none. With exact false a
    // path inside a named folder finds that folder.
    static bool getFolder(const QString &path, FixedFolder &record, bool exact);
};
