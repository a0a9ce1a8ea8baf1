/*
 * Plays a property listing website over loopback HTTP and records what clients send to it. All
 * socket work runs in one worker thread: accept() takes connections, read() cuts the bytes into
 * requests, handle() records each one and applies the configured Behaviour, and answer() stores
 * its effects and replies. Logins are the exception, as handle() answers them itself. The test's
 * thread sets the behaviour and reads the records through State::mutex, while sockets and buffers
 * stay with the worker.
 */
#include "support/PortalServer.h"

#include "core/Cp1252.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

// The first pair with this name wins. A missing name gives the same empty text as an empty value.
QString FormValue(const PortalForm &form, const QString &name)
{
    for (const auto &[key, value] : form) {
        if (key == name)
            return value;
    }
    return {};
}

PortalForm ParseUrlEncodedForm(const QByteArray &body)
{
    PortalForm form;
    // Plus signs are replaced before the percent codes: "a%2Bb+c" becomes "a+b c", while the other
    // order would turn the encoded plus into a space too. The bytes are read as Windows-1252, not
    // UTF-8.
    const auto decode = [](QByteArray text) {
        text.replace('+', ' ');
        return DecodeCp1252(QByteArray::fromPercentEncoding(text));
    };
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' separates, so "a=b=c" gives the name "a" and the value "b=c".
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            form.append({decode(pair), QString()});
        else
            form.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
    }
    return form;
}

namespace {

// A parameter of a header value: name="value".
QString HeaderParameter(const QByteArray &line, const QByteArray &name)
{
    // The first occurrence counts. As name=" is also the end of filename=", a part's name has to
    // stand before its filename in the header.
    const QByteArray marker = name + "=\"";
    const qsizetype start = line.indexOf(marker);
    if (start < 0)
        return {};
    const qsizetype from = start + marker.size();
    const qsizetype end = line.indexOf('"', from);
    return end < 0 ? QString() : DecodeCp1252(line.mid(from, end - from));
}

// Works on the head of a request and on the headers of a multipart part. Names are compared
// without case, trimming drops the '\r' left by the split, and the first match wins.
QByteArray HeaderValue(const QByteArray &head, QByteArrayView name)
{
    for (const QByteArray &raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// Adds the parts to upload as it meets them, so after a false result upload may hold the parts
// before the broken one.
bool ParseMultipartForm(const QByteArray &body, const QByteArray &boundary, PortalPhotoUpload &upload)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter))
        return false;
    // At the top of the loop position stands just behind a delimiter: "--" there ends the form,
    // and a line break starts another part.
    qsizetype position = delimiter.size();
    while (true) {
        if (body.mid(position, 2) == "--")
            return true; // the closing delimiter
        if (body.mid(position, 2) != "\r\n")
            return false;
        position += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", position);
        if (headerEnd < 0)
            return false;
        const QByteArray headers = body.mid(position, headerEnd - position);
        const qsizetype contentStart = headerEnd + 4;
        // The line break before a delimiter belongs to the delimiter, so the content keeps exactly
        // the bytes that were sent.
        const QByteArray separator = "\r\n" + delimiter;
        const qsizetype next = body.indexOf(separator, contentStart);
        if (next < 0)
            return false;
        const QByteArray content = body.mid(contentStart, next - contentStart);
        const QByteArray disposition = HeaderValue(headers, "Content-Disposition");
        const QString name = HeaderParameter(disposition, "name");
        // A part with a file name is kept as raw bytes; other parts are decoded as text fields.
        if (disposition.contains("filename=\"")) {
            upload.photos.append({name, HeaderParameter(disposition, "filename"),
                                  QString::fromLatin1(HeaderValue(headers, "Content-Type")), content});
        } else {
            upload.fields.append({name, DecodeCp1252(content)});
        }
        // next points at the line break, so its 2 bytes are skipped together with the delimiter.
        position = next + 2 + delimiter.size();
    }
}

