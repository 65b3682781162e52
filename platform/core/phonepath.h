#pragma once
// The phone's fixed absolute paths ("/tmp/vpelockfile", "/usr/setup/...") all pass through here, so
// that a run or a test can keep every file inside one folder: PHONE_ROOT, when set, is put before them.
#include <string>
#include <utility>
#include <vector>

#include <QString>

// PHONE_ROOT + path for an absolute path; a relative path, or no PHONE_ROOT, leaves it as written.
std::string Plat_fixedPath(const std::string &phonePath);
QString Plat_fixedPath(const QString &phonePath);
QString Plat_fixedPath(const char *phonePath);

// The value of an environment variable, or the default when it is unset.
QString Plat_env(const char *name, const QString &def = QString());

// The variables a program of the suite finds on the phone, laid out under one data folder.
// The folders they name are created; nothing is put into the process environment.
std::vector<std::pair<std::string, std::string>> Plat_phoneEnvironment(const std::string &root);

// Creates the folders and sets the variables in this process's environment.
void Plat_applyPhoneEnvironment(const std::string &root);
