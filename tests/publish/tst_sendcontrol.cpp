#include "publish/SendControl.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString DigestA = u"0cc175b9c0f1b6a831c399e269772661"_s;
const QString DigestB = u"900150983cd24fb0d6963f7d28e17f72"_s;
const QString DigestC = u"f96b697d7cb7938d525a2f31aaf161d0"_s;

// One record as the layout describes it: the name bytes, spaces up to byte 60,
// the 32 digest digits, CR LF.
QByteArray HandRecord(const QByteArray &nameBytes, const QString &digest)
{
    return nameBytes + QByteArray(60 - nameBytes.size(), ' ') + digest.toLatin1() + "\r\n";
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString ControlPath(const QTemporaryDir &dir)
{
    return dir.filePath(u"md5control.txt"_s);
}

} // namespace

class SendControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void md5Hex_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("digest");
        // The test suite of RFC 1321, appendix A.5.
        QTest::newRow("empty") << QByteArray() << u"d41d8cd98f00b204e9800998ecf8427e"_s;
        QTest::newRow("a") << QByteArray("a") << u"0cc175b9c0f1b6a831c399e269772661"_s;
        QTest::newRow("abc") << QByteArray("abc") << u"900150983cd24fb0d6963f7d28e17f72"_s;
        QTest::newRow("message digest") << QByteArray("message digest") << u"f96b697d7cb7938d525a2f31aaf161d0"_s;
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz") << u"c3fcd3d76192e4007dfb496cca67e13b"_s;
        QTest::newRow("letters and digits")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << u"d174ab98d277d9f5a5611c2c9f419d9f"_s;
        QTest::newRow("eighty digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << u"57edf4a22be3c955ac49da2e2107b67a"_s;
        // Binary data is digested whole, zero bytes included.
        QTest::newRow("one zero byte") << QByteArray(1, '\0') << u"93b885adfe0da089cdf634904fd59f71"_s;
    }

    void md5Hex()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, digest);
        QCOMPARE(Md5Hex(data), digest);
    }

    void md5HexSeesTheLastByte()
    {
        QByteArray page = "<html><body>Piso en Málaga</body></html>\n";
        const QString before = Md5Hex(page);
        page[page.size() - 1] = '\r';
        QVERIFY(Md5Hex(page) != before);
        QCOMPARE(Md5Hex(page).size(), 32);
    }

    void missingFileIsCreatedEmpty()
    {
        QTemporaryDir dir;
        SendControl control(dir.path());
        QCOMPARE(control.filePath(), ControlPath(dir));
        QVERIFY(!control.isLoaded());
        QVERIFY(!control.IsFileUnchanged(u"index.html"_s, DigestA));
        QVERIFY(control.isLoaded());
        QVERIFY(QFile::exists(ControlPath(dir)));
        QCOMPARE(QFileInfo(ControlPath(dir)).size(), 0);
        QVERIFY(control.entries().isEmpty());
    }

    void fileHoldsExactRecords()
    {
        QTemporaryDir dir;
        SendControl control(dir.path() + u'/');
        const QString sixty = u"carpeta/"_s + QString(47, u'x') + u".html"_s;
        QCOMPARE(sixty.size(), 60);

        QVERIFY(control.RecordSentFile(u"index.html"_s, DigestA).ok);
        QVERIFY(control.RecordSentFile(u"fotos/p12_1.jpg"_s, DigestB).ok);
        QVERIFY(control.RecordSentFile(u"ñandú.html"_s, DigestC).ok);
        QVERIFY(control.RecordSentFile(sixty, DigestA).ok);

        QByteArray expected = HandRecord("index.html", DigestA) + HandRecord("fotos/p12_1.jpg", DigestB) +
                              HandRecord("\xf1"
                                         "and\xfa.html",
                                         DigestC) +
                              HandRecord(sixty.toLatin1(), DigestA);
        QCOMPARE(ReadAll(ControlPath(dir)), expected);
        QCOMPARE(expected.size(), 4 * 94);

        // The same name sent again is overwritten in place: same length, same order.
        QVERIFY(control.RecordSentFile(u"fotos/p12_1.jpg"_s, DigestC).ok);
        expected.replace(94, 94, HandRecord("fotos/p12_1.jpg", DigestC));
        QCOMPARE(ReadAll(ControlPath(dir)), expected);

        const QList<SendControlEntry> entries{
            {u"index.html"_s, DigestA}, {u"fotos/p12_1.jpg"_s, DigestC}, {u"ñandú.html"_s, DigestC}, {sixty, DigestA}};
        QCOMPARE(control.entries(), entries);
        // A second program run reads back what the first wrote.
        SendControl reread(dir.path());
        QVERIFY(reread.LoadSendControl().ok);
        QCOMPARE(reread.entries(), entries);
    }

    void existingFileDecidesWhatChanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("same name, same digest") << u"index.html"_s << DigestA << true;
        QTest::newRow("same name, other digest") << u"index.html"_s << DigestB << false;
        QTest::newRow("digest of another file") << u"index.html"_s << DigestC << false;
        QTest::newRow("other letter case") << u"Index.html"_s << DigestA << false;
        QTest::newRow("spaces around the name") << u"  index.html "_s << DigestA << true;
        QTest::newRow("stored with a leading space") << u"zona/centro.html"_s << DigestC << true;
        QTest::newRow("uppercase digest") << u"index.html"_s << DigestA.toUpper() << false;
        QTest::newRow("unknown name") << u"nuevo.html"_s << DigestA << false;
        QTest::newRow("non-ASCII name") << u"señal.jpg"_s << DigestB << true;
    }

    void existingFileDecidesWhatChanged()
    {
        QFETCH(QString, name);
        QFETCH(QString, digest);
        QFETCH(bool, unchanged);

        QTemporaryDir dir;
        QVERIFY(WriteAll(ControlPath(dir), HandRecord("index.html", DigestA) +
                                               HandRecord(" zona/centro.html", DigestC) +
                                               HandRecord("se\xf1"
                                                          "al.jpg",
                                                          DigestB)));
        SendControl control(dir.path());
        QCOMPARE(control.IsFileUnchanged(name, digest), unchanged);
        QCOMPARE(control.entries().size(), 3);
        QCOMPARE(control.entries().at(1).name, u"zona/centro.html"_s);
    }

    void damagedFileIsRepairedBeforeAppending_data()
    {
        QTest::addColumn<int>("extraBytes");
        QTest::newRow("one byte") << 1;
        QTest::newRow("name only") << 60;
        QTest::newRow("all but the line end") << 93;
    }

    void damagedFileIsRepairedBeforeAppending()
    {
        QFETCH(int, extraBytes);
        QTemporaryDir dir;
        const QByteArray whole = HandRecord("index.html", DigestA) + HandRecord("lista.html", DigestB);
        const QByteArray torn = HandRecord("zonas.html", DigestC).left(extraBytes);
        QVERIFY(WriteAll(ControlPath(dir), whole + torn));

        SendControl control(dir.path());
        QVERIFY(control.LoadSendControl().ok);
        QCOMPARE(control.entries().size(), 2);
        QCOMPARE(ReadAll(ControlPath(dir)), whole);
        QVERIFY(!control.IsFileUnchanged(u"zonas.html"_s, DigestC));

        QVERIFY(control.RecordSentFile(u"nuevo.html"_s, DigestC).ok);
        QCOMPARE(ReadAll(ControlPath(dir)), whole + HandRecord("nuevo.html", DigestC));
    }

    // Two updates that ran at once left a name recorded twice, with different
    // digests: neither can be trusted to say what the server holds (the stale one
    // once kept a wrong photo on the server), so both go and the file is sent again.
    void nameRecordedTwiceIsSentAgainAndThenRecordedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(WriteAll(ControlPath(dir), HandRecord("index.html", DigestA) + HandRecord("fotos/p1.jpg", DigestB) +
                                               HandRecord("lista.html", DigestC) +
                                               HandRecord("fotos/p1.jpg", DigestC)));
        SendControl control(dir.path());
        QVERIFY(!control.IsFileUnchanged(u"fotos/p1.jpg"_s, DigestB));
        QVERIFY(!control.IsFileUnchanged(u"fotos/p1.jpg"_s, DigestC));
        QVERIFY(control.IsFileUnchanged(u"index.html"_s, DigestA));
        QVERIFY(control.IsFileUnchanged(u"lista.html"_s, DigestC));
        const QByteArray repaired = HandRecord("index.html", DigestA) + HandRecord("lista.html", DigestC);
        QCOMPARE(ReadAll(ControlPath(dir)), repaired);

        QVERIFY(control.RecordSentFile(u"fotos/p1.jpg"_s, DigestA).ok);
        QVERIFY(control.RecordSentFile(u"fotos/p1.jpg"_s, DigestB).ok);
        QCOMPARE(ReadAll(ControlPath(dir)), repaired + HandRecord("fotos/p1.jpg", DigestB));
        SendControl again(dir.path());
        QVERIFY(again.IsFileUnchanged(u"fotos/p1.jpg"_s, DigestB));
        QVERIFY(!again.IsFileUnchanged(u"fotos/p1.jpg"_s, DigestA));
        QCOMPARE(again.entries().size(), 3);
    }

    void namesTheRecordCannotHoldAreNeverRecorded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("61 characters") << u"carpeta/"_s + QString(47, u'y') + u".htmlx"_s;
        QTest::newRow("outside Windows-1252") << u"пример.html"_s;
    }

    void namesTheRecordCannotHoldAreNeverRecorded()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        SendControl control(dir.path());
        QVERIFY(control.RecordSentFile(u"index.html"_s, DigestA).ok);
        for (int upload = 0; upload < 3; ++upload) {
            QVERIFY(!control.IsFileUnchanged(name, DigestB));
            QVERIFY(control.RecordSentFile(name, DigestB).ok);
        }
        QVERIFY(!control.IsFileUnchanged(name, DigestB));
        QCOMPARE(ReadAll(ControlPath(dir)), HandRecord("index.html", DigestA));
        QCOMPARE(control.entries().size(), 1);
    }

    void trailingSpacesBeyondTheNameFieldAreOnlyPadding()
    {
        QTemporaryDir dir;
        SendControl control(dir.path());
        const QString padded = u"index.html"_s + QString(70, u' ');
        QVERIFY(control.RecordSentFile(padded, DigestA).ok);
        QCOMPARE(ReadAll(ControlPath(dir)), HandRecord("index.html", DigestA));
        QVERIFY(control.IsFileUnchanged(u"index.html"_s, DigestA));
    }

    void malformedDigestIsRefused_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::newRow("uppercase") << DigestA.toUpper();
        QTest::newRow("31 digits") << DigestA.left(31);
        QTest::newRow("33 digits") << DigestA + u'0';
        QTest::newRow("not hexadecimal") << DigestA.left(31) + u'g';
        QTest::newRow("empty") << QString();
    }

    void malformedDigestIsRefused()
    {
        QFETCH(QString, digest);
        QTemporaryDir dir;
        SendControl control(dir.path());
        QVERIFY(control.RecordSentFile(u"a.html"_s, DigestA).ok);
        const SendControlResult result = control.RecordSentFile(u"b.html"_s, digest);
        QVERIFY(!result.ok);
        QVERIFY(result.message.contains(u"b.html"_s));
        QCOMPARE(ReadAll(ControlPath(dir)), HandRecord("a.html", DigestA));
    }

    void unusableControlFileIsReported_data()
    {
        QTest::addColumn<bool>("folderInPlaceOfFile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing data folder") << false << u"no existe el archivo o la carpeta"_s;
        QTest::newRow("folder named like the file") << true << u"ya existe una carpeta con ese nombre"_s;
    }

    void unusableControlFileIsReported()
    {
        QFETCH(bool, folderInPlaceOfFile);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString dataFolder = dir.filePath(u"no-existe"_s);
        if (folderInPlaceOfFile) {
            dataFolder = dir.path();
            QVERIFY(QDir(dataFolder).mkdir(u"md5control.txt"_s));
        }
        SendControl control(dataFolder);
        const SendControlResult loaded = control.LoadSendControl();
        QVERIFY(!loaded.ok);
        QVERIFY(loaded.message.contains(u"md5control.txt"_s));
        QVERIFY2(loaded.message.contains(reason), qPrintable(loaded.message));
        QVERIFY(!control.isLoaded());
        QVERIFY(!control.IsFileUnchanged(u"index.html"_s, DigestA));
        const SendControlResult recorded = control.RecordSentFile(u"index.html"_s, DigestA);
        QVERIFY(!recorded.ok);
        QVERIFY(!recorded.message.isEmpty());
        QVERIFY(control.entries().isEmpty());

        // Once the folder is usable the next call loads and records normally.
        if (folderInPlaceOfFile)
            QVERIFY(QDir(dataFolder).rmdir(u"md5control.txt"_s));
        else
            QVERIFY(QDir().mkpath(dataFolder));
        QVERIFY(control.RecordSentFile(u"index.html"_s, DigestA).ok);
        QCOMPARE(ReadAll(dataFolder + u"/md5control.txt"_s), HandRecord("index.html", DigestA));
    }

    void parallelUploadsRecordEachFileOnce()
    {
        // Several upload threads complete in any order; some names are sent by two
        // threads (the same page re-sent after a reconnection).
        constexpr int threadCount = 8;
        constexpr int filesPerThread = 150;
        QTemporaryDir dir;
        QVERIFY(WriteAll(ControlPath(dir), HandRecord("index.html", DigestA)));
        SendControl control(dir.path());

        auto nameOf = [](int file) { return u"fotos/p%1_1.jpg"_s.arg(file); };
        auto digestOf = [](int thread, int file) { return Md5Hex(QByteArray::number(thread * 100000 + file)); };
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back(QThread::create([&control, &nameOf, &digestOf, t] {
                // Each thread's own files, then half of its neighbour's.
                for (int i = 0; i < filesPerThread; ++i) {
                    const int file = t * filesPerThread + i;
                    control.IsFileUnchanged(nameOf(file), digestOf(t, file));
                    control.RecordSentFile(nameOf(file), digestOf(t, file));
                }
                const int neighbour = (t + 1) % threadCount;
                for (int i = 0; i < filesPerThread; i += 2) {
                    const int file = neighbour * filesPerThread + i;
                    control.RecordSentFile(nameOf(file), digestOf(t, file));
                }
            }));
        }
        for (auto &thread : threads)
            thread->start();
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));

        const QByteArray bytes = ReadAll(ControlPath(dir));
        constexpr int fileCount = threadCount * filesPerThread;
        QCOMPARE(bytes.size(), qsizetype(94) * (fileCount + 1));
        QSet<QString> seen;
        for (qsizetype offset = 94; offset < bytes.size(); offset += 94) {
            const QByteArray record = bytes.mid(offset, 94);
            QVERIFY(record.endsWith("\r\n"));
            const QString name = QString::fromLatin1(record.left(60)).trimmed();
            const QString digest = QString::fromLatin1(record.mid(60, 32));
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.insert(name);
            const int file = name.mid(7).section(u'_', 0, 0).toInt();
            const int owner = file / filesPerThread;
            const int helper = (owner + threadCount - 1) % threadCount;
            QVERIFY2(digest == digestOf(owner, file) || (file % 2 == 0 && digest == digestOf(helper, file)),
                     qPrintable(name));
        }
        QCOMPARE(seen.size(), fileCount);

        // The table kept in memory is the file, record for record.
        SendControl reread(dir.path());
        QVERIFY(reread.LoadSendControl().ok);
        QCOMPARE(reread.entries(), control.entries());
        for (const SendControlEntry &entry : reread.entries())
            QVERIFY(control.IsFileUnchanged(entry.name, entry.digest));
    }
};

QV_TEST_GUILESS_MAIN(SendControlTest)
#include "tst_sendcontrol.moc"
