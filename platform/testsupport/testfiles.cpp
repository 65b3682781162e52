#include "testfiles.h"

#include <QFile>

QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string readFileString(const std::string &path)
{
    return readFileBytes(QString::fromStdString(path)).toStdString();
}
