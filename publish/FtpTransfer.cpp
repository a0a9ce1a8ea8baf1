/*
 * Sends a site's files to a web server over SFTP or FTP and deletes others from it. FtpConnect
 * opens the session's connection, which uploads and removals reuse, or open themselves when it is
 * missing. An upload checks every name first, lists the folders involved, sorts the files into
 * phases, then lets several threads draw from one shared counter, each on a connection of its own.
 * A phase ends with a join, and the first file that fails for good stops the rest. Removal goes
 * folder by folder on the session's connection alone.
 */
#include "publish/FtpTransfer.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QString protocolWord(const FtpSettings &settings)
{
    return settings.security == TransferSecurity::Sftp ? u"SFTP"_s : u"FTP"_s;
}

QString connectionRefusedMessage(const FtpSettings &settings, const QString &serverText)
{
    return u"Error al conectar con el servidor "_s + protocolWord(settings) + u" '"_s + settings.server.trimmed() +
           u"'. "_s + serverText;
}

QString connectionFailedMessage(const FtpSettings &settings)
{
    return u"Se produjo un error al intentar conectar con el servidor "_s + protocolWord(settings) + u" '"_s +
           settings.server.trimmed() + u"'.\n Asegúrese que la configuración es la correcta."_s;
}

// What libcurl says of a certificate, in the user's words where it is a usual case.
QString certificateProblem(const QString &curlText)
{
    // The text is lower-cased and the tests are tried in order, the first match winning. "SSL
    // certificate problem: self-signed certificate" gives the first answer, "unable to get local
    // issuer certificate" the last; a text that fits none is returned as it came.
    const QString lower = curlText.toLower();
    if (lower.contains(u"self-signed"_s) || lower.contains(u"self signed"_s))
        return u"es un certificado autofirmado, que ninguna autoridad reconocida avala"_s;
    if (lower.contains(u"expired"_s))
        return u"el certificado ha caducado"_s;
    if (lower.contains(u"subject name"_s) || lower.contains(u"does not match"_s) || lower.contains(u"mismatch"_s))
        return u"el certificado es de otro nombre de servidor"_s;
    if (lower.contains(u"issuer"_s))
        return u"el certificado lo firma una autoridad que no es de confianza"_s;
    return curlText;
}

// The reasons a user can act on get a message of their own; the rest keep the
// two general connection warnings.
QString connectMessage(const FtpSettings &settings, const CurlOutcome &outcome, const QString &knownHosts)
{
    const QString server = settings.server.trimmed();
    const QString user = settings.user.isEmpty() ? u"anonymous"_s : settings.user;
    switch (outcome.refusal) {
    case CurlRefusal::NoTls:
        return u"El servidor FTP '%1' no ofrece conexión cifrada (TLS), así que no se le ha enviado la contraseña. "
               u"Si acepta que la contraseña y los ficheros viajen sin cifrar, elija «FTP sin cifrar» en "
               u"Configuración, Alojamiento Web (FTPSecurity=0), o añada --plain-ftp a la orden publish."_s.arg(server);
    case CurlRefusal::Certificate:
        return u"No se puede confiar en el certificado del servidor FTP '%1': %2. No se le ha enviado la contraseña. "
               u"Pida a su proveedor un certificado firmado por una autoridad reconocida, o compruebe que el "
               u"nombre del servidor es el del certificado."_s.arg(server, certificateProblem(outcome.serverText));
    case CurlRefusal::HostKeyUnknown:
        return u"La clave del servidor SFTP '%1' no es conocida: no figura en «%2». No se ha iniciado la sesión. "
               u"Compruebe con su proveedor la huella de la clave del servidor y añádala a ese fichero (por ejemplo, "
               u"conectando una vez con ssh)."_s.arg(server, knownHosts);
    case CurlRefusal::HostKeyChanged:
        return u"La clave del servidor SFTP '%1' no es la guardada en «%2»: puede que otro equipo se haga pasar por "
               u"el servidor. No se ha iniciado la sesión. Si su proveedor ha cambiado la clave, confírmelo con él y "
               u"sustituya la antigua en ese fichero."_s.arg(server, knownHosts);
    case CurlRefusal::Login:
        // A missing password explains the refusal only when one was needed. An SFTP login with a
        // key file and the anonymous user can do without, so they get the general messages below,
        // like a login refused with a password.
        if (settings.password.isEmpty() &&
            !(settings.security == TransferSecurity::Sftp && !settings.privateKeyFile.isEmpty()) &&
            user != u"anonymous"_s) {
            return u"El servidor %1 '%2' ha rechazado el acceso de '%3': no había ninguna contraseña que enviar (no "
                   u"está guardada, o no se ha podido leer del servicio de contraseñas del escritorio). Escríbala en "
                   u"Configuración, Alojamiento Web, o, con la orden publish, dela en la variable de entorno "
                   u"QUORVIA_FTP_PASSWORD."_s.arg(protocolWord(settings), server, user);
        }
        break;
    case CurlRefusal::None:
        break;
    }
    // Reached by every refusal without a message of its own; the server's text is quoted only if
    // the server answered at all.
    if (outcome.noServerAnswer())
        return connectionFailedMessage(settings);
    return connectionRefusedMessage(settings, outcome.serverText);
}

