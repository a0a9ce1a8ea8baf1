/*
 * Tests the generator of demonstration data in two parts. The photo tests call the drawing and
 * encoding functions directly and read the results back through Qt's image reader, so the encoders
 * are checked against a decoder that is not their own. The folder tests share one catalogue:
 * initTestCase() runs the demo command once in a temporary folder and opens what it made, and
 * later slots query it. Qt Test runs slots in the order they are declared, which matters here.
 * secondRunRefusesAndChangesNothing() closes the shared catalogue for good, so a slot that queries
 * it has to stand before that one.
 */
#include "catalog/Catalog.h"
#include "catalog/CatalogDate.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoPhotos.h"
#include "support/CliRun.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;
using demo::PhotoFormat;
using demo::PhotoRequest;
using demo::PhotoScene;

// Needed for the scene and format columns of the data tests, which hold their values as QVariant.
Q_DECLARE_METATYPE(demo::PhotoScene)
Q_DECLARE_METATYPE(demo::PhotoFormat)

namespace {

// What came back from reading an encoded picture. The error text means something only if the image
// is null, so callers test that first.
struct Decoded
{
    QByteArray format;
    QImage image;
    QString error;
};

// No format is given to the reader, so it must recognise the type from the bytes; that makes the
// reported format a check on the encoder.
Decoded decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded decoded;
    // Asked before read(), because a reader that has used up its only image may report an empty
    // format.
    decoded.format = reader.format();
    decoded.image = reader.read();
    decoded.error = reader.errorString();
    return decoded;
}

// Mean absolute difference per channel; both images must have the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both images are brought to the same 32-bit layout, so a scan line can be read as QRgb
    // whatever the decoder returned, including palette indices from a GIF.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // Needs 64 bits: black against white at 4000 x 3000 adds up to 12,000,000 x 765 =
    // 9,180,000,000.
    qint64 total = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            total += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                     std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // The result is on the 0 to 255 scale of one channel. Two pixels that differ by 6 in a single
    // red value give 6 / (3 x 2 x 1) = 1.0.
    return double(total) / (3.0 * x.width() * x.height());
}

// Colours that the GIF palette holds exactly, so they must survive the dithering untouched.
QRgb paletteColour(int r, int g, int b)
{
    // Six levels of red, seven of green and six of blue make 252 colours. (3, 4, 1) gives 153,
    // 170, 51. Multiplying first matters, as 3 / 5 would already be 0. Green does not divide
    // evenly: level 1 is 42.5 cut to 42, and the encoder's palette has to round the same way for
    // the exact comparison to hold.
    return qRgb(r * 255 / 5, g * 255 / 6, b * 255 / 5);
}

// Builds a test image purely from palette colours. Any pattern name other than "noise" and
// "stripes" gives a single colour.
QImage paletteImage(QSize size, const QString &pattern)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    demo::Random random(99);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // In the stripes case the three channels change at different rates. At x = 8, y = 4
            // the levels are 1, 1 and 12 % 6 = 0, which is the colour 51, 42, 0.
            if (pattern == u"noise")
                line[x] = paletteColour(random.between(0, 5), random.between(0, 6), random.between(0, 5));
            else if (pattern == u"stripes")
                line[x] = paletteColour((x / 7) % 6, (y / 3) % 7, (x + y) % 6);
            else
                line[x] = paletteColour(3, 4, 1);
        }
    }
    return image;
}

