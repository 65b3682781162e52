#pragma once
// Reading a whole file in a test: what a program under test wrote, a fixture, a log. A file that
// cannot be opened reads as empty, which every comparison then reports.
#include <QByteArray>
#include <QString>

#include <string>

QByteArray readFileBytes(const QString &path);
std::string readFileString(const std::string &path);
