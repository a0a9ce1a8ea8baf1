#include "platform/CurlTransfer.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Quote-command arguments end at the line: a name holding a line break could smuggle
// in a second command.
bool safeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'\r') && !name.contains(u'\n') && !name.contains(QChar(0));
}

QByteArray encodedSegment(const QString &segment)
{
    return QUrl::toPercentEncoding(segment);
}

// A double-quoted argument of an SFTP quote command, with libcurl's escapes.
QByteArray sftpQuoted(const QByteArray &path)
{
    QByteArray quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

struct CurlList
{
    curl_slist *list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

CurlRefusal refusalOf(CURLcode code, TransferSecurity security, int hostKeyMatch)
{
    switch (code) {
    case CURLE_USE_SSL_FAILED:
        return CurlRefusal::NoTls;
    case CURLE_LOGIN_DENIED:
        return CurlRefusal::Login;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (security != TransferSecurity::Sftp)
            return CurlRefusal::Certificate;
        if (hostKeyMatch == CURLKHMATCH_MISMATCH)
            return CurlRefusal::HostKeyChanged;
        return CurlRefusal::HostKeyUnknown;
    default:
        return CurlRefusal::None;
    }
}

} // namespace

bool CurlOutcome::connectionProblem() const
{
    if (ok)
        return false;
    if (responseCode == 421)
        return true;
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSH:
    case CURLE_FAILED_INIT: // also an SSH session that broke off before it was established
        return true;
    default:
        return false;
    }
}

bool CurlOutcome::noServerAnswer() const
{
    if (ok || responseCode != 0)
        return false;
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSH:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return true;
    default:
        return false;
    }
}

