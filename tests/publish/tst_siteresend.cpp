// Every shipped design published twice from the demo catalog to the loopback
// FTP server: the second upload sends nothing, since every page, script and
// photo comes out byte for byte the same and keeps a name the sent-file
// control holds whole.

#include "support/CliRun.h"
#include "support/FtpServer.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class SiteResendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row for each template found beside the program, so another design is covered without an
    // edit here. Sorting by name keeps the order of rows stable.
    void secondUploadSendsNothing_data()
    {
        QTest::addColumn<QString>("design");
        const QDir templates(TestSupport::ProgramDir() + u"/templates"_s);
        const QStringList designs = templates.entryList({u"*.qvt"_s}, QDir::Files, QDir::Name);
        // An empty folder has to fail, or the test would check no design at all.
        QVERIFY2(!designs.isEmpty(), "no design has been built");
        for (const QString &design : designs)
            QTest::newRow(qPrintable(design)) << templates.filePath(design);
    }

    void secondUploadSendsNothing()
    {
        QFETCH(QString, design);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString data = work.filePath(u"datos"_s);
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, data});
        QVERIFY2(demo.ok(), qPrintable(demo.err));

        QTemporaryDir root;
        TestFtpServer server;
        QVERIFY2(server.start(root.path(), false), qPrintable(server.problem()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUORVIA_FTP_PASSWORD"_s, server.password());
        // Both runs use this same list, so the data folder and the server are all that differs for
        // the second.
        const QStringList publish{u"publish"_s,
                                  u"--data"_s,
                                  data,
                                  u"--template"_s,
                                  design,
                                  u"--all"_s,
                                  u"--target"_s,
                                  u"ftp://%1@127.0.0.1:%2/sitio/"_s.arg(server.user()).arg(server.port()),
                                  u"--plain-ftp"_s};

        const TestSupport::CliRun first = TestSupport::RunCli(publish, environment);
        QVERIFY2(first.ok(), qPrintable(first.out + first.err));
        // The log keeps growing over both runs. Its length now marks where the second begins:
        // after 900 lines, mid(900) starts at the first new one.
        const qsizetype heardFirst = server.receivedCommands().size();
        const qsizetype sentFirst = server.receivedCommands().filter(u" STOR "_s).size();
        // Proves that the filter finds uploads and that a whole site went out; without it, finding
        // none in the second run would mean little.
        QVERIFY2(sentFirst > 100, qPrintable(QString::number(sentFirst)));

        const TestSupport::CliRun second = TestSupport::RunCli(publish, environment);
        QVERIFY2(second.ok(), qPrintable(second.out + second.err));
        const QStringList sentAgain = server.receivedCommands().mid(heardFirst).filter(u" STOR "_s);
        // Shows at most ten of the resent files, enough to see which kind of page changed.
        QVERIFY2(sentAgain.isEmpty(), qPrintable(sentAgain.mid(0, 10).join(u'\n')));
    }
};

QV_TEST_GUILESS_MAIN(SiteResendTest)
#include "tst_siteresend.moc"
