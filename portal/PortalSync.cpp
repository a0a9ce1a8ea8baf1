/*
 * Talks to the portal over sockets: login() makes one exchange that fills the session, and send()
 * works through a queue of prepared requests over one or more parallel connections. Both block the
 * caller but run a local event loop, in which socket and timer signals drive the work. In send(),
 * a request goes from Pending to Sent when a connection takes it; when that connection ends, it
 * becomes Done if any answer came, or Pending again if none did. startConnections() opens sockets
 * for what is left, and stopSending() ends the loop.
 */
#include "portal/PortalSync.h"

#include <QEventLoop>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// How often a wait looks at the cancel flag.
constexpr int CancelPollMs = 100;

QString HostNotFoundMessage(const QString &host)
{
    return u"No se encuentra el servidor del portal «%1»."_s.arg(host);
}

QString NoAnswerMessage(int ms)
{
    // Rounds up, so 1500 ms reads as 2 seconds and a limit below one second does not read as 0.
    return u"El portal no ha respondido en %1 segundos."_s.arg((ms + 999) / 1000);
}

} // namespace

// The scheme's own port is left out: with TLS, 443 gives just the host and 8443 gives "host:8443".
QString PortalAccount::hostHeader() const
{
    const quint16 own = tls ? 443 : 80;
    return port == own ? host : host + u':' + QString::number(port);
}

PortalAccount PortalAccountFrom(const QString &pzUrl, const QString &user, const QString &password)
{
    PortalAccount account;
    account.user = user;
    account.password = password;
    QString text = pzUrl.trimmed();
    const bool hasScheme = text.contains(u"://"_s);
    const QUrl url = QUrl(hasScheme ? text : u"http://"_s + text, QUrl::StrictMode);
    account.tls = url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
    account.host = url.host();
    const int port = url.port(account.tls ? 443 : 80);
    account.port = quint16(port > 0 && port < 65536 ? port : (account.tls ? 443 : 80));
    return account;
}

// Tells whether reading can stop before the server closes. The first Content-Length or chunked
// Transfer-Encoding line decides; with neither, or with a length that is no number, the result is
// false and only the close marks the end. With a length of 10, nine body bytes are not enough and
// ten are.
bool HttpResponseComplete(const QByteArray &response)
{
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QByteArray body = response.mid(headerEnd + 4);
    const QList<QByteArray> lines = response.left(headerEnd).split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "content-length") {
            bool numeric = false;
            const qint64 length = value.toLongLong(&numeric);
            return numeric && body.size() >= length;
        }
        // The last chunk has size 0: it opens the body when there is no content, otherwise it
        // follows the CRLF that ends the chunk before it.
        if (name == "transfer-encoding" && value.contains("chunked"))
            return body.startsWith("0\r\n\r\n") || body.contains("\r\n0\r\n\r\n");
    }
    return false;
}

PortalSync::PortalSync(PortalAccount account, PortalLimits limits, QObject *parent)
    : QObject(parent), m_account(std::move(account)), m_limits(limits)
{
    m_session.host = m_account.hostHeader();
}

// The sockets are children of this object, so QObject deletes them after the members are gone.
// Aborting them here lets a disconnected() signal reach ended() while m_connections still exists.
PortalSync::~PortalSync()
{
    for (Connection &connection : m_connections) {
        if (connection.socket)
            connection.socket->abort();
    }
}

QAbstractSocket *PortalSync::makeSocket()
{
    QAbstractSocket *socket = nullptr;
    if (m_account.tls)
        socket = new QSslSocket(this);
    else
        socket = new QTcpSocket(this);
    return socket;
}

