#include "support/CliRun.h"
#include "support/FtpServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::CliRun;
using TestSupport::RunCli;

namespace {

QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

} // namespace

class PublishCliTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_data;
    QString m_template;

private Q_SLOTS:
    void initTestCase()
    {
        m_data = m_dir.filePath(u"datos"_s);
        m_template = m_dir.filePath(u"Completa.qvt"_s);
        const CliRun demo = RunCli({u"demo"_s, m_data});
        QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));
        const CliRun pack = RunCli({u"template"_s, u"pack"_s,
                                    TestSupport::SourceDir() + u"/tests/fixtures/site/template"_s,
                                    m_template});
        QVERIFY2(pack.exitCode == 0, qPrintable(pack.err));
    }

    void publishesIntoAFolder()
    {
        const QString web = m_dir.filePath(u"web"_s);
        const CliRun run = RunCli({u"publish"_s, u"--data"_s, m_data, u"--template"_s, m_template, u"--all"_s,
                                   u"--target"_s, web});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(u"[hecho] Generar el Contenido Web"_s));
        QVERIFY(run.out.contains(u"[hecho] Guardar los Ficheros en Carpeta Local"_s));
        QVERIFY(run.out.contains(u"progreso: 10/10"_s));
        QVERIFY(run.out.contains(u"Sitio Web actualizado"_s));
        const QStringList files = filesBelow(web);
        QVERIFY(files.contains(u"index.html"_s));
        QVERIFY(!files.filter(u"10003_ES.html"_s).isEmpty());
        // The catalog was backed up beside itself.
        QVERIFY(!QDir(m_data).entryList({u"Quorvia.qdb.bak-*"_s}).isEmpty());
    }

    void publishesToAnFtpServer()
    {
        QTemporaryDir root;
        TestFtpServer server;
        QVERIFY2(server.start(root.path(), false), qPrintable(server.problem()));
        const QString target = u"ftp://%1@127.0.0.1:%2/sitio/"_s.arg(server.user()).arg(server.port());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUORVIA_FTP_PASSWORD"_s, server.password());

        const CliRun tested = RunCli({u"publish"_s, u"--target"_s, target, u"--test-connection"_s}, environment);
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.err));

        const CliRun run = RunCli({u"publish"_s, u"--data"_s, m_data, u"--template"_s, m_template, u"--target"_s,
                                   target},
                                  environment);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(u"[hecho] Enviar los Ficheros al Servidor Web"_s));
        QVERIFY(!run.out.contains(server.password()) && !run.err.contains(server.password()));
        QVERIFY(QFileInfo::exists(root.filePath(u"sitio/index.html"_s)));

        // A wrong password fails with a non-zero exit.
        environment.insert(u"QUORVIA_FTP_PASSWORD"_s, u"otra"_s);
        const CliRun refused = RunCli({u"publish"_s, u"--data"_s, m_data, u"--template"_s, m_template,
                                       u"--target"_s, target},
                                      environment);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains(u"127.0.0.1"_s));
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
