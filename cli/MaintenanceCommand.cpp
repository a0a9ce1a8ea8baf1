/*
 * Runs one maintenance tool on a data folder and turns its outcome into a message and an exit
 * code. The arguments are checked against the tool before the settings are loaded. Where the tool
 * changes a SQLite catalog, the catalog is then opened for a copy and closed again, since the
 * tools work from its location and not from the open catalog. Each branch leaves a ToolResult,
 * whose ok chooses between standard output with 0 and standard error with 1.
 */
#include "cli/CommandParser.h"

#include "catalog/CatalogLocation.h"
#include "config/CompactCatalog.h"
#include "config/DataBackup.h"
#include "config/MoveDataFolder.h"
#include "config/NormalisePictures.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "program/Application.h"
#include "publish/WebUpdate.h"

#include <QDateTime>
#include <QFileInfo>

#include <csignal>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// QV_MAINTENANCE_KILL_AT names a step of a run at which the process ends at once, as a
// power cut would end it: the crash tests use it to stop a tool at a known point.
void KillAtStep(QStringView step)
{
    // Read at the first call and kept for the life of the process, so a later change of the
    // variable has no effect.
    static const QString killAt = qEnvironmentVariable("QV_MAINTENANCE_KILL_AT");
    // SIGKILL cannot be caught: no destructor runs and no buffer is flushed, which is what makes
    // the stop resemble a power cut.
    if (!killAt.isEmpty() && killAt == step)
        std::raise(SIGKILL);
}

} // namespace

int runMaintenanceCommand(const QStringList &args, Streams io)
{
    CommandParser parser(u"maintenance"_s, u"Herramientas de mantenimiento de la carpeta de datos."_s);
    parser.positional(u"HERRAMIENTA"_s,
                      u"compact: compacta el catálogo; photos: normaliza las fotos; move CARPETA_NUEVA: mueve la "
                      u"carpeta de datos y guarda la nueva en la configuración; backup CARPETA_DESTINO: copia de "
                      u"seguridad; restore COPIA.tar.zst: la recupera"_s);
    parser.positional(u"CARPETA|COPIA"_s, u"el argumento de move, backup y restore"_s, false);
    parser.option(u"data"_s, u"CARPETA"_s, u"la carpeta de datos, en lugar de la de la configuración (no con move)"_s);
    parser.note(u"\nEl programa no debe tener el catálogo abierto."_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    const QStringList &words = parser.positionals();
    const QString dataFolder = parser.value(u"data"_s);
    const QString tool = words.at(0);
    // The parser accepts one or two words for every tool, because its second argument is optional.
    // Which tools need it is decided here.
    const bool needsArgument = tool == u"move"_s || tool == u"backup"_s || tool == u"restore"_s;
    if (tool != u"compact"_s && tool != u"photos"_s && !needsArgument)
        return parser.refuse(io, u"Herramienta desconocida: «%1»"_s.arg(tool));
    // "move" alone lacks its argument, and "compact x" has one too many. In the second case there
    // are exactly two words, as the parser refuses a third, so at(1) exists.
    if (words.size() != (needsArgument ? 2 : 1)) {
        return parser.refuse(io, needsArgument ? u"Falta el argumento de %1."_s.arg(tool)
                                               : u"Sobra el argumento «%1»."_s.arg(words.at(1)));
    }
    // move starts from the configured folder and saves the new one in its place, so a folder for
    // this run alone has no meaning.
    if (tool == u"move"_s && !dataFolder.isEmpty())
        return parser.refuse(io, u"move no admite --data: mueve la carpeta de datos de la configuración."_s);

    Application application(Application::ProgramFolder());
    application.LoadSectorVocabulary();
    application.LoadSettings();
    Settings &settings = application.settings();
    if (!dataFolder.isEmpty())
        settings.DBpath = FolderWithSlash(QFileInfo(dataFolder).absoluteFilePath());
    const CatalogLocation location = CatalogLocation::fromSettings(settings.DBpath, settings.DBname);
    if (!location.isValid()) {
        io.err << location.problem << u'\n';
        return 1;
    }

    ToolMonitor monitor;
    // The steps reported through the monitor arrive at KillAtStep(), the one below included.
    monitor.onStep = KillAtStep;
    // A copy of the catalog before any tool changes it, as before a web update.
    if (tool != u"restore"_s && tool != u"backup"_s && location.engine == CatalogEngine::Sqlite) {
        const CatalogOpenResult opened = application.OpenCatalog();
        if (opened.ok) {
            const CatalogBackupResult backup = BackUpCatalog(application.catalog(), 3, QDateTime::currentDateTime());
            if (!backup.ok)
                io.err << backup.message << u'\n';
        }
        // Closed before any tool starts, since a tool may rewrite or move the file. This is the
        // same condition the usage note asks of the program.
        application.CloseCatalog();
    }
    // Reported after the copy, so a run stopped at "started" has passed the copy but has not
    // entered a tool.
    monitor.step(u"started");

    ToolResult result;
    if (tool == u"compact"_s) {
        result = CompactCatalog(location, settings.DBpass, monitor);
    } else if (tool == u"photos"_s) {
        const NormaliseSummary summary = NormalisePictures(settings.DBpath, monitor);
        result = {summary.ok, summary.cancelled, summary.message};
    } else if (tool == u"move"_s) {
        const DataFolderMove move{settings.DBpath, words.at(1), location.engine == CatalogEngine::Postgres,
                                  settings.TemplPath};
        // The callback receives the new paths and saves them in the settings. It returns false and
        // fills error when they cannot be saved, which lets MoveDataFolder() know that the
        // configuration does not name the new folder.
        result = MoveDataFolder(
            move,
            [&](const MovedSettings &moved, QString *error) {
                settings.DBpath = moved.dataFolder;
                settings.TemplPath = moved.templatePath;
                if (!application.SaveSettings()) {
                    *error = u"No se ha podido guardar la configuración."_s;
                    return false;
                }
                return true;
            },
            monitor);
    } else if (tool == u"backup"_s) {
        const BackupResult backup = CreateBackup(location, settings.DBpass, settings.DBpath, words.at(1),
                                                 QDateTime::currentDateTime(), monitor);
        // On success the message is the path of the archive, so that is what the user sees on
        // standard output. A backup is never reported as cancelled.
        result = {backup.ok, false, backup.ok ? backup.archivePath : backup.message};
    } else {
        // Only restore can reach this branch, because unknown names were refused above. A tool
        // added to that check needs its own branch before this one.
        result = RestoreBackup(words.at(1), settings.DBpath, location, settings.DBpass, monitor);
    }
    (result.ok ? io.out : io.err) << result.message << u'\n';
    return result.ok ? 0 : 1;
}

} // namespace cli