// The mutex guards the members from behaviour to mostWaiting, which both threads use. The rest
// belongs to the worker thread and is used without a lock.
struct TestPortalServer::State
{
    mutable QMutex mutex;
    mutable QWaitCondition arrived;
    // A working copy: its counters are used up as connections and answers are dropped or cut.
    Behaviour behaviour;
    QSet<qint64> listed;
    QList<PortalReceived> received;
    QList<PortalForm> listings;
    QList<PortalPhotoUpload> photoUploads;
    QStringList removals;
    QList<PortalForm> logins;
    // Requests other than logins that have arrived and are neither answered nor dropped;
    // mostWaiting keeps the peak.
    int waiting = 0;
    int mostWaiting = 0;

    // Thread-owned.
    QObject *context = nullptr;
    QTcpServer *server = nullptr;
    // Bytes received but not yet handled. A socket missing here is no longer served, which read()
    // relies on.
    QHash<QTcpSocket *, QByteArray> buffers;
    QList<std::pair<QPointer<QTcpSocket>, int>> held; // answers waiting for enough company

    void accept();
    void read(QTcpSocket *socket);
    void handle(QTcpSocket *socket, QByteArray head, QByteArray body);
    void answer(QTcpSocket *socket, int index);
    QByteArray loginPage(const PortalForm &form);
};

void TestPortalServer::State::accept()
{
    // One newConnection signal can stand for several connections, hence the loop.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        {
            QMutexLocker lock(&mutex);
            // The connection is cut before its signals are connected, so no request of it is read
            // or recorded.
            if (behaviour.dropConnections > 0) {
                --behaviour.dropConnections;
                lock.unlock();
                socket->abort();
                socket->deleteLater();
                continue;
            }
        }
        buffers.insert(socket, {});
        // With context as the receiver the slots run in the worker thread and are disconnected
        // when stop() deletes it.
        QObject::connect(socket, &QIODevice::readyRead, context, [this, socket] { read(socket); });
        QObject::connect(socket, &QAbstractSocket::disconnected, context, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// TCP may deliver a request in pieces or several at once, so bytes are collected and handled only
// when complete. With headEnd at 100 and a Content-Length of 20, 124 bytes are needed.
void TestPortalServer::State::read(QTcpSocket *socket)
{
    QByteArray &buffer = buffers[socket];
    buffer += socket->readAll();
    while (true) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd);
        bool numeric = false;
        const qsizetype length = HeaderValue(head, "Content-Length").toLongLong(&numeric);
        // Without a usable Content-Length the request is taken to have no body.
        const qsizetype bodyLength = numeric ? length : 0;
        if (buffer.size() < headEnd + 4 + bodyLength)
            return;
        const QByteArray body = buffer.mid(headEnd + 4, bodyLength);
        // The request leaves the buffer before handle() runs, because handle() may remove the
        // buffer itself.
        buffer.remove(0, headEnd + 4 + bodyLength);
        handle(socket, head, body);
        // After such a removal the reference to the buffer is dead, so this check must come before
        // the loop uses it again.
        if (!buffers.contains(socket))
            return;
    }
}

// Reads behaviour and listed, so the caller must hold the mutex.
QByteArray TestPortalServer::State::loginPage(const PortalForm &form)
{
    QByteArray page = "<html><body>\n";
    if (FormValue(form, u"email"_s) == behaviour.user && FormValue(form, u"password"_s) == behaviour.password) {
        page += "<!--AgentId=" + EncodeCp1252(behaviour.agentId) + "-->\n";
        QList<qint64> ids = listed.values();
        // A QSet has no fixed order; sorting makes the page the same for the same ids.
        std::sort(ids.begin(), ids.end());
        for (const qint64 id : std::as_const(ids))
            page += "<!--ProductId=" + QByteArray::number(id) + "--><p>Inmueble " + QByteArray::number(id) + "</p>\n";
    } else {
        page += "<p>Usuario o clave incorrectos</p>\n";
    }
    return page + "</body></html>\n";
}

