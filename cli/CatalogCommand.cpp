/*
 * Copies the SQLite catalog of the settings, or of the folder given with --data, into a PostgreSQL
 * database. The command sorts its arguments, loads the settings, checks the source and then the
 * target, and hands a filled CatalogCopyRequest to CopyCatalogToServer. It returns 2 for a wrong
 * command line or target address, 1 for an unusable source or a failed copy, and 0 on success.
 */
#include "cli/Commands.h"

#include "catalog/CatalogLocation.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "program/Application.h"
#include "publish/CatalogCopy.h"
#include "publish/WebUpdate.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

const QString CatalogUsage =
    u"Uso: quorvia-cli catalog copy --to postgresql://USUARIO@SERVIDOR[:PUERTO]/BASE [--data CARPETA]\n"
    u"  Copia el catálogo de un solo puesto (SQLite) de la configuración, o el de --data, con sus\n"
    u"  fotografías y su estado de publicación, en una base de datos PostgreSQL nueva, y comprueba\n"
    u"  la copia. El original no se modifica. La contraseña se toma de QUORVIA_DB_PASSWORD o, si no\n"
    u"  está, del depósito de contraseñas del escritorio.\n"_s;

} // namespace

int runCatalogCommand(const QStringList &args, Streams io)
{
    QString to;
    QString dataFolder;
    QStringList words;
    for (qsizetype index = 0; index < args.size(); ++index) {
        const QString &arg = args.at(index);
        // An option takes the next word as its value, whatever that is. As the last word it has
        // none and lands in words, so "copy --to" no longer equals the single word "copy" and
        // brings up the usage text.
        if ((arg == u"--to"_s || arg == u"--data"_s) && index + 1 < args.size())
            (arg == u"--to"_s ? to : dataFolder) = args.at(++index);
        else
            words << arg;
    }
    if (words != QStringList{u"copy"_s} || to.isEmpty()) {
        io.err << CatalogUsage;
        return 2;
    }

    Application application(Application::ProgramFolder());
    application.LoadSectorVocabulary();
    application.LoadSettings();
    // A copy, so the folder from --data applies to this run and leaves the application's settings
    // alone.
    Settings settings = application.settings();
    if (!dataFolder.isEmpty()) {
        settings.DBpath = FolderWithSlash(QFileInfo(dataFolder).absoluteFilePath());
        // A server address names no file in the given folder, so the usual file name takes its
        // place.
        if (settings.DBname.startsWith(u"postgresql:"_s))
            settings.DBname = u"Quorvia.qdb"_s;
    }
    const CatalogLocation source = CatalogLocation::fromSettings(settings.DBpath, settings.DBname);
    if (!source.isValid()) {
        io.err << source.problem << u'\n';
        return 1;
    }
    if (source.engine != CatalogEngine::Sqlite) {
        io.err << u"El catálogo de la configuración ya está en un servidor (%1): indique con --data la carpeta "
                  u"de datos del catálogo que desea copiar.\n"_s.arg(source.displayName());
        return 1;
    }
    // The address names user, server, port and database; the password never travels in it.
    const CatalogLocation target = CatalogLocation::fromSettings({}, to);
    if (target.engine != CatalogEngine::Postgres || !target.isValid()) {
        io.err << (target.problem.isEmpty() ? u"El destino debe ser una dirección postgresql://…"_s : target.problem)
               << u'\n';
        return 2;
    }

    CatalogCopyRequest request;
    request.sourceFile = source.filePath;
    request.sourceDataFolder = settings.DBpath;
    request.target = target;
    request.password = CatalogPassword(settings);
    // Without a storage target there is no publishing state to carry over, and both fields keep
    // their defaults.
    if (HasStorageTarget(settings)) {
        request.publishingTarget = PublishingTargetKey(WebUpdateRequestFrom(settings, false, nullptr));
        request.lastWebUpdate = settings.LastWebUpdate;
    }
    request.deletedItems = settings.DeletedItems;
    const CatalogCopyResult copied = CopyCatalogToServer(request);
    // Printed before the outcome is tested, so the report of a failed copy is shown too.
    for (const QString &line : copied.report)
        io.out << line << u'\n';
    if (!copied.ok) {
        io.err << copied.message << u'\n';
        return 1;
    }
    io.out << u"Catálogo copiado en %1 y comprobado. Para trabajar con él, indique esa dirección en "
              u"Configuración; el catálogo original no se ha modificado.\n"_s.arg(target.displayName());
    return 0;
}

} // namespace cli
