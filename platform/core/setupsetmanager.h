#pragma once
// SETUP_SET_Manager: the platform's system settings store. Either a named settings file, or the
// store of one application, chosen by its numeric identifier. Same file format as ZConfig.
#include "zconfig.h"

class SETUP_SET_Manager : public ZConfig {
public:
    // create: write the file at once when it does not exist yet.
    SETUP_SET_Manager(const QString &path, bool create);
    SETUP_SET_Manager(int appId, bool create);
    ~SETUP_SET_Manager() override;

    // The file behind an application's store.
    static QString pathForApp(int appId);

    // Each fills value with the stored setting, or with the default when it is missing or unreadable.
    void getSettingInfo(const QString &group, const QString &key, QString &value, const QString &def, bool = false) const;
    void getSettingInfo(const QString &group, const QString &key, bool &value, bool def, bool = false) const;
    void getSettingInfo(const QString &group, const QString &key, int &value, int def, bool = false) const;
    void getSettingInfo(const QString &group, const QString &key, unsigned &value, unsigned def, bool = false) const;

    // True when the value was set (flush writes it out).
    bool setSettingInfo(const QString &group, const QString &key, const QString &value, bool);
    bool setSettingInfo(const QString &group, const QString &key, const char *value, bool);
    bool setSettingInfo(const QString &group, const QString &key, bool value);
    bool setSettingInfo(const QString &group, const QString &key, int value);
    bool setSettingInfo(const QString &group, const QString &key, unsigned value);

    // The group's entries, in ascending key order.
    QMap<QString, QString> getEntryKeyList(const QString &group) const;
};
