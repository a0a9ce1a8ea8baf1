#include "publish/FtpTransfer.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

QString connectionRefusedMessage(const QString &server, const QString &serverText)
{
    return u"Error al conectar con el servidor FTP '"_s + server + u"'. "_s + serverText;
}

QString connectionFailedMessage(const QString &server)
{
    return u"Se produjo un error al intentar conectar con el servidor FTP '"_s + server
           + u"'.\n Asegúrese que la configuración es la correcta."_s;
}

QString sendErrorMessage(const QString &name, const CurlOutcome &outcome)
{
    const long code = outcome.responseCode > 0 ? outcome.responseCode : long(outcome.curlCode);
    return u"Error al enviar el archivo "_s + name + u". "_s + outcome.serverText + u" ("_s
           + QString::number(code) + u")."_s;
}

QStringList segmentsOf(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// A remote name stays inside the site folder and holds nothing a command line could split on.
bool validRemotePath(const QStringList &segments)
{
    if (segments.isEmpty())
        return false;
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString &s) {
        return s == u"."_s || s == u".."_s || s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0))
               || s.startsWith(FtpTemporaryPrefix);
    });
}

CurlOutcome removeLeftovers(CurlSession &connection, bool absoluteRoot, const QStringList &folder)
{
    QStringList names;
    CurlOutcome listed = connection.listFolder(absoluteRoot, folder, &names);
    if (!listed.ok)
        return listed;
    QStringList leftovers;
    for (const QString &name : std::as_const(names)) {
        if (name.startsWith(FtpTemporaryPrefix))
            leftovers << name;
    }
    return connection.deleteFiles(absoluteRoot, folder, leftovers);
}

} // namespace

FtpSession::FtpSession(FtpSettings settings)
    : m_settings(std::move(settings))
{
}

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
    FtpClose(session);
    const QString server = session.m_settings.server.trimmed();
    auto connection = std::make_unique<CurlSession>(session.endpoint());
    const CurlOutcome entered = removeLeftovers(*connection, session.absoluteRoot(), session.siteFolder());
    if (!entered.ok) {
        if (entered.noServerAnswer())
            return {false, false, connectionFailedMessage(server)};
        return {false, false, connectionRefusedMessage(server, entered.serverText)};
    }
    session.m_connection = std::move(connection);
    return {true, false, {}};
}

void FtpClose(FtpSession &session)
{
    session.m_connection.reset();
}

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
        QStringList folder;
        QString fileName;
        CurlUploadSource source;
    };
    QList<Pending> pending;
    QSet<QString> folders;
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
        p.fileName = segments.takeLast();
        p.folder = session.siteFolder() + segments;
        p.source = {file.localFile, file.data};
        if (!segments.isEmpty())
            folders.insert(segments.join(u'/'));
        pending.append(std::move(p));
    }

    const bool absoluteRoot = session.absoluteRoot();
    // Leftovers of an interrupted run in the subfolders, cleared before any worker
    // starts so that no connection removes another's upload in progress.
    QStringList sortedFolders(folders.cbegin(), folders.cend());
    sortedFolders.sort();
    for (const QString &folder : std::as_const(sortedFolders))
        removeLeftovers(*session.m_connection, absoluteRoot, session.siteFolder() + segmentsOf(folder));

    std::atomic<qsizetype> next = 0;
    std::atomic_bool stop = false;
    std::mutex reportLock;
    QString failure;

    const auto work = [&](CurlSession &connection) {
        while (!stop.load() && !cancelled()) {
            const qsizetype index = next.fetch_add(1);
            if (index >= pending.size())
                return;
            const Pending &p = pending.at(index);
            const QString temporaryName = FtpTemporaryPrefix + p.fileName;
            CurlOutcome outcome;
            for (int resends = 0;; ++resends) {
                outcome = connection.uploadAndRename(absoluteRoot, p.folder, temporaryName, p.fileName, p.source);
                if (outcome.ok || !outcome.connectionProblem() || resends == FtpMaxResends || cancelled())
                    break;
                connection.reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(qint64(session.m_settings.retryDelayMs) * (resends + 1)));
            }
            const std::lock_guard guard(reportLock);
            if (outcome.ok) {
                if (onFileSent)
                    onFileSent(p.name);
            } else if (!cancelled() || !outcome.connectionProblem()) {
                if (failure.isEmpty())
                    failure = sendErrorMessage(p.name, outcome);
                stop = true;
                return;
            }
        }
    };

    const int connections = std::clamp(session.m_settings.connections, 1, 4);
    const qsizetype extra = std::min<qsizetype>(connections, pending.size()) - 1;
    std::vector<std::unique_ptr<CurlSession>> extraConnections;
    std::vector<std::thread> workers;
    for (qsizetype i = 0; i < extra; ++i) {
        extraConnections.push_back(std::make_unique<CurlSession>(session.endpoint()));
        workers.emplace_back(work, std::ref(*extraConnections.back()));
    }
    work(*session.m_connection);
    for (std::thread &worker : workers)
        worker.join();

    if (!failure.isEmpty())
        return {false, false, failure};
    if (cancelled())
        return {false, true, {}};
    return {true, false, {}};
}