QString sendErrorMessage(const QString &name, const CurlOutcome &outcome)
{
    // The brackets hold the server's reply code if there was one, say 550, otherwise libcurl's own
    // error number, such as 28 for a timeout.
    const long code = outcome.responseCode > 0 ? outcome.responseCode : long(outcome.curlCode);
    return u"Error al enviar el archivo "_s + name + u". "_s + outcome.serverText + u" ("_s + QString::number(code) +
           u")."_s;
}

QStringList segmentsOf(const QString &path)
{
    // "/www//site/" gives "www" and "site", and "/" gives an empty list. The leading slash is lost
    // here, so absoluteRoot() has to carry it separately.
    return path.split(u'/', Qt::SkipEmptyParts);
}

// A remote name stays inside the site folder and holds nothing a command line could split on.
bool validRemotePath(const QStringList &segments)
{
    // none_of() is true for an empty list, so a name such as "/" has to be turned away here.
    if (segments.isEmpty())
        return false;
    // Names under the temporary prefix are refused too: the next removeLeftovers() would delete
    // such a file as the rest of an interrupted run.
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString &s) {
        return s == u"."_s || s == u".."_s || s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0)) ||
               s.startsWith(FtpTemporaryPrefix);
    });
}

// Also gives the names the folder holds, when asked.
CurlOutcome removeLeftovers(CurlSession &connection, bool absoluteRoot, const QStringList &folder,
                            QStringList *held = nullptr)
{
    QStringList names;
    CurlOutcome listed = connection.listFolder(absoluteRoot, folder, &names);
    if (!listed.ok)
        return listed;
    // Taken before the deletion, so it can still include the leftovers; no valid remote name can
    // match one of them.
    if (held)
        *held = names;
    QStringList leftovers;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(FtpTemporaryPrefix))
            leftovers << name;
    }
    return connection.deleteFiles(absoluteRoot, folder, leftovers);
}

} // namespace

FtpSession::FtpSession(FtpSettings settings) : m_settings(std::move(settings)) {}

FtpSession::~FtpSession() = default;

CurlEndpoint FtpSession::endpoint() const
{
    CurlEndpoint e;
    e.security = m_settings.security;
    e.host = m_settings.server.trimmed();
    e.port = m_settings.port;
    e.user = m_settings.user;
    e.password = m_settings.password;
    e.privateKeyFile = m_settings.privateKeyFile;
    e.knownHostsFile = m_settings.knownHostsFile;
    e.caCertificateFile = m_settings.caCertificateFile;
    e.timeoutSeconds = m_settings.timeoutSeconds;
    return e;
}

bool FtpSession::absoluteRoot() const
{
    return m_settings.path.trimmed().startsWith(u'/');
}

QStringList FtpSession::siteFolder() const
{
    return segmentsOf(m_settings.path.trimmed());
}

FtpResult FtpConnect(FtpSession &session)
{
    // An earlier connection is dropped first, and the new one reaches the session only after the
    // site folder was listed and cleared. A failed call therefore leaves isConnected() false, and
    // the next upload or removal connects afresh.
    FtpClose(session);
    auto connection = std::make_unique<CurlSession>(session.endpoint());
    const CurlOutcome entered = removeLeftovers(*connection, session.absoluteRoot(), session.siteFolder());
    if (!entered.ok)
        return {false, false, connectMessage(session.m_settings, entered, KnownHostsFileOf(session.endpoint()))};
    session.m_connection = std::move(connection);
    return {true, false, {}};
}

void FtpClose(FtpSession &session)
{
    session.m_connection.reset();
}

