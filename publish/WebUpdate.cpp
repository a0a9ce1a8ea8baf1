/*
 * Runs one update of a generated web site from settings to published files. The settings become a
 * request, which start() hands to a worker thread; runStages() then locks, backs up the catalog,
 * builds the site, and either reports what a dry run would do or publishes to a folder or server,
 * with an optional portal step after that. The worker leaves its result in m_pending, and
 * workerEnded() takes it over on the owner's thread, records the run and emits finished().
 * Cancelling works through the step tracker's flag, polled between and inside the stages. The
 * remaining functions build the texts shown around a run.
 */
#include "publish/WebUpdate.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "core/DeletedItems.h"
#include "core/FileServices.h"
#include "core/PathText.h"
#include "core/Settings.h"
#include "generator/OutputFileList.h"
#include "generator/PictureOutput.h"
#include "generator/SiteBuild.h"
#include "generator/StaleFiles.h"
#include "publish/SendControl.h"
#include "publish/SharedUpdateLock.h"
#include "publish/SiteUpload.h"
#include "publish/StepTracker.h"
#include "publish/UpdateLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString MissingTemplateMessage(const QString &path)
{
    // A blank path means that no template was ever chosen, which gets its own wording rather than
    // a "not found" with empty quotes.
    if (path.trimmed().isEmpty())
        return u"No se ha seleccionado ninguna Plantilla de Diseño. Escoja una en Configuración, Aspecto Web."_s;
    return u"No se encuentra la Plantilla de Diseño '%1'. Escoja otra en Configuración, Aspecto Web."_s.arg(path);
}

// The records of files the site no longer has; none when the records or the
// design's name patterns cannot be read.
QStringList StaleFilesOnServer(const QString &templatePath, const SiteGenerator &generator, SendControl &control)
{
    DesignTemplate design;
    // The records have to be loaded before entries() is read below. Either failure returns an
    // empty list, and an empty list means that nothing is deleted from the server: without the
    // records or the name patterns, no file can be told to be stale.
    if (!control.LoadSendControl().ok || !design.OpenTemplate(templatePath).ok)
        return {};
    QStringList recorded;
    for (const SendControlEntry &entry : control.entries())
        recorded << entry.name;
    return StaleProductFiles(design, generator.snapshot(), generator.output(), recorded);
}

QString MissingStorageFolderMessage()
{
    return u"No se ha indicado la Carpeta de acceso local donde almacenar el Sitio Web. "
           u"Indíquela en Configuración, Alojamiento Web."_s;
}

} // namespace

// Splits the port off the server name and maps the numeric settings to transfer options. What does
// not parse is left alone: "host:2121" gives server "host" and port 2121, while "host:abc" or
// "host:70000" stays whole as the server name and ftp.port keeps its default.
FtpSettings FtpSettingsFrom(const Settings &settings)
{
    FtpSettings ftp;
    QString server = settings.FTPServer.trimmed();
    // "host:port"; a bare IPv6 address has more than one colon and no port.
    const qsizetype colon = server.lastIndexOf(u':');
    // Requiring the first and last colon to be the same one lets through exactly one colon, and ">
    // 0" demands a host before it, so ":21" is not split.
    if (colon > 0 && server.indexOf(u':') == colon) {
        bool numeric = false;
        const int port = server.mid(colon + 1).toInt(&numeric);
        if (numeric && port > 0 && port < 65536) {
            ftp.port = port;
            server.truncate(colon);
        }
    }
    ftp.server = server;
    ftp.path = settings.FTPPath.isEmpty() ? u"/"_s : settings.FTPPath;
    ftp.user = settings.FTPUser;
    ftp.password = settings.FTPPass;
    // Values other than 0 and 2 fall to explicit TLS, so an unknown setting never turns encryption
    // off. The key file is passed on only for SFTP.
    switch (settings.FTPSecurity) {
    case 0:
        ftp.security = TransferSecurity::PlainFtp;
        break;
    case 2:
        ftp.security = TransferSecurity::Sftp;
        ftp.privateKeyFile = settings.FTPKeyFile;
        break;
    default:
        ftp.security = TransferSecurity::ExplicitTls;
        break;
    }
    // Out-of-range settings are pulled to the nearest limit: 0 becomes 1 connection, 9 becomes 4.
    ftp.connections = std::clamp<int>(settings.FTPConnections, 1, 4);
    return ftp;
}

