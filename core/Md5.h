#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// MD5 (RFC 1321) of every byte of data: the 16 digest bytes as 32 lowercase
// hexadecimal digits. The generator names every output file's digest with it and
// the sent-file control compares them.
QString Md5Hex(QByteArrayView data);

// The 16 MD5 bytes of a file's whole content, read a block at a time; empty when
// it cannot be read.
QByteArray Md5OfFile(const QString &path);
