#include "platform/IniSettingsStore.h"
#include "support/CliRun.h"
#include "support/PortalServer.h"
#include "support/SftpServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::CliRun;
using TestSupport::RunCli;
using TestSupport::WithSettings;

namespace {

// A run in the background, its output gathered while the test waits on it.
struct BackgroundCli
{
    QProcess process;
    QString out;
    QString err;

    void start(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        process.setProcessEnvironment(environment);
        process.start(TestSupport::CliPath(), arguments);
    }
    const QString &errorSoFar()
    {
        err += QString::fromUtf8(process.readAllStandardError());
        return err;
    }
    int finish()
    {
        if (!process.waitForFinished(180000))
            process.kill();
        process.waitForFinished();
        out += QString::fromUtf8(process.readAllStandardOutput());
        errorSoFar();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

// The records of md5control.txt as (name, digest).
QList<std::pair<QString, QByteArray>> ControlRecords(const QString &dataFolder)
{
    QFile file(dataFolder + u"/md5control.txt"_s);
    QList<std::pair<QString, QByteArray>> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + 94 <= bytes.size(); at += 94)
        records.append({QString::fromLatin1(bytes.mid(at, 60)).trimmed(), bytes.mid(at + 60, 32)});
    return records;
}

// A data folder of its own, an FTP server, and the environment that holds its password.
struct FtpCase
{
    QString data;
    QTemporaryDir root;
    TestFtpServer server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString problem;
};

qsizetype CountOf(const QStringList &lines, const QString &part)
{
    return lines.filter(part).size();
}

} // namespace

class PublishCliTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_data;
    QString m_template;

private Q_SLOTS:
    // A demo data folder of its own: the control file remembers what went where.
    QString newDataFolder(const QString &name)
    {
        const QString folder = m_dir.filePath(name);
        const CliRun demo = RunCli({u"demo"_s, folder});
        return demo.exitCode == 0 ? folder : QString();
    }

    bool startFtpCase(FtpCase &run, const QString &dataName, bool tls)
    {
        run.data = newDataFolder(dataName);
        if (run.data.isEmpty() || !run.server.start(run.root.path(), tls)) {
            run.problem = u"no data folder or server: "_s + run.server.problem();
            return false;
        }
        run.environment.insert(u"QUORVIA_FTP_PASSWORD"_s, run.server.password());
        return true;
    }