// Copies everything the run needs out of the settings, because the worker must not read them while
// the owner's thread may change them. The snapshot, confirmRemoval, waitIfBusy and dryRun keep
// their defaults; a caller sets them on the result before start().
WebUpdateRequest WebUpdateRequestFrom(const Settings &settings, bool generateAll, const Catalog *catalog)
{
    WebUpdateRequest request;
    request.catalog = catalog;
    request.templatePath = settings.TemplPath;
    request.options = GenerationOptionsFrom(settings, generateAll);
    request.storage = settings.StorageMethod == 1 ? StorageKind::Ftp : StorageKind::LocalFolder;
    request.storagePath = settings.StoragePath;
    request.ftp = FtpSettingsFrom(settings);
    request.dataFolder = FolderWithSlash(settings.DBpath);
    // With a blank user the mode stays at its default, NoAccount, and runPortalStep() then fails
    // the portal row without attempting a login.
    if (!settings.PZuser.trimmed().isEmpty()) {
        request.portal.mode = PortalStep::Mode::Run;
        request.portal.account = PortalAccountFrom(settings.PZurl, settings.PZuser.trimmed(), settings.PZpass);
    }
    request.portal.deletedItems = DeletedItemsFromText(settings.DeletedItems);
    // A negative limit counts as 0, and with 0 even a single stale file needs confirmation.
    request.deleteMax = std::max<int>(0, settings.FTPDeleteMax);
    return request;
}

// Copies the catalog to a temporary file, renames it to its final name and only then prunes old
// backups, so a failed copy never costs an existing one. An engine other than SQLite returns ok
// with an empty backupFile. The caller passes the moment in, and it becomes the timestamp in the
// name.
CatalogBackupResult BackUpCatalog(const Catalog &catalog, int kept, const QDateTime &moment)
{
    CatalogBackupResult result;
    if (catalog.engine() != CatalogEngine::Sqlite) {
        result.ok = true;
        return result;
    }
    const QFileInfo catalogFile(catalog.location().filePath);
    const QString prefix = catalogFile.fileName() + u".bak-"_s;
    const QDir folder = catalogFile.absoluteDir();
    const QString target = folder.filePath(prefix + moment.toString(u"yyyyMMdd-HHmmsszzz"_s));
    const QString partial = target + u".tmp"_s;
    // VACUUM INTO refuses a target that already has content, so a leftover of the same name has to
    // go first.
    QFile::remove(partial);

    QSqlDatabase database = catalog.database();
    QSqlQuery vacuum(database);
    // The copy goes to a temporary name first, so that a backup cut short never
    // passes for a whole one.
    if (!vacuum.prepare(u"VACUUM INTO ?"_s)) {
        result.message =
            u"No se ha podido hacer la copia de seguridad del catálogo: %1"_s.arg(vacuum.lastError().text());
        return result;
    }
    vacuum.addBindValue(partial);
    if (!vacuum.exec()) {
        QFile::remove(partial);
        result.message = u"No se ha podido hacer la copia de seguridad del catálogo en '%1': %2"_s.arg(
            QDir::toNativeSeparators(target), vacuum.lastError().text());
        return result;
    }
    // Ends the statement before the file is renamed, so that the query no longer holds on to
    // anything.
    vacuum.finish();
    // QFile::rename() does not overwrite, so a backup already carrying this timestamp would make
    // it fail.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        result.message = u"No se ha podido hacer la copia de seguridad del catálogo en '%1'."_s.arg(
            QDir::toNativeSeparators(target));
        return result;
    }
    result.ok = true;
    result.backupFile = target;

    // The timestamps sort as text: the oldest come first.
    QStringList backups = folder.entryList({prefix + u"*"_s}, QDir::Files, QDir::Name);
    // Unfinished copies match the prefix too. Counted as backups, they would push whole ones out
    // of the number kept.
    backups.removeIf([](const QString &name) { return name.endsWith(u".tmp"_s); });
    // Deletes from the oldest end until the number kept is left. With kept 3 and five backups,
    // indexes 0 and 1 go (0+3 and 1+3 are below 5) and index 2 stops the loop. At least one backup
    // stays even when kept is 0 or negative, so the copy just made survives.
    for (qsizetype index = 0; index + qMax(kept, 1) < backups.size(); ++index)
        QFile::remove(folder.filePath(backups.at(index)));
    return result;
}

WebUpdate::WebUpdate(StepTracker &tracker, SettingsService *settings, QObject *parent)
    : QObject(parent), m_tracker(tracker), m_settings(settings), m_clock([] { return QDateTime::currentDateTime(); })
{
}