// State of one perform: what goes up, what comes back, and the server's replies.
struct CurlSession::Transfer
{
    QByteArray url;
    CurlList quote;
    CurlList postQuote;
    bool upload = false;
    bool listOnly = false;
    bool noBody = false;
    bool singleCwd = false; // one CWD with the whole folder, and none while it stays the same
    qint64 sizeReply = -1;  // the number of the last "213 <size>" reply, -1 when none came
    QFile *file = nullptr;
    QByteArray data;
    qsizetype dataOffset = 0;
    qint64 size = 0;
    QByteArray received;
    QByteArray lastReply;
    int hostKeyMatch = -1; // SFTP: how the server's key compared with known_hosts (curl_khmatch)
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

extern "C" {
static size_t qvCurlRead(char *buffer, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<CurlSession::Transfer *>(user);
    const qint64 room = qint64(size * count);
    if (transfer->file) {
        const qint64 got = transfer->file->read(buffer, room);
        return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
    }
    const qint64 left = transfer->data.size() - transfer->dataOffset;
    const qint64 n = std::min(left, room);
    memcpy(buffer, transfer->data.constData() + transfer->dataOffset, size_t(n));
    transfer->dataOffset += n;
    return size_t(n);
}

static size_t qvCurlWrite(char *buffer, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<CurlSession::Transfer *>(user);
    transfer->received.append(buffer, qsizetype(size * count));
    return size * count;
}

// libcurl hands every FTP server reply to the header callback.
static size_t qvCurlHeader(char *buffer, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<CurlSession::Transfer *>(user);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    if (!line.isEmpty())
        transfer->lastReply = line;
    if (line.startsWith("213 ")) {
        bool numeric = false;
        const qint64 reported = line.mid(4).trimmed().toLongLong(&numeric);
        if (numeric)
            transfer->sizeReply = reported;
    }
    return size * count;
}

// Only a key known_hosts holds for this server is accepted; the callback is there
// to tell a key never seen from one that changed.
static int qvCurlHostKey(CURL *, const struct curl_khkey *, const struct curl_khkey *, enum curl_khmatch match,
                         void *user)
{
    static_cast<CurlSession::Transfer *>(user)->hostKeyMatch = int(match);
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}
}

QString KnownHostsFileOf(const CurlEndpoint &endpoint)
{
    if (!endpoint.knownHostsFile.isEmpty())
        return endpoint.knownHostsFile;
    return QString::fromLocal8Bit(qgetenv("HOME")) + u"/.ssh/known_hosts"_s;
}

CurlSession::CurlSession(CurlEndpoint endpoint) : m_endpoint(std::move(endpoint))
{
    initCurlOnce();
    open();
}

CurlSession::~CurlSession()
{
    close();
}

// The multi handle keeps the open connection between operations.
void CurlSession::open()
{
    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
}

void CurlSession::close()
{
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    m_multi = nullptr;
    m_curl = nullptr;
}

void CurlSession::reset()
{
    close();
    open();
}

QByteArray CurlSession::folderUrl(bool absoluteRoot, const QStringList &folder) const
{
    const bool sftp = m_endpoint.security == TransferSecurity::Sftp;
    QByteArray url = sftp ? "sftp://" : "ftp://";
    // Only a valid host name reaches the URL: no user part or path can ride in on it.
    const QByteArray host = QUrl::toAce(m_endpoint.host);
    url += m_endpoint.host.contains(u':') ? '[' + host + ']' : host;
    if (m_endpoint.port > 0)
        url += ':' + QByteArray::number(m_endpoint.port);
    // FTP paths start at the login folder; "%2F" makes them absolute. SFTP paths are
    // absolute, "/~/" is the login folder.
    if (sftp)
        url += absoluteRoot ? "/" : "/~/";
    else
        url += absoluteRoot ? "/%2F" : "/";
    for (const QString &segment : folder)
        url += encodedSegment(segment) + '/';
    if (!sftp && absoluteRoot && folder.isEmpty())
        url += '/';
    return url;
}

// Quote commands know no "/~/": a relative path there is the server's start folder.
QByteArray CurlSession::sftpPath(bool absoluteRoot, const QStringList &folder, const QString &name) const
{
    QByteArrayList parts;
    for (const QString &segment : folder)
        parts << segment.toUtf8();
    if (!name.isEmpty())
        parts << name.toUtf8();
    const QByteArray joined = parts.join('/');
    if (absoluteRoot)
        return '/' + joined;
    return joined.isEmpty() ? QByteArray(".") : joined;
}

void CurlSession::prepare()
{
    CURL *curl = static_cast<CURL *>(m_curl);
    const CurlEndpoint &e = m_endpoint;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(e.timeoutSeconds));
    // A stalled transfer (below 1 byte/s for the time-out) counts as a lost connection.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(e.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(e.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, e.security == TransferSecurity::Sftp ? "sftp" : "ftp");
    const QByteArray user = (e.user.isEmpty() ? u"anonymous"_s : e.user).toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    const QByteArray password = e.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));

    switch (e.security) {
    case TransferSecurity::PlainFtp:
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    case TransferSecurity::ExplicitTls: {
        // Required: a server that offers no TLS must not get the password in the clear.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!e.caCertificateFile.isEmpty()) {
            const QByteArray ca = QFile::encodeName(e.caCertificateFile);
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        }
        break;
    }
    case TransferSecurity::Sftp: {
        long auth = CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        if (!e.privateKeyFile.isEmpty()) {
            auth = CURLSSH_AUTH_PUBLICKEY;
            const QByteArray key = QFile::encodeName(e.privateKeyFile);
            curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, key.constData());
            // The password, when given, unlocks the key.
            curl_easy_setopt(curl, CURLOPT_KEYPASSWD, password.constData());
        }
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, auth);
        const QByteArray known = QFile::encodeName(KnownHostsFileOf(e));
        curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, known.constData());
        curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, qvCurlHostKey);
        break;
    }
    }
}

// curl_easy_perform() as libcurl runs it, but for one wait: libcurl 7.88 can step to
// an FTP data connection without a socket or a timer to wake it, and then sleeps its
// whole second of waiting, or up to its next time-out (up to 1 s lost per file, most
// files on a fast server). When it has no socket to wait on, it is called again after
// a millisecond.
int CurlSession::runTransfer()
{
    CURL *curl = static_cast<CURL *>(m_curl);
    CURLM *multi = static_cast<CURLM *>(m_multi);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!finished) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
                code = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0)
            break;
        long wait = -1;
        curl_multi_timeout(multi, &wait);
        fd_set reading;
        fd_set writing;
        fd_set other;
        FD_ZERO(&reading);
        FD_ZERO(&writing);
        FD_ZERO(&other);
        int highest = -1;
        curl_multi_fdset(multi, &reading, &writing, &other, &highest);
        if (highest < 0)
            wait = 1;
        else if (wait < 0 || wait > 1000)
            wait = 1000;
        if (curl_multi_poll(multi, nullptr, 0, int(wait), nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, curl);
    return code;
}