// MD5 serves as a fingerprint to see whether a file has changed, not as protection.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ photos

    void photosAreDeterministic()
    {
        const PhotoRequest request{PhotoScene::Garden, QSize(1600, 1200), PhotoFormat::Jpeg, 42};
        const QByteArray first = demo::MakePhoto(request);
        // Checked first, because two empty results would also compare as equal.
        QVERIFY(!first.isEmpty());
        QCOMPARE(demo::MakePhoto(request), first);
        // One field is changed at a time, so seed and scene must each affect the picture by
        // themselves.
        PhotoRequest otherSeed = request;
        otherSeed.seed = 43;
        QVERIFY(demo::MakePhoto(otherSeed) != first);
        PhotoRequest otherScene = request;
        otherScene.scene = PhotoScene::SeaView;
        QVERIFY(demo::MakePhoto(otherScene) != first);
    }

    void parallelPhotosMatchSerialOnesInOrder()
    {
        // Seven requests go through all four scenes, and the fourth is a GIF, so jobs of different
        // kinds are mixed.
        QList<PhotoRequest> requests;
        for (quint32 i = 0; i < 7; ++i)
            requests << PhotoRequest{static_cast<PhotoScene>(i % 4), QSize(800, 600),
                                     i == 3 ? PhotoFormat::Gif : PhotoFormat::Jpeg, i};
        QList<int> order;
        QList<QByteArray> delivered;
        // The callback appends to two lists without a lock, so it relies on being called for one
        // picture at a time. Pictures may be finished in any order, but must be handed over by
        // rising index.
        QVERIFY(demo::MakePhotos(
            requests,
            [&](int index, const QByteArray &bytes) {
                order << index;
                delivered << bytes;
                return true;
            },
            3));
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        // Each picture made in parallel must equal, byte for byte, the one made alone from the
        // same request.
        for (int i = 0; i < requests.size(); ++i)
            QCOMPARE(delivered.at(i), demo::MakePhoto(requests.at(i)));
    }

    void makePhotosStopsWhenDeliveryFails()
    {
        QList<PhotoRequest> requests(12, PhotoRequest{PhotoScene::Interior, QSize(400, 300), PhotoFormat::Jpeg, 1});
        int calls = 0;
        auto deliver = [&](int index, const QByteArray &) {
            ++calls;
            return index < 2;
        };
        // Delivery accepts indices 0 and 1 and refuses 2. That makes three calls, and none of the
        // other nine pictures may be handed over after the refusal, even if some are already
        // drawn.
        QVERIFY(!demo::MakePhotos(requests, deliver, 2));
        QCOMPARE(calls, 3);
    }

    void photosDecodeAtTheirSize_data()
    {
        QTest::addColumn<PhotoScene>("scene");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<PhotoFormat>("format");
        QTest::addColumn<QByteArray>("expectedFormat");
        QTest::newRow("house, jpeg 4:3") << PhotoScene::HouseFront << QSize(1600, 1200) << PhotoFormat::Jpeg
                                         << "jpeg"_ba;
        QTest::newRow("interior, jpeg portrait")
            << PhotoScene::Interior << QSize(1200, 1600) << PhotoFormat::Jpeg << "jpeg"_ba;
        QTest::newRow("garden, jpeg 2048") << PhotoScene::Garden << QSize(2048, 1536) << PhotoFormat::Jpeg << "jpeg"_ba;
        QTest::newRow("sea, jpeg 4000") << PhotoScene::SeaView << QSize(4000, 3000) << PhotoFormat::Jpeg << "jpeg"_ba;
        // The odd width tests the row padding: with 24-bit pixels a row has 1601 x 3 = 4803 bytes
        // and must be filled up to 4804, a multiple of four.
        QTest::newRow("house, bmp odd width")
            << PhotoScene::HouseFront << QSize(1601, 1201) << PhotoFormat::Bmp << "bmp"_ba;
        QTest::newRow("garden, gif") << PhotoScene::Garden << QSize(1600, 1200) << PhotoFormat::Gif << "gif"_ba;
        QTest::newRow("sea, gif portrait") << PhotoScene::SeaView << QSize(1200, 1600) << PhotoFormat::Gif << "gif"_ba;
    }

    void photosDecodeAtTheirSize()
    {
        QFETCH(PhotoScene, scene);
        QFETCH(QSize, size);
        QFETCH(PhotoFormat, format);
        QFETCH(QByteArray, expectedFormat);
        // The drawing itself is kept as the reference, so the difference measured below comes from
        // encoding alone.
        const QImage drawn = demo::DrawPhoto(scene, size, 7);
        QCOMPARE(drawn.size(), size);
        const Decoded decoded = decode(demo::Encode(drawn, format));
        QVERIFY2(!decoded.image.isNull(), qPrintable(decoded.error));
        QCOMPARE(decoded.format, expectedFormat);
        // Must come before meanDifference(), which walks both images with the width and height of
        // the first.
        QCOMPARE(decoded.image.size(), size);
        const double difference = meanDifference(drawn, decoded.image);
        // Each format has its own tolerance on the 0 to 255 scale: none for BMP, 6 (about 2.4 %)
        // for JPEG and 20 (about 7.8 %) for GIF, which has to make do with its palette.
        switch (format) {
        case PhotoFormat::Bmp:
            QCOMPARE(difference, 0.0); // lossless, row padding included
            break;
        case PhotoFormat::Jpeg:
            QVERIFY2(difference < 6, qPrintable(QString::number(difference)));
            break;
        case PhotoFormat::Gif: // 252 colours and dithering, but the same picture
            QVERIFY2(difference < 20, qPrintable(QString::number(difference)));
            break;
        }
    }

    // Two seeds for each of the four scenes give eight rows. The seed is part of the row name to
    // keep the names distinct.
    void jpegSizesAreLikePhotographs_data()
    {
        QTest::addColumn<PhotoScene>("scene");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {11u, 12u}) {
            QTest::addRow("house %u", seed) << PhotoScene::HouseFront << seed;
            QTest::addRow("interior %u", seed) << PhotoScene::Interior << seed;
            QTest::addRow("garden %u", seed) << PhotoScene::Garden << seed;
            QTest::addRow("sea %u", seed) << PhotoScene::SeaView << seed;
        }
    }

    // A flat drawing of this size compresses to a few tens of KB; a camera photo does not.
    void jpegSizesAreLikePhotographs()
    {
        QFETCH(PhotoScene, scene);
        QFETCH(quint32, seed);
        // At 1600 x 1200 = 1,920,000 pixels the limits of 300 KB and 2 MB mean about 1.3 to 8.7
        // bits per pixel.
        const QByteArray jpeg = demo::MakePhoto({scene, QSize(1600, 1200), PhotoFormat::Jpeg, seed});
        QVERIFY2(jpeg.size() > 300 * 1024, qPrintable(QString::number(jpeg.size())));
        QVERIFY2(jpeg.size() < 2 * 1024 * 1024, qPrintable(QString::number(jpeg.size())));
    }

    void gifKeepsPaletteColoursExactly_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("pattern");
        // Noise fills the LZW table again and again; one colour grows codes to 12 bits.
        QTest::newRow("noise 1600x1200") << QSize(1600, 1200) << u"noise"_s;
        QTest::newRow("stripes 1601x1201") << QSize(1601, 1201) << u"stripes"_s;
        QTest::newRow("one colour 1601x1201") << QSize(1601, 1201) << u"flat"_s;
        // The smallest possible picture: a single colour index between the control codes of the
        // data stream.
        QTest::newRow("one pixel") << QSize(1, 1) << u"noise"_s;
        // Here x / 7 and y / 3 are 0 throughout, so red and green stay at level 0 and just blue
        // varies, running through its six levels.
        QTest::newRow("7x3") << QSize(7, 3) << u"stripes"_s;
    }

    void gifKeepsPaletteColoursExactly()
    {
        QFETCH(QSize, size);
        QFETCH(QString, pattern);
        const QImage image = paletteImage(size, pattern);
        const QByteArray gif = demo::EncodeGif(image);
        // A GIF opens with this signature and closes with a semicolon as its trailer. The end is
        // tested separately because a decoder may accept a file that lacks it.
        QVERIFY(gif.startsWith("GIF89a"));
        QVERIFY(gif.endsWith(';'));
        const Decoded decoded = decode(gif);
        QVERIFY2(!decoded.image.isNull(), qPrintable(decoded.error));
        QCOMPARE(decoded.format, "gif"_ba);
        // Compared pixel by pixel with no tolerance, which works because the source holds palette
        // colours alone. The conversion is there because the decoder may return another pixel
        // format.
        QCOMPARE(decoded.image.convertToFormat(QImage::Format_RGB32), image);
    }

    // The logo is tried as GIF and the map as JPEG. The map is then drawn and encoded twice with
    // the same seed, and must give the same bytes.
    void logoAndMapDecode()
    {
        const Decoded logo = decode(demo::EncodeGif(demo::DrawAgencyLogo(QSize(480, 480))));
        QCOMPARE(logo.image.size(), QSize(480, 480));
        const Decoded map = decode(demo::EncodeJpeg(demo::DrawLocationMap(QSize(1200, 900), 3)));
        QCOMPARE(map.image.size(), QSize(1200, 900));
        QCOMPARE(demo::EncodeJpeg(demo::DrawLocationMap(QSize(1200, 900), 3)),
                 demo::EncodeJpeg(demo::DrawLocationMap(QSize(1200, 900), 3)));
    }

    // ------------------------------------------------------------ the demo folder

    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_dataDir = m_folder.filePath(u"demo datos"_s); // a blank in the path on purpose
        const TestSupport::CliRun run = TestSupport::RunCli({u"demo"_s, m_dataDir});
        // Kept so that commandPrintsProgressAndSummary() can check the output without running the
        // slow command again.
        m_firstRunOutput = run.out;
        QVERIFY2(run.ok(), qPrintable(run.err));
        const CatalogOpenResult opened =
            m_catalog.OpenCatalog(CatalogLocation::sqliteFile(QDir(m_dataDir).filePath(u"Quorvia.qdb"_s)));
        QVERIFY2(opened.ok, qPrintable(opened.message));
    }

    // Called after the last slot. By then the second-run test has normally closed the catalogue
    // already, so this close also has to work on one that is not open.
    void cleanupTestCase() { m_catalog.CloseCatalog(); }

    void commandPrintsProgressAndSummary()
    {
        QVERIFY(m_firstRunOutput.contains(u"Fotografías: "_s));
        // The six zones are the ones listed by name in the next test.
        QVERIFY2(m_firstRunOutput.contains(u"40 inmuebles en 6 zonas"_s), qPrintable(m_firstRunOutput));
    }

    void productsCoverZonesAndStatuses()
    {
        QSqlQuery query(m_catalog.database());
        QVERIFY(query.exec(uR"(SELECT "ProductId", "PriceAmount", "PriceCurrency", "IsNew", "SaleZone", "LastUpdate" )"
                           uR"(FROM "Products" ORDER BY "ProductId")"_s));
        QMap<int, int> statuses;
        QSet<QString> zones;
        // Product numbers start at 10001 and must have no gaps. The counter moves on with each
        // row, so after 40 rows it stands at 10041 and the difference below is the row count.
        int expectedId = 10001;
        while (query.next()) {
            QCOMPARE(query.value(0).toInt(), expectedId++);
            QVERIFY(query.value(1).toDouble() > 0);
            QCOMPARE(query.value(2).toString(), u"EUR"_s);
            // Despite its name the IsNew column holds three values, 0, 1 and 2, and all of them
            // must occur. Rows with 1 are the featured ones, held to the limit at the end.
            ++statuses[query.value(3).toInt()];
            zones.insert(query.value(4).toString());
            QVERIFY2(CatalogDateFromText(query.value(5).toString()).isValid(), qPrintable(query.value(5).toString()));
        }
        QCOMPARE(expectedId - 10001, DemoProductCount);
        QCOMPARE(zones,
                 (QSet<QString>{u"Valencia"_s, u"Alicante"_s, u"Dénia"_s, u"Xàbia"_s, u"L'Eliana"_s, u"Altea"_s}));
        QCOMPARE(statuses.keys(), (QList<int>{0, 1, 2}));
        QVERIFY(statuses.value(1) <= DemoMaxFeatured);
    }

    void referencesAreValidAndUnique()
    {
        QSqlQuery query(m_catalog.database());
        QVERIFY(query.exec(uR"(SELECT "ProductRef" FROM "Products")"_s));
        // One to ten characters: digits, capital letters, hyphen and underscore. The anchors make
        // the whole reference match and not just a part of it.
        static const QRegularExpression valid(u"^[1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ\\-_]{1,10}$"_s);
        QSet<QString> seen;
        while (query.next()) {
            const QString reference = query.value(0).toString();
            QVERIFY2(valid.match(reference).hasMatch(), qPrintable(reference));
            QVERIFY2(!seen.contains(reference), qPrintable(reference));
            seen.insert(reference);
        }
        // Together with the duplicate check above, this shows that there are as many different
        // references as products.
        QCOMPARE(seen.size(), DemoProductCount);
    }

    void fieldValuesFollowTheirTypes()
    {
        QSqlQuery definitions(m_catalog.database());
        QVERIFY(definitions.exec(uR"(SELECT "FieldDefId", "Type", "Choices" FROM "ProductFieldDef" )"
                                 uR"(WHERE "Type" <> 'I' ORDER BY "FieldDefId")"_s));
        QMap<int, std::pair<QString, int>> publicFields; // id → type, option count
        while (definitions.next())
            publicFields.insert(
                definitions.value(0).toInt(),
                {definitions.value(1).toString(), int(definitions.value(2).toString().split(u'|').size())});
        // The keys are unique and sorted, so a first key of 0 and a last key of size - 1 prove
        // that the numbering has no gaps.
        QCOMPARE(publicFields.keys().first(), 0);
        QCOMPARE(publicFields.keys().last(), int(publicFields.size()) - 1);

        QSqlQuery values(m_catalog.database());
        QVERIFY(values.exec(uR"(SELECT "ProductId", "FieldDefId", "FieldValue" FROM "ProductFields" )"
                            uR"(ORDER BY "ProductId", "FieldDefId")"_s));
        // The query sorts by field number, so each list comes out in the same order as the map's
        // keys. The comparison at the end then demands exactly one value per public field for each
        // product.
        QMap<int, QList<int>> idsByProduct;
        while (values.next()) {
            const int fieldId = values.value(1).toInt();
            const QString value = values.value(2).toString();
            idsByProduct[values.value(0).toInt()] << fieldId;
            QVERIFY2(publicFields.contains(fieldId), "only public fields in a new product");
            const auto [type, optionCount] = publicFields.value(fieldId);
            if (type == u"B"_s) {
                QVERIFY2(value == u"0"_s || value == u"1"_s, qPrintable(value));
            } else if (type == u"O"_s) {
                // An option is stored as text holding its position, counted from 0, so three
                // choices allow 0, 1 and 2. The flag is needed because toInt() gives 0 for text
                // that is no number, and 0 would pass as the first option.
                bool isNumber = false;
                const int option = value.toInt(&isNumber);
                QVERIFY2(isNumber && option >= 0 && option < optionCount, qPrintable(value));
            }
        }
        QCOMPARE(idsByProduct.size(), DemoProductCount);
        for (const QList<int> &ids : std::as_const(idsByProduct))
            QCOMPARE(ids, publicFields.keys());
    }

    void everyPictureHasItsFileInAlbumOrder()
    {
        // The LEFT JOIN keeps products that have no pictures: each gives one row whose picture
        // columns are null.
        QSqlQuery query(m_catalog.database());
        QVERIFY(query.exec(uR"(SELECT p."ProductId", "ProdPictureId", "PictureId", "OrderInForm", "PicturePath" )"
                           uR"(FROM "Products" p LEFT JOIN "Pictures" pi ON pi."ProductId" = p."ProductId" )"
                           uR"(ORDER BY p."ProductId", "OrderInForm")"_s));
        QMap<int, int> countByProduct;
        QMap<QByteArray, int> formats;
        int portrait = 0;
        int larger = 0;
        while (query.next()) {
            const int productId = query.value(0).toInt();
            // Adding 0 creates the entry for the product, so that one without photos is counted
            // too, with 0.
            countByProduct[productId] += 0;
            if (query.value(2).isNull())
                continue; // a product without photos
            const int prodPictureId = query.value(1).toInt();
            const int pictureId = query.value(2).toInt();
            // Product 10001 with picture 0 has the id 1000100, and so the file Pic1000100.dat, the
            // name that failureLeavesNothingBehind() blocks.
            QCOMPARE(pictureId, productId * 100 + prodPictureId);
            // Compares with the number of pictures seen so far for this product, then adds one. It
            // depends on the rows arriving sorted by product and position.
            QCOMPARE(query.value(3).toInt(), countByProduct[productId]++); // 0, 1, 2 … without gaps
            const QString fileName = query.value(4).toString();
            QCOMPARE(fileName, u"Pic"_s + QString::number(pictureId) + u".dat"_s);
            // The .dat suffix names no image type, so the reader has to find the format from the
            // content.
            QImageReader reader(QDir(m_dataDir).filePath(fileName));
            QVERIFY2(reader.canRead(), qPrintable(fileName + u": "_s + reader.errorString()));
            ++formats[reader.format()];
            const QSize size = reader.size();
            QVERIFY2(std::max(size.width(), size.height()) >= 1600, qPrintable(fileName));
            portrait += size.height() > size.width() ? 1 : 0;
            larger += size.width() > 1601 ? 1 : 0;
        }
        QCOMPARE(countByProduct.size(), DemoProductCount);
        QList<int> counts = countByProduct.values();
        std::sort(counts.begin(), counts.end());
        // The smallest album must be empty and the largest must have eight pictures, so both
        // extremes appear in the demo data.
        QCOMPARE(counts.first(), 0);
        QCOMPARE(counts.last(), 8);
        // QMap keeps its keys sorted, hence the alphabetical list. All three formats must occur,
        // with JPEG outnumbering the other two together.
        QCOMPARE(formats.keys(), (QList<QByteArray>{"bmp", "gif", "jpeg"}));
        QVERIFY(formats.value("jpeg") > formats.value("bmp") + formats.value("gif"));
        QVERIFY(portrait > 0);
        QVERIFY(larger > 0);
        // No stray picture files beside those the rows name.
        const QStringList files = QDir(m_dataDir).entryList({u"Pic*.dat"_s}, QDir::Files);
        // The sum of the albums is the number of picture rows. Their ids differ and each file was
        // opened above, so an equal number of files means that none is left over.
        int rows = 0;
        for (int count : std::as_const(counts))
            rows += count;
        QCOMPARE(int(files.size()), rows);
    }

    void textsInSpanishAndEnglish()
    {
        QSqlQuery query(m_catalog.database());
        QVERIFY(query.exec(
            uR"(SELECT "TableName", "ItemId", "LangCode", "FieldDefId", "FieldValue" FROM "MultiLangFields")"_s));
        QMap<QString, QSet<QString>> productTexts; // item → "ES0", "EN1" … of non-empty texts
        QSet<QString> titledPictures;
        QSet<QString> corpTexts;
        while (query.next()) {
            const QString table = query.value(0).toString();
            // Language code and field number form one key, such as "ES0" for field 0 in Spanish.
            const QString key = query.value(2).toString() + query.value(3).toString();
            // A text made of blanks counts as missing.
            const bool filled = !query.value(4).toString().trimmed().isEmpty();
            if (table == u"Products"_s && filled)
                productTexts[query.value(1).toString()].insert(key);
            else if (table == u"Pictures"_s && filled && query.value(3).toInt() == 0)
                titledPictures.insert(query.value(1).toString() + query.value(2).toString());
            else if (table == u"CorpInfo"_s && filled)
                corpTexts.insert(key);
        }
        QCOMPARE(productTexts.size(), DemoProductCount);
        for (const QSet<QString> &keys : std::as_const(productTexts))
            QCOMPARE(keys, (QSet<QString>{u"ES0"_s, u"ES1"_s, u"EN0"_s, u"EN1"_s}));
        // Makes sure the loop below has something to check, since it would pass on an empty set.
        QVERIFY(titledPictures.size() > 10);
        for (const QString &titled : std::as_const(titledPictures)) {
            // The last two letters are the language. Swapping them gives the key of the same
            // picture in the other language, which must be there too, so no title exists in one
            // language alone.
            const QString other = titled.left(titled.size() - 2) + (titled.endsWith(u"ES"_s) ? u"EN"_s : u"ES"_s);
            QVERIFY2(titledPictures.contains(other), qPrintable(titled));
        }
        for (const QString &language : {u"ES"_s, u"EN"_s})
            for (int field = 0; field < 5; ++field)
                QVERIFY2(corpTexts.contains(language + QString::number(field)), qPrintable(language));
    }

    void corporateDataIsFilled()
    {
        QSqlQuery query(m_catalog.database());
        QVERIFY(query.exec(uR"(SELECT * FROM "CorpInfo")"_s));
        QVERIFY(query.next());
        const QSqlRecord row = query.record();
        for (const QString &column : {u"Name"_s, u"CIF"_s, u"Address"_s, u"PostalCode"_s, u"Phone"_s, u"Fax"_s,
                                      u"Cellular"_s, u"MRinfo0"_s, u"MRinfo6"_s})
            QVERIFY2(!row.value(column).toString().trimmed().isEmpty(), qPrintable(column));
        QCOMPARE(row.value(u"Zone"_s).toString(), u"Valencia"_s);
        // The domain is reserved for examples, so mail sent from the demo data reaches nobody.
        QVERIFY(row.value(u"ContactEmail"_s).toString().endsWith(u"@example.com"_s));
        QVERIFY(CatalogDateFromText(row.value(u"LastUpdate"_s).toString()).isValid());
        const QList<std::pair<QString, QString>> pictures{{u"CorpLogo"_s, u"CorpLogo.dat"_s},
                                                          {u"ExtraPicture"_s, u"ExtraImage.dat"_s},
                                                          {u"FindUsMap"_s, u"FindUsMap.dat"_s}};
        // The file name does not always follow from the column: ExtraPicture points to
        // ExtraImage.dat. Each file is decoded in full, not just recognised.
        for (const auto &[column, fileName] : pictures) {
            QCOMPARE(row.value(column).toString(), fileName);
            QImageReader reader(QDir(m_dataDir).filePath(fileName));
            QVERIFY2(!reader.read().isNull(), qPrintable(fileName));
        }
        QVERIFY(!query.next()); // still exactly one row
    }

    // Running the command again on a filled folder must fail with a message and leave both the
    // catalogue's bytes and the list of files as they were.
    void secondRunRefusesAndChangesNothing()
    {
        const QString catalogPath = QDir(m_dataDir).filePath(u"Quorvia.qdb"_s);
        m_catalog.CloseCatalog(); // so the digest is of the file at rest
        const QByteArray before = fileDigest(catalogPath);
        const QStringList filesBefore = QDir(m_dataDir).entryList(QDir::Files);
        const TestSupport::CliRun run = TestSupport::RunCli({u"demo"_s, m_dataDir});
        QVERIFY(run.exitCode > 0);
        const QString error = run.err;
        QVERIFY2(error.contains(u"ya contiene un catálogo"_s), qPrintable(error));
        QCOMPARE(fileDigest(catalogPath), before);
        QCOMPARE(QDir(m_dataDir).entryList(QDir::Files), filesBefore);
    }

    void failureLeavesNothingBehind()
    {
        QTemporaryDir folder;
        // A folder where the first photo should go makes writing it fail.
        QVERIFY(QDir(folder.path()).mkdir(u"Pic1000100.dat"_s));
        QStringList lines;
        DemoFolderOptions options;
        options.threadCount = 2;
        options.progress = [&](const QString &line) { lines << line; };
        const DemoFolderResult result = CreateDemoDataFolder(folder.path(), options);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(u"Pic1000100.dat"_s), qPrintable(result.message));
        // Progress was reported, so the run had started its work before it failed and there was
        // something to clear up.
        QVERIFY(!lines.isEmpty());
        // The folder made by the test is all that may remain: the run removes what it created but
        // not what was there before.
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"Pic1000100.dat"_s});
    }

    // A path that is already a file must be refused with a message, and the file must still be
    // there afterwards.
    void refusesAFileAsFolder()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"not-a-folder"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const DemoFolderResult result = CreateDemoDataFolder(path);
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(QFileInfo(path).isFile());
    }

private:
    // Declared before the catalogue on purpose of lifetime: members are destroyed in reverse
    // order, so the catalogue goes first and the folder with its files is deleted after it.
    QTemporaryDir m_folder;
    // Empty until initTestCase() sets it; the folder tests build their file paths from it.
    QString m_dataDir;
    QString m_firstRunOutput;
    Catalog m_catalog;
};

QV_TEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
