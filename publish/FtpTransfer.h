#pragma once

#include "platform/CurlTransfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Connection settings of a web upload. path is the site folder: absolute when it
// starts with "/", otherwise below the account's login folder.
struct FtpSettings
{
    TransferSecurity security = TransferSecurity::ExplicitTls;
    QString server;
    int port = 0; // 0: the protocol's standard port
    QString path = QStringLiteral("/");
    QString user; // empty: "anonymous"
    QString password;
    QString privateKeyFile;    // SFTP key authentication
    QString knownHostsFile;    // SFTP; empty: ~/.ssh/known_hosts
    QString caCertificateFile; // TLS: an extra authority to trust (a private CA)
    int timeoutSeconds = 20;
    int connections = 2;     // parallel uploads, 1 to 4
    int retryDelayMs = 1000; // wait before the n-th reconnection: n times this
};

// One file to send: remotePath relative to the site folder ("/" between folders),
// its content read from localFile when that is set, otherwise data.
struct FtpFile
{
    QString remotePath;
    QString localFile;
    QByteArray data;
    // Files go in rounds of ascending number, and a round starts only once every file
    // of the rounds before is complete, so a page sent in a later round never links
    // a file still on its way.
    int round = 0;
    // False when the name was never sent: unless the server's folder lists it, it goes
    // straight to its final name (nothing links it before its round is over). A name
    // the server may hold is replaced through a temporary name, after the new names
    // of its round, so visitors see the old file or the new one, never a part.
    bool mayExist = true;
};

// ok: everything done. cancelled: stopped between files at the user's request.
// message: the Spanish text to show when it failed (empty when cancelled).
struct FtpResult
{
    bool ok = false;
    bool cancelled = false;
    QString message;
};

// What became of the files a run removes from the site folder.
struct FtpRemoval
{
    QStringList removed;                        // deleted now
    QStringList absent;                         // the server did not hold them
    QList<std::pair<QString, QString>> refused; // (name, the Spanish reason): still on the server
    bool cancelled = false;
};

// Uploads go under this prefix and are renamed when complete; names that still carry
// it were left by an interrupted run.
inline constexpr QLatin1StringView FtpTemporaryPrefix("~qvpart-");
// A lost connection is reopened and the same file sent again this often in a row.
inline constexpr int FtpMaxResends = 5;

// One connection to the web server, from FtpConnect to FtpClose.
class FtpSession
{
public:
    explicit FtpSession(FtpSettings settings);
    ~FtpSession();
    FtpSession(const FtpSession &) = delete;
    FtpSession &operator=(const FtpSession &) = delete;

    const FtpSettings &settings() const { return m_settings; }
    bool isConnected() const { return m_connection != nullptr; }

private:
    friend FtpResult FtpConnect(FtpSession &session);
    friend FtpResult FtpUploadFiles(FtpSession &session, const QList<FtpFile> &files,
                                    const std::function<void(const QString &)> &onFileSent,
                                    const std::atomic_bool *cancelRequested);
    friend void FtpClose(FtpSession &session);
    friend FtpRemoval FtpRemoveFiles(FtpSession &session, const QStringList &names,
                                     const std::atomic_bool *cancelRequested);

    CurlEndpoint endpoint() const;
    bool absoluteRoot() const;
    QStringList siteFolder() const;

    FtpSettings m_settings;
    std::unique_ptr<CurlSession> m_connection;
};

// Logs in, enters the site folder (creating it when missing) and removes the
// temporary names an interrupted run left there.
FtpResult FtpConnect(FtpSession &session);

// Sends every file with a non-blank name, over up to settings().connections parallel
// connections, round by round (see FtpFile); connects first when needed. onFileSent(remotePath) runs after each
// completed file, never two at a time. cancelRequested is polled between files.
FtpResult FtpUploadFiles(FtpSession &session, const QList<FtpFile> &files,
                         const std::function<void(const QString &)> &onFileSent,
                         const std::atomic_bool *cancelRequested = nullptr);

void FtpClose(FtpSession &session);

// Deletes these files (names relative to the site folder) on one connection,
// connecting first when needed. A folder's listing tells which names the server
// holds; the others are absent, not refused. cancelRequested is polled between files.
FtpRemoval FtpRemoveFiles(FtpSession &session, const QStringList &names,
                          const std::atomic_bool *cancelRequested = nullptr);