CurlOutcome CurlSession::perform(Transfer &transfer)
{
    CurlOutcome outcome;
    if (!m_curl || !m_multi) {
        outcome.curlCode = CURLE_FAILED_INIT;
        outcome.serverText = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return outcome;
    }
    CURL *curl = static_cast<CURL *>(m_curl);
    curl_easy_reset(curl); // keeps the open connection, clears the previous operation's options
    prepare();
    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, qvCurlHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, qvCurlWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (m_endpoint.security == TransferSecurity::Sftp)
        curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &transfer);
    if (transfer.quote.list)
        curl_easy_setopt(curl, CURLOPT_QUOTE, transfer.quote.list);
    if (transfer.postQuote.list)
        curl_easy_setopt(curl, CURLOPT_POSTQUOTE, transfer.postQuote.list);
    if (transfer.listOnly)
        curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
    if (transfer.noBody)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (transfer.singleCwd)
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    if (transfer.upload) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, qvCurlRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(transfer.size));
    }

    const auto code = CURLcode(runTransfer());
    long reply = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    outcome.ok = code == CURLE_OK;
    outcome.curlCode = int(code);
    if (!outcome.ok) {
        // The server's own words when it refused; libcurl's otherwise.
        const bool serverRefused = reply >= 400 && !transfer.lastReply.isEmpty();
        outcome.responseCode = serverRefused ? reply : 0;
        if (serverRefused)
            outcome.serverText = QString::fromUtf8(transfer.lastReply);
        else if (transfer.errorBuffer[0])
            outcome.serverText = QString::fromUtf8(transfer.errorBuffer).trimmed();
        else
            outcome.serverText = QString::fromUtf8(curl_easy_strerror(code));
        outcome.refusal = refusalOf(code, m_endpoint.security, transfer.hostKeyMatch);
    } else {
        outcome.responseCode = reply;
    }
    // The options point into this transfer: none may outlive it.
    curl_easy_reset(curl);
    return outcome;
}

CurlOutcome CurlSession::listFolder(bool absoluteRoot, const QStringList &folder, QStringList *names)
{
    Transfer transfer;
    transfer.url = folderUrl(absoluteRoot, folder);
    transfer.listOnly = true;
    if (m_endpoint.security == TransferSecurity::Sftp) {
        // SFTP creates missing folders only for uploads: make each level, ignoring those there.
        QStringList level;
        for (const QString &segment : folder) {
            level << segment;
            transfer.quote.add("*mkdir " + sftpQuoted(sftpPath(absoluteRoot, level, {})));
        }
    }
    const CurlOutcome outcome = perform(transfer);
    if (outcome.ok && names) {
        names->clear();
        for (const QByteArray &line : transfer.received.split('\n')) {
            QString name = QString::fromUtf8(line.trimmed());
            name = name.mid(name.lastIndexOf(u'/') + 1);
            if (!name.isEmpty() && name != u"."_s && name != u".."_s)
                names->append(name);
        }
    }
    return outcome;
}

CurlOutcome CurlSession::deleteFiles(bool absoluteRoot, const QStringList &folder, const QStringList &names)
{
    if (names.isEmpty())
        return {true, 0, 0, {}};
    Transfer transfer;
    transfer.url = folderUrl(absoluteRoot, folder);
    transfer.listOnly = true;
    const bool sftp = m_endpoint.security == TransferSecurity::Sftp;
    for (const QString &name : names) {
        if (!safeName(name))
            continue;
        // "*": a file another run removed meanwhile is no failure.
        if (sftp)
            transfer.postQuote.add("*rm " + sftpQuoted(sftpPath(absoluteRoot, folder, name)));
        else
            transfer.postQuote.add("*DELE " + name.toUtf8());
    }
    return perform(transfer);
}

CurlOutcome CurlSession::deleteFile(bool absoluteRoot, const QStringList &folder, const QString &name)
{
    if (!safeName(name)) {
        CurlOutcome refused;
        refused.curlCode = CURLE_URL_MALFORMAT;
        refused.serverText = u"Nombre de archivo no válido"_s;
        return refused;
    }
    Transfer transfer;
    transfer.url = folderUrl(absoluteRoot, folder);
    transfer.listOnly = true;
    if (m_endpoint.security == TransferSecurity::Sftp)
        transfer.postQuote.add("rm " + sftpQuoted(sftpPath(absoluteRoot, folder, name)));
    else
        transfer.postQuote.add("DELE " + name.toUtf8());
    return perform(transfer);
}

