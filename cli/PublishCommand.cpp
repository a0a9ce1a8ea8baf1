/*
 * Runs one web update from the command line. The arguments become a PublishArguments, which is
 * laid over a copy of the stored settings in a fixed order: data folder, template, target, plain
 * FTP, passwords. From that copy come the connection test, the catalog to open and the
 * WebUpdateRequest. The update then works inside a local event loop while signal handlers print
 * its steps, and its outcome is reported at the end. The order matters, because later choices read
 * or replace what earlier ones set.
 */
#include "cli/CatalogCheck.h"
#include "cli/CommandParser.h"

#include "catalog/CatalogLocation.h"
#include "core/FileServices.h"
#include "core/PathText.h"
#include "core/SecretVault.h"
#include "core/Settings.h"
#include "program/Application.h"
#include "publish/SiteUpload.h"
#include "publish/StepTracker.h"
#include "publish/WebUpdate.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QUrl>

#include <variant>

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// The options as typed. An empty string or a false flag means the option was not given, and the
// value in the settings then stands.
struct PublishArguments
{
    QString dataFolder;
    QString templatePath;
    QString target;
    bool generateAll = false;
    bool testConnection = false;
    bool plainFtp = false;
    bool noWait = false;
    bool noPortal = false;
    bool dryRun = false;
    int deleteMax = -1; // -1: the setting FTPDeleteMax
};

// The values, or the exit code the command ends with.
std::variant<PublishArguments, int> ParseArguments(const QStringList &args, Streams io)
{
    CommandParser parser(u"publish"_s, u"Genera el sitio web y lo publica en la carpeta o el servidor."_s);
    parser.option(u"data"_s, u"CARPETA"_s, u"la carpeta de datos, en lugar de la de la configuración"_s)
        .option(u"template"_s, u"PLANTILLA.qvt"_s, u"la plantilla de diseño, en lugar de la de la configuración"_s)
        .flag(u"all"_s, u"genera todo el sitio, no solo lo modificado"_s)
        .option(u"target"_s, u"DESTINO"_s,
                u"CARPETA, ftp://USUARIO@SERVIDOR[:PUERTO]/RUTA, ftps://… o sftp://…, en lugar del Alojamiento "
                u"Web de la configuración"_s)
        .flag(u"plain-ftp"_s, u"acepta FTP sin cifrar con un servidor que no ofrece TLS"_s)
        .flag(u"no-wait"_s, u"si otra actualización de la carpeta de datos está en marcha, termina con un error"_s)
        .flag(u"test-connection"_s, u"solo prueba la conexión con el servidor"_s)
        .flag(u"no-portal"_s, u"no sincroniza el portal"_s)
        .flag(u"dry-run"_s, u"genera y lista lo que se enviaría y lo que se borraría, sin enviar, escribir ni "
                            u"borrar nada"_s)
        .option(u"delete-max"_s, u"N"_s,
                u"borra del servidor hasta N ficheros que el sitio ya no usa (de fichas borradas o archivadas); "
                u"sin ella, hasta FTPDeleteMax de la configuración (200)"_s)
        .note(u"\nSin --target se usa el Alojamiento Web de la configuración, con su seguridad.\n"
              u"ftp:// y ftps:// exigen TLS; --plain-ftp acepta enviar la contraseña y los\n"
              u"ficheros sin cifrar a un servidor que no lo ofrece.\n"
              u"Si otra actualización de la misma carpeta de datos está en marcha, se espera a\n"
              u"que termine; con --no-wait se termina en el acto con un error.\n"
              u"La contraseña del servidor viene de la configuración (Secret Service) o de la\n"
              u"variable de entorno QUORVIA_FTP_PASSWORD; nunca de la línea de órdenes.\n"
              u"Con una cuenta del portal en la configuración (Otras Webs) se sincroniza también\n"
              u"el portal, salvo con --no-portal o al publicar otro catálogo u otro destino; su\n"
              u"contraseña viene de la configuración o de la variable QUORVIA_PORTAL_PASSWORD."_s);
    if (const std::optional<int> end = parser.parse(args, io))
        return *end;
    PublishArguments parsed;
    parsed.dataFolder = parser.value(u"data"_s);
    parsed.templatePath = parser.value(u"template"_s);
    parsed.target = parser.value(u"target"_s);
    parsed.generateAll = parser.isSet(u"all"_s);
    parsed.testConnection = parser.isSet(u"test-connection"_s);
    parsed.plainFtp = parser.isSet(u"plain-ftp"_s);
    parsed.noWait = parser.isSet(u"no-wait"_s);
    parsed.noPortal = parser.isSet(u"no-portal"_s);
    parsed.dryRun = parser.isSet(u"dry-run"_s);
    if (parser.isSet(u"delete-max"_s)) {
        // toInt() reports text such as "abc" through number, and negative values are refused too,
        // so -1 in deleteMax can only mean that the option was absent. 0 is a valid value.
        bool number = false;
        parsed.deleteMax = parser.value(u"delete-max"_s).toInt(&number);
        if (!number || parsed.deleteMax < 0)
            return parser.refuse(io, u"--delete-max necesita un número entero de 0 en adelante."_s);
    }
    return parsed;
}

