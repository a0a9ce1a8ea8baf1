// A program built without the packed templates, as on a fresh clone where only some
// targets were built: the commands that make a data folder refuse to make one that
// cannot publish, and the screenshot tool stops on the warning it meets instead of
// waiting on it for good.

#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A copy of the built program in a folder of its own, without the packed templates
// that the build puts next to the original.
QString bareCopy(const QString &program, const QTemporaryDir &folder)
{
    const QString copy = QDir(folder.path()).filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy))
        return {};
    return copy;
}

} // namespace

class FreshDataFolderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(TestSupport::CliPath()).isExecutable());
        QVERIFY(QFileInfo(TestSupport::ScreenshotsPath()).isExecutable());
        QVERIFY2(QFileInfo::exists(TestSupport::ProgramDir() + u"/templates/Default.qvt"_s),
                 "the build packs templates/Default.qvt next to the programs");
    }

    void commandsRefuseAFolderWithoutDesign_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("init") << u"init"_s;
        QTest::newRow("demo") << u"demo"_s;
    }
    void commandsRefuseAFolderWithoutDesign()
    {
        QFETCH(QString, command);
        QTemporaryDir programFolder;
        QTemporaryDir base;
        QVERIFY(programFolder.isValid() && base.isValid());
        const QString cli = bareCopy(TestSupport::CliPath(), programFolder);
        QVERIFY(!cli.isEmpty());
        const QString data = base.filePath(u"datos nuevos"_s);

        const TestSupport::CliRun run = TestSupport::RunProgram(cli, {command, data});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"No hay ninguna Plantilla de Diseño"_s), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"templates/Default.qvt"_s), qPrintable(run.err));
        QVERIFY2(!QFileInfo::exists(data), "no data folder is made that cannot publish");
    }

    void initInstallsTheShippedDesign()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString data = base.filePath(u"agencia"_s);
        const TestSupport::CliRun run = TestSupport::RunCli({u"init"_s, data});
        QVERIFY2(run.ok(), qPrintable(run.err));
        QVERIFY2(run.out.contains(u"Default.qvt"_s), qPrintable(run.out));
        {
            QFile shipped(TestSupport::ProgramDir() + u"/templates/Default.qvt"_s);
            QFile installed(data + u"/Default.qvt"_s);
            QVERIFY(shipped.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
            QCOMPARE(installed.readAll(), shipped.readAll());
        }

        // A refused init takes back the design it had put in first.
        QVERIFY(QFile::remove(data + u"/Default.qvt"_s));
        const QStringList before = QDir(data).entryList(QDir::Files);
        const TestSupport::CliRun again = TestSupport::RunCli({u"init"_s, data});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(u"Ya existe el fichero"_s), qPrintable(again.err));
        QVERIFY2(!again.out.contains(u"Plantillas"_s), qPrintable(again.out));
        QCOMPARE(QDir(data).entryList(QDir::Files), before);
    }

    // Here the tool's update meets a data folder that lost its design, and the warning
    // box that nobody answers.
    void screenshotToolStopsOnAWindowItDidNotOpen()
    {
        QTemporaryDir programFolder;
        QTemporaryDir data;
        QTemporaryDir pictures;
        QVERIFY(programFolder.isValid() && data.isValid() && pictures.isValid());
        const TestSupport::CliRun init = TestSupport::RunCli({u"init"_s, data.path()});
        QVERIFY2(init.ok(), qPrintable(init.err));
        QVERIFY(QFile::remove(data.filePath(u"Default.qvt"_s)));
        const QString tool = bareCopy(TestSupport::ScreenshotsPath(), programFolder);
        QVERIFY(!tool.isEmpty());

        // Killed after the wait when it hangs on the box, which leaves exitCode -1.
        const TestSupport::CliRun run = TestSupport::RunProgram(tool, {data.path(), pictures.path()});
        QVERIFY2(run.exitCode == 3, qPrintable(run.err));
        QVERIFY2(run.err.contains(u"Ventana inesperada"_s), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"No se encuentra la Plantilla de Diseño"_s), qPrintable(run.err));
        const QString picture = QDir(pictures.path()).filePath(u"unexpected-dialog.png"_s);
        QVERIFY2(run.err.contains(picture), qPrintable(run.err));
        const QImage saved(picture);
        QVERIFY2(!saved.isNull() && saved.width() > 50 && saved.height() > 20, "the box is saved as a picture");
        // The windows before the update were taken as usual.
        QVERIFY(!QImage(QDir(pictures.path()).filePath(u"main-update.png"_s)).isNull());
    }
};

QV_TEST_GUILESS_MAIN(FreshDataFolderTest)
#include "tst_freshdatafolder.moc"