namespace {

CurlOutcome refusedName(const QString &text)
{
    CurlOutcome refused;
    refused.curlCode = CURLE_URL_MALFORMAT;
    refused.serverText = text;
    return refused;
}

CurlOutcome partialTransfer(qint64 stored, qint64 sent)
{
    CurlOutcome partial;
    partial.curlCode = CURLE_PARTIAL_FILE;
    partial.serverText =
        u"Transferencia incompleta: "_s + QString::number(stored) + u" de "_s + QString::number(sent) + u" bytes"_s;
    return partial;
}

} // namespace

// The checks and the body of one upload; file is opened when the source is a file.
std::optional<CurlOutcome> CurlSession::prepareUpload(Transfer &transfer, QFile &file, const QStringList &folder,
                                                      const QStringList &names, const CurlUploadSource &source) const
{
    for (const QString &name : names) {
        if (!safeName(name))
            return refusedName(u"Nombre de archivo no válido"_s);
    }
    for (const QString &segment : folder) {
        if (!safeName(segment))
            return refusedName(u"Nombre de carpeta no válido"_s);
    }
    transfer.upload = true;
    // Files of one folder follow each other: the folder is entered once for all of them.
    transfer.singleCwd = m_endpoint.security != TransferSecurity::Sftp;
    if (!source.localFile.isEmpty()) {
        file.setFileName(source.localFile);
        if (!file.open(QIODevice::ReadOnly)) {
            CurlOutcome unreadable;
            unreadable.curlCode = CURLE_READ_ERROR;
            unreadable.serverText = file.errorString();
            return unreadable;
        }
        transfer.file = &file;
        transfer.size = file.size();
    } else {
        transfer.data = source.data;
        transfer.size = source.data.size();
    }
    return std::nullopt;
}

CurlOutcome CurlSession::uploadNew(bool absoluteRoot, const QStringList &folder, const QString &finalName,
                                   const CurlUploadSource &source)
{
    Transfer transfer;
    QFile file;
    if (const auto refused = prepareUpload(transfer, file, folder, {finalName}, source))
        return *refused;
    transfer.url = folderUrl(absoluteRoot, folder) + encodedSegment(finalName);
    if (m_endpoint.security == TransferSecurity::Sftp)
        return perform(transfer); // every SFTP write is acknowledged
    transfer.postQuote.add("*SIZE " + finalName.toUtf8());
    const CurlOutcome uploaded = perform(transfer);
    if (uploaded.ok && transfer.sizeReply >= 0 && transfer.sizeReply != transfer.size)
        return partialTransfer(transfer.sizeReply, transfer.size);
    return uploaded;
}

CurlOutcome CurlSession::uploadAndRename(bool absoluteRoot, const QStringList &folder, const QString &temporaryName,
                                         const QString &finalName, const CurlUploadSource &source)
{
    Transfer transfer;
    QFile file;
    if (const auto refused = prepareUpload(transfer, file, folder, {temporaryName, finalName}, source))
        return *refused;
    transfer.url = folderUrl(absoluteRoot, folder) + encodedSegment(temporaryName);
    if (m_endpoint.security == TransferSecurity::Sftp) {
        // Every SFTP write is acknowledged, so the upload and its rename go in one step.
        // The server's rename does not replace an existing file.
        const QByteArray target = sftpQuoted(sftpPath(absoluteRoot, folder, finalName));
        transfer.postQuote.add("*rm " + target);
        transfer.postQuote.add("rename " + sftpQuoted(sftpPath(absoluteRoot, folder, temporaryName)) + ' ' + target);
        return perform(transfer);
    }

    // An FTP server can confirm a transfer it did not store whole: the final name
    // only gets the file once the server reports its full size. The size is asked
    // right after the transfer, on the same request ("*": a server without SIZE
    // is not a failure; its word is then taken as it is).
    transfer.postQuote.add("*SIZE " + temporaryName.toUtf8());
    const CurlOutcome uploaded = perform(transfer);
    if (!uploaded.ok)
        return uploaded;
    if (transfer.sizeReply >= 0 && transfer.sizeReply != transfer.size)
        return partialTransfer(transfer.sizeReply, transfer.size);
    Transfer rename;
    rename.url = folderUrl(absoluteRoot, folder);
    rename.noBody = true;
    rename.singleCwd = true;
    rename.postQuote.add("RNFR " + temporaryName.toUtf8());
    rename.postQuote.add("RNTO " + finalName.toUtf8());
    return perform(rename);
}
