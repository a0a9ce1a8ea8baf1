/*
 * Tells whether the SQLite catalog file named by the settings exists, by returning either an empty
 * string or a message that explains how to create one.
 */
#include "cli/CatalogCheck.h"

#include "catalog/CatalogLocation.h"
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

QString MissingCatalogMessage(const Settings &settings)
{
    const CatalogLocation location = CatalogLocation::fromSettings(settings.DBpath, settings.DBname);
    // Only existence is tested, not whether the file holds a catalog.
    if (location.engine != CatalogEngine::Sqlite || QFileInfo::exists(location.filePath))
        return {};
    return u"No hay ningún catálogo en «%1». Cree uno con «quorvia-cli init CARPETA» (o «quorvia-cli demo CARPETA») "
           u"e indique la carpeta de datos con --data CARPETA."_s.arg(QDir::toNativeSeparators(location.filePath));
}

} // namespace cli
