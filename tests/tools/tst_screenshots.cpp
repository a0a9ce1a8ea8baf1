// The screenshot tool on fresh data folders: every window of its table is taken,
// and a box the shown code opens on its own ends the run naming the box.

#include "support/CliRun.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogQueries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The child process gets the whole environment of the test plus Qt's offscreen platform, so
// windows can be shown and grabbed without a display. A platform set by the caller is replaced.
QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return environment;
}

} // namespace

class ScreenshotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWindowOfTheTableIsTaken()
    {
        QTemporaryDir data;
        QTemporaryDir pictures;
        const TestSupport::CliRun demo = TestSupport::RunCli({u"demo"_s, data.path()});
        QVERIFY2(demo.ok(), qPrintable(demo.err));

        const TestSupport::CliRun run =
            TestSupport::RunProgram(TestSupport::ScreenshotsPath(), {data.path(), pictures.path()}, offscreen());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // A missing file and one that cannot be decoded both load as a null QImage, so one check
        // covers both. main-update-done is taken after the web update has ended, so its presence
        // also shows that the run got past the update.
        for (const QString &name :
             {u"main-catalog"_s, u"main-update-done"_s, u"configuration-design"_s, u"configuration-hosting"_s,
              u"configuration-advanced"_s, u"configuration-other-webs"_s, u"corporate-general"_s, u"corporate-findus"_s,
              u"corporate-web-options"_s, u"corporate-registry"_s}) {
            const QImage picture(QDir(pictures.path()).filePath(name + u".png"_s));
            QVERIFY2(!picture.isNull() && picture.width() > 300, qPrintable(name));
        }
        QVERIFY(!QFileInfo::exists(QDir(pictures.path()).filePath(u"unexpected-dialog.png"_s)));
    }

    // The update meets a logo it cannot read and warns; nobody answers.
    void warningBoxEndsTheRunNamingIt()
    {
        QTemporaryDir data;
        QTemporaryDir pictures;
        const TestSupport::CliRun init = TestSupport::RunCli({u"init"_s, data.path()});
        QVERIFY2(init.ok(), qPrintable(init.err));
        QFile logo(data.filePath(u"CorpLogo.dat"_s));
        QVERIFY(logo.open(QIODevice::WriteOnly) && logo.write("not a picture") > 0);
        // Closed here so that the bytes are on disk before another process reads them.
        logo.close();
        {
            Catalog catalog;
            QVERIFY(catalog.OpenCatalog(CatalogLocation::fromSettings(data.path() + u'/', u"Quorvia.qdb"_s)).ok);
            // There is no WHERE, so whatever rows CorpInfo holds now name the unreadable file.
            QVERIFY(
                CatalogQueries(catalog).execute(u"UPDATE \"CorpInfo\" SET \"CorpLogo\" = 'CorpLogo.dat'"_s, {}, {}));
            catalog.CloseCatalog();
        }

        const TestSupport::CliRun run =
            TestSupport::RunProgram(TestSupport::ScreenshotsPath(), {data.path(), pictures.path()}, offscreen());
        // The tool keeps 3 for a dialog it did not open itself; 1 would mean a missing picture and
        // 4 a window thread that stopped answering.
        QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));
        // Named with the last picture taken (the running update's, unless the box came first).
        QVERIFY2(
            run.err.contains(u"Ventana inesperada «Quorvia Doredididoziv (qvMessageBox)» después de «main-update"_s),
            qPrintable(run.err));
        QVERIFY2(run.err.contains(u"No se ha podido generar la imagen corporativa «CorpLogo.dat»"_s),
                 qPrintable(run.err));
        QVERIFY(!QImage(QDir(pictures.path()).filePath(u"unexpected-dialog.png"_s)).isNull());
        // The tool exits from inside the dialog's own event loop, so the code that takes this
        // later picture is not reached.
        QVERIFY(!QFileInfo::exists(QDir(pictures.path()).filePath(u"main-update-done.png"_s)));
    }
};

QV_TEST_GUILESS_MAIN(ScreenshotsTest)
#include "tst_screenshots.moc"