void TestPortalServer::State::handle(QTcpSocket *socket, QByteArray head, QByteArray body)
{
    PortalReceived request;
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    request.method = QString::fromLatin1(requestLine.value(0));
    request.target = DecodeCp1252(requestLine.value(1));
    request.cookie = DecodeCp1252(HeaderValue(head, "Cookie"));
    request.head = head;
    request.body = body;

    QMutexLocker lock(&mutex);
    // received only grows, so the index still finds this request when a held or delayed answer is
    // sent later.
    const int index = int(received.size());
    received.append(request);
    arrived.wakeAll();

    if (request.target == u"/area_privada.php"_s) {
        const PortalForm form = ParseUrlEncodedForm(body);
        logins.append(form);
        if (behaviour.neverAnswerLogin)
            return;
        const QByteArray page = loginPage(form);
        received[index].answered = true;
        const QByteArray answer = "HTTP/1.0 200 OK\r\n" + EncodeCp1252(behaviour.cookieHeader) + ": " +
                                  EncodeCp1252(behaviour.cookie) + "\r\nContent-Type: text/html\r\n\r\n" + page;
        // The page has no Content-Length: closing the connection marks its end.
        lock.unlock();
        socket->write(answer);
        socket->disconnectFromHost();
        return;
    }

    ++waiting;
    mostWaiting = std::max(mostWaiting, waiting);
    if (behaviour.neverAnswer)
        return;
    if (behaviour.dropBeforeAnswer > 0) {
        --behaviour.dropBeforeAnswer;
        --waiting;
        lock.unlock();
        // Taking the buffer away first tells read() to stop with this socket.
        buffers.remove(socket);
        socket->abort();
        return;
    }
    // With a value of 3, the first two requests are held and the third releases them all. The
    // value then drops to 0, so later requests are not held.
    if (behaviour.holdUntilConcurrent > 0) {
        held.append({socket, index});
        if (waiting < behaviour.holdUntilConcurrent)
            return;
        behaviour.holdUntilConcurrent = 0;
        const auto release = std::exchange(held, {});
        // answer() locks the same mutex, which is not recursive, so it must be free before the
        // calls.
        lock.unlock();
        for (const auto &[heldSocket, heldIndex] : release) {
            // The guarded pointer is null when the client's socket was deleted during the wait.
            if (heldSocket)
                answer(heldSocket, heldIndex);
        }
        return;
    }
    const int delay = behaviour.answerDelayMs;
    lock.unlock();
    if (delay > 0) {
        QPointer<QTcpSocket> later(socket);
        QTimer::singleShot(delay, context, [this, later, index] {
            if (later)
                answer(later, index);
        });
        return;
    }
    answer(socket, index);
}

// The effects of a request are stored here and not on arrival, so a request dropped in handle()
// appears in received() but changes no listing.
void TestPortalServer::State::answer(QTcpSocket *socket, int index)
{
    QMutexLocker lock(&mutex);
    // The reference is good only under the lock, as a later append may move the list's elements.
    PortalReceived &request = received[index];
    request.answered = true;
    --waiting;
    bool keepAlive = false;
    if (request.target == u"/save_inmueble.php"_s) {
        const PortalForm form = ParseUrlEncodedForm(request.body);
        listings.append(form);
        listed.insert(FormValue(form, u"ProductId"_s).toLongLong());
    } else if (request.target == u"/save_fotos.php"_s) {
        PortalPhotoUpload upload;
        const QByteArray type = HeaderValue(request.head, "Content-Type");
        const qsizetype at = type.indexOf("boundary=");
        if (at >= 0 && ParseMultipartForm(request.body, type.mid(at + 9), upload))
            photoUploads.append(upload);
        // Photo answers carry a length and leave the connection open for further requests; the
        // others end by closing it.
        keepAlive = true;
    } else if (request.target.startsWith(u"/borrar_inmueble.php?id="_s)) {
        // 24 is the length of the prefix just compared; the photo prefix below has 20 characters.
        const QString id = request.target.mid(24);
        removals.append(u"inmueble:"_s + id);
        // The number after the last hyphen is the product: "77-10005" takes 10005 off the list.
        listed.remove(id.section(u'-', -1).toLongLong());
    } else if (request.target.startsWith(u"/borrar_foto.php?id="_s)) {
        removals.append(u"foto:"_s + request.target.mid(20));
    }
    // A cut answer comes after the effects were stored, so the client sees a failure although the
    // change was made.
    const bool cut = behaviour.cutAnswers > 0;
    if (cut)
        --behaviour.cutAnswers;
    lock.unlock();

    const QByteArray page = "<html><body>Guardado</body></html>\n";
    const QByteArray answer =
        keepAlive
            ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: Keep-Alive\r\nContent-Length: " +
                         QByteArray::number(page.size()) + "\r\n\r\n" + page)
            : QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page);
    if (cut) {
        socket->write(answer.left(answer.size() / 2));
        // abort() throws away unsent data, so the half answer has to be flushed first.
        socket->flush();
        buffers.remove(socket);
        socket->abort();
        return;
    }
    socket->write(answer);
    if (!keepAlive)
        socket->disconnectFromHost();
}