// Applies --target to the settings copy the run is made from. False (with the
// message written) for a target that cannot be used.
bool ApplyTarget(const QString &target, Settings &settings, Streams io)
{
    // The "://" alone decides: "salida/web" is a folder, made absolute from the working directory,
    // while anything with "://" must pass the server checks below. Only the fields of the chosen
    // kind are changed; the others keep the settings' values.
    const bool server = target.contains(u"://"_s);
    if (!server) {
        settings.StorageMethod = 0;
        settings.StoragePath = FolderWithSlash(QFileInfo(target).absoluteFilePath());
        return true;
    }
    // StrictMode makes QUrl reject a malformed target instead of mending it, so a typing mistake
    // ends in the message below and not in an upload to a guessed place.
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"ftp"_s && scheme != u"ftps"_s && scheme != u"sftp"_s)) {
        io.err << u"Destino no válido: use una carpeta, ftp://, ftps:// o sftp://USUARIO@SERVIDOR[:PUERTO]/RUTA\n"_s;
        return false;
    }
    // A password on the command line would be seen by every user of the machine.
    if (!url.password().isEmpty()) {
        io.err << u"El destino no puede llevar la contraseña: guárdela en la configuración del programa "
                  u"o páselo en la variable de entorno QUORVIA_FTP_PASSWORD.\n"_s;
        return false;
    }
    settings.StorageMethod = 1;
    settings.FTPServer = url.host();
    // port() is -1 when the target names none, and the host then stands alone. Host "servidor"
    // with port 2121 gives "servidor:2121".
    if (url.port() > 0)
        settings.FTPServer += u':' + QString::number(url.port());
    // A target without a path means the server's root.
    settings.FTPPath = url.path().isEmpty() ? u"/"_s : url.path();
    // The user comes from the target alone: when it names none, FTPUser becomes empty and the
    // settings' user is not kept.
    settings.FTPUser = url.userName();
    // "ftp" and "ftps" both require TLS; plain FTP is only ever chosen with --plain-ftp.
    settings.FTPSecurity = scheme == u"sftp"_s ? 2 : 1;
    // A key file has a use only with SFTP, so the one in the settings is kept for an sftp target
    // and dropped for the rest.
    if (scheme != u"sftp"_s)
        settings.FTPKeyFile.clear();
    return true;
}

// --plain-ftp: the run's explicit choice of FTP without TLS. False (with the message
// written) where it contradicts the target.
bool ApplyPlainFtp(const QString &target, Settings &settings, Streams io)
{
    // The target's text is examined because ApplyTarget() stores 1 for both ftp and ftps, so the
    // settings no longer tell them apart. The second test catches SFTP whether it came from the
    // target or from the settings.
    if (target.startsWith(u"ftps://"_s, Qt::CaseInsensitive) || settings.FTPSecurity == 2) {
        io.err << u"--plain-ftp no puede usarse con ftps:// ni con SFTP: elija un destino ftp://.\n"_s;
        return false;
    }
    settings.FTPSecurity = 0;
    return true;
}

