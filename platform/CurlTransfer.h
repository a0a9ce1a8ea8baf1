#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class QFile;

// How the connection to the web server is protected. Plain FTP sends the password
// in the clear, and only when the user chose it; ExplicitTls requires TLS before
// the login (a server without it gets neither user nor password) and verifies the
// server's certificate; Sftp runs over SSH with a checked host key.
enum class TransferSecurity { PlainFtp, ExplicitTls, Sftp };

// Where and how to connect. The password is only ever handed to libcurl through
// its user/password options, never put into a URL, a log or a message.
struct CurlEndpoint
{
    TransferSecurity security = TransferSecurity::ExplicitTls;
    QString host;
    int port = 0; // 0: the protocol's standard port
    QString user;
    QString password;
    QString privateKeyFile;    // SFTP: key authentication when set (the password then unlocks the key)
    QString knownHostsFile;    // SFTP: empty means ~/.ssh/known_hosts
    QString caCertificateFile; // TLS: extra certificate authority to trust, besides the system's
    int timeoutSeconds = 20;
};

// The known_hosts file an SFTP endpoint is checked against.
QString KnownHostsFileOf(const CurlEndpoint &endpoint);

// Why a connection was refused before any file went up, when it is one of the
// reasons the user can act on.
enum class CurlRefusal {
    None,
    NoTls,          // the FTP server offers no TLS, so the login was not sent
    Certificate,    // the server's TLS certificate cannot be trusted
    HostKeyUnknown, // no key for this SFTP server in known_hosts
    HostKeyChanged, // known_hosts holds another key for this SFTP server
    Login,          // the server refused the user name or password
};

// Outcome of one operation. serverText is the server's last reply line (FTP) or
// libcurl's explanation; responseCode the server's last reply code (0 when none).
struct CurlOutcome
{
    bool ok = false;
    int curlCode = 0;
    long responseCode = 0;
    QString serverText;
    CurlRefusal refusal = CurlRefusal::None;

    // The connection could not be made or was lost: worth a fresh connection.
    bool connectionProblem() const;
    // The server never answered an FTP command (no route, refused, TLS or host key rejected).
    bool noServerAnswer() const;
};

// The source of one upload: the file at localFile when it is set, otherwise data.
struct CurlUploadSource
{
    QString localFile;
    QByteArray data;
};

// One libcurl connection to one server, used by one thread at a time. The connection
// is kept open between operations; reset() drops it so the next operation reconnects.
// Remote folders are lists of path segments below the account's start folder, or
// below "/" when absoluteRoot is set.
class CurlSession
{
public:
    explicit CurlSession(CurlEndpoint endpoint);
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    const CurlEndpoint &endpoint() const { return m_endpoint; }

    // Enters the folder, creating what is missing, and lists the names it holds.
    CurlOutcome listFolder(bool absoluteRoot, const QStringList &folder, QStringList *names);
    // Deletes the named files of the folder; a name that is already gone is no error.
    CurlOutcome deleteFiles(bool absoluteRoot, const QStringList &folder, const QStringList &names);
    // Deletes one file of the folder; unlike deleteFiles, a server that refuses
    // (or a name it does not hold) is a failure with the server's reply.
    CurlOutcome deleteFile(bool absoluteRoot, const QStringList &folder, const QString &name);
    // Uploads under temporaryName into the folder (created when missing), then renames it
    // to finalName, so the final name only ever holds a complete file.
    CurlOutcome uploadAndRename(bool absoluteRoot, const QStringList &folder, const QString &temporaryName,
                                const QString &finalName, const CurlUploadSource &source);
    // Uploads straight under finalName, for a name the server does not hold yet: no
    // visitor can reach it before the pages that link it are sent. FTP still asks
    // the size afterwards, so a transfer the server did not store whole fails.
    CurlOutcome uploadNew(bool absoluteRoot, const QStringList &folder, const QString &finalName,
                          const CurlUploadSource &source);
    void reset();

    struct Transfer; // one operation's buffers, shared with libcurl's callbacks

private:
    void open();
    void close();
    void prepare();
    int runTransfer(); // a CURLcode
    CurlOutcome perform(Transfer &transfer);
    std::optional<CurlOutcome> prepareUpload(Transfer &transfer, QFile &file, const QStringList &folder,
                                             const QStringList &names, const CurlUploadSource &source) const;
    QByteArray folderUrl(bool absoluteRoot, const QStringList &folder) const;
    QByteArray sftpPath(bool absoluteRoot, const QStringList &folder, const QString &name) const;

    CurlEndpoint m_endpoint;
    void *m_curl = nullptr;
    void *m_multi = nullptr;
};