WebUpdate::~WebUpdate()
{
    // The worker's lambda uses this object, so it must have ended before any member goes. The
    // cancel request shortens the wait; the run's outcome is dropped and finished() is not
    // emitted.
    if (m_worker) {
        m_tracker.RequestCancel();
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    m_sharedLock.reset();
    m_lock.reset();
}

// Takes the request over and returns at once. The deletion list is read here, on the owner's
// thread, and replaces the one in the request when a list is available; deletions made later wait
// for the next run.
bool WebUpdate::start(WebUpdateRequest request)
{
    if (m_worker)
        return false;
    m_outcome = {};
    m_pending = {};
    if (DeletedItems *items = deletedItems())
        request.portal.deletedItems = items->items();
    // Cleared here rather than on the worker, so that a cancel pressed at once is not lost.
    m_tracker.ClearCancelRequest();
    // The lambda is mutable so that the request can be moved out of its capture into run(). The
    // worker writes m_pending and the owner's thread reads it only after joining the worker, which
    // is why it needs no mutex.
    m_worker = QThread::create([this, request = std::move(request)]() mutable { m_pending = run(std::move(request)); });
    m_worker->setObjectName(u"WebUpdate"_s);
    // Queued, so that workerEnded() runs on the owner's thread through its event loop. A caller
    // without a running loop has to use wait().
    connect(m_worker, &QThread::finished, this, &WebUpdate::workerEnded, Qt::QueuedConnection);
    m_worker->start();
    return true;
}

// Joins the worker and calls workerEnded() directly, so finished() goes out before this returns
// true. A negative timeout waits without limit. When the time runs out it returns false and the
// run simply goes on.
bool WebUpdate::wait(int timeoutMs)
{
    if (!m_worker)
        return true;
    const bool ended = timeoutMs < 0 ? m_worker->wait() : m_worker->wait(QDeadlineTimer(timeoutMs));
    if (ended)
        workerEnded();
    return ended;
}

// Only asks: the worker goes on until it next polls the flag, and finished() still arrives
// afterwards. Until then isRunning() stays true and start() refuses a new run.
void WebUpdate::CancelWebUpdate()
{
    m_tracker.RequestCancel();
    m_tracker.FailStep();
}

void WebUpdate::workerEnded()
{
    // Reached twice when wait() ran before the queued signal came in.
    if (!m_worker)
        return;
    // The finished signal is emitted while the thread is still winding down, and destroying a
    // QThread that is still running aborts the program. The join also makes the worker's writes to
    // m_pending visible here.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    m_outcome = std::move(m_pending);
    // Released when this function returns: after the settings record the run.
    const std::unique_ptr<UpdateLock> lock = std::move(m_lock);
    // Both locks move into locals, so they are still held while finished() is emitted and directly
    // connected slots run. Locals are destroyed in reverse order: the shared lock is released
    // first, then the data folder's.
    const std::unique_ptr<SharedUpdateLock> sharedLock = std::move(m_sharedLock);
    if (m_outcome.ok && sharedLock && !m_sharedTarget.isEmpty()) {
        CatalogResult<int> recorded = CatalogError{};
        sharedLock->run([&] {
            recorded =
                CatalogQueries(*m_sharedCatalog)
                    .execute(uR"(INSERT INTO "WebUpdates" ("Target", "LastWebUpdate") VALUES (?, ?) )"
                             uR"(ON CONFLICT ("Target") DO UPDATE SET "LastWebUpdate" = EXCLUDED."LastWebUpdate")"_s,
                             {m_sharedTarget, m_outcome.lastWebUpdate},
                             u"El Sitio Web se ha actualizado, pero no se ha podido anotar en el catálogo: "
                             u"la próxima actualización volverá a generar el mismo contenido."_s);
        });
        if (!recorded)
            m_outcome.notices << recorded.error().message;
    }

    if (m_outcome.ok && !m_outcome.dryRun && m_settings) {
        // The new date and the shortened deletion list are both set before SaveSettings(), so one
        // save covers them. A failed save adds a notice and leaves the run successful, since the
        // site is already published.
        Settings &values = m_settings->settings();
        values.LastWebUpdate = m_outcome.lastWebUpdate;
        // A deletion made while the run went on is not among them: it stays.
        if (DeletedItems *items = deletedItems())
            items->remove(m_outcome.portal.removedItems);
        if (!m_settings->SaveSettings()) {
            m_outcome.notices << u"El Sitio Web se ha actualizado, pero no se ha podido guardar la configuración: "
                                 u"la próxima actualización volverá a generar el mismo contenido."_s;
        }
    }
    Q_EMIT finished(m_outcome.ok, m_outcome.cancelled, m_outcome.message, m_outcome.isWarning);
}

// Wraps runStages() so that each of its many early returns gets a duration. The time includes any
// wait for another update's lock.
WebUpdateOutcome WebUpdate::run(WebUpdateRequest request)
{
    QElapsedTimer clock;
    clock.start();
    WebUpdateOutcome outcome = runStages(std::move(request));
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

// The whole run, on the worker thread. Cheap checks come first, then the locks, the catalog
// backup, the build, the publishing and the portal. Each stage that cannot go on returns the
// outcome as filled so far, with ok still false. Locks taken here are members, so they outlive
// this function and are released by workerEnded().
WebUpdateOutcome WebUpdate::runStages(WebUpdateRequest request)
{
    WebUpdateOutcome outcome;
    outcome.storage = request.storage;
    outcome.storagePath = request.storagePath;
    // Asks and marks in one go: when a cancel is pending, it turns the outcome into a cancelled
    // one with no message. Some calls below ignore the answer and want only the marking.
    const auto cancelled = [this, &outcome] {
        if (!m_tracker.CancelRequested())
            return false;
        outcome.ok = false;
        outcome.cancelled = true;
        outcome.message.clear();
        return true;
    };
    const auto releaseConnection = [&request] {
        if (request.catalog)
            request.catalog->releaseThreadConnection();
    };

    // A missing template ends the run before the step list moves.
    if (request.templatePath.trimmed().isEmpty() || !QFileInfo(request.templatePath).isFile()) {
        outcome.message = MissingTemplateMessage(request.templatePath);
        return outcome;
    }
    if (request.storage == StorageKind::LocalFolder && request.storagePath.trimmed().isEmpty()) {
        outcome.message = MissingStorageFolderMessage();
        return outcome;
    }

    m_lock = std::make_unique<UpdateLock>(FolderWithSlash(request.dataFolder));
    const UpdateLock::Result locked =
        m_lock->acquire(request.waitIfBusy, &m_tracker.cancelFlag(),
                        [this](const QString &message) { Q_EMIT waitingForOtherUpdate(message); });
    // Gives up both locks right away instead of leaving them to workerEnded(). The cancelled mark
    // is set explicitly as well, because the lock's own answer decides here, whatever the
    // tracker's flag says.
    const auto notLocked = [&](const UpdateLock::Result &refused) {
        m_sharedLock.reset();
        m_lock.reset();
        if (refused.cancelled) {
            cancelled();
            outcome.cancelled = true;
        } else {
            outcome.message = refused.message;
        }
        return outcome;
    };
    if (!locked.ok)
        return notLocked(locked);

    // A shared catalog is published by one computer at a time, and its last update
    // per target is the catalog's, whichever computer made it.
    m_sharedTarget.clear();
    // Left over from an earlier run, the target and catalog would make workerEnded() record this
    // run under the wrong target.
    m_sharedCatalog = nullptr;
    const bool shared =
        request.catalog && request.catalog->CatalogOpen() && request.catalog->engine() == CatalogEngine::Postgres;
    if (shared) {
        m_sharedLock = std::make_unique<SharedUpdateLock>(*request.catalog);
        const UpdateLock::Result sharedLocked =
            m_sharedLock->acquire(request.waitIfBusy, &m_tracker.cancelFlag(),
                                  [this](const QString &message) { Q_EMIT waitingForOtherUpdate(message); });
        if (!sharedLocked.ok)
            return notLocked(sharedLocked);
        m_sharedCatalog = request.catalog;
        // This key names the row in WebUpdates and also the send records that SendControl opens
        // below, so reading, sending and recording all have to use the same one.
        m_sharedTarget = PublishingTargetKey(request);
        CatalogResult<QVariant> last = CatalogError{};
        m_sharedLock->run([&] {
            last = CatalogQueries(*request.catalog)
                       .scalar(u"SELECT \"LastWebUpdate\" FROM \"WebUpdates\" WHERE \"Target\" = ?"_s, {m_sharedTarget},
                               u"No se ha podido leer del catálogo la última actualización."_s);
        });
        if (!last)
            return notLocked({false, false, last.error().message});
        // Replaces the date that came from this computer's settings, which knows nothing of
        // updates made elsewhere. It must happen before the options are moved into the build
        // request.
        request.options.lastWebUpdate = last->toString();
    }

    // The rows are reset only once the locks are held, so a run refused as busy leaves the step
    // list as it was.
    m_tracker.ResetSteps();
    m_tracker.StartSteps();
    if (cancelled()) {
        m_tracker.FailStep();
        return outcome;
    }

    // Products changed while the run reads and builds count as changed next time:
    // the update is dated from just before the snapshot, one second earlier still,
    // because the stored dates have whole seconds.
    const QDateTime snapshotMoment = m_clock();
    // For example, with the snapshot at 10:00:05.4, a product saved at 10:00:05.9 is stored as
    // 10:00:05. Dated 10:00:05, the update could take it for already published; dated 10:00:04,
    // the product is newer and is picked up next time.
    outcome.lastWebUpdate = CatalogDateText(snapshotMoment.addSecs(-1));

    if (request.catalog && request.catalog->CatalogOpen() && !request.dryRun) {
        const CatalogBackupResult backup = BackUpCatalog(*request.catalog, request.backupsKept, snapshotMoment);
        // A failed backup is reported but does not stop the update.
        if (!backup.ok)
            outcome.notices << backup.message;
    }
    const QString dataFolder = FolderWithSlash(request.dataFolder);
    SiteBuildRequest build;
    build.snapshot = std::move(request.snapshot);
    // Moving from an optional leaves it engaged with a hollow value; the reset empties it for
    // real.
    request.snapshot.reset();
    build.catalog = request.catalog;
    build.options = std::move(request.options);
    // The data folder given in the options wins; the request's one only fills a gap.
    if (build.options.dataFolder.isEmpty())
        build.options.dataFolder = dataFolder;
    // Copied, not moved: the stale file check needs the path again after the build.
    build.templatePath = request.templatePath;
    // The pages need no connection: the worker's goes before they are built.
    build.snapshotTaken = [&] {
        releaseConnection();
        // False stops the build here. The call to cancelled() has by then marked the outcome, so
        // the branch for a missing generator has nothing to add when the build was stopped.
        return !cancelled();
    };

    GenerationProgress progress;
    progress.setProgress = [this](int value, int maximum, int minimum, ProgressBar bar) {
        m_tracker.SetProgress(value, maximum, minimum, bar);
    };
    progress.nextStep = [this] { m_tracker.NextStep(); };
    progress.failStep = [this] { m_tracker.FailStep(); };
    progress.cancel = &m_tracker.cancelFlag();
    const SiteBuild built = BuildSite(std::move(build), progress);
    if (!built.generator) {
        releaseConnection();
        if (!built.stopped) {
            m_tracker.FailStep();
            outcome.message = built.snapshotFailure;
        }
        return outcome;
    }
    SiteGenerator &generator = *built.generator;
    const GenerationResult &generated = built.result;
    outcome.notices << generated.notices;
    if (generated.cancelled || cancelled()) {
        // Called for its marking: it clears the message. The line below covers a build that
        // reports a cancel by itself.
        cancelled();
        outcome.cancelled = true;
        return outcome;
    }
    if (!generated.ok) {
        outcome.message = generated.message;
        return outcome;
    }
    m_tracker.NextStep();

    if (request.dryRun) {
        // What the upload would do, from the records as they are; a missing control
        // file is not made.
        outcome.dryRun = true;
        outcome.ok = true;
        // Without earlier send records there is nothing to compare with, so the other branch lists
        // each generated file once, by trimmed name and skipping blank ones. A local folder takes
        // that branch too, as it keeps no send records.
        if (request.storage == StorageKind::Ftp && (shared || QFileInfo::exists(dataFolder + u"md5control.txt"_s))) {
            const std::unique_ptr<SendControl> owned =
                shared ? std::make_unique<SendControl>(*request.catalog, m_sharedTarget)
                       : std::make_unique<SendControl>(dataFolder);
            SendControl &control = *owned;
            outcome.wouldSend = FilesToSend(generator.output(), control);
            outcome.staleFiles = StaleFilesOnServer(request.templatePath, generator, control);
        } else {
            QSet<QString> listed;
            for (const OutputFile &file : generator.output().files()) {
                const QString name = file.fileName.trimmed();
                if (!name.isEmpty() && !listed.contains(name)) {
                    listed.insert(name);
                    outcome.wouldSend << name;
                }
            }
        }
        return outcome;
    }

    if (request.storage == StorageKind::Ftp) {
        m_tracker.SetProgress(4, 10, 0, ProgressBar::Overall);
        const std::unique_ptr<SendControl> owned = shared
                                                       ? std::make_unique<SendControl>(*request.catalog, m_sharedTarget)
                                                       : std::make_unique<SendControl>(dataFolder);
        SendControl &control = *owned;
        QStringList stale = StaleFilesOnServer(request.templatePath, generator, control);
        // The limit itself is still allowed: with deleteMax 200, 200 stale files go unasked and
        // 201 need confirmation. The callback runs on this worker thread, so it must not touch
        // widgets directly, and the run waits for its answer.
        if (stale.size() > request.deleteMax) {
            if (!request.confirmRemoval || !request.confirmRemoval(int(stale.size()))) {
                outcome.staleWithheld = int(stale.size());
                outcome.staleFiles = stale;
                outcome.notices << StaleWithheldNotice(int(stale.size()), request.deleteMax);
                // An emptied list is how SendFilesByFtp() is told to delete nothing; the upload
                // itself goes ahead.
                stale.clear();
            }
        }
        // The question may have stayed open for a long time, so a cancel given meanwhile is
        // honoured before connecting.
        if (cancelled())
            return outcome;
        const SiteUploadResult sent = SendFilesByFtp(generator.output(), request.ftp, control, m_tracker, stale);
        outcome.filesRemoved = sent.removed;
        outcome.notices << sent.removalNotices;
        m_tracker.SetProgress(7, 10, 0, ProgressBar::Overall);
        outcome.filesPublished = sent.sent;
        outcome.filesUnchanged = sent.unchanged;
        outcome.bytesPublished = sent.bytesSent;
        outcome.ok = sent.ok;
        outcome.cancelled = sent.cancelled;
        outcome.message = sent.message;
        outcome.isWarning = sent.isWarning;
        // A transfer that fails while a cancel is pending counts as cancelled, so the user is not
        // shown an error for a stop they asked for.
        if (sent.cancelled || (!sent.ok && cancelled())) {
            outcome.ok = false;
            outcome.cancelled = true;
            outcome.message.clear();
        }
    } else {
        const auto fileWritten = [this](qsizetype done, qsizetype total) {
            m_tracker.SetProgress(int(done), int(total), 0, ProgressBar::CurrentTask);
        };
        const WriteOutputResult written =
            WriteOutputFiles(generator.output(), request.storagePath, fileWritten, &m_tracker.cancelFlag());
        outcome.filesPublished = written.files;
        outcome.bytesPublished = written.bytes;
        if (written.ok && !m_tracker.CancelRequested()) {
            m_tracker.CompleteStep();
            m_tracker.SetProgress(10, 10, 0, ProgressBar::Overall);
            outcome.ok = true;
        } else {
            m_tracker.FailStep();
            if (!cancelled())
                outcome.message = written.message;
        }
    }
    if (m_tracker.CancelRequested()) {
        // A cancel that came after the last file leaves the site published, but the
        // user asked to stop: nothing is recorded, the next run sends it again.
        cancelled();
        return outcome;
    }
    // A failed run leaves the bars where it stopped. The portal's outcome does not
    // change the run's.
    if (outcome.ok) {
        // The cancel check above was the last one that can undo the result. A cancel during the
        // portal step stops only that step, and the published site is still recorded.
        m_tracker.SetProgress(10, 10, 0, ProgressBar::Overall);
        outcome.portal = runPortalStep(request.portal, generator, generator.options().dataFolder);
        // With no account nobody will ever take these deletions, so they are all handed back as
        // done and workerEnded() clears them off the list. A skipped step leaves removedItems
        // empty, which keeps them for a later run.
        if (outcome.portal.mode == PortalStep::Mode::NoAccount)
            outcome.portal.removedItems = request.portal.deletedItems;
    }
    if (!outcome.ok && outcome.message.isEmpty())
        outcome.message = u"No se ha podido publicar el Sitio Web."_s;
    return outcome;
}

// A list given through setDeletedItems() comes first; otherwise one over the settings is made on
// first use and kept. Null when there is neither, so callers must check. Called only from start()
// and workerEnded(), never from the worker.
DeletedItems *WebUpdate::deletedItems()
{
    if (!m_deletedItems && m_settings) {
        m_ownDeletedItems = std::make_unique<SettingsDeletedItems>(*m_settings);
        m_deletedItems = m_ownDeletedItems.get();
    }
    return m_deletedItems;
}

// Logs in, builds the listings and sends them together with the deletions. Failures stay inside
// the returned PortalOutcome and never reach the run's own result.
PortalOutcome WebUpdate::runPortalStep(const PortalStep &step, SiteGenerator &generator, const QString &dataFolder)
{
    PortalOutcome outcome;
    outcome.mode = step.mode;
    if (step.mode == PortalStep::Mode::Skipped)
        return outcome;
    m_tracker.NextStep();
    if (step.mode == PortalStep::Mode::NoAccount) {
        m_tracker.FailStep();
        outcome.message = u"No se ha indicado la cuenta del portal (Configuración, Otras Webs)."_s;
        return outcome;
    }
    m_tracker.SetProgress(0, 1, 0, ProgressBar::CurrentTask);
    PortalSync sync(step.account, step.limits);
    if (!sync.login(&m_tracker.cancelFlag())) {
        m_tracker.FailStep();
        outcome.message = sync.failure();
        return outcome;
    }
    const QString cacheFolder = generator.options().pictureCacheFolder;
    const PortalPhotoRenderer photo = [&](const QString &path, qint64) -> std::optional<QByteArray> {
        const RenderedPicture rendered =
            PictureOutput::RenderProductPicture(dataFolder, cacheFolder, path, QString::fromLatin1(PortalPhotoParams));
        // A picture that cannot be rendered gives no value, so an empty JPEG is never passed on as
        // a photo.
        if (rendered.jpeg.isEmpty())
            return std::nullopt;
        return rendered.jpeg;
    };
    // Needs the login above: the session's privateArea goes into the listings, and the requests
    // are built from the session as well.
    const QList<PortalListing> listings = PortalListingsFrom(generator, sync.session().privateArea, photo);
    const QList<PortalRequest> requests = BuildPortalRequests(sync.session(), listings, step.deletedItems);
    const PortalSyncResult sent = sync.send(requests, &m_tracker.cancelFlag(), [this](int done, int total) {
        m_tracker.SetProgress(done, total, 0, ProgressBar::CurrentTask);
    });
    // The counts are copied before the check, so a step that broke off still tells how far it got.
    // removedItems is copied only on success; after a failure the deletions stay listed and are
    // sent again next time.
    outcome.listings = sent.listings;
    outcome.photoUploads = sent.photoUploads;
    if (!sent.ok) {
        m_tracker.FailStep();
        outcome.message = sent.cancelled ? QString() : sent.message;
        return outcome;
    }
    m_tracker.CompleteStep();
    m_tracker.SetProgress(5, 5, 0, ProgressBar::CurrentTask);
    outcome.ok = true;
    outcome.removedItems = sent.removedItems;
    return outcome;
}

// Builds a key that must come out the same on each run, or the earlier records are not found. The
// path therefore always ends in "/", making "/web" and "/web/" one target. Plain FTP and explicit
// TLS share a scheme, so switching between them keeps the records; another user, port or a change
// to SFTP starts new ones.
QString PublishingTargetKey(const WebUpdateRequest &request)
{
    if (request.storage == StorageKind::LocalFolder)
        return u"file:"_s + QDir::cleanPath(request.storagePath);
    QString path = request.ftp.path.isEmpty() ? u"/"_s : request.ftp.path;
    if (!path.endsWith(u'/'))
        path += u'/';
    const QString scheme = request.ftp.security == TransferSecurity::Sftp ? u"sftp://"_s : u"ftp://"_s;
    return scheme + request.ftp.user + u'@' + request.ftp.server + u':' + QString::number(request.ftp.port) + path;
}

QStringList StepCaptions(StorageKind storage, const QString &portalName)
{
    const QString portal = u"Sincronizar con %1 (opcional)"_s.arg(portalName);
    if (storage == StorageKind::Ftp) {
        return {u"Comprobar y Listar los cambios"_s, u"Generar el Contenido Web"_s, u"Conectar con el Servidor Web"_s,
                u"Enviar los Ficheros al Servidor Web"_s, portal};
    }
    return {u"Comprobar y Listar los cambios"_s, u"Generar el Contenido Web"_s,
            u"Guardar los Ficheros en Carpeta Local"_s, portal, QString()};
}

// Counts from zero and must match the portal caption's position in StepCaptions(); a row added
// there moves this number too.
int PortalStepRow(StorageKind storage)
{
    return storage == StorageKind::Ftp ? 4 : 3;
}

QString StorageTargetText(const Settings &settings)
{
    if (settings.StorageMethod == 1)
        return (settings.FTPSecurity == 2 ? u"sftp://"_s : u"ftp://"_s) + settings.FTPServer + settings.FTPPath;
    return settings.StoragePath;
}

QString ShortenedTargetText(QString target)
{
    // Drops one separator at most, so a lone "/" becomes an empty text.
    if (target.endsWith(u'/') || target.endsWith(u'\\'))
        target.chop(1);
    constexpr qsizetype Longest = 47;
    constexpr qsizetype Side = 22;
    // 22 + 3 + 22 makes exactly 47, so a shortened text is never longer than one left whole. A
    // 60-character path loses its middle 16 characters.
    if (target.size() > Longest)
        target = target.left(Side) + u"..."_s + target.right(Side);
    return target;
}

QString StorageKindCaption(StorageKind storage)
{
    // Held as one text, picked by the storage method.
    const QStringList captions = u"Carpeta de acceso local:|Servidor de Internet:"_s.split(u'|');
    return captions.at(storage == StorageKind::Ftp ? 1 : 0);
}

QString StaleRemovalQuestion(int count, int limit)
{
    return u"El servidor tiene %1 ficheros que el Sitio Web ya no usa (páginas y fotos de fichas borradas o "
           u"archivadas), más de los %2 que se borran sin preguntar. ¿Desea borrarlos del servidor cuando se hayan "
           u"enviado los demás ficheros?"_s.arg(count)
               .arg(limit);
}

// The count fills both "%1" marks, so the command it suggests raises the limit to exactly the
// files left: with 250 of them, a limit of 250 passes the test in runStages(), which withholds
// only above the limit.
QString StaleWithheldNotice(int count, int limit)
{
    return u"%1 ficheros que el sitio ya no usa (de fichas borradas o archivadas) siguen en el servidor: son más de "
           u"%2, el máximo que se borra sin preguntar (FTPDeleteMax). Se borrarán cuando lo confirme, o con "
           u"quorvia-cli publish --delete-max %1."_s.arg(count)
               .arg(limit);
}

bool HasStorageTarget(const Settings &settings)
{
    // Reads the storage method as WebUpdateRequestFrom() does: 1 is a server and any other value a
    // folder.
    if (settings.StorageMethod == 1)
        return !settings.FTPServer.trimmed().isEmpty();
    const QString folder = settings.StoragePath.trimmed();
    return !folder.isEmpty() && folder != u"/"_s;
}

QString NoStorageTargetMessage()
{
    return u"Todavía no se ha indicado dónde publicar el Sitio Web (una carpeta o un servidor): ¿desea abrir "
           u"Configuración, Alojamiento Web, para indicarlo ahora?"_s;
}

namespace {

// Units change at 1024 and 1024 * 1024, with one decimal in the user's locale: 1023 stays "1023
// bytes" and 1536 is one and a half KB. Nothing above MB is used.
QString SizeText(qint64 bytes)
{
    const QLocale locale;
    if (bytes < 1024)
        return u"%1 bytes"_s.arg(bytes);
    if (bytes < 1024 * 1024)
        return u"%1 KB"_s.arg(locale.toString(double(bytes) / 1024.0, 'f', 1));
    return u"%1 MB"_s.arg(locale.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1));
}

QString DurationText(qint64 ms)
{
    // Rounds to the nearest second before choosing the form, so the seconds part never shows 60:
    // 1499 ms gives "1 segundo" and 59500 ms gives "1 min 0 s".
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return seconds == 1 ? u"1 segundo"_s : u"%1 segundos"_s.arg(seconds);
    return u"%1 min %2 s"_s.arg(seconds / 60).arg(seconds % 60);
}

} // namespace

// Meant for a successful run, as it looks at neither ok nor the message. Unchanged files are
// mentioned only for a server, the one method that fills in that count.
QString UpdateSummaryText(const WebUpdateOutcome &outcome)
{
    const bool one = outcome.filesPublished == 1;
    const QString count = QString::number(outcome.filesPublished);
    QString text = u"Sitio Web actualizado: "_s;
    if (outcome.storage == StorageKind::Ftp) {
        text += (one ? u"1 fichero enviado al servidor"_s : count + u" ficheros enviados al servidor"_s);
        text += u" (%1)"_s.arg(SizeText(outcome.bytesPublished));
        if (outcome.filesUnchanged > 0)
            text += u", %1 sin cambios"_s.arg(outcome.filesUnchanged);
    } else {
        text += (one ? u"1 fichero guardado en la carpeta"_s : count + u" ficheros guardados en la carpeta"_s);
        text += u" (%1)"_s.arg(SizeText(outcome.bytesPublished));
    }
    return text + u", en %1."_s.arg(DurationText(outcome.elapsedMs));
}