    void initTestCase()
    {
        m_data = m_dir.filePath(u"datos"_s);
        m_template = m_dir.filePath(u"Completa.qvt"_s);
        const CliRun demo = RunCli({u"demo"_s, m_data});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        const CliRun pack = RunCli(
            {u"template"_s, u"pack"_s, TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s, m_template});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.err));
    }

    void publishesIntoAFolder()
    {
        const QString web = m_dir.filePath(u"web"_s);
        // What a run killed while writing left behind, at the top and in a subfolder.
        const QStringList leftovers{u".qv-part-index.html.k3"_s, u"fotos/.qv-part-p1.jpg.9z"_s};
        for (const QString &leftover : leftovers) {
            QVERIFY(QDir().mkpath(QFileInfo(web + u'/' + leftover).absolutePath()));
            QFile file(web + u'/' + leftover);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("half a file");
        }
        const CliRun run =
            RunCli({u"publish"_s, u"--data"_s, m_data, u"--template"_s, m_template, u"--all"_s, u"--target"_s, web});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(u"[hecho] Generar el Contenido Web"_s));
        QVERIFY(run.out.contains(u"[hecho] Guardar los Ficheros en Carpeta Local"_s));
        QVERIFY(run.out.contains(u"progreso: 10/10"_s));
        QVERIFY(run.out.contains(u"Sitio Web actualizado"_s));
        const QStringList files = filesBelow(web);
        QVERIFY(files.contains(u"index.html"_s));
        QVERIFY(!files.filter(u"10003_ES.html"_s).isEmpty());
        QVERIFY2(files.filter(u".qv-part-"_s).isEmpty(), qPrintable(files.join(u' ')));
        // The catalog was backed up beside itself.
        QVERIFY(!QDir(m_data).entryList({u"Quorvia.qdb.bak-*"_s}).isEmpty());
    }

    // A full disk is named as such, with the file that did not fit.
    void fullDiskSaysSo()
    {
        if (!QFileInfo::exists(u"/usr/bin/unshare"_s))
            QSKIP("util-linux's unshare is needed to mount a small file system");
        const QString web = m_dir.filePath(u"lleno"_s);
        QVERIFY(QDir().mkpath(web));
        // A 256 KiB file system of this run's own, mounted over web in a private namespace.
        QProcess run;
        run.start(u"/usr/bin/unshare"_s,
                  {u"--user"_s, u"--map-root-user"_s, u"--mount"_s, u"/bin/sh"_s, u"-c"_s,
                   u"mount -t tmpfs -o size=256k qvlleno \"$0\" && exec \"$1\" publish --data \"$2\" "
                   u"--template \"$3\" --all --target \"$0\""_s,
                   web, TestSupport::CliPath(), m_data, m_template});
        QVERIFY(run.waitForFinished(180000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        if (err.contains(u"mount:"_s) || err.contains(u"unshare:"_s))
            QSKIP(qPrintable(u"no private mount here: "_s + err));
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(out.contains(u"[fallido] Guardar los Ficheros en Carpeta Local"_s));
        QVERIFY2(err.contains(u"no queda espacio libre en el disco"_s), qPrintable(err));
        QVERIFY2(err.contains(u"No se puede escribir el fichero \""_s + web + u'/'), qPrintable(err));
        QVERIFY(!err.contains(u"Unknown error"_s));
    }

    // Without --target the command uses the configured server the way the window
    // does, its security included: SFTP configured means SFTP, never FTP.
    void configuredSftpIsUsed()
    {
        const QString data = newDataFolder(u"datos-sftp"_s);
        QVERIFY(!data.isEmpty());
        TestSftpServer sftp;
        QTemporaryDir served;
        QVERIFY2(sftp.start(served.path()), qPrintable(sftp.problem()));
        const QString home = m_dir.filePath(u"casa-sftp"_s);
        QVERIFY(QDir().mkpath(home + u"/.ssh"_s));
        QVERIFY(QFile::copy(sftp.knownHostsFile(), home + u"/.ssh/known_hosts"_s));
        const QMap<QString, QString> params{
            {u"DBpath"_s, data + u'/'},
            {u"TemplPath"_s, m_template},
            {u"StorageMethod"_s, u"1"_s},
            {u"FTPServer"_s, u"127.0.0.1:%1"_s.arg(sftp.port())},
            {u"FTPPath"_s, served.path() + u"/sitio/"_s},
            {u"FTPUser"_s, sftp.user()},
            {u"FTPSecurity"_s, u"2"_s},
            {u"FTPKeyFile"_s, sftp.privateKeyFile()},
        };
        QProcessEnvironment environment = WithSettings(m_dir.filePath(u"config-sftp"_s), params);
        environment.insert(u"HOME"_s, home);

        const CliRun run = RunCli({u"publish"_s, u"--all"_s}, environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(u"[hecho] Enviar los Ficheros al Servidor Web"_s));
        QVERIFY2(run.out.contains(u"enviados a sftp://127.0.0.1:%1"_s.arg(sftp.port())), qPrintable(run.out));
        QVERIFY(QFileInfo::exists(served.filePath(u"sitio/index.html"_s)));

        // The same settings aimed at an FTP server: it never hears a login, let alone a password.
        TestFtpServer ftp;
        QTemporaryDir ftpRoot;
        QVERIFY2(ftp.start(ftpRoot.path(), false), qPrintable(ftp.problem()));
        QMap<QString, QString> atFtp = params;
        atFtp[u"FTPServer"_s] = u"127.0.0.1:%1"_s.arg(ftp.port());
        atFtp[u"FTPUser"_s] = ftp.user();
        QProcessEnvironment ftpEnvironment = WithSettings(m_dir.filePath(u"config-sftp-ftp"_s), atFtp);
        ftpEnvironment.insert(u"HOME"_s, home);
        ftpEnvironment.insert(u"QUORVIA_FTP_PASSWORD"_s, ftp.password());
        const CliRun refused = RunCli({u"publish"_s}, ftpEnvironment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"servidor SFTP '127.0.0.1'"_s), qPrintable(refused.err));
        const QStringList heard = ftp.receivedCommands();
        QVERIFY2(CountOf(heard, u" USER"_s) == 0 && CountOf(heard, u" PASS"_s) == 0, qPrintable(heard.join(u'\n')));
        QVERIFY(filesBelow(ftpRoot.path()).isEmpty());
    }

    // A server without TLS never gets the password unless plain FTP was chosen, on the
    // command line or in the settings; a run over plain FTP says so.
    void plainFtpOnlyWhenChosen()
    {
        FtpCase ftp;
        QVERIFY2(startFtpCase(ftp, u"datos-ftp"_s, false), qPrintable(ftp.problem));
        const QString &data = ftp.data;
        const QTemporaryDir &root = ftp.root;
        TestFtpServer &server = ftp.server;
        QProcessEnvironment &environment = ftp.environment;
        const QString address = u"%1@127.0.0.1:%2/sitio/"_s.arg(server.user()).arg(server.port());

        for (const QString &scheme : {u"ftp://"_s, u"ftps://"_s}) {
            for (const bool testOnly : {true, false}) {
                QStringList arguments{u"publish"_s,  u"--data"_s,     data, u"--template"_s, m_template,
                                      u"--target"_s, scheme + address};
                if (testOnly)
                    arguments << u"--test-connection"_s;
                const CliRun refused = RunCli(arguments, environment);
                QCOMPARE(refused.exitCode, 1);
                QVERIFY2(refused.err.contains(u"no ofrece conexión cifrada (TLS)"_s), qPrintable(refused.err));
                QVERIFY(refused.err.contains(u"--plain-ftp"_s));
            }
        }
        QStringList heard = server.receivedCommands();
        QVERIFY2(CountOf(heard, u" AUTH"_s) > 0, qPrintable(heard.join(u'\n')));
        QVERIFY2(CountOf(heard, u" USER"_s) == 0 && CountOf(heard, u" PASS"_s) == 0, qPrintable(heard.join(u'\n')));
        QVERIFY(filesBelow(root.path()).isEmpty());

        const CliRun tested =
            RunCli({u"publish"_s, u"--target"_s, u"ftp://"_s + address, u"--plain-ftp"_s, u"--test-connection"_s},
                   environment);
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.err));
        const CliRun run = RunCli({u"publish"_s, u"--data"_s, data, u"--template"_s, m_template, u"--target"_s,
                                   u"ftp://"_s + address, u"--plain-ftp"_s},
                                  environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(u"[hecho] Enviar los Ficheros al Servidor Web"_s));
        QVERIFY2(run.out.contains(u"por FTP sin cifrar"_s), qPrintable(run.out));
        QVERIFY(!run.out.contains(server.password()) && !run.err.contains(server.password()));
        QVERIFY(QFileInfo::exists(root.filePath(u"sitio/index.html"_s)));
        QVERIFY(CountOf(server.receivedCommands(), u" plain PASS"_s) > 0);

        // Plain FTP chosen in the settings (FTPSecurity=0) needs no flag.
        const QProcessEnvironment configured = WithSettings(m_dir.filePath(u"config-plain"_s),
                                                            {{u"DBpath"_s, data + u'/'},
                                                             {u"TemplPath"_s, m_template},
                                                             {u"StorageMethod"_s, u"1"_s},
                                                             {u"FTPServer"_s, u"127.0.0.1:%1"_s.arg(server.port())},
                                                             {u"FTPPath"_s, u"/otro/"_s},
                                                             {u"FTPUser"_s, server.user()},
                                                             {u"FTPSecurity"_s, u"0"_s}},
                                                            environment);
        const CliRun chosen = RunCli({u"publish"_s, u"--all"_s}, configured);
        QVERIFY2(chosen.exitCode == 0, qPrintable(chosen.err));
        QVERIFY2(chosen.out.contains(u"por FTP sin cifrar"_s), qPrintable(chosen.out));

        // A wrong password fails with a non-zero exit.
        environment.insert(u"QUORVIA_FTP_PASSWORD"_s, u"otra"_s);
        const CliRun wrong = RunCli({u"publish"_s, u"--data"_s, data, u"--template"_s, m_template, u"--target"_s,
                                     u"ftp://"_s + address, u"--plain-ftp"_s},
                                    environment);
        QCOMPARE(wrong.exitCode, 1);
        QVERIFY(wrong.err.contains(u"127.0.0.1"_s));
    }

    // What stops a connection before the login is named: a self-signed certificate,
    // no password to send.
    void connectionProblemsAreNamed()
    {
        FtpCase tls;
        QVERIFY2(startFtpCase(tls, u"datos-tls"_s, true), qPrintable(tls.problem));
        const QString &data = tls.data;
        TestFtpServer &server = tls.server;
        const CliRun untrusted = RunCli({u"publish"_s, u"--data"_s, data, u"--template"_s, m_template, u"--target"_s,
                                         u"ftps://%1@127.0.0.1:%2/sitio/"_s.arg(server.user()).arg(server.port())},
                                        tls.environment);
        QCOMPARE(untrusted.exitCode, 1);
        QVERIFY2(untrusted.err.contains(u"No se puede confiar en el certificado del servidor FTP '127.0.0.1': es un "
                                        u"certificado autofirmado"_s),
                 qPrintable(untrusted.err));
        QCOMPARE(CountOf(server.receivedCommands(), u" PASS"_s), 0);

        // No Secret Service, no password in the environment.
        TestFtpServer plain;
        QVERIFY2(plain.start(tls.root.path(), false), qPrintable(plain.problem()));
        QProcessEnvironment bare =
            WithSettings(m_dir.filePath(u"config-sin-clave"_s), {{u"DBpath"_s, data + u'/'},
                                                                 {u"TemplPath"_s, m_template},
                                                                 {u"StorageMethod"_s, u"1"_s},
                                                                 {u"FTPServer"_s, u"127.0.0.1:%1"_s.arg(plain.port())},
                                                                 {u"FTPPath"_s, u"/sitio/"_s},
                                                                 {u"FTPUser"_s, plain.user()},
                                                                 {u"FTPSecurity"_s, u"0"_s}});
        bare.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
        bare.remove(u"QUORVIA_FTP_PASSWORD"_s);
        const CliRun nothing = RunCli({u"publish"_s}, bare);
        QCOMPARE(nothing.exitCode, 1);
        QVERIFY2(nothing.err.contains(u"no había ninguna contraseña que enviar"_s), qPrintable(nothing.err));
        QVERIFY(nothing.err.contains(u"QUORVIA_FTP_PASSWORD"_s));
    }

    // Two publishes of one data folder at once (a cron job beside the window): the
    // second waits for the first, or with --no-wait fails at once; it never touches
    // the server meanwhile, and the control file ends with one record per name,
    // each the digest of what the server holds.
    void twoPublishesOfOneDataFolderTakeTurns()
    {
        FtpCase two;
        const QString release = m_dir.filePath(u"soltar"_s);
        two.server.setExtraArguments({u"--hold"_s, u"index.html"_s, u"--release"_s, release});
        QVERIFY2(startFtpCase(two, u"datos-dos"_s, false), qPrintable(two.problem));
        const QString &data = two.data;
        const QTemporaryDir &root = two.root;
        TestFtpServer &server = two.server;
        const QProcessEnvironment &environment = two.environment;
        const QStringList publish{
            u"publish"_s,     u"--data"_s,   data,
            u"--template"_s,  m_template,    u"--all"_s,
            u"--plain-ftp"_s, u"--target"_s, u"ftp://%1@127.0.0.1:%2/sitio/"_s.arg(server.user()).arg(server.port())};

        BackgroundCli first;
        first.start(publish, environment);
        // The first run is uploading, and its upload of index.html waits.
        QTRY_VERIFY_WITH_TIMEOUT(CountOf(server.receivedCommands(), u"HOLD "_s) == 1 ||
                                     first.process.state() == QProcess::NotRunning,
                                 180000);
        QCOMPARE(first.process.state(), QProcess::Running);
        const qsizetype logins = CountOf(server.receivedCommands(), u" USER"_s);

        const CliRun refused = RunCli(publish + QStringList{u"--no-wait"_s}, environment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"Ya hay otra actualización del Sitio Web en marcha con la carpeta de datos"_s),
                 qPrintable(refused.err));

        BackgroundCli second;
        second.start(publish, environment);
        QTRY_VERIFY_WITH_TIMEOUT(second.errorSoFar().contains(u"esta empezará cuando aquella termine"_s) ||
                                     second.process.state() == QProcess::NotRunning,
                                 180000);
        QCOMPARE(second.process.state(), QProcess::Running);
        QCOMPARE(CountOf(server.receivedCommands(), u" USER"_s), logins);

        QFile released(release);
        QVERIFY(released.open(QIODevice::WriteOnly));
        released.close();
        QCOMPARE(first.finish(), 0);
        QCOMPARE(second.finish(), 0);
        QVERIFY2(first.out.contains(u"Sitio Web actualizado"_s), qPrintable(first.err));
        QVERIFY2(second.out.contains(u"Sitio Web actualizado"_s), qPrintable(second.err));
        const QStringList heard = server.receivedCommands();
        QVERIFY2(CountOf(heard, u" DELE "_s) == 0, qPrintable(heard.join(u'\n'))); // nobody's upload was removed

        const QList<std::pair<QString, QByteArray>> records = ControlRecords(data);
        QVERIFY(!records.isEmpty());
        QSet<QString> names;
        for (const auto &[name, digest] : records) {
            QVERIFY2(!names.contains(name), qPrintable(u"recorded twice: "_s + name));
            names.insert(name);
            QFile sent(root.filePath(u"sitio/"_s + name));
            QVERIFY2(sent.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(QCryptographicHash::hash(sent.readAll(), QCryptographicHash::Md5).toHex(), digest);
        }
        QVERIFY(names.contains(u"index.html"_s));
    }

    // With the portal account of the settings the command line syncs the portal
    // too, with the password of the environment; --no-portal leaves it out.
    void syncsThePortal()
    {
        const QString data = newDataFolder(u"datos-portal"_s);
        QVERIFY(!data.isEmpty());
        TestPortalServer portal;
        QVERIFY(portal.start());
        const TestPortalServer::Behaviour behaviour;
        portal.setBehaviour(behaviour);
        const QString config = m_dir.filePath(u"config-portal"_s);
        QProcessEnvironment environment = WithSettings(config, {{u"DBpath"_s, data + u'/'},
                                                                {u"TemplPath"_s, m_template},
                                                                {u"StorageMethod"_s, u"0"_s},
                                                                {u"StoragePath"_s, m_dir.filePath(u"web-portal/"_s)},
                                                                {u"DeletedItems"_s, u"P777|I7770"_s}});
        {
            IniSettingsStore store(config + u'/' + ApplicationFileName(u"Quorvia Doredididoziv"_s) + u".ini"_s);
            store.write(u"Portanza"_s, u"PZuser"_s, behaviour.user);
            store.write(u"Portanza"_s, u"PZurl"_s, portal.address());
            store.sync();
        }
        environment.insert(u"QUORVIA_PORTAL_PASSWORD"_s, behaviour.password);

        const CliRun skipped = RunCli({u"publish"_s, u"--no-portal"_s}, environment);
        QVERIFY2(skipped.ok(), qPrintable(skipped.err));
        QVERIFY(!skipped.out.contains(u"Sincronizar con"_s));
        QVERIFY(portal.received().isEmpty());

        const CliRun run = RunCli({u"publish"_s}, environment);
        QVERIFY2(run.ok(), qPrintable(run.err));
        QVERIFY2(run.out.contains(u"[hecho] Sincronizar con Portanza (opcional)"_s), qPrintable(run.out));
        const qsizetype listings = portal.listings().size();
        QVERIFY(listings > 0);
        QVERIFY2(run.out.contains(u"Portanza: %1 anuncios nuevos, %1 envíos de fotos, 2 bajas"_s.arg(listings)),
                 qPrintable(run.out));
        QCOMPARE(portal.removals(), (QStringList{u"inmueble:A4711-777"_s, u"foto:A4711-7770"_s}));
        IniSettingsStore saved(config + u'/' + ApplicationFileName(u"Quorvia Doredididoziv"_s) + u".ini"_s);
        QCOMPARE(saved.read(u"Params"_s, u"DeletedItems"_s).value_or(u"?"_s), QString());

        // A wrong password fails the portal's row, not the publish.
        environment.insert(u"QUORVIA_PORTAL_PASSWORD"_s, u"otra"_s);
        const CliRun refused = RunCli({u"publish"_s}, environment);
        QVERIFY2(refused.ok(), qPrintable(refused.err));
        QVERIFY(refused.out.contains(u"[fallido] Sincronizar con Portanza (opcional)"_s));
        QVERIFY2(refused.err.contains(u"Portanza: El portal no ha aceptado"_s), qPrintable(refused.err));
    }

    void refusesWhatItCannotUse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("password in the target")
            << QStringList{u"--target"_s, u"ftp://yo:clave@127.0.0.1/sitio/"_s} << 2 << u"contraseña"_s;
        QTest::newRow("unknown scheme") << QStringList{u"--target"_s, u"http://127.0.0.1/"_s} << 2
                                        << u"Destino no válido"_s;
        QTest::newRow("unknown flag") << QStringList{u"--deprisa"_s} << 2 << u"--deprisa"_s;
        QTest::newRow("test connection of a folder")
            << QStringList{u"--target"_s, u"/tmp/x"_s, u"--test-connection"_s} << 2 << u"--test-connection"_s;
    }
    void refusesWhatItCannotUse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        const CliRun run = RunCli(QStringList{u"publish"_s, u"--data"_s, m_data} + arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QVERIFY(!run.err.contains(u"clave"_s));
    }

    void unwritableFolderFails()
    {
        QFile blocker(m_dir.filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const CliRun run = RunCli({u"publish"_s, u"--data"_s, m_data, u"--template"_s, m_template, u"--target"_s,
                                   m_dir.filePath(u"blocker/web"_s)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(u"[fallido] Guardar los Ficheros en Carpeta Local"_s));
        QVERIFY(!run.out.contains(u"Sitio Web actualizado"_s));
        QVERIFY(!run.err.isEmpty());
    }
};

QV_TEST_GUILESS_MAIN(PublishCliTest)
#include "tst_publishcli.moc"
