/*
 * Computes MD5 digests with QCryptographicHash, as text for data in memory and as raw bytes for a
 * file.
 */
#include "core/Md5.h"

#include <QCryptographicHash>
#include <QFile>

QString Md5Hex(QByteArrayView data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray Md5OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A failed read gives the empty result, not a partial digest.
    if (!hash.addData(&file))
        return {};
    return hash.result();
}
