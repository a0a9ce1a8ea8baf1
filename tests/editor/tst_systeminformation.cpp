/*
 * Checks what the program reports about its surroundings: catalog engine, system, Qt version, data
 * folder and free space, worded in Spanish. FreeSpaceText is tried alone with fixed byte counts.
 * The other tests follow the whole path, from CollectSystemInformation, which fills a
 * SystemInformation, to SystemInformationLines, which turns it into display lines, once per
 * catalog engine and once with neither catalog nor folder.
 */
#include "editor/SystemInformation.h"
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class SystemInformationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freeSpaceText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << u"0 KB"_s;
        QTest::newRow("a byte rounds up") << qint64(1) << u"1 KB"_s;
        // 1048575 bytes are a little under 1024 KB and round up to it. The unit is picked from the
        // byte count before rounding, so the row stays in KB.
        QTest::newRow("just under a megabyte")
            << qint64(1024 * 1024 - 1) << u"1024 KB"_s; // Spanish groups digits from five on
        QTest::newRow("megabytes") << qint64(820) * 1024 * 1024 << u"820 MB"_s;
        // 3 x 512 MB is 1536 MB, which is 1.5 GB.
        QTest::newRow("gigabytes with a decimal comma") << qint64(3) * 512 * 1024 * 1024 << u"1,5 GB"_s;
    }
    void freeSpaceText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FreeSpaceText(bytes), text);
    }

    // Each engine names itself with the version the server or library reports.
    void openCatalogIsNamedWithItsVersion_data() { TestCatalog::addEngineRows(); }
    void openCatalogIsNamedWithItsVersion()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir dataFolder;
        QVERIFY(dataFolder.isValid());
        const SystemInformation info = CollectSystemInformation(&fixture.catalog(), dataFolder.path() + u'/');

        const QString engine = fixture.catalog().engine() == CatalogEngine::Sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
        // Anchored at the start only, so a third version number or other text may follow the first
        // two.
        QVERIFY2(QRegularExpression(u"^"_s + engine + u" \\d+\\.\\d+"_s).match(info.catalogEngine).hasMatch(),
                 qPrintable(info.catalogEngine));
        QVERIFY(!info.distribution.isEmpty());
        QCOMPARE(info.qtVersion, QString::fromLatin1(qVersion()));
        QVERIFY(info.freeBytes > 0);

        const QStringList lines = SystemInformationLines(info);
        // The count comes first because at() must not be given an index past the end.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(2), u"Catálogo: "_s + info.catalogEngine);
        QCOMPARE(lines.at(3), u"Carpeta de datos: "_s + dataFolder.path() + u'/');
        QVERIFY2(QRegularExpression(u"^Espacio libre en la carpeta de datos: [\\d.,]+ (KB|MB|GB)$"_s)
                     .match(lines.at(4))
                     .hasMatch(),
                 qPrintable(lines.at(4)));
    }

    void whatIsUnknownSaysSo()
    {
        const QStringList lines = SystemInformationLines(CollectSystemInformation(nullptr, {}));
        QCOMPARE(lines.at(2), u"Catálogo: no abierto"_s);
        QCOMPARE(lines.at(3), u"Carpeta de datos: no disponible"_s);
        QCOMPARE(lines.at(4), u"Espacio libre en la carpeta de datos: no disponible"_s);
    }
};

QV_TEST_GUILESS_MAIN(SystemInformationTest)
#include "tst_systeminformation.moc"
