#pragma once

#include "generator/GenerationSnapshot.h"
#include "generator/SiteGenerator.h"
#include "portal/PortalSync.h"
#include "publish/FtpTransfer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Catalog;
class DeletedItems;
class QThread;
class SharedUpdateLock;
class UpdateLock;
class SettingsService;
class StepTracker;
struct Settings;

// Where the generated site goes.
enum class StorageKind { LocalFolder = 0, Ftp = 1 };

// The portal step of a web update.
struct PortalStep
{
    enum class Mode {
        NoAccount, // no PZuser: the row fails at once, and the deletions have nobody to go to
        Skipped,   // left out of this run (--no-portal): the row stays to do, the deletions stay
        Run,
    };
    Mode mode = Mode::NoAccount;
    PortalAccount account;
    PortalLimits limits;
    QStringList deletedItems; // "P…" and "I…", as the run starts
};

struct PortalOutcome
{
    PortalStep::Mode mode = PortalStep::Mode::NoAccount;
    bool ok = false;
    QString message; // Spanish, why the step failed
    int listings = 0;
    int photoUploads = 0;
    QStringList removedItems; // deletions the portal answered: off the list
};

// Everything one web update needs, copied when it starts: the run never reads the
// settings or the window again.
struct WebUpdateRequest
{
    // Taken from catalog on the worker when not given.
    std::optional<GenerationSnapshot> snapshot;
    // The catalog to read the snapshot from and to back up first (SQLite only);
    // may be null when a snapshot is given. Must stay open until finished().
    const Catalog *catalog = nullptr;
    QString templatePath;
    GenerationOptions options;
    StorageKind storage = StorageKind::LocalFolder;
    QString storagePath; // target folder of the local method
    FtpSettings ftp;
    QString dataFolder; // md5control.txt, the update lock and the catalog backups, ending with "/"
    int backupsKept = 3;
    // When another update of the same data folder is running: wait for it to end
    // (the command line), or fail at once saying so (the window).
    bool waitIfBusy = false;
    PortalStep portal;
    // Files of deleted or archived products still on the server are removed after a
    // complete upload, up to this many without asking (FTPDeleteMax). With more,
    // confirmRemoval is asked on the worker with their count; without it, or when it
    // answers false, they all stay on the server.
    int deleteMax = 200;
    std::function<bool(int count)> confirmRemoval;
    // Generates and says what would be sent and removed: sends, writes, records and
    // backs up nothing.
    bool dryRun = false;
};

struct WebUpdateOutcome
{
    bool ok = false;        // generated and published
    bool cancelled = false; // stopped at the user's request
    QString message;        // Spanish, why it failed; empty on success and when cancelled
    bool isWarning = true;  // how the message is shown: warning icon, or information icon
    QStringList notices;    // what the run left out or could not do beside its result
    QString lastWebUpdate;  // on success: what LastWebUpdate became (or would become)
    int filesPublished = 0; // written into the folder, or sent to the server
    int filesUnchanged = 0; // the server already held them
    qint64 bytesPublished = 0;
    qint64 elapsedMs = 0; // from the start of the run to its end
    StorageKind storage = StorageKind::LocalFolder;
    QString storagePath; // the local folder the site went to
    PortalOutcome portal;
    int filesRemoved = 0;   // stale files gone from the server (deleted, or found gone)
    int staleWithheld = 0;  // stale files left on the server: more than deleteMax, not confirmed
    QStringList staleFiles; // the stale files found (a dry run: those that would be removed)
    bool dryRun = false;
    QStringList wouldSend; // a dry run: the files that would be sent or written
};

// Whether the settings name somewhere to put the site: a folder (not the lone "/"
// that an empty folder setting reads as) or a server.
bool HasStorageTarget(const Settings &settings);
// Said by "Actualizar ahora" instead of starting when HasStorageTarget is false.
QString NoStorageTargetMessage();
// Asked before an upload that would remove more stale files than the limit.
QString StaleRemovalQuestion(int count, int limit);
// Said when more stale files than the limit stay on the server unasked.
QString StaleWithheldNotice(int count, int limit);
// A successful run in a few words: files, bytes and time.
QString UpdateSummaryText(const WebUpdateOutcome &outcome);

