/*
 * The QString reader does the work; the std::string one converts around it, reading unopenable
 * files as empty.
 */
#include "testfiles.h"

#include <QFile>

QByteArray readFileBytes(const QString &path, const QByteArray &unreadable)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : unreadable;
}

std::string readFileString(const std::string &path)
{
    return readFileBytes(QString::fromStdString(path)).toStdString();
}
