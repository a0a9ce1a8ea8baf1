#pragma once

#include <QString>
#include <QStringList>

class Catalog;

// What the About window tells about the computer the program runs on.
struct SystemInformation
{
    QString distribution;  // e.g. "Debian GNU/Linux 12 (bookworm)"
    QString qtVersion;     // the Qt library loaded at run time
    QString catalogEngine; // "SQLite 3.40.1", "PostgreSQL 15.10"; empty: no catalog open
    QString dataFolder;    // where the catalog's files and designs are kept
    qint64 freeBytes = -1; // free space in the data folder; -1: unknown
};

// Reads what this system offers; catalog may be null or closed.
SystemInformation CollectSystemInformation(const Catalog *catalog, const QString &dataFolder);

// One Spanish line per item; what could not be found says so.
QStringList SystemInformationLines(const SystemInformation &info);

// "1,5 GB", "820 MB", "12 KB": binary multiples with one decimal from GB on.
QString FreeSpaceText(qint64 bytes);