// Prepares the whole list, then works through it in phases; one bad name refuses the call before
// any file is sent. The calling thread is itself one of the workers and uses the session's own
// connection.
FtpResult FtpUploadFiles(FtpSession &session, const QList<FtpFile> &files,
                         const std::function<void(const QString &)> &onFileSent,
                         const std::atomic_bool *cancelRequested)
{
    const auto cancelled = [cancelRequested] { return cancelRequested && cancelRequested->load(); };
    if (!session.isConnected()) {
        const FtpResult connected = FtpConnect(session);
        if (!connected.ok)
            return connected;
    }

    struct Pending
    {
        QString name;
        QString subfolder; // below the site folder, "" for the site folder itself
        QStringList folder;
        QString fileName;
        CurlUploadSource source;
        int round = 0;
        bool mayExist = true;
        int phase = 0; // the round's new names first, then its replacements
    };
    QList<Pending> pending;
    QSet<QString> folders{QString()};
    for (const FtpFile &file : files) {
        const QString name = file.remotePath.trimmed();
        if (name.isEmpty())
            continue;
        QStringList segments = segmentsOf(name);
        if (!validRemotePath(segments)) {
            CurlOutcome invalid;
            invalid.serverText = u"Nombre de archivo no válido"_s;
            return {false, false, sendErrorMessage(name, invalid)};
        }
        Pending p;
        p.name = name;
        // takeLast() shortens segments, so what is left is the folder: "img/a/1.jpg" gives the
        // file name "1.jpg" and the subfolder "img/a".
        p.fileName = segments.takeLast();
        p.subfolder = segments.join(u'/');
        p.folder = session.siteFolder() + segments;
        p.source = {file.localFile, file.data};
        p.round = file.round;
        p.mayExist = file.mayExist;
        folders.insert(p.subfolder);
        pending.append(std::move(p));
    }

    const bool absoluteRoot = session.absoluteRoot();
    // Leftovers of an interrupted run in the subfolders, cleared before any worker
    // starts so that no connection removes another's upload in progress. The listing
    // also tells which names the server holds: a name it lists is replaced, never
    // written over in place, whatever the control file says.
    QStringList sortedFolders(folders.cbegin(), folders.cend());
    sortedFolders.sort();
    QSet<QString> listedFolders;
    QSet<QString> held;
    for (const QString &folder : std::as_const(sortedFolders)) {
        QStringList names;
        // A folder that can't be listed or cleared is not fatal: it stays out of listedFolders, so
        // its files all count as replacements and go through a temporary name.
        if (!removeLeftovers(*session.m_connection, absoluteRoot, session.siteFolder() + segmentsOf(folder), &names).ok)
            continue;
        listedFolders.insert(folder);
        for (const QString &listed : std::as_const(names)) {
            const QString name = listed.section(u'/', -1); // some servers list "folder/name"
            held.insert(folder.isEmpty() ? name : folder + u'/' + name);
        }
    }
    for (Pending &p : pending) {
        // New needs all three: the caller says it was never sent, its folder was listed, and the
        // listing lacks it. Even phases hold new names and odd ones replacements: round 0 gives 0
        // and 1, round 1 gives 2 and 3, so sorting by phase keeps the rounds in order as well.
        const bool isNew = !p.mayExist && listedFolders.contains(p.subfolder) && !held.contains(p.name);
        p.phase = p.round * 2 + (isNew ? 0 : 1);
    }
    // Phase by phase; within one, the files of a folder together, so each connection
    // enters a folder once for a run of its files.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending &a, const Pending &b) {
        return a.phase != b.phase ? a.phase < b.phase : a.subfolder < b.subfolder;
    });

    // next and phaseEnd mark the part of the list being sent. phaseEnd needs no lock: it changes
    // only between phases, when no extra worker is running, and a thread started afterwards sees
    // the new value.
    std::atomic<qsizetype> next = 0;
    qsizetype phaseEnd = 0;
    std::atomic_bool stop = false;
    std::mutex reportLock;
    QString failure;

    const auto work = [&](CurlSession &connection) {
        while (!stop.load() && !cancelled()) {
            // Each worker draws its own index, so no two send the same file. Several may draw past
            // phaseEnd, which is why next is set back to begin for every phase.
            const qsizetype index = next.fetch_add(1);
            if (index >= phaseEnd)
                return;
            const Pending &p = pending.at(index);
            const bool isNew = p.phase % 2 == 0;
            const QString temporaryName = FtpTemporaryPrefix + p.fileName;
            CurlOutcome outcome;
            // Only a connection problem is worth another try; any other failure ends the loop at
            // once. With FtpMaxResends at 5 a file is tried up to six times, and the default delay
            // of 1000 ms makes the waits 1, 2, 3, 4 and 5 seconds.
            for (int resends = 0;; ++resends) {
                outcome = isNew
                              ? connection.uploadNew(absoluteRoot, p.folder, p.fileName, p.source)
                              : connection.uploadAndRename(absoluteRoot, p.folder, temporaryName, p.fileName, p.source);
                if (outcome.ok || !outcome.connectionProblem() || resends == FtpMaxResends || cancelled())
                    break;
                connection.reset();
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(qint64(session.m_settings.retryDelayMs) * (resends + 1)));
            }
            // Held to the end of the turn. It keeps the onFileSent calls apart; they run on
            // whichever thread finished the file, not necessarily the caller's.
            const std::lock_guard guard(reportLock);
            if (outcome.ok) {
                if (onFileSent)
                    onFileSent(p.name);
            } else if (!cancelled() || !outcome.connectionProblem()) {
                // A connection lost after the user cancelled does not get here, as it is no
                // failure. Only the first failure is kept; the other workers finish the file in
                // hand, then see stop.
                if (failure.isEmpty())
                    failure = sendErrorMessage(p.name, outcome);
                stop = true;
                return;
            }
        }
    };

    const int connections = std::clamp(session.m_settings.connections, 1, 4);
    // Connections beyond the session's own: with 2 allowed and 5 files, one more. An empty list
    // gives -1, and the loops below then do nothing.
    const qsizetype extra = std::min<qsizetype>(connections, pending.size()) - 1;
    // Made once and reused by every phase; within a phase each belongs to a single worker.
    std::vector<std::unique_ptr<CurlSession>> extraConnections;
    for (qsizetype i = 0; i < extra; ++i)
        extraConnections.push_back(std::make_unique<CurlSession>(session.endpoint()));
    // Each phase's workers are joined before the next phase starts: that join is what
    // keeps a later round from starting before every file of the earlier ones is complete.
    for (qsizetype begin = 0; begin < pending.size() && !stop.load() && !cancelled();) {
        qsizetype end = begin;
        while (end < pending.size() && pending.at(end).phase == pending.at(begin).phase)
            ++end;
        next = begin;
        phaseEnd = end;
        std::vector<std::thread> workers;
        // The calling thread works too, so a phase of a single file starts no other.
        for (qsizetype i = 0; i < std::min<qsizetype>(extra, end - begin - 1); ++i)
            workers.emplace_back(work, std::ref(*extraConnections.at(std::size_t(i))));
        work(*session.m_connection);
        for (std::thread &worker : workers)
            worker.join();
        begin = end;
    }

    // A real failure outranks a cancel that came during the same run.
    if (!failure.isEmpty())
        return {false, false, failure};
    if (cancelled())
        return {false, true, {}};
    return {true, false, {}};
}

