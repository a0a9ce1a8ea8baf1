/*
 * Tests CorporateInfoStore on its two sides: the company record, kept partly in a catalog row and
 * partly in a setting, and the picture files kept in the data folder. Corporate builds a store
 * with its own settings on top of a test catalog, with a fixed clock and a temporary data folder.
 * Record tests save through one store and read back through a second one, so they compare what was
 * stored and not what was remembered. Picture tests look at the bytes on disk and run on one
 * engine, and the registry sentence is tested as a plain function.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogQueries.h"
#include "catalog/CorporateInfo.h"
#include "core/SecretVault.h"
#include "core/Settings.h"
#include "platform/IniSettingsStore.h"
#include "platform/LibsecretStore.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kApplication = u"Quorvia Corporativa"_s;
// A fixed clock, so the time stamped on a saved record can be compared exactly.
const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

// A settings service of its own (the isolated run's XDG folders) whose data
// folder is the fixture's, and the store under test on the fixture's catalog.
struct Corporate
{
    // The order of the members matters. They are built from top to bottom, and the vault is given
    // secrets, the settings are given ini and vault, and the store is given the settings.
    // Destruction runs the other way, so the store goes first.
    LibsecretStore secrets;
    SecretVault vault{secrets, kApplication};
    IniSettingsStore ini = IniSettingsStore::forApplication(kApplication);
    SettingsService settings{kApplication, u"/opt/quorvia/"_s, ini, vault};
    // A pointer because the store is made in the constructor body, after the settings have been
    // loaded and the folder changed.
    std::unique_ptr<CorporateInfoStore> store;

    // The folder has to end in a slash, as the callers pass it: the tests build file paths by
    // appending the name directly.
    Corporate(TestCatalog &fixture, const QString &dataFolder)
    {
        settings.LoadSettings();
        // Set after loading, so that a loaded value cannot replace the test's folder, and before
        // the store is made.
        settings.settings().DBpath = dataFolder;
        store = std::make_unique<CorporateInfoStore>(fixture.catalog(), settings, [] { return kNow; });
    }
};

// Replaces existing content. A write that stores fewer bytes than given counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a marker text, so a missing file is not mistaken for an empty
// one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Includes an ampersand, a line break, accents and an empty picture between two set ones, so the
// round trip covers more than plain text. LastUpdate stays empty because the store sets it on
// saving.
CorporateInfo filledRecord()
{
    CorporateInfo info;
    info.Name = u"Inmobiliaria Peña & Hijos"_s;
    info.CIF = u"B12345678"_s;
    info.Phone = u"912 345 678"_s;
    info.Fax = u"912 345 679"_s;
    info.Cellular = u"600 123 456"_s;
    info.Address = u"C/ Mayor, 1\n2º izquierda"_s;
    info.PostalCode = u"28013"_s;
    info.Zone = u"Ávila"_s;
    info.ContactEmail = u"info@pena.example"_s;
    info.pictures = {u"CorpLogo.dat"_s, QString(), u"FindUsMap.dat"_s};
    info.MRinfo = {u"Madrid"_s, u"1234"_s, u"0"_s, u"56"_s, u"8"_s, u"M-99999"_s, u"1"_s};
    info.showApiLogo = true;
    return info;
}

// The picture files do not depend on the engine.
void sqliteOnly()
{
    TestCatalog::addEngineColumn();
    QTest::newRow("sqlite") << u"sqlite"_s;
}

} // namespace

// The record tests run once for each engine; the picture tests run on SQLite alone.
class TestCorporateInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedRecordLoadsBack_data() { TestCatalog::addEngineRows(); }
    void savedRecordLoadsBack()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        Corporate corporate(fixture, data.path() + u'/');

        // Loading comes first and works on a fresh catalog. The logo option is off until it has
        // been saved.
        QVERIFY(corporate.store->LoadCorpInfo().ok);
        QVERIFY(corporate.store->loaded());
        QVERIFY(!corporate.store->record().showApiLogo);

        const CatalogStatus saved = corporate.store->SaveCorpInfo(filledRecord());
        QVERIFY2(saved.ok, qPrintable(saved.error.message + saved.error.driverText));
        // Saving changes one field of what was passed in: LastUpdate gets the time of the fixed
        // clock. The store's own record must show it at once, without another load.
        CorporateInfo expected = filledRecord();
        expected.LastUpdate = u"2026-03-14T09:26:53"_s;
        QCOMPARE(corporate.store->record(), expected);
        // The logo option is kept in the settings as "1" or "0", apart from the rest of the
        // record.
        QCOMPARE(corporate.settings.ShowAPIlogo(), u"1"_s);

        // What another start reads: the one row (updated, not a second one) and the setting.
        CorporateInfoStore again(fixture.catalog(), corporate.settings);
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record(), expected);
        const auto rows = CatalogQueries(fixture.catalog()).scalar(u"SELECT count(*) FROM \"CorpInfo\""_s, {}, {});
        QCOMPARE(rows->toInt(), 1);

        // Emptied fields are stored empty, not left as they were.
        CorporateInfo cleared = expected;
        // Starts from the full record and empties a plain field and one registry part, so a save
        // that skipped empty values would leave the old ones behind.
        cleared.CIF.clear();
        cleared.MRinfo[0].clear();
        cleared.showApiLogo = false;
        QVERIFY(corporate.store->SaveCorpInfo(cleared).ok);
        // This store still holds the earlier record, so loading a second time has to replace it,
        // emptied fields included.
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().CIF, QString());
        QCOMPARE(again.record().MRinfo[0], QString());
        QCOMPARE(again.record().Name, expected.Name);
        QCOMPARE(corporate.settings.ShowAPIlogo(), u"0"_s);
    }

    void catalogWithoutItsRowGetsOne_data() { TestCatalog::addEngineRows(); }
    void catalogWithoutItsRowGetsOne()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        // Removes the row a fresh catalog comes with, so the save below has no row to update and
        // has to create one.
        QVERIFY(fixture.exec(u"DELETE FROM \"CorpInfo\""_s));
        QTemporaryDir data;
        Corporate corporate(fixture, data.path() + u'/');
        // A missing row is no failure: loading succeeds and gives an empty record.
        QVERIFY(corporate.store->LoadCorpInfo().ok);
        QCOMPARE(corporate.store->record().Name, QString());

        QVERIFY(corporate.store->SaveCorpInfo(filledRecord()).ok);
        CorporateInfoStore again(fixture.catalog(), corporate.settings);
        QVERIFY(again.LoadCorpInfo().ok);
        QCOMPARE(again.record().Name, filledRecord().Name);
    }

    void registrySentence_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("sentence");
        // The parts fill the sentence in list order. Labels, commas and the ordinal sign after the
        // last part belong to the sentence and stay when a part is empty, as "Tomo ," and
        // "Inscripción ª" show. In the last case, filling the places one after another would put
        // the second part, x, where the typed %2 stands.
        QTest::newRow("complete")
            << QStringList{u"Madrid"_s, u"1234"_s, u"0"_s, u"56"_s, u"8"_s, u"M-1"_s, u"1"_s}
            << u"(...) inscrita en el Registro Mercantil de Madrid, Tomo 1234, Libro 0, Folio 56, "
               u"Sección 8, Hoja M-1, Inscripción 1ª"_s;
        QTest::newRow("empty tomo") << QStringList{u"Ávila"_s, u""_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}
                                    << u"(...) inscrita en el Registro Mercantil de Ávila, Tomo , Libro 3, Folio 4, "
                                       u"Sección 5, Hoja 6, Inscripción 7ª"_s;
        // A part that looks like a marker is text, not a place for the next part.
        QTest::newRow("marker typed") << QStringList{u"%2"_s, u"x"_s, u""_s, u""_s, u""_s, u""_s, u""_s}
                                      << u"(...) inscrita en el Registro Mercantil de %2, Tomo x, Libro , Folio , "
                                         u"Sección , Hoja , Inscripción ª"_s;
    }
    void registrySentence()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, sentence);
        // The test column is a QStringList, while the function takes a fixed array. Each data row
        // has to supply RegistryPartCount parts, because at() does not accept an index past the
        // end.
        std::array<QString, RegistryPartCount> array;
        for (int index = 0; index < RegistryPartCount; ++index)
            array[index] = parts.at(index);
        QCOMPARE(RegistrySentence(array), sentence);
    }

    void picturesAreCopiesUnderFixedNames_data() { sqliteOnly(); }
    void picturesAreCopiesUnderFixedNames()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QTemporaryDir pictures;
        const QString folder = data.path() + u'/';
        Corporate corporate(fixture, folder);
        // The two sources differ in name, extension and content, and none of that may influence
        // the stored name.
        const QString first = pictures.filePath(u"logo.jpg"_s);
        const QString second = pictures.filePath(u"otro logo.gif"_s);
        QVERIFY(writeFile(first, "first logo"));
        QVERIFY(writeFile(second, "second, longer logo"));

        CorporatePictureResult copied = corporate.store->ReplacePicture(CorporatePicture::Logo, first);
        QVERIFY2(copied.ok, qPrintable(copied.message));
        QCOMPARE(copied.fileName, u"CorpLogo.dat"_s);
        QCOMPARE(readFile(folder + u"CorpLogo.dat"_s), QByteArray("first logo"));
        // Chosen again under another name: the same stored name, the new bytes, and
        // a date of its own, not the chosen file's (which is what tells the copies apart).
        const QDateTime old(QDate(2020, 5, 6), QTime(7, 8, 9));
        {
            // The file has to be open for its time to be set, and ReadWrite keeps its content. The
            // block closes it before the store copies it.
            QFile source(second);
            QVERIFY(source.open(QIODevice::ReadWrite));
            QVERIFY(source.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // One second of slack, because a file system may keep times less finely than the clock
        // gives them.
        const QDateTime beforeCopy = QDateTime::currentDateTime().addSecs(-1);
        copied = corporate.store->ReplacePicture(CorporatePicture::Logo, second);
        QVERIFY(copied.ok);
        QCOMPARE(copied.fileName, u"CorpLogo.dat"_s);
        QCOMPARE(readFile(folder + u"CorpLogo.dat"_s), QByteArray("second, longer logo"));
        // A copy that took over the date of its source would be years older and fail here.
        QVERIFY(QFileInfo(folder + u"CorpLogo.dat"_s).lastModified() >= beforeCopy);
        // The stored copy itself chosen: left whole.
        QVERIFY(corporate.store->ReplacePicture(CorporatePicture::Logo, folder + u"CorpLogo.dat"_s).ok);
        QCOMPARE(readFile(folder + u"CorpLogo.dat"_s), QByteArray("second, longer logo"));

        // A source that does not exist gives a message and leaves no file behind under the stored
        // name.
        copied = corporate.store->ReplacePicture(CorporatePicture::Map, pictures.filePath(u"missing.jpg"_s));
        QVERIFY(!copied.ok);
        QVERIFY(!copied.message.isEmpty());
        QVERIFY(!QFile::exists(folder + u"FindUsMap.dat"_s));

        QCOMPARE(CorporatePictureFileName(CorporatePicture::Office), u"ExtraImage.dat"_s);
        QCOMPARE(CorporatePictureFileName(CorporatePicture::Map), u"FindUsMap.dat"_s);
    }

    void deletingAPicture_data() { sqliteOnly(); }
    void deletingAPicture()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QTemporaryDir outside;
        const QString folder = data.path() + u'/';
        Corporate corporate(fixture, folder);
        QVERIFY(writeFile(folder + u"CorpLogo.dat"_s, "logo"));
        QVERIFY(writeFile(folder + u"Pic1.dat"_s, "a product's photo"));
        QVERIFY(writeFile(outside.filePath(u"keep.txt"_s), "not ours"));

        // No picture set: nothing on disk changes.
        QVERIFY(corporate.store->DeletePicture(QString()).ok);
        // The logo and the product's photo are both still there: an empty name must not be taken
        // for the folder itself.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);

        QVERIFY(corporate.store->DeletePicture(u"CorpLogo.dat"_s).ok);
        QVERIFY(!QFile::exists(folder + u"CorpLogo.dat"_s));
        // Already gone: still fine.
        QVERIFY(corporate.store->DeletePicture(u"CorpLogo.dat"_s).ok);

        // A name stored in the catalog never reaches outside the data folder.
        const QString escape = QDir(folder).relativeFilePath(outside.filePath(u"keep.txt"_s));
        // The name climbs out of the data folder with a relative path to a file that exists, so a
        // refusal is the one thing that keeps that file. picturePath() answers the same name with
        // an empty path.
        const CorporatePictureResult refused = corporate.store->DeletePicture(escape);
        QVERIFY(!refused.ok);
        QVERIFY(!refused.message.isEmpty());
        QVERIFY(QFile::exists(outside.filePath(u"keep.txt"_s)));
        QVERIFY(corporate.store->picturePath(escape).isEmpty());

        // A link in the data folder goes; what it points at stays.
        QVERIFY(QFile::link(folder + u"Pic1.dat"_s, folder + u"ExtraImage.dat"_s));
        QVERIFY(corporate.store->DeletePicture(u"ExtraImage.dat"_s).ok);
        // isSymLink() looks at the entry itself, whereas QFile::exists() would follow a link to
        // its target.
        QVERIFY(!QFileInfo(folder + u"ExtraImage.dat"_s).isSymLink());
        QCOMPARE(readFile(folder + u"Pic1.dat"_s), QByteArray("a product's photo"));
    }

    void replacingThroughALinkKeepsItsTarget_data() { sqliteOnly(); }
    void replacingThroughALinkKeepsItsTarget()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QTemporaryDir data;
        QTemporaryDir pictures;
        const QString folder = data.path() + u'/';
        Corporate corporate(fixture, folder);
        QVERIFY(writeFile(folder + u"Pic7.dat"_s, "a product's photo"));
        // The logo's stored name is now a link to a product's photo. Writing through that name
        // would overwrite the photo, so the link has to be replaced by a file of its own.
        QVERIFY(QFile::link(folder + u"Pic7.dat"_s, folder + u"CorpLogo.dat"_s));
        QVERIFY(writeFile(pictures.filePath(u"logo.jpg"_s), "the logo"));

        QVERIFY(corporate.store->ReplacePicture(CorporatePicture::Logo, pictures.filePath(u"logo.jpg"_s)).ok);
        QCOMPARE(readFile(folder + u"CorpLogo.dat"_s), QByteArray("the logo"));
        // The photo keeps its bytes, which shows that the new logo did not go through the link.
        QCOMPARE(readFile(folder + u"Pic7.dat"_s), QByteArray("a product's photo"));
    }
};

QV_TEST_GUILESS_MAIN(TestCorporateInfo)
#include "tst_corporateinfo.moc"
