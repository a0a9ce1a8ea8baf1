#pragma once

#include "catalog/CatalogLocation.h"
#include "config/MaintenanceTool.h"

#include <QStringList>

// The catalog's companions around a compaction: the compacted copy while it is
// made, and the catalog as it was before the last compaction.
QString CompactionCopyPath(const QString &catalogPath);   // + ".tmp"
QString CompactionBackupPath(const QString &catalogPath); // + ".bak"

// "Compactar". SQLite: VACUUM INTO the ".tmp" copy, PRAGMA integrity_check on the
// copy, then the previous catalog becomes the ".bak" (replacing an older one) and
// the copy takes the catalog's name. The catalog must be closed by this program.
// The catalog keeps its name at every moment: the ".bak" is made as a second name
// of the old file before the copy is renamed over the catalog in one step, so a
// crash leaves either the old catalog or the compacted one, never none. A copy
// that fails the check is deleted and the catalog stays as it was.
// PostgreSQL: VACUUM ANALYZE on the server.
// Steps reported: "copied", "checked", "backedup", "renamed".
ToolResult CompactCatalog(const CatalogLocation &location, const QString &password, const ToolMonitor &monitor = {});

// A consistent copy of an SQLite catalog, taken in one read transaction while other
// programs may go on using it. False, with error set, when it could not be made.
bool VacuumSqliteInto(const CatalogLocation &location, const QString &password, const QString &target, QString *error);

// The first lines of PRAGMA integrity_check on an SQLite file ("ok" when sound);
// empty with error set when the file cannot be read at all.
QStringList CheckSqliteIntegrity(const QString &path, int maxLines, QString *error);