void PortalSync::connectSocket(QAbstractSocket *socket)
{
    if (m_account.tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(m_account.host, m_account.port);
    else
        socket->connectToHost(m_account.host, m_account.port);
}

// Returns true only when the answer carries an agent id; the HTTP status is not looked at. On
// failure m_failure holds the text to show, except after a cancel, which sets m_cancelled instead.
// The handlers capture locals by reference, which works because their context object, the loop,
// ends with this call.
bool PortalSync::login(const std::atomic_bool *cancel)
{
    m_failure.clear();
    m_cancelled = false;
    if (m_account.host.isEmpty()) {
        m_failure = u"No se ha indicado la dirección del portal."_s;
        return false;
    }
    QAbstractSocket *socket = makeSocket();
    QEventLoop loop;
    QByteArray response;
    bool failed = false; // no usable answer: m_failure says why
    const QByteArray request = PortalLoginRequest(m_session.host, m_account.user, m_account.password);

    // With TLS the request waits for encrypted(), not connected(), so the password is not written
    // before the handshake is done.
    const auto ready = [&] { socket->write(request); };
    if (m_account.tls)
        connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, &loop, ready);
    else
        connect(socket, &QAbstractSocket::connected, &loop, ready);
    connect(socket, &QIODevice::readyRead, &loop, [&] {
        response += socket->readAll();
        if (HttpResponseComplete(response))
            loop.quit();
    });
    // An answer without a length ends when the server closes, so the close is a normal way to
    // finish; bytes not yet read are collected first.
    connect(socket, &QAbstractSocket::disconnected, &loop, [&] {
        if (socket->isOpen())
            response += socket->readAll();
        loop.quit();
    });
    connect(socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // disconnected() follows
        if (socket->isOpen())
            response += socket->readAll();
        failed = true;
        m_failure = error == QAbstractSocket::HostNotFoundError
                        ? HostNotFoundMessage(m_account.host)
                        : u"No se ha podido entrar en el portal: %1"_s.arg(socket->errorString());
        loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] {
        failed = true;
        m_failure = NoAnswerMessage(m_limits.loginMs);
        loop.quit();
    });
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancel && cancel->load()) {
            failed = true;
            m_cancelled = true;
            loop.quit();
        }
    });
    // One limit for the whole exchange, started before connecting: name lookup, handshake and
    // answer share it, and arriving data does not extend it.
    limit.start(m_limits.loginMs);
    poll.start(CancelPollMs);
    connectSocket(socket);
    loop.exec();
    socket->abort();
    socket->deleteLater();
    if (failed)
        return false;

    const std::optional<QString> agentId = AgentIdFrom(response);
    if (!agentId) {
        m_failure = response.isEmpty() ? u"El portal no ha respondido."_s
                                       : u"El portal no ha aceptado el usuario y la contraseña."_s;
        return false;
    }
    m_failure.clear();
    m_session.agentId = *agentId;
    m_session.cookie = HttpHeaderValue(u"Set-Cookie"_s, response);
    m_session.privateArea = response;
    return true;
}

// Can be called again: the connections made the first time are reused, while queue, result and
// counters start afresh. An empty queue succeeds without opening a connection.
PortalSyncResult PortalSync::send(const QList<PortalRequest> &requests, const std::atomic_bool *cancel,
                                  const Progress &progress)
{
    m_result = {};
    m_result.queued = int(requests.size());
    m_queue.clear();
    for (const PortalRequest &request : requests)
        m_queue.append({request, State::Pending});
    m_progress = progress;
    m_failuresWithoutAnswer = 0;
    m_mostInUse = 0;
    if (m_queue.isEmpty()) {
        m_result.ok = true;
        return m_result;
    }

    if (m_connections.isEmpty()) {
        // A limit of 0 or less still gives one connection. The handlers capture the index k, not a
        // reference, because appending to m_connections may move its elements.
        const int count = std::clamp(m_limits.connections, 1, int(MaxConnections));
        for (int k = 0; k < count; ++k) {
            Connection connection;
            connection.socket = makeSocket();
            connection.timer = new QTimer(this);
            connection.timer->setSingleShot(true);
            QAbstractSocket *socket = connection.socket;
            if (m_account.tls)
                connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, this, [this, k] { connected(k); });
            else
                connect(socket, &QAbstractSocket::connected, this, [this, k] { connected(k); });
            connect(socket, &QIODevice::readyRead, this, [this, k] { received(k); });
            connect(socket, &QAbstractSocket::disconnected, this, [this, k] { ended(k, false); });
            connect(socket, &QAbstractSocket::errorOccurred, this, [this, k](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return; // disconnected() follows
                if (error == QAbstractSocket::HostNotFoundError) {
                    stopSending(HostNotFoundMessage(m_account.host));
                    return;
                }
                ended(k, true);
            });
            // One connection running out of time stops the whole sync, not just its own request.
            connect(connection.timer, &QTimer::timeout, this,
                    [this] { stopSending(NoAnswerMessage(m_limits.requestMs)); });
            m_connections.append(connection);
        }
    }

    QEventLoop loop;
    m_loop = &loop;
    m_running = true;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [this, cancel] {
        if (cancel && cancel->load()) {
            m_cancelled = true;
            m_result.cancelled = true;
            stopSending(QString());
        }
    });
    poll.start(CancelPollMs);
    startConnections();
    // A connection that fails at once may already have stopped the sync; a quit() before exec()
    // has no effect, so entering the loop then would leave it running.
    if (m_running)
        loop.exec();
    m_loop = nullptr;
    m_running = false;
    // active is cleared before abort(), so a disconnected() it causes returns early from ended()
    // and leaves the queue as it is for the count below.
    for (Connection &connection : m_connections) {
        connection.timer->stop();
        connection.request = -1;
        connection.active = false;
        connection.socket->abort();
    }
    for (const Queued &queued : std::as_const(m_queue)) {
        if (queued.state != State::Done)
            continue;
        ++m_result.answered;
        switch (queued.request.kind) {
        case PortalRequestKind::Listing:
            ++m_result.listings;
            break;
        case PortalRequestKind::Photos:
            ++m_result.photoUploads;
            break;
        default:
            m_result.removedItems.append(queued.request.deletedItem);
            break;
        }
    }
    m_result.ok = !m_result.cancelled && m_result.message.isEmpty() && m_result.answered == m_result.queued;
    if (!m_result.ok)
        m_result.removedItems.clear(); // only a whole sync takes them off the list
    return m_result;
}

