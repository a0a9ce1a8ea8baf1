#include "cli/Commands.h"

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

const QString MaintenanceUsage =
    u"Uso: quorvia-cli maintenance compact|photos [--data CARPETA]\n"
    u"       quorvia-cli maintenance move CARPETA_NUEVA\n"
    u"       quorvia-cli maintenance backup CARPETA_DESTINO [--data CARPETA]\n"
    u"       quorvia-cli maintenance restore COPIA.tar.zst [--data CARPETA]\n"
    u"  Trabajan sobre la carpeta de datos de la configuración, o sobre --data. El programa\n"
    u"  no debe tener el catálogo abierto. move guarda la nueva carpeta en la configuración.\n"_s;

// QV_MAINTENANCE_KILL_AT names a step of a run at which the process ends at once, as a
// power cut would end it: the crash tests use it to stop a tool at a known point.
void KillAtStep(QStringView step)
{
    static const QString killAt = qEnvironmentVariable("QV_MAINTENANCE_KILL_AT");
    if (!killAt.isEmpty() && killAt == step)
        std::raise(SIGKILL);
}

} // namespace

int runMaintenanceCommand(const QStringList &args, Streams io)
{
    QStringList words;
    QString dataFolder;
    for (qsizetype index = 0; index < args.size(); ++index) {
        if (args.at(index) == u"--data"_s && index + 1 < args.size())
            dataFolder = args.at(++index);
        else
            words << args.at(index);
    }
    const QString tool = words.value(0);
    const bool needsArgument = tool == u"move"_s || tool == u"backup"_s || tool == u"restore"_s;
    if ((tool != u"compact"_s && tool != u"photos"_s && !needsArgument) || words.size() != (needsArgument ? 2 : 1) ||
        (tool == u"move"_s && !dataFolder.isEmpty())) {
        io.err << MaintenanceUsage;
        return 2;
    }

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
    monitor.onStep = KillAtStep;
    // A copy of the catalog before any tool changes it, as before a web update.
    if (tool != u"restore"_s && tool != u"backup"_s && location.engine == CatalogEngine::Sqlite) {
        const CatalogOpenResult opened = application.OpenCatalog();
        if (opened.ok) {
            const CatalogBackupResult backup = BackUpCatalog(application.catalog(), 3, QDateTime::currentDateTime());
            if (!backup.ok)
                io.err << backup.message << u'\n';
        }
        application.CloseCatalog();
    }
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
        result = {backup.ok, false, backup.ok ? backup.archivePath : backup.message};
    } else {
        result = RestoreBackup(words.at(1), settings.DBpath, location, settings.DBpass, monitor);
    }
    (result.ok ? io.out : io.err) << result.message << u'\n';
    return result.ok ? 0 : 1;
}

} // namespace cli
