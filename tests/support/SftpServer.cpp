/*
 * Runs one loopback server for a transfer test and builds the client settings that reach it, or
 * that fail in a chosen way. start() records the kind, and settings(), brokenSettings() and the
 * inline controls branch on it, so it has to come first. The row builders supply the kind as an
 * int and the breakage as a word that brokenSettings() turns into one damaged setting. The free
 * functions at the end write, read and list files on disk, such as those below root().
 */
#include "SftpServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

bool TestTransferServer::start(Kind k)
{
    kind = k;
    QDir().mkpath(root());
    const bool up = kind == Kind::Sftp ? sftp.start(root()) : ftp.start(root(), kind == Kind::Tls);
    // Copied whatever the outcome, because START_FIXTURE prints it when the result is false.
    problem = kind == Kind::Sftp ? sftp.problem() : ftp.problem();
    return up;
}

FtpSettings TestTransferServer::settings(const QString &site, int connections) const
{
    FtpSettings s;
    s.connections = connections;
    s.server = QStringLiteral("127.0.0.1");
    // A live loopback server answers at once, but a loaded machine running the sanitized suite has
    // taken more than 5 s to complete a TLS handshake; nothing here waits on a silent server.
    s.timeoutSeconds = 30;
    s.retryDelayMs = 100;
    s.path = site;
    if (kind == Kind::Sftp) {
        s.security = TransferSecurity::Sftp;
        s.port = sftp.port();
        s.user = sftp.user();
        s.privateKeyFile = sftp.privateKeyFile();
        s.knownHostsFile = sftp.knownHostsFile();
        // Only absolute folders are rewritten: "/web" becomes root() + "/web", and the default "/"
        // becomes root() with a slash at the end. A relative folder is passed on as it is.
        if (site.startsWith(u'/'))
            s.path = root() + site;
    } else {
        s.security = kind == Kind::Tls ? TransferSecurity::ExplicitTls : TransferSecurity::PlainFtp;
        s.port = ftp.port();
        s.user = ftp.user();
        s.password = ftp.password();
        if (kind == Kind::Tls)
            s.caCertificateFile = ftp.certificateFile();
    }
    return s;
}

// The column holds an int because START_FIXTURE fetches an int and casts it back to Kind.
void TestTransferServer::addKindRows(bool withSftp)
{
    QTest::addColumn<int>("kind");
    QTest::newRow("ftp") << int(Kind::Plain);
    QTest::newRow("ftps") << int(Kind::Tls);
    if (withSftp)
        QTest::newRow("sftp") << int(Kind::Sftp);
}

// Each row pairs a breakage with a kind whose settings() fills the field to be damaged: the
// certificate file is set only for Tls, the known hosts file only for Sftp and the password only
// for the two FTP kinds.
void TestTransferServer::addConnectionFailureRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("expected"); // how the warning starts
    const QString refused = QStringLiteral("Error al conectar con el servidor FTP '127.0.0.1'. ");
    const QString failed = QStringLiteral("Se produjo un error al intentar conectar con el servidor FTP '127.0.0.1'.\n"
                                          " Asegúrese que la configuración es la correcta.");
    QTest::newRow("ftp wrong password") << int(Kind::Plain) << QStringLiteral("password") << refused;
    QTest::newRow("ftps wrong password") << int(Kind::Tls) << QStringLiteral("password") << refused;
    QTest::newRow("ftp site folder cannot be made") << int(Kind::Plain) << QStringLiteral("folder") << refused;
    QTest::newRow("ftp nobody listening") << int(Kind::Plain) << QStringLiteral("port") << failed;
    QTest::newRow("sftp nobody listening")
        << int(Kind::Sftp) << QStringLiteral("port")
        << QStringLiteral("Se produjo un error al intentar conectar con el servidor SFTP '127.0.0.1'.\n"
                          " Asegúrese que la configuración es la correcta.");
    QTest::newRow("ftps self-signed certificate")
        << int(Kind::Tls) << QStringLiteral("trust")
        << QStringLiteral("No se puede confiar en el certificado del servidor FTP '127.0.0.1': es un certificado "
                          "autofirmado");
    QTest::newRow("ftp no password at hand")
        << int(Kind::Plain) << QStringLiteral("nopassword")
        << QStringLiteral("El servidor FTP '127.0.0.1' ha rechazado el acceso de 'webmaster': no había ninguna "
                          "contraseña que enviar");
    QTest::newRow("sftp unknown host key") << int(Kind::Sftp) << QStringLiteral("unknownkey")
                                           << QStringLiteral("La clave del servidor SFTP '127.0.0.1' no es conocida");
    QTest::newRow("sftp changed host key")
        << int(Kind::Sftp) << QStringLiteral("hostkey")
        << QStringLiteral("La clave del servidor SFTP '127.0.0.1' no es la guardada en");
}

// Starts from settings that work and spoils one field. A word without a branch here returns them
// unbroken, so a new breakage row needs its own branch.
FtpSettings TestTransferServer::brokenSettings(const QString &breakage)
{
    FtpSettings s = settings();
    if (breakage == u"password")
        s.password = QStringLiteral("not-the-password");
    else if (breakage == u"nopassword")
        s.password.clear();
    else if (breakage == u"trust")
        s.caCertificateFile.clear();
    else if (breakage == u"port")
        s.port = freeLoopbackPort();
    else if (breakage == u"hostkey")
        s.knownHostsFile = sftp.wrongKnownHostsFile();
    else if (breakage == u"unknownkey")
        s.knownHostsFile = scratch(QStringLiteral("empty_known_hosts"));
    else if (breakage == u"folder") {
        // A file stands where the site folder should be created.
        if (!writeFile(root() + QStringLiteral("/ocupado"), "a file"))
            qWarning("cannot write the file that blocks the site folder");
        // The parent in this path is the plain file just written, so no folder can be made beneath
        // it.
        s.path = QStringLiteral("ocupado/sitio");
    }
    return s;
}

// The marker keeps a missing file apart from an empty one, which gives an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces earlier content. A folder that cannot be made shows up as a failed open, and a short
// write also returns false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList filesBelow(const QString &folder)
{
    QStringList found;
    // Folders are not listed, so an empty one leaves no trace in the result. Without the Hidden
    // flag, dot files would be skipped.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so sorting is what lets a test compare the whole list.
    found.sort();
    return found;
}
