#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A table of products exported by another program: its first row names the
// columns. Spreadsheets write it in UTF-8 or in Windows-1252 and separate the
// columns with ";" (Spanish settings, where "," is the decimal comma) or ",".
enum class CsvEncoding { Utf8, Windows1252 };

struct CsvRecord
{
    int line = 0; // the file's line on which the record begins, from 1
    QStringList fields;
};

struct CsvFile
{
    CsvEncoding encoding = CsvEncoding::Utf8;
    QChar separator = u';';
    QStringList header;
    QList<CsvRecord> rows; // after the header; blank lines are left out

    QString encodingName() const;  // "UTF-8" or "Windows-1252"
    QString separatorName() const; // "punto y coma (;)" or "coma (,)"
};

struct CsvReadResult
{
    bool ok = false;
    QString message; // Spanish, when not ok
    CsvFile file;
};

// UTF-8 when the bytes are valid UTF-8 (a byte order mark is skipped), else
// Windows-1252. The separator is the one of ";" and "," found more often outside
// quotes in the header line. Fields may be quoted with '"', and then hold the
// separator, line breaks and doubled quotes. An unclosed quote is an error.
CsvReadResult ParseCsv(const QByteArray &bytes);
CsvReadResult ReadCsvFile(const QString &path);