QString PictureWord(StepTracker::StepPicture picture)
{
    switch (picture) {
    case StepTracker::StepPicture::ToDo:
        return u"pendiente"_s;
    case StepTracker::StepPicture::Current:
        return u"en curso"_s;
    case StepTracker::StepPicture::Done:
        return u"hecho"_s;
    case StepTracker::StepPicture::Failed:
        return u"fallido"_s;
    }
    return {};
}

} // namespace

// Returns 0 when the work is done, 1 when the connection, the catalog or the update fails, and 2
// for a target or flag that does not fit. Codes from the argument parser are passed on as they
// are.
int runPublishCommand(const QStringList &args, Streams io)
{
    const std::variant<PublishArguments, int> arguments = ParseArguments(args, io);
    if (const int *end = std::get_if<int>(&arguments))
        return *end;
    // Points into arguments, which lives until the function ends.
    const PublishArguments *parsed = &std::get<PublishArguments>(arguments);

    Application application(Application::ProgramFolder());
    application.LoadSectorVocabulary();
    application.LoadSettings();
    if (std::optional<QString> moved = application.settingsService().takeClearTextSecretsNotice())
        io.err << *moved << u'\n';
    if (std::optional<QString> notice = application.secrets().takeUnavailableNotice())
        io.err << *notice << u'\n';
    // A value and not a reference, so that the comparisons further down still see the settings as
    // they were loaded, whatever is done to the live ones in between.
    const Settings stored = application.settings();

    // The run works on a copy: flags never reach the saved settings.
    Settings run = stored;
    if (!parsed->dataFolder.isEmpty()) {
        run.DBpath = FolderWithSlash(QFileInfo(parsed->dataFolder).absoluteFilePath());
        // The configured catalog name is kept only if a file of that name is in the given folder.
        // With "Tienda.qdb" configured and no such file there, or with a PostgreSQL address as the
        // name, the run looks for Quorvia.qdb. The address is tested first, as it cannot be joined
        // to a folder path.
        const bool serverCatalog = run.DBname.startsWith(u"postgresql://"_s);
        if (serverCatalog || !QFileInfo::exists(run.DBpath + run.DBname))
            run.DBname = u"Quorvia.qdb"_s;
        // A template kept directly in the stored data folder is looked for in the new one: with
        // /a/ stored, /a/x.qvt becomes /b/x.qvt for --data /b. A template from elsewhere, such as
        // /c/x.qvt, stays. The added slash matches the one that ends DBpath.
        if (QFileInfo(stored.TemplPath).absolutePath() + u'/' == stored.DBpath)
            run.TemplPath = run.DBpath + QFileInfo(stored.TemplPath).fileName();
        // What was published from another folder says nothing about this one.
        if (run.DBpath != stored.DBpath)
            run.LastWebUpdate.clear();
    }
    // Comes after --data, so that an explicit template wins over the one derived from the folder.
    if (!parsed->templatePath.isEmpty())
        run.TemplPath = QFileInfo(parsed->templatePath).absoluteFilePath();
    if (!parsed->target.isEmpty() && !ApplyTarget(parsed->target, run, io))
        return 2;
    // Must follow ApplyTarget(), because it checks the FTPSecurity set there and then lowers it.
    if (parsed->plainFtp && !ApplyPlainFtp(parsed->target, run, io))
        return 2;
    const QByteArray environmentPassword = qgetenv("QUORVIA_FTP_PASSWORD");
    // An empty variable counts as unset and leaves the settings' password in place. The value goes
    // into the run's copy only.
    if (!environmentPassword.isEmpty())
        run.FTPPass = QString::fromUtf8(environmentPassword);
    const QByteArray portalPassword = qgetenv("QUORVIA_PORTAL_PASSWORD");
    if (!portalPassword.isEmpty())
        run.PZpass = QString::fromUtf8(portalPassword);

    // The same transfer settings the window's update builds.
    const FtpSettings ftp = FtpSettingsFrom(run);
    // Ends the command before any catalog is looked for, so a connection can be tried without a
    // data folder that is ready to publish.
    if (parsed->testConnection) {
        if (run.StorageMethod != 1) {
            io.err << u"--test-connection sirve para un servidor: indique --target ftp://… o configure el "
                      u"Alojamiento Web por FTP.\n"_s;
            return 2;
        }
        const FtpResult tested = TestFtpConnection(ftp);
        if (!tested.ok) {
            io.err << tested.message << u'\n';
            return 1;
        }
        io.out << u"Conexión correcta con "_s << ftp.server << u'\n';
        return 0;
    }

    if (const QString missing = MissingCatalogMessage(run); !missing.isEmpty()) {
        io.err << missing << u'\n';
        return 1;
    }
    // The catalog of the run's data folder, opened as the program opens it.
    Settings &live = application.settings();
    const Settings keep = live;
    live.DBpath = run.DBpath;
    live.DBname = run.DBname;
    // OpenCatalog() takes no arguments, so the live settings lend it the run's path and name for
    // this one call. They are put back before the result is looked at, which restores them on
    // failure as well.
    const CatalogOpenResult opened = application.OpenCatalog();
    live = keep;
    if (!opened.ok) {
        io.err << opened.message << u'\n';
        return 1;
    }
    if (!opened.warning.isEmpty())
        io.err << opened.warning << u'\n';

    // Only a run on the settings' own catalog and target dates the settings' update.
    const bool ownSite = run.DBpath == stored.DBpath && run.DBname == stored.DBname &&
                         run.StorageMethod == stored.StorageMethod && run.StoragePath == stored.StoragePath &&
                         run.FTPServer == stored.FTPServer && run.FTPPath == stored.FTPPath;
    StepTracker tracker;
    // ownSite leaves out the template, the user and the security, so a run with only another
    // template still counts as the settings' own. Any other folder, catalog, server or path passes
    // nullptr and leaves the settings service out of the update.
    WebUpdate update(tracker, ownSite ? &application.settingsService() : nullptr);

    const StorageKind storage = run.StorageMethod == 1 ? StorageKind::Ftp : StorageKind::LocalFolder;
    const QStringList captions = StepCaptions(storage, run.PZname);
    // The handlers capture locals by reference. This holds because captions, shownOverall and io
    // all outlive the event loop in which the signals arrive.
    QObject::connect(&tracker, &StepTracker::stepPictureChanged, &tracker,
                     [&](int row, StepTracker::StepPicture picture) {
                         // captions.value() gives an empty string for a row outside the list, so
                         // such a row prints nothing, and neither does a step that is merely
                         // pending.
                         if (picture == StepTracker::StepPicture::ToDo || captions.value(row).isEmpty())
                             return;
                         io.out << u"["_s << PictureWord(picture) << u"] "_s << captions.value(row) << u'\n';
                         // Flushed line by line so that a pipe or log shows the step while it runs
                         // and not at the end.
                         io.out.flush();
                     });
    // Starts at -1 so that a first value of 0 is printed. After that a line appears only when the
    // overall value changes: 0, 0, 1, 1 gives two lines.
    int shownOverall = -1;
    QObject::connect(&tracker, &StepTracker::progressChanged, &tracker,
                     [&](ProgressBar bar, int value, int maximum, int) {
                         if (bar != ProgressBar::Overall || value == shownOverall)
                             return;
                         shownOverall = value;
                         io.out << u"  progreso: "_s << value << u'/' << maximum << u'\n';
                         io.out.flush();
                     });

    QObject::connect(&update, &WebUpdate::waitingForOtherUpdate, &update, [&](const QString &message) {
        io.err << message << u'\n';
        io.err.flush();
    });

    // The request is filled from run and not from the stored settings, or the command's options
    // would have no effect on the update.
    WebUpdateRequest request = WebUpdateRequestFrom(run, parsed->generateAll, &application.catalog());
    request.waitIfBusy = !parsed->noWait;
    // The portal's account and its deletions belong to the settings' own catalog and site.
    if (parsed->noPortal || !ownSite || parsed->dryRun)
        request.portal.mode = PortalStep::Mode::Skipped;
    request.dryRun = parsed->dryRun;
    // 0 is a given limit and replaces the request's own; -1 leaves that one alone.
    if (parsed->deleteMax >= 0)
        request.deleteMax = parsed->deleteMax;
    request.options.showApiLogo = application.settingsService().ShowAPIlogo() == u"1"_s;
    // Kept apart because request is moved into start() and must not be read afterwards, while the
    // dry run's report still needs the limit.
    const int deleteMax = request.deleteMax;
    QEventLoop loop;
    // Connected before start() so that the signal cannot be missed. It has to arrive once exec()
    // is running, because a quit() sent to a loop that has not begun has no effect.
    QObject::connect(&update, &WebUpdate::finished, &loop, &QEventLoop::quit);
    if (!update.start(std::move(request))) {
        io.err << u"Ya hay una actualización en marcha.\n"_s;
        return 1;
    }
    loop.exec();

    const WebUpdateOutcome &outcome = update.outcome();
    // Printed before the outcome is judged, so notices also appear when the run was cancelled or
    // failed.
    for (const QString &notice : outcome.notices)
        io.err << u"Aviso: "_s << notice << u'\n';
    // Tested before ok, so that a cancelled run gets its own words instead of the general failure
    // message.
    if (outcome.cancelled) {
        io.err << u"Actualización cancelada.\n"_s;
        return 1;
    }
    if (!outcome.ok) {
        io.err << outcome.message << u'\n';
        return 1;
    }
    // A dry run leaves here with 0, ahead of the lines that speak of files sent or written.
    if (outcome.dryRun) {
        io.out << (storage == StorageKind::Ftp ? u"Se enviarían %1 ficheros a "_s : u"Se escribirían %1 ficheros en "_s)
                      .arg(outcome.wouldSend.size())
               << StorageTargetText(run) << u":\n"_s;
        for (const QString &name : outcome.wouldSend)
            io.out << u"  "_s << name << u'\n';
        io.out << u"Se borrarían %1 ficheros que el sitio ya no usa:\n"_s.arg(outcome.staleFiles.size());
        for (const QString &name : outcome.staleFiles)
            io.out << u"  "_s << name << u'\n';
        // With a limit of 200 and 350 unused files, the text asks for --delete-max 350. Exactly
        // 200 files fit the limit and give no line.
        if (outcome.staleFiles.size() > deleteMax) {
            io.out << u"Son más de %1: hará falta --delete-max %2.\n"_s.arg(deleteMax).arg(outcome.staleFiles.size());
        }
        io.out << u"Simulación: no se ha enviado, escrito ni borrado nada.\n"_s;
        return 0;
    }
    io.out << u"Sitio Web actualizado: "_s << outcome.filesPublished
           << (storage == StorageKind::Ftp ? u" ficheros enviados a "_s : u" ficheros escritos en "_s)
           << StorageTargetText(run);
    if (storage == StorageKind::Ftp && ftp.security == TransferSecurity::PlainFtp)
        io.out << u" por FTP sin cifrar (la contraseña y los ficheros han viajado sin protección)"_s;
    io.out << u'\n';
    // The portal's result does not change the command's.
    const PortalOutcome &portal = outcome.portal;
    // A portal step that ran prints its counts on success or its message on failure. One that was
    // skipped prints nothing.
    if (portal.mode == PortalStep::Mode::Run && portal.ok) {
        io.out << run.PZname << u": "_s << portal.listings << u" anuncios nuevos, "_s << portal.photoUploads
               << u" envíos de fotos, "_s << portal.removedItems.size() << u" bajas\n"_s;
    } else if (portal.mode == PortalStep::Mode::Run && !portal.message.isEmpty()) {
        io.err << run.PZname << u": "_s << portal.message << u'\n';
    }
    if (outcome.filesRemoved > 0)
        io.out << u"Borrados del servidor: %1 ficheros que el sitio ya no usa.\n"_s.arg(outcome.filesRemoved);
    return 0;
}

} // namespace cli