TestPortalServer::TestPortalServer() : d(std::make_unique<State>())
{
    m_thread.setObjectName(u"TestPortalServer"_s);
}

TestPortalServer::~TestPortalServer()
{
    // A QThread must not be destroyed while it runs.
    stop();
}

bool TestPortalServer::start()
{
    m_thread.start();
    d->context = new QObject;
    d->context->moveToThread(&m_thread);
    bool listening = false;
    // The server has to be created in the thread that will use it. The blocking call keeps the
    // local listening alive and ensures that m_port is set when start() returns.
    QMetaObject::invokeMethod(
        d->context,
        [this, &listening] {
            d->server = new QTcpServer(d->context);
            QObject::connect(d->server, &QTcpServer::newConnection, d->context, [this] { d->accept(); });
            listening = d->server->listen(QHostAddress::LocalHost, 0);
            m_port = d->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

// Does nothing when the thread is not running, so repeated calls are fine. It must not be called
// from the worker thread, which would wait for itself.
void TestPortalServer::stop()
{
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        d->context,
        [this] {
            // keys() is a copy, needed because abort() triggers the slot that removes entries from
            // buffers.
            for (QTcpSocket *socket : d->buffers.keys())
                socket->abort();
            d->buffers.clear();
            // Also deletes the server, its child, and drops delayed answers that are still
            // pending.
            delete d->context;
            d->context = nullptr;
            d->server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// Replaces the remaining counters and the listed products. Requests recorded so far are kept.
void TestPortalServer::setBehaviour(const Behaviour &behaviour)
{
    QMutexLocker lock(&d->mutex);
    d->behaviour = behaviour;
    d->listed = QSet<qint64>(behaviour.listed.cbegin(), behaviour.listed.cend());
}

// Returns a copy taken under the lock, so the caller can go through it while further requests
// arrive.
QList<PortalReceived> TestPortalServer::received() const
{
    QMutexLocker lock(&d->mutex);
    return d->received;
}

QList<PortalForm> TestPortalServer::listings() const
{
    QMutexLocker lock(&d->mutex);
    return d->listings;
}

QList<PortalPhotoUpload> TestPortalServer::photoUploads() const
{
    QMutexLocker lock(&d->mutex);
    return d->photoUploads;
}

QStringList TestPortalServer::removals() const
{
    QMutexLocker lock(&d->mutex);
    return d->removals;
}

QList<PortalForm> TestPortalServer::logins() const
{
    QMutexLocker lock(&d->mutex);
    return d->logins;
}

int TestPortalServer::mostWaitingAtOnce() const
{
    QMutexLocker lock(&d->mutex);
    return d->mostWaiting;
}

// n counts the requests since the server was made, logins included, not those since this call.
bool TestPortalServer::waitForRequests(int n, int timeoutMs) const
{
    QMutexLocker lock(&d->mutex);
    const QDeadlineTimer deadline(timeoutMs);
    while (d->received.size() < n) {
        // The count is checked again after a timeout, as the last request may have arrived just
        // then.
        if (!d->arrived.wait(&d->mutex, deadline))
            return d->received.size() >= n;
    }
    return true;
}
