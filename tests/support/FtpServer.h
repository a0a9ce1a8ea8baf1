#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A free TCP port on 127.0.0.1 at the time of the call.
quint16 freeLoopbackPort();

// A real FTP server (Debian's pyftpdlib) on a loopback port, serving root to one user.
// With tls it offers explicit TLS with a self-signed certificate made for 127.0.0.1;
// certificateFile() is what the client must be told to trust.
class TestFtpServer
{
public:
    TestFtpServer();
    ~TestFtpServer();
    TestFtpServer(const TestFtpServer &) = delete;
    TestFtpServer &operator=(const TestFtpServer &) = delete;

    bool start(const QString &root, bool tls);
    // Extra options of ftpserver.py for the next start, e.g. {"--truncate-once", name}.
    void setExtraArguments(const QStringList &arguments) { m_extraArguments = arguments; }
    // Starts again on the same port after stop() or kill().
    bool restart();
    void stop();
    // Kills the server at once. Safe from any thread (only sends a signal).
    void kill();

    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("webmaster"); }
    QString password() const { return QStringLiteral("pw-9Qz!x"); }
    QString certificateFile() const;
    const QString &problem() const { return m_problem; }
    // Every command the server received, one "<connection> tls|plain <COMMAND>" a line
    // (STOR, RNFR, RNTO and DELE with their argument; PASS never with the password).
    QString commandLogFile() const;
    QStringList receivedCommands() const;

private:
    bool makeCertificate();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    QString m_root;
    QStringList m_extraArguments;
    bool m_tls = false;
    quint16 m_port = 0;
    QString m_problem;
};

// A real SFTP server: Debian's sshd as the current user on a loopback port, with a
// configuration, host key and authorized client key of its own (key login only:
// the account's password is not the test's to know).
class TestSftpServer
{
public:
    TestSftpServer();
    ~TestSftpServer();
    TestSftpServer(const TestSftpServer &) = delete;
    TestSftpServer &operator=(const TestSftpServer &) = delete;

    // Relative paths of the clients start in startFolder.
    bool start(const QString &startFolder);
    // Starts again on the same port, with the same keys, after stop() or kill().
    bool restart();
    void stop();
    // Kills the server and every session it serves, at once. Safe from any thread.
    void kill();

    quint16 port() const { return m_port; }
    QString user() const;
    QString privateKeyFile() const;
    // known_hosts holding the server's host key for [127.0.0.1]:port.
    QString knownHostsFile() const;
    // known_hosts holding some other key for the same address.
    QString wrongKnownHostsFile() const;
    const QString &problem() const { return m_problem; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    quint16 m_port = 0;
    QString m_problem;
};

// Runs a program to its end; false (with the reason in problem) when it fails.
bool runTool(const QString &program, const QStringList &arguments, QString *problem);