// Opens only as many connections as there are pending requests not yet provided for. With three
// pending and one connection still connecting, two more are opened if free. A socket that is still
// closing is passed over.
void PortalSync::startConnections()
{
    if (!m_running)
        return;
    qsizetype pending = 0;
    for (const Queued &queued : std::as_const(m_queue))
        pending += queued.state == State::Pending ? 1 : 0;
    for (const Connection &connection : std::as_const(m_connections))
        pending -= connection.active && connection.request < 0 ? 1 : 0; // already on its way for one
    for (int k = 0; k < m_connections.size() && pending > 0; ++k) {
        Connection &connection = m_connections[k];
        if (connection.active || connection.socket->state() != QAbstractSocket::UnconnectedState)
            continue;
        connection.active = true;
        connection.request = -1;
        connection.response.clear();
        connection.timer->start(m_limits.requestMs);
        connectSocket(connection.socket);
        --pending;
    }
}

// A request is tied to a connection only once that is open. The scan starts at the front, so one
// put back by ended() is taken before later ones. The restarted timer gives the request its full
// time, whatever connecting took.
void PortalSync::connected(int k)
{
    Connection &connection = m_connections[k];
    if (!m_running || !connection.active || connection.request >= 0)
        return;
    for (int index = 0; index < m_queue.size(); ++index) {
        if (m_queue.at(index).state != State::Pending)
            continue;
        m_queue[index].state = State::Sent;
        connection.request = index;
        connection.response.clear();
        connection.timer->start(m_limits.requestMs);
        connection.socket->write(m_queue.at(index).request.bytes);
        int inUse = 0;
        for (const Connection &other : std::as_const(m_connections))
            inUse += other.request >= 0 ? 1 : 0;
        m_mostInUse = std::max(m_mostInUse, inUse);
        return;
    }
    // Another connection took the last one: nothing for this one.
    connection.active = false;
    // With active already false, ended() ignores the disconnected() that follows, so this close is
    // not counted as a failure.
    connection.timer->stop();
    connection.socket->disconnectFromHost();
}

// Arriving data does not restart the timer, so m_limits.requestMs bounds the whole answer.
void PortalSync::received(int k)
{
    Connection &connection = m_connections[k];
    connection.response += connection.socket->readAll();
    // A keep-alive answer (the photos) is whole before the server closes.
    if (connection.request >= 0 && HttpResponseComplete(connection.response))
        ended(k, false);
}

// Handles each connection attempt once, whichever signal comes first: clearing active makes a
// later disconnected(), or the one from abort() below, return at once. failed matters only when no
// request was assigned yet, where it counts as a failed connect.
void PortalSync::ended(int k, bool failed)
{
    Connection &connection = m_connections[k];
    if (!connection.active)
        return;
    if (connection.socket->isOpen())
        connection.response += connection.socket->readAll();
    connection.active = false;
    connection.timer->stop();
    const int index = connection.request;
    connection.request = -1;
    if (index >= 0 && m_running) {
        // A request whose answer has begun is never sent again: the portal got it.
        if (!connection.response.isEmpty()) {
            m_queue[index].state = State::Done;
            // Only failures in a row count: with a limit of 3, the fourth without an answer in
            // between stops the sync.
            m_failuresWithoutAnswer = 0;
            int done = 0;
            for (const Queued &queued : std::as_const(m_queue))
                done += queued.state == State::Done ? 1 : 0;
            if (m_progress)
                m_progress(done, int(m_queue.size()));
        } else {
            m_queue[index].state = State::Pending;
            if (++m_failuresWithoutAnswer > m_limits.failuresWithoutAnswer) {
                stopSending(u"El portal ha cerrado las conexiones sin responder."_s);
                return;
            }
        }
    } else if (failed && m_running && ++m_failuresWithoutAnswer > m_limits.failuresWithoutAnswer) {
        stopSending(u"No se ha podido conectar con el portal: %1"_s.arg(connection.socket->errorString()));
        return;
    }
    // Even a keep-alive connection is dropped after one request, since startConnections() reuses
    // only sockets in UnconnectedState.
    if (connection.socket->state() != QAbstractSocket::UnconnectedState)
        connection.socket->abort();
    stopIfAllDone();
    // Reconnected from the event loop, not from inside the socket's own signal.
    QMetaObject::invokeMethod(this, &PortalSync::startConnections, Qt::QueuedConnection);
}

// The first call decides: it clears m_running, so later ones return and cannot replace the
// message. An empty message means all done or cancelled.
void PortalSync::stopSending(const QString &message)
{
    if (!m_running)
        return;
    m_running = false;
    if (m_result.message.isEmpty())
        m_result.message = message;
    if (m_loop)
        m_loop->quit();
}

// A request in state Sent also keeps the sync running, since its connection may yet fail and put
// it back to Pending.
void PortalSync::stopIfAllDone()
{
    for (const Queued &queued : std::as_const(m_queue)) {
        if (queued.state != State::Done)
            return;
    }
    stopSending(QString());
}
