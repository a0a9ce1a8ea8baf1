/*
 * Exercises a product's picture album against a real catalog and a real data folder, comparing
 * what the album reports with what the rows and files hold afterwards. AlbumBench ties a
 * PictureAlbum to temporary folders, a clock moved by hand, a read-only switch and a list of the
 * stamps given to the product. A test first opens a TestCatalog, puts rows in directly or adds
 * pictures through the album, and loads the product before touching any picture. The free helpers
 * then read the database and the disk past the album's own memory. For refused operations the
 * state is dumped before and after, and the two dumps must be equal.
 */
#include "support/TestCatalog.h"
#include "support/TestMain.h"

#include "catalog/CatalogDate.h"
#include "catalog/CatalogQueries.h"
#include "catalog/PictureAlbum.h"
#include "core/Vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Picture ids are built as product id times 100 plus ProdPictureId, so this product's pictures run
// from 1000100 to 1000199. The literal ids and "Pic1000100.dat" names in the tests follow from
// this number and have to change with it.
constexpr qint64 kProduct = 10001;

// Returns empty bytes when the file cannot be opened, so a missing file and an empty one look
// alike. Comparing with non-empty expected bytes proves that the file exists as well.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces whatever the file held, since WriteOnly truncates. A short write counts as failure,
// because write() returns the number of bytes taken, or -1 on error.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Bytes that a text conversion anywhere on the way would spoil.
QByteArray pictureBytes(char seed)
{
    // The length is passed explicitly because the literal holds zero bytes, and a constructor that
    // looks for the terminator would stop at the first one.
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\r\n\x1A", 15);
    // The factor 37 is odd, so the sequence goes through all 256 byte values before it repeats.
    // The seed shifts it: seed 0 starts 0, 37, 74 and seed 1 starts 1, 38, 75, which lets a test
    // tell one picture's file from another's.
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 37 + seed) & 0xFF));
    return bytes;
}

// Every row of a table as text, in key order, to tell whether anything was written.
QStringList tableDump(const Catalog &catalog, const QString &table, const QString &order)
{
    // Both `table` and `order` go into the SQL as they are, so callers quote the column names
    // themselves. The order has to settle the place of each row, or two dumps of the same data
    // could differ.
    const auto rows =
        CatalogQueries(catalog).records(u"SELECT * FROM \""_s + table + u"\" ORDER BY "_s + order, {}, u"dump"_s);
    QStringList dump;
    for (const QSqlRecord &row : *rows) {
        QStringList values;
        // Null gets a text of its own, because toString() would turn both null and empty into ""
        // and a change from one to the other would go unnoticed.
        for (int i = 0; i < row.count(); ++i)
            values << (row.isNull(i) ? u"<null>"_s : row.value(i).toString());
        dump << values.join(u'|');
    }
    return dump;
}

// Joins the two tables that hold a picture's data, its row and its texts. Comparing this before
// and after an operation also catches changes to rows the test did not think of.
QStringList catalogDump(const Catalog &catalog)
{
    return tableDump(catalog, u"Pictures"_s, u"\"PictureId\""_s) +
           tableDump(catalog, u"MultiLangFields"_s, u"\"TableName\", \"ItemId\", \"LangCode\", \"FieldDefId\""_s);
}

// A picture row as read straight from the database, kept apart from the album's own PictureRow so
// that a check never compares the album with itself.
struct StoredPicture
{
    qint64 PictureId = 0;
    int ProdPictureId = 0;
    int OrderInForm = 0;
    QString PicturePath;
    QString LastUpdate;
};

// Keeps the order in which pictureRows() returns the rows. Tests rely on it: they index the list
// by place and expect OrderInForm to equal the index.
QList<StoredPicture> storedPictures(const Catalog &catalog, qint64 productId)
{
    QList<StoredPicture> pictures;
    for (const QSqlRecord &row : *CatalogQueries(catalog).pictureRows(productId)) {
        pictures << StoredPicture{row.value(u"PictureId"_s).toLongLong(), row.value(u"ProdPictureId"_s).toInt(),
                                  row.value(u"OrderInForm"_s).toInt(), row.value(u"PicturePath"_s).toString(),
                                  row.value(u"LastUpdate"_s).toString()};
    }
    return pictures;
}

QList<qint64> pictureIdsInOrder(const Catalog &catalog, qint64 productId)
{
    QList<qint64> ids;
    for (const StoredPicture &picture : storedPictures(catalog, productId))
        ids << picture.PictureId;
    return ids;
}

// Gives one entry per text row, language code followed by field number: "ES0" is field 0 in
// Spanish and "ES1" field 1. An empty list means that the picture has no text rows at all.
QStringList textLanguages(const Catalog &catalog, qint64 pictureId)
{
    QStringList languages;
    for (const QSqlRecord &row : *CatalogQueries(catalog).pictureTexts(pictureId))
        languages << row.value(u"LangCode"_s).toString() + QString::number(row.value(u"FieldDefId"_s).toInt());
    return languages;
}

