// Symbolic links in the data folder and in the site folder: a link that stays
// inside is followed; one that leads out is refused with a notice naming it, and
// nothing outside is read into the site or written.

#include "generator/OutputFileList.h"
#include "generator/PageText.h"
#include "generator/SiteGenerator.h"
#include "generator/TemplateSource.h"
#include "support/SiteRun.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using TestSupport::EntryOf;

// A real image, because the generator has to decode and resize it. The result is empty if the file
// can't be read, which initTestCase checks for.
QByteArray samplePhoto()
{
    return TestSupport::ReadFile(TestSupport::SourceDir() + u"/tests/fixtures/photos/gray.jpg"_s);
}

// A data folder and, beside it, a folder "fuera" that the links point into.
struct LinkedSite : TestSupport::TemplateSite
{
    // The outside folder is made here so that tests can write into it at once. The single agency
    // row is the one corporatePictureLinkedOutside changes through corpInfo[0].
    LinkedSite() : TemplateSite(u"Enlaces"_s)
    {
        QDir().mkpath(outside());
        rows.corpInfo = {TestSupport::Agency()};
    }

    QString outside() const { return dir.filePath(u"fuera/"_s); }

    // name in the data folder becomes a link to target (relative to the test folder).
    bool link(const QString &name, const QString &target) const
    {
        // The target need not exist, which the rows with a link to something not there yet use. An
        // existing file called name is not replaced; the call then returns false.
        return QFile::link(dir.filePath(target), dataFolder() + name);
    }
};

// The picture id is the product id times 100, so product 10001 has picture 1000100, the number in
// the file names expected below.
PictureRow picture(qint64 productId, const QString &fileName)
{
    PictureRow row = TestSupport::Picture(productId * 100, productId, 0);
    row.PicturePath = fileName;
    return row;
}

} // namespace

class DataFolderLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here skips the other tests, so a missing photo isn't mistaken for a refused link.
    void initTestCase() { QVERIFY2(!samplePhoto().isEmpty(), "the photo fixtures are missing"); }

    void productPictures_data()
    {
        // The path as the picture row stores it, relative to the data folder.
        QTest::addColumn<QString>("picturePath");
        QTest::addColumn<QString>("linkName"); // made a link in the data folder
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<bool>("published");
        QTest::newRow("plain file") << u"Pic1000100.dat"_s << QString() << QString() << true;
        QTest::newRow("link to a file inside")
            << u"Pic1000100.dat"_s << u"Pic1000100.dat"_s << u"data/originales/foto.jpg"_s << true;
        QTest::newRow("link to a file outside")
            << u"Pic1000100.dat"_s << u"Pic1000100.dat"_s << u"fuera/foto.jpg"_s << false;
        // The picture itself is a plain file and only its folder is a link, so checking the last
        // part of the path alone would let it through.
        QTest::newRow("file in a linked folder outside")
            << u"fotos/Pic1000100.dat"_s << u"fotos"_s << u"fuera"_s << false;
        // The target's path starts in fuera but ends in the data folder, and where it ends is what
        // counts.
        QTest::newRow("link through a folder back inside")
            << u"Pic1000100.dat"_s << u"Pic1000100.dat"_s << u"fuera/../data/originales/foto.jpg"_s << true;
    }
    void productPictures()
    {
        QFETCH(QString, picturePath);
        QFETCH(QString, linkName);
        QFETCH(QString, linkTarget);
        QFETCH(bool, published);
        LinkedSite site;
        const QByteArray photo = samplePhoto();
        // The targets are written for every row, even where unused. A picture left out was
        // therefore refused for its place, not because its file was missing.
        QVERIFY(QDir().mkpath(site.dataFolder() + u"originales"_s));
        QVERIFY(TestSupport::WriteFile(site.dataFolder() + u"originales/foto.jpg"_s, photo));
        QVERIFY(TestSupport::WriteFile(site.outside() + u"foto.jpg"_s, photo));
        QVERIFY(TestSupport::WriteFile(site.outside() + u"Pic1000100.dat"_s, photo));
        // A row has either a plain file or a link, since both would take the same name in the data
        // folder.
        if (linkName.isEmpty())
            QVERIFY(TestSupport::WriteFile(site.dataFolder() + picturePath, photo));
        else
            QVERIFY(site.link(linkName, linkTarget));

        site.rows.products = {TestSupport::Product(10001, QString(), 0)};
        site.rows.pictures = {picture(10001, picturePath)};
        // For picture 1000100 the second entry yields g1000100.jpg, whose presence among the
        // output names tells whether the photo was read.
        site.image.entries << EntryOf(EntryKind::ProductPage, u"p%%PRID%%.html"_s, u"%%MAINPICTUREID%%"_s)
                           << EntryOf(EntryKind::PictureSize, u"g%%PICTUREID%%.jpg"_s, QString(), u"RESIZE=40X30"_s);
        // Generation succeeds in the refused rows too: a picture that leads out costs only itself
        // and a notice.
        QVERIFY2(site.generate(), qPrintable(site.result.message));
        QCOMPARE(site.names().contains(u"g1000100.jpg"_s), published);
        if (published) {
            QVERIFY2(site.result.notices.isEmpty(), qPrintable(site.notices()));
        } else {
            // Exactly one notice, with the path as stored in the row: for the linked folder that
            // is fotos/Pic1000100.dat, not just fotos.
            QCOMPARE(site.result.notices.size(), 1);
            QVERIFY2(site.notices().contains(u"«"_s + picturePath + u"»"_s), qPrintable(site.notices()));
            QVERIFY2(site.notices().contains(u"fuera de la carpeta de datos"_s), qPrintable(site.notices()));
        }
    }

    void corporatePictureLinkedOutside()
    {
        LinkedSite site;
        const QByteArray photo = samplePhoto();
        QVERIFY(TestSupport::WriteFile(site.outside() + u"logo.jpg"_s, photo));
        // The map is a plain file with the same photo, the counterpart showing that refusing the
        // logo does not affect the other corporate picture.
        QVERIFY(TestSupport::WriteFile(site.dataFolder() + u"FindUsMap.dat"_s, photo));
        QVERIFY(site.link(u"CorpLogo.dat"_s, u"fuera/logo.jpg"_s));
        site.rows.corpInfo[0].CorpLogo = u"CorpLogo.dat"_s;
        site.rows.corpInfo[0].FindUsMap = u"FindUsMap.dat"_s;
        site.image.entries << EntryOf(EntryKind::LogoPicture, u"logo.jpg"_s, QString(), u"OPTIMALSIZE=50X50"_s)
                           << EntryOf(EntryKind::MapPicture, u"mapa.jpg"_s, QString(), u"OPTIMALSIZE=50X50"_s);
        QVERIFY2(site.generate(), qPrintable(site.result.message));
        QVERIFY(!site.names().contains(u"logo.jpg"_s));
        QVERIFY(site.names().contains(u"mapa.jpg"_s));
        // The one notice is the logo's, so the map was published without complaint.
        QCOMPARE(site.result.notices.size(), 1);
        QVERIFY2(site.notices().contains(u"«CorpLogo.dat»"_s), qPrintable(site.notices()));
    }

    void customFiles_data()
    {
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<bool>("published");
        QTest::newRow("link inside") << u"data/textos/aviso.txt"_s << true;
        QTest::newRow("link outside") << u"fuera/secreto.txt"_s << false;
        // Here there is nothing to read at the target, yet the notice must still name the link.
        QTest::newRow("link to a file not there yet, outside") << u"fuera/nada.txt"_s << false;
    }
    void customFiles()
    {
        QFETCH(QString, linkTarget);
        QFETCH(bool, published);
        LinkedSite site;
        QVERIFY(QDir().mkpath(site.dataFolder() + u"textos"_s));
        // The two texts differ, so the content check below proves that the published file came
        // from the link's target inside the data folder.
        QVERIFY(TestSupport::WriteFile(site.dataFolder() + u"textos/aviso.txt"_s, "aviso legal"));
        QVERIFY(TestSupport::WriteFile(site.outside() + u"secreto.txt"_s, "clave del servidor"));
        QVERIFY(site.link(u"aviso.txt"_s, linkTarget));
        // The name is looked up in the data folder, where it is the link made above.
        site.image.params = u"CUSTOMFILES=aviso.txt"_s;
        QVERIFY2(site.generate(), qPrintable(site.result.message));
        QCOMPARE(site.names().contains(u"aviso.txt"_s), published);
        if (published) {
            // Relies on the custom file being the last one added to the output.
            QCOMPARE(site.generator->output().files().constLast().data, QByteArray("aviso legal"));
            QVERIFY2(site.result.notices.isEmpty(), qPrintable(site.notices()));
        } else {
            QVERIFY2(site.notices().contains(u"«aviso.txt»"_s), qPrintable(site.notices()));
        }
    }

    void previewTempFolder_data()
    {
        QTest::addColumn<QString>("linkTarget"); // what temp is a link to; empty: a plain folder
        QTest::addColumn<bool>("written");
        // With an empty target the test makes no temp at all, and the preview must still end up
        // with its page there.
        QTest::newRow("plain folder") << QString() << true;
        QTest::newRow("link to a folder inside") << u"data/vistas"_s << true;
        QTest::newRow("link to a folder outside") << u"fuera"_s << false;
        QTest::newRow("link to a folder not there yet, outside") << u"fuera/nueva"_s << false;
    }
    void previewTempFolder()
    {
        QFETCH(QString, linkTarget);
        QFETCH(bool, written);
        LinkedSite site;
        // Made for every row, so the link to a folder inside has a target that exists.
        QVERIFY(QDir().mkpath(site.dataFolder() + u"vistas"_s));
        if (!linkTarget.isEmpty())
            QVERIFY(site.link(u"temp"_s, linkTarget));
        site.rows.products = {TestSupport::Product(12, QString(), 0)};
        site.image.entries << EntryOf(EntryKind::IndexPage, u"i"_s, u"inicio"_s)
                           << EntryOf(EntryKind::ProductPage, u"p%%PRID%%_%LID%.html"_s, u"%%PRREF%%"_s);
        // Unlike generate, this returns the path of the page, and an empty string when it fails;
        // the reason is then in the generator's own result.
        const QString path = site.preview(u"PRODUCT|12"_s);
        if (written) {
            // Product 12 in language ES gives p12_ES.html. The path keeps the name temp even where
            // that is a link to vistas.
            QCOMPARE(path, QString(site.dataFolder() + u"temp/p12_ES.html"_s));
            QVERIFY(QFile::exists(path));
        } else {
            QCOMPARE(path, QString());
            const QString message = site.generator->result().message;
            QVERIFY2(message.contains(u"«temp»"_s), qPrintable(message));
            QVERIFY2(message.contains(u"fuera de la carpeta de datos"_s), qPrintable(message));
        }
        // Holds for every row: with temp linked outside, no file may appear there, not even in a
        // folder the preview could have created.
        QCOMPARE(TestSupport::FilesUnder(site.outside()), QStringList());
    }

    // The site folder of a local publication: its subfolders may not lead out of it;
    // a page that is a link is replaced by the page, never written through.
    void siteFolderLinks()
    {
        // Calls WriteOutputFiles directly on a bare folder, without a catalog or a template.
        QTemporaryDir dir;
        const QString site = dir.filePath(u"sitio/"_s);
        const QString outside = dir.filePath(u"fuera/"_s);
        QVERIFY(QDir().mkpath(site + u"estilos"_s) && QDir().mkpath(outside));
        QVERIFY(TestSupport::WriteFile(outside + u"index.html"_s, "ajeno"));
        // The two links cover both rules: index.html is a page linked to a file outside, css a
        // subfolder linked to another one inside the site.
        QVERIFY(QFile::link(outside + u"index.html"_s, site + u"index.html"_s));
        QVERIFY(QFile::link(site + u"estilos"_s, site + u"css"_s));

        OutputFileList list;
        list.AddOutputFile(u"index.html"_s, QString(), "portada");
        list.AddOutputFile(u"css/web.css"_s, QString(), "body{}");
        WriteOutputResult result = WriteOutputFiles(list, site);
        QVERIFY2(result.ok, qPrintable(result.message));
        // Writing through the link would have left "portada" here. The outside page keeps its text
        // and the site gets a regular file in place of the link.
        QCOMPARE(TestSupport::ReadFile(outside + u"index.html"_s), QByteArray("ajeno"));
        QVERIFY(!QFileInfo(site + u"index.html"_s).isSymLink());
        QCOMPARE(TestSupport::ReadFile(site + u"index.html"_s), QByteArray("portada"));
        // Read by way of estilos, which shows that the css link was followed and not replaced by a
        // folder.
        QCOMPARE(TestSupport::ReadFile(site + u"estilos/web.css"_s), QByteArray("body{}"));

        // Added only now, so the first write could succeed. The list still holds the two earlier
        // files, and the second call gets all three.
        QVERIFY(QFile::link(outside, site + u"fotos"_s));
        list.AddOutputFile(u"fotos/g1.jpg"_s, QString(), "jpeg");
        result = WriteOutputFiles(list, site);
        // A subfolder leading out makes the whole write fail with a message, where a picture or
        // custom file in the data folder only gives a notice.
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"«fotos»"_s), qPrintable(result.message));
        // Still only the page put there at the start: g1.jpg did not get through the link.
        QCOMPARE(TestSupport::FilesUnder(outside), QStringList{u"index.html"_s});
    }
};

QV_TEST_GUILESS_MAIN(DataFolderLinksTest)
#include "tst_datafolderlinks.moc"