// The request the update command makes from the settings: template, both option
// buttons, storage method and target, the data folder.
WebUpdateRequest WebUpdateRequestFrom(const Settings &settings, bool generateAll, const Catalog *catalog);
// FTPServer ("host" or "host:port"), FTPPath, FTPUser and FTPPass as transfer settings.
FtpSettings FtpSettingsFrom(const Settings &settings);

// Backs up an SQLite catalog before an update, with the engine's own online copy
// ("VACUUM INTO", which a running reader or writer does not disturb), into
// "<catalog file>.bak-<timestamp>" next to it, keeping the newest `kept`. A
// PostgreSQL catalog is left to the server's own backups (ok, no file).
struct CatalogBackupResult
{
    bool ok = false;
    QString message; // Spanish; empty on success
    QString backupFile;
};
CatalogBackupResult BackUpCatalog(const Catalog &catalog, int kept, const QDateTime &moment);

// One web update: backup, snapshot, generation, publishing, on a worker thread,
// moving the step tracker as it goes. It holds the data folder's UpdateLock from
// before the backup until the settings are saved, so that no other update of the
// same data folder, from this program or another, runs at the same time. finished() arrives on the thread
// that owns this object. With a settings service, a successful run sets
// LastWebUpdate, takes the deletions the portal answered off DeletedItems (all
// of them without a portal account) and saves the settings before finished();
// a failed or cancelled run changes nothing.
class WebUpdate : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit WebUpdate(StepTracker &tracker, SettingsService *settings = nullptr, QObject *parent = nullptr);
    ~WebUpdate() override; // waits for a running worker

    // False while a run is going on.
    bool start(WebUpdateRequest request);
    bool isRunning() const { return m_worker != nullptr; }
    // Blocks until the run has ended and finished() went out (tests, the command line).
    bool wait(int timeoutMs = -1);
    // The cancel button: the flag the stages poll, and the current row failed at once.
    void CancelWebUpdate();

    const WebUpdateOutcome &outcome() const { return m_outcome; }
    StepTracker &tracker() { return m_tracker; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Where the deletions are read from and taken off once the portal answered
    // them; by default the settings' DeletedItems (with a settings service).
    void setDeletedItems(DeletedItems *items) { m_deletedItems = items; }

Q_SIGNALS:
    void finished(bool ok, bool cancelled, const QString &message, bool isWarning);
    // Another update of the data folder holds the lock and this one waits for it.
    void waitingForOtherUpdate(const QString &message);

private:
    WebUpdateOutcome run(WebUpdateRequest request);
    WebUpdateOutcome runStages(WebUpdateRequest request);
    PortalOutcome runPortalStep(const PortalStep &step, SiteGenerator &generator, const QString &dataFolder);
    DeletedItems *deletedItems();
    void workerEnded();

    StepTracker &m_tracker;
    SettingsService *m_settings = nullptr;
    Clock m_clock;
    QThread *m_worker = nullptr;
    DeletedItems *m_deletedItems = nullptr;
    std::unique_ptr<DeletedItems> m_ownDeletedItems;
    std::unique_ptr<UpdateLock> m_lock;             // set by the worker, released once the run is recorded
    std::unique_ptr<SharedUpdateLock> m_sharedLock; // a shared catalog's, held as long as m_lock
    const Catalog *m_sharedCatalog = nullptr;
    QString m_sharedTarget; // where a shared catalog's run publishes, as its records name it
    WebUpdateOutcome m_outcome;
    WebUpdateOutcome m_pending;
};

// How a shared catalog's records name where a run publishes: "ftp://user@host:port/path/"
// ("sftp://" with SFTP), or "file:" and the folder.
QString PublishingTargetKey(const WebUpdateRequest &request);

// The captions of the five step rows for a storage method; "%1" of the portal row
// is already replaced by portalName (PZname). With a local folder the fifth row is
// not used (its caption is empty).
QStringList StepCaptions(StorageKind storage, const QString &portalName);
// The portal row: row 4 with FTP, row 3 with a local folder.
int PortalStepRow(StorageKind storage);
// What "Almacenar Resultado en:" names: "ftp://" (or "sftp://" with SFTP) +
// FTPServer + FTPPath, or StoragePath; then shortened for its label by ShortenedTargetText.
QString StorageTargetText(const Settings &settings);
// Without a final "/" or "\"; longer than 47 characters: the first 22, "..." and the last 22.
QString ShortenedTargetText(QString target);
// "Carpeta de acceso local:" or "Servidor de Internet:".
QString StorageKindCaption(StorageKind storage);