// Makes the catalog refuse every `operation` ("INSERT", "DELETE") on `table`.
bool refuse(const Catalog &catalog, const QString &operation, const QString &table)
{
    // The trigger's name is fixed, so this works once per catalog; a second call would meet the
    // existing name and return false. It also blocks the test's own writes of that kind, so all
    // set-up has to come first.
    QSqlQuery query(catalog.database());
    if (catalog.engine() == CatalogEngine::Sqlite)
        return query.exec(u"CREATE TRIGGER \"refuse\" BEFORE "_s + operation + u" ON \""_s + table +
                          u"\" BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    // PostgreSQL triggers cannot carry their body inline as SQLite's do, so the function is
    // created first and the trigger then refers to it. Both fire per row, so a DELETE that matches
    // no row is not refused.
    return query.exec(u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "_s
                      u"$$ BEGIN RAISE EXCEPTION 'refused'; END $$"_s) &&
           query.exec(u"CREATE TRIGGER \"refuse\" BEFORE "_s + operation + u" ON \""_s + table +
                      u"\" FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
}

// The album of product 10001 over a test catalog, with its own data folder (inside
// a folder of its own, so that "../" stays ours), a folder of source pictures, a
// clock the test moves and the stamps handed to the product.
class AlbumBench
{
public:
    // The callbacks capture `this`, so the album sees later changes to `now` and `readOnly`
    // without being told, and the bench has to stay where it was built. The data folder is created
    // in the body, before any test can use the album.
    explicit AlbumBench(TestCatalog &fixture, const QString &editingLang = u"ES"_s)
        : m_fixture(fixture), album(
                                  fixture.catalog(), messages, dataFolder(), [this] { return now; }, editingLang,
                                  [this] { return readOnly; }, [this](const QString &stamp) { stamps << stamp; })
    {
        QDir().mkpath(dataFolder());
    }

    Catalog &catalog() { return m_fixture.catalog(); }
    // Ends in a slash because dataPath() appends the file name directly.
    QString dataFolder() const { return root.path() + u"/data/"_s; }
    QString dataPath(const QString &name) const { return dataFolder() + name; }
    // Lists folders as well as files, so a stray entry of either sort shows up. QDir sorts by name
    // by default, which is why tests can compare with a fixed list.
    QStringList dataFiles() const { return QDir(dataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    // Follows the clock, so it has to be compared before the next advance(); afterwards it gives
    // the text for the new time.
    QString stampText() const { return CatalogDateText(now); }
    // Moves on by more than a minute, from 10:00:00 to 10:01:30 the first time, so that a later
    // write can be told from an earlier one by its stamp.
    void advance() { now = now.addSecs(90); }

    // Returns the full path to hand to the album, or a null string if the file could not be
    // written. The album takes an empty path as a cancelled choice, so a failed set-up surfaces as
    // a wrong outcome.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = sources.path() + u'/' + name;
        return writeFile(path, bytes) ? path : QString();
    }

    // Product 10001 with `count` pictures added through the album.
    bool startWithPictures(int count)
    {
        // The order matters: the product has to exist before it is loaded, and be loaded before
        // the album can add to it. The chain stops at the first step that fails.
        return m_fixture.addProduct(kProduct, u"R1"_s) && album.LoadProductPictures(kProduct).ok && addPictures(count);
    }

    // Adds pictures through the album, each from its own file, a minute and a half apart.
    bool addPictures(int count)
    {
        for (int i = 0; i < count; ++i) {
            advance();
            // Picture i carries pictureBytes(i), and on a new product it gets id 1000100 + i.
            // Tests use this to check which file belongs to which row, for example pictureBytes(1)
            // in Pic1000101.dat.
            if (!album.AddPicture(source(u"foto%1.jpg"_s.arg(i), pictureBytes(char(i)))).done())
                return false;
        }
        return true;
    }

    QTemporaryDir root;
    QTemporaryDir sources;
    const MessageTable messages = BuildMessageTable(SectorVocabulary{});
    QDateTime now{QDate(2026, 3, 14), QTime(10, 0, 0)};
    // Read through a callback at the time of each operation, so a test can set it after the bench
    // is built.
    bool readOnly = false;
    // Grows by one for each stamp the album hands over, including those from set-up. Tests clear
    // it just before the step they measure, or count on from a known size.
    QStringList stamps;

private:
    TestCatalog &m_fixture;

public:
    // Declared after the members it is built from, because members are initialised in declaration
    // order and the constructor passes `messages`, the folder under `root` and callbacks into this
    // object. It is also destroyed first, while those members still exist.
    PictureAlbum album;
};

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot of the same name ending
// in _data. Each run builds its own fixture and bench, so no test depends on rows or files left by
// another.
class PicturesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Needs no catalog, as both texts come from the message table alone. The wording stays plural
    // whatever the count, and the 8 in the limit text has to agree with
    // PictureAlbum::kPictureLimit.
    void countText()
    {
        const MessageTable messages = BuildMessageTable(SectorVocabulary{});
        QCOMPARE(PictureCountText(messages, 0), u"Este Inmueble tiene 0 fotografías asociadas"_s);
        QCOMPARE(PictureCountText(messages, 8), u"Este Inmueble tiene 8 fotografías asociadas"_s);
        QCOMPARE(PictureLimitText(messages), u"No se pueden incluir más de 8 fotografías por Inmueble"_s);
    }

    void firstPicture_data() { TestCatalog::addEngineRows(); }
    void firstPicture()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        AlbumBench bench(fixture);
        // Loading a product without pictures succeeds. The empty album is then recognised by a
        // count of 0, no current picture and index -1.
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);
        QCOMPARE(bench.album.count(), 0);
        QVERIFY(!bench.album.current());
        QCOMPARE(bench.album.currentIndex(), -1);

        const QByteArray bytes = pictureBytes(7);
        const QString source = bench.source(u"fachada.jpg"_s, bytes);
        const AlbumResult added = bench.album.AddPicture(source);
        QCOMPARE(added.outcome, AlbumOutcome::Done);
        QVERIFY2(added.message.isEmpty(), qPrintable(added.message));

        const QList<StoredPicture> stored = storedPictures(bench.catalog(), kProduct);
        QCOMPARE(stored.size(), 1);
        // The first ProdPictureId is 0, so the id is 10001 * 100 + 0 = 1000100, and the file is
        // named after the id and not after fachada.jpg.
        QCOMPARE(stored[0].PictureId, 1000100);
        QCOMPARE(stored[0].ProdPictureId, 0);
        QCOMPARE(stored[0].OrderInForm, 0);
        QCOMPARE(stored[0].PicturePath, u"Pic1000100.dat"_s);
        QCOMPARE(stored[0].LastUpdate, bench.stampText());
        // Comparing the whole folder, and not just looking for the one file, shows that no
        // temporary copy stays behind.
        QCOMPARE(bench.dataFiles(), QStringList{u"Pic1000100.dat"_s});
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), bytes);

        // One stamp for the whole operation, although it writes a picture row and two text rows.
        QCOMPARE(bench.stamps, QStringList{bench.stampText()});
        QCOMPARE(bench.album.count(), 1);
        QCOMPARE(bench.album.currentIndex(), 0);
        QCOMPARE(bench.album.current()->stored.PictureId, 1000100);
        QCOMPARE(bench.album.pictureFilePath(bench.album.current()->stored), bench.dataPath(u"Pic1000100.dat"_s));
        QVERIFY(!bench.album.current()->changed());
        // Title and comments wait empty in the editing language only.
        QCOMPARE(bench.album.current()->texts.entries.size(), 2);
        QCOMPARE(textLanguages(bench.catalog(), 1000100), (QStringList{u"ES0"_s, u"ES1"_s}));
        QCOMPARE(bench.album.lastPictureFolder(), bench.sources.path());
        QCOMPARE(PictureCountText(bench.messages, bench.album.count()),
                 u"Este Inmueble tiene 1 fotografías asociadas"_s);

        // Another album on the same product reads what was written.
        AlbumBench reopened(fixture);
        QVERIFY(reopened.album.LoadProductPictures(kProduct).ok);
        QCOMPARE(reopened.album.count(), 1);
        QCOMPARE(reopened.album.current()->stored, bench.album.current()->stored);
    }

    // A picture file that is a link leading out of the data folder is not the
    // catalog's: the album shows nothing for it, and replacing the picture writes
    // the data folder's own file, never the one the link pointed to.
    void pictureFileLinkedOutside()
    {
        TestCatalog fixture;
        QCOMPARE(fixture.create(CatalogEngine::Sqlite), TestCatalog::Setup::Ready);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(1));
        // A copy, not a reference: replacing the picture below updates the album's current row,
        // while this one stays as it was. Its file name remains valid because a replacement keeps
        // the name.
        const PictureRow row = bench.album.current()->stored;
        const QString file = bench.dataPath(u"Pic1000100.dat"_s);
        const QString inside = bench.dataPath(u"original.jpg"_s);
        const QString outside = bench.root.filePath(u"ajena.jpg"_s);
        QVERIFY(writeFile(inside, pictureBytes(3)) && writeFile(outside, pictureBytes(4)));

        // The old file has to go first, since QFile::link() does not overwrite an existing name. A
        // link that stays inside the data folder is accepted and resolved to the file it points
        // to, here original.jpg.
        QVERIFY(QFile::remove(file) && QFile::link(inside, file));
        QCOMPARE(bench.album.pictureFilePath(row), QFileInfo(inside).canonicalFilePath());
        // Removing `file` now removes the link and leaves its target alone. The new link leads one
        // level above the data folder, so the album answers with an empty path.
        QVERIFY(QFile::remove(file) && QFile::link(outside, file));
        QCOMPARE(bench.album.pictureFilePath(row), QString());

        // Writing through the link would change ajena.jpg. The checks after this show that the
        // link itself was replaced by a regular file, after which the album gives out the path
        // again.
        QVERIFY(bench.album.StorePictureFile(bench.source(u"nueva.jpg"_s, pictureBytes(5))).done());
        QCOMPARE(bytesOf(outside), pictureBytes(4));
        QVERIFY(!QFileInfo(file).isSymLink());
        QCOMPARE(bytesOf(file), pictureBytes(5));
        QCOMPARE(bench.album.pictureFilePath(row), QFileInfo(file).canonicalFilePath());
    }

    void deleteCloseGapAndNextId_data() { TestCatalog::addEngineRows(); }
    void deleteCloseGapAndNextId()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(3));
        // Adds texts in languages the bench is not editing. The album itself made only ES rows, so
        // without these the test could not show that deletion reaches every language.
        for (const QString &id : {u"1000100"_s, u"1000101"_s, u"1000102"_s}) {
            QVERIFY(fixture.addText(u"Pictures"_s, id, u"EN"_s, 0, u"Title"_s));
            QVERIFY(fixture.addText(u"Pictures"_s, id, u"FR"_s, 1, u"Texte"_s));
        }
        QVERIFY(bench.album.select(1).done());
        QCOMPARE(bench.album.current()->stored.PictureId, 1000101);

        bench.advance();
        // Drops the stamps of the three additions, so that the list holds the deletion's alone.
        bench.stamps.clear();
        QCOMPARE(bench.album.DeletePicture().outcome, AlbumOutcome::Done);

        // The order closes up from 0, 2 to 0, 1, while the ids stay as they were. Ids name the
        // files, so renumbering them would part rows from their pictures.
        const QList<StoredPicture> left = storedPictures(bench.catalog(), kProduct);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left[0].PictureId, 1000100);
        QCOMPARE(left[0].OrderInForm, 0);
        QCOMPARE(left[1].PictureId, 1000102);
        QCOMPARE(left[1].OrderInForm, 1);
        QCOMPARE(bench.dataFiles(), (QStringList{u"Pic1000100.dat"_s, u"Pic1000102.dat"_s}));
        // Its texts go in every language; the others' stay.
        QVERIFY(textLanguages(bench.catalog(), 1000101).isEmpty());
        QCOMPARE(textLanguages(bench.catalog(), 1000102), (QStringList{u"EN0"_s, u"ES0"_s, u"ES1"_s, u"FR1"_s}));
        QCOMPARE(bench.stamps, QStringList{bench.stampText()});
        // The picture that took its place is shown.
        QCOMPARE(bench.album.count(), 2);
        QCOMPARE(bench.album.currentIndex(), 1);
        QCOMPARE(bench.album.current()->stored.PictureId, 1000102);

        bench.advance();
        QCOMPARE(bench.album.AddPicture(bench.source(u"nueva.jpg"_s, pictureBytes(9))).outcome, AlbumOutcome::Done);
        // The new number is the highest in use plus one, 2 + 1 = 3; the gap left by 1 is not
        // filled. The place in the order is separate and is simply the next one, 2.
        const QList<StoredPicture> after = storedPictures(bench.catalog(), kProduct);
        QCOMPARE(after.size(), 3);
        QCOMPARE(after[2].ProdPictureId, 3);
        QCOMPARE(after[2].PictureId, 1000103);
        QCOMPARE(after[2].OrderInForm, 2);
        QCOMPARE(bench.album.current()->stored.PictureId, 1000103);
    }

    void deleteShowsNeighbour_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<int>("pictureCount");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<QList<qint64>>("remaining");
        QTest::addColumn<int>("shownIndex");
        // Each case gives the number of pictures, the index deleted, the ids left and the index
        // shown. The shown index stays the same as long as a picture moves into it: deleting 2 of
        // five shows 1000103 at 2. Deleting the last of three falls back to 1, and deleting the
        // only one gives -1.
        const QList<std::tuple<const char *, int, int, QList<qint64>, int>> cases{
            {"third of five", 5, 2, {1000100, 1000101, 1000103, 1000104}, 2},
            {"last of three", 3, 2, {1000100, 1000101}, 1},
            {"first of two", 2, 0, {1000101}, 0},
            {"only one", 1, 0, {}, -1},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const auto &[name, count, deleted, remaining, shown] : cases)
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << count << deleted << remaining << shown;
        }
    }
    void deleteShowsNeighbour()
    {
        QFETCH(int, pictureCount);
        QFETCH(int, deleted);
        QFETCH(QList<qint64>, remaining);
        QFETCH(int, shownIndex);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(pictureCount));
        QVERIFY(bench.album.select(deleted).done());

        QCOMPARE(bench.album.DeletePicture().outcome, AlbumOutcome::Done);
        QCOMPARE(pictureIdsInOrder(bench.catalog(), kProduct), remaining);
        // The places have to run from 0 without gaps whichever picture went.
        for (int i = 0; i < remaining.size(); ++i)
            QCOMPARE(storedPictures(bench.catalog(), kProduct)[i].OrderInForm, i);
        QCOMPARE(bench.dataFiles().size(), remaining.size());
        QCOMPARE(bench.album.count(), remaining.size());
        QCOMPARE(bench.album.currentIndex(), shownIndex);
        if (shownIndex >= 0)
            QCOMPARE(bench.album.current()->stored.PictureId, remaining[shownIndex]);
        else
            QVERIFY(!bench.album.current());
    }

    void pictureLimit_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<int>("present");
        // The two sides of the limit of 8: with seven pictures one more still fits, with eight it
        // is refused.
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            QTest::addRow("%s seven", qPrintable(engine)) << engine << 7;
            QTest::addRow("%s eight", qPrintable(engine)) << engine << 8;
        }
    }
    void pictureLimit()
    {
        QFETCH(int, present);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        // These rows go straight into the catalog and bring no files, so the data folder starts
        // empty and anything found there later comes from the album. ProdPictureId and place are
        // both i.
        for (int i = 0; i < present; ++i)
            QVERIFY2(fixture.addPicture(kProduct, i, i), qPrintable(fixture.lastError()));
        AlbumBench bench(fixture);
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);
        QCOMPARE(bench.album.count(), present);
        const QString source = bench.source(u"otra.jpg"_s, pictureBytes(1));
        const QStringList before = tableDump(bench.catalog(), u"Pictures"_s, u"\"PictureId\""_s);
        bench.stamps.clear();

        const AlbumResult result = bench.album.AddPicture(source);
        // With seven present, numbers 0 to 6 are taken, so the eighth picture gets 7 and its file
        // is Pic1000107.dat.
        if (present < PictureAlbum::kPictureLimit) {
            QCOMPARE(result.outcome, AlbumOutcome::Done);
            QCOMPARE(storedPictures(bench.catalog(), kProduct).size(), 8);
            QCOMPARE(bench.dataFiles(), QStringList{u"Pic1000107.dat"_s});
            return;
        }
        QCOMPARE(result.outcome, AlbumOutcome::LimitReached);
        QCOMPARE(result.message, u"No se pueden incluir más de 8 fotografías por Inmueble"_s);
        QCOMPARE(result.title, u"Añadir Fotografía"_s);
        // A refusal at the limit happens before anything is written: same rows, no file, no stamp.
        QCOMPARE(tableDump(bench.catalog(), u"Pictures"_s, u"\"PictureId\""_s), before);
        QVERIFY(bench.dataFiles().isEmpty());
        QVERIFY(bench.stamps.isEmpty());
        QCOMPARE(bench.album.count(), 8);
    }

    void changeKeepsIdAndName_data() { TestCatalog::addEngineRows(); }
    void changeKeepsIdAndName()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(2));
        QVERIFY(bench.album.select(0).done());
        // Three times as long as the file it replaces, so an incomplete copy or leftovers of the
        // old content would show. The source is a .gif, yet the stored name keeps its .dat ending.
        const QByteArray replacement = pictureBytes(42).repeated(3);
        const QString source = bench.source(u"reforma.gif"_s, replacement);

        bench.advance();
        bench.stamps.clear();
        QCOMPARE(bench.album.StorePictureFile(source).outcome, AlbumOutcome::Done);

        const QList<StoredPicture> stored = storedPictures(bench.catalog(), kProduct);
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[0].PictureId, 1000100);
        QCOMPARE(stored[0].PicturePath, u"Pic1000100.dat"_s);
        QCOMPARE(stored[0].LastUpdate, bench.stampText());
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), replacement);
        // The neighbour keeps its own bytes; only the selected picture is replaced.
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000101.dat"_s)), pictureBytes(1));
        QCOMPARE(bench.dataFiles(), (QStringList{u"Pic1000100.dat"_s, u"Pic1000101.dat"_s}));
        QCOMPARE(bench.stamps, QStringList{bench.stampText()});
        QCOMPARE(bench.album.current()->stored.PictureId, 1000100);
        QVERIFY(!bench.album.current()->changed());
    }

    void moveSwapsOrder_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<qint64>>("order");
        // The two pictures trade places and those between stay put. "Last to first" tells this
        // apart from a shift: a swap gives 1000102, 1000101, 1000100, while inserting at the front
        // would give 1000102, 1000100, 1000101.
        const QList<std::tuple<const char *, int, int, QList<qint64>>> cases{
            {"first down", 0, 1, {1000101, 1000100, 1000102}},
            {"last up", 2, 1, {1000100, 1000102, 1000101}},
            {"last to first", 2, 0, {1000102, 1000101, 1000100}},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const auto &[name, from, to, order] : cases)
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << from << to << order;
        }
    }
    void moveSwapsOrder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<qint64>, order);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(3));
        QVERIFY(bench.album.select(from).done());
        // Remembered before the move, because afterwards the selection has to follow the picture
        // to its new index and not stay at the old one.
        const qint64 moved = bench.album.current()->stored.PictureId;

        bench.advance();
        bench.stamps.clear();
        QCOMPARE(bench.album.MovePicture(from, to).outcome, AlbumOutcome::Done);

        QCOMPARE(pictureIdsInOrder(bench.catalog(), kProduct), order);
        const QList<StoredPicture> stored = storedPictures(bench.catalog(), kProduct);
        for (int i = 0; i < stored.size(); ++i)
            QCOMPARE(stored[i].OrderInForm, i);
        QCOMPARE(bench.stamps, QStringList{bench.stampText()});
        QCOMPARE(bench.album.currentIndex(), to);
        QCOMPARE(bench.album.current()->stored.PictureId, moved);
        QCOMPARE(bench.album.pictures().at(to).PictureId, moved);
        // Files follow their rows, never their places.
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), pictureBytes(0));

        // Moving a picture onto itself, or to a place past the end (index 3 of three pictures), is
        // not an error; it reports Unchanged.
        QCOMPARE(bench.album.MovePicture(to, to).outcome, AlbumOutcome::Unchanged);
        QCOMPARE(bench.album.MovePicture(0, 3).outcome, AlbumOutcome::Unchanged);
    }

    void readOnlyWritesNothing_data() { TestCatalog::addEngineRows(); }
    void readOnlyWritesNothing()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        QVERIFY(fixture.addPicture(kProduct, 0, 0));
        QVERIFY(fixture.addPicture(kProduct, 1, 1));
        // The first picture has no texts in English yet, the second has them.
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000100"_s, u"ES"_s, 0, u"Cocina"_s));
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000100"_s, u"ES"_s, 1, u""_s));
        // The spaces around the title are there to be trimmed: the album has to show "Garden"
        // while the row keeps "  Garden ". The null comment below has to survive in the dump as
        // null.
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000101"_s, u"EN"_s, 0, u"  Garden "_s));
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000101"_s, u"EN"_s, 1, QVariant()));
        AlbumBench bench(fixture, u"EN"_s);
        bench.readOnly = true;
        QVERIFY(writeFile(bench.dataPath(u"Pic1000100.dat"_s), pictureBytes(0)));
        QVERIFY(writeFile(bench.dataPath(u"Pic1000101.dat"_s), pictureBytes(1)));
        // Taken before the product is loaded, so that a write caused merely by showing a picture,
        // such as creating its missing text rows, would also be caught.
        const QStringList before = catalogDump(bench.catalog());
        const QString source = bench.source(u"nueva.jpg"_s, pictureBytes(5));

        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);
        QVERIFY(bench.album.current()->texts.isEmpty());
        QCOMPARE(bench.album.select(1).outcome, AlbumOutcome::Done);
        QCOMPARE(bench.album.current()->texts.entries.size(), 2);
        QCOMPARE(bench.album.current()->texts.entries[0].value, u"Garden"_s);
        // Leaves a real edit pending, so the save calls below have something they could write and
        // the result does not rest on an unchanged picture.
        bench.album.current()->texts.entries[0].value = u"Patio"_s;

        // The automatic save point gives way silently with Unchanged, while an explicit save
        // answers ReadOnly. That is why select() and setEditingLanguage() still succeed below even
        // though an edit is pending.
        QCOMPARE(bench.album.SavePictureIfChanged().outcome, AlbumOutcome::Unchanged);
        QCOMPARE(bench.album.SavePicture().outcome, AlbumOutcome::ReadOnly);
        QCOMPARE(bench.album.AddPicture(source).outcome, AlbumOutcome::ReadOnly);
        QCOMPARE(bench.album.StorePictureFile(source).outcome, AlbumOutcome::ReadOnly);
        QCOMPARE(bench.album.MovePicture(1, 0).outcome, AlbumOutcome::ReadOnly);
        QCOMPARE(bench.album.DeletePicture().outcome, AlbumOutcome::ReadOnly);
        QCOMPARE(bench.album.select(0).outcome, AlbumOutcome::Done);
        // German has no text rows here, so this would have to create some if writing were allowed.
        QCOMPARE(bench.album.setEditingLanguage(u"DE"_s).outcome, AlbumOutcome::Done);

        QCOMPARE(catalogDump(bench.catalog()), before);
        QCOMPARE(bench.dataFiles(), (QStringList{u"Pic1000100.dat"_s, u"Pic1000101.dat"_s}));
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), pictureBytes(0));
        QVERIFY(bench.stamps.isEmpty());
        QCOMPARE(bench.album.count(), 2);
    }

    void nextProdPictureId_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<int>("expected");
        // Numbers go up from the highest one until 99, and after that the lowest free one is
        // taken. {3, 98} gives 99; {0, 1, 3, 99} cannot give 100, so it gives 2. A number of 100
        // would make the id 10001 * 100 + 100 = 1000200, the first id of product 10002.
        const QList<std::tuple<const char *, QList<int>, int>> cases{
            {"highest plus one", {0, 2, 5}, 6},           {"98 gives 99", {3, 98}, 99},
            {"99 gives lowest free", {0, 1, 3, 99}, 2},   {"99 alone gives 0", {99}, 0},
            {"beyond 99 gives lowest free", {0, 150}, 1}, {"seven used", {1, 2, 3, 4, 5, 6, 99}, 0},
        };
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            for (const auto &[name, present, expected] : cases)
                QTest::addRow("%s %s", qPrintable(engine), name) << engine << present << expected;
        }
    }
    void nextProdPictureId()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, expected);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        QVERIFY(fixture.addProduct(kProduct + 1, u"R2"_s));
        // The numbers come from the case, the places are simply 0, 1, 2 and so on. This keeps gaps
        // in ProdPictureId apart from the order in the form.
        for (int i = 0; i < present.size(); ++i)
            QVERIFY2(fixture.addPicture(kProduct, present[i], i), qPrintable(fixture.lastError()));
        AlbumBench bench(fixture);
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);

        QCOMPARE(bench.album.AddPicture(bench.source(u"x.jpg"_s, pictureBytes(3))).outcome, AlbumOutcome::Done);
        // The new picture is the last one, because it is added at the end of the order whatever
        // number it gets, even when that number is lower than the others.
        const StoredPicture added = storedPictures(bench.catalog(), kProduct).last();
        QCOMPARE(added.ProdPictureId, expected);
        QCOMPARE(added.PictureId, kProduct * 100 + expected);
        QCOMPARE(added.OrderInForm, present.size());
        QCOMPARE(added.PicturePath, PictureAlbum::PictureFileName(added.PictureId));
        QCOMPARE(bench.dataFiles(), QStringList{added.PicturePath});
        // The id has to stay under the next product's range: even number 99 gives 1000199, below
        // 1000200.
        QVERIFY(added.PictureId < (kProduct + 1) * 100);
    }

    // An older catalog may already hold a picture whose id lies in the next
    // product's range; the next product's pictures step around it and its file.
    void idOfOlderPictureIsSkipped_data() { TestCatalog::addEngineRows(); }
    void idOfOlderPictureIsSkipped()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct - 1, u"R0"_s));
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        QVERIFY(fixture.addPicture(kProduct - 1, 100, 0)); // PictureId 1000100
        AlbumBench bench(fixture);
        // The older picture's file already has the name that this product's first picture would
        // get, so taking that id would also overwrite its bytes.
        QVERIFY(writeFile(bench.dataPath(u"Pic1000100.dat"_s), "older"));
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);

        QCOMPARE(bench.album.AddPicture(bench.source(u"x.jpg"_s, pictureBytes(3))).outcome, AlbumOutcome::Done);
        // Number 0 would give 1000100, which the other product's row holds, so the album goes on
        // to 1 and 1000101. The id has to be free in the whole table and not just within the
        // product.
        QCOMPARE(pictureIdsInOrder(bench.catalog(), kProduct), QList<qint64>{1000101});
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), QByteArray("older"));
        QCOMPARE(pictureIdsInOrder(bench.catalog(), kProduct - 1), QList<qint64>{1000100});
    }

    void unusableSourceLeavesNothing_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"empty", "missing", "folder", "pattern"}) {
            for (const QString &engine : {u"sqlite"_s, u"postgres"_s})
                QTest::addRow("%s %s", qPrintable(engine), kind) << engine << QString::fromLatin1(kind);
        }
    }
    void unusableSourceLeavesNothing()
    {
        QFETCH(QString, kind);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(1));
        // Gives the pattern below something to match: if casa*.jpg were expanded and not taken
        // literally, this file could be stored in its place.
        QVERIFY(!bench.source(u"casa1.jpg"_s, pictureBytes(8)).isEmpty());
        // Stays empty for the "empty" case, which stands for a choice the user gave up.
        QString source;
        if (kind == u"missing")
            source = bench.sources.path() + u"/no-existe.jpg"_s;
        else if (kind == u"folder")
            source = bench.sources.path();
        else if (kind == u"pattern")
            source = bench.source(u"casa*.jpg"_s, pictureBytes(9)); // would also match casa1.jpg
        const QStringList before = catalogDump(bench.catalog());
        const QStringList filesBefore = bench.dataFiles();
        bench.stamps.clear();

        const AlbumResult added = bench.album.AddPicture(source);
        QCOMPARE(added.outcome, AlbumOutcome::Cancelled);
        // Only an empty path is cancelled without a word. The other three kinds are also Cancelled
        // but say why, so the outcome alone does not tell whether there is a message to show.
        QCOMPARE(added.message.isEmpty(), kind == u"empty");
        QCOMPARE(catalogDump(bench.catalog()), before);
        QCOMPARE(bench.dataFiles(), filesBefore);
        QVERIFY(bench.stamps.isEmpty());
        QCOMPARE(bench.album.count(), 1);
        QCOMPARE(bench.album.current()->stored.PictureId, 1000100);

        // The same for a replacement: the picture keeps its file.
        QCOMPARE(bench.album.StorePictureFile(source).outcome, AlbumOutcome::Cancelled);
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), pictureBytes(0));
        QCOMPARE(catalogDump(bench.catalog()), before);
        QVERIFY(bench.stamps.isEmpty());
    }

    // A write that the catalog refuses half way leaves rows and files as they were.
    void refusedWriteLeavesNothing_data()
    {
        TestCatalog::addEngineColumn();
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        // Refusing the text rows leaves the insert into Pictures itself allowed, so an addition
        // can fail after part of it was accepted. Refusing their deletion does the same for
        // DeletePicture().
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            QTest::addRow("%s add", qPrintable(engine)) << engine << u"INSERT"_s << u"Pictures"_s;
            QTest::addRow("%s add texts", qPrintable(engine)) << engine << u"INSERT"_s << u"MultiLangFields"_s;
            QTest::addRow("%s delete texts", qPrintable(engine)) << engine << u"DELETE"_s << u"MultiLangFields"_s;
        }
    }
    void refusedWriteLeavesNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        AlbumBench bench(fixture);
        QVERIFY(bench.startWithPictures(2));
        QVERIFY(fixture.addText(u"Pictures"_s, u"1000100"_s, u"EN"_s, 0, u"Hall"_s));
        QVERIFY(bench.album.select(0).done());
        // Comes after the pictures, the extra text and the selection, since all of these may write
        // and would be refused as well.
        QVERIFY(refuse(bench.catalog(), operation, table));
        const QStringList before = catalogDump(bench.catalog());
        const QStringList filesBefore = bench.dataFiles();
        bench.stamps.clear();

        // The refused operation decides which album call is tried: INSERT an addition, DELETE the
        // deletion of the selected picture.
        const AlbumResult result = operation == u"INSERT"_s
                                       ? bench.album.AddPicture(bench.source(u"x.jpg"_s, pictureBytes(4)))
                                       : bench.album.DeletePicture();
        QCOMPARE(result.outcome, AlbumOutcome::Failed);
        QVERIFY(!result.message.isEmpty());
        QCOMPARE(catalogDump(bench.catalog()), before);
        // The database can undo its rows by itself, but files take no part in a transaction, so
        // the album has to put them right on its own. No new file may stay, and the picture that
        // was to be deleted keeps its bytes.
        QCOMPARE(bench.dataFiles(), filesBefore);
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), pictureBytes(0));
        QVERIFY(bench.stamps.isEmpty());
        QCOMPARE(bench.album.count(), 2);
        // The album's own state has to match the unchanged catalog too: same count, same picture
        // shown.
        QCOMPARE(bench.album.current()->stored.PictureId, 1000100);
    }

    void savePoint_data() { TestCatalog::addEngineRows(); }
    void savePoint()
    {
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        // Inserted directly and not through the album, so neither picture has been stamped yet;
        // the save points below depend on that.
        QVERIFY(fixture.addPicture(kProduct, 0, 0));
        QVERIFY(fixture.addPicture(kProduct, 1, 1));
        AlbumBench bench(fixture);
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);

        // A row never stamped is saved at the first save point, then no longer.
        QVERIFY(bench.album.current()->changed());
        QCOMPARE(bench.album.SavePictureIfChanged().outcome, AlbumOutcome::Done);
        QCOMPARE(bench.stamps.size(), 1);
        QCOMPARE(bench.album.SavePictureIfChanged().outcome, AlbumOutcome::Unchanged);
        QCOMPARE(bench.stamps.size(), 1);

        // Clicking another picture saves the edited one.
        bench.advance();
        // Entry 0 is the title and entry 1 the comments, matching the field numbers. Editing the
        // entry in place is enough for changed() to notice.
        bench.album.current()->texts.entries[0].value = u"Fachada principal"_s;
        QVERIFY(bench.album.current()->changed());
        QCOMPARE(bench.album.select(1).outcome, AlbumOutcome::Done);
        QCOMPARE(bench.stamps.size(), 2);
        QCOMPARE(bench.stamps.last(), bench.stampText());
        QCOMPARE(storedPictures(bench.catalog(), kProduct)[0].LastUpdate, bench.stampText());
        // Reads the text from the catalog, because the album's memory would show the edit even if
        // it had not been saved.
        const auto titles = CatalogQueries(bench.catalog()).itemTexts(u"Pictures"_s, u"1000100"_s, u"ES"_s);
        QCOMPARE(titles->at(0).value(u"FieldValue"_s).toString(), u"Fachada principal"_s);
        QCOMPARE(bench.album.currentIndex(), 1);

        // Leaving the second picture stamps it, as it was never stamped.
        QCOMPARE(bench.album.select(0).outcome, AlbumOutcome::Done);
        // The clock has not moved since the previous save, so this third stamp has the same text
        // as the second. It is the count that shows that another save took place.
        QCOMPARE(bench.stamps.size(), 3);
        QCOMPARE(storedPictures(bench.catalog(), kProduct)[1].LastUpdate, bench.stampText());
        QCOMPARE(bench.album.current()->texts.entries[0].value, u"Fachada principal"_s);

        // Switching the language saves first, then shows the new language's empty rows.
        bench.advance();
        bench.album.current()->texts.entries[1].value = u"Orientada al sur"_s;
        QCOMPARE(bench.album.setEditingLanguage(u"EN"_s).outcome, AlbumOutcome::Done);
        QCOMPARE(bench.stamps.size(), 4);
        QCOMPARE(bench.album.editingLanguage(), u"EN"_s);
        QCOMPARE(bench.album.current()->texts.langCode, u"EN"_s);
        QCOMPARE(bench.album.current()->texts.entries[1].value, QString());
        // The English rows are created as soon as the language is shown, next to the Spanish ones,
        // which stay.
        QCOMPARE(textLanguages(bench.catalog(), 1000100), (QStringList{u"EN0"_s, u"EN1"_s, u"ES0"_s, u"ES1"_s}));
        const auto comments = CatalogQueries(bench.catalog()).itemTexts(u"Pictures"_s, u"1000100"_s, u"ES"_s);
        QCOMPARE(comments->at(1).value(u"FieldValue"_s).toString(), u"Orientada al sur"_s);
    }

    // A stored path that is not a bare file name must never reach anything but
    // a file of the data folder.
    void deleteWithOddPath_data()
    {
        TestCatalog::addEngineColumn();
        // A QVariant, because a null path and an empty one are separate cases and a QString column
        // would not keep them apart in the database.
        QTest::addColumn<QVariant>("path");
        // From the data folder, "../fuera.dat" leads to a file beside it, "*" would match every
        // file if taken as a pattern, and "." is the folder itself.
        for (const QString &engine : {u"sqlite"_s, u"postgres"_s}) {
            QTest::addRow("%s null", qPrintable(engine)) << engine << QVariant();
            QTest::addRow("%s empty", qPrintable(engine)) << engine << QVariant(u""_s);
            QTest::addRow("%s parent", qPrintable(engine)) << engine << QVariant(u"../fuera.dat"_s);
            QTest::addRow("%s pattern", qPrintable(engine)) << engine << QVariant(u"*"_s);
            QTest::addRow("%s dot", qPrintable(engine)) << engine << QVariant(u"."_s);
        }
    }
    void deleteWithOddPath()
    {
        QFETCH(QVariant, path);
        TestCatalog fixture;
        QV_OPEN_TEST_CATALOG(fixture);
        QVERIFY(fixture.addProduct(kProduct, u"R1"_s));
        QVERIFY(fixture.addPicture(kProduct, 0, 0));
        // Has no WHERE because the table holds just the one picture. Binding the path as a
        // parameter lets null through as a real null.
        QVERIFY(fixture.exec(u"UPDATE \"Pictures\" SET \"PicturePath\" = ?"_s, {path}));
        AlbumBench bench(fixture);
        const QString outside = bench.root.path() + u"/fuera.dat"_s;
        // Has the name the picture would normally use, but its row no longer points to it. It has
        // to stay, so the deletion must go by the stored path and not work out a name from the id.
        QVERIFY(writeFile(bench.dataPath(u"Pic1000100.dat"_s), "keep"));
        QVERIFY(writeFile(outside, "outside"));
        QVERIFY(bench.album.LoadProductPictures(kProduct).ok);

        // The odd path does not block the deletion: the row goes and only the file step is passed
        // over.
        QCOMPARE(bench.album.DeletePicture().outcome, AlbumOutcome::Done);
        QVERIFY(storedPictures(bench.catalog(), kProduct).isEmpty());
        QCOMPARE(bytesOf(bench.dataPath(u"Pic1000100.dat"_s)), QByteArray("keep"));
        QCOMPARE(bytesOf(outside), QByteArray("outside"));
        QVERIFY(QFileInfo(bench.dataFolder()).isDir());
    }
};

// Runs without a GUI, as nothing here opens a window. The class is declared in a .cpp, so the code
// moc generates for Q_OBJECT has to be included after it.
QV_TEST_GUILESS_MAIN(PicturesTest)
#include "tst_pictures.moc"
