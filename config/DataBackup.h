#pragma once

#include "catalog/CatalogLocation.h"
#include "config/MaintenanceTool.h"

#include <QDateTime>
#include <QList>
#include <QString>

// "Hacer Backup": a consistent copy of the catalog (an SQLite snapshot, or pg_dump's
// SQL for a PostgreSQL catalog when pg_dump is installed) and every file of the data
// folder that the program needs (pictures, corporate pictures, templates, the sent-file
// control), in one dated ".tar.zst" archive. The archive ends with a list of every file
// with its size and MD5 digest, which a restore checks before anything is replaced.

// The archive's name for a moment: "Quorvia-copia-yyyyMMdd-HHmmss.tar.zst".
QString BackupArchiveName(const QDateTime &moment);

struct BackupResult
{
    bool ok = false;
    QString message; // Spanish
    QString archivePath;
};

// The archive is written to a temporary name in targetFolder and renamed once whole.
// Steps reported: "catalog" (the catalog copy is made), "written" (the archive is whole).
BackupResult CreateBackup(const CatalogLocation &location, const QString &password, const QString &dataFolder,
                          const QString &targetFolder, const QDateTime &moment, const ToolMonitor &monitor = {});

// Restores an archive made by CreateBackup into dataFolder (which may be missing or
// empty, as in a new account). The whole archive is read into a folder beside
// dataFolder and every file checked against the archive's list (and an SQLite catalog
// with PRAGMA integrity_check) before dataFolder is touched; then the two folders
// change places in one step, and what the data folder held before stays beside it as
// dataFolder + ".anterior-<fecha>". A PostgreSQL dump is restored into the database
// named by location with psql, in one transaction. Steps reported: "read" (the archive
// is staged and checked), "swapped", "done".
ToolResult RestoreBackup(const QString &archive, const QString &dataFolder, const CatalogLocation &location,
                         const QString &password, const ToolMonitor &monitor = {});

// The catalog copies the program makes by itself: before each web update and each
// maintenance tool (catalog + ".bak-<fecha>") and before each compaction (".bak").
struct CatalogBackupFile
{
    QString path;
    QDateTime modified;
    qint64 size = 0;
};
QList<CatalogBackupFile> ListCatalogBackups(const QString &catalogPath); // newest first

// Puts one of those copies in the catalog's place, after checking it. The catalog as it
// was is kept as another dated copy first. The catalog must be closed.
ToolResult RestoreCatalogBackup(const QString &backupPath, const QString &catalogPath, const QDateTime &moment);
