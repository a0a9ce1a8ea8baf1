/*
 * Works out from two settings strings where the catalog lives, and names that place for messages.
 * fromSettings looks at the database name first: a PostgreSQL address is taken apart and checked,
 * and other non-empty text is joined to the folder as an SQLite file path. Unusable settings come
 * back as a location with its problem text set, so callers must ask isValid() before they use the
 * other fields.
 */
#include "catalog/CatalogLocation.h"

#include "core/PathText.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

bool isPostgresAddress(const QString &dbName)
{
    return dbName.startsWith(u"postgresql://"_s, Qt::CaseInsensitive) ||
           dbName.startsWith(u"postgres://"_s, Qt::CaseInsensitive);
}

// Starts from a fresh location, so parts already parsed when the refusal comes are dropped.
CatalogLocation refused(const QString &problem)
{
    CatalogLocation location;
    location.engine = CatalogEngine::Postgres;
    location.problem = problem;
    return location;
}

CatalogLocation parsePostgresAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refused(u"La dirección del servidor de la Base de Datos no es válida: "_s % address);
    // The address is stored in the settings file in clear, so it must never hold the secret.
    if (!url.password().isEmpty())
        return refused(u"La dirección de la Base de Datos no puede contener la contraseña. "
                       u"Quítela de la dirección e indíquela en el campo de contraseña de la Configuración."_s);

    CatalogLocation location;
    location.engine = CatalogEngine::Postgres;
    location.host = url.host(QUrl::FullyDecoded);
    location.userName = url.userName(QUrl::FullyDecoded);
    location.port = url.port(5432);
    location.databaseName = url.path(QUrl::FullyDecoded);
    if (location.databaseName.startsWith(u'/'))
        location.databaseName.remove(0, 1);
    if (location.databaseName.isEmpty() || location.databaseName.contains(u'/'))
        return refused(u"La dirección de la Base de Datos debe terminar con el nombre de la base de datos, "
                       u"por ejemplo postgresql://usuario@servidor:5432/quorvia"_s);

    static const QStringList sslModes{u"disable"_s, u"allow"_s,     u"prefer"_s,
                                      u"require"_s, u"verify-ca"_s, u"verify-full"_s};
    const QUrlQuery query(url);
    // Only sslmode with a listed value gets through; a misspelt value ends in the refusal for
    // unknown options. The password key is caught in any letter case, since libpq addresses can
    // carry it as a parameter too.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"sslmode"_s && sslModes.contains(value)) {
            location.sslMode = value;
            continue;
        }
        if (key.compare(u"password"_s, Qt::CaseInsensitive) == 0)
            return refused(u"La dirección de la Base de Datos no puede contener la contraseña. "
                           u"Quítela de la dirección e indíquela en el campo de contraseña de la Configuración."_s);
        return refused(u"La dirección de la Base de Datos contiene una opción no admitida: "_s % key);
    }
    return location;
}

} // namespace

CatalogLocation CatalogLocation::fromSettings(const QString &dbPath, const QString &dbName)
{
    // An address in dbName takes precedence, and dbPath is then ignored.
    if (isPostgresAddress(dbName))
        return parsePostgresAddress(dbName);
    if (dbName.isEmpty()) {
        CatalogLocation location;
        location.problem = u"No se ha indicado el nombre del fichero de la Base de Datos."_s;
        return location;
    }
    return sqliteFile(FolderWithSlash(dbPath) + dbName);
}

CatalogLocation CatalogLocation::sqliteFile(const QString &filePath)
{
    CatalogLocation location;
    location.engine = CatalogEngine::Sqlite;
    location.filePath = filePath;
    return location;
}

QString CatalogLocation::displayName() const
{
    if (engine == CatalogEngine::Sqlite)
        return filePath;
    // Rebuilt from the parsed parts, so the port appears even if the settings left it out, while
    // sslMode is not shown.
    QUrl url;
    url.setScheme(u"postgresql"_s);
    url.setUserName(userName);
    url.setHost(host);
    url.setPort(port);
    url.setPath(u"/"_s % databaseName);
    return url.toString();
}
