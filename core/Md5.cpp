#include "core/Md5.h"

#include <QCryptographicHash>

QString Md5Hex(QByteArrayView data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}
