#pragma once
// Reading a whole file in a test: what a program under test wrote, a fixture, a log. A file that
// cannot be opened reads as empty, which every comparison then reports, or as the stand-in given
// where an empty file is itself an answer to tell apart from a missing one.
#include <QByteArray>
#include <QString>

#include <string>

QByteArray readFileBytes(const QString &path, const QByteArray &unreadable = QByteArray());
std::string readFileString(const std::string &path);
