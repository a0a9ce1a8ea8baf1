#pragma once

#include "portal/PortalRequests.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QAbstractSocket;
class QEventLoop;
class QTimer;

// Where the portal is and who logs in. PZurl names the host, "host:port", or
// an address with "http://" or "https://" (then the password travels over TLS).
struct PortalAccount
{
    QString host;
    quint16 port = 80;
    bool tls = false;
    QString user;
    QString password;

    // The Host header: the host, with the port when it is not the scheme's own.
    QString hostHeader() const;
};
PortalAccount PortalAccountFrom(const QString &pzUrl, const QString &user, const QString &password);

// How long the portal may take: the whole login exchange, and each queued
// request from its connection to the end of its answer.
struct PortalLimits
{
    int loginMs = 30000;
    int requestMs = 60000;
    // Answers lost without a byte (the connection failed first) before the sync
    // gives up: a server that drops every connection does not keep it going.
    int failuresWithoutAnswer = 24;
    int connections = 8; // at most MaxConnections
};

struct PortalSyncResult
{
    bool ok = false;
    bool cancelled = false;
    QString message;          // Spanish, why it failed; empty on success and when cancelled
    int queued = 0;           // requests queued after the login
    int answered = 0;         // of them, answered by the portal
    int listings = 0;         // listing requests answered
    int photoUploads = 0;     // photo requests answered
    QStringList removedItems; // DeletedItems entries whose removal the portal answered
};

// The portal's side of one sync: the login on a connection of its own, then the
// queued requests over up to eight connections at once, each carrying one
// request at a time, taken in queue order. It runs on the calling thread's
// event loop (its own, while login() and send() wait), so it belongs on the web
// update's worker; cancel is polled while it waits.
class PortalSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 8;

    explicit PortalSync(PortalAccount account, PortalLimits limits = {}, QObject *parent = nullptr);
    ~PortalSync() override;

    // The login exchange; on success session() holds the agent id, the cookie
    // and the private-area page. False with the reason in failure().
    bool login(const std::atomic_bool *cancel = nullptr);
    const PortalSession &session() const { return m_session; }
    const QString &failure() const { return m_failure; }
    bool cancelled() const { return m_cancelled; }

    // Sends every request and waits for their answers (or the first failure,
    // or a cancel). progress(done, total) after each answered request.
    using Progress = std::function<void(int done, int total)>;
    PortalSyncResult send(const QList<PortalRequest> &requests, const std::atomic_bool *cancel = nullptr,
                          const Progress &progress = {});

    // How many connections carried a request at the same time, at most (tests).
    int mostConnectionsInUse() const { return m_mostInUse; }

private:
    enum class State { Pending, Sent, Done };
    struct Queued
    {
        PortalRequest request;
        State state = State::Pending;
    };
    struct Connection
    {
        QAbstractSocket *socket = nullptr;
        QTimer *timer = nullptr;
        int request = -1;    // index into m_queue, -1: none
        bool active = false; // connecting or connected for the pool
        QByteArray response;
    };

    QAbstractSocket *makeSocket();
    void connectSocket(QAbstractSocket *socket);
    void startConnections();
    void connected(int k);
    void received(int k);
    void ended(int k, bool failed);
    // Ends the wait; an empty message: every request was answered (or a cancel).
    void stopSending(const QString &message);
    void stopIfAllDone();

    PortalAccount m_account;
    PortalLimits m_limits;
    PortalSession m_session;
    QString m_failure;
    bool m_cancelled = false;

    QList<Queued> m_queue;
    QList<Connection> m_connections;
    QEventLoop *m_loop = nullptr;
    PortalSyncResult m_result;
    Progress m_progress;
    int m_failuresWithoutAnswer = 0;
    int m_mostInUse = 0;
    bool m_running = false;
};

// Whether a raw HTTP response is whole: its header and, by Content-Length or the
// last chunk, its body. A response that says neither ends when the server closes.
bool HttpResponseComplete(const QByteArray &response);
