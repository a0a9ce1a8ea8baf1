#pragma once

#include "FtpServer.h"
#include "publish/FtpTransfer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One loopback server of the kind a transfer test runs against (plain FTP, FTP with
// explicit TLS, or sshd's SFTP), serving root() on disk, and the settings that reach it.
class TestTransferServer
{
public:
    enum class Kind { Plain, Tls, Sftp };

    bool start(Kind kind);
    void killServer() { kind == Kind::Sftp ? sftp.kill() : ftp.kill(); } // from any thread
    void stopServer() { kind == Kind::Sftp ? sftp.stop() : ftp.stop(); }
    bool restartServer() { return kind == Kind::Sftp ? sftp.restart() : ftp.restart(); }
    quint16 port() const { return kind == Kind::Sftp ? sftp.port() : ftp.port(); }

    // The folder served; a relative site folder lands below it.
    QString root() const { return dir.filePath(QStringLiteral("served")); }
    // A folder of the test's own beside root(), e.g. a data folder.
    QString scratch(const QString &name) const { return dir.filePath(name); }

    // Over SFTP "/" is the real root, so an absolute site folder is put below root().
    FtpSettings settings(const QString &site = QStringLiteral("/"), int connections = 2) const;

    // The data column kind, with a row per protocol.
    static void addKindRows(bool withSftp = true);
    // The data columns kind, breakage and expected (the warning, or the start of a
    // warning the server's reply completes) of every way a connection can fail.
    static void addConnectionFailureRows();
    // settings() broken as the row's breakage says.
    FtpSettings brokenSettings(const QString &breakage);

    QTemporaryDir dir;
    TestFtpServer ftp;
    TestSftpServer sftp;
    Kind kind = Kind::Plain;
    QString problem;
};

// The bytes of a file, or "<missing>" when it cannot be read.
QByteArray readAll(const QString &path);
// Writes a file, creating its folder.
bool writeFile(const QString &path, const QByteArray &bytes);
// Every file below folder (hidden ones too) as sorted relative paths.
QStringList filesBelow(const QString &folder);

// Starts the server of the test row's kind, or fails the test.
#define START_FIXTURE(fixture)                                                                                         \
    QFETCH(int, kind);                                                                                                 \
    if (!(fixture).start(TestTransferServer::Kind(kind)))                                                              \
        QFAIL(qPrintable((fixture).problem));
