#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1252 with our own table, independent of the codecs the system has.
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// decode to the control characters of the same value, so decoding and encoding
// again gives back every byte.

QString DecodeCp1252(QByteArrayView bytes);

// Characters the code page cannot hold become `replacement`, one byte per character.
QByteArray EncodeCp1252(QStringView text, char replacement = '?');

// Position (in QChar units) of the first character that Windows-1252 cannot hold,
// or -1 when the whole text fits.
qsizetype FindNonCp1252(QStringView text);