// Each name handled ends up in one of removed, absent or refused; after a cancel the names not yet
// reached are in none of them.
FtpRemoval FtpRemoveFiles(FtpSession &session, const QStringList &names, const std::atomic_bool *cancelRequested)
{
    FtpRemoval removal;
    const auto refuseAll = [&removal](const QStringList &which, const QString &reason) {
        for (const QString &name : which)
            removal.refused.append(std::pair{name, reason});
    };
    if (!session.isConnected()) {
        const FtpResult connected = FtpConnect(session);
        if (!connected.ok) {
            refuseAll(names, connected.message);
            return removal;
        }
    }
    // Folder by folder, in the order the names come.
    QStringList folders;
    QHash<QString, QStringList> namesOfFolder;
    for (const QString &name : names) {
        QStringList segments = segmentsOf(name.trimmed());
        // Unlike in an upload, a bad name is refused alone and the rest of the list goes on.
        if (!validRemotePath(segments)) {
            removal.refused.append(std::pair{name, u"Nombre de archivo no válido"_s});
            continue;
        }
        segments.removeLast();
        const QString folder = segments.join(u'/');
        // The hash keeps no order, so folders remembers which one came first.
        if (!namesOfFolder.contains(folder))
            folders << folder;
        namesOfFolder[folder] << name.trimmed();
    }
    const bool absoluteRoot = session.absoluteRoot();
    CurlSession &connection = *session.m_connection;
    for (const QString &folder : std::as_const(folders)) {
        const QStringList &inFolder = namesOfFolder.value(folder);
        if (cancelRequested && cancelRequested->load()) {
            removal.cancelled = true;
            return removal;
        }
        const QStringList path = session.siteFolder() + segmentsOf(folder);
        QStringList listed;
        const CurlOutcome read = connection.listFolder(absoluteRoot, path, &listed);
        // One unreadable folder costs only its own names; the loop goes on to the next.
        if (!read.ok) {
            refuseAll(inFolder, read.serverText);
            continue;
        }
        QSet<QString> held;
        for (const QString &entry : std::as_const(listed))
            held.insert(entry.section(u'/', -1)); // some servers list "folder/name"
        for (const QString &name : inFolder) {
            if (cancelRequested && cancelRequested->load()) {
                removal.cancelled = true;
                return removal;
            }
            const QString fileName = name.section(u'/', -1);
            if (!held.contains(fileName)) {
                removal.absent << name;
                continue;
            }
            const CurlOutcome deleted = connection.deleteFile(absoluteRoot, path, fileName);
            if (deleted.ok) {
                removal.removed << name;
                continue;
            }
            const long code = deleted.responseCode > 0 ? deleted.responseCode : long(deleted.curlCode);
            removal.refused.append(
                std::pair{name, QString(deleted.serverText.trimmed() + u" ("_s + QString::number(code) + u')')});
            // A lost connection is tried again once, for the next file.
            if (deleted.connectionProblem())
                connection.reset();
        }
    }
    return removal;
}
