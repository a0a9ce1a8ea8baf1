/*
 * Runs real FTP and SFTP servers as child processes on loopback ports, so that client code can be
 * tested against them. In both classes start() picks the port and prepares what the server needs
 * in m_dir, then calls restart(), which launches the process from that stored state. This is why a
 * server that was stopped or killed comes back on the same port with the same keys. kill() only
 * signals the process number in m_pid and leaves the QProcess to be cleaned up by the next
 * restart() or stop(). Failed starts leave their reason in m_problem in most cases.
 */
#include "FtpServer.h"
#include "TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Listening on port 0 makes the system choose a free port. The probe closes on return, so the port
// is not reserved and another process could take it before the server binds it. Returns 0 when
// listening fails.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The call blocks for up to 30 seconds. A program that cannot be started, runs too long, crashes
// or returns a non-zero code counts as failed.
bool runTool(const QString &program, const QStringList &arguments, QString *problem)
{
    QProcess tool;
    // Merged channels put standard output and error output together in the failure text.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (problem)
            *problem = program + u" failed: "_s + QString::fromLocal8Bit(tool.readAll()) + tool.errorString();
        return false;
    }
    return true;
}

namespace {

// Tries to connect until something accepts. The time limit is checked only between attempts, so
// the call can run over it by the length of one attempt and its pause.
bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // A fresh socket for each attempt, so nothing of a refused connection is carried into the
        // next one.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(500))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// A server must not outlive its test, also when the test crashes or is killed: the kernel
// kills it when the process that started it ends.
void endWithTest(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so it has to be set before start().
    // Linux ties this signal to the thread that forked: start a server from a thread that lives as
    // long as the server is needed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks with SIGTERM first and uses SIGKILL after three seconds. It also collects a process that
// kill() has already ended, and a null pointer is accepted, so it can be called in any state. The
// pointer is null afterwards.
void endProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

TestFtpServer::TestFtpServer() = default;

TestFtpServer::~TestFtpServer()
{
    stop();
}

QString TestFtpServer::certificateFile() const
{
    return m_dir.filePath(u"cert.pem"_s);
}

QString TestFtpServer::commandLogFile() const
{
    return m_dir.filePath(u"commands.log"_s);
}

// Reads the whole log anew at each call. A log that does not exist yet gives an empty list, the
// same as a server that received nothing.
QStringList TestFtpServer::receivedCommands() const
{
    QFile log(commandLogFile());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool TestFtpServer::makeCertificate()
{
    return runTool(u"openssl"_s,
                   {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                    u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1,DNS:localhost"_s, u"-keyout"_s,
                    m_dir.filePath(u"key.pem"_s), u"-out"_s, certificateFile()},
                   &m_problem);
}

// The root folder and the TLS choice are kept for later restarts. With tls each call makes a new
// certificate, so a client must load certificateFile() after this call.
bool TestFtpServer::start(const QString &root, bool tls)
{
    m_root = root;
    m_tls = tls;
    m_port = freeLoopbackPort();
    if (tls && !makeCertificate())
        return false;
    return restart();
}

bool TestFtpServer::restart()
{
    // A server that is still running holds the port, so it has to end before the next one binds
    // it.
    endProcess(m_process);
    const QString script = TestSupport::SourceDir() + u"/tests/support/ftpserver.py"_s;
    if (!QFile::exists(script) || !QFile::exists(u"/usr/bin/python3"_s)) {
        m_problem = u"cannot run "_s + script + u" (python3 and the source tree are needed)"_s;
        return false;
    }
    QStringList arguments{script,          u"--port"_s, QString::number(m_port), u"--root"_s, m_root,
                          u"--user"_s,     user(),      u"--password"_s,         password(),  u"--log"_s,
                          commandLogFile()};
    arguments << m_extraArguments;
    if (m_tls)
        arguments << u"--cert"_s << certificateFile() << u"--key"_s << m_dir.filePath(u"key.pem"_s);
    m_process = std::make_unique<QProcess>();
    // Error output goes straight to the test's own, while standard output stays readable here for
    // the "ready" line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTest(*m_process);
    // Debian's interpreter: that is where python3-pyftpdlib is installed.
    m_process->start(u"/usr/bin/python3"_s, arguments);
    QElapsedTimer clock;
    clock.start();
    // A port just freed by a killed server may need a moment.
    while (clock.elapsed() < 10000) {
        // The server counts as started only once it reports "ready"; a running interpreter alone
        // does not prove that the port is open.
        if (m_process->waitForReadyRead(200) && m_process->readAllStandardOutput().contains("ready")) {
            m_pid = m_process->processId();
            return true;
        }
        // A server that has exited is started again with the same arguments after 200 ms, until
        // the ten seconds are used up.
        if (m_process->state() == QProcess::NotRunning) {
            QThread::msleep(200);
            m_process->start(u"/usr/bin/python3"_s, arguments);
        }
    }
    m_problem = u"the FTP server did not start: "_s + m_process->errorString();
    return false;
}

void TestFtpServer::kill()
{
    // A pid of 0 would make ::kill signal the test's own process group, hence the check. The
    // QProcess is not touched, as it belongs to the thread that made it.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGKILL);
}

void TestFtpServer::stop()
{
    endProcess(m_process);
    // Clearing the number keeps a later kill() from hitting an unrelated process that was given
    // the same pid.
    m_pid = 0;
}

TestSftpServer::TestSftpServer() = default;

TestSftpServer::~TestSftpServer()
{
    stop();
}

// Taken from the account database by user id, not from environment variables. Empty when the id
// has no entry.
QString TestSftpServer::user() const
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString TestSftpServer::privateKeyFile() const
{
    return m_dir.filePath(u"client_key"_s);
}

QString TestSftpServer::knownHostsFile() const
{
    return m_dir.filePath(u"known_hosts"_s);
}

QString TestSftpServer::wrongKnownHostsFile() const
{
    return m_dir.filePath(u"wrong_known_hosts"_s);
}

// Makes the host key, a second host key the server never uses and the client key, then writes the
// configuration and both known_hosts files before launching sshd.
bool TestSftpServer::start(const QString &startFolder)
{
    const QString sshd = u"/usr/sbin/sshd"_s;
    if (!QFile::exists(sshd)) {
        m_problem = u"openssh-server is not installed"_s;
        return false;
    }
    // sshd refuses to start without its privilege separation folder.
    if (getuid() == 0)
        QDir().mkpath(u"/run/sshd"_s);
    // ssh-keygen asks before it overwrites a file, so old key files are removed first.
    const auto keygen = [this](const QString &file) {
        QFile::remove(file);
        QFile::remove(file + u".pub"_s);
        return runTool(
            u"ssh-keygen"_s,
            {u"-q"_s, u"-t"_s, u"ecdsa"_s, u"-b"_s, u"256"_s, u"-m"_s, u"PEM"_s, u"-N"_s, QString(), u"-f"_s, file},
            &m_problem);
    };
    const QString hostKey = m_dir.filePath(u"host_key"_s);
    const QString otherKey = m_dir.filePath(u"other_host_key"_s);
    if (!keygen(hostKey) || !keygen(otherKey) || !keygen(privateKeyFile()))
        return false;
    // QFile::copy does not overwrite, so a second start() would fail here without the removal.
    QFile::remove(m_dir.filePath(u"authorized_keys"_s));
    if (!QFile::copy(privateKeyFile() + u".pub"_s, m_dir.filePath(u"authorized_keys"_s)))
        return false;

    // The port must be known before the files are written, because the configuration and the
    // known_hosts lines both contain it.
    m_port = freeLoopbackPort();
    const auto knownHostsLine = [this](const QString &publicKeyFile) -> QByteArray {
        QFile pub(publicKeyFile);
        if (!pub.open(QIODevice::ReadOnly))
            return QByteArray();
        const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
        return "[127.0.0.1]:" + QByteArray::number(m_port) + ' ' + fields.value(0) + ' ' + fields.value(1) + '\n';
    };
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    const QString config = m_dir.filePath(u"sshd_config"_s);
    // StrictModes is off because sshd would otherwise check the owner and permissions of the
    // folders above the authorized keys, here a temporary folder. PermitRootLogin still allows a
    // key login when the tests run as root.
    const QByteArray configText = "Port " + QByteArray::number(m_port) +
                                  "\n"
                                  "ListenAddress 127.0.0.1\n"
                                  "HostKey " +
                                  hostKey.toLocal8Bit() +
                                  "\n"
                                  "PidFile " +
                                  m_dir.filePath(u"sshd.pid"_s).toLocal8Bit() +
                                  "\n"
                                  "AuthorizedKeysFile " +
                                  m_dir.filePath(u"authorized_keys"_s).toLocal8Bit() +
                                  "\n"
                                  "UsePAM no\n"
                                  "StrictModes no\n"
                                  "PasswordAuthentication no\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "PubkeyAuthentication yes\n"
                                  "PermitRootLogin prohibit-password\n"
                                  "Subsystem sftp internal-sftp -d " +
                                  startFolder.toLocal8Bit() +
                                  "\n"
                                  "LogLevel ERROR\n";
    if (!write(config, configText) || !write(knownHostsFile(), knownHostsLine(hostKey + u".pub"_s)) ||
        !write(wrongKnownHostsFile(), knownHostsLine(otherKey + u".pub"_s))) {
        m_problem = u"cannot write the sshd files"_s;
        return false;
    }

    return restart();
}

bool TestSftpServer::restart()
{
    endProcess(m_process);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    endWithTest(*m_process);
    // -D keeps sshd in the foreground, so the pid of the QProcess is that of the listening server.
    // -e sends its log to the error output, which is forwarded to the test's.
    m_process->start(u"/usr/sbin/sshd"_s, {u"-D"_s, u"-e"_s, u"-f"_s, m_dir.filePath(u"sshd_config"_s)});
    // waitForStarted only tells that the program was launched; the port check tells that it
    // accepts connections.
    if (!m_process->waitForStarted(5000) || !waitForPort(m_port, 10000)) {
        m_problem = u"sshd did not start: "_s + m_process->errorString();
        return false;
    }
    m_pid = m_process->processId();
    return true;
}

void TestSftpServer::kill()
{
    if (m_pid <= 0)
        return;
    // Each session runs in a child of the listening sshd, and its children: end them all.
    QList<pid_t> doomed{pid_t(m_pid)};
    // The list grows while it is walked, hence the index loop. With sshd 100, its session 120 and
    // that session's child 121, the first pass adds 120, the second adds 121 and the third finds
    // nothing more.
    for (qsizetype i = 0; i < doomed.size(); ++i) {
        const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toInt(&numeric));
            if (!numeric)
                continue;
            QFile stat(u"/proc/"_s + entry + u"/stat"_s);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ppid ...: the name may hold spaces, so read after its ')'.
            const QByteArray line = stat.readAll();
            // For "120 (sshd: a b) S 100 ..." the text after the last ')' and a space is "S 100
            // ...", so field 1 is the parent, 100.
            const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after.at(1).toInt() == doomed.at(i) && !doomed.contains(pid))
                doomed << pid;
        }
    }
    // Signals are sent only after the search, because children of a dead process get a new parent
    // and could no longer be found by their parent's pid.
    for (pid_t pid : std::as_const(doomed))
        ::kill(pid, SIGKILL);
}

// Ends the listening process alone; unlike kill(), it does not look for the session processes.
void TestSftpServer::stop()
{
    endProcess(m_process);
    m_pid = 0;
}
