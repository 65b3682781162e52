#pragma once
// Integer and list names the protocol clients and jobs share with the phone's headers.
#include <QList>
#include <QtGlobal>

typedef quint16 UINT16;
typedef quint32 UINT32;
template <typename T> using QValueList = QList<T>;
