#pragma once
// Browser profiles kept in the device-management tree under "./DevDetail/Ext/Conf/Tamsa": one
// interior node per profile below "Profiles" (names escaped), the default profile's name in the
// "DefaultProfile" leaf. Every operation opens the tree, works inside one atomic group when it
// touches more than one node, and closes it again; a failed operation leaves the tree as it was.
#include <QByteArray>
#include <QList>

class TamsaBrowserProfile;

enum {
    KBP_OK = 0,
    KBP_EXISTS = 1,
    KBP_NOT_FOUND = 2,
    KBP_NO_DEFAULT = 3,
    KBP_BAD_NAME = 4,
    KBP_TREE_ERROR = 127
};

class TamsaBrowserProfileManager {
public:
    virtual ~TamsaBrowserProfileManager() = default;
    virtual int GetProfileNames(QList<QByteArray> &names) = 0;
    virtual int GetProfile(const QByteArray &name, TamsaBrowserProfile &profile) = 0;
    virtual int SaveProfile(const TamsaBrowserProfile &profile, bool overwrite) = 0;
    virtual int DeleteProfile(const QByteArray &name) = 0;
    virtual int RenameProfile(const QByteArray &oldName, const QByteArray &newName) = 0;
    virtual int GetDefaultProfileName(QByteArray &name) = 0;
    virtual int SetDefaultProfile(const QByteArray &name) = 0;
};

class KelvoBpManager : public TamsaBrowserProfileManager {
public:
    int GetProfileNames(QList<QByteArray> &names) override;
    int GetProfile(const QByteArray &name, TamsaBrowserProfile &profile) override;
    int SaveProfile(const TamsaBrowserProfile &profile, bool overwrite) override;
    int DeleteProfile(const QByteArray &name) override;
    int RenameProfile(const QByteArray &oldName, const QByteArray &newName) override;
    int GetDefaultProfileName(QByteArray &name) override;
    int SetDefaultProfile(const QByteArray &name) override;

    // "%XX" in place of each character a node name cannot hold.
    static QByteArray EscapeNodeName(const QByteArray &name);
    static QByteArray ProfileNodePath(const QByteArray &name);
};
