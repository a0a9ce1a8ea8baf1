/*
 * Gathers facts about the computer and the open catalog and words them as Spanish lines.
 * CollectSystemInformation() leaves an item empty, or the free space at -1, when it cannot be
 * found, and SystemInformationLines() turns those marks into words, so a failed lookup never stops
 * the rest.
 */
#include "editor/SystemInformation.h"

#include "catalog/Catalog.h"

#include <QLocale>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QSysInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString EngineVersion(const Catalog &catalog)
{
    const bool sqlite = catalog.engine() == CatalogEngine::Sqlite;
    QSqlQuery query(catalog.database());
    QString version;
    // Only the part before the first blank is kept: "15.10 (Debian 15.10-1)" becomes "15.10". If
    // the query fails, the engine's name is returned alone.
    if (query.exec(sqlite ? u"SELECT sqlite_version()"_s : u"SHOW server_version"_s) && query.next())
        version = query.value(0).toString().section(u' ', 0, 0);
    const QString name = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    return version.isEmpty() ? name : name + u' ' + version;
}

QString OrUnavailable(const QString &text)
{
    return text.isEmpty() ? u"no disponible"_s : text;
}

} // namespace

SystemInformation CollectSystemInformation(const Catalog *catalog, const QString &dataFolder)
{
    SystemInformation info;
    info.distribution = QSysInfo::prettyProductName();
    info.qtVersion = QString::fromLatin1(qVersion());
    if (catalog && catalog->CatalogOpen())
        info.catalogEngine = EngineVersion(*catalog);
    info.dataFolder = dataFolder;
    if (!dataFolder.isEmpty()) {
        // For a folder that is not on a ready volume freeBytes keeps its -1, which is different
        // from a full disk's 0.
        const QStorageInfo storage(dataFolder);
        if (storage.isValid() && storage.isReady())
            info.freeBytes = storage.bytesAvailable();
    }
    return info;
}

// Expects 0 or more; the caller deals with -1 first. 1610612736 bytes give "1,5 GB" and 859832320
// give "820 MB".
QString FreeSpaceText(qint64 bytes)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    constexpr double kKiB = 1024.0, kMiB = kKiB * 1024.0, kGiB = kMiB * 1024.0;
    if (bytes >= kGiB)
        return spanish.toString(bytes / kGiB, 'f', 1) + u" GB"_s;
    if (bytes >= kMiB)
        return spanish.toString(qRound64(bytes / kMiB)) + u" MB"_s;
    // Rounded up, so a single byte left shows as "1 KB" and only 0 shows as "0 KB".
    return spanish.toString(qRound64(std::ceil(bytes / kKiB))) + u" KB"_s;
}

QStringList SystemInformationLines(const SystemInformation &info)
{
    return {
        u"Sistema operativo: "_s + OrUnavailable(info.distribution),
        u"Versión de Qt: "_s + OrUnavailable(info.qtVersion),
        u"Catálogo: "_s + (info.catalogEngine.isEmpty() ? u"no abierto"_s : info.catalogEngine),
        u"Carpeta de datos: "_s + OrUnavailable(info.dataFolder),
        u"Espacio libre en la carpeta de datos: "_s +
            (info.freeBytes < 0 ? u"no disponible"_s : FreeSpaceText(info.freeBytes)),
    };
}
