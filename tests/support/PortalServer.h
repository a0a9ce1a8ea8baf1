#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <memory>
#include <utility>

class QTcpServer;
class QTcpSocket;

// A form as a form parser reads it: name and value pairs in body order.
using PortalForm = QList<std::pair<QString, QString>>;
QString FormValue(const PortalForm &form, const QString &name);
// An application/x-www-form-urlencoded body: "+" is a space, %XX a byte, bytes in Windows-1252.
PortalForm ParseUrlEncodedForm(const QByteArray &body);

struct PortalPhotoPart
{
    QString name;     // "image0", ...
    QString fileName; // as the part names it
    QString contentType;
    QByteArray bytes;
};

struct PortalPhotoUpload
{
    QList<PortalPhotoPart> photos; // in body order
    PortalForm fields;             // the parts without a file
};
// A multipart/form-data body with the boundary of its Content-Type; false when it does not parse.
bool ParseMultipartForm(const QByteArray &body, const QByteArray &boundary, PortalPhotoUpload &upload);

// One request as it arrived, whole or not.
struct PortalReceived
{
    QByteArray head; // request line and header lines, up to the empty line
    QByteArray body;
    QString method;
    QString target; // "/save_inmueble.php", "/borrar_foto.php?id=A-1"
    QString cookie; // the Cookie header's value
    bool answered = false;
};

// The portal's side on a loopback port, on a thread of its own (the client may
// wait on its own thread without starving it). It serves the login with an
// AgentId marker and the cookie, stores listings, photo uploads and removals as
// the real portal would read them and marks the stored listings in the next
// login's private area. HTTP/1.0 answers are followed by a close; the photo
// request's HTTP/1.1 keep-alive connection stays open until the client closes it.
class TestPortalServer
{
public:
    TestPortalServer();
    ~TestPortalServer();
    TestPortalServer(const TestPortalServer &) = delete;
    TestPortalServer &operator=(const TestPortalServer &) = delete;

    bool start();
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Behaviour; set before the client starts.
    struct Behaviour
    {
        QString user = QStringLiteral("agencia@example.es");
        QString password = QStringLiteral("clave-portal");
        QString agentId = QStringLiteral("A4711");
        QString cookieHeader = QStringLiteral("Set-Cookie"); // the header name as written
        QString cookie = QStringLiteral("PZSESSION=9f3c2a; path=/");
        QList<qint64> listed;          // products the private area marks from the start
        int dropBeforeAnswer = 0;      // the next n queued requests: closed unanswered
        int dropConnections = 0;       // the next n connections: closed before reading anything
        int cutAnswers = 0;            // the next n queued requests: half an answer, then closed
        int answerDelayMs = 0;         // every queued answer waits this long
        bool neverAnswer = false;      // queued requests get no answer at all
        bool neverAnswerLogin = false; // nor does the login
        int holdUntilConcurrent = 0;   // answers wait until this many requests are waiting at once
    };
    void setBehaviour(const Behaviour &behaviour);

    // What arrived; safe from any thread.
    QList<PortalReceived> received() const;
    QList<PortalForm> listings() const; // stored listings, in arrival order
    QList<PortalPhotoUpload> photoUploads() const;
    QStringList removals() const; // "inmueble:<id>" or "foto:<id>", in arrival order
    QList<PortalForm> logins() const;
    int mostWaitingAtOnce() const;
    // Blocks until at least n requests have arrived (false after timeoutMs).
    bool waitForRequests(int n, int timeoutMs) const;
    void stop();

private:
    struct State;
    void serve();

    std::unique_ptr<State> d;
    QThread m_thread;
    quint16 m_port = 0;
};
